// Hosts that do what hosts are allowed to do, and some that they should not:
// every common sample rate from 8 kHz to 384 kHz, blocks of one sample up to
// 8192, blocks longer than announced, a second preparation in the middle of a
// stream, audio before any preparation, buffers whose channel count does not
// match the buses, and bypass switched all the while.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace engine_test;

namespace
{
constexpr double allRates[] = { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0,
                                96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };

/** Hands a buffer to the processor in host blocks whose sizes follow a pattern, with
    bypass switched on for the blocks the predicate picks. */
class BlockFeeder final
{
public:
    explicit BlockFeeder (juce::AudioProcessor& processorToFeed) : processor (processorToFeed) {}

    template <typename BypassForBlock>
    void feed (juce::AudioBuffer<float>& buffer, const std::vector<int>& blockSizes, BypassForBlock&& bypassForBlock)
    {
        for (int start = 0; start < buffer.getNumSamples(); ++blockIndex)
        {
            const auto length = juce::jmin (blockSizes[(size_t) blockIndex % blockSizes.size()],
                                            buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

            if (bypassForBlock (blockIndex))
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);

            start += length;
        }
    }

    void feed (juce::AudioBuffer<float>& buffer, const std::vector<int>& blockSizes)
    {
        feed (buffer, blockSizes, [] (int) { return false; });
    }

private:
    juce::AudioProcessor& processor;
    juce::MidiBuffer midi;
    int blockIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlockFeeder)
};

/** Noise with a burst every 20 ms and a sine sweep under it: every band sees signal and
    the lift follows attacks. */
juce::AudioBuffer<float> hostSignal (int channels, int samples, double rate, unsigned seed)
{
    auto buffer = makeNoise (channels, samples, seed, 0.3f);
    const auto burstEvery = juce::jmax (1, (int) (0.02 * rate));
    double phase = 0.0;

    for (int i = 0; i < samples; ++i)
    {
        phase += juce::MathConstants<double>::twoPi * (30.0 + 0.4 * rate * i / samples) / rate;
        const auto gain = (i % burstEvery) < burstEvery / 8 ? 1.0f : 0.2f;

        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, gain * (buffer.getSample (c, i) + 0.4f * (float) std::sin (phase)));
    }

    return buffer;
}

/** Settings far from the defaults, so that glides, ramps and the lift all move. */
void moveEveryParameter (EngineHarness& harness, bool secondHalf)
{
    harness.setRaw ("definition", secondHalf ? 0.7f : 0.02f);
    harness.setRaw ("locontour", secondHalf ? 0.1f : 1.0f);
    harness.setRaw ("process", secondHalf ? 1.0f : 0.6f);
    harness.setRaw ("mix", secondHalf ? 0.8f : 1.0f);
    harness.setRaw ("output", secondHalf ? 12.0f : -7.0f);
    harness.setRaw ("mode", secondHalf ? 1.0f : 0.0f);
}

void expectFiniteReadouts (const LumettaProcessor& processor, const juce::String& where)
{
    EXPECT_TRUE (std::isfinite (processor.liftDb.load())) << where;
    EXPECT_TRUE (std::isfinite (processor.liftPeakDb.load())) << where;
    const auto level = processor.outputLevel.load();
    EXPECT_TRUE (level >= 0.0f && level <= 1.0f) << where << ": " << level;
}
} // namespace

TEST (OddHost, BlockSizesFromOneTo8192GiveTheSameAudioAtEveryRate)
{
    // The rates and sizes that the engine's own block-size test leaves out, and
    // hosts that hand over longer blocks than they announced.
    struct Delivery
    {
        int announced;
        std::vector<int> sizes;
    };

    const Delivery deliveries[] = {
        { 1, { 1 } }, { 2, { 2 } }, { 3, { 3 } }, { 64, { 64 } }, { 4096, { 4096 } },
        { 64, { 8192 } }, { 1, { 3, 2 } }, { 511, { 4096, 1, 600 } }, { 7, { 8192, 5 } },
    };

    for (auto rate : { 8000.0, 11025.0, 48000.0, 88200.0, 176400.0, 352800.0, 384000.0 })
    {
        // A parameter change between the halves lands between two engine calls
        // for every block pattern.
        auto render = [rate] (int announced, const std::vector<int>& sizes)
        {
            EngineHarness harness (rate, announced);
            BlockFeeder feeder (harness.processor);
            auto buffer = hostSignal (2, (int) (0.06 * rate), rate, 3);
            const auto half = buffer.getNumSamples() / 2;
            juce::AudioBuffer<float> first (buffer.getArrayOfWritePointers(), 2, 0, half);
            juce::AudioBuffer<float> second (buffer.getArrayOfWritePointers(), 2, half, buffer.getNumSamples() - half);

            moveEveryParameter (harness, false);
            feeder.feed (first, sizes);
            moveEveryParameter (harness, true);
            feeder.feed (second, sizes);
            expectFiniteReadouts (harness.processor, juce::String (rate));
            return buffer;
        };

        const auto reference = render (8192, { 8192 });
        ASSERT_TRUE (allFinite (reference)) << rate;
        EXPECT_GT (peakOf (reference, 0, reference.getNumSamples()), 0.05f) << rate;
        EXPECT_LT (peakOf (reference, 0, reference.getNumSamples()), 40.0f) << rate;

        for (const auto& delivery : deliveries)
        {
            const auto rendered = render (delivery.announced, delivery.sizes);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < rendered.getNumSamples(); ++i)
                    ASSERT_EQ (rendered.getSample (c, i), reference.getSample (c, i))
                        << rate << " Hz, announced " << delivery.announced << ", first size "
                        << delivery.sizes.front() << ", sample " << i;
        }
    }
}

