// Long runs against the processor in this process: many instances in a row,
// thousands of damaged state blocks restored while audio runs, and editors made
// and destroyed while audio runs. Nothing may crash, every output stays finite,
// and the heap ends where it started.

#include "editor/LumettaEditor.h"
#include "processor/ProcessorFixture.h"
#include "support/AllocatedMemory.h"
#include "support/BufferChecks.h"
#include "support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace testing_support;

namespace juce
{
// The framework's message pump for one message.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
const char* const parameterIds[] = { "process", "locontour", "definition", "mix", "output", "mode" };

// Leaves what the framework's pools may legitimately keep between two readings
// (a few hundred bytes are seen) and is far below what one lost instance costs.
constexpr size_t heapTolerance = 16 * 1024;

juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** The heap in use once the framework's identifier pool has let go of names that
    nothing refers to any more (damaged state blocks bring in many new ones). */
size_t settledHeap()
{
    EXPECT_TRUE (countsOnlyHeldBytes()) << "run with GLIBC_TUNABLES=glibc.malloc.tcache_count=0, as CTest does";
    juce::StringPool::getGlobalPool().garbageCollect();
    return allocatedBytes();
}

/** One life of an instance, as a host gives it: made through the plug-in's factory
    function, laid out, prepared, a few blocks with one bypassed, saved, restored
    from another instance's state, destroyed. */
void liveOneInstance (int index, const juce::MemoryBlock& otherState)
{
    static constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 8000.0, 192000.0 };
    static constexpr int blockSizes[] = { 64, 512, 1, 256, 33 };

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (processor, nullptr);

    using Set = juce::AudioChannelSet;
    const std::pair<Set, Set> layouts[] = { { Set::stereo(), Set::stereo() }, { Set::mono(), Set::mono() },
                                            { Set::mono(), Set::stereo() } };
    const auto& [input, output] = layouts[index % 3];
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    ASSERT_TRUE (processor->setBusesLayout (layout));

    const auto rate = rates[index % 5];
    const auto blockSize = blockSizes[(index / 5) % 5];
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    auto buffer = noise (output.size(), 300, (unsigned) index + 1);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    processor->processBlockBypassed (buffer, midi);
    processor->processBlock (buffer, midi);
    ASSERT_TRUE (allFinite (buffer)) << index;

    processor->getParameters()[index % 6]->setValueNotifyingHost (0.7f);
    ASSERT_GT (stateOf (*processor).getSize(), 9u);
    processor->setStateInformation (otherState.getData(), (int) otherState.getSize());
    processor->releaseResources();
}

//==============================================================================
/** Turns valid state blocks into damaged ones: flipped bits, cut-off ends, two
    valid blocks spliced at random points, and parameter values swapped for
    texts that are no ordinary numbers. */
class StateMutator final
{
public:
    StateMutator (std::vector<juce::MemoryBlock> validBlocks, unsigned seed)
        : valid (std::move (validBlocks)), random (seed)
    {
    }

