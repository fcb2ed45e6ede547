/*
 * Draws the editor's knobs, mode buttons and tooltips. The free functions drawKnob and
 * drawButtonBase paint from plain values, and the look-and-feel methods read each component's
 * state and its "accent" or "noLamp" property and pass them in. Tooltip sizing and drawing both
 * lay the text out through layoutTooltipText at tooltipMaxWidth. The bounds from getTooltipBounds
 * therefore fit the layout that drawTooltip draws, with 12 px of padding left and right and 7 px
 * above and below.
 */
#include "LumettaLookAndFeel.h"

#include "Palette.h"
#include "TextDrawing.h"

namespace
{
const juce::Colour white { 0xffffffff };
const juce::Colour black { 0xff000000 };
const juce::Colour tooltipBackground { 0xf2121114 };
constexpr float tooltipMaxWidth = 340.0f;

juce::Colour withAlphaByte (juce::Colour colour, int alpha)
{
    return colour.withAlpha ((juce::uint8) alpha);
}

/** The colour with its alpha multiplied by factor, to the nearest integer, at most 255. */
juce::Colour withScaledAlpha (juce::Colour colour, float factor)
{
    // Alpha 26 with factor 0.5 gives 13; alpha 14 with factor 3 gives 42; jmin caps the result at
    // 255.
    return withAlphaByte (colour, juce::jmin (255, juce::roundToInt ((float) colour.getAlpha() * factor)));
}

juce::Colour accentOf (const juce::Component& component)
{
    const auto& properties = component.getProperties();

    if (! properties.contains ("accent"))
        return StandardColours::accent;

    // The property holds a 64-bit integer, and only its low 32 bits are read as the ARGB colour.
    const auto argb = (juce::int64) properties["accent"];
    return juce::Colour ((juce::uint32) (argb & 0xffffffff));
}
} // namespace

//==============================================================================
void drawKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float proportion,
               float startAngle, float endAngle, juce::Colour accent,
               const KnobColours& colours, float opacity)
{
    const auto setColour = [&] (juce::Colour colour) { g.setColour (withScaledAlpha (colour, opacity)); };

    const auto cx = bounds.getX() + bounds.getWidth() * 0.5f;
    const auto cy = bounds.getY() + bounds.getHeight() * 0.5f;
    // r leaves room for the arc at 1.16 r and its stroke inside bounds: a 128 px square gives r ≈
    // 45.07 and an arc radius of about 52.3.
    const auto r = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f / 1.42f;
    const auto valueAngle = startAngle + proportion * (endAngle - startAngle);
    const auto arcRadius = 1.16f * r;
    // The stroke is 7% of r with a 1.6 px floor, so r 45.07 gives about 3.15 px.
    const juce::PathStrokeType arcStroke (juce::jmax (0.07f * r, 1.6f),
                                          juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    const auto strokeArc = [&] (float from, float to)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, from, to, true);
        g.strokePath (arc, arcStroke);
    };

    setColour (colours.track);
    strokeArc (startAngle, endAngle);

    // At or below 0.005 only the track is drawn, so a knob at its start shows no stub of the value
    // arc's rounded cap.
    if (proportion > 0.005f)
    {
        setColour (accent);
        strokeArc (startAngle, valueAngle);
    }

    // The body's diameter is 2 (r − 2): for r 45.07, d ≈ 86.1.
    const auto d = 2.0f * (r - 2.0f);
    const auto bx = cx - d / 2.0f;
    const auto by = cy - d / 2.0f;

    // Three overlapping layers, so the shadow is darkest near the body.
    const auto step = juce::jmax (0.05f * r, 1.0f);
    setColour (withAlphaByte (black, 33));

    // The largest ellipse comes first, and each adds alpha 33 from the same point. The ring next
    // to the body is covered three times, and all of it sits 0.07 r lower than the body.
    for (int n = 3; n >= 1; --n)
    {
        const auto grow = (float) n * step;
        const auto s = juce::jmax (0.0f, d + 2.0f * grow);
        g.fillEllipse (bx - grow, by + 0.07f * r - grow, s, s);
    }

    // The body's alpha is tripled at the top and halved at the bottom. With drawRotarySlider's
    // body alpha of 14, that runs from 42 down to 7.
    g.setGradientFill (juce::ColourGradient (withScaledAlpha (withScaledAlpha (colours.body, 3.0f), opacity), cx, by,
                                             withScaledAlpha (withScaledAlpha (colours.body, 0.5f), opacity), cx, by + d,
                                             false));
    g.fillEllipse (bx, by, d, d);

    setColour (withAlphaByte (white, 28));
    const auto outlineSide = juce::jmax (0.0f, d - 1.0f);
    g.drawEllipse (bx + 0.5f, by + 0.5f, outlineSide, outlineSide, 0.9f);

    const auto dotDistance = 0.68f * (r - 2.0f);
    const auto dotRadius = juce::jmax (0.11f * r, 2.0f);
    // sin for x and −cos for y, because y grows downward: angle 0 puts the dot straight above the
    // centre, at 0.68 of the body's radius.
    const auto px = cx + std::sin (valueAngle) * dotDistance;
    const auto py = cy - std::cos (valueAngle) * dotDistance;
    setColour (accent);
    g.fillEllipse (px - dotRadius, py - dotRadius, 2.0f * dotRadius, 2.0f * dotRadius);
}

