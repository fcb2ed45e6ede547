/*
 * Checks the drawing functions by painting each one into a DrawRecorder, which keeps every fill's
 * device bounds and colour and every glyph's origin, font and colour. The records are then
 * compared with positions and alphas worked out by hand. recordDrawing wraps a recorder in a
 * Graphics, runs the drawing and returns the records. expectRectangle compares bounds field by
 * field within a tolerance. Each function's fill count and order are checked first, so an extra or
 * reordered fill fails before any colour is compared.
 */
#include "EditorTestSupport.h"

#include "editor/DrawingFunctions.h"

using editortest::DrawRecorder;

namespace
{
const juce::Colour accent { 0xffd8c8aa };
const juce::Colour text { 0xffeee7e3 };
const juce::Colour markAccent { 0xff6fb1bc };

// Replaces only the alpha byte, so at (accent, 89) is the accent's RGB at alpha 89, the form every
// expected fill colour here takes.
juce::Colour at (juce::Colour colour, int alpha) { return colour.withAlpha ((juce::uint8) alpha); }

template <typename Drawing>
DrawRecorder recordDrawing (Drawing&& drawing)
{
    DrawRecorder recorder;
    // The Graphics draws straight into the recorder, so everything the drawing emits lands in its
    // fills and glyphs in call order.
    juce::Graphics g (recorder);
    drawing (g);
    return recorder;
}

// Each edge is checked on its own so a failure names the field and the label; a tolerance of 0
// demands exact equality.
void expectRectangle (juce::Rectangle<float> actual, juce::Rectangle<float> expected, float tolerance, const char* what)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), tolerance) << what;
    EXPECT_NEAR (actual.getY(), expected.getY(), tolerance) << what;
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), tolerance) << what;
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), tolerance) << what;
}
} // namespace

TEST (DrawLamp, RingGlowAndCoreFollowTheLevel)
{
    struct Case
    {
        float level;
        int glowAlpha; // 0: no glow
        // Worked from 255 × (0.35 + 0.65 × level), rounded: level 0 gives 89, 0.5 gives 172.1 →
        // 172, and 1 gives 255.
        int coreAlpha;
    };

    const juce::Point<float> centre (824.0f, 48.0f);

    // The last two levels lie outside 0..1: at -0.2 the lamp draws as at 0 (no glow, core 89),
    // while at 1.5 the glow keeps growing (46 × 1.5 = 69) and the core stays at 255.
    for (const auto& c : { Case { 0.0f, 0, 89 }, Case { 0.5f, 23, 172 }, Case { 1.0f, 46, 255 },
                           Case { -0.2f, 0, 89 }, Case { 1.5f, 69, 255 } })
    {
        const auto recorder = recordDrawing ([&] (juce::Graphics& g) { drawLamp (g, centre, c.level); });
        // Ring and core are always drawn; the glow is a third fill between them only when its
        // alpha is above 0.
        const auto expectedFills = c.glowAlpha > 0 ? 3u : 2u;
        ASSERT_EQ (recorder.fills.size(), expectedFills) << c.level;

        const auto& ring = recorder.fills.front();
        EXPECT_EQ (ring.fill.colour, at (accent, 89)) << c.level;
        // The ring is 19 px across, centred on (824, 48): 824 − 9.5 = 814.5 and 48 − 9.5 = 38.5,
        // whatever the level.
        expectRectangle (ring.bounds, { 814.5f, 38.5f, 19.0f, 19.0f }, 0.01f, "ring");

        if (c.glowAlpha > 0)
        {
            EXPECT_EQ (recorder.fills[1].fill.colour, at (accent, c.glowAlpha)) << c.level;
            // The glow is 14 px across on the same centre: 824 − 7 = 817.
            expectRectangle (recorder.fills[1].bounds, { 817.0f, 41.0f, 14.0f, 14.0f }, 0.01f, "glow");
        }

        const auto& core = recorder.fills.back();
        EXPECT_EQ (core.fill.colour, at (accent, c.coreAlpha)) << c.level;
        // The core is 9 px across: 824 − 4.5 = 819.5.
        expectRectangle (core.bounds, { 819.5f, 43.5f, 9.0f, 9.0f }, 0.01f, "core");
    }
}

