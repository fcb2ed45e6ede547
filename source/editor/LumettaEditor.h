#pragma once

#include "Knob.h"
#include "LumettaLookAndFeel.h"
#include "ResponseDisplay.h"
#include "wendle/VersionTag.h"

#include <juce_audio_processors/juce_audio_processors.h>

class LumettaProcessor;

/** The plug-in's fixed-size editor: title, response display, LIFT meter,
    activity lamp, two panels of knobs, the Track and Bus buttons and the
    maker mark. A 25 ms timer follows the processor's readouts and "mode". */
class LumettaEditor final : public juce::AudioProcessorEditor,
                            public juce::Timer
{
public:
    explicit LumettaEditor (LumettaProcessor&);
    ~LumettaEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One 25 ms step: shows "mode" on the buttons and lets the meter and the
        lamp follow the readouts. */
    void timerCallback() override;

private:
    void setMode (bool bus);
    void drawLiftMeter (juce::Graphics&);

    LumettaProcessor& processorRef;

    LumettaLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 600 };
    ResponseDisplay responseDisplay;

    Knob loContourKnob;
    Knob processKnob;
    Knob definitionKnob;
    Knob mixKnob;
    Knob outputKnob;

    juce::TextButton trackButton { "Track" };
    juce::TextButton busButton { "Bus" };

    juce::Rectangle<float> displayArea;
    juce::Rectangle<float> meterArea;
    juce::Rectangle<float> clarityArea;
    juce::Rectangle<float> outputArea;
    juce::Point<float> lampCentre;

    float lampLevel = 0.0f;
    float meterLift = 0.0f;
    float meterPeak = 0.0f;

    // Last, so that it is destroyed first: the last tag to go ends the update check.
    wendle::VersionTag versionTag;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumettaEditor)
};
