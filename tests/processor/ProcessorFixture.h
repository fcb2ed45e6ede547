/*
 * Test helpers that prepare a processor, fill buffers with repeatable noise, set and read
 * parameters by identifier, and wrap a text in the binary state block that setStateInformation
 * reads. The block helpers write the same header the processor's own save produces, so a test can
 * hand it any text, well-formed or broken.
 */
#pragma once

#include "processor/LumettaProcessor.h"

#include <random>
#include <string>

// Helpers shared by the processor tests: a prepared processor and test signals.
namespace testing_support
{
// The layout is set before prepareToPlay, so the processor is prepared for the requested channel
// counts; mono in with stereo out is one of the accepted layouts.
inline void prepare (LumettaProcessor& processor, double sampleRate, int blockSize,
                     const juce::AudioChannelSet& input = juce::AudioChannelSet::stereo(),
                     const juce::AudioChannelSet& output = juce::AudioChannelSet::stereo())
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

// Fills channel by channel from one seeded generator, so the same seed gives the same buffer in
// every run.
inline juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed = 1, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, distribution (random));

    return buffer;
}

// The value is normalised to 0..1, and the id must name an existing parameter. The call reaches
// the processor's listeners as a host change would.
inline void setParameter (LumettaProcessor& processor, const char* id, float normalised)
{
    processor.parameters.getParameter (id)->setValueNotifyingHost (normalised);
}

// Returns the unnormalised value, such as decibels for output.
inline float rawValue (LumettaProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
// The state block as the framework writes it around a text, taken byte for byte.
inline juce::MemoryBlock blockWithBytes (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // The magic, then the text length, both little-endian, then the bytes and a closing zero. A
    // text of 4 bytes gives a 13-byte block, which is why readers take size - 9.
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return block;
}

// The string goes in as UTF-8.
inline juce::MemoryBlock blockWithText (const juce::String& xml)
{
    return blockWithBytes (xml.toStdString());
}
} // namespace testing_support
