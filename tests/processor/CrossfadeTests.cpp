#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// An engine stand-in whose output is 1 everywhere: with a silent dry signal the
// blended output then is the crossfade gain itself.
void engineWritingOnes (juce::AudioBuffer<float>& chunk)
{
    for (int c = 0; c < chunk.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (chunk.getWritePointer (c), 1.0f, chunk.getNumSamples());
}

struct TwinProcessors
{
    TwinProcessors (int blockSize = 512)
    {
        prepare (running, 48000.0, blockSize);
        prepare (bypassed, 48000.0, blockSize);
    }

    // Feeds both the same block; `bypassed` gets the bypassed path while `bypass` is set.
    void process (const juce::AudioBuffer<float>& input, bool bypass)
    {
        runningOut.makeCopyOf (input);
        bypassedOut.makeCopyOf (input);
        running.processBlock (runningOut, midi);

        if (bypass)
            bypassed.processBlockBypassed (bypassedOut, midi);
        else
            bypassed.processBlock (bypassedOut, midi);
    }

    LumettaProcessor running, bypassed;
    juce::AudioBuffer<float> runningOut, bypassedOut;
    juce::MidiBuffer midi;
};
} // namespace

TEST (Crossfade, PrepareSetsStepAndBlockSize)
{
    struct Case
    {
        double rate;
        int block;
        int expectedBlock;
        float expectedStep;
    };

    const Case cases[] = {
        { 48000.0, 512, 512, 1.0f / 960.0f },
        { 44100.0, 64, 64, 1.0f / 882.0f },
        { 48000.0, 0, 1, 1.0f / 960.0f },
        { 48000.0, -5, 1, 1.0f / 960.0f },
        { 20.0, 16, 16, 1.0f },
    };

    for (const auto& c : cases)
    {
        BypassCrossfader fader;
        EXPECT_FALSE (fader.isPrepared());
        fader.prepare (c.rate, c.block);
        EXPECT_TRUE (fader.isPrepared());
        EXPECT_EQ (fader.getMaxBlockSize(), c.expectedBlock);
        EXPECT_EQ (fader.getGainStep(), c.expectedStep);
    }
}

TEST (Crossfade, FadeStartsWithOneStepAndLastsTheFadeLength)
{
    BypassCrossfader fader;
    fader.prepare (48000.0, 512);
    fader.setTargetGain (0.0f);

    juce::AudioBuffer<float> chunk (2, 512);
    std::vector<float> gains;

    for (int block = 0; block < 3; ++block)
    {
        chunk.clear();
        fader.process (chunk, 0, 2, engineWritingOnes);

        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ (chunk.getSample (0, i), chunk.getSample (1, i));
            gains.push_back (chunk.getSample (0, i));
        }
    }

    EXPECT_FLOAT_EQ (gains[0], 1.0f - 1.0f / 960.0f);
    EXPECT_NEAR (gains[479], 0.5f, 1e-4f);
    EXPECT_LT (gains[958], 0.002f);
    // Float rounding may leave the last step one sample early or late.
    EXPECT_EQ (gains[960], 0.0f);
    EXPECT_EQ (gains.back(), 0.0f);
    EXPECT_EQ (fader.getGain(), 0.0f);
}

TEST (Crossfade, ReversesMidFadeWithoutAJump)
{
    BypassCrossfader fader;
    fader.prepare (48000.0, 480);
    juce::AudioBuffer<float> chunk (1, 480);

    fader.setTargetGain (0.0f);
    fader.process (chunk, 0, 1, engineWritingOnes);
    const auto midFade = chunk.getSample (0, 479);
    EXPECT_NEAR (midFade, 0.5f, 1e-4f);

    fader.setTargetGain (1.0f);
    fader.process (chunk, 0, 1, engineWritingOnes);
    EXPECT_FLOAT_EQ (chunk.getSample (0, 0), midFade + 1.0f / 960.0f);
    EXPECT_NEAR (chunk.getSample (0, 479), 1.0f, 1e-4f);
}

TEST (Crossfade, PrepareDuringAFadeJumpsToTheTarget)
{
    BypassCrossfader fader;
    fader.prepare (48000.0, 100);
    fader.setTargetGain (0.0f);
    juce::AudioBuffer<float> chunk (2, 100);
    fader.process (chunk, 0, 2, engineWritingOnes);
    EXPECT_GT (fader.getGain(), 0.0f);

    fader.prepare (48000.0, 100);
    EXPECT_EQ (fader.getGain(), 0.0f);
}

TEST (Crossfade, ChannelCountsLimitTheBlend)
{
    juce::AudioBuffer<float> chunk (3, 64);

    // No output channels: the engine runs, nothing is blended, the gain stays.
    {
        BypassCrossfader fader;
        fader.prepare (48000.0, 64);
        fader.setTargetGain (0.0f);
        int engineCalls = 0;
        fader.process (chunk, 2, 0, [&] (auto& b) { ++engineCalls; engineWritingOnes (b); });
        EXPECT_EQ (engineCalls, 1);
        EXPECT_EQ (fader.getGain(), 1.0f);
        EXPECT_EQ (chunk.getSample (0, 10), 1.0f);
    }

    // Mono in and out: only channel 0 is blended, the others keep the engine's output.
    {
        BypassCrossfader fader;
        fader.prepare (48000.0, 64);
        fader.setTargetGain (0.0f);
        fader.process (chunk, 1, 1, [] (auto& b) { b.clear(); });
        fader.prepare (48000.0, 64); // settle at 0
        chunk.clear();
        chunk.setSample (0, 5, 0.25f);
        fader.process (chunk, 1, 1, engineWritingOnes);
        EXPECT_EQ (chunk.getSample (0, 5), 0.25f);
        EXPECT_EQ (chunk.getSample (0, 6), 0.0f);
        EXPECT_EQ (chunk.getSample (1, 5), 1.0f);
        EXPECT_EQ (chunk.getSample (2, 5), 1.0f);
    }
}

