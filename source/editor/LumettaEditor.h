#pragma once

#include "Knob.h"
#include "LayerCache.h"
#include "LumettaLookAndFeel.h"
#include "ResponseDisplay.h"
#include "wendle/VersionTag.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <utility>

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
    /** The parts of paint: the layers that move only with the size or the
        scale, and the meter and the lamp, which follow the readouts. */
    enum Layers
    {
        steadyLayers = 1,
        liveLayers = 2,
        allLayers = steadyLayers | liveLayers
    };

    void setMode (bool bus);
    void paintLayers (juce::Graphics&, int layers);
    void drawSteadyLayersFromCache (juce::Graphics&);
    void drawLiftMeter (juce::Graphics&);
    juce::Rectangle<int> meterRepaintArea() const;
    juce::Rectangle<int> meterTrackRepaintArea() const;
    juce::Rectangle<int> meterTextRepaintArea() const;
    juce::Rectangle<int> lampRepaintArea() const;

    /** All that the LIFT meter's pixels take from the lift and the peak: the
        value text, and where the bar ends and the marker lies while drawn. */
    struct MeterLook
    {
        juce::String valueText;
        std::optional<float> barEndY, markerY;
    };

    MeterLook meterLook() const;

    LumettaProcessor& processorRef;
    const std::atomic<float>& modeValue;

    LumettaLookAndFeel lookAndFeel;
    LayerCache steadyLayerPixels;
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

    // What the last repaints of the meter and the lamp asked to show.
    std::optional<MeterLook> requestedMeterLook;
    std::optional<std::pair<float, float>> requestedMeterValues;
    std::optional<std::pair<int, int>> requestedLampAlphas;

    // Last, so that it is destroyed first: the last tag to go ends the update check.
    wendle::VersionTag versionTag;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumettaEditor)
};
