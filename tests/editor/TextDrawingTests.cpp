/*
 * Checks the embedded typefaces, makeFont, drawTrackedText and drawTitle by drawing into a
 * DrawRecorder and comparing its recorded glyphs and fills (origins, colours, fonts) with widths
 * measured from the same fonts. recordText draws one string in a fixed colour. untrackedAdvance
 * takes off the tracking that getStringWidthFloat counts after every glyph. The tracking argument
 * of makeFont is a fraction of the em, so 0.1 at size 10 adds 1 pixel after each glyph.
 */
#include "EditorTestSupport.h"

using editortest::DrawRecorder;
using editortest::extentOf;

namespace
{
DrawRecorder recordText (const juce::String& text, const juce::Font& font, float x, float baselineY,
                         juce::Justification justification)
{
    DrawRecorder recorder;
    juce::Graphics g (recorder);
    // A distinct colour, so that a test can check that each glyph is drawn in the colour the
    // Graphics held.
    g.setColour (juce::Colour (0xff123456));
    drawTrackedText (g, text, font, x, baselineY, justification);
    return recorder;
}

/** The advance of one glyph without the font's tracking. */
float untrackedAdvance (const juce::Font& font, juce::juce_wchar character)
{
    // The width of a one-glyph string ends with that glyph's tracking, as the "LIFT" check shows:
    // four glyphs at 1 pixel each add 4 pixels.
    return font.getStringWidthFloat (juce::String::charToString (character)) - getTrailingTracking (font);
}
} // namespace

TEST (EmbeddedTypefaces, IndexesPickTheirWeightAndEveryOtherIndexGivesMedium)
{
    // Indexes 0 to 3 name the four weights; any index outside that range falls back to Medium.
    const std::vector<std::pair<int, juce::String>> cases {
        { 0, "ExtraLight" }, { 1, "Light" }, { 2, "Regular" }, { 3, "Medium" }, { -1, "Medium" }, { 4, "Medium" }
    };

    for (const auto& [index, style] : cases)
    {
        const auto typeface = getEmbeddedTypeface (index);
        ASSERT_NE (typeface, nullptr) << index;
        EXPECT_EQ (typeface->getName(), "Readex Pro") << index;
        EXPECT_EQ (typeface->getStyle(), style) << index;
    }

    // The fallback is the same shared typeface as index 3, not another one made alike.
    EXPECT_EQ (getEmbeddedTypeface (-1).get(), getEmbeddedTypeface (3).get());
    EXPECT_EQ (getEmbeddedTypeface (4).get(), getEmbeddedTypeface (3).get());
}

TEST (EmbeddedTypefaces, AreMadeOnceAndShared)
{
    const auto regular = getEmbeddedTypeface (2);
    const auto extraLight = getEmbeddedTypeface (0);

    EXPECT_EQ (getEmbeddedTypeface (2).get(), regular.get());
    EXPECT_EQ (getEmbeddedTypeface (0).get(), extraLight.get());
    // A font made with weight index 0 uses the shared ExtraLight typeface.
    EXPECT_EQ (makeFont (12.0f, 0, 0.0f).getTypefacePtr().get(), extraLight.get());
}

TEST (MakeFont, SizeIsTheEmSizeAndTrackingIsPixelsPerGlyph)
{
    for (const auto size : { 7.5f, 10.0f, 34.0f })
    {
        // The fonts' ascender is the em and their descender a quarter of it.
        const auto font = makeFont (size, 2, 0.0f);
        // For size 10, the height is 12.5 (ascent 10 plus a descender of 2.5), and the ascent is
        // exactly 10.
        EXPECT_NEAR (font.getHeight(), 1.25f * size, 1.0e-4f) << size;
        EXPECT_NEAR (font.getAscent(), size, 1.0e-4f) << size;
        // Tracking is not applied through the font's kerning factor, which stays 0 even for
        // tracked fonts.
        EXPECT_EQ (font.getExtraKerningFactor(), 0.0f) << size;
    }

    const auto tracked = makeFont (10.0f, 2, 0.1f);
    const auto plain = makeFont (10.0f, 2, 0.0f);
    EXPECT_NEAR (getTrailingTracking (tracked), 1.0f, 1.0e-5f);
    EXPECT_EQ (getTrailingTracking (plain), 0.0f);
    EXPECT_NEAR (tracked.getStringWidthFloat ("LIFT") - plain.getStringWidthFloat ("LIFT"), 4.0f, 1.0e-4f);
}

TEST (DrawTrackedText, EachGlyphIsFollowedByTheTracking)
{
    const auto font = makeFont (10.0f, 2, 0.1f);
    const auto recorder = recordText ("MIX", font, 20.0f, 30.0f, juce::Justification::left);
    const auto glyphs = recorder.findText ("MIX");
    ASSERT_EQ (glyphs.size(), 3u);

    // Only the steps between neighbours are checked: each is the glyph's own advance plus 1 pixel
    // (0.1 × 10). The last glyph has no follower, so its trailing tracking is not seen here.
    for (size_t i = 0; i + 1 < glyphs.size(); ++i)
        EXPECT_NEAR (glyphs[i + 1].origin.x - glyphs[i].origin.x,
                     untrackedAdvance (font, glyphs[i].character) + 1.0f, 1.0e-4f);

    EXPECT_EQ (glyphs[0].colour, juce::Colour (0xff123456));
}

