#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace engine_test;

namespace
{
/** Settings under which the engine passes its input through times the Output gain: no lift,
    no contour, alignment stages at coefficient 1, only the dry path. */
Settings transparent (float outputDb = 0.0f)
{
    Settings s;
    s.process = 0.0f;
    s.loContour = 0.0f;
    s.definition = 0.0f;
    s.mix = 0.0f;
    s.outputDb = outputDb;
    return s;
}

juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);

    return buffer;
}

/** The filter chain of one channel as the engine designs it for fixed settings. */
ChannelFilters designedChain (double rate, float definition, float loContour)
{
    ChannelFilters f;
    const auto fs = (double) (float) rate;

    for (size_t k = 0; k < alignCorners.size(); ++k)
        f.alignStages[k].setCoefficient (LumettaProcessor::allpassCoefficient (alignCorners[k], (double) definition, fs));

    f.loShelf.coefficients = makeLowShelf (75.0, 0.8, 10.0 * (double) loContour, fs);
    f.loPeak.coefficients = makePeakFilter (300.0, 0.9, -3.0 * (double) loContour, fs);
    return f;
}

float align (ChannelFilters& f, float x)
{
    for (auto& stage : f.alignStages)
        x = stage.processSample (x);

    return x;
}

int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (a.getSample (c, i) != b.getSample (c, i))
                return i;

    return -1;
}

void expectSameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    EXPECT_EQ (firstDifference (a, b), -1);
}
} // namespace

TEST (EngineLift, SilenceSettlesAtTheBaseLift)
{
    struct Case
    {
        float process;
        bool bus;
        float expectedDb;
    };

    for (const auto& c : { Case { 0.35f, false, 1.89f }, Case { 0.35f, true, 1.89f }, Case { 1.0f, false, 5.4f },
                           Case { 1.0f, true, 5.4f }, Case { 0.0f, false, 0.0f } })
    {
        Settings s;
        s.process = c.process;
        s.bus = c.bus;
        EngineHarness harness (48000.0, 480, 2, 2, s);
        harness.processSilence (1.0);

        EXPECT_NEAR (harness.processor.liftDb.load(), c.expectedDb, 1e-4f) << c.process << " " << c.bus;
        EXPECT_NEAR (harness.processor.liftDb.load(), LumettaProcessor::baseLiftDb (c.process, c.bus), 1e-4f);
        EXPECT_NEAR (harness.processor.liftPeakDb.load(), c.expectedDb, 1e-4f);
        EXPECT_EQ (harness.processor.outputLevel.load(), 0.0f);
    }
}

TEST (EngineLift, FirstSampleMovesTheLiftByTheAttackCoefficient)
{
    // From rest the lift gain covers the attack coefficient's share of the way to its target.
    for (auto [bus, attack] : { std::pair { false, 0.029323f }, std::pair { true, 1.0f - std::exp (-1.0f / (0.003f * 48000.0f)) } })
    {
        Settings s;
        s.bus = bus;
        EngineHarness harness (48000.0, 480, 2, 2, s);
        harness.processSilence (1.0 / 48000.0);

        const auto target = std::pow (10.0f, 0.05f * 1.89f) - 1.0f;
        EXPECT_NEAR (std::pow (10.0f, harness.processor.liftDb.load() / 20.0f) - 1.0f, attack * target, 1e-6f);
    }
}

TEST (EngineMix, ProcessZeroAddsNothing)
{
    Settings s;
    s.process = 0.0f;
    s.loContour = 0.6f;
    s.definition = 0.7f;
    s.outputDb = -6.0f;
    EngineHarness harness (48000.0, 512, 2, 2, s);
    auto buffer = makeNoise (2, 4096, 4, 0.9f);
    const auto input = buffer;
    harness.process (buffer);

    const auto og = harness.outputGain();
    ChannelFilters chains[2] = { designedChain (48000.0, 0.7f, 0.6f), designedChain (48000.0, 0.7f, 0.6f) };

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            auto& f = chains[c];
            const auto toned = f.loPeak.processSample (f.loShelf.processSample (align (f, input.getSample (c, i))));
            ASSERT_NEAR (buffer.getSample (c, i), og * toned, 1e-6f) << i;
        }

    EXPECT_EQ (harness.processor.liftDb.load(), 0.0f);
    EXPECT_EQ (harness.processor.liftPeakDb.load(), 0.0f);

    // With neither contour nor alignment nothing is left to change the signal.
    EngineHarness flat (48000.0, 512, 2, 2, [] { auto t = transparent(); t.mix = 1.0f; return t; }());
    buffer = input;
    flat.process (buffer);
    expectSameAudio (buffer, input);
}

