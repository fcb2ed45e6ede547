#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "FilterSections.h"
#include "ModeSettings.h"
#include "PairedFilters.h"
#include "ToneGlide.h"

#include <array>

/** The sound engine: filter state, glides, ramps, followers and the lift,
    and the sample loop that runs them over one or two channels in place. The
    processor reads its parameters and hands them in once per run. */
class SoundEngine final
{
public:
    /** Raw parameter values in their own units, read once per run. */
    struct Parameters
    {
        float process, loContour, definition, mix, outputDb, mode;
    };

    /** What the editor shows, as of the end of the last run. */
    struct Readouts
    {
        float liftDb, liftPeakDb, outputLevel;
    };

    SoundEngine();

    /** Starts afresh at a sample rate: every glide and ramp sits on the given
        values, all filter and follower state is cleared. */
    void prepare (double sampleRate, const Parameters& values) noexcept;

    /** Processes numSamples samples of numChannels (1 or 2) channels in place.
        channel1 is ignored when numChannels is 1. */
    Readouts run (float* channel0, float* channel1, int numChannels, int numSamples, const Parameters& values) noexcept;

private:
    struct LiftRun;

    /** Designs the sections for the applied Definition and Lo Contour where
        either moved (or always, when forced), keeping their state. */
    void updateFilters (paired::Filters& sections, bool force) noexcept;
    /** One control tick's glide steps, and the redesign of the sections
        when either moved. */
    void stepGlides (paired::Filters& sections) noexcept;
    float smoothingCoefficient (float seconds) const noexcept;
    /** Everything that changes only with the sample rate. */
    void setRateTerms() noexcept;
    /** The sample loop; returns the block's output peak. */
    template <int numChannels>
    float runSamples (float* const* channels, int numSamples, LiftRun& lift) noexcept;

    float engineSampleRate = 48000.0f;
    paired::Filters channelSections;
    float appliedDefinition = 1.0f;
    float appliedLoContour = 0.0f;
    ToneGlide definitionGlide;
    ToneGlide loContourGlide;
    int controlCounter = 0;
    float designedDefinition = -1.0f;
    float designedLoContour = -1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> processSmoothed;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoothed;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainSmoothed;
    float highFastEnvelope = 0.0f;
    float highSlowEnvelope = 0.0f;
    float highLevel = 0.0f;
    float fullLevel = 0.0f;
    float liftGain = 0.0f;
    float liftDbValue = 0.0f;
    float levelCoefficient = 0.0f;
    float outputLevelValue = 0.0f;
    float liftPeakDbValue = 0.0f;

    /** The five follower coefficients of each mode row (detector, rise, fall,
        attack, release), which change only with the sample rate. */
    std::array<std::array<float, 5>, modeSettings.size()> modeCoefficients {};

    /** The corners of the Lo Contour shelf and dip, which do not move. */
    CornerTerms shelfCorner {}, peakCorner {};

    /** pi / fs: the angle pi fc / fs of an allpass corner per Hz. */
    double angleOfFrequency = 0.0;

    /** The Output gain for the last Output value in dB. */
    float outputDbOfGain = 0.0f;
    float outputGainOfDb = 1.0f;

    /** The output follower's factors for the last run's length. */
    int outputFactorSamples = -1;
    float outputRiseFactor = 0.0f;
    float outputFallFactor = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundEngine)
};
