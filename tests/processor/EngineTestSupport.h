#pragma once

#include "ProcessorFixture.h"
#include "processor/LumettaProcessor.h"
#include "support/BufferChecks.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>

// Helpers for the sound-engine tests: a processor driven like a host drives
// it, parameter settings in their own units, and test signals and measures.
namespace engine_test
{
using testing_support::allFinite;

/** Every parameter in its own units. */
struct Settings
{
    float process = 0.35f;
    float loContour = 0.25f;
    float definition = 1.0f;
    float mix = 1.0f;
    float outputDb = 0.0f;
    bool bus = false;
};

/** Sets a parameter from a value in its own units, as a host or the editor does. */
inline void setRawValue (LumettaProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float rawValue (const LumettaProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

inline juce::AudioChannelSet channelSet (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

/** A processor with a bus layout, prepared like a host activates it. */
class EngineHarness
{
public:
    EngineHarness (double sampleRate, int blockSize, int inputs = 2, int outputs = 2,
                   const Settings& settings = {})
        : rate (sampleRate), preparedBlockSize (blockSize)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSet (inputs));
        layout.outputBuses.add (channelSet (outputs));
        processor.setBusesLayout (layout);
        apply (settings);
        prepare();
    }

    void prepare()
    {
        processor.setRateAndBufferSizeDetails (rate, preparedBlockSize);
        processor.prepareToPlay (rate, preparedBlockSize);
    }

    void setRaw (const char* id, float value) { setRawValue (processor, id, value); }
    float raw (const char* id) const { return rawValue (processor, id); }

    void apply (const Settings& s)
    {
        setRaw ("process", s.process);
        setRaw ("locontour", s.loContour);
        setRaw ("definition", s.definition);
        setRaw ("mix", s.mix);
        setRaw ("output", s.outputDb);
        setRaw ("mode", s.bus ? 1.0f : 0.0f);
    }

    /** The Output gain the engine derives from the current raw value. */
    float outputGain() const { return juce::Decibels::decibelsToGain (raw ("output")); }

    /** Hands the buffer to processBlock in host blocks of at most blockSize samples. */
    void process (juce::AudioBuffer<float>& buffer, int blockSize)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                            juce::jmin (blockSize, buffer.getNumSamples() - start));
            processor.processBlock (block, midi);
        }
    }

    void process (juce::AudioBuffer<float>& buffer) { process (buffer, preparedBlockSize); }

    /** Runs silence through the engine for the given time. */
    void processSilence (double seconds)
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), preparedBlockSize);
        const auto total = (int) std::lround (seconds * rate);

        for (int done = 0; done < total; done += preparedBlockSize)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0,
                                            juce::jmin (preparedBlockSize, total - done));
            block.clear();
            processor.processBlock (block, midi);
        }
    }

    LumettaProcessor processor;
    const double rate;
    const int preparedBlockSize;
    juce::MidiBuffer midi;
};

/** White noise, the same generator as the processor tests' own. */
inline juce::AudioBuffer<float> makeNoise (int channels, int samples, unsigned seed = 1, float amplitude = 0.5f)
{
    return testing_support::noise (channels, samples, seed, amplitude);
}

inline juce::AudioBuffer<float> makeSine (int channels, int samples, double frequency, double sampleRate,
                                          float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int i = 0; i < samples; ++i)
    {
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, value);
    }

    return buffer;
}

/** Complex amplitude of one frequency in a stretch of a channel: a lock-in measure under a Hann
    window, so that the stretch needs no whole number of periods. */
inline std::complex<double> toneAmplitude (const juce::AudioBuffer<float>& buffer, int channel, int start, int length,
                                           double frequency, double sampleRate)
{
    std::complex<double> sum;
    double weights = 0.0;
    const auto* data = buffer.getReadPointer (channel);

    for (int i = 0; i < length; ++i)
    {
        const auto weight = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (i + 0.5) / length);
        const auto phase = juce::MathConstants<double>::twoPi * frequency * (start + i) / sampleRate;
        sum += weight * (double) data[start + i] * std::complex<double> (std::cos (phase), -std::sin (phase));
        weights += weight;
    }

    return sum * (2.0 / weights);
}

inline float peakOf (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    float peak = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            peak = juce::jmax (peak, std::abs (buffer.getSample (c, i)));

    return peak;
}

/** Distance of two floats in units in the last place (0 for bitwise equal values). */
inline int64_t ulpDistance (float a, float b)
{
    auto ordered = [] (float v)
    {
        int32_t bits;
        std::memcpy (&bits, &v, sizeof (bits));
        return bits < 0 ? (int64_t) INT32_MIN - bits : (int64_t) bits;
    };

    return std::llabs (ordered (a) - ordered (b));
}
} // namespace engine_test