TEST (EngineMix, MixZeroGivesTheAlignedSignalTimesTheOutputGain)
{
    for (auto bus : { false, true })
    {
        Settings s;
        s.process = 1.0f;
        s.loContour = 1.0f;
        s.definition = 0.4f;
        s.mix = 0.0f;
        s.outputDb = 5.0f;
        s.bus = bus;
        EngineHarness harness (44100.0, 512, 2, 2, s);
        auto buffer = makeNoise (2, 8192, 8, 0.9f);
        const auto input = buffer;
        harness.process (buffer);

        const auto og = harness.outputGain();
        ChannelFilters chains[2] = { designedChain (44100.0, 0.4f, 1.0f), designedChain (44100.0, 0.4f, 1.0f) };

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (c, i), og * align (chains[c], input.getSample (c, i))) << i;

        EXPECT_GT (harness.processor.liftDb.load(), 0.0f); // the lift still runs, out of the mix
    }
}

TEST (EngineChannels, MonoInputFeedsTwoIdenticalChannels)
{
    EngineHarness monoToStereo (48000.0, 512, 1, 2);
    EngineHarness stereo (48000.0, 512, 2, 2);

    auto mono = makeNoise (2, 2048, 21);
    auto both = mono;
    both.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    mono.applyGain (1, 0, mono.getNumSamples(), -3.0f); // whatever the host left in channel 1 is ignored

    monoToStereo.process (mono);
    stereo.process (both);

    expectSameAudio (mono, both);

    for (int i = 0; i < mono.getNumSamples(); ++i)
        ASSERT_EQ (mono.getSample (0, i), mono.getSample (1, i));

    EXPECT_EQ (monoToStereo.processor.liftDb.load(), stereo.processor.liftDb.load());
}

TEST (EngineChannels, MonoProcessorRunsOneChannel)
{
    // One channel is its own mean: the mono engine gives the same audio as a stereo engine fed two copies.
    EngineHarness mono (48000.0, 512, 1, 1);
    EngineHarness stereo (48000.0, 512, 2, 2);
    auto one = makeNoise (1, 4096, 22);
    juce::AudioBuffer<float> two (2, 4096);
    two.copyFrom (0, 0, one, 0, 0, 4096);
    two.copyFrom (1, 0, one, 0, 0, 4096);

    mono.process (one);
    stereo.process (two);

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (one.getSample (0, i), two.getSample (0, i)) << i;

    EXPECT_EQ (mono.processor.liftDb.load(), stereo.processor.liftDb.load());
}

TEST (EngineControl, FirstTickFallsOnTheSixteenthSampleAndTheCounterCarriesOver)
{
    for (auto blockSize : { 1, 8, 64 })
    {
        EngineHarness steady (48000.0, 64);
        EngineHarness moved (48000.0, 64);
        moved.setRaw ("definition", 0.3f);

        auto a = makeNoise (2, 64, 30);
        auto b = a;
        steady.process (a, blockSize);
        moved.process (b, blockSize);

        // The glide target is taken at the start of the call, the first redesign happens in sample 15.
        EXPECT_EQ (firstDifference (a, b), 15) << blockSize;
    }

    // A change arriving later is picked up by the next call and redesigns at the next tick.
    EngineHarness steady (48000.0, 8), moved (48000.0, 8);
    auto a = makeNoise (2, 64, 31);
    auto b = a;
    juce::AudioBuffer<float> a1 (a.getArrayOfWritePointers(), 2, 0, 24), b1 (b.getArrayOfWritePointers(), 2, 0, 24);
    juce::AudioBuffer<float> a2 (a.getArrayOfWritePointers(), 2, 24, 40), b2 (b.getArrayOfWritePointers(), 2, 24, 40);
    steady.process (a1, 8);
    moved.process (b1, 8);
    moved.setRaw ("locontour", 0.9f);
    steady.process (a2, 8);
    moved.process (b2, 8);
    EXPECT_EQ (firstDifference (a, b), 31);
}

