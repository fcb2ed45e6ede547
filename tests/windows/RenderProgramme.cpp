/*
 * Renders a fixed parameter programme through a plug-in instance so that two builds can be
 * compared sample by sample. TestSignal makes the input from integer phase counters and a linear
 * congruential generator. renderProgramme walks the sample rates, then the programme's steps, and
 * cuts each step into blocks whose sizes cycle through blockSizes. Each step's parameter changes
 * go only with its first block. compareRenders measures differences in float steps, and
 * writeRender and readRender store a render as raw native-endian floats with no header.
 */
#include "RenderProgramme.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

namespace
{
    /** Tones, hiss and drum-like hits made from integer counters and IEEE
        basic arithmetic only, so that every build makes the same input bit for
        bit: no calls into a platform's maths library. */
    class TestSignal final
    {
    public:
        // Phase steps are 32-bit fractions of a cycle, so a phase wraps at exactly one cycle; e.g.
        // 110 Hz at 48 kHz gives 110 / 48000 × 2^32 ≈ 9842633. hitInterval is an eighth of a
        // second: 6000 frames at 48 kHz and 5512 at 44.1 kHz.
        explicit TestSignal (double sampleRate)
            : bassStep (phaseStep (110.0, sampleRate)),
              fifthStep (phaseStep (165.0, sampleRate)),
              airStep (phaseStep (4100.0, sampleRate)),
              hitInterval ((int) (sampleRate / 8.0))
        {
        }

        void fill (float* left, float* right, int numFrames, bool silent)
        {
            for (int i = 0; i < numFrames; ++i)
            {
                // framesToNextHit starts at 0, so the first frame starts a hit; after that a hit
                // starts every hitInterval frames.
                if (--framesToNextHit <= 0)
                {
                    framesToNextHit = hitInterval;
                    hitLevel = 1.0f;
                }

                const float noise = nextNoise();
                const float hiss = nextNoise();
                hitLevel *= 0.9993f;
                // One-pole low-pass of the noise, which gives the hits a duller body under the
                // bright noise.
                lowNoise += 0.05f * (noise - lowNoise);

                const float hit = hitLevel * (0.45f * noise + 0.3f * lowNoise);
                const float bass = triangle (bassPhase += bassStep);
                const float fifth = triangle (fifthPhase += fifthStep);
                const float air = triangle (airPhase += airStep);

                // A silent step still advances every phase and the noise generator, so the
                // counters stay in step whatever the programme holds.
                left[i] = silent ? 0.0f : 0.3f * bass + 0.08f * air + hit + 0.02f * hiss;
                right[i] = silent ? 0.0f : 0.25f * fifth + 0.05f * air + 0.8f * hit - 0.02f * hiss;
            }
        }

    private:
        static uint32_t phaseStep (double frequency, double sampleRate)
        {
            return (uint32_t) (frequency / sampleRate * 4294967296.0);
        }

        static float triangle (uint32_t phase)
        {
            // The top 24 bits of the phase become a position in [0, 1) that a float holds exactly;
            // the triangle is 1 at position 0 and -1 at 0.5.
            const float position = (float) (phase >> 8) * (1.0f / 16777216.0f);
            return 4.0f * std::fabs (position - 0.5f) - 1.0f;
        }

        float nextNoise()
        {
            noiseState = noiseState * 1664525u + 1013904223u;
            // Keeps the top 24 bits of the state as a signed value in [-2^23, 2^23), scaled by
            // 2^-23 to [-1, 1).
            return (float) ((int32_t) noiseState >> 8) * (1.0f / 8388608.0f);
        }

        uint32_t bassPhase = 0, fifthPhase = 0, airPhase = 0;
        const uint32_t bassStep, fifthStep, airStep;
        const int hitInterval;
        int framesToNextHit = 0;
        float hitLevel = 0.0f;
        float lowNoise = 0.0f;
        // A fixed seed, so every render starts from the same noise sequence.
        uint32_t noiseState = 0x2545f491u;
    };

    struct ProgrammeStep
    {
        std::vector<std::pair<const char*, double>> normalisedSettings;
        bool silentInput = false;
    };

    // Output's normalised value is (dB + 18) / 30; Mode's is 0 for Track, 1 for Bus.
    const std::vector<ProgrammeStep> programme {
        { {}, false },
        { { { "Process", 1.0 }, { "Lo Contour", 1.0 }, { "Definition", 0.3 }, { "Mode", 1.0 } }, false },
        { { { "Mix", 0.5 }, { "Output", 0.4 } }, false },
        { { { "Bypass", 1.0 } }, false },
        { { { "Bypass", 0.0 }, { "Output", 1.0 }, { "Process", 0.7 }, { "Definition", 0.0 } }, false },
        { { { "Mode", 0.0 }, { "Lo Contour", 0.0 }, { "Mix", 1.0 }, { "Output", 0.6 }, { "Definition", 1.0 } }, false },
        { {}, true },
    };

