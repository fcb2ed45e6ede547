#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LumettaProcessor;

/** The graph of what the effect does to the sound: the tone change from 20 Hz
    to 20 kHz above (a dim steady curve and a bright live curve that follows
    the lift), and the delay of the time alignment below.

    It keeps nothing between paints: every paint reads the parameters and the
    readouts and computes both panels afresh, so it always shows where the
    sound is heading. */
class ResponseDisplay final : public juce::Component,
                              public juce::SettableTooltipClient
{
public:
    explicit ResponseDisplay (LumettaProcessor& processor);
    ~ResponseDisplay() override;

    void paint (juce::Graphics&) override;

    /** One tone curve across area, from 20 Hz at its left edge to 20 kHz at its
        right edge, with +rangeDb on its top edge and -rangeDb on its bottom. */
    juce::Path buildResponsePath (juce::Rectangle<float> area, double sampleRate, double loContour,
                                  double liftDb, double mix, double rangeDb) const;

    /** x of a frequency on the logarithmic 20 Hz to 20 kHz axis of area. */
    float frequencyToX (double frequency, juce::Rectangle<float> area) const;

    /** Group delay in ms of the three time-alignment stages at one frequency, not clamped. */
    static double groupDelayMs (double frequency, double definition, double sampleRate);

private:
    LumettaProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResponseDisplay)
};
