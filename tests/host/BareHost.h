#pragma once

#include "PluginInstance.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

// The built bundle driven through its bare VST3 exports by the test host.
namespace host_support
{
/** The path of the built Lumetta.vst3 bundle. */
std::string bundlePath();

/** Processes a stereo block in place, the changes applying from its first
    sample; false when the plug-in refused it. */
bool processInPlace (PluginInstance& instance, juce::AudioBuffer<float>& buffer,
                     const std::vector<ParameterChanges::Change>& changes = {});
} // namespace host_support
