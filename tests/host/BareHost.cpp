/*
 * Thin helpers for the bare-export host: the bundle's path as a standard string, and in-place
 * stereo processing fed from a separate input copy.
 */
#include "BareHost.h"

#include "HostedPlugin.h"

namespace host_support
{
std::string bundlePath()
{
    return bundle().getFullPathName().toStdString();
}

bool processInPlace (PluginInstance& instance, juce::AudioBuffer<float>& buffer,
                     const std::vector<ParameterChanges::Change>& changes)
{
    if (buffer.getNumChannels() != 2)
        return false;

    // The copy keeps the plug-in's input apart from the caller's buffer, which receives the
    // output.
    juce::AudioBuffer<float> input;
    input.makeCopyOf (buffer);

    return instance.process (input.getArrayOfReadPointers(), buffer.getArrayOfWritePointers(),
                             buffer.getNumSamples(), changes);
}
} // namespace host_support