TEST (OddHost, BypassToggledThroughoutBlendsWithinDryAndProcessedAtEveryRate)
{
    // Twins hear the same audio; one is never bypassed and so shows what the
    // other's engine produced. The other output must always lie between its dry
    // input and that processed signal, and equal one of them once a fade is over.
    for (auto rate : allRates)
    {
        const auto fadeLength = juce::jmax (1, juce::roundToInt (rate * 0.02));
        EngineHarness running (rate, 512), toggled (rate, 512);
        moveEveryParameter (running, true);
        moveEveryParameter (toggled, true);
        const auto input = hostSignal (2, (int) (0.25 * rate), rate, 5);
        auto processed = input, output = input;

        // Bypass flips every few blocks, sometimes mid-fade; sizes include ones
        // beyond the announced 512.
        const std::vector<int> sizes { 1, 511, 3, 2000, 64, 8192, 7 };
        auto bypassedBlock = [] (int block) { return (block / 3) % 2 == 1 || block % 11 == 10; };

        BlockFeeder (running.processor).feed (processed, sizes);
        BlockFeeder (toggled.processor).feed (output, sizes, bypassedBlock);

        ASSERT_TRUE (allFinite (output)) << rate;
        expectFiniteReadouts (toggled.processor, juce::String (rate));

        int blockStart = 0, block = 0, sinceToggle = fadeLength;
        bool wasBypassed = false;
        int settledDry = 0, settledProcessed = 0;

        while (blockStart < input.getNumSamples())
        {
            const auto length = juce::jmin (sizes[(size_t) block % sizes.size()], input.getNumSamples() - blockStart);
            const auto bypassed = bypassedBlock (block);

            if (bypassed != wasBypassed)
                sinceToggle = 0;

            for (int i = blockStart; i < blockStart + length; ++i, ++sinceToggle)
            {
                for (int c = 0; c < 2; ++c)
                {
                    const auto dry = input.getSample (c, i), wet = processed.getSample (c, i), y = output.getSample (c, i);
                    const auto slack = 1e-5f * (1.0f + std::abs (dry) + std::abs (wet));
                    ASSERT_GE (y, juce::jmin (dry, wet) - slack) << rate << " Hz, sample " << i;
                    ASSERT_LE (y, juce::jmax (dry, wet) + slack) << rate << " Hz, sample " << i;

                    // A fade may take one step more than its length, by float
                    // rounding. Once at 0 the output is the dry sample exactly;
                    // the processed one is left untouched only from the next chunk
                    // of 512 on, since within the chunk where the fade ends the
                    // blend still computes (wet - dry) * 1 + dry.
                    const auto sinceToggleAtChunkStart = sinceToggle - (i - blockStart) % 512;

                    if (bypassed ? sinceToggle > fadeLength : sinceToggleAtChunkStart > fadeLength)
                    {
                        ASSERT_EQ (y, bypassed ? dry : wet) << rate << " Hz, sample " << i;
                        ++(bypassed ? settledDry : settledProcessed);
                    }
                }
            }

            wasBypassed = bypassed;
            blockStart += length;
            ++block;
        }

        EXPECT_GT (settledDry, 0) << rate;
        EXPECT_GT (settledProcessed, 0) << rate;
        EXPECT_EQ (toggled.processor.getCrossfader().getGainStep(), 1.0f / (float) fadeLength) << rate;
    }
}