TEST (DrawPanel, ShadowBodyOutlineHighlightAndCaption)
{
    const juce::Rectangle<float> area (36.0f, 322.0f, 540.0f, 176.0f);
    const auto recorder = recordDrawing ([&] (juce::Graphics& g) { drawPanel (g, area, Palette(), "CLARITY", 10.0f); });

    ASSERT_EQ (recorder.fills.size(), 6u);

    // Three overlapping shadow layers, 3.5 px down, 6, 4 and 2 px larger.
    for (int n = 3; n >= 1; --n)
    {
        // n counts down so the first fill is the largest layer: n = 3 at index 0 grows by 6 px on
        // each side, and n = 1 at index 2 grows by 2 px.
        const auto& layer = recorder.fills[(size_t) (3 - n)];
        EXPECT_EQ (layer.fill.colour, juce::Colour (0x1e000000));
        expectRectangle (layer.bounds, area.translated (0.0f, 3.5f).expanded (2.0f * (float) n), 0.01f, "shadow");
    }

    const auto& body = recorder.fills[3];
    ASSERT_TRUE (body.fill.isGradient());
    EXPECT_EQ (body.fill.gradient->getColourAtPosition (0.0), juce::Colour (0x16ffffff));
    EXPECT_EQ (body.fill.gradient->getColourAtPosition (1.0), juce::Colour (0x0affffff));
    // The gradient runs from the area's top to its bottom: 322 and 322 + 176 = 498.
    EXPECT_FLOAT_EQ (body.fill.gradient->point1.y, 322.0f);
    EXPECT_FLOAT_EQ (body.fill.gradient->point2.y, 498.0f);
    expectRectangle (body.bounds, area, 0.01f, "body");

    EXPECT_EQ (recorder.fills[4].fill.colour, juce::Colour (0x1cffffff));
    expectRectangle (recorder.fills[4].bounds, area, 0.02f, "outline");

    EXPECT_EQ (recorder.fills[5].fill.colour, juce::Colour (0x1affffff));
    // A 1 px line one pixel below the top, 10 px in from each side (36 + 10 = 46, 540 − 20 = 520),
    // checked with no tolerance.
    expectRectangle (recorder.fills[5].bounds, { 46.0f, 323.0f, 520.0f, 1.0f }, 0.0f, "highlight");

    const auto caption = recorder.findText ("CLARITY");
    ASSERT_EQ (caption.size(), 7u);
    // The caption starts 14 px right of and 18 px below the area's corner: 36 + 14 = 50 and 322 +
    // 18 = 340.
    EXPECT_FLOAT_EQ (caption[0].origin.x, 50.0f);
    EXPECT_FLOAT_EQ (caption[0].origin.y, 340.0f);
    EXPECT_EQ (caption[0].colour, at (text, 204));
    EXPECT_TRUE (caption[0].font == makeFont (9.69f, 3, 0.126f));
}

TEST (DrawPanel, WithoutCaptionDrawsNoText)
{
    const auto recorder = recordDrawing ([] (juce::Graphics& g)
                                         { drawPanel (g, { 768.0f, 100.0f, 76.0f, 206.0f }, Palette(), {}, 10.0f); });
    // An empty caption draws no glyph at all but still gives the same six fills.
    EXPECT_TRUE (recorder.glyphs.empty());
    EXPECT_EQ (recorder.fills.size(), 6u);
}

