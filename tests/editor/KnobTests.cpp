/*
 * Tests for the editor's Knob: its layout at each size, how its slider is set up, drag and
 * double-click editing, and how it follows host automation. The helpers record one paint pass into
 * a DrawRecorder and pick glyphs by typeface style, so the checks look at painted text rather than
 * at component state. Each test builds its own EditorFixture, or a bare processor and knob, so no
 * state carries over between tests.
 */
#include "EditorTestSupport.h"

#include <thread>

using editortest::DrawRecorder;
using editortest::EditorFixture;
using editortest::extentOf;

namespace
{
DrawRecorder recordKnob (Knob& knob)
{
    // A local recorder per call means each result holds only the glyphs of this one paint pass.
    DrawRecorder recorder;
    editortest::recordPaint (knob, recorder);
    return recorder;
}

/** The value text a knob paints below itself (in Regular; the title is in Medium), without blanks. */
juce::String paintedValueText (Knob& knob)
{
    juce::String text;

    for (auto& glyph : recordKnob (knob).glyphs)
        if (glyph.font.getTypefaceStyle() == "Regular")
            text << juce::String::charToString (glyph.character);

    return text;
}

juce::Point<float> sliderCentre (Knob& knob)
{
    // Local slider coordinates; the drag and double-click tests use this point as the start of the
    // mouse gesture.
    return knob.slider.getLocalBounds().toFloat().getCentre();
}
} // namespace

TEST (Knob, PlacesTheSliderAndItsTextsForEachSize)
{
    struct Case
    {
        int index;
        juce::String title, valueText;
        juce::Rectangle<int> knobBounds, sliderBounds;
        float textBaseSize, titleBaseline, valueBaseline;
        juce::uint32 titleColour;
    };

    // The slider sits centred across the knob's width: (140 − 66) / 2 = 37, (190 − 96) / 2 = 47
    // and (120 − 54) / 2 = 33 for the three widths.
    const std::vector<Case> cases {
        { 0, "LO CONTOUR", "25%", { 61, 358, 140, 128 }, { 37, 32, 66, 66 }, 9.5f, 25.76f, 111.24f, 0xffd99b86 },
        { 1, "PROCESS", "35%", { 211, 332, 190, 164 }, { 47, 35, 96, 96 }, 10.5f, 28.14f, 144.86f, 0xffeee7e3 },
        { 2, "DEFINITION", "100%", { 411, 358, 140, 128 }, { 37, 32, 66, 66 }, 9.5f, 25.76f, 111.24f, 0xff8fbfb0 },
        { 3, "MIX", "100%", { 598, 346, 120, 92 }, { 33, 20, 54, 54 }, 8.2f, 13.44f, 87.56f, 0xffeee7e3 },
        { 4, "OUTPUT", "0.0dB", { 718, 346, 120, 92 }, { 33, 20, 54, 54 }, 8.2f, 13.44f, 87.56f, 0xffeee7e3 },
    };

    EditorFixture f;

    for (const auto& c : cases)
    {
        auto& knob = f.knob (c.index);
        EXPECT_EQ (knob.getBounds(), c.knobBounds) << c.title;
        EXPECT_EQ (knob.slider.getBounds(), c.sliderBounds) << c.title;

        const auto recorder = recordKnob (knob);
        const auto title = recorder.findText (c.title);
        const auto value = recorder.findText (c.valueText);
        ASSERT_FALSE (title.empty()) << c.title;
        ASSERT_FALSE (value.empty()) << c.title << " " << recorder.allText();

        // Title and value are both centred on the slider's centre x, e.g. 37 + 66 / 2 = 70 for the
        // 140-wide knobs.
        const auto centreX = (float) c.sliderBounds.getCentreX();
        const auto titleExtent = extentOf (title);
        const auto valueExtent = extentOf (value);
        EXPECT_NEAR ((titleExtent.left + titleExtent.right) * 0.5f, centreX, 1.0e-3f) << c.title;
        EXPECT_NEAR ((valueExtent.left + valueExtent.right) * 0.5f, centreX, 1.0e-3f) << c.title;
        EXPECT_NEAR (titleExtent.baseline, c.titleBaseline, 1.0e-4f) << c.title;
        EXPECT_NEAR (valueExtent.baseline, c.valueBaseline, 1.0e-4f) << c.title;

        EXPECT_EQ (title[0].colour, juce::Colour (c.titleColour)) << c.title;
        // The title font is 1.14 times the case's base size and the value font is 1.12 times it,
        // e.g. 9.5 × 1.14 = 10.83 for the first case.
        EXPECT_TRUE (title[0].font == makeFont (c.textBaseSize * 1.14f, 3, 0.056f)) << c.title;
        // Unlike the title colour, the value colour is the same for every knob.
        EXPECT_EQ (value[0].colour, juce::Colour (0xe0eee7e3)) << c.title;
        EXPECT_TRUE (value[0].font == makeFont (c.textBaseSize * 1.12f, 2, 0.0f)) << c.title;
    }
}

TEST (Knob, ShorterThanItsMarginsKeepsTheFullSquareOnItsBottomEdge)
{
    LumettaProcessor processor;
    Knob knob (processor.parameters, "mix", "Mix", Knob::Size::small, juce::Colour (0xffd8c8aa));
    // The knob is shorter than its 54 px slider, yet the slider keeps its full size: x = (100 −
    // 54) / 2 = 23, and its bottom edge lands at −17 + 54 = 37.
    knob.setBounds (0, 0, 100, 10);
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (23, -17, 54, 54));
}

