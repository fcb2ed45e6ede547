/*
 * Paints ResponseDisplay, through a fixture that gives it its own processor, into a DrawRecorder.
 * The recorded fills, paths and glyphs are then matched against values from the formulas the
 * display exposes: frequencyToX, buildResponsePath, groupDelayMs, and
 * LumettaProcessor::responseDb. At the default 702 × 190 the tone plot is (36, 8, 656, 112), with
 * 0 dB at y 64 and 4 px per dB. The delay plot maps 0..3 ms onto y 181..144. Parameters are
 * changed through the host-notifying path, so the next recorded paint shows them.
 */
#include "EditorTestSupport.h"

#include <algorithm>

using editortest::DrawRecorder;
using editortest::extentOf;

namespace
{
const juce::Colour accent { 0xffd8c8aa };
// Colour of the time-align label, the delay stroke and the delay text; delayText also uses it to
// pick out glyphs.
const juce::Colour definitionColour { 0xff8fbfb0 };
const juce::Colour dimText { 0xffa0959f };

/** A display on its own processor, at the editor's size unless told otherwise. */
struct DisplayFixture
{
    // The coordinates in most tests below assume these defaults.
    explicit DisplayFixture (int width = 702, int height = 190)
    {
        display.setSize (width, height);
    }

    // Takes the value in the parameter's own range and converts it to the 0..1 form
    // setValueNotifyingHost expects. The id must name an existing parameter.
    void set (const char* id, float value)
    {
        auto& parameter = *processor.parameters.getParameter (id);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    DrawRecorder record()
    {
        DrawRecorder recorder;
        editortest::recordPaint (display, recorder);
        return recorder;
    }

    // Spaces leave no glyphs, so the words come back joined, as in "lows2.5msbehindhighs". The
    // Regular-style filter keeps the "TIME ALIGN" label out, although it shares the colour.
    juce::String delayText()
    {
        const auto recorder = record();
        juce::String text;

        for (auto& glyph : recorder.glyphs)
            if (glyph.colour == definitionColour && glyph.font.getTypefaceStyle() == "Regular")
                text << juce::String::charToString (glyph.character);

        return text;
    }

    LumettaProcessor processor;
    ResponseDisplay display { processor };
};

// Keeps only the start and line-to points, so it fits the straight-segment paths these tests
// inspect; curve and close elements are skipped.
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it (path);

    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });

    return points;
}

// Grid columns are the 1 px wide, pathless rectangles in this colour. The width test keeps out the
// dB lines and the separator, which share the colour.
std::vector<DrawRecorder::Fill> columnsOf (const DrawRecorder& recorder)
{
    std::vector<DrawRecorder::Fill> columns;

    for (auto& fill : recorder.fillsInColour (juce::Colour (0x0dffffff)))
        if (fill.path.isEmpty() && fill.bounds.getWidth() == 1.0f)
            columns.push_back (fill);

    return columns;
}
} // namespace

TEST (ResponseDisplay, TooltipAndBackground)
{
    DisplayFixture f;
    EXPECT_EQ (f.display.getTooltip(),
               "Top: the tone change. The dim curve is the steady setting; the bright one moves as Process lifts the "
               "highs on each attack.\nBottom: how far each frequency is delayed behind the highs (Definition).");

    const auto recorder = f.record();
    ASSERT_FALSE (recorder.fills.empty());
    // The background is the first fill and covers the whole component.
    EXPECT_EQ (recorder.fills[0].fill.colour, juce::Colour (0x5c000000));
    EXPECT_EQ (recorder.fills[0].bounds, juce::Rectangle<float> (0.0f, 0.0f, 702.0f, 190.0f));
}