TEST (EngineControl, BlocksSplitIntoChunksGiveTheSameAudio)
{
    // Parameters change before the first call, so glides and ramps run across the chunk boundaries.
    auto run = [] (int preparedBlock, const std::vector<int>& blockSizes)
    {
        EngineHarness harness (48000.0, preparedBlock);
        harness.setRaw ("definition", 0.1f);
        harness.setRaw ("locontour", 0.9f);
        harness.setRaw ("process", 0.9f);
        harness.setRaw ("mix", 0.6f);
        harness.setRaw ("output", -4.0f);

        auto buffer = makeNoise (2, 12000, 40, 0.7f);

        for (int start = 0, k = 0; start < buffer.getNumSamples(); ++k)
        {
            const auto length = juce::jmin (blockSizes[(size_t) k % blockSizes.size()], buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, length);
            harness.process (block, length);
            start += length;
        }

        return buffer;
    };

    const auto whole = run (12000, { 12000 });
    expectSameAudio (whole, run (12000, { 1, 7, 16, 511, 8, 4096 }));
    expectSameAudio (whole, run (512, { 12000 })); // cut into chunks of 512 by the block path
    expectSameAudio (whole, run (7, { 100, 3 }));
}

TEST (EngineSetUp, PrepareAgainKeepsTheReadoutsAndStartsAfresh)
{
    Settings s;
    s.process = 1.0f;
    EngineHarness harness (48000.0, 512, 2, 2, s);
    auto noise = makeNoise (2, 9600, 50, 0.9f);
    harness.process (noise);

    const auto lift = harness.processor.liftDb.load();
    const auto peak = harness.processor.liftPeakDb.load();
    const auto level = harness.processor.outputLevel.load();
    ASSERT_GT (lift, 0.0f);
    ASSERT_GT (level, 0.0f);

    for (auto rate : { 48000.0, 96000.0, 48000.0 })
    {
        harness.processor.prepareToPlay (rate, 512);
        EXPECT_EQ (harness.processor.liftDb.load(), lift);
        EXPECT_EQ (harness.processor.liftPeakDb.load(), peak);
        EXPECT_EQ (harness.processor.outputLevel.load(), level);
        EXPECT_EQ (harness.processor.displaySampleRate.load(), rate);
    }

    // All filter, detector and lift state was cleared: the same as a new processor.
    EngineHarness fresh (48000.0, 512, 2, 2, s);
    auto a = makeNoise (2, 4096, 51);
    auto b = a;
    harness.process (a);
    fresh.process (b);
    expectSameAudio (a, b);
    EXPECT_EQ (harness.processor.liftDb.load(), fresh.processor.liftDb.load());
    EXPECT_EQ (harness.processor.outputLevel.load(), fresh.processor.outputLevel.load());
}

TEST (EngineReadouts, PeakHoldFallsTwelveDecibelsPerSecond)
{
    Settings s;
    s.process = 1.0f;
    EngineHarness harness (48000.0, 480, 2, 2, s);
    harness.processSilence (0.5);
    ASSERT_NEAR (harness.processor.liftPeakDb.load(), 5.4f, 1e-3f);

    harness.setRaw ("process", 0.0f);
    float previousHold = harness.processor.liftPeakDb.load();
    float previousLift = harness.processor.liftDb.load();
    int fallingBlocks = 0;

    for (int block = 0; block < 60; ++block) // 0.6 s in blocks of 10 ms
    {
        harness.processSilence (0.01);
        const auto hold = harness.processor.liftPeakDb.load();
        const auto lift = harness.processor.liftDb.load();

        EXPECT_GE (hold, lift);
        EXPECT_GE (lift, 0.0f);

        // While the falling line stays above the lift (the block's largest lift is the one at its start)
        // the hold loses 12 dB per second: 0.12 dB per 10 ms block.
        if (previousHold - 0.12f > previousLift + 0.01f)
        {
            EXPECT_NEAR (previousHold - hold, 0.12f, 1e-5f) << block;
            ++fallingBlocks;
        }

        previousHold = hold;
        previousLift = lift;
    }

    EXPECT_GT (fallingBlocks, 35);
    EXPECT_NEAR (harness.processor.liftPeakDb.load(), 0.0f, 1e-3f);
}

