/*
 * Checks the custom look-and-feel and the free knob-drawing function by painting into a
 * DrawRecorder and reading back the recorded fills and glyphs in the order they were issued.
 * recordKnob and recordButton do the painting. KnobDrawing splits a knob's fill list into named
 * parts by position, so these tests rely on the drawing order: track, then an optional value arc,
 * three shadow layers, body, outline and dot. The remaining tests cover the default colours, each
 * button state with and without its lamp, and how tooltips are sized, placed and painted.
 */
#include "EditorTestSupport.h"

#include "editor/LumettaLookAndFeel.h"

using editortest::DrawRecorder;
using editortest::extentOf;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// The sweep from startAngle to endAngle is 1.6π (288 degrees). Its midpoint, 2π, is straight up,
// so the 72 degrees left open sit around 6 o'clock.
constexpr float startAngle = pi * 1.2f;
constexpr float endAngle = pi * 2.8f;
// The accent drawRotarySlider falls back to when the slider has no "accent" property.
const juce::Colour standardAccent { 0xffd8c8aa };

// Replaces the colour's alpha outright; the cast to uint8 means an alpha above 255 wraps around.
juce::Colour at (juce::Colour colour, int alpha) { return colour.withAlpha ((juce::uint8) alpha); }

/** The fills of one knob, by their part. */
struct KnobDrawing
{
    // Relies on the knob issuing exactly 8 fills with a value arc and 7 without one. f.at throws
    // on a short list, so a changed drawing order fails the test instead of reading past the end.
    explicit KnobDrawing (const DrawRecorder& r)
    {
        const auto& f = r.fills;
        hasValueArc = f.size() == 8;
        size_t i = 0;
        track = f.at (i++);

        if (hasValueArc)
            valueArc = f.at (i++);

        for (auto& layer : shadow)
            layer = f.at (i++);

        body = f.at (i++);
        outline = f.at (i++);
        dot = f.at (i++);
    }

    bool hasValueArc = false;
    // Only track, valueArc's colour and the dot's geometry are checked against drawKnob's
    // arguments; the rest are compared with fixed expected values.
    DrawRecorder::Fill track, valueArc, shadow[3], body, outline, dot;
};

// Draws a square knob of the given side at the origin, so its centre is (side/2, side/2). The
// first track colour passed here is the one ColoursAndLayers expects on the track.
KnobDrawing recordKnob (float side, float proportion, juce::Colour accent)
{
    DrawRecorder recorder;
    juce::Graphics g (recorder);
    drawKnob (g, { 0.0f, 0.0f, side, side }, proportion, startAngle, endAngle, accent,
              { at (juce::Colours::white, 26), at (juce::Colours::white, 14) }, 1.0f);
    return KnobDrawing (recorder);
}

// Paints background and text into one recorder, so a test sees the button's fills and its glyphs
// together. The red base colour appears in none of the expected fills.
DrawRecorder recordButton (bool on, bool highlighted, bool down, bool lamp)
{
    LumettaLookAndFeel lookAndFeel;
    juce::TextButton button ("Track");
    button.setBounds (0, 0, 76, 22);
    button.setToggleState (on, juce::dontSendNotification);

    // The look-and-feel reacts to this property being present, so it is only set when the lamp is
    // to be left out.
    if (! lamp)
        button.getProperties().set ("noLamp", true);

    DrawRecorder recorder;
    juce::Graphics g (recorder);
    lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
    lookAndFeel.drawButtonText (g, button, highlighted, down);
    return recorder;
}
} // namespace

TEST (LookAndFeel, SetsTheLabelTextBoxAndTooltipColours)
{
    LumettaLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.findColour (juce::Label::textColourId), juce::Colour (0xffeee7e3));
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00000000));
    EXPECT_EQ (lookAndFeel.findColour (juce::TooltipWindow::backgroundColourId), juce::Colour (0xf2121114));
    EXPECT_EQ (lookAndFeel.findColour (juce::TooltipWindow::outlineColourId), juce::Colour (0x73d8c8aa));
    EXPECT_EQ (lookAndFeel.findColour (juce::TooltipWindow::textColourId), juce::Colour (0xffeee7e3));

    juce::Label label;
    label.setFont (makeFont (13.0f, 1, 0.0f));
    // getLabelFont hands back the label's own font rather than one of its own.
    EXPECT_TRUE (lookAndFeel.getLabelFont (label) == label.getFont());
}