TEST (ResponseDisplay, GridAtTheEditorsSize)
{
    DisplayFixture f;
    const auto recorder = f.record();

    // Frequency columns from the top of the tone panel (8) to 14 px above its bottom (120).
    const std::vector<std::pair<int, juce::String>> columns {
        { 123, "50" }, { 189, "100" }, { 255, "200" }, { 342, "500" },
        { 408, "1k" }, { 473, "2k" }, { 560, "5k" }, { 626, "10k" }
    };
    // Each column's x is frequencyToX rounded to a whole pixel: 50 Hz maps to 123.02, drawn at
    // 123.
    const auto drawnColumns = columnsOf (recorder);
    ASSERT_EQ (drawnColumns.size(), columns.size());

    const juce::Rectangle<float> toneArea (36.0f, 8.0f, 656.0f, 112.0f);
    const auto gridFont = makeFont (7.5f, 2, 0.0f);

    for (size_t i = 0; i < columns.size(); ++i)
    {
        const auto& [x, label] = columns[i];
        EXPECT_EQ (drawnColumns[i].bounds, juce::Rectangle<float> ((float) x, 8.0f, 1.0f, 98.0f)) << label;

        const auto glyphs = recorder.findText (label);
        ASSERT_FALSE (glyphs.empty()) << label;
        const auto extent = extentOf (glyphs);
        // A "k" label is scaled by 1000, so "1k" gives 1000 Hz. Labels centre on the exact
        // frequency x, not on the rounded column.
        EXPECT_NEAR ((extent.left + extent.right) * 0.5f, f.display.frequencyToX (label.getDoubleValue() * (label.endsWith ("k") ? 1000.0 : 1.0), toneArea), 1.0e-3f) << label;
        EXPECT_FLOAT_EQ (extent.baseline, 117.0f) << label;
        EXPECT_EQ (glyphs[0].colour, dimText) << label;
        EXPECT_TRUE (glyphs[0].font == gridFont) << label;
    }

    // dB lines across the plot, the 0 dB line brighter; labels end at x 28.
    const std::vector<std::tuple<float, juce::String, juce::uint32>> lines {
        { 16.0f, "+12", 0x0dffffff }, { 40.0f, "+6", 0x0dffffff }, { 64.0f, "0", 0x1affffff },
        { 88.0f, "-6", 0x0dffffff }, { 112.0f, "-12", 0x0dffffff }
    };

    // Each line's y is 64 − dB × 4: +12 dB lands at 16 and −6 dB at 88.
    for (const auto& [y, label, colour] : lines)
    {
        const auto drawn = recorder.fillsAt ({ 36.0f, y, 656.0f, 1.0f });
        ASSERT_EQ (drawn.size(), 1u) << label;
        EXPECT_EQ (drawn[0].fill.colour, juce::Colour (colour)) << label;

        const auto glyphs = recorder.findText (label, y + 3.0f);
        ASSERT_FALSE (glyphs.empty()) << label;
        EXPECT_NEAR (extentOf (glyphs).right, 28.0f, 1.0e-3f) << label;
    }

    // The separator 6 px above the time-align panel, which starts at y 128.
    const auto separator = recorder.fillsAt ({ 36.0f, 122.0f, 656.0f, 1.0f });
    // One 1 px line at y 122 across the plot width.
    ASSERT_EQ (separator.size(), 1u);
    EXPECT_EQ (separator[0].fill.colour, juce::Colour (0x0dffffff));

    const auto tone = recorder.findText ("TONE");
    const auto align = recorder.findText ("TIME ALIGN");
    ASSERT_FALSE (tone.empty());
    ASSERT_FALSE (align.empty());
    // Both panel titles start at x 48; their baselines are 19 and 140.
    EXPECT_EQ (tone[0].origin, juce::Point<float> (48.0f, 19.0f));
    EXPECT_EQ (tone[0].colour, juce::Colour (0xffeee7e3));
    EXPECT_TRUE (tone[0].font == makeFont (9.69f, 3, 0.112f));
    EXPECT_EQ (align[0].origin, juce::Point<float> (48.0f, 140.0f));
    EXPECT_EQ (align[0].colour, definitionColour);

    // The default Definition reads 2.5 ms. The text is right-aligned 6 px inside the plot's right
    // edge (692 − 6 = 686), on the label's baseline.
    const auto value = recorder.findText ("lows 2.5 ms behind highs");
    ASSERT_FALSE (value.empty()) << recorder.allText();
    EXPECT_NEAR (extentOf (value).right, 686.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (extentOf (value).baseline, 140.0f);
    EXPECT_TRUE (value[0].font == makeFont (8.5f, 2, 0.02f));
}

TEST (ResponseDisplay, CurvesTheirColoursAndTheDelayPlot)
{
    DisplayFixture f;
    const auto recorder = f.record();

    // Each curve is recorded as exactly one fill in its own colour, which lets these tests find
    // curves by colour.
    EXPECT_EQ (recorder.fillsInColour (juce::Colour (0x0fd8c8aa)).size(), 1u); // steady fill
    EXPECT_EQ (recorder.fillsInColour (juce::Colour (0x73d8c8aa)).size(), 1u); // steady stroke
    EXPECT_EQ (recorder.fillsInColour (accent).size(), 1u);                   // live stroke
    EXPECT_EQ (recorder.fillsInColour (definitionColour).size(), 1u);         // delay stroke

    // The delay fill runs from the plot's bottom corner through 329 points to the other corner.
    const auto delayFills = recorder.fillsInColour (juce::Colour (0x248fbfb0));
    ASSERT_EQ (delayFills.size(), 1u);
    const auto points = pointsOf (delayFills[0].path);
    // 656 px sampled every 2 px gives 329 points (j = 0, 2, …, 656), plus the two corners at the
    // plot's bottom, y 182.
    ASSERT_EQ (points.size(), 1u + 329u + 1u);
    EXPECT_EQ (points.front(), juce::Point<float> (36.0f, 182.0f));
    EXPECT_EQ (points.back(), juce::Point<float> (692.0f, 182.0f));

    for (size_t i = 1; i + 1 < points.size(); ++i)
    {
        const auto j = (int) (i - 1) * 2;
        const auto frequency = 20.0 * std::pow (1000.0, j / 656.0);
        // The plotted delay is clamped to 0..3 ms, so values outside that range would run along
        // the panel's edges.
        const auto ms = juce::jlimit (0.0, 3.0, ResponseDisplay::groupDelayMs (frequency, 1.0, 48000.0));
        ASSERT_FLOAT_EQ (points[i].x, 36.0f + (float) j);
        ASSERT_NEAR (points[i].y, 181.0f - (float) (ms / 3.0) * 37.0f, 1.0e-4f);
    }

    // The curve starts near 2.68 ms, falls toward 0 and stays below the 3 ms top (y 144).
    EXPECT_NEAR (points[1].y, 181.0f - 2.68f / 3.0f * 37.0f, 0.2f);
    // By 20 kHz the delay is close to zero, which sits at y 181.
    EXPECT_NEAR (points[points.size() - 2].y, 181.0f, 0.1f);

    for (auto& point : points)
        EXPECT_GT (point.y, 144.0f);
}

TEST (ResponseDisplay, BuildResponsePathSweepsOnePointPerPixel)
{
    DisplayFixture f;
    const juce::Rectangle<float> area (36.0f, 8.0f, 656.0f, 112.0f);
    const auto points = pointsOf (f.display.buildResponsePath (area, 48000.0, 1.0, 12.0, 1.0, 14.0));
    // One point per pixel from 0 to the width inclusive: 656 px gives 657 points, log-spaced from
    // 20 Hz to 20 kHz.
    ASSERT_EQ (points.size(), 657u);

    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto frequency = 20.0 * std::pow (1000.0, (double) i / 656.0);
        const auto db = juce::jlimit (-14.0, 14.0, LumettaProcessor::responseDb (frequency, 48000.0, 1.0, 12.0, 1.0));
        ASSERT_FLOAT_EQ (points[i].x, 36.0f + (float) i);
        // The last argument, 14, is the dB range; it maps ±14 dB onto the 56 px above and below y
        // 64.
        ASSERT_NEAR (points[i].y, 64.0f - (float) (db / 14.0) * 56.0f, 1.0e-4f);
    }

    // Out-of-range values run along the edges: +14 dB on the top, -14 dB on the bottom.
    const auto top = pointsOf (f.display.buildResponsePath (area, 48000.0, 0.0, 60.0, 1.0, 14.0));
    // A lift of 60 or −200 dB drives the curve past ±14, so its points stick to the plot's top (8)
    // and bottom (120).
    const auto bottom = pointsOf (f.display.buildResponsePath (area, 48000.0, 0.0, -200.0, 1.0, 14.0));
    const auto byY = [] (auto a, auto b) { return a.y < b.y; };
    EXPECT_FLOAT_EQ (std::min_element (top.begin(), top.end(), byY)->y, 8.0f);
    EXPECT_FLOAT_EQ (std::max_element (bottom.begin(), bottom.end(), byY)->y, 120.0f);

    EXPECT_FLOAT_EQ (f.display.frequencyToX (20.0, area), 36.0f);
    EXPECT_FLOAT_EQ (f.display.frequencyToX (20000.0, area), 692.0f);
    // 36 + 656 × log(50/20) / log(1000) = 36 + 656 × 0.1327 ≈ 123.02.
    EXPECT_NEAR (f.display.frequencyToX (50.0, area), 123.02f, 0.01f);
}

