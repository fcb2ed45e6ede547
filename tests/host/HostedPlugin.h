#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Loads the built bundle through the framework's VST3 hosting, as a host does.
namespace host_support
{
juce::File bundle();

/** The description the host reads from the bundle's factory. */
juce::PluginDescription describePlugin();

/** A new instance, set up for the given rate and block size. */
std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = 48000.0, int blockSize = 512);

/** The host parameter with the given name. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name);

/** Runs the message loop for a while, so that the plug-in's own messages are handled. */
void pumpMessages (int milliseconds);
} // namespace host_support
