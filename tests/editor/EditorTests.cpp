/*
 * Tests the plug-in's editor as a host opens it: its fixed layout and child order, its tooltips
 * and what its paint draws. It also covers how its timer eases the lift meter and lamp toward the
 * processor's readouts and keeps the mode buttons in step, the gestures a mode click sends, and
 * whether kept pixels and repaint areas agree with a paint from scratch. Most tests build an
 * EditorFixture, set the processor's atomics or parameters directly, and drive the timer with tick
 * instead of waiting. They then read a DrawRecorder paint, a pixel snapshot or a RepaintRecorder.
 * The helpers pick fills out of a recording by colour, position or size, so a moved or recoloured
 * element shows up as a missing one.
 */
#include "EditorTestSupport.h"

#include "editor/LumettaLookAndFeel.h"

using editortest::DrawRecorder;
using editortest::EditorFixture;
using editortest::extentOf;

namespace
{
const juce::Colour accent { 0xffd8c8aa };
const juce::Colour text { 0xffeee7e3 };

/** The LIFT meter's bar (accent, 6 px wide at x 803) as painted, if any. */
std::optional<juce::Rectangle<float>> meterBar (const DrawRecorder& recorder)
{
    // The bar is told apart from other accent fills by its x and width alone; its top and height
    // vary with the lift.
    for (auto& fill : recorder.fillsInColour (accent))
        if (std::abs (fill.bounds.getX() - 803.0f) < 0.01f && std::abs (fill.bounds.getWidth() - 6.0f) < 0.01f)
            return fill.bounds;

    return {};
}

/** The meter's marker line (text colour, 10 x 1 at x 801), if any. */
std::optional<juce::Rectangle<float>> meterMarker (const DrawRecorder& recorder)
{
    // Matched exactly on x, width and height; only its y moves with the peak.
    for (auto& fill : recorder.fillsInColour (text))
        if (fill.bounds.getX() == 801.0f && fill.bounds.getWidth() == 10.0f && fill.bounds.getHeight() == 1.0f)
            return fill.bounds;

    return {};
}

/** The lamp's core: the 9 x 9 fill centred on (824, 48). */
juce::Colour lampCore (const DrawRecorder& recorder)
{
    // When several fills share the core's bounds the last one drawn is taken; an empty colour
    // means no core was drawn.
    const auto cores = recorder.fillsAt ({ 819.5f, 43.5f, 9.0f, 9.0f });
    return cores.empty() ? juce::Colour() : cores.back().fill.colour;
}

/** The meter's value text as drawn (blanks are not drawn). */
juce::String meterValueText (const DrawRecorder& recorder)
{
    juce::String result;

    for (auto& glyph : recorder.glyphs)
        if (glyph.origin.y == 292.0f)
            result << juce::String::charToString (glyph.character);

    return result;
}

void tick (LumettaEditor& editor, int times = 1)
{
    // Calls the timer callback directly, so each call is exactly one step of the easing, with no
    // dependence on wall time.
    for (int i = 0; i < times; ++i)
        editor.timerCallback();
}
} // namespace

TEST (Editor, LayoutAtItsFixedSize)
{
    EditorFixture f;
    EXPECT_EQ (f.editor->getWidth(), 880);
    EXPECT_EQ (f.editor->getHeight(), 550);
    EXPECT_FALSE (f.editor->isResizable());

    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> places {
        { &f.versionTag(), { 544, 528, 300, 14 } },
        { &f.responseDisplay(), { 44, 108, 702, 190 } },
        { &f.processKnob(), { 211, 332, 190, 164 } },
        { &f.loContourKnob(), { 61, 358, 140, 128 } },
        { &f.definitionKnob(), { 411, 358, 140, 128 } },
        { &f.mixKnob(), { 598, 346, 120, 92 } },
        { &f.outputKnob(), { 718, 346, 120, 92 } },
        { &f.trackButton(), { 636, 464, 76, 22 } },
        { &f.busButton(), { 724, 464, 76, 22 } },
    };

    for (const auto& [component, place] : places)
    {
        EXPECT_EQ (component->getBounds(), place) << component->getName();
        EXPECT_TRUE (component->isVisible());
    }

    // The painted areas: three panels (their bodies are the gradient fills) and the lamp.
    const auto recorder = f.record();

    // Each panel's body is a gradient fill with exactly the panel's bounds, so finding one marks
    // the panel there.
    for (const auto& area : { juce::Rectangle<float> (768.0f, 100.0f, 76.0f, 206.0f),
                              juce::Rectangle<float> (36.0f, 322.0f, 540.0f, 176.0f),
                              juce::Rectangle<float> (592.0f, 322.0f, 252.0f, 176.0f) })
    {
        const auto fills = recorder.fillsAt (area);
        EXPECT_TRUE (std::any_of (fills.begin(), fills.end(), [] (auto& fill) { return fill.fill.isGradient(); }))
            << area.toString();
    }

    EXPECT_EQ (recorder.fillsAt ({ 819.5f, 43.5f, 9.0f, 9.0f }).size(), 1u); // the lamp's core on (824, 48)
    // Both captions sit on baseline 340, 14 px in from their panels' left edges (36 + 14 and 592 +
    // 14).
    EXPECT_EQ (recorder.findText ("CLARITY", 340.0f)[0].origin, juce::Point<float> (50.0f, 340.0f));
    EXPECT_EQ (recorder.findText ("OUTPUT", 340.0f)[0].origin, juce::Point<float> (606.0f, 340.0f));
}