// The display keeps what a sweep needs between calls; each call, whatever came
// before it, must give exactly the points of a sweep computed afresh.
TEST (ResponseDisplay, EverySweepIsTheSweepOfItsOwnInputs)
{
    struct Sweep
    {
        float width;
        double sampleRate, loContour, liftDb, mix;
    };

    const Sweep sweeps[] = {
        { 656.0f, 48000.0, 0.25, 1.89, 1.0 },
        { 656.0f, 48000.0, 0.25, 4.5, 1.0 },   // the lift alone moves
        { 656.0f, 48000.0, 0.25, 4.5, 0.3 },   // the mix alone
        { 656.0f, 48000.0, 0.8, 4.5, 0.3 },    // Lo Contour alone
        { 656.0f, 96000.0, 0.8, 4.5, 0.3 },    // the rate alone
        { 300.0f, 96000.0, 0.8, 4.5, 0.3 },    // the width alone
        { 656.0f, 48000.0, 0.25, 1.89, 1.0 },  // back to the first
    };

    DisplayFixture f;

    for (const auto& sweep : sweeps)
    {
        const juce::Rectangle<float> area (36.0f, 8.0f, sweep.width, 112.0f);
        const auto points = pointsOf (f.display.buildResponsePath (area, sweep.sampleRate, sweep.loContour,
                                                                   sweep.liftDb, sweep.mix, 14.0));
        // The width is truncated to whole pixels, so a width of 300 gives 301 points.
        const auto n = (int) sweep.width;
        ASSERT_EQ (points.size(), (size_t) n + 1);

        for (int i = 0; i <= n; ++i)
        {
            const auto frequency = 20.0 * std::pow (1000.0, (double) i / (double) n);
            const auto db = juce::jlimit (-14.0, 14.0, LumettaProcessor::responseDb (frequency, sweep.sampleRate, sweep.loContour,
                                                                                    sweep.liftDb, sweep.mix));
            // Exact equality rather than a tolerance, so any state carried over from the previous
            // sweep shows up as a mismatch.
            ASSERT_EQ (points[(size_t) i].y, 64.0f - (float) (db / 14.0) * 56.0f) << "width " << sweep.width << ", point " << i;
        }
    }
}

