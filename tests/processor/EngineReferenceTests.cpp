#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace engine_test;

// A second implementation of the engine, written step by step in plain code
// from the engine's rules: set-up, control tick, per-sample run and readouts.
// It shares only the filter sections and designs, which FilterDesignTests
// cover. The processor must give the same samples and readouts as this model
// while its parameters move, at any block size.
namespace
{
struct RawValues
{
    float process, loContour, definition, mix, outputDb, mode;
};

RawValues rawValuesOf (const LumettaProcessor& p)
{
    return { rawValue (p, "process"), rawValue (p, "locontour"), rawValue (p, "definition"),
             rawValue (p, "mix"),     rawValue (p, "output"),    rawValue (p, "mode") };
}

float decibelGain (float decibels)
{
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

float decibelsOfGain (float gainFactor)
{
    if (! (gainFactor > 0.0f))
        return -100.0f;

    const float decibels = 20.0f * std::log10 (gainFactor);
    return decibels < -100.0f ? -100.0f : decibels;
}

float clampTo (float low, float high, float value)
{
    return value < low ? low : (value > high ? high : value);
}

class ReferenceEngine
{
public:
    /** The engine as constructed: nothing designed, glides and ramps that jump. */
    ReferenceEngine() : rate (48000.0f), numChannels (2) {}

    ReferenceEngine (double sampleRate, int channels, const RawValues& v)
        : rate ((float) sampleRate), numChannels (channels)
    {
        appliedDefinition = v.definition;
        appliedLoContour = v.loContour;
        glideCoefficient = (float) (1.0 - std::exp (-16.0 / (sampleRate * 0.03)));
        definition = definitionTarget = appliedDefinition;
        loContour = loContourTarget = appliedLoContour;
        design (true);

        const auto hp = LumettaProcessor::makeLiftHighPass (sampleRate);
        const auto lp = LumettaProcessor::makeLiftLowPass (sampleRate);

        for (auto& f : filters)
        {
            f.highPass.coefficients = hp;
            f.highLowPass.gain = lp.first;
            f.highLowPass.feedback = lp.second;
            f.clearState();
        }

        rampSteps = (int) std::floor (0.05 * sampleRate);

        for (auto& r : ramps)
            r.countdown = 0;

        ramps[0].current = ramps[0].target = v.process;
        ramps[1].current = ramps[1].target = v.mix;
        ramps[2].current = ramps[2].target = decibelGain (v.outputDb);
        levelCoefficient = coefficientFor (0.3f);
    }

    void run (juce::AudioBuffer<float>& buffer, const RawValues& v)
    {
        const int n = buffer.getNumSamples();
        definitionTarget = v.definition;
        loContourTarget = v.loContour;
        const auto& row = modeSettings[v.mode > 0.5f ? 1 : 0];
        const float detectorC = coefficientFor (row.detectorTime);
        const float riseC = coefficientFor (row.riseTime);
        const float fallC = coefficientFor (row.fallTime);
        const float attackC = coefficientFor (row.attackTime);
        const float releaseC = coefficientFor (row.releaseTime);
        retarget (ramps[0], v.process);
        retarget (ramps[1], v.mix);
        retarget (ramps[2], decibelGain (v.outputDb));

        const float scale = 1.0f / (float) numChannels;
        float peak = 0.0f, maxLift = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            if (++counter == 16)
            {
                counter = 0;
                const bool a = glide (definition, definitionTarget);
                const bool b = glide (loContour, loContourTarget);

                if (a || b)
                {
                    appliedDefinition = definition;
                    appliedLoContour = loContour;
                    design (false);
                }
            }

            const float p = next (ramps[0]);
            const float m = next (ramps[1]);
            const float og = next (ramps[2]);

            float aligned[2] {}, toned[2] {}, band[2] {};
            float sumA = 0.0f, sumH = 0.0f;

            for (int c = 0; c < numChannels; ++c)
            {
                auto& f = filters[c];
                float s = buffer.getSample (c, i);

                for (auto& stage : f.alignStages)
                    s = stage.processSample (s);

                aligned[c] = s;
                toned[c] = f.loPeak.processSample (f.loShelf.processSample (aligned[c]));
                band[c] = f.highLowPass.processSample (f.highPass.processSample (toned[c]));
                sumA += aligned[c] * aligned[c];
                sumH += band[c] * band[c];
            }

            const float hs = sumH * scale;
            const float as = sumA * scale;
            fast = (hs - fast) * detectorC + fast;
            const float slowC = fast > slow ? riseC : fallC;
            high = (hs - high) * levelCoefficient + high;
            full = (as - full) * levelCoefficient + full;
            slow = (fast - slow) * slowC + slow;

            float transient = 0.0f, penalty = 0.0f;

            if (fast > 1e-10f)
            {
                transient = clampTo (0.0f, 1.0f, (10.0f * std::log10 ((fast + 1e-12f) / (slow + 1e-12f)) - 1.0f) * 0.125f);
                penalty = clampTo (0.0f, 5.0f, (10.0f * std::log10 ((high + 1e-12f) / (full + 1e-12f)) + 10.0f) * 0.5f);
            }

            float targetDb = ((transient * row.transientShare + row.baseShare) * row.maxLiftDb - penalty) * p;

            if (! (targetDb >= 0.0f))
                targetDb = 0.0f;

            const float targetGain = std::pow (10.0f, 0.05f * targetDb) - 1.0f;
            lift = (targetGain - lift) * (targetGain > lift ? attackC : releaseC) + lift;

            for (int c = 0; c < numChannels; ++c)
            {
                const float y = og * (((lift * band[c] + toned[c]) - aligned[c]) * m + aligned[c]);
                buffer.setSample (c, i, y);
                peak = std::max (peak, std::abs (y));
            }

            maxLift = std::max (maxLift, lift);
        }

        const float seconds = (float) n / rate;
        liftDb = decibelsOfGain (lift + 1.0f);
        liftPeakDb = std::max (liftPeakDb - 12.0f * seconds, decibelsOfGain (maxLift + 1.0f));
        const float level = clampTo (0.0f, 1.0f, peak * 1.4f);
        const float tau = level > outputLevel ? 0.03f : 0.3f;
        outputLevel = (level - outputLevel) * (1.0f - std::exp (-seconds / tau)) + outputLevel;
    }

    float liftDb = 0.0f, liftPeakDb = 0.0f, outputLevel = 0.0f;

    // The glide coefficient and the ramp length, for the tests of their values.
    float glideCoefficient = 1.0f;
    int rampSteps = 0;

    float coefficientFor (float seconds) const { return 1.0f - std::exp (-1.0f / (seconds * rate)); }

private:
    struct Ramp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int countdown = 0;
    };