TEST (Editor, ChildrenStackFromTheDisplayToTheBusButtonAndShareTheLookAndFeel)
{
    EditorFixture f;
    const std::vector<juce::Component*> expectedOrder {
        &f.versionTag(), &f.responseDisplay(), &f.loContourKnob(), &f.processKnob(), &f.definitionKnob(),
        &f.mixKnob(), &f.outputKnob(), &f.trackButton(), &f.busButton()
    };

    std::vector<juce::Component*> visibleChildren;
    juce::TooltipWindow* tooltipWindow = nullptr;

    // The tooltip window is a child too but hidden, so it is set aside, and the visible children
    // must match the expected stacking exactly.
    for (auto* child : f.editor->getChildren())
    {
        if (auto* window = dynamic_cast<juce::TooltipWindow*> (child))
            tooltipWindow = window;
        else if (child->isVisible())
            visibleChildren.push_back (child);
    }

    EXPECT_EQ (visibleChildren, expectedOrder);
    ASSERT_NE (tooltipWindow, nullptr);
    EXPECT_FALSE (tooltipWindow->isVisible());
    EXPECT_TRUE (tooltipWindow->isAlwaysOnTop());

    // One look-and-feel object is shared: each child, and the process knob's inner slider, points
    // at the editor's own.
    EXPECT_NE (dynamic_cast<LumettaLookAndFeel*> (&f.editor->getLookAndFeel()), nullptr);

    for (auto* child : expectedOrder)
        EXPECT_EQ (&child->getLookAndFeel(), &f.editor->getLookAndFeel());

    EXPECT_EQ (&f.processKnob().slider.getLookAndFeel(), &f.editor->getLookAndFeel());
    // The timer runs from construction at 25 ms; the other tests call its callback directly
    // instead.
    EXPECT_TRUE (f.editor->isTimerRunning());
    EXPECT_EQ (f.editor->getTimerInterval(), 25);
}

TEST (Editor, TooltipsOfTheKnobsAndButtons)
{
    EditorFixture f;
    EXPECT_TRUE (f.processKnob().slider.getTooltip().startsWith ("The main control. Lifts the highs"));
    EXPECT_TRUE (f.processKnob().slider.getTooltip().endsWith ("Material that's already bright gets less."));
    EXPECT_EQ (f.loContourKnob().slider.getTooltip(),
               "Tightens the low end: a firm bass shelf around 75 Hz, with a gentle dip in the muddy 300 Hz region.");
    EXPECT_TRUE (f.definitionKnob().slider.getTooltip().startsWith ("Time alignment. Lets the lows fall in"));
    EXPECT_EQ (f.mixKnob().slider.getTooltip(), "Blend between the time-aligned dry signal and the processed one.");
    EXPECT_TRUE (f.outputKnob().slider.getTooltip().endsWith ("so set the level here or with the fader."));
    EXPECT_EQ (f.trackButton().getTooltip(),
               "Track mode: Process reacts quickly, to every pick and consonant. Best on single instruments and vocals.");
    EXPECT_EQ (f.busButton().getTooltip(),
               "Bus mode: Process reacts more slowly and gently, so a group or full mix stays steady.");
    // Only the part before the first colon is pinned.
    EXPECT_EQ (f.responseDisplay().getTooltip().upToFirstOccurrenceOf (":", false, false), "Top");
}

