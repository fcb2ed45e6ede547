// What a host hands over through the bundle's bare exports: whole state
// streams as a damaged project file holds them, and parameter values that are
// not numbers. Nothing of it may crash the plug-in, change it half-way or make
// its output non-finite.

#include "BareHost.h"
#include "MemoryStream.h"
#include "PluginLibrary.h"

#include "../support/BufferChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace host_support;
using testing_support::allFinite;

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
        ASSERT_GT (good.size(), processorBlockSize (good) + 8 + tagSize + sizeFieldSize);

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

    static size_t processorBlockSize (const std::vector<char>& stream)
    {
        uint32_t textLength = 0;
        std::memcpy (&textLength, stream.data() + 4, sizeof (textLength));
        return 8 + (size_t) textLength + 1;
    }

    std::vector<char> withSizeField (uint64_t size) const
    {
        auto stream = good;
        auto* field = stream.data() + stream.size() - tagSize - sizeFieldSize;

        for (size_t i = 0; i < sizeFieldSize; ++i)
            field[i] = (char) ((size >> (8 * i)) & 0xff);

        return stream;
    }

    /** The private section with only its first half left, its size field telling the truth. */
    std::vector<char> withSectionCutToHalf() const
    {
        uint64_t size = 0;
        std::memcpy (&size, good.data() + good.size() - tagSize - sizeFieldSize, sizeof (size));

        const auto sectionStart = good.size() - tagSize - sizeFieldSize - (size_t) size;
        std::vector<char> stream (good.begin(), good.begin() + (std::ptrdiff_t) (sectionStart + size / 2));
        stream.resize (stream.size() + sizeFieldSize);
        std::memcpy (stream.data() + stream.size() - sizeFieldSize, &(size = size / 2), sizeof (size));
        stream.insert (stream.end(), tag, tag + tagSize);
        return stream;
    }

    static constexpr const char* tag = "JUCEPrivateData";
    static constexpr size_t tagSize = 15, sizeFieldSize = 8;

    const Settings saved { 0.8, 0.6, 0.4, 0.7, 0.9, 1.0, 0.0 };
    const Settings before { 0.2, 0.1, 0.9, 0.3, 0.5, 0.0, 1.0 };
    std::vector<char> good, beforeState;
    std::unique_ptr<PluginInstance> target;
};

TEST_F (WholeStateStreams, DamagedStreamsAreRefusedWithoutAnyChange)
{
    const auto length = (uint64_t) good.size();
    const auto bytesBeforeSizeField = length - tagSize - sizeFieldSize;

    const std::pair<const char*, std::vector<char>> damaged[] {
        { "size one byte more than the bytes before it", withSizeField (bytesBeforeSizeField + 1) },
        { "size leaving no room for the processor's block", withSizeField (bytesBeforeSizeField) },
        { "size equal to the stream's length", withSizeField (length) },
        { "size 2^63", withSizeField (uint64_t { 1 } << 63) },
        { "size 2^64 - 1", withSizeField (std::numeric_limits<uint64_t>::max()) },
        { "the tag alone", std::vector<char> (tag, tag + tagSize) },
        { "the section cut to half", withSectionCutToHalf() },
    };

    for (const auto& [what, stream] : damaged)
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
    const auto goodBlockSize = processorBlockSize (good);
    const std::vector<char> processorBlock (good.begin(), good.begin() + (std::ptrdiff_t) goodBlockSize);
    ASSERT_TRUE (target->restoreState (processorBlock));

    auto expected = processorBlock;
    expected.insert (expected.end(), beforeState.begin() + (std::ptrdiff_t) processorBlockSize (beforeState), beforeState.end());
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
    const std::pair<const char*, double> values[] {
        { "NaN", std::numeric_limits<double>::quiet_NaN() },
        { "+inf", std::numeric_limits<double>::infinity() },
        { "-inf", -std::numeric_limits<double>::infinity() },
    };

    for (const auto* title : parameterTitles)
        for (const auto& [name, value] : values)
            for (const bool withTheAudio : { false, true })
            {
                const auto row = std::string (title) + " at " + name + (withTheAudio ? " with the audio" : " to the controller");
                auto instance = preparedInstance();
                const auto id = instance->parameterId (title);
                processBlock (*instance);

                if (withTheAudio)
                    processBlock (*instance, { { id, value } });
                else
                    instance->getController().setParamNormalized (id, value);

                bool finite = true;
                float peak = 0.0f;

                for (int block = 0; block < 16; ++block)
                {
                    const auto output = processBlock (*instance);
                    finite = finite && allFinite (output);

                    if (block >= 12)
                        peak = juce::jmax (peak, output.getMagnitude (0, blockSize));
                }

                EXPECT_TRUE (finite) << row;
                EXPECT_GT (peak, 0.01f) << row;

                const auto readBack = instance->getController().getParamNormalized (id);
                EXPECT_TRUE (readBack >= 0.0 && readBack <= 1.0) << row << " reads back " << readBack;
            }
}
} // namespace
