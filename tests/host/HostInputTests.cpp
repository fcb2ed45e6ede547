// What a host hands over through the bundle's bare exports: whole state
// streams as a damaged project file holds them, and parameter values that are
// not numbers. Nothing of it may crash the plug-in, change it half-way or make
// its output non-finite.

#include "BareHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace host_support;

namespace
{
const char* const parameterTitles[] { "Process", "Lo Contour", "Definition", "Mix", "Output", "Mode", "Bypass" };

/** Normalised values for the seven parameters, in the order of parameterTitles. */
using Settings = std::vector<double>;

class BareExportsTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ (library.getError(), ""); }

    std::unique_ptr<PluginInstance> preparedInstance()
    {
        auto instance = library.createInstance();
        EXPECT_EQ (instance->getError(), "");
        EXPECT_TRUE (instance->prepare (48000.0, blockSize));
        return instance;
    }

    /** Processes one block of a stereo test signal: a quiet sine with a burst at its start. */
    static juce::AudioBuffer<float> processBlock (PluginInstance& instance,
                                                  const std::vector<ParameterChanges::Change>& changes = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, (i < 16 ? 0.9f : 0.5f) * std::sin (0.07f * (float) i + (float) c));

        EXPECT_TRUE (processInPlace (instance, buffer, changes));
        return buffer;
    }

    static void applySettings (PluginInstance& instance, const Settings& settings)
    {
        std::vector<ParameterChanges::Change> changes;

        for (size_t i = 0; i < settings.size(); ++i)
            changes.emplace_back (instance.parameterId (parameterTitles[i]), settings[i]);

        processBlock (instance, changes);
    }

    static Settings controllerValues (PluginInstance& instance)
    {
        Settings values;

        for (const auto* title : parameterTitles)
            values.push_back (instance.getController().getParamNormalized (instance.parameterId (title)));

        return values;
    }

    static constexpr int blockSize = 256;
    PluginLibrary library { bundlePath() };
};

//==============================================================================
/** The whole stream that getState writes: the processor's block (header, XML
    text, terminator), eight zero bytes, the framework's private section (the
    host bypass), the section's size as a 64-bit little-endian number and the
    tag "JUCEPrivateData". */
class WholeStateStreams : public BareExportsTest
{
protected:
    void SetUp() override
    {
        BareExportsTest::SetUp();

        auto source = preparedInstance();
        applySettings (*source, saved);
        good = source->saveState();
        ASSERT_GT (good.size(), hostile_input::processorBlockSize (good) + 8 + 8 + 15);

        // The instance under test holds other settings, through a restore, as
        // when a host has loaded another project first.
        auto other = preparedInstance();
        applySettings (*other, before);
        beforeState = other->saveState();

        target = preparedInstance();
        ASSERT_TRUE (target->restoreState (beforeState));
        ASSERT_EQ (target->saveState(), beforeState);
    }

    static std::string asText (const std::vector<char>& stream) { return { stream.begin(), stream.end() }; }

    const Settings saved { 0.8, 0.6, 0.4, 0.7, 0.9, 1.0, 0.0 };
    const Settings before { 0.2, 0.1, 0.9, 0.3, 0.5, 0.0, 1.0 };
    std::vector<char> good, beforeState;
    std::unique_ptr<PluginInstance> target;
};

TEST_F (WholeStateStreams, DamagedStreamsAreRefusedWithoutAnyChange)
{
    for (const auto& [what, stream] : hostile_input::damagedStates (good))
    {
        ASSERT_TRUE (target->restoreState (beforeState));
        target->restoreState (stream);
        EXPECT_EQ (asText (target->saveState()), asText (beforeState)) << what;
        processBlock (*target);
        EXPECT_EQ (asText (target->saveState()), asText (beforeState)) << what << ", after a block";
    }
}

TEST_F (WholeStateStreams, AGoodStreamRestoresExactly)
{
    ASSERT_TRUE (target->restoreState (good));
    EXPECT_EQ (asText (target->saveState()), asText (good));

    const auto restored = controllerValues (*target);

    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR (restored[i], saved[i], 1.0e-6) << parameterTitles[i];
}

// An older host, or another client, hands over the processor's block alone:
// the parameters follow it, and the host bypass stays as it was.
TEST_F (WholeStateStreams, AStreamWithoutPrivateSectionRestoresTheProcessorsPart)
{
    const auto goodBlockSize = hostile_input::processorBlockSize (good);
    const std::vector<char> processorBlock (good.begin(), good.begin() + (std::ptrdiff_t) goodBlockSize);
    ASSERT_TRUE (target->restoreState (processorBlock));

    auto expected = processorBlock;
    expected.insert (expected.end(), beforeState.begin() + (std::ptrdiff_t) hostile_input::processorBlockSize (beforeState), beforeState.end());
    EXPECT_EQ (asText (target->saveState()), asText (expected));

    const auto restored = controllerValues (*target);

    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR (restored[i], saved[i], 1.0e-6) << parameterTitles[i];

    EXPECT_EQ (restored[6], before[6]);
}

//==============================================================================
// A faulty host or controller script sends a value that is not a number, to
// the controller or with the audio. The output stays finite and audible (at
// worst the parameter's lowest value: -18 dB, the dry signal), and the
// controller reads back a value within 0..1.
TEST_F (BareExportsTest, ValuesThatAreNotNumbersLeaveTheOutputFinite)
{
    for (const auto* title : parameterTitles)
        for (const auto& [name, value] : hostile_input::valuesThatAreNotNumbers)
            for (const bool withTheAudio : { false, true })
            {
                const auto row = std::string (title) + " at " + name + (withTheAudio ? " with the audio" : " to the controller");
                auto instance = preparedInstance();
                const auto outcome = hostile_input::sendValue (*instance, instance->parameterId (title), value, withTheAudio, blockSize);

                EXPECT_TRUE (outcome.allFinite) << row;
                EXPECT_GT (outcome.peak, 0.01f) << row;
                EXPECT_TRUE (outcome.readBack >= 0.0 && outcome.readBack <= 1.0) << row << " reads back " << outcome.readBack;
            }
}
} // namespace