TEST (Editor, PaintsBackgroundHeaderTitleSubtitleAndModeCaption)
{
    EditorFixture f;
    const auto recorder = f.record();

    ASSERT_FALSE (recorder.fills.empty());
    // The background is the first fill, a gradient over the whole 880 × 550 editor that ends at y
    // 550.
    const auto& background = recorder.fills[0];
    EXPECT_EQ (background.bounds, juce::Rectangle<float> (0.0f, 0.0f, 880.0f, 550.0f));
    ASSERT_TRUE (background.fill.isGradient());
    EXPECT_EQ (background.fill.gradient->getColourAtPosition (0.0), juce::Colour (0xff29282b));
    EXPECT_EQ (background.fill.gradient->getColourAtPosition (1.0), juce::Colour (0xff111012));
    EXPECT_EQ (background.fill.gradient->point2, juce::Point<float> (0.0f, 550.0f));

    // The header rule is a single 1 px fill across the full width at y 84.
    const auto header = recorder.fillsAt ({ 0.0f, 84.0f, 880.0f, 1.0f });
    ASSERT_EQ (header.size(), 1u);
    EXPECT_EQ (header[0].fill.colour, juce::Colour (0x59d8c8aa));

    const auto title = recorder.findText ("LUMETTA");
    ASSERT_EQ (title.size(), 7u);
    EXPECT_EQ (title[0].origin, juce::Point<float> (40.0f, 48.0f));
    EXPECT_EQ (title[0].colour, juce::Colour (0xffeeebe6));
    EXPECT_TRUE (title[0].font == makeFont (34.0f, 0, 0.42f));

    const auto subtitle = recorder.findText ("SONIC CLARITY PROCESSOR");
    ASSERT_FALSE (subtitle.empty());
    EXPECT_EQ (subtitle[0].origin, juce::Point<float> (41.0f, 66.0f));
    EXPECT_EQ (subtitle[0].colour, juce::Colour (0xffa0959f));
    EXPECT_TRUE (subtitle[0].font == makeFont (9.0f, 3, 0.2f));

    const auto mode = recorder.findText ("MODE");
    ASSERT_EQ (mode.size(), 4u);
    const auto modeExtent = extentOf (mode);
    // Centred rather than left-aligned: the midpoint between the first glyph's origin and the last
    // glyph's advance lies on x 718, halfway between the track button's left edge (636) and the
    // bus button's right edge (724 + 76 = 800).
    EXPECT_NEAR ((modeExtent.left + modeExtent.right) * 0.5f, 718.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (modeExtent.baseline, 455.0f);
    EXPECT_EQ (mode[0].colour, juce::Colour (0xffa0959f));
    EXPECT_TRUE (mode[0].font == makeFont (9.12f, 3, 0.098f));

    // The maker mark lies on the editor's bottom, on baseline 550 − 30 + 17 = 537.
    EXPECT_FALSE (recorder.findText ("FENNICK", 537.0f).empty());
}

TEST (Editor, LiftMeterMapsDecibelsOntoItsTrack)
{
    EditorFixture f;
    const auto recorder = f.record();

    const auto label = recorder.findText ("LIFT");
    ASSERT_EQ (label.size(), 4u);
    const auto labelExtent = extentOf (label);
    // LIFT is centred on x 806, the middle of the 10 px track from 801 to 811 and of the meter
    // panel (768 + 76 / 2).
    EXPECT_NEAR ((labelExtent.left + labelExtent.right) * 0.5f, 806.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (labelExtent.baseline, 124.0f);
    EXPECT_EQ (label[0].colour, text);
    EXPECT_TRUE (label[0].font == makeFont (9.12f, 3, 0.084f));

    // The track is 10 × 140 from y 134; within it, 0 dB sits at y 272 and 12 dB at y 136.
    const auto track = recorder.fillsAt ({ 801.0f, 134.0f, 10.0f, 140.0f });
    ASSERT_EQ (track.size(), 1u);
    EXPECT_EQ (track[0].fill.colour, juce::Colour (0x61000000));

    // value in dB -> bar top (0 dB at y 272, 12 dB at y 136); none when 0.5 px or shorter.
    struct Case
    {
        float lift, peak;
        std::optional<float> barTop, markerY;
    };

    // Worked at 136 / 12 ≈ 11.33 px per dB: a lift of 6 gives 272 − 68 = 204, a lift of 3 gives
    // 238, and 20 clamps to 136. The 1 px marker is centred on its level, so a peak of 9 lands at
    // 170 − 0.5 = 169.5. A lift of 0.04 is only 0.45 px, too short for a bar, yet a peak of 0.04
    // still gets a marker at 272 − 0.45 − 0.5. A peak of 0 or below gets none.
    const std::vector<Case> cases {
        { 6.0f, 9.0f, 204.0f, 169.5f },
        { 12.0f, 12.0f, 136.0f, 135.5f },
        { 20.0f, 30.0f, 136.0f, 135.5f },
        { 3.0f, 0.0f, 238.0f, {} },
        { 0.0f, -2.0f, {}, {} },
        { 0.04f, 0.04f, {}, 271.0468f },
    };

    for (const auto& c : cases)
    {
        // A fresh editor for each case, so the easing always starts from the same place.
        EditorFixture meter;
        meter.processor.liftDb.store (c.lift);
        meter.processor.liftPeakDb.store (c.peak);
        // Forty halving ticks leave the meter within 2^-40 of its target, so the expected tops are
        // the settled values.
        tick (*meter.editor, 40);
        const auto painted = meter.record();

        const auto bar = meterBar (painted);
        ASSERT_EQ (bar.has_value(), c.barTop.has_value()) << c.lift;

        if (bar)
        {
            EXPECT_NEAR (bar->getY(), *c.barTop, 1.0e-3f) << c.lift;
            EXPECT_NEAR (bar->getBottom(), 272.0f, 1.0e-3f) << c.lift;
        }

        const auto marker = meterMarker (painted);
        ASSERT_EQ (marker.has_value(), c.markerY.has_value()) << c.peak;

        if (marker)
        {
            EXPECT_NEAR (marker->getY(), *c.markerY, 1.0e-3f) << c.peak;
        }
    }
}

TEST (Editor, LiftTextHasAPlusAboveFiveHundredthsOfADecibel)
{
    // From a fresh editor one tick takes the meter halfway to the readout.
    const std::vector<std::pair<float, juce::String>> cases {
        { 0.0f, "0.0dB" }, { 2.5f, "+2.5dB" }, { 0.05f, "0.1dB" }, { 0.06f, "+0.1dB" }, { -1.0f, "-1.0dB" }, { 11.96f, "+12.0dB" }
    };

    // One decimal, with a plus only above 0.05: 0.05 shows a bare 0.1dB, 0.06 shows +0.1dB, 11.96
    // rounds to +12.0dB, and negatives keep their minus.
    for (const auto& [lift, expected] : cases)
    {
        EditorFixture f;
        // Twice the wanted value, so the single halving tick leaves the readout at exactly that
        // value.
        f.processor.liftDb.store (lift * 2.0f);
        tick (*f.editor);
        const auto recorder = f.record();
        EXPECT_EQ (meterValueText (recorder), expected) << lift;

        const auto value = recorder.findText (expected, 292.0f);
        ASSERT_FALSE (value.empty());
        const auto extent = extentOf (value);
        // The readout is centred on x 806, like the label above it.
        EXPECT_NEAR ((extent.left + extent.right) * 0.5f, 806.0f, 1.0e-3f);
        EXPECT_TRUE (value[0].font == makeFont (8.5f, 2, 0.0f));
    }
}

TEST (Editor, TimerSmoothsTheMeterAndTheLampAndCopiesThePeak)
{
    EditorFixture f;

    // The constructor's tick already moved the lamp from 0 toward its resting 0.15.
    auto expectedLamp = 0.0f + (0.15f - 0.0f) * 0.35f;
    // The core's alpha from the lamp level, 255 × (0.35 + 0.65 × level) rounded: the resting 0.15
    // gives 114, and 0.0525 gives 98.
    const auto coreAlpha = [] (float level) { return juce::roundToInt (255.0f * (0.35f + 0.65f * level)); };
    EXPECT_EQ (lampCore (f.record()).getAlpha(), coreAlpha (expectedLamp));

    f.processor.liftDb.store (8.0f);
    f.processor.liftPeakDb.store (9.0f);
    // The output level adds 0.4 of itself to the lamp's target, here 0.2.
    f.processor.outputLevel.store (0.5f);
    auto expectedLift = 0.0f;

    for (int i = 0; i < 12; ++i)
    {
        tick (*f.editor);
        // The meter moves halfway per tick, 4, 6, 7 and so on, toward 8.
        expectedLift = expectedLift + (8.0f - expectedLift) * 0.5f;
        // The lamp's target is 0.15, plus 0.06 per dB of eased lift, plus 0.4 × output, clamped to
        // 0..1. The lamp then moves 0.35 of the way toward it each tick. On the first tick, 4 dB
        // gives 0.15 + 0.24 + 0.2 = 0.59.
        const auto target = juce::jlimit (0.0f, 1.0f, (expectedLift * 0.06f + 0.15f) + 0.5f * 0.4f);
        expectedLamp = expectedLamp + (target - expectedLamp) * 0.35f;

        const auto recorder = f.record();
        const auto bar = meterBar (recorder);
        ASSERT_TRUE (bar.has_value());
        // The bar height is the eased lift at 136 px per 12 dB; after the first tick, 4 / 12 × 136
        // ≈ 45.3 px.
        EXPECT_NEAR (bar->getHeight(), expectedLift / 12.0f * 136.0f, 1.0e-3f) << i;
        EXPECT_EQ (lampCore (recorder).getAlpha(), coreAlpha (expectedLamp)) << i;

        // The peak readout is shown as it is, from the first tick on.
        ASSERT_TRUE (meterMarker (recorder).has_value());
        // The peak is not eased, so 9 dB lands at 169.5 on every tick.
        EXPECT_NEAR (meterMarker (recorder)->getY(), 169.5f, 1.0e-3f);
    }

    // After twelve halvings the lift is 8 × (1 − 2^-12), within 0.1% of 8.
    EXPECT_NEAR (expectedLift, 8.0f, 8.0f * 0.001f);

    // With no lift and no output the lamp settles at 0.15; a large lift alone drives it to 1.
    EditorFixture idle;
    tick (*idle.editor, 60);
    // Sixty ticks at a factor of 0.35 leave the lamp at its resting 0.15, to within the alpha's
    // rounding.
    EXPECT_EQ (lampCore (idle.record()).getAlpha(), coreAlpha (0.15f));

    // Just over (1 − 0.15) / 0.06 ≈ 14.17 dB, so the lift alone pushes the target to the clamp at
    // 1.
    idle.processor.liftDb.store ((1.0f - 0.15f) / 0.06f + 0.01f);
    tick (*idle.editor, 60);
    const auto bright = idle.record();
    EXPECT_EQ (lampCore (bright).getAlpha(), 255);
    // At full level the glow's alpha is 46.
    EXPECT_EQ (bright.fillsAt ({ 817.0f, 41.0f, 14.0f, 14.0f }).at (0).fill.colour.getAlpha(), 46);
}

TEST (Editor, ModeButtonsShowTheRawModeValue)
{
    // Bus only strictly above 0.5.
    for (const auto& [raw, bus] : { std::pair { 0.0f, false }, std::pair { 0.5f, false }, std::pair { 1.0f, true } })
    {
        EditorFixture f;
        // The raw value is written straight into the parameter's atomic, so only the tick can move
        // the buttons.
        f.processor.parameters.getRawParameterValue ("mode")->store (raw);
        tick (*f.editor);
        // A value of exactly 0.5 still shows Track.
        EXPECT_EQ (f.trackButton().getToggleState(), ! bus) << raw;
        EXPECT_EQ (f.busButton().getToggleState(), bus) << raw;
    }
}

TEST (Editor, AClickOnAModeButtonSendsOneWholeGestureAndLeavesExactlyOneButtonOn)
{
    EditorFixture f;
    editortest::HostNotifications host;
    f.processor.addListener (&host);
    // The host's records name the parameter by its index, so the expected strings are built from
    // the mode parameter's index.
    const auto modeIndex = f.parameter ("mode").getParameterIndex();
    const auto gesture = [&] (const char* value)
    {
        return juce::StringArray ("begin " + juce::String (modeIndex), "value " + juce::String (modeIndex) + " " + value,
                                  "end " + juce::String (modeIndex));
    };

    ASSERT_TRUE (f.trackButton().getToggleState());
    // Set so the tick that the click runs shows up in the meter.
    f.processor.liftDb.store (8.0f);

    f.busButton().triggerClick();
    // Delivers whatever the click posted to the message thread before the host's records are
    // compared.
    editortest::deliverPendingMessages();
    EXPECT_EQ (host.events, gesture ("1.000"));
    EXPECT_TRUE (f.busButton().getToggleState());
    EXPECT_FALSE (f.trackButton().getToggleState());
    EXPECT_EQ (f.rawValue ("mode"), 1.0f);

    // The click ran one tick of its own: the meter took a step toward the lift.
    EXPECT_NEAR (meterBar (f.record())->getHeight(), 4.0f / 12.0f * 136.0f, 1.0e-3f);

    // The mode already in force: still a whole gesture, and still one button on.
    host.events.clear();
    // Clicking the button that is already on still sends a full gesture and leaves it on.
    f.busButton().triggerClick();
    editortest::deliverPendingMessages();
    EXPECT_EQ (host.events, gesture ("1.000"));
    EXPECT_TRUE (f.busButton().getToggleState());
    EXPECT_FALSE (f.trackButton().getToggleState());

    host.events.clear();
    f.trackButton().triggerClick();
    editortest::deliverPendingMessages();
    EXPECT_EQ (host.events, gesture ("0.000"));
    EXPECT_TRUE (f.trackButton().getToggleState());
    EXPECT_FALSE (f.busButton().getToggleState());

    f.processor.removeListener (&host);
}

TEST (Editor, FollowsAModeChangeByTheHostWithinOneTick)
{
    EditorFixture f;
    f.parameter ("mode").setValueNotifyingHost (1.0f);
    EXPECT_TRUE (f.trackButton().getToggleState()); // the buttons belong to the timer
    tick (*f.editor);
    EXPECT_TRUE (f.busButton().getToggleState());
    EXPECT_FALSE (f.trackButton().getToggleState());

    f.parameter ("mode").setValueNotifyingHost (0.0f);
    tick (*f.editor);
    EXPECT_TRUE (f.trackButton().getToggleState());
    EXPECT_FALSE (f.busButton().getToggleState());
}

TEST (Editor, OpensAndClosesRepeatedlyAndSideBySide)
{
    LumettaProcessor first, second;

    for (int i = 0; i < 3; ++i)
    {
        // Two processors, each with an editor at the same time, built and destroyed three times;
        // the first editor is painted before both go.
        std::unique_ptr<juce::AudioProcessorEditor> a (first.createEditor());
        std::unique_ptr<juce::AudioProcessorEditor> b (second.createEditor());
        ASSERT_NE (dynamic_cast<LumettaEditor*> (a.get()), nullptr);
        EXPECT_EQ (b->getWidth(), 880);
        a->createComponentSnapshot (a->getLocalBounds());
    }
}

//==============================================================================
namespace
{
/** The editor's background at a row: the top colour blended toward the darkened bottom. */
juce::Colour backgroundAt (float y)
{
    // Pixel row y is sampled at its centre, y + 0.5, along the gradient's 550 px.
    return juce::Colour (0xff29282b).interpolatedWith (juce::Colour (0xff111012), (y + 0.5f) / 550.0f);
}

juce::Colour blend (juce::Colour base, std::initializer_list<juce::Colour> layers)
{
    // Layers are overlaid in order, bottom first.
    for (auto layer : layers)
        base = base.overlaidWith (layer);

    return base;
}
} // namespace

TEST (Editor, PixelsAtThePlacesTheLayoutFixes)
{
    EditorFixture f;
    const auto image = f.snapshot();
    ASSERT_EQ (image.getWidth(), 880);
    ASSERT_EQ (image.getHeight(), 550);

    const auto shadow = juce::Colour (0x1e000000);
    const auto panelAt = [&] (float y)
    {
        // The panel body's gradient sampled at the row's centre, along its 176 px from y 322.
        const auto body = juce::Colour (0x16ffffff).interpolatedWith (juce::Colour (0x0affffff), (y + 0.5f - 322.0f) / 176.0f);
        // At this point the three shadow layers all lie under the body, so each is blended once.
        return blend (backgroundAt (y), { shadow, shadow, shadow, body });
    };

    struct Probe
    {
        const char* what;
        int x, y;
        juce::Colour expected;
        int tolerance;
    };

    // The lamp core's alpha of 98 is its level after the constructor's single tick: 0.15 × 0.35 =
    // 0.0525, and 255 × (0.35 + 0.65 × 0.0525) ≈ 98.
    const std::vector<Probe> probes {
        { "background top", 10, 2, backgroundAt (2.0f), 2 },
        { "background middle", 10, 310, backgroundAt (310.0f), 2 },
        { "background bottom", 10, 547, backgroundAt (547.0f), 2 },
        { "above the header line", 10, 83, backgroundAt (83.0f), 2 },
        { "header line", 10, 84, blend (backgroundAt (84.0f), { juce::Colour (0x59d8c8aa) }), 2 },
        { "below the header line", 10, 85, backgroundAt (85.0f), 2 },
        { "lamp core", 824, 48, blend (backgroundAt (48.0f), { accent.withAlpha ((juce::uint8) 98) }), 3 },
        { "between lamp core and ring", 824, 53, blend (backgroundAt (53.0f), { accent.withAlpha ((juce::uint8) 2) }), 3 },
        { "clarity panel body", 45, 470, panelAt (470.0f), 3 },
        { "clarity panel outline", 36, 470, blend (panelAt (470.0f), { juce::Colour (0x1cffffff).withMultipliedAlpha (0.9f) }), 4 },
        { "process knob value arc", 266, 417, juce::Colour (0xffe4d6bc), 6 },
        { "track button lamp (on)", 649, 475, accent, 6 },
        { "response display background", 50, 150, blend (backgroundAt (150.0f), { juce::Colour (0x5c000000) }), 2 },
    };

    for (const auto& probe : probes)
    {
        const auto actual = image.getPixelAt (probe.x, probe.y);
        EXPECT_LE (editortest::colourDistance (actual, probe.expected), probe.tolerance)
            << probe.what << ": " << actual.toDisplayString (true) << " vs " << probe.expected.toDisplayString (true);
    }

    // An arc is in its knob's accent only where it shows the value.
    EXPECT_GT (editortest::colourDistance (image.getPixelAt (345, 415), juce::Colour (0xffe4d6bc)), 60);

    // The button that is on stands out against the one that is off.
    const auto onFill = image.getPixelAt (690, 468);
    const auto offFill = image.getPixelAt (780, 468);
    // Compared by red minus blue of a fill pixel in each button, so only the relative tint is
    // pinned, not exact colours.
    EXPECT_GT (onFill.getRed() - onFill.getBlue(), offFill.getRed() - offFill.getBlue() + 4);
    // The same spot in the off button, 13 px in as the track lamp's probe is (636 + 13, 724 + 13),
    // stays far from the accent.
    EXPECT_GT (editortest::colourDistance (image.getPixelAt (737, 475), accent), 80);
}

//==============================================================================
namespace
{
/** The software renderer under the name of a vector device: the editor then
    draws every layer afresh, as it would without any kept pixels. */
class FromScratchRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    bool isVectorDevice() const override { return true; }
};

/** A paint of a component at a scale inside a clip, as a window repaints a
    part of itself: with the kept pixels, or with every layer drawn afresh. */
void paintOver (juce::Image& image, juce::Component& component, float scale, juce::Rectangle<int> clip, bool fromScratch)
{
    std::unique_ptr<juce::LowLevelGraphicsContext> renderer;

    if (fromScratch)
        renderer = std::make_unique<FromScratchRenderer> (image);
    else
        renderer = std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (image);

    juce::Graphics g (*renderer);

    // The scale is applied before the clip, so the clip is given in the component's own
    // coordinates.
    if (scale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (scale));

    g.reduceClipRegion (clip);
    component.paintEntireComponent (g, true);
}

juce::Image paintAtScale (juce::Component& component, float scale, juce::Rectangle<int> clip, bool fromScratch)
{
    // The component's size times the scale, rounded, and cleared before the paint.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true);
    paintOver (image, component, scale, clip, fromScratch);
    return image;
}

/** The number of pixels of an area in which two images of one size differ. */
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // The area must lie inside both images; whole colours are compared, so one channel off by one
    // counts as a difference.
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);
    auto count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += first.getPixelColour (x, y) != second.getPixelColour (x, y) ? 1 : 0;

    return count;
}
} // namespace

