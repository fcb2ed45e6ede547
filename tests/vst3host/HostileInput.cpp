/*
 * Makes the hostile inputs for the plug-in tests. Damaged state streams come from a good one,
 * either by rewriting the 64-bit size field just before the trailing tag, or by cutting the
 * private section and rebuilding that trailer. sendValue runs a prepared instance on a fixed
 * stereo signal and delivers one value through the controller or through a block's parameter
 * changes. It then reports whether the output stayed finite, its late peak and the value read
 * back.
 */
#include "HostileInput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace hostile_input
{
namespace
{
    const char tag[] = "JUCEPrivateData";
    // tagSize leaves out the string's terminating zero, and the 8-byte size field sits just before
    // the tag.
    constexpr size_t tagSize = sizeof (tag) - 1, sizeFieldSize = 8;

    uint64_t sizeField (const std::vector<char>& stream)
    {
        uint64_t size = 0;

        for (size_t i = 0; i < sizeFieldSize; ++i)
            size |= (uint64_t) (unsigned char) stream[stream.size() - tagSize - sizeFieldSize + i] << (8 * i);

        return size;
    }

    std::vector<char> withSizeField (std::vector<char> stream, uint64_t size)
    {
        auto* field = stream.data() + stream.size() - tagSize - sizeFieldSize;

        for (size_t i = 0; i < sizeFieldSize; ++i)
            field[i] = (char) ((size >> (8 * i)) & 0xff);

        return stream;
    }

    /** The private section with only its first half left, its size field telling the truth. */
    std::vector<char> withSectionCutToHalf (const std::vector<char>& good)
    {
        const auto size = sizeField (good);
        // For example, a 200-byte stream whose size field says 100 has its section start at 200 -
        // 15 - 8 - 100 = 77.
        const auto sectionStart = good.size() - tagSize - sizeFieldSize - (size_t) size;
        std::vector<char> stream (good.begin(), good.begin() + (std::ptrdiff_t) (sectionStart + size / 2));
        // Keeping 77 + 50 = 127 bytes and adding 23 zero bytes makes room for the size field,
        // which is then set to 50, and for the tag in the last 15 bytes.
        stream.resize (stream.size() + sizeFieldSize + tagSize);
        std::memcpy (stream.data() + stream.size() - tagSize, tag, tagSize);
        return withSizeField (std::move (stream), size / 2);
    }

    /** A quiet stereo sine with a burst at the start of each block. */
    void fillTestSignal (std::vector<float>& left, std::vector<float>& right)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            const auto level = i < 16 ? 0.9f : 0.5f;
            left[i] = level * std::sin (0.07f * (float) i);
            right[i] = level * std::sin (0.07f * (float) i + 1.0f);
        }
    }
}

std::vector<Stream> damagedStates (const std::vector<char>& good)
{
    const auto length = (uint64_t) good.size();
    // For a 200-byte stream this is 177, so the first case claims 178 bytes, one more than can
    // come before the field.
    const auto bytesBeforeSizeField = length - tagSize - sizeFieldSize;

    return {
        { "size one byte more than the bytes before it", withSizeField (good, bytesBeforeSizeField + 1) },
        { "size leaving no room for the processor's block", withSizeField (good, bytesBeforeSizeField) },
        { "size equal to the stream's length", withSizeField (good, length) },
        { "size 2^63", withSizeField (good, uint64_t { 1 } << 63) },
        { "size 2^64 - 1", withSizeField (good, std::numeric_limits<uint64_t>::max()) },
        { "the tag alone", std::vector<char> (tag, tag + tagSize) },
        { "the section cut to half", withSectionCutToHalf (good) },
    };
}

size_t processorBlockSize (const std::vector<char>& stream)
{
    uint32_t textLength = 0;
    // The 32-bit text length at offset 4 is read in the machine's byte order. With a length of
    // 100, the block is 8 + 100 + 1 = 109 bytes.
    std::memcpy (&textLength, stream.data() + 4, sizeof (textLength));
    return 8 + (size_t) textLength + 1;
}

const std::pair<const char*, double> valuesThatAreNotNumbers[3] {
    { "NaN", std::numeric_limits<double>::quiet_NaN() },
    { "+inf", std::numeric_limits<double>::infinity() },
    { "-inf", -std::numeric_limits<double>::infinity() },
};

ValueOutcome sendValue (PluginInstance& instance, Steinberg::Vst::ParamID id, double value, bool withTheAudio, int blockSize)
{
    std::vector<float> inputLeft ((size_t) blockSize), inputRight ((size_t) blockSize);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    fillTestSignal (inputLeft, inputRight);
    const float* inputs[] { inputLeft.data(), inputRight.data() };
    float* outputs[] { left.data(), right.data() };

    ValueOutcome outcome;
    instance.process (inputs, outputs, blockSize);

    if (withTheAudio)
        instance.process (inputs, outputs, blockSize, { { id, value } });
    else
        instance.getController().setParamNormalized (id, value);

    // Long enough for the parameters' glides and the bypass crossfade to end.
    constexpr int blocks = 16, measuredBlocks = 4;

    for (int block = 0; block < blocks; ++block)
    {
        // A process call that reports failure also clears the flag, and once false the flag stays
        // false.
        outcome.allFinite = instance.process (inputs, outputs, blockSize) && outcome.allFinite;

        for (const auto* channel : { &left, &right })
            for (const auto sample : *channel)
            {
                outcome.allFinite = outcome.allFinite && std::isfinite (sample);

                // Only blocks 12 to 15 count towards the peak, after the glides and crossfade have
                // had blocks 0 to 11.
                if (block >= blocks - measuredBlocks)
                    outcome.peak = std::max (outcome.peak, std::fabs (sample));
            }
    }

    outcome.readBack = instance.getController().getParamNormalized (id);
    return outcome;
}
} // namespace hostile_input
