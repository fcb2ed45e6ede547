#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Every text of the editor is drawn in one of the four embedded Readex Pro
// typefaces, by index: 0 ExtraLight, 1 Light, 2 Regular, 3 Medium.

/** The embedded typeface of an index; any index other than 0, 1 or 2 gives Medium.
    The first call makes all four; they stay until the framework shuts down. */
juce::Typeface::Ptr getEmbeddedTypeface (int typefaceIndex);

/** An embedded typeface at a point height (the em size) in pixels, with
    tracking × size pixels of extra space after every glyph. */
juce::Font makeFont (float size, int typefaceIndex, float tracking);

/** The extra space the font leaves after every glyph, the last one included. */
float getTrailingTracking (const juce::Font& font);

/** One line in the current colour with its baseline at baselineY. Only the
    horizontal flags count: centred on x, else ending at x (right), else
    starting at x. The width used for placing leaves out the trailing tracking. */
void drawTrackedText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                      float x, float baselineY, juce::Justification justification);

/** One word of a title and its colour. */
struct TitleWord
{
    juce::String text;
    juce::Colour colour;
};

/** Draws the words one after another in ExtraLight with wide tracking and
    returns the x where the drawing ended (after the last word's tracking). */
float drawTitle (juce::Graphics& g, float x, float baselineY, const std::vector<TitleWord>& words, float size);