TEST (OddHost, PreparedAgainMidStreamWithAnotherRateAndSize)
{
    // Each preparation starts the engine afresh at the new rate and size and ends
    // any fade at once, wherever in the stream it comes.
    struct Step
    {
        double rate;
        int announced;
        bool bypassed;
        int blockSize;
    };

    const Step steps[] = {
        { 44100.0, 512, false, 512 },  { 96000.0, 64, true, 1000 },  { 8000.0, 8192, false, 8192 },
        { 384000.0, 1, true, 3 },      { 22050.0, 7, false, 4096 },  { 192000.0, 4096, true, 511 },
        { 48000.0, 256, false, 2 },
    };

    Settings settings;
    settings.process = 0.9f;
    settings.loContour = 0.8f;
    settings.definition = 0.3f;
    settings.outputDb = 3.0f;

    EngineHarness harness (48000.0, 512, 2, 2, settings);
    auto& processor = harness.processor;
    juce::MidiBuffer midi;

    for (const auto& step : steps)
    {
        // Leave the previous stream in the middle of a fade toward the new state.
        auto lead = hostSignal (2, 300, step.rate, 7);
        if (step.bypassed)
            processor.processBlockBypassed (lead, midi);
        else
            processor.processBlock (lead, midi);
        ASSERT_TRUE (allFinite (lead));

        processor.setRateAndBufferSizeDetails (step.rate, step.announced);
        processor.prepareToPlay (step.rate, step.announced);

        const auto& fader = processor.getCrossfader();
        EXPECT_EQ (processor.displaySampleRate.load(), step.rate);
        EXPECT_EQ (fader.getMaxBlockSize(), step.announced);
        EXPECT_EQ (fader.getGain(), fader.getTargetGain()) << step.rate;
        EXPECT_EQ (fader.getGainStep(), 1.0f / (float) juce::roundToInt (step.rate * 0.02));

        const auto input = hostSignal (2, (int) (0.03 * step.rate), step.rate, 11);
        auto output = input;
        BlockFeeder (processor).feed (output, { step.blockSize }, [&] (int) { return step.bypassed; });
        ASSERT_TRUE (allFinite (output)) << step.rate;
        expectFiniteReadouts (processor, juce::String (step.rate));

        if (step.bypassed)
        {
            // The fade ended at the preparation: the very first sample is dry.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << step.rate << " Hz, sample " << i;
        }
        else
        {
            // Nothing of the earlier stream is left: a new processor hears the same.
            EngineHarness fresh (step.rate, step.announced, 2, 2, settings);
            auto expected = input;
            BlockFeeder (fresh.processor).feed (expected, { step.blockSize });

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (c, i), expected.getSample (c, i)) << step.rate << " Hz, sample " << i;
        }
    }
}

TEST (OddHost, AudioBeforeAnyPreparation)
{
    // Before its first preparation the processor runs the engine on each whole
    // block at 48 kHz, and bypass changes nothing, for any block length and layout.
    struct Case
    {
        int inputs, outputs;
    };

    for (const auto& layout : { Case { 2, 2 }, Case { 1, 1 }, Case { 1, 2 } })
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (channelSet (layout.inputs));
        buses.outputBuses.add (channelSet (layout.outputs));

        LumettaProcessor plain, toggled;
        ASSERT_TRUE (plain.setBusesLayout (buses));
        ASSERT_TRUE (toggled.setBusesLayout (buses));

        for (auto* p : { &plain, &toggled })
        {
            setRawValue (*p, "process", 1.0f);
            setRawValue (*p, "locontour", 0.9f);
            setRawValue (*p, "definition", 0.2f);
        }

        const auto input = hostSignal (layout.outputs, 30000, 48000.0, 13);
        auto a = input, b = input;
        const std::vector<int> sizes { 1, 8192, 7, 3, 20000 };
        BlockFeeder (plain).feed (a, sizes);
        BlockFeeder (toggled).feed (b, sizes, [] (int block) { return block % 2 == 0; });

        // The host's last block before the preparation runs unbypassed, as the fresh one will.
        juce::AudioBuffer<float> none (layout.outputs, 0);
        juce::MidiBuffer midi;
        toggled.processBlock (none, midi);

        ASSERT_TRUE (allFinite (a));
        EXPECT_FALSE (toggled.getCrossfader().isPrepared());
        EXPECT_EQ (toggled.displaySampleRate.load(), 48000.0);
        EXPECT_GT (peakOf (a, 0, a.getNumSamples()), 0.05f);

        for (int c = 0; c < layout.outputs; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << layout.inputs << "->" << layout.outputs << ", sample " << i;

        if (layout.inputs == 1 && layout.outputs == 2)
        {
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (0, i), a.getSample (1, i));
        }

        EXPECT_EQ (plain.liftDb.load(), toggled.liftDb.load());
        EXPECT_EQ (plain.outputLevel.load(), toggled.outputLevel.load());
        expectFiniteReadouts (toggled, "before preparation");

        // A preparation after all that starts afresh, as for a new processor.
        toggled.setRateAndBufferSizeDetails (44100.0, 256);
        toggled.prepareToPlay (44100.0, 256);
        Settings settings;
        settings.process = 1.0f;
        settings.loContour = 0.9f;
        settings.definition = 0.2f;
        EngineHarness fresh (44100.0, 256, layout.inputs, layout.outputs, settings);

        const auto later = hostSignal (layout.outputs, 4000, 44100.0, 17);
        auto c1 = later, c2 = later;
        BlockFeeder (toggled).feed (c1, { 256 });
        BlockFeeder (fresh.processor).feed (c2, { 256 });

        for (int c = 0; c < layout.outputs; ++c)
            for (int i = 0; i < later.getNumSamples(); ++i)
                ASSERT_EQ (c1.getSample (c, i), c2.getSample (c, i)) << "after preparation, sample " << i;
    }
}