    void retarget (Ramp& r, float value) const
    {
        if (value == r.target)
            return;

        r.target = value;
        r.countdown = rampSteps;

        if (rampSteps <= 0)
            r.current = value;
        else
            r.step = (r.target - r.current) / (float) rampSteps;
    }

    static float next (Ramp& r)
    {
        if (r.countdown <= 0)
            return r.target;

        if (--r.countdown > 0)
            r.current += r.step;
        else
            r.current = r.target;

        return r.current;
    }

    bool glide (float& current, float target) const
    {
        if (! (current != target))
            return false;

        current = (target - current) * glideCoefficient + current;

        if (std::abs (target - current) < 0.0001f)
            current = target;

        return true;
    }

    void design (bool force)
    {
        const double fs = (double) rate;

        if (force || std::abs (appliedDefinition - designedDefinition) > 0.00001f)
        {
            designedDefinition = appliedDefinition;

            for (auto& f : filters)
                for (int k = 0; k < 3; ++k)
                    f.alignStages[(size_t) k].setCoefficient (
                        LumettaProcessor::allpassCoefficient (alignCorners[(size_t) k], (double) appliedDefinition, fs));
        }

        if (force || std::abs (appliedLoContour - designedLoContour) > 0.00001f)
        {
            designedLoContour = appliedLoContour;
            const double lc = appliedLoContour;

            for (auto& f : filters)
            {
                f.loShelf.coefficients = makeLowShelf (75.0, 0.8, 10.0 * lc, fs);
                f.loPeak.coefficients = makePeakFilter (300.0, 0.9, -3.0 * lc, fs);
            }
        }
    }

    const float rate;
    const int numChannels;
    ChannelFilters filters[2];
    float appliedDefinition = 1.0f, appliedLoContour = 0.0f;
    float definition = 0.0f, definitionTarget = 0.0f, loContour = 0.0f, loContourTarget = 0.0f;
    float designedDefinition = -1.0f, designedLoContour = -1.0f;
    int counter = 0;
    Ramp ramps[3];
    float levelCoefficient = 0.0f;
    float fast = 0.0f, slow = 0.0f, high = 0.0f, full = 0.0f, lift = 0.0f;
};

struct Schedule
{
    int rounds;      // blocks to run
    int tonePeriod;  // blocks between changes of Definition and Lo Contour
    int levelPeriod; // blocks between changes of Process, Mix, Output and mode
};

/** Compares the processor with the model over a run of blocks (none longer than the prepared
    size, so that every block is one engine run) while the parameters move. */
