/*
 * Runs the plug-in's processBlock on its own thread until destruction, on 256-sample stereo test
 * blocks, optionally automating parameters, and counts blocks and non-finite outputs for tests.
 */
#include "HostAudioThread.h"

#include "../support/BufferChecks.h"

#include <cmath>

namespace host_support
{
using testing_support::allFinite;

HostAudioThread::HostAudioThread (juce::AudioPluginInstance& instanceToRun, bool withAutomation)
    : instance (instanceToRun), automate (withAutomation)
{
    thread = std::thread ([this] { run(); });
}

HostAudioThread::~HostAudioThread()
{
    // stop is checked once per block, so join waits at most one block plus the 2 ms pause.
    stop = true;
    thread.join();
}

void HostAudioThread::run()
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    auto* bypass = instance.getBypassParameter();
    const auto& parameters = instance.getParameters();

    for (int block = 0; ! stop; ++block)
    {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (block % 8 == 0 && i < 8) ? 0.9f : 0.05f * std::sin ((float) i * 0.1f));

        if (automate)
        {
            // The six plug-in parameters come before the host bypass.
            parameters[block % 6]->setValueNotifyingHost ((float) ((block * 29) % 100) / 99.0f);

            if (bypass != nullptr && block % 32 == 0)
                bypass->setValueNotifyingHost ((block / 32) % 2 == 1 ? 1.0f : 0.0f);
        }

        instance.processBlock (buffer, midi);

        if (! allFinite (buffer))
            ++nonFiniteBlocks;

        blocks = block + 1;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
} // namespace host_support