TEST (Editor, KeptPixelsMatchAPaintFromScratchAtScalesOneAndTwo)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        EditorFixture f;
        // Sets a parameter as the host would, then ticks once so the editor takes it up.
        const auto set = [&f] (const char* id, float value)
        {
            f.parameter (id).setValueNotifyingHost (value);
            tick (*f.editor);
        };

        // Each step changes one input of the kept layers, which are painted
        // at one scale throughout but for the step that paints another first.
        const std::vector<std::pair<const char*, std::function<void()>>> steps {
            { "as it opens", [] {} },
            { "lift moving", [&] { f.processor.liftDb.store (6.5f); f.processor.liftPeakDb.store (9.0f);
                                   f.processor.outputLevel.store (0.7f); tick (*f.editor, 3); } },
            { "process", [&] { set ("process", 1.0f); } },
            { "lo contour", [&] { set ("locontour", 0.8f); } },
            { "mix", [&] { set ("mix", 0.7f); } },
            { "mode", [&] { set ("mode", 1.0f); } },
            { "definition", [&] { set ("definition", 0.5f); } },
            { "sample rate", [&] { f.processor.displaySampleRate.store (96000.0); tick (*f.editor); } },
            { "other scale first", [&] { f.editor->createComponentSnapshot (f.editor->getLocalBounds(), true, 3.0f - scale); } },
            { "lift falling", [&] { f.processor.liftDb.store (1.0f); f.processor.liftPeakDb.store (2.0f); tick (*f.editor, 2); } },
        };

        // The whole editor, and the parts that a tick repaints (the meter, the
        // lamp, a band of the tone panel), each painted alone as a window
        // repaints it, against a whole paint from scratch. (The renderer
        // rounds a clip's last column differently, so each part is compared
        // with the whole paint, not with a paint from scratch of the part.)
        const auto everything = f.editor->getLocalBounds();
        const std::vector<juce::Rectangle<int>> clips { everything, { 766, 98, 80, 210 }, { 766, 278, 80, 22 },
                                                        { 799, 132, 14, 144 }, { 809, 33, 30, 30 }, { 44, 118, 702, 60 } };

        // The steps run in turn on one editor, so each checks the kept layers after every earlier
        // change. "other scale first" snapshots at 3 − scale, which is 2 when testing at 1 and 1
        // when testing at 2.
        for (const auto& [what, step] : steps)
        {
            step();
            // One paint from scratch of the whole editor serves as the reference for every clip of
            // this step.
            const auto fromScratch = paintAtScale (*f.editor, scale, everything, true);

            for (const auto& clip : clips)
            {
                const auto kept = paintAtScale (*f.editor, scale, clip, false);
                // Multiplying by the scale turns the clip into the image's pixels; only pixels
                // inside it are compared, since the kept paint leaves the rest of its image blank.
                EXPECT_EQ (differingPixels (kept, fromScratch, clip * (int) scale), 0)
                    << what << " at scale " << scale << " in " << clip.toString();
            }
        }
    }
}