void expectSameAsModel (LumettaProcessor& processor, ReferenceEngine& model, int channels,
                        const std::vector<int>& blockSizes, unsigned seed, Schedule schedule)
{
    juce::MidiBuffer midi;

    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int64_t worstUlps = 0;
    int blockIndex = 0;

    for (int round = 0; round < schedule.rounds; ++round)
    {
        // Sweeps through silence, a quiet passage, noise bursts (transients) and full-scale noise.
        const auto blockSize = blockSizes[(size_t) round % blockSizes.size()];
        auto input = makeNoise (channels, blockSize, seed + (unsigned) round, round % 7 == 3 ? 0.0f : (round % 5 == 0 ? 0.9f : 0.02f));
        auto expected = input;

        if (round % schedule.tonePeriod == 1)
        {
            setRawValue (processor, "definition", unit (random) < 0.3f ? 0.0f : unit (random));
            setRawValue (processor, "locontour", unit (random));
        }

        if (round % schedule.levelPeriod == 2)
        {
            setRawValue (processor, "process", unit (random));
            setRawValue (processor, "mix", unit (random));
            setRawValue (processor, "output", unit (random) * 30.0f - 18.0f);
            setRawValue (processor, "mode", unit (random) < 0.5f ? 0.0f : 1.0f);
        }

        model.run (expected, rawValuesOf (processor));
        processor.processBlock (input, midi);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
                worstUlps = std::max (worstUlps, ulpDistance (input.getSample (c, i), expected.getSample (c, i)));

        EXPECT_EQ (processor.liftDb.load(), model.liftDb) << "block " << blockIndex;
        EXPECT_EQ (processor.liftPeakDb.load(), model.liftPeakDb) << "block " << blockIndex;
        EXPECT_EQ (processor.outputLevel.load(), model.outputLevel) << "block " << blockIndex;

        ++blockIndex;
    }

    EXPECT_EQ (worstUlps, 0) << processor.getSampleRate() << " Hz, " << channels << " channels";
}

void expectSameAsModel (double rate, int channels, int preparedBlock, const std::vector<int>& blockSizes,
                        unsigned seed, Schedule schedule)
{
    EngineHarness harness (rate, preparedBlock, channels, channels);
    ReferenceEngine model (rate, channels, rawValuesOf (harness.processor));
    expectSameAsModel (harness.processor, model, channels, blockSizes, seed, schedule);
}
} // namespace

TEST (EngineReference, SameSamplesAsTheModelWhileParametersMove)
{
    expectSameAsModel (48000.0, 2, 512, { 512, 480, 17, 512, 1, 300 }, 11, { 120, 6, 4 });
    expectSameAsModel (44100.0, 2, 4096, { 4096, 1024, 7, 2048 }, 12, { 120, 6, 4 });
    expectSameAsModel (96000.0, 1, 256, { 256, 100, 256, 33 }, 13, { 120, 6, 4 });
}

// Glides that run to their targets: steps below the redesign threshold add up,
// and the last step snaps onto the target.
TEST (EngineReference, SameSamplesAsTheModelWhileGlidesArrive)
{
    expectSameAsModel (48000.0, 2, 512, { 512, 512, 511, 64 }, 14, { 160, 55, 70 });
}

// Before the first preparation the engine runs whole host blocks on its
// initial values: rate 48000, glides and ramps that jump, no level follower.
TEST (EngineReference, SameSamplesAsTheModelBeforeAnyPreparation)
{
    LumettaProcessor processor;
    ReferenceEngine model;
    expectSameAsModel (processor, model, 2, { 512, 2000, 5, 700 }, 15, { 40, 6, 4 });
}

TEST (EngineReference, SetUpValuesOfTheModel)
{
    const RawValues defaults { 0.35f, 0.25f, 1.0f, 1.0f, 0.0f, 0.0f };
    const ReferenceEngine at48k (48000.0, 2, defaults), at44k (44100.0, 2, defaults), at96k (96000.0, 2, defaults);

    EXPECT_NEAR (at48k.glideCoefficient, 0.0110496f, 1e-7f);
    EXPECT_NEAR (at44k.glideCoefficient, 0.0120209f, 1e-7f);
    EXPECT_EQ (at48k.rampSteps, 2400);
    EXPECT_EQ (at44k.rampSteps, 2205);
    EXPECT_EQ (at96k.rampSteps, 4800);

    EXPECT_NEAR (at48k.coefficientFor (0.3f), 0.0000694f, 5e-8f);
    EXPECT_NEAR (at48k.coefficientFor (modeSettings[0].detectorTime), 0.013793f, 1e-6f);
    EXPECT_NEAR (at48k.coefficientFor (modeSettings[0].attackTime), 0.029323f, 1e-6f);

    EXPECT_NEAR (decibelGain (-18.0f), 0.125893f, 1e-6f);
    EXPECT_NEAR (decibelGain (12.0f), 3.981072f, 1e-6f);
}