// Every length scales with the side: radius ≈ 0.352 × side (66 gives 23.24), and the body radius
// is always the radius minus 2.
TEST (DrawKnob, GeometryOfTheThreeSliderSquares)
{
    struct Case
    {
        float side, radius, arcRadius, arcWidth, bodyRadius, shadowStep, dotRadius, dotDistance;
    };

    const std::vector<Case> cases {
        { 54.0f, 19.01f, 22.06f, 1.6f, 17.01f, 1.0f, 2.09f, 11.57f },
        { 66.0f, 23.24f, 26.96f, 1.63f, 21.24f, 1.16f, 2.56f, 14.44f },
        { 96.0f, 33.80f, 39.21f, 2.37f, 31.80f, 1.69f, 3.72f, 21.63f },
    };

    for (const auto& c : cases)
    {
        const auto knob = recordKnob (c.side, 0.5f, standardAccent);
        const auto centre = c.side * 0.5f;

        // The track's stroke reaches from the arc radius out by half the arc width,
        // to the left at 9 o'clock and up at 12 o'clock.
        EXPECT_NEAR (knob.track.bounds.getX(), centre - c.arcRadius - c.arcWidth * 0.5f, 0.02f) << c.side;
        // At proportion 0.5 the value arc lies inside the track, so the track alone sets the box.
        // For side 66 its top-left corner is at 33 − 26.96 − 0.815 ≈ 5.23 on both axes.
        EXPECT_NEAR (knob.track.bounds.getY(), centre - c.arcRadius - c.arcWidth * 0.5f, 0.02f) << c.side;

        EXPECT_NEAR (knob.body.bounds.getWidth(), 2.0f * c.bodyRadius, 0.02f) << c.side;
        EXPECT_NEAR (knob.body.bounds.getCentreX(), centre, 1.0e-4f) << c.side;
        EXPECT_NEAR (knob.body.bounds.getCentreY(), centre, 1.0e-4f) << c.side;

        // The shadow is drawn outermost first: shadow[0] is n = 3. For side 66 that layer is 2 ×
        // (21.24 + 3 × 1.16) = 49.44 wide, and every layer is centred 0.07 × 23.24 ≈ 1.63 px below
        // the knob's centre.
        for (int n = 3; n >= 1; --n)
        {
            const auto& layer = knob.shadow[3 - n].bounds;
            EXPECT_NEAR (layer.getWidth(), 2.0f * (c.bodyRadius + (float) n * c.shadowStep), 0.02f) << c.side;
            EXPECT_NEAR (layer.getCentreY(), centre + 0.07f * c.radius, 0.01f) << c.side;
        }

        EXPECT_NEAR (knob.dot.bounds.getWidth(), 2.0f * c.dotRadius, 0.01f) << c.side;
        // At proportion 0.5 the pointer points straight up, so only its distance from the centre
        // is checked here.
        EXPECT_NEAR (knob.dot.bounds.getCentre().getDistanceFrom ({ centre, centre }), c.dotDistance, 0.01f) << c.side;
    }
}

TEST (DrawKnob, ColoursAndLayers)
{
    const juce::Colour accent (0xffd99b86);
    const auto knob = recordKnob (66.0f, 0.6f, accent);

    // At 0.6 the value arc exists, so KnobDrawing's valueArc slot holds a real fill.
    ASSERT_TRUE (knob.hasValueArc);
    EXPECT_EQ (knob.track.fill.colour, at (juce::Colours::white, 26));
    EXPECT_EQ (knob.valueArc.fill.colour, accent);

    for (auto& layer : knob.shadow)
        EXPECT_EQ (layer.fill.colour, juce::Colour (0x21000000));

    // The body is shaded vertically, with the gradient's end points on the body's top and bottom
    // edges.
    ASSERT_TRUE (knob.body.fill.isGradient());
    EXPECT_EQ (knob.body.fill.gradient->getColourAtPosition (0.0), juce::Colour (0x2affffff));
    EXPECT_EQ (knob.body.fill.gradient->getColourAtPosition (1.0), juce::Colour (0x07ffffff));
    EXPECT_FLOAT_EQ (knob.body.fill.gradient->point1.y, knob.body.bounds.getY());
    EXPECT_FLOAT_EQ (knob.body.fill.gradient->point2.y, knob.body.bounds.getBottom());
    EXPECT_EQ (knob.outline.fill.colour, at (juce::Colours::white, 28));
    EXPECT_EQ (knob.dot.fill.colour, accent);
}

