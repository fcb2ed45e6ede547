#pragma once

#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The maker's logo: a zigzag in lineColour and an S-curve in curveColour,
    scaled from its 96-unit design box to size, with strokes strokeWidth wide. */
void drawLogo (juce::Graphics& g, float x, float y, float size,
               juce::Colour lineColour, juce::Colour curveColour, float strokeWidth);

/** The footer: a thin line above the logo and the maker's name, placed from
    the bottom and the width of bounds. */
void drawMakerMark (juce::Graphics& g, const juce::Rectangle<float>& bounds, const Palette& palette);

/** A raised panel with a soft shadow and an optional caption. */
void drawPanel (juce::Graphics& g, const juce::Rectangle<float>& area, const Palette& palette,
                const juce::String& caption, float cornerRadius);

/** The activity lamp: a ring, a glow and a core whose brightness follows level (0 to 1). */
void drawLamp (juce::Graphics& g, juce::Point<float> centre, float level);

/** All that the lamp's pixels take from its level: the glow's alpha byte (-1
    when it has no glow) and the core's. */
std::pair<int, int> lampAlphas (float level);