TEST (OddHost, BuffersWithMoreOrFewerChannelsThanTheBuses)
{
    struct Case
    {
        int inputs, outputs, bufferChannels;
    };

    // Channels beyond the buses are no business of the plug-in: they keep what
    // the host put there, and they change nothing on the processed channels.
    const Case wider[] = { { 2, 2, 3 }, { 2, 2, 8 }, { 1, 1, 2 }, { 1, 1, 5 }, { 1, 2, 4 } };

    for (const auto& c : wider)
    {
        EngineHarness exact (48000.0, 256, c.inputs, c.outputs), wide (48000.0, 256, c.inputs, c.outputs);
        moveEveryParameter (exact, true);
        moveEveryParameter (wide, true);

        const auto input = hostSignal (c.bufferChannels, 6000, 48000.0, 19);
        juce::AudioBuffer<float> exactBuffer (c.outputs, input.getNumSamples());
        for (int ch = 0; ch < c.outputs; ++ch)
            exactBuffer.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
        auto wideBuffer = input;

        const std::vector<int> sizes { 300, 1, 1024, 77 };
        auto bypassedBlock = [] (int block) { return block % 5 >= 3; };
        BlockFeeder (exact.processor).feed (exactBuffer, sizes, bypassedBlock);
        BlockFeeder (wide.processor).feed (wideBuffer, sizes, bypassedBlock);

        ASSERT_TRUE (allFinite (wideBuffer));
        const auto where = juce::String (c.inputs) + "->" + juce::String (c.outputs) + " in " + juce::String (c.bufferChannels);

        for (int ch = 0; ch < c.bufferChannels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (wideBuffer.getSample (ch, i), ch < c.outputs ? exactBuffer.getSample (ch, i) : input.getSample (ch, i))
                    << where << ", channel " << ch << ", sample " << i;

        EXPECT_EQ (wide.processor.liftDb.load(), exact.processor.liftDb.load()) << where;
        EXPECT_EQ (wide.processor.outputLevel.load(), exact.processor.outputLevel.load()) << where;
    }

    // Fewer channels than the buses: what is there is processed and blended, and a
    // settled bypass gives it back untouched; a buffer without channels is left alone.
    const Case narrower[] = { { 2, 2, 1 }, { 1, 2, 1 }, { 2, 2, 0 }, { 1, 1, 0 } };

    for (const auto& c : narrower)
    {
        EngineHarness harness (48000.0, 256, c.inputs, c.outputs);
        moveEveryParameter (harness, true);
        const auto where = juce::String (c.inputs) + "->" + juce::String (c.outputs) + " in " + juce::String (c.bufferChannels);

        auto processed = hostSignal (c.bufferChannels, 4096, 48000.0, 23);
        BlockFeeder feeder (harness.processor);
        feeder.feed (processed, { 256, 1, 4000 });
        ASSERT_TRUE (allFinite (processed)) << where;
        expectFiniteReadouts (harness.processor, where);

        // Past the fade, bypassed: the dry input exactly.
        const auto input = hostSignal (c.bufferChannels, 4096, 48000.0, 29);
        auto bypassed = input;
        feeder.feed (bypassed, { 1500, 3 }, [] (int) { return true; });

        for (int ch = 0; ch < c.bufferChannels; ++ch)
            for (int i = 1000; i < input.getNumSamples(); ++i)
                ASSERT_EQ (bypassed.getSample (ch, i), input.getSample (ch, i)) << where << ", sample " << i;

        if (c.bufferChannels == 0)
        {
            EXPECT_EQ (harness.processor.liftDb.load(), 0.0f) << where;
            EXPECT_EQ (harness.processor.outputLevel.load(), 0.0f) << where;
        }
        else
        {
            EXPECT_GT (harness.processor.outputLevel.load(), 0.0f) << where;
        }
    }
}