TEST (ResponseDisplay, SteadyCurveIsTheSameInBothModesAndTheLiveCurveFollowsTheLift)
{
    const auto strokeBounds = [] (DisplayFixture& f, juce::Colour colour)
    {
        const auto fills = f.record().fillsInColour (colour);
        return fills.empty() ? juce::Rectangle<float>() : fills[0].bounds;
    };

    DisplayFixture track, bus;
    for (auto* f : { &track, &bus })
        f->set ("process", 1.0f);

    // The steady curve's vertical extent must not depend on this parameter, with Process at its
    // maximum in both fixtures.
    bus.set ("mode", 1.0f);
    const auto trackSteady = strokeBounds (track, juce::Colour (0x73d8c8aa));
    const auto busSteady = strokeBounds (bus, juce::Colour (0x73d8c8aa));
    EXPECT_NEAR (trackSteady.getY(), busSteady.getY(), 1.0e-3f);
    EXPECT_NEAR (trackSteady.getBottom(), busSteady.getBottom(), 1.0e-3f);

    // No lift, no contour: the live curve lies on the 0 dB line.
    DisplayFixture flat;
    flat.set ("locontour", 0.0f);
    const auto flatLive = strokeBounds (flat, accent);
    EXPECT_NEAR (flatLive.getCentreY(), 64.0f, 0.01f);
    // The height limit only leaves room for the stroke's own width around a flat line.
    EXPECT_LT (flatLive.getHeight(), 1.7f);

    // Writing the processor's atomic directly moves the live curve on the next paint. 12 dB is 48
    // px, so the curve must rise more than 40 px (10 dB) above 0 dB.
    flat.processor.liftDb.store (12.0f);
    EXPECT_LT (strokeBounds (flat, accent).getY(), 64.0f - 40.0f);
}

