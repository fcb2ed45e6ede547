#include "LayerCache.h"

#include <cmath>

bool LayerCache::holds (float scale, juce::Rectangle<int> area) const noexcept
{
    return image.isValid() && scale == imageScale && area == imageArea;
}

void LayerCache::redraw (float scale, juce::Rectangle<int> area, const std::function<void (juce::Graphics&)>& painter)
{
    const auto width = juce::roundToInt ((float) area.getRight() * scale);
    const auto height = juce::roundToInt ((float) area.getBottom() * scale);

    if (image.isValid() && image.getWidth() == width && image.getHeight() == height)
        image.clear (image.getBounds());
    else
        image = juce::Image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);

    imageScale = scale;
    imageArea = area;

    juce::Graphics g (image);

    // At scale 1 the context stays a plain translation, as a window's is.
    if (scale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (scale));

    g.reduceClipRegion (area);
    painter (g);
}

void LayerCache::draw (juce::Graphics& g, juce::Point<int> origin) const
{
    // The image is drawn at the opacity of the current colour.
    g.setColour (juce::Colours::black);

    // At a whole-number scale only the pixels under the clip are handed to
    // the renderer, which otherwise clips an edge table of the whole image.
    // Elsewhere a part's corner may not fall on a whole pixel of the context.
    const auto wholeScale = imageScale == std::floor (imageScale);
    const auto part = wholeScale ? ((g.getClipBounds() - origin) * (int) imageScale).getIntersection (image.getBounds())
                                 : image.getBounds();

    if (part.isEmpty())
        return;

    const auto partOrigin = part.getPosition().toFloat() / imageScale + origin.toFloat();
    g.drawImageTransformed (image.getClippedImage (part),
                            juce::AffineTransform::scale (1.0f / imageScale).translated (partOrigin));
}