TEST (DrawKnob, ValueArcAndPointerFollowTheProportion)
{
    // 0.6 is the Output knob's default (0 dB of -18..12): 28.8 degrees past 12 o'clock.
    const auto angleOfDot = [] (const KnobDrawing& knob)
    {
        const auto d = knob.dot.bounds.getCentre() - juce::Point<float> (33.0f, 33.0f);
        // atan2(dx, −dy) gives the angle clockwise from 12 o'clock, the convention that startAngle
        // and endAngle use.
        return std::atan2 (d.x, -d.y);
    };

    const auto output = recordKnob (66.0f, 0.6f, standardAccent);
    // 1.2π + 0.6 × 1.6π = 2.16π, which is 0.16π (28.8 degrees) after taking off a full turn.
    // Likewise 0.35 gives 1.76π, or −43.2 degrees.
    EXPECT_NEAR (angleOfDot (output), juce::degreesToRadians (28.8f), 1.0e-4f);

    const auto process = recordKnob (66.0f, 0.35f, standardAccent);
    EXPECT_NEAR (angleOfDot (process), juce::degreesToRadians (-43.2f), 1.0e-4f);

    // Up to at least 0.005 no value arc is drawn, yet the dot still moves: 0.005 × 1.6π adds
    // 0.008π to the start angle.
    for (const auto proportion : { 0.0f, 0.005f })
    {
        const auto knob = recordKnob (66.0f, proportion, standardAccent);
        EXPECT_FALSE (knob.hasValueArc) << proportion;
        EXPECT_NEAR (angleOfDot (knob), startAngle - 2.0f * pi + proportion * 1.6f * pi, 1.0e-4f) << proportion;
    }

    // At full scale the value arc covers the whole track, so both report the same bounds.
    const auto full = recordKnob (66.0f, 1.0f, standardAccent);
    ASSERT_TRUE (full.hasValueArc);
    EXPECT_EQ (full.valueArc.bounds, full.track.bounds);

    // The open 72 degrees sit at the bottom: the arc goes no lower than its
    // ends (and their round caps), well above 6 o'clock.
    EXPECT_NEAR (full.track.bounds.getBottom(), 33.0f - std::cos (startAngle) * 26.96f + 1.63f * 0.5f, 0.15f);
}

// Only the low 32 bits of the int64 property are used: 0x1ff8fbfb0 loses its top bit and becomes
// 0xff8fbfb0.
TEST (DrawRotarySlider, TakesTheAccentFromTheLow32BitsOfTheProperty)
{
    LumettaLookAndFeel lookAndFeel;

    struct Case
    {
        juce::var property; // void: no property
        juce::Colour expected;
    };

    const std::vector<Case> cases {
        { juce::var ((juce::int64) 0xffd99b86), juce::Colour (0xffd99b86) },
        { juce::var ((juce::int64) 0x1ff8fbfb0), juce::Colour (0xff8fbfb0) },
        { juce::var(), standardAccent },
    };

    for (const auto& c : cases)
    {
        juce::Slider slider;

        if (! c.property.isVoid())
            slider.getProperties().set ("accent", c.property);

        DrawRecorder recorder;
        juce::Graphics g (recorder);
        // The knob is laid into the given rectangle (10, 20, 54, 54), so its centre is at (37,
        // 47). Proportion 0.5 ensures the value arc, and with it KnobDrawing's 8-fill layout.
        lookAndFeel.drawRotarySlider (g, 10, 20, 54, 54, 0.5f, startAngle, endAngle, slider);
        const KnobDrawing knob (recorder);

        EXPECT_EQ (knob.valueArc.fill.colour, c.expected);
        EXPECT_EQ (knob.dot.fill.colour, c.expected);
        EXPECT_NEAR (knob.body.bounds.getCentreX(), 37.0f, 1.0e-4f);
        EXPECT_NEAR (knob.body.bounds.getCentreY(), 47.0f, 1.0e-4f);
    }
}