TEST (ResponseDisplay, DelayTextFollowsDefinitionAndIsOffBelowAThreshold)
{
    struct Case
    {
        float definition;
        double sampleRate;
        juce::String text; // without blanks, as drawn
    };

    const std::vector<Case> cases {
        { 1.0f, 48000.0, "lows2.5msbehindhighs" },
        { 0.5f, 48000.0, "lows1.3msbehindhighs" },
        { 0.25f, 48000.0, "lows0.7msbehindhighs" },
        { 1.0f, 44100.0, "lows2.5msbehindhighs" },
        { 0.5f, 44100.0, "lows1.3msbehindhighs" },
        { 0.25f, 44100.0, "lows0.7msbehindhighs" },
        { 0.005f, 48000.0, "off" }, // the parameter's float 0.005 lies just below the threshold
        { 0.0049f, 48000.0, "off" },
        { 0.0005f, 48000.0, "off" },
        { 0.0f, 48000.0, "off" },
        { 0.0051f, 48000.0, "lows0.0msbehindhighs" },
    };

    for (const auto& c : cases)
    {
        DisplayFixture f;
        // The sample rate is stored before Definition changes, so the next paint reads both. 44.1
        // and 48 kHz give the same text.
        f.processor.displaySampleRate.store (c.sampleRate);
        f.set ("definition", c.definition);
        // A fresh fixture per case keeps earlier settings out of each result.
        EXPECT_EQ (f.delayText(), c.text) << c.definition << " at " << c.sampleRate;
    }
}

TEST (ResponseDisplay, GroupDelayOfTheAlignmentStages)
{
    EXPECT_NEAR (ResponseDisplay::groupDelayMs (50.0, 1.0, 48000.0), 2.469, 0.001);
    // 2.68 ms at 20 Hz is where the delay plot's first point starts.
    EXPECT_NEAR (ResponseDisplay::groupDelayMs (20.0, 1.0, 48000.0), 2.68, 0.01);
    EXPECT_LT (ResponseDisplay::groupDelayMs (20000.0, 1.0, 48000.0), 0.01);

    // Below 0.001 every stage passes straight through; from 0.005 up to about
    // 0.006 at 48 kHz the corners still lie above 0.49 x the sample rate.
    for (const auto definition : { 0.0, 0.0009, 0.005, 0.0059 })
    {
        const auto delay = ResponseDisplay::groupDelayMs (50.0, definition, 48000.0);
        EXPECT_EQ (delay, 0.0) << definition;
        // Exactly +0.0: signbit rejects a −0.0 that EXPECT_EQ would accept.
        EXPECT_FALSE (std::signbit (delay)) << definition;
    }

    // At 96 kHz a Definition of 0.004 already delays the lows a little.
    const auto small = ResponseDisplay::groupDelayMs (50.0, 0.004, 96000.0);
    // At 96 kHz the same small Definition gives a delay just above zero, while 0.0059 gives none
    // at 48 kHz.
    EXPECT_GT (small, 0.0);
    EXPECT_LT (small, 0.01);
}

TEST (ResponseDisplay, ShortAndNarrowDisplaysKeepTheirLabels)
{
    // 16 px high: neither panel has height, no grid columns, labels stay at their baselines.
    DisplayFixture shortDisplay (702, 16);
    const auto shortRecorder = shortDisplay.record();
    // At 16 px high the panels have no height left, so no columns are drawn.
    EXPECT_TRUE (columnsOf (shortRecorder).empty());
    EXPECT_FLOAT_EQ (extentOf (shortRecorder.findText ("10k")).baseline, 5.0f);
    EXPECT_FLOAT_EQ (extentOf (shortRecorder.findText ("TIME ALIGN")).baseline, 20.0f);
    const auto live = shortRecorder.fillsInColour (accent);
    ASSERT_EQ (live.size(), 1u);
    // The tone plot's height collapses to zero at its top, y 8, so the live curve runs flat along
    // it.
    EXPECT_NEAR (live[0].bounds.getCentreY(), 8.0f, 0.01f);

    // 46 px wide: no plot width, so no dB lines, no curves, and the value text ends at x 30.
    DisplayFixture narrow (46, 190);
    const auto narrowRecorder = narrow.record();
    // Plot width 46 − 36 − 10 = 0. The 0 dB line is gone, but the separator is still issued with
    // zero width.
    EXPECT_TRUE (narrowRecorder.fillsAt ({ 36.0f, 64.0f, 0.0f, 1.0f }).empty());
    EXPECT_EQ (narrowRecorder.fillsAt ({ 36.0f, 122.0f, 0.0f, 1.0f }).size(), 1u);
    EXPECT_TRUE (narrowRecorder.fillsInColour (accent).empty());
    // The value text still right-aligns 6 px inside the plot's right edge: 36 + 0 − 6 = 30.
    EXPECT_NEAR (extentOf (narrowRecorder.findText ("lows 2.5 ms behind highs")).right, 30.0f, 1.0e-3f);
}
