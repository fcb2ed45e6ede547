#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The SDK's headers shadow a member in one of their own helpers.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wshadow-field-in-constructor")
#include "HostileInput.h"
#include "PluginLibrary.h"
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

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
