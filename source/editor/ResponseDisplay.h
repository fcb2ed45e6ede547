#pragma once

#include "LayerCache.h"
#include "processor/LumettaProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

/** The graph of what the effect does to the sound: the tone change from 20 Hz
    to 20 kHz above (a dim steady curve and a bright live curve that follows
    the lift), and the delay of the time alignment below.

    Every paint reads the parameters and the readouts, so it always shows where
    the sound is heading. Given a backdrop (what its parent draws beneath it),
    it keeps the pixels of the layers under the live curve and paints only the
    moving layers over them, into a raster context; a vector context gets every
    layer drawn. */
class ResponseDisplay final : public juce::Component,
                              public juce::SettableTooltipClient
{
public:
    explicit ResponseDisplay (LumettaProcessor& processor);
    ~ResponseDisplay() override;

    void paint (juce::Graphics&) override;

    /** Gives the display what lies beneath it: backdrop draws, in the parent's
        coordinates, the parent's pixels under the display. */
    void setBackdrop (std::function<void (juce::Graphics&)> backdrop);

    /** Reads the parameters and the readouts, and repaints what they change:
        the whole display when a setting or the sample rate moved, the area of
        the old and the new live curve when only the lift did, nothing
        otherwise. From then on a paint into a raster context shows them as
        read here, so that what it draws stays inside what was repainted. */
    void followInputs();

    /** One tone curve across area, from 20 Hz at its left edge to 20 kHz at its
        right edge, with +rangeDb on its top edge and -rangeDb on its bottom. */
    juce::Path buildResponsePath (juce::Rectangle<float> area, double sampleRate, double loContour,
                                  double liftDb, double mix, double rangeDb) const;

    /** x of a frequency on the logarithmic 20 Hz to 20 kHz axis of area. */
    float frequencyToX (double frequency, juce::Rectangle<float> area) const;

    /** Group delay in ms of the three time-alignment stages at one frequency, not clamped. */
    static double groupDelayMs (double frequency, double definition, double sampleRate);

private:
    /** What the display draws from: the readouts and raw parameter values. */
    struct Inputs
    {
        double sampleRate, liftDb, loContour, definition, mix;
        float process;
        bool bus;

        /** The same steady curve, delay curve and text: all but the lift. */
        bool drawsTheSameSettingsAs (const Inputs&) const noexcept;
    };

    struct Layout;

    Inputs readInputs() const;
    juce::Path buildLiveCurve (const Inputs&, const Layout&) const;
    void paintSteadyLayers (juce::Graphics&, const Inputs&, const Layout&) const;
    void paintMovingLayers (juce::Graphics&, const Inputs&, const Layout&, const juce::Path& liveCurve) const;
    void drawSteadyLayersFromCache (juce::Graphics&, const Inputs&, const Layout&);

    /** The lift-independent terms of the response at each of a sweep's points,
        kept while the sample rate, Lo Contour and the number of points stay. */
    struct SweepTerms
    {
        double sampleRate = 0.0, loContour = 0.0;
        std::vector<LumettaProcessor::ResponseTerms> points;
    };

    const std::vector<LumettaProcessor::ResponseTerms>& sweepTerms (double sampleRate, double loContour, int n) const;

    LumettaProcessor& processorRef;

    // The parameters' values, looked up by identifier once rather than on every tick.
    const std::atomic<float>& loContourValue;
    const std::atomic<float>& definitionValue;
    const std::atomic<float>& mixValue;
    const std::atomic<float>& processValue;
    const std::atomic<float>& modeValue;

    std::function<void (juce::Graphics&)> backdrop;
    LayerCache steadyLayers;
    std::optional<Inputs> steadyLayersInputs;
    std::optional<Inputs> followedInputs;
    juce::Rectangle<int> followedBounds;
    juce::Path followedLiveCurve;
    juce::Rectangle<int> followedLiveCurveArea;
    mutable SweepTerms keptSweepTerms;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResponseDisplay)
};
