#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The pixels of layers that seldom change, kept in the device pixels of one
    scale and drawn back as they are until their owner redraws them.

    The image's first pixel is the origin of the coordinates the layers are
    drawn in (a component's parent, or the component itself), not the corner of
    the area they cover: the renderer then computes every edge, gradient and
    glyph position from the same numbers as a paint without the cache does, so
    the kept pixels are exactly the ones that paint would make. */
class LayerCache final
{
public:
    LayerCache() = default;

    /** True when the pixels were drawn for this scale over this area. */
    bool holds (float scale, juce::Rectangle<int> area) const noexcept;

    /** Draws the layers anew: painter draws in the coordinates whose origin
        is the image's first pixel, with the transform of the scale applied. */
    void redraw (float scale, juce::Rectangle<int> area, const std::function<void (juce::Graphics&)>& painter);

    /** Draws the kept pixels onto g, which has the layers' origin at origin
        and the same scale: a copy of the pixels, with nothing resampled. */
    void draw (juce::Graphics& g, juce::Point<int> origin) const;

private:
    juce::Image image;
    float imageScale = 0.0f;
    juce::Rectangle<int> imageArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerCache)
};
