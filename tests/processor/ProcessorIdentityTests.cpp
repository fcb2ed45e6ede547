/*
 * Checks what the processor reports about itself. It has no MIDI and one unnamed program that
 * cannot be changed or renamed. It has a 0.01 s tail at any sample rate and exactly one input and
 * one output bus. The tests also cover the readouts before any audio and which input and output
 * layouts it accepts.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST (ProcessorIdentity, NameTailMidiAndPrograms)
{
    LumettaProcessor processor;
    EXPECT_EQ (processor.getName(), "Lumetta");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // The tail stays at 0.01 s whatever the rate, from 22050 to 192000 Hz.
    for (auto rate : { 22050.0, 48000.0, 192000.0 })
    {
        prepare (processor, rate, 256);
        EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.01);
    }

    // Out-of-range indices such as -1 and 7 return an empty name rather than failing.
    for (auto index : { -1, 0, 1, 7 })
        EXPECT_TRUE (processor.getProgramName (index).isEmpty());

    // Selecting program 3 and renaming program 0 are both ignored: the program stays 0 and its
    // name stays empty.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Name");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
}

// A new processor has one bus each way, named and defaulting to stereo, and the host can neither
// add nor remove buses.
TEST (ProcessorIdentity, BusesAndInitialReadouts)
{
    LumettaProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));

    // The lift and output meters read zero until audio has been processed.
    EXPECT_EQ (processor.liftDb.load(), 0.0f);
    EXPECT_EQ (processor.liftPeakDb.load(), 0.0f);
    EXPECT_EQ (processor.outputLevel.load(), 0.0f);
    // Before prepareToPlay the display rate is 48000, not zero.
    EXPECT_EQ (processor.displaySampleRate.load(), 48000.0);
}

// Only mono to mono, stereo to stereo and mono to stereo pass. A disabled side, stereo to mono,
// discrete two-channel sets in place of stereo, and surround or LCR layouts are all refused.
TEST (ProcessorIdentity, BusLayouts)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set input, output;
        bool accepted;
    };

    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::mono(), Set::disabled(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::discreteChannels (2), Set::stereo(), false },
        { Set::stereo(), Set::discreteChannels (2), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    LumettaProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        // Each failure prints the layout pair, so the case that failed can be found.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}
