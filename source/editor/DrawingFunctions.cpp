/*
 * Draws the editor's recurring decorations with JUCE graphics calls: the logo from two stroked
 * paths, the footer mark, raised panels and the activity lamp. Partly transparent colours come
 * from withAlphaByte, which takes opacity as a byte out of 255. drawLamp gets all its
 * level-dependent alphas from lampAlphas, so the numbers behind the lamp's pixels can be checked
 * without drawing.
 */
#include "DrawingFunctions.h"

#include "TextDrawing.h"

namespace
{
const juce::Colour markAccent { 0xff6fb1bc };
const juce::Colour white { 0xffffffff };
const juce::Colour black { 0xff000000 };

// The int is cast to uint8, so values outside 0 to 255 would wrap; every caller here passes a
// constant in range, e.g. 53 for about 21 % opacity.
juce::Colour withAlphaByte (juce::Colour colour, int alpha)
{
    return colour.withAlpha ((juce::uint8) alpha);
}

// The zigzag ends at (94, 62), the point where the curve starts, so the two strokes join.
juce::Path makeLogoZigzag()
{
    juce::Path path;
    path.startNewSubPath (6.0f, 66.0f);
    path.lineTo (24.0f, 42.0f);
    path.lineTo (34.0f, 52.0f);
    path.lineTo (52.0f, 22.0f);
    path.lineTo (70.0f, 50.0f);
    path.lineTo (78.0f, 42.0f);
    path.lineTo (94.0f, 62.0f);
    return path;
}

juce::Path makeLogoCurve()
{
    juce::Path path;
    path.startNewSubPath (94.0f, 62.0f);
    path.cubicTo (70.0f, 64.0f, 46.0f, 60.0f, 40.0f, 70.0f);
    path.cubicTo (34.0f, 80.0f, 60.0f, 82.0f, 52.0f, 94.0f);
    return path;
}
} // namespace

void drawLogo (juce::Graphics& g, float x, float y, float size,
               juce::Colour lineColour, juce::Colour curveColour, float strokeWidth)
{
    // The logo is designed in a 96-unit box whose drawn part starts at (2, 16).
    const auto scale = size / 96.0f;
    // Example: size 48 gives scale 0.5, and design point (2, 16) lands exactly on (x, y) because
    // the translation subtracts 2 and 16 design units at that scale.
    const auto transform = juce::AffineTransform::scale (scale).translated (x - 2.0f * scale, y - 16.0f * scale);
    const juce::PathStrokeType stroke (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (lineColour);
    g.strokePath (makeLogoZigzag(), stroke, transform);
    g.setColour (curveColour);
    g.strokePath (makeLogoCurve(), stroke, transform);
}

void drawMakerMark (juce::Graphics& g, const juce::Rectangle<float>& bounds, const Palette& palette)
{
    // The rule sits 4 px above base and is inset 36 px from each side; the text baseline is 17 px
    // below base.
    const auto base = bounds.getBottom() - 30.0f;
    const auto baseline = base + 17.0f;

    g.setColour (withAlphaByte (palette.accent, 53));
    g.fillRect (juce::Rectangle<float> (36.0f, base - 4.0f, bounds.getWidth() - 72.0f, 1.0f));

    drawLogo (g, 40.0f, base + 3.0f, 22.0f, palette.text, markAccent, 1.4f);

    const juce::String makerWord ("FENNICK");
    const auto nameFont = makeFont (9.5f, 2, 0.28f);
    g.setColour (palette.text);
    drawTrackedText (g, makerWord, nameFont, 70.0f, baseline, juce::Justification::left);

    // The gap after the maker's name is one tracking step plus 0.6 of a tracked capital A.
    const auto trailing = getTrailingTracking (nameFont);
    // Subtracts the trailing tracking from the measured width, never going below zero.
    const auto trackedWidth = [&] (const juce::String& text)
    {
        return juce::jmax (0.0f, nameFont.getStringWidthFloat (text) - trailing);
    };
    const auto secondX = 70.0f + trackedWidth (makerWord) + trailing + 0.6f * trackedWidth ("A");

    g.setColour (markAccent);
    drawTrackedText (g, "AUDIO", makeFont (9.5f, 1, 0.28f), secondX, baseline, juce::Justification::left);
}

void drawPanel (juce::Graphics& g, const juce::Rectangle<float>& area, const Palette& palette,
                const juce::String& caption, float cornerRadius)
{
    g.setColour (withAlphaByte (black, 30));

    // Three shadow layers, largest first, each 2 px bigger per side and 3.5 px lower; their alpha
    // of 30 builds up where they overlap, so the shadow is darkest near the panel.
    for (int n = 3; n >= 1; --n)
    {
        const auto grow = 2.0f * (float) n;
        g.fillRoundedRectangle (area.translated (0.0f, 3.5f).expanded (grow), cornerRadius + grow);
    }

    g.setGradientFill (juce::ColourGradient (withAlphaByte (white, 22), 0.0f, area.getY(),
                                             withAlphaByte (white, 10), 0.0f, area.getBottom(), false));
    g.fillRoundedRectangle (area, cornerRadius);

    g.setColour (withAlphaByte (white, 28));
    // Reducing by half the 0.9 px line width keeps the outline inside the area.
    g.drawRoundedRectangle (area.reduced (0.45f), cornerRadius, 0.9f);

    g.setColour (withAlphaByte (white, 26));
    // A 1 px highlight under the top edge, inset by the corner radius on both sides so it ends
    // where the corners begin to curve.
    g.fillRect (juce::Rectangle<float> (area.getX() + cornerRadius, area.getY() + 1.0f,
                                        area.getWidth() - 2.0f * cornerRadius, 1.0f));

    if (caption.isNotEmpty())
    {
        g.setColour (withAlphaByte (palette.text, 204));
        drawTrackedText (g, caption, makeFont (9.69f, 3, 0.126f),
                         area.getX() + 14.0f, area.getY() + 18.0f, juce::Justification::left);
    }
}

void drawLamp (juce::Graphics& g, juce::Point<float> centre, float level)
{
    const auto& accent = StandardColours::accent;

    g.setColour (withAlphaByte (accent, 89));
    g.drawEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre (centre), 1.0f);

    const auto [glowAlpha, coreAlpha] = lampAlphas (level);

    // lampAlphas returns -1 for a level of zero or below, so the glow is skipped while the core is
    // always drawn.
    if (glowAlpha >= 0)
    {
        g.setColour (withAlphaByte (accent, glowAlpha));
        g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (centre));
    }

    g.setColour (withAlphaByte (accent, coreAlpha));
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (centre));
}

std::pair<int, int> lampAlphas (float level)
{
    const auto glowAlpha = level > 0.0f ? (int) StandardColours::accent.withAlpha (level * 0.18f).getAlpha() : -1;
    // The level is clamped, so the core never falls below 35 %: level 0 gives round(89.25) = 89,
    // and level 1 gives 255.
    const auto coreAlpha = juce::jmin (255, juce::roundToInt (255.0f * (0.35f + 0.65f * juce::jlimit (0.0f, 1.0f, level))));
    return { glowAlpha, coreAlpha };
}