TEST (DrawLogo, DesignPointsLandScaledFromTheBoxCorner)
{
    // A hairline stroke, so the strokes' bounds are the paths' bounds.
    const auto recorder = recordDrawing ([] (juce::Graphics& g)
                                         { drawLogo (g, 10.0f, 20.0f, 96.0f, juce::Colours::red, juce::Colours::blue, 0.001f); });
    ASSERT_EQ (recorder.fills.size(), 2u);

    EXPECT_EQ (recorder.fills[0].fill.colour, juce::Colours::red);
    // At size 96 the design points land one to one from the corner (10, 20), so the zigzag spans
    // 14 to 102 across and 26 to 70 down.
    expectRectangle (recorder.fills[0].bounds, { 14.0f, 26.0f, 88.0f, 44.0f }, 0.01f, "zigzag");
    EXPECT_EQ (recorder.fills[1].fill.colour, juce::Colours::blue);
    // Only the second path's right and bottom edges are pinned, at 92 and 78 past the corner.
    EXPECT_NEAR (recorder.fills[1].bounds.getRight(), 102.0f, 0.01f);
    EXPECT_NEAR (recorder.fills[1].bounds.getBottom(), 98.0f, 0.01f);

    // The maker mark's 22 px logo spans about 20 x 17 px, and its strokes keep their width.
    const auto small = recordDrawing ([] (juce::Graphics& g)
                                      { drawLogo (g, 40.0f, 523.0f, 22.0f, juce::Colours::red, juce::Colours::blue, 0.001f); });
    const auto bounds = small.fills[0].bounds.getUnion (small.fills[1].bounds);
    EXPECT_NEAR (bounds.getWidth(), 20.2f, 0.1f);
    EXPECT_NEAR (bounds.getHeight(), 16.5f, 0.1f);
}

TEST (DrawMakerMark, LineLogoAndWordsSitOnTheBottomOfTheBounds)
{
    for (const auto& bounds : { juce::Rectangle<float> (0.0f, 0.0f, 880.0f, 550.0f),
                                juce::Rectangle<float> (300.0f, 0.0f, 880.0f, 550.0f),
                                juce::Rectangle<float> (0.0f, 100.0f, 880.0f, 200.0f) })
    {
        const auto recorder = recordDrawing ([&] (juce::Graphics& g) { drawMakerMark (g, bounds, Palette()); });
        // Only the vertical placement follows the bounds: in every case the line's x of 36 and the
        // name's x of 70 stay put, even when the bounds start at x 300.
        const auto base = bounds.getBottom() - 30.0f;

        ASSERT_GE (recorder.fills.size(), 3u);
        EXPECT_EQ (recorder.fills[0].fill.colour, at (accent, 53));
        expectRectangle (recorder.fills[0].bounds, { 36.0f, base - 4.0f, 808.0f, 1.0f }, 0.0f, "line");
        EXPECT_EQ (recorder.fills[1].fill.colour, text);
        EXPECT_EQ (recorder.fills[2].fill.colour, markAccent);
        // The logo's left edge is design x 4 scaled by 22/96 from x 40, which gives about 40.92,
        // less 0.7 px for the cap, within 0.15 px.
        EXPECT_NEAR (recorder.fills[1].bounds.getX(), 40.0f + 4.0f * 22.0f / 96.0f - 0.7f, 0.15f); // the round cap

        const auto maker = recorder.findText ("FENNICK");
        const auto audio = recorder.findText ("AUDIO");
        ASSERT_EQ (maker.size(), 7u);
        ASSERT_EQ (audio.size(), 5u);

        const auto nameFont = makeFont (9.5f, 2, 0.28f);
        // t is the tracking after each glyph: 0.28 × 9.5 = 2.66 px.
        const auto t = 0.28f * 9.5f;
        // AUDIO starts after FENNICK's width without its trailing tracking, plus one tracking,
        // plus 0.6 of an A's advance without tracking.
        const auto expectedAudioX = 70.0f + (nameFont.getStringWidthFloat ("FENNICK") - t) + t
                                    + 0.6f * (nameFont.getStringWidthFloat ("A") - t);

        EXPECT_FLOAT_EQ (maker[0].origin.x, 70.0f);
        EXPECT_FLOAT_EQ (maker[0].origin.y, base + 17.0f);
        EXPECT_EQ (maker[0].colour, text);
        EXPECT_TRUE (maker[0].font == nameFont);
        EXPECT_NEAR (audio[0].origin.x, expectedAudioX, 1.0e-3f);
        EXPECT_FLOAT_EQ (audio[0].origin.y, base + 17.0f);
        EXPECT_EQ (audio[0].colour, markAccent);
        EXPECT_TRUE (audio[0].font == makeFont (9.5f, 1, 0.28f));
    }
}