    juce::MemoryBlock next()
    {
        const auto& source = pick();
        juce::MemoryBlock block;

        switch (count++ % 4)
        {
            case 0: // a few flipped bits anywhere, the header included
            {
                block = source;
                const auto flips = 1 + (int) (random() % 8);
                for (int f = 0; f < flips; ++f)
                    block[random() % block.getSize()] ^= (char) (1 << (random() % 8));
                break;
            }
            case 1: // cut off anywhere, down to nothing
                block.append (source.getData(), random() % (source.getSize() + 1));
                break;
            case 2: // the head of one valid block on the tail of another
            {
                const auto& tail = pick();
                const auto cutHead = random() % (source.getSize() + 1);
                const auto cutTail = random() % (tail.getSize() + 1);
                block.append (source.getData(), cutHead);
                block.append (static_cast<const char*> (tail.getData()) + cutTail, tail.getSize() - cutTail);

                // Half of them with a header that agrees with the new length.
                if (block.getSize() > 9 && random() % 2 == 0)
                    writeLength (block);
                break;
            }
            default: // a well-formed block whose value is a hostile text
            {
                static const char* const hostile[] = { "nan",  "-nan", "NaN", "inf",   "-inf", "1e39", "-1e39",
                                                       "1e-45", "",    "0x7f", "--1",  " 2 ",  "1,5",  "\xc3\xa9" };
                auto text = juce::String::fromUTF8 (static_cast<const char*> (source.getData()) + 8,
                                                    (int) source.getSize() - 9);
                const auto entry = "id=\"" + juce::String (parameterIds[random() % 6]) + "\" value=\"";
                const auto start = text.indexOf (entry);

                if (start >= 0)
                {
                    const auto from = start + entry.length();
                    const auto to = text.indexOfChar (from, '"');
                    text = text.replaceSection (from, to - from, juce::String::fromUTF8 (hostile[random() % std::size (hostile)]));
                }

                juce::MemoryOutputStream out (block, false);
                out.writeInt (0x21324356);
                out.writeInt ((int) text.getNumBytesAsUTF8());
                out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
                out.writeByte (0);
                break;
            }
        }

        return block;
    }

private:
    const juce::MemoryBlock& pick() { return valid[random() % valid.size()]; }

    static void writeLength (juce::MemoryBlock& block)
    {
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (block.getSize() - 9));
        std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
    }

    std::vector<juce::MemoryBlock> valid;
    std::mt19937 random;
    int count = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StateMutator)
};

/** The host's audio thread: blocks of 64 samples with automation of every
    parameter and bypass switched every 16 blocks, until told to stop. */
class AutomatedAudio final
{
public:
    explicit AutomatedAudio (LumettaProcessor& processorToRun) : processor (processorToRun)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AutomatedAudio() { stop(); }

    void stop()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFiniteBlocks { 0 };

private:
    void run()
    {
        auto source = noise (2, 64 * 16, 77, 0.8f);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        auto& parameters = processor.getParameters();

        for (int block = 0; ! stopping; ++block)
        {
            parameters[block % 6]->setValueNotifyingHost ((float) ((block * 37) % 101) / 100.0f);

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, source, c, (block % 16) * 64, 64);

            if ((block / 16) % 2 == 1)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            if (! allFinite (buffer) || ! std::isfinite (processor.liftDb.load())
                || ! std::isfinite (processor.outputLevel.load()))
                ++nonFiniteBlocks;

            blocks = block + 1;
        }
    }

    LumettaProcessor& processor;
    std::atomic<bool> stopping { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomatedAudio)
};

/** Delivers the message thread's messages (timer ticks, attachment updates) for a while. */
void runMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** Every parameter's raw value is a number inside its range. */
::testing::AssertionResult parametersAreSane (LumettaProcessor& processor)
{
    for (auto* id : parameterIds)
    {
        const auto value = processor.parameters.getRawParameterValue (id)->load();
        const auto range = processor.parameters.getParameterRange (id);

        if (! (value >= range.start && value <= range.end))
            return ::testing::AssertionFailure() << id << " is " << value;
    }

    return ::testing::AssertionSuccess();
}
} // namespace

TEST (Stress, TwoHundredInstancesMadeAndDestroyed)
{
    LumettaProcessor donor;
    donor.parameters.getParameter ("mode")->setValueNotifyingHost (1.0f);
    const auto otherState = stateOf (donor);

    // The first lives fill the framework's caches; from then on nothing may stay behind.
    for (int i = 0; i < 10; ++i)
        liveOneInstance (i, otherState);

    const auto before = settledHeap();

    for (int i = 0; i < 200; ++i)
        liveOneInstance (i, otherState);

    const auto growth = growthBetween (before, settledHeap());
    EXPECT_LT (growth, heapTolerance) << "bytes kept by 200 instances";
    RecordProperty ("heapGrowthBytes", (int) growth);
}

