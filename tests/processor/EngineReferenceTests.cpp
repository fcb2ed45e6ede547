#include "EngineTestSupport.h"
#include "support/ReferenceEngine.h"

#include <gtest/gtest.h>

using namespace engine_test;

// The processor must give the samples and readouts of the plain second
// implementation (support/ReferenceEngine) while its parameters move, at any
// block size.
namespace
{
RawValues rawValuesOf (const LumettaProcessor& p)
{
    return { rawValue (p, "process"), rawValue (p, "locontour"), rawValue (p, "definition"),
             rawValue (p, "mix"),     rawValue (p, "output"),    rawValue (p, "mode") };
}

struct Schedule
{
    int rounds;      // blocks to run
    int tonePeriod;  // blocks between changes of Definition and Lo Contour
    int levelPeriod; // blocks between changes of Process, Mix, Output and mode
};

// The engine may round its logarithms and powers differently from the C
// library, by a float step or so: the samples stay within -120 dBFS of the
// model's, the lift readouts within 1e-4 dB, and the output activity, which
// follows the block peak, within what the samples' limit allows it.
constexpr float sampleTolerance = 1e-6f;
constexpr float liftDbTolerance = 1e-4f;
constexpr float outputLevelTolerance = 1.4f * sampleTolerance;

struct Layout
{
    int inputs, outputs;
};

/** Compares the processor with the model over a run of blocks (none longer than the prepared
    size, so that every block is one engine run) while the parameters move. */
void expectSameAsModel (LumettaProcessor& processor, ReferenceEngine& model, Layout layout,
                        const std::vector<int>& blockSizes, unsigned seed, Schedule schedule)
{
    juce::MidiBuffer midi;

    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    float worstDifference = 0.0f;

    for (int round = 0; round < schedule.rounds; ++round)
    {
        // Sweeps through silence, a quiet passage, noise bursts (transients) and full-scale noise.
        const auto blockSize = blockSizes[(size_t) round % blockSizes.size()];
        auto input = makeNoise (layout.outputs, blockSize, seed + (unsigned) round,
                                round % 7 == 3 ? 0.0f : (round % 5 == 0 ? 0.9f : 0.02f));
        auto expected = input;

        // A mono input feeds both channels of a stereo output.
        if (layout.inputs < layout.outputs)
            expected.copyFrom (1, 0, expected, 0, 0, blockSize);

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

        for (int c = 0; c < layout.outputs; ++c)
            for (int i = 0; i < blockSize; ++i)
                worstDifference = std::max (worstDifference, std::abs (input.getSample (c, i) - expected.getSample (c, i)));

        EXPECT_NEAR (processor.liftDb.load(), model.liftDb, liftDbTolerance) << "block " << round;
        EXPECT_NEAR (processor.liftPeakDb.load(), model.liftPeakDb, liftDbTolerance) << "block " << round;
        EXPECT_NEAR (processor.outputLevel.load(), model.outputLevel, outputLevelTolerance) << "block " << round;
    }

    EXPECT_LE (worstDifference, sampleTolerance)
        << processor.getSampleRate() << " Hz, " << layout.inputs << " in, " << layout.outputs << " out";
}

void expectSameAsModel (double rate, Layout layout, int preparedBlock, const std::vector<int>& blockSizes,
                        unsigned seed, Schedule schedule)
{
    EngineHarness harness (rate, preparedBlock, layout.inputs, layout.outputs);
    ReferenceEngine model (rate, layout.outputs, rawValuesOf (harness.processor));
    expectSameAsModel (harness.processor, model, layout, blockSizes, seed, schedule);
}
} // namespace

TEST (EngineReference, SameSamplesAsTheModelWhileParametersMove)
{
    expectSameAsModel (48000.0, { 2, 2 }, 512, { 512, 480, 17, 512, 1, 300 }, 11, { 120, 6, 4 });
    expectSameAsModel (44100.0, { 2, 2 }, 4096, { 4096, 1024, 7, 2048 }, 12, { 120, 6, 4 });
    expectSameAsModel (96000.0, { 1, 1 }, 256, { 256, 100, 256, 33 }, 13, { 120, 6, 4 });
    expectSameAsModel (48000.0, { 1, 2 }, 32, { 32, 32, 32, 5 }, 16, { 600, 40, 25 });
}

// Glides that run to their targets: steps below the redesign threshold add up,
// and the last step snaps onto the target.
TEST (EngineReference, SameSamplesAsTheModelWhileGlidesArrive)
{
    expectSameAsModel (48000.0, { 2, 2 }, 512, { 512, 512, 511, 64 }, 14, { 160, 55, 70 });
}

// Before the first preparation the engine runs whole host blocks on its
// initial values: rate 48000, glides and ramps that jump, no level follower.
TEST (EngineReference, SameSamplesAsTheModelBeforeAnyPreparation)
{
    LumettaProcessor processor;
    ReferenceEngine model;
    expectSameAsModel (processor, model, { 2, 2 }, { 512, 2000, 5, 700 }, 15, { 40, 6, 4 });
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

    EXPECT_NEAR (ReferenceEngine::decibelGain (-18.0f), 0.125893f, 1e-6f);
    EXPECT_NEAR (ReferenceEngine::decibelGain (12.0f), 3.981072f, 1e-6f);
}