TEST (EngineReadouts, OutputLevelRisesAndFallsWithItsTimeConstants)
{
    EngineHarness harness (48000.0, 480, 2, 2, transparent());
    auto loud = constant (2, 4800, 0.75f); // 0.75 * 1.4 is beyond 1: the level heads for 1
    harness.process (loud);
    EXPECT_NEAR (harness.processor.outputLevel.load(), 1.0f - std::exp (-0.1f / 0.03f), 2e-5f);

    harness.processSilence (0.1);
    const auto fallen = (1.0f - std::exp (-0.1f / 0.03f)) * std::exp (-0.1f / 0.3f);
    EXPECT_NEAR (harness.processor.outputLevel.load(), fallen, 2e-5f);

    // A quieter block peak sets a lower goal: 0.25 gives 0.35, approached with the falling time constant.
    auto quiet = constant (2, 48000, 0.25f);
    harness.process (quiet);
    EXPECT_NEAR (harness.processor.outputLevel.load(), 0.35f + (fallen - 0.35f) * std::exp (-1.0f / 0.3f), 1e-4f);

    // Measured in processed time: one long call moves the level as far as many short ones.
    EngineHarness oneCall (48000.0, 4800, 2, 2, transparent());
    auto block = constant (2, 4800, 0.75f);
    oneCall.process (block);
    EXPECT_NEAR (oneCall.processor.outputLevel.load(), 1.0f - std::exp (-0.1f / 0.03f), 2e-5f);
}

TEST (EngineReadouts, OutputGainValuesAndRampLength)
{
    for (auto [rate, steps] : { std::pair { 48000.0, 2400 }, std::pair { 44100.0, 2205 }, std::pair { 96000.0, 4800 } })
    {
        EngineHarness harness (rate, 8192, 1, 1, transparent (12.0f));
        auto block = constant (1, 256, 1.0f);
        harness.process (block);
        EXPECT_NEAR (block.getSample (0, 255), 3.981072f, 1e-6f);

        // A new Output value ramps linearly and arrives on the last step of the ramp.
        harness.setRaw ("output", -18.0f);
        auto ramp = constant (1, 8192, 1.0f);
        harness.process (ramp);
        const auto target = ramp.getSample (0, 8191);
        EXPECT_NEAR (target, 0.125893f, 1e-6f);
        EXPECT_EQ (ramp.getSample (0, steps - 1), target) << rate;
        EXPECT_NE (ramp.getSample (0, steps - 2), target) << rate;
        EXPECT_NEAR (ramp.getSample (0, 0), 3.981072f + (0.125893f - 3.981072f) / (float) steps, 1e-5f);
        const auto k = steps / 2;
        EXPECT_NEAR (ramp.getSample (0, k - 1), 3.981072f + (0.125893f - 3.981072f) * (float) k / (float) steps, 2e-3f);
    }
}

// A stage whose coefficient becomes exactly 1 while audio plays must pass its
// input from then on; it must not replay what it held as a tone at half the
// sample rate that never dies away.
TEST (EngineAlignment, DefinitionDownToZeroLeavesNoTone)
{
    for (auto rate : { 48000.0, 44100.0 })
    {
        EngineHarness harness (rate, 512);
        harness.setRaw ("definition", 0.0f);

        auto noise = makeNoise (2, (int) (0.6 * rate), 60, 0.9f);
        harness.process (noise);

        auto silence = juce::AudioBuffer<float> (2, (int) (0.8 * rate));
        silence.clear();
        harness.process (silence);

        const auto after = (int) (0.5 * rate);
        const auto tail = peakOf (silence, after, silence.getNumSamples() - after);
        EXPECT_LT (juce::Decibels::gainToDecibels (tail, -400.0f), -140.0f) << rate;
    }
}

TEST (EngineSetUp, ModeValueSelectsTheRow)
{
    EXPECT_EQ (&modeSettingsFor (0.0f), &modeSettings[0]);
    EXPECT_EQ (&modeSettingsFor (0.5f), &modeSettings[0]);
    EXPECT_EQ (&modeSettingsFor (std::nextafter (0.5f, 1.0f)), &modeSettings[1]);
    EXPECT_EQ (&modeSettingsFor (1.0f), &modeSettings[1]);
    EXPECT_EQ (&modeSettingsFor (std::numeric_limits<float>::quiet_NaN()), &modeSettings[0]);
}
