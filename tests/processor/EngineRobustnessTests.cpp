/*
 * Stress tests the engine across sample rates, host block sizes and extreme settings.
 * renderWithMovingParameters renders 0.1 s of fixed-seed noise in two halves, changes parameters
 * between them and checks that the readouts stay in range. OddRatesAndBlockSizes demands
 * bit-identical audio from block sizes 1, 7, 16 and 511 against a 4096-sample rendering.
 * SineStaysBoundedAtEverySettingCorner runs a logarithmic sweep through all 64 combinations of
 * extreme settings. It bounds the peak by the largest gain responseDb predicts.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace engine_test;

namespace
{
/** Noise with moving parameters at one rate, handed over in host blocks of one size. */
juce::AudioBuffer<float> renderWithMovingParameters (double rate, int blockSize)
{
    EngineHarness harness (rate, blockSize);
    // Seed 70 is fixed, so every call at one rate gets the same input, and outputs can be compared
    // sample by sample.
    auto buffer = makeNoise (2, (int) (0.1 * rate), 70, 0.8f);
    const auto total = buffer.getNumSamples();
    // At 48000 Hz, total is 4800 and the parameter change falls at sample 2400.
    const auto half = total / 2;

    // The change lands between two calls at the same sample for every block size.
    juce::AudioBuffer<float> first (buffer.getArrayOfWritePointers(), 2, 0, half);
    // Both buffers point into buffer's memory, so processing them in place leaves the output in
    // the returned buffer.
    juce::AudioBuffer<float> second (buffer.getArrayOfWritePointers(), 2, half, total - half);
    harness.setRaw ("definition", 0.05f);
    harness.setRaw ("locontour", 1.0f);
    harness.process (first, blockSize);
    harness.setRaw ("process", 1.0f);
    harness.setRaw ("mode", 1.0f);
    harness.setRaw ("output", 6.0f);
    harness.process (second, blockSize);

    const auto lift = harness.processor.liftDb.load();
    EXPECT_TRUE (std::isfinite (lift));
    EXPECT_GE (lift, 0.0f);
    // The lift readout must stay between 0 and 9 dB.
    EXPECT_LE (lift, 9.0f);
    EXPECT_TRUE (std::isfinite (harness.processor.liftPeakDb.load()));
    EXPECT_GT (harness.processor.outputLevel.load(), 0.0f);
    EXPECT_LE (harness.processor.outputLevel.load(), 1.0f);
    return buffer;
}

/** A sweep from 20 Hz to 20 kHz: every band of the engine sees signal. */
juce::AudioBuffer<float> makeSweep (int channels, int samples, double rate)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    double phase = 0.0;

    for (int i = 0; i < samples; ++i)
    {
        // The frequency rises exponentially, 20 * 1000^(i/samples): 20 Hz at i = 0, approaching 20
        // kHz at the end. Accumulating the phase keeps the waveform continuous as the frequency
        // changes.
        const auto frequency = 20.0 * std::pow (1000.0, (double) i / samples);
        phase += juce::MathConstants<double>::twoPi * frequency / rate;

        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, (float) std::sin (phase));
    }

    return buffer;
}
} // namespace

TEST (EngineRobustness, OddRatesAndBlockSizes)
{
    for (auto rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        // At 22050 Hz the whole rendering is 2205 samples, so with 4096-sample blocks each half
        // goes in a single call.
        const auto reference = renderWithMovingParameters (rate, 4096);
        ASSERT_TRUE (allFinite (reference)) << rate;
        EXPECT_GT (peakOf (reference, 0, reference.getNumSamples()), 0.1f);

        // Whatever the block size, the engine's state carries over: the audio is the same.
        for (auto blockSize : { 1, 7, 16, 511 })
        {
            const auto rendered = renderWithMovingParameters (rate, blockSize);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < rendered.getNumSamples(); ++i)
                    ASSERT_EQ (rendered.getSample (c, i), reference.getSample (c, i))
                        << rate << " Hz, block " << blockSize << ", sample " << i;
        }
    }
}

TEST (EngineRobustness, SineStaysBoundedAtEverySettingCorner)
{
    constexpr double rate = 48000.0;
    const auto sweep = makeSweep (2, 9600, rate);

    // The six bits of corner select each setting's extreme, 2^6 = 64 combinations.
    for (int corner = 0; corner < 64; ++corner)
    {
        auto bit = [corner] (int b) { return (corner >> b) & 1; };

        Settings s;
        s.process = (float) bit (0);
        s.loContour = (float) bit (1);
        s.definition = (float) bit (2);
        s.mix = (float) bit (3);
        s.outputDb = bit (4) != 0 ? 12.0f : -18.0f;
        s.bus = bit (5) != 0;
        EngineHarness harness (rate, 512, 2, 2, s);

        auto buffer = sweep;
        harness.process (buffer);

        // The largest steady gain: Output, times the toned path with the largest lift the mode allows.
        double largestDb = -200.0;
        // Process is 0 or 1 here, so the lift allowed is either none or the mode's full maxLiftDb.
        const auto maxLiftDb = (double) modeSettings[s.bus ? 1 : 0].maxLiftDb * s.process;

        // Multiplying by 1.02 gives about 350 logarithmically spaced points from 20 Hz to just
        // under 21 kHz.
        for (double f = 20.0; f < 21000.0; f *= 1.02)
            largestDb = juce::jmax (largestDb, LumettaProcessor::responseDb (f, rate, s.loContour, maxLiftDb, s.mix));

        // A 25 % margin over the largest predicted steady gain for the unit-amplitude sweep,
        // scaled by the Output gain.
        const auto bound = 1.25f * harness.outputGain() * (float) std::pow (10.0, largestDb / 20.0);

        ASSERT_TRUE (allFinite (buffer)) << corner;
        EXPECT_LE (peakOf (buffer, 0, buffer.getNumSamples()), bound) << corner;
        // The lower bound makes sure the corner does not silence the signal.
        EXPECT_GT (peakOf (buffer, 0, buffer.getNumSamples()), 0.1f * harness.outputGain()) << corner;
        EXPECT_TRUE (std::isfinite (harness.processor.liftDb.load()));
        EXPECT_TRUE (std::isfinite (harness.processor.outputLevel.load()));
    }
}