TEST (Knob, SetsUpItsSliderAndStoresTheAccentAsAnUnsigned32BitValue)
{
    EditorFixture f;

    struct Case
    {
        int index;
        // A 64-bit type holds values such as 0xffd99b86 without the sign wrap they would get as
        // int32.
        juce::int64 accent;
        int sensitivity;
        double defaultValue;
    };

    // Only the large knob (index 1) uses 280 px of drag; the others use 220. Each default matches
    // the one the double-click test expects.
    for (const auto& c : { Case { 0, 0xffd99b86, 220, 0.25 }, Case { 1, 0xffe4d6bc, 280, 0.35 },
                           Case { 2, 0xff8fbfb0, 220, 1.0 }, Case { 3, 0xffd8c8aa, 220, 1.0 },
                           Case { 4, 0xffd8c8aa, 220, 0.0 } })
    {
        const auto& slider = f.knob (c.index).slider;
        const auto& accent = slider.getProperties()["accent"];
        EXPECT_TRUE (accent.isInt64()) << c.index;
        EXPECT_EQ ((juce::int64) accent, c.accent) << c.index;

        const auto rotary = slider.getRotaryParameters();
        // The sweep runs from 1.2π to 2.8π, a span of 1.6π, and stopAtEnd keeps a drag from
        // wrapping past either end.
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.2f);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.8f);
        EXPECT_TRUE (rotary.stopAtEnd);
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (slider.getMouseDragSensitivity(), c.sensitivity) << c.index;
        EXPECT_FALSE (slider.getVelocityBasedMode());
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
        EXPECT_NEAR (slider.getDoubleClickReturnValue(), c.defaultValue, 1.0e-7) << c.index;
        EXPECT_EQ (slider.getNumChildComponents(), 0);
    }
}

TEST (Knob, ADragSetsTheParameterInsideOneGestureAndShowsItsText)
{
    EditorFixture f;
    editortest::HostNotifications host;
    // The listener logs begin, value and end events as strings; it is removed at the end of the
    // test.
    f.processor.addListener (&host);

    // 280 px turn the large knob over its whole range: 56 px up is a fifth of it.
    auto& knob = f.processKnob();
    const auto centre = sliderCentre (knob);
    editortest::dragOn (knob.slider, centre, centre.translated (0.0f, -56.0f));

    // Starting from the 0.35 default, 56 / 280 = 0.2 is added, giving 0.55.
    EXPECT_NEAR (f.rawValue ("process"), 0.55f, 1.0e-5f);
    EXPECT_EQ (paintedValueText (knob), "55%");
    // One gesture must hold a begin event, at least one value event and an end event, all for
    // parameter index 0.
    ASSERT_GE (host.events.size(), 3);
    EXPECT_EQ (host.events[0], "begin 0");
    EXPECT_TRUE (host.events[1].startsWith ("value 0 "));
    EXPECT_EQ (host.events[host.events.size() - 1], "end 0");

    // A smaller knob turns by 220 px: 44 px to the right is a fifth.
    auto& mix = f.mixKnob();
    const auto mixCentre = sliderCentre (mix);
    editortest::dragOn (mix.slider, mixCentre, mixCentre.translated (-44.0f, 0.0f));
    // The mix knob starts at its 1.0 default, and the 44 px move takes away 44 / 220 = 0.2, giving
    // 0.8.
    EXPECT_NEAR (f.rawValue ("mix"), 0.8f, 1.0e-5f);
    EXPECT_EQ (paintedValueText (mix), "80%");

    f.processor.removeListener (&host);
}

TEST (Knob, ADoubleClickReturnsEachKnobToItsParametersDefault)
{
    EditorFixture f;
    const std::vector<std::pair<const char*, float>> defaults {
        { "locontour", 0.25f }, { "process", 0.35f }, { "definition", 1.0f }, { "mix", 1.0f }, { "output", 0.0f }
    };

    for (size_t i = 0; i < defaults.size(); ++i)
    {
        const auto& [id, value] = defaults[i];
        // Moving the parameter to 0.1 first gives the double-click something to restore; the
        // assert catches a default equal to 0.1.
        f.parameter (id).setValueNotifyingHost (0.1f);
        ASSERT_NE (f.rawValue (id), value) << id;

        auto& slider = f.knob ((int) i).slider;
        const auto centre = sliderCentre (f.knob ((int) i));
        // The handler is called directly with a click count of 2 rather than through two
        // synthesised clicks.
        slider.mouseDoubleClick (editortest::mouseEventOn (slider, centre, centre, 2, false));
        EXPECT_NEAR (f.rawValue (id), value, 1.0e-6f) << id;
    }

    EXPECT_EQ (paintedValueText (f.outputKnob()), "0.0dB");
}

TEST (Knob, FollowsHostAutomationFromAnyThread)
{
    EditorFixture f;

    // From the message thread the knob follows at once.
    f.parameter ("output").setValueNotifyingHost (f.parameter ("output").convertTo0to1 (4.5f));
    EXPECT_NEAR (f.outputKnob().slider.getValue(), 4.5, 1.0e-5);
    EXPECT_EQ (paintedValueText (f.outputKnob()), "+4.5dB");

    // From another thread it follows once the message thread has run.
    std::thread automation ([&f] { f.parameter ("definition").setValueNotifyingHost (0.4f); });
    // Joining first ensures the change has been made before the queued messages are run.
    automation.join();
    editortest::deliverPendingMessages();

    EXPECT_NEAR (f.definitionKnob().slider.getValue(), 0.4, 1.0e-6);
    EXPECT_EQ (paintedValueText (f.definitionKnob()), "40%");
}