TEST (Crossfade, BypassAtTheProcessorBlendsProcessedAndDry)
{
    TwinProcessors twins;
    const auto input = noise (2, 512, 3);

    twins.process (input, false);
    ASSERT_EQ (twins.runningOut.getSample (0, 100), twins.bypassedOut.getSample (0, 100));

    // Both engines have run the same blocks, so the running twin's output is the
    // processed signal of the bypassed one; each sample carries one more step.
    float gain = 1.0f;
    const float step = 1.0f / 960.0f;
    bool reachedDry = false;

    for (int block = 0; block < 3; ++block)
    {
        twins.process (input, true);

        for (int i = 0; i < 512; ++i)
        {
            gain = juce::jmax (gain - step, 0.0f);

            for (int c = 0; c < 2; ++c)
            {
                const auto dry = input.getSample (c, i);
                const auto processed = twins.runningOut.getSample (c, i);
                ASSERT_EQ (twins.bypassedOut.getSample (c, i), (processed - dry) * gain + dry)
                    << "block " << block << " sample " << i;
            }

            reachedDry = reachedDry || gain == 0.0f;
        }
    }

    EXPECT_TRUE (reachedDry);
    EXPECT_EQ (twins.bypassed.getCrossfader().getGain(), 0.0f);

    // Settled at 0 the output is the dry signal exactly.
    twins.process (input, true);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (twins.bypassedOut.getSample (1, i), input.getSample (1, i));
}

TEST (Crossfade, LongBlocksAreChunkedAndReadoutsStoredPerChunk)
{
    // A 2000-sample block at a prepared size of 512 runs the engine on 512, 512,
    // 512 and 464 samples: the same as four separate calls of those sizes, and
    // unlike one engine run over 2000 samples (the output follower updates once
    // per run with the run's length).
    // Loud at first and quiet after: the follower then moves differently per run.
    auto input = noise (2, 2000, 5, 0.8f);
    for (int c = 0; c < 2; ++c)
        input.applyGain (c, 512, 1488, 0.05f);
    juce::MidiBuffer midi;

    LumettaProcessor whole, pieces, unchunked;
    prepare (whole, 48000.0, 512);
    prepare (pieces, 48000.0, 512);
    prepare (unchunked, 48000.0, 2000);

    auto wholeOut = input;
    whole.processBlock (wholeOut, midi);

    auto unchunkedOut = input;
    unchunked.processBlock (unchunkedOut, midi);

    juce::AudioBuffer<float> piecesOut (2, 2000);
    for (int start : { 0, 512, 1024, 1536 })
    {
        const auto length = juce::jmin (512, 2000 - start);
        juce::AudioBuffer<float> block (2, length);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, start, length);
        pieces.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            piecesOut.copyFrom (c, start, block, c, 0, length);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2000; ++i)
        {
            ASSERT_EQ (wholeOut.getSample (c, i), piecesOut.getSample (c, i));
            ASSERT_EQ (wholeOut.getSample (c, i), unchunkedOut.getSample (c, i));
        }

    EXPECT_EQ (whole.outputLevel.load(), pieces.outputLevel.load());
    EXPECT_NE (whole.outputLevel.load(), unchunked.outputLevel.load());
    EXPECT_EQ (whole.liftPeakDb.load(), pieces.liftPeakDb.load());
}

TEST (Crossfade, EmptyBlocksAndBlocksBeforePrepare)
{
    juce::MidiBuffer midi;

    // A block without samples reaches the engine unchanged and moves no gain.
    {
        LumettaProcessor processor;
        prepare (processor, 48000.0, 256);
        juce::AudioBuffer<float> empty (2, 0);
        processor.processBlockBypassed (empty, midi);
        EXPECT_EQ (processor.getCrossfader().getTargetGain(), 0.0f);
        EXPECT_EQ (processor.getCrossfader().getGain(), 1.0f);
        EXPECT_EQ (processor.liftDb.load(), 0.0f);
    }

    // Before the first prepare, bypassed blocks are processed like any other.
    {
        LumettaProcessor a, b;
        const auto input = noise (2, 3000, 9);
        auto outA = input, outB = input;
        a.processBlock (outA, midi);
        b.processBlockBypassed (outB, midi);

        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ (outA.getSample (1, i), outB.getSample (1, i));

        EXPECT_NE (outA.getSample (0, 2999), input.getSample (0, 2999));
        EXPECT_FALSE (a.getCrossfader().isPrepared());
    }
}

TEST (Crossfade, MonoInputStereoOutputBypassedCarriesTheInputOnBothChannels)
{
    LumettaProcessor processor;
    prepare (processor, 48000.0, 256, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo());
    juce::MidiBuffer midi;

    const auto mono = noise (1, 256, 11);
    juce::AudioBuffer<float> block (2, 256);

    for (int round = 0; round < 6; ++round) // past the 960-sample fade
    {
        block.copyFrom (0, 0, mono, 0, 0, 256);
        block.clear (1, 0, 256);
        processor.processBlockBypassed (block, midi);
    }

    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ (block.getSample (0, i), mono.getSample (0, i));
        ASSERT_EQ (block.getSample (1, i), mono.getSample (0, i));
    }
}