void drawButtonBase (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, bool highlighted, bool down,
                     const juce::Colour& accent, float cornerRadius, bool lamp)
{
    // Pulled in by 1 px so the outline stays inside the component.
    bounds = bounds.reduced (1.0f);

    // A negative radius makes a pill: a 22 px button, 20 px after the inset, gets radius 10.
    if (cornerRadius < 0.0f)
        cornerRadius = bounds.getHeight() * 0.5f;

    // A toggled button is tinted with the accent at alpha 41; otherwise it gets a faint white.
    g.setColour (on ? withAlphaByte (accent, 41) : withAlphaByte (white, 13));
    g.fillRoundedRectangle (bounds, cornerRadius);

    if (down || highlighted)
    {
        g.setColour (white.withAlpha (down ? 0.06f : 0.03f));
        g.fillRoundedRectangle (bounds, cornerRadius);
    }

    if (on)
        g.setColour (accent);
    else
        g.setColour (white.withAlpha (highlighted ? 0.26f : 0.18f));

    // The further 0.5 px puts the 1 px outline on pixel centres, so it covers whole pixels.
    g.drawRoundedRectangle (bounds.reduced (0.5f), cornerRadius, 1.0f);

    if (lamp)
    {
        const auto centreY = bounds.getY() + bounds.getHeight() * 0.5f;
        g.setColour (on ? accent : withAlphaByte (white, 36));
        // The lamp is a 6 px dot 9 px in from the reduced left edge. drawButtonText's 14 px inset
        // centres the text to its right.
        g.fillEllipse (bounds.getX() + 9.0f, centreY - 3.0f, 6.0f, 6.0f);
    }
}

//==============================================================================
LumettaLookAndFeel::LumettaLookAndFeel()
{
    setColour (juce::Label::textColourId, StandardColours::text);
    // A transparent outline removes the border around slider text boxes.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::TooltipWindow::backgroundColourId, tooltipBackground);
    setColour (juce::TooltipWindow::outlineColourId, withAlphaByte (StandardColours::accent, 115));
    setColour (juce::TooltipWindow::textColourId, StandardColours::text);
}

void LumettaLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Only the presence of "noLamp" counts, not its value. The passed background colour is not
    // used: the fill follows the toggle state and StandardColours::accent.
    const auto lamp = ! button.getProperties().contains ("noLamp");
    drawButtonBase (g, button.getLocalBounds().toFloat(), button.getToggleState(),
                    shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, StandardColours::accent, -1.0f, lamp);
}

void LumettaLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Without a lamp the text is centred on the whole width, else right of the lamp.
    const auto inset = button.getProperties().contains ("noLamp") ? 0.0f : 14.0f;
    const auto width = (float) button.getWidth();
    const auto height = (float) button.getHeight();

    g.setColour (button.getToggleState() ? StandardColours::titleText : StandardColours::dimText);
    // A 76 × 22 button with a lamp centres its text at x = 14 + 62 / 2 = 45, with 14.06 as the y
    // passed to drawTrackedText.
    drawTrackedText (g, button.getButtonText().toUpperCase(), makeFont (9.69f, 3, 0.07f),
                     inset + (width - inset) * 0.5f, height * 0.5f + 3.06f, juce::Justification::horizontallyCentred);
}

juce::Font LumettaLookAndFeel::getLabelFont (juce::Label& label)
{
    // Each label keeps the font it was given, rather than a default from the look-and-feel.
    return label.getFont();
}

void LumettaLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPosProportional, float rotaryStartAngle,
                                           float rotaryEndAngle, juce::Slider& slider)
{
    // Faint white for the track (alpha 26) and the body (alpha 14), at full opacity.
    const KnobColours knobColours { withAlphaByte (white, 26), withAlphaByte (white, 14) };
    drawKnob (g, juce::Rectangle<int> (x, y, width, height).toFloat(), sliderPosProportional,
              rotaryStartAngle, rotaryEndAngle, accentOf (slider), knobColours, 1.0f);
}

juce::TextLayout LumettaLookAndFeel::layoutTooltipText (const juce::String& text, float maxWidth)
{
    juce::AttributedString string;
    string.setJustification (juce::Justification::centredLeft);
    string.setWordWrap (juce::AttributedString::byWord);
    string.setReadingDirection (juce::AttributedString::natural);
    string.append (text, makeFont (11.0f, 2, 0.0f), StandardColours::text);
    string.setLineSpacing (2.0f);

    juce::TextLayout layout;
    // The height limit is effectively unbounded, so only maxWidth decides where lines wrap.
    layout.createLayout (string, maxWidth, 10000000.0f);
    return layout;
}

juce::Rectangle<int> LumettaLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText, tooltipMaxWidth);
    const auto w = (int) std::ceil (layout.getWidth() + 24.0f);
    const auto h = (int) std::ceil (layout.getHeight() + 14.0f);

    // Open on the side of the pointer that faces the middle of the area.
    const auto x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - w - 12
                                                                                : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - h - 6
                                                                                 : screenPos.y + 6;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void LumettaLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;

    // These colours come from the ids set in the constructor.
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    // Inset by half a pixel for a crisp 1 px line; jmax keeps the sizes non-negative for a tiny
    // window.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 6.0f, 1.0f);

    // The width matches getTooltipBounds, so lines wrap at the same words as when the bounds were
    // measured.
    layoutTooltipText (text, tooltipMaxWidth)
        .draw (g, { 12.0f, 7.0f, juce::jmax (0.0f, w - 24.0f), juce::jmax (0.0f, h - 14.0f) });
}
