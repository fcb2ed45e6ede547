#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace host_support
{
/** The host's audio thread: feeds blocks of 256 samples (a sine with a burst now
    and then) through an instance until it is destroyed. With automation on, it
    also moves one parameter per block and switches the host bypass every 32
    blocks, as a host replaying automation does. */
class HostAudioThread final
{
public:
    HostAudioThread (juce::AudioPluginInstance& instanceToRun, bool withAutomation = false);
    ~HostAudioThread();

    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFiniteBlocks { 0 };

private:
    void run();

    juce::AudioPluginInstance& instance;
    const bool automate;
    std::atomic<bool> stop { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostAudioThread)
};
} // namespace host_support