// The fills come in this order: background, an overlay only while highlighted (a stronger one when
// also down), outline, lamp. When on, the outline and lamp take the standard accent.
TEST (ButtonLook, FillOverlayOutlineLampAndTextForEachState)
{
    struct Case
    {
        bool on, highlighted, down;
        juce::uint32 fill, overlay, outline, lamp; // overlay 0: none
    };

    const std::vector<Case> cases {
        { true, false, false, 0x29d8c8aa, 0, 0xffd8c8aa, 0xffd8c8aa },
        { true, true, true, 0x29d8c8aa, 0x0fffffff, 0xffd8c8aa, 0xffd8c8aa },
        { true, true, false, 0x29d8c8aa, 0x08ffffff, 0xffd8c8aa, 0xffd8c8aa },
        { false, false, false, 0x0dffffff, 0, 0x2effffff, 0x24ffffff },
        { false, true, false, 0x0dffffff, 0x08ffffff, 0x42ffffff, 0x24ffffff },
        { false, true, true, 0x0dffffff, 0x0fffffff, 0x42ffffff, 0x24ffffff },
    };

    for (const auto& c : cases)
    {
        const auto recorder = recordButton (c.on, c.highlighted, c.down, true);
        const auto& fills = recorder.fills;
        const auto hasOverlay = c.overlay != 0;
        // The outline counts as one recorded fill, so there are 3 fills, or 4 with an overlay.
        ASSERT_EQ (fills.size(), hasOverlay ? 4u : 3u);

        size_t i = 0;
        EXPECT_EQ (fills[i].fill.colour, juce::Colour (c.fill));
        // The background is inset by 1 px on each side of the 76 × 22 button.
        EXPECT_EQ (fills[i++].bounds, juce::Rectangle<float> (1.0f, 1.0f, 74.0f, 20.0f));

        if (hasOverlay)
        {
            EXPECT_EQ (fills[i].fill.colour, juce::Colour (c.overlay));
            EXPECT_EQ (fills[i++].bounds, juce::Rectangle<float> (1.0f, 1.0f, 74.0f, 20.0f));
        }

        EXPECT_EQ (fills[i++].fill.colour, juce::Colour (c.outline));
        EXPECT_EQ (fills[i].fill.colour, juce::Colour (c.lamp));
        EXPECT_EQ (fills[i].bounds, juce::Rectangle<float> (10.0f, 8.0f, 6.0f, 6.0f));

        // The text's colour follows the toggle state alone; it is centred right of the lamp.
        const auto text = recorder.findText ("TRACK");
        // "Track" is drawn in capitals, one glyph per letter.
        ASSERT_EQ (text.size(), 5u);
        EXPECT_EQ (text[0].colour, juce::Colour (c.on ? 0xffeeebe6 : 0xffa0959f));
        EXPECT_TRUE (text[0].font == makeFont (9.69f, 3, 0.07f));
        const auto extent = extentOf (text);
        // The text's centre, 45, lies 7 px right of the button's midpoint of 38, leaving room for
        // the lamp at x 10..16.
        EXPECT_NEAR ((extent.left + extent.right) * 0.5f, 45.0f, 1.0e-3f);
        EXPECT_FLOAT_EQ (extent.baseline, 14.06f);
    }
}

TEST (ButtonLook, NoLampDrawsNoLampAndCentresTheTextOnTheWholeWidth)
{
    const auto recorder = recordButton (true, false, false, false);
    // Only background and outline remain, and the text centres on 76 / 2 = 38.
    EXPECT_EQ (recorder.fills.size(), 2u);

    const auto extent = extentOf (recorder.findText ("TRACK"));
    EXPECT_NEAR ((extent.left + extent.right) * 0.5f, 38.0f, 1.0e-3f);
}

TEST (Tooltip, SizeComesFromTheWrappedText)
{
    LumettaLookAndFeel lookAndFeel;
    const juce::Rectangle<int> parent (0, 0, 880, 550);

    const juce::String shortText ("Blend between the dry and the processed signal.");
    const auto oneLine = LumettaLookAndFeel::layoutTooltipText (shortText, 340.0f);
    ASSERT_EQ (oneLine.getNumLines(), 1);
    const auto shortBounds = lookAndFeel.getTooltipBounds (shortText, { 100, 100 }, parent);
    // The box adds 24 px to the laid-out text's width (12 px each side, as drawTooltip's test
    // shows) and 14 px to its height, each rounded up.
    EXPECT_EQ (shortBounds.getWidth(), (int) std::ceil (oneLine.getWidth() + 24.0f));
    EXPECT_EQ (shortBounds.getHeight(), (int) std::ceil (oneLine.getHeight() + 14.0f));

    const juce::String longText ("The main control. Lifts the highs a little all the time, and more on each attack "
                                 "(picks, consonants, drum hits), so the sound gets clearer and closer without "
                                 "turning harsh. Material that's already bright gets less.");
    const auto wrapped = LumettaLookAndFeel::layoutTooltipText (longText, 340.0f);
    EXPECT_GT (wrapped.getNumLines(), 2);
    EXPECT_LE (wrapped.getWidth(), 340.0f);
    // Text wraps at 340, so the box is never wider than 340 + 24.
    EXPECT_LE (lookAndFeel.getTooltipBounds (longText, { 100, 100 }, parent).getWidth(), 364);
}