    const double sampleRates[] { 48000.0, 44100.0 };
    // The sizes include 1 and 37 frames, so parameter changes and processing state meet blocks of
    // many sizes; none exceeds maximumBlockSize, the size prepare is given.
    const int blockSizes[] { 512, 1024, 64, 37, 480, 1, 300 };
    constexpr int maximumBlockSize = 1024;
    // Each step lasts 12000 frames at 48 kHz and 11025 at 44.1 kHz.
    constexpr double stepSeconds = 0.25;
}

std::vector<float> renderProgramme (PluginInstance& instance)
{
    std::vector<float> rendered;
    std::vector<float> inputLeft (maximumBlockSize), inputRight (maximumBlockSize);
    std::vector<float> outputLeft (maximumBlockSize), outputRight (maximumBlockSize);
    const float* inputs[] { inputLeft.data(), inputRight.data() };
    float* outputs[] { outputLeft.data(), outputRight.data() };

    for (const auto sampleRate : sampleRates)
    {
        // Each sample rate gets its own prepare and a new TestSignal, and the block cycle
        // restarts, so the 44.1 kHz pass does not depend on where the 48 kHz pass stopped.
        if (! instance.prepare (sampleRate, maximumBlockSize))
            return {};

        TestSignal signal (sampleRate);
        size_t blockIndex = 0;

        for (const auto& step : programme)
        {
            std::vector<ParameterChanges::Change> changes;

            for (const auto& [title, value] : step.normalisedSettings)
                changes.emplace_back (instance.parameterId (title), value);

            // At 48 kHz a step's 12000 frames take blocks of 512, 1024, 64, 37, 480, 1, 300 and so
            // on; min shortens the last block to what remains. The block cycle carries on into the
            // next step.
            for (int remaining = (int) (stepSeconds * sampleRate); remaining > 0;)
            {
                const int numFrames = std::min (remaining, blockSizes[blockIndex++ % std::size (blockSizes)]);
                signal.fill (inputLeft.data(), inputRight.data(), numFrames, step.silentInput);

                if (! instance.process (inputs, outputs, numFrames, changes))
                    return {};

                // Changes go only with a step's first block; the later blocks run at the settings
                // they left.
                changes.clear();
                remaining -= numFrames;

                for (int i = 0; i < numFrames; ++i)
                {
                    rendered.push_back (outputLeft[(size_t) i]);
                    rendered.push_back (outputRight[(size_t) i]);
                }
            }
        }

        // Processing ends here so that the next sample rate's prepare starts from a released
        // instance.
        instance.release();
    }

    return rendered;
}

//==============================================================================
namespace
{
    /** The distance from a magnitude to the next float above it. */
    float floatStep (float magnitude)
    {
        // For example, floatStep(1.0f) is 2^-23 ≈ 1.19e-7, and floatStep(0.5f) is 2^-24.
        return std::nextafter (magnitude, std::numeric_limits<float>::infinity()) - magnitude;
    }
}

RenderComparison compareRenders (const std::vector<float>& reference, const std::vector<float>& rendered)
{
    RenderComparison result;
    result.sameLength = reference.size() == rendered.size();
    // Only the shared length is compared; sameLength carries a mismatch for the caller to report.
    result.numSamples = std::min (reference.size(), rendered.size());
    result.allFinite = true;

    for (size_t i = 0; i < result.numSamples; ++i)
    {
        const float expected = reference[i];
        const float actual = rendered[i];

        result.allFinite = result.allFinite && std::isfinite (expected) && std::isfinite (actual);
        // The peak is taken from the reference only; checkRender compares a render with itself to
        // get its own peak.
        result.peakLevel = std::max (result.peakLevel, std::fabs (expected));

        if (expected == actual)
            continue;

        if (result.numDiffering++ == 0)
            result.firstDifference = i;

        const float difference = std::fabs (expected - actual);
        // Samples quieter than 1.0 are measured in steps of 1.0. For example, 0.5 against 0.5 +
        // 2^-23 gives scale 1.0, step 2^-23, and 1 step, not the 2 steps that 0.5's own precision
        // would give.
        const float scale = std::max ({ std::fabs (expected), std::fabs (actual), 1.0f });
        result.maxFullScaleSteps = std::max (result.maxFullScaleSteps, (double) difference / (double) floatStep (scale));
        result.maxAbsoluteDifference = std::max (result.maxAbsoluteDifference, difference);
    }

    return result;
}

bool writeRender (const std::string& path, const std::vector<float>& samples)
{
    std::ofstream file (path, std::ios::binary);
    // Writes raw floats in the machine's byte order, with no header; the reader must use the same
    // layout.
    file.write ((const char*) samples.data(), (std::streamsize) (samples.size() * sizeof (float)));
    return file.good();
}

std::vector<float> readRender (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    // Trailing bytes that do not make up a whole float are dropped. A missing file yields no
    // samples, which shows as a length mismatch in the comparison.
    std::vector<float> samples (bytes.size() / sizeof (float));
    std::memcpy (samples.data(), bytes.data(), samples.size() * sizeof (float));
    return samples;
}