TEST (DrawTrackedText, PlacesTheGlyphExtentWithoutTheTrailingTracking)
{
    struct Case
    {
        juce::Justification justification;
        float expectedLeft, expectedRight; // < 0: not checked
        bool centred;
    };

    // Tracking here is 0.2 × 10 = 2 pixels. The extent must leave it out, so right-justified text
    // ends at 100 and not 102.
    const auto font = makeFont (10.0f, 3, 0.2f);
    const std::vector<Case> cases {
        { juce::Justification::left, 100.0f, -1.0f, false },
        { juce::Justification::right, -1.0f, 100.0f, false },
        { juce::Justification::horizontallyCentred, -1.0f, -1.0f, true },
        { juce::Justification::centred, -1.0f, -1.0f, true },           // vertical flags do not move the baseline
        { juce::Justification::centredRight, -1.0f, 100.0f, false },
        { juce::Justification::bottomLeft, 100.0f, -1.0f, false },
    };

    for (const auto& c : cases)
    {
        const auto recorder = recordText ("Bus 12", font, 100.0f, 40.0f, c.justification);
        const auto extent = extentOf (recorder.findText ("Bus 12"));
        const auto flags = c.justification.getFlags();

        EXPECT_FLOAT_EQ (extent.baseline, 40.0f) << flags;

        if (c.expectedLeft >= 0.0f)
        {
            EXPECT_NEAR (extent.left, c.expectedLeft, 1.0e-4f) << flags;
        }

        if (c.expectedRight >= 0.0f)
        {
            EXPECT_NEAR (extent.right, c.expectedRight, 1.0e-3f) << flags;
        }

        if (c.centred)
        {
            EXPECT_NEAR ((extent.left + extent.right) * 0.5f, 100.0f, 1.0e-3f) << flags;
        }
    }
}

TEST (DrawTrackedText, EmptyTextDrawsNothingAndTheGraphicsStateIsKept)
{
    DrawRecorder recorder;
    juce::Graphics g (recorder);
    g.setColour (juce::Colours::red);
    const auto fontBefore = g.getCurrentFont();

    // Empty text must draw nothing, even when right-justified.
    drawTrackedText (g, {}, makeFont (10.0f, 2, 0.5f), 10.0f, 10.0f, juce::Justification::right);
    drawTrackedText (g, "A", makeFont (10.0f, 2, 0.5f), 10.0f, 10.0f, juce::Justification::left);
    g.fillRect (0, 0, 1, 1);

    // Only the glyph of "A" is recorded.
    EXPECT_EQ (recorder.glyphs.size(), 1u);
    ASSERT_EQ (recorder.fills.size(), 1u);
    // The fill is still red and the font unchanged, so drawTrackedText puts back the colour and
    // font it set.
    EXPECT_EQ (recorder.fills[0].fill.colour, juce::Colours::red);
    EXPECT_TRUE (g.getCurrentFont() == fontBefore);
}

TEST (DrawTitle, WordsFollowEachOtherWithAGapAndTheResultIsTheEndOfTheLast)
{
    DrawRecorder recorder;
    juce::Graphics g (recorder);
    const auto size = 20.0f;
    const auto end = drawTitle (g, 10.0f, 50.0f,
                                { { "LUM", juce::Colour (0xff010203) }, { "ETTA", juce::Colour (0xff040506) } }, size);

    const auto font = makeFont (size, 0, 0.42f);
    // At size 20 the tracking t is 8.4 pixels, and the gap between words is 0.41 × 20 = 8.2
    // pixels.
    const auto t = 0.42f * size;
    const auto w1 = font.getStringWidthFloat ("LUM");
    const auto w2 = font.getStringWidthFloat ("ETTA");

    const auto first = recorder.findText ("LUM");
    const auto second = recorder.findText ("ETTA");
    ASSERT_EQ (first.size(), 3u);
    ASSERT_EQ (second.size(), 4u);

    EXPECT_FLOAT_EQ (first[0].origin.x, 10.0f);
    // The second word starts after the first word's extent (w1 − t), that word's trailing tracking
    // t, and the gap. That comes to 10 + w1 + 8.2.
    EXPECT_NEAR (second[0].origin.x, 10.0f + (w1 - t) + t + 0.41f * size, 1.0e-3f);
    // The returned end includes the last word's trailing tracking, one t beyond its visible right
    // edge.
    EXPECT_NEAR (end, second[0].origin.x + w2, 1.0e-3f);
    EXPECT_NEAR (extentOf (second).right + t, end, 1.0e-3f);
    EXPECT_EQ (first[0].colour, juce::Colour (0xff010203));
    EXPECT_EQ (second[0].colour, juce::Colour (0xff040506));
    EXPECT_TRUE (first[0].font == font);
    EXPECT_EQ (first[0].font.getTypefaceStyle(), "ExtraLight");

    juce::Graphics g2 (recorder);
    // An empty word list returns the start x unchanged.
    EXPECT_FLOAT_EQ (drawTitle (g2, 33.0f, 50.0f, {}, size), 33.0f);
    // This adds nothing: the 7 glyphs are the 3 of "LUM" and the 4 of "ETTA" from the first call.
    EXPECT_EQ (recorder.glyphs.size(), 7u);
}