TEST (Stress, TenThousandDamagedStatesRestoredWhileAudioRuns)
{
    LumettaProcessor processor;
    prepare (processor, 48000.0, 64);

    // Valid blocks to damage: the defaults, everything moved, and a restored tree
    // that carries an entry the plug-in does not know.
    std::vector<juce::MemoryBlock> valid { stateOf (processor) };
    for (auto* id : parameterIds)
        setParameter (processor, id, 0.9f);
    valid.push_back (stateOf (processor));
    {
        LumettaProcessor other;
        const juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Lumetta><PARAM id=\"mix\" value=\"0.25\"/>"
                                 "<PARAM id=\"Extra\" value=\"3\"/></Lumetta>");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
        other.setStateInformation (block.getData(), (int) block.getSize());
        valid.push_back (stateOf (other));
    }

    StateMutator mutator (valid, 4321);
    int insane = 0;

    auto restoreDamaged = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto block = mutator.next();
            processor.setStateInformation (block.getData(), (int) block.getSize());

            if (! parametersAreSane (processor) && insane++ < 5)
                ADD_FAILURE() << parametersAreSane (processor).message() << " after restore " << i;
        }
    };

    {
        AutomatedAudio audio (processor);
        restoreDamaged (500); // warm-up: the framework's caches and pools

        const auto before = settledHeap();
        restoreDamaged (10000);
        const auto growth = growthBetween (before, settledHeap());
        audio.stop();

        EXPECT_EQ (insane, 0);
        EXPECT_EQ (audio.nonFiniteBlocks.load(), 0);
        EXPECT_GT (audio.blocks.load(), 100) << "the audio thread hardly ran";
        EXPECT_LT (growth, heapTolerance) << "bytes kept by 10,000 restores";
        RecordProperty ("heapGrowthBytes", (int) growth);
    }

    // A valid state still round-trips afterwards, to the value and to the byte.
    const float wanted[] = { 0.15f, 0.6f, 0.05f, 0.45f, 0.8f, 1.0f };
    for (size_t k = 0; k < std::size (parameterIds); ++k)
        setParameter (processor, parameterIds[k], wanted[k]);

    const auto saved = stateOf (processor);
    const auto expected = [&]
    {
        std::vector<float> values;
        for (auto* id : parameterIds)
            values.push_back (rawValue (processor, id));
        return values;
    }();

    processor.setStateInformation (valid[1].getData(), (int) valid[1].getSize());
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    for (size_t k = 0; k < std::size (parameterIds); ++k)
        EXPECT_EQ (rawValue (processor, parameterIds[k]), expected[k]) << parameterIds[k];

    EXPECT_EQ (stateOf (processor), saved);

    auto buffer = noise (2, 4096, 99);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (allFinite (buffer));
}

TEST (Stress, HundredEditorsMadeAndDestroyedWhileAudioRuns)
{
    // Made and deleted as the plug-in's wrapper does, without a window: a window
    // of its own would add the windowing system's share to the heap.
    // Every last editor to close waits for the update check's fetch to end.
    const ScopedEnvironmentVariable updateUrl ("WENDLE_UPDATE_URL", instantlyFailingUpdateUrl);
    LumettaProcessor processor;
    prepare (processor, 48000.0, 64);
    AutomatedAudio audio (processor);

    auto openAndClose = [&processor] (int round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "round " << round;

        // Long enough for the 25 ms timer to read the readouts and for the
        // attachments to follow the automation.
        runMessages (30);
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        runMessages (2);
    };

    // The first editors make the typefaces and the update check's settings.
    for (int round = 0; round < 3; ++round)
        openAndClose (round);

    // Messages still on their way when a heap is taken (a timer's, an
    // attachment's) count as kept bytes: both are taken once they have gone.
    runMessages (100);
    const auto before = settledHeap();

    for (int round = 3; round < 103; ++round)
        openAndClose (round);

    runMessages (100);
    const auto growth = growthBetween (before, settledHeap());
    audio.stop();

    EXPECT_EQ (audio.nonFiniteBlocks.load(), 0);
    EXPECT_GT (audio.blocks.load(), 100);
    EXPECT_LT (growth, heapTolerance) << "bytes kept by 100 editors";
    RecordProperty ("heapGrowthBytes", (int) growth);
}