//==============================================================================
namespace
{
/** Stands in for a component's cached image to write down the areas that
    repaints ask for (in the component's coordinates); paints nothing. */
struct RepaintRecorder final : public juce::CachedComponentImage
{
    // owner supplies the area for invalidateAll: the component's whole local bounds.
    explicit RepaintRecorder (juce::Component& component) : owner (component) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    juce::Component& owner;
    std::vector<juce::Rectangle<int>> areas;
};

RepaintRecorder& recordRepaints (juce::Component& component)
{
    auto* recorder = new RepaintRecorder (component);
    component.setCachedComponentImage (recorder); // takes ownership, and repaints
    // Installing the recorder repaints the component, and the recorder logs that repaint; it is
    // dropped so only later repaints remain.
    recorder->areas.clear();
    return *recorder;
}
} // namespace

TEST (Editor, TimerRepaintsOnlyWhatChangedAndNothingWhenNothingDid)
{
    EditorFixture f;
    // Visible, so repaint requests reach the recorders.
    f.editor->setVisible (true);
    f.processor.liftDb.store (4.0f);
    f.processor.outputLevel.store (0.3f);
    // A hundred ticks settle the meter and lamp on a lift of 4 and an output of 0.3 before
    // recording starts.
    tick (*f.editor, 100);

    auto& editor = recordRepaints (*f.editor);
    auto& display = recordRepaints (f.responseDisplay());
    // The display's install repainted the display, and that repaint also reached the editor's
    // recorder. The expected editor areas below include a display area shifted by the display's
    // position, so the editor's list is cleared again here.
    editor.areas.clear();
    const juce::Rectangle<int> meterText { 766, 278, 80, 22 }, meterTrack { 799, 132, 14, 144 }, lamp { 809, 33, 30, 30 };
    const auto displayBounds = f.responseDisplay().getBounds();

    // Meter and lamp at rest, readouts and settings unchanged.
    tick (*f.editor, 5);
    EXPECT_TRUE (display.areas.empty());
    EXPECT_TRUE (editor.areas.empty());

    // The lift moves: the meter's text and track, the lamp and the live curve's part of the tone panel.
    f.processor.liftDb.store (6.0f);
    tick (*f.editor);
    ASSERT_EQ (display.areas.size(), 1u);
    // The live curve's repaint stays within the display's top 124 px and is less than 100 px tall,
    // not the whole display.
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 702, 124).contains (display.areas[0])) << display.areas[0].toString();
    EXPECT_LT (display.areas[0].getHeight(), 100);
    // The editor sees the display's area shifted into its own coordinates, then the meter text,
    // the track and the lamp, in that order.
    EXPECT_EQ (editor.areas, (std::vector<juce::Rectangle<int>> { display.areas[0] + displayBounds.getPosition(),
                                                                  meterText, meterTrack, lamp }));

    // Only the peak moves: the meter's track alone (the lift still eases toward 6 dB, so let it settle first).
    tick (*f.editor, 100);
    display.areas.clear();
    editor.areas.clear();
    // By now the lift has settled on 6 dB, so only the peak differs on this tick.
    f.processor.liftPeakDb.store (7.0f);
    tick (*f.editor);
    EXPECT_TRUE (display.areas.empty());
    EXPECT_EQ (editor.areas, (std::vector<juce::Rectangle<int>> { meterTrack }));

    // A setting moves: its knob repaints itself, and the tick the whole display.
    f.parameter ("definition").setValueNotifyingHost (0.3f);
    // Cleared after the change, so only what the tick asks for is compared.
    editor.areas.clear();
    tick (*f.editor);
    EXPECT_EQ (display.areas, (std::vector<juce::Rectangle<int>> { f.responseDisplay().getLocalBounds() }));
    // The display's whole-area repaint reaches the editor as the display's bounds, and nothing
    // else does.
    EXPECT_EQ (editor.areas, (std::vector<juce::Rectangle<int>> { displayBounds }));
}