TEST (Tooltip, OpensOnTheSideOfThePointerThatFacesTheMiddle)
{
    LumettaLookAndFeel lookAndFeel;
    const juce::Rectangle<int> parent (0, 0, 880, 550);
    const juce::String tip ("Bus mode");
    const auto box = lookAndFeel.getTooltipBounds (tip, { 100, 100 }, parent);
    const auto w = box.getWidth(), h = box.getHeight();

    struct Case
    {
        juce::Point<int> pointer, expectedTopLeft;
    };

    // In the left half the box starts 24 px right of the pointer; in the right half it ends 12 px
    // left of it. In the top half it starts 6 px below the pointer; in the bottom half it ends 6
    // px above it. A pointer exactly on the middle counts as being in the left and top halves.
    const std::vector<Case> cases {
        { { 100, 100 }, { 124, 106 } },
        { { 440, 275 }, { 464, 281 } }, // the exact centre counts as the top-left quarter
        { { 441, 275 }, { 441 - w - 12, 281 } },
        { { 100, 276 }, { 124, 276 - h - 6 } },
        { { 700, 500 }, { 700 - w - 12, 500 - h - 6 } },
        { { 870, 10 }, { 870 - w - 12, 16 } },
        { { 860, 540 }, { 860 - w - 12, 540 - h - 6 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.getTooltipBounds (tip, c.pointer, parent).getPosition(), c.expectedTopLeft)
            << c.pointer.toString();

    // Kept inside the area: moved in at the right edge, and shrunk when larger than the area.
    const auto moved = lookAndFeel.getTooltipBounds (tip, { 10, 100 }, { 0, 0, w + 30, 400 });
    // The box would start at x 34, but that overruns an area only w + 30 wide, so it moves left to
    // x 30.
    EXPECT_EQ (moved, juce::Rectangle<int> (30, 106, w, h));
    const auto squeezed = lookAndFeel.getTooltipBounds (tip, { 5, 5 }, { 0, 0, 20, 10 });
    // A box bigger than the whole area is cut down to the area.
    EXPECT_EQ (squeezed, juce::Rectangle<int> (0, 0, 20, 10));
}

TEST (Tooltip, DrawsABoxOutlineAndTheTextInset)
{
    LumettaLookAndFeel lookAndFeel;
    const juce::String tip ("Overall output level.");
    const auto bounds = lookAndFeel.getTooltipBounds (tip, { 100, 100 }, { 0, 0, 880, 550 });

    DrawRecorder recorder;
    juce::Graphics g (recorder);
    lookAndFeel.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());

    ASSERT_GE (recorder.fills.size(), 2u);
    // The first fill is the background over the whole box at its own origin; the second is the
    // outline.
    EXPECT_EQ (recorder.fills[0].fill.colour, juce::Colour (0xf2121114));
    EXPECT_EQ (recorder.fills[0].bounds, bounds.withZeroOrigin().toFloat());
    EXPECT_EQ (recorder.fills[1].fill.colour, juce::Colour (0x73d8c8aa));

    const auto text = recorder.findText (tip);
    ASSERT_FALSE (text.empty());
    EXPECT_NEAR (text[0].origin.x, 12.0f, 1.0e-3f);
    EXPECT_EQ (text[0].colour, juce::Colour (0xffeee7e3));
    EXPECT_TRUE (text[0].font == makeFont (11.0f, 2, 0.0f));
    // The text starts 12 px in and, after wrapping, ends within a pixel of 12 px short of the
    // right edge.
    EXPECT_NEAR (extentOf (text).right, (float) bounds.getWidth() - 12.0f, 1.0f);
}
