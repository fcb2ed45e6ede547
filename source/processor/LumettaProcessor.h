#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BypassCrossfader.h"
#include "FilterSections.h"
#include "ModeSettings.h"
#include "SoundEngine.h"

#include <atomic>
#include <complex>
#include <utility>

/** The plug-in's audio processor: parameters, block path, sound engine and
    state, and the readouts that the editor shows. */
class LumettaProcessor final : public juce::AudioProcessor
{
public:
    LumettaProcessor();
    ~LumettaProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The sound engine: processes the buffer in place. */
    void runEngine (juce::AudioBuffer<float>& buffer) noexcept;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    static BiquadCoefficients makeLiftHighPass (double sampleRate) noexcept;
    /** (gain, feedback) of the lift band's low-pass. */
    static std::pair<double, double> makeLiftLowPass (double sampleRate) noexcept;
    static double allpassCoefficient (double corner, double definition, double sampleRate) noexcept;

    /** Steady-state tone change in dB at one frequency, alignment and Output left out. */
    static double responseDb (double frequency, double sampleRate, double loContour, double liftDb, double mix) noexcept;

    /** The responses at one frequency that responseDb combines and that do not
        move with the lift or the mix: a sweep that follows the lift computes
        them once per frequency. */
    struct ResponseTerms
    {
        std::complex<double> toned, liftHighPass, liftLowPass;
    };

    static ResponseTerms responseTerms (double frequency, double sampleRate, double loContour) noexcept;
    /** The lift band's gain above unity for a lift in dB. */
    static double liftBandGain (double liftDb) noexcept;
    /** responseDb from its terms at one frequency: the same result, bit for bit. */
    static double responseDb (const ResponseTerms& terms, double liftBandGain, double mix) noexcept;
    /** The lift the engine aims at without transients or brightness penalty. */
    static float baseLiftDb (float process, bool bus) noexcept;

    /** Read-only view of the bypass crossfade, for tests and diagnostics. */
    const BypassCrossfader& getCrossfader() const noexcept { return crossfader; }

    juce::AudioProcessorValueTreeState parameters;

    std::atomic<float> liftDb { 0.0f };
    std::atomic<float> liftPeakDb { 0.0f };
    std::atomic<float> outputLevel { 0.0f };
    std::atomic<double> displaySampleRate { 48000.0 };

private:
    template <bool bypassed>
    void processThroughCrossfader (juce::AudioBuffer<float>& buffer);

    SoundEngine::Parameters readParameters() const noexcept;

    BypassCrossfader crossfader;
    SoundEngine engine;

    std::atomic<float>* processParam = nullptr;
    std::atomic<float>* loContourParam = nullptr;
    std::atomic<float>* definitionParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* outputParam = nullptr;
    std::atomic<float>* modeParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumettaProcessor)
};