// What a window shows after a tick is what it showed before, painted over
// where the tick asked for repaints: every pixel the tick changes must lie in
// those areas.
TEST (Editor, EveryPixelATickChangesLiesInWhatItRepaints)
{
    EditorFixture f;
    f.editor->setVisible (true);
    auto& processor = f.processor;
    const auto everything = f.editor->getLocalBounds();

    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        { "lift rising", [&] { processor.liftDb.store (6.5f); processor.liftPeakDb.store (9.0f); processor.outputLevel.store (0.7f); } },
        { "lift settling", [&] { tick (*f.editor, 60); } },
        { "peak alone", [&] { processor.liftPeakDb.store (3.0f); } },
        { "output alone", [&] { processor.outputLevel.store (0.1f); } },
        { "peak gone", [&] { processor.liftPeakDb.store (0.0f); } },
        { "lift falling", [&] { processor.liftDb.store (0.02f); } },
        { "bar gone", [&] { processor.liftDb.store (0.0f); for (int i = 0; i < 12; ++i) tick (*f.editor); } },
        { "a setting", [&] { f.parameter ("locontour").setValueNotifyingHost (0.9f); } },
        { "the rate", [&] { processor.displaySampleRate.store (44100.0); } },
    };

    // The steps run in turn on one editor, and the ticks inside a step (settling, bar gone) are
    // recorded together with the tick after it.
    for (const auto& [what, step] : steps)
    {
        // The kept-pixel paint before the step stands for what the window showed.
        auto shown = paintAtScale (*f.editor, 1.0f, everything, false);
        auto& repaints = recordRepaints (*f.editor);
        step();
        tick (*f.editor);
        // Copied before the recorder is removed, because removing the cached image destroys it and
        // the reference would dangle.
        const auto areas = repaints.areas;
        f.editor->setCachedComponentImage (nullptr);

        for (const auto& area : areas)
            paintOver (shown, *f.editor, 1.0f, area, false);

        // Compared with a paint from scratch of the whole editor, so stale pixels outside the
        // areas and stale kept layers inside them both fail.
        EXPECT_EQ (differingPixels (shown, paintAtScale (*f.editor, 1.0f, everything, true), everything), 0) << what;
    }
}
