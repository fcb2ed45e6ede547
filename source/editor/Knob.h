#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** A labelled rotary control attached to one parameter: the parameter's title
    above the knob and its current value text below. */
class Knob final : public juce::Component
{
public:
    enum class Size
    {
        small = 0,
        medium = 1,
        large = 2
    };

    /** parameterID must name a parameter of state. accent colours the knob's
        value arc and pointer (and its title, for the smaller sizes). */
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
          const juce::String& title, Size size, juce::Colour accent);
    ~Knob() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider slider;

private:
    void refreshValueText();

    juce::RangedAudioParameter* parameter = nullptr;
    juce::String title;
    juce::String valueText;
    juce::Colour titleColour;
    float radius = 0.0f;
    Size size;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
