#pragma once

#include "processor/LumettaProcessor.h"

// A second implementation of the sound engine, written step by step in plain
// code from the engine's rules: set-up, control tick, per-sample run and
// readouts. It shares only the filter sections and designs, which
// FilterDesignTests cover. The engine tests hold the processor to it, and the
// benchmarks measure the processor's engine against it.

/** Every parameter's raw value in its own units, as the engine reads them once per run. */
struct RawValues
{
    float process, loContour, definition, mix, outputDb, mode;
};

class ReferenceEngine final
{
public:
    /** The engine as constructed: nothing designed, glides and ramps that jump. */
    ReferenceEngine();

    /** The engine as prepared for a sample rate and a number of processed channels (1 or 2). */
    ReferenceEngine (double sampleRate, int channels, const RawValues& values);

    /** One engine run over the buffer's first channels, in place. */
    void run (juce::AudioBuffer<float>& buffer, const RawValues& values);

    /** The Output gain for a value in dB. */
    static float decibelGain (float decibels);

    float coefficientFor (float seconds) const;

    float liftDb = 0.0f, liftPeakDb = 0.0f, outputLevel = 0.0f;

    // The glide coefficient and the ramp length, for the tests of their values.
    float glideCoefficient = 1.0f;
    int rampSteps = 0;

private:
    struct Ramp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int countdown = 0;
    };

    void retarget (Ramp& r, float value) const;
    static float next (Ramp& r);
    bool glide (float& current, float target) const;
    void design (bool force);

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceEngine)
};
