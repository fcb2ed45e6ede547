/*
 * Helpers that reach the built bundle through the framework's VST3 format. Each reports trouble as
 * a non-fatal test failure and returns an empty result.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace host_support
{
juce::File bundle()
{
    // The library lies in Lumetta.vst3/Contents/<architecture>/.
    return juce::File (LUMETTA_LIBRARY_DIR).getParentDirectory().getParentDirectory();
}

juce::PluginDescription describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle().getFullPathName());

    if (types.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in class in " << bundle().getFullPathName() << ", found " << types.size();
        // An empty description makes createInstance fail too, so a missing bundle shows up in
        // every test that uses it.
        return {};
    }

    return *types[0];
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describePlugin(), sampleRate, blockSize, error);
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros work only in functions
    // returning void; callers check for null themselves.
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;

    ADD_FAILURE() << "no parameter " << name;
    return nullptr;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace host_support
