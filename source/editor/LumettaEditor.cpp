#include "LumettaEditor.h"

#include "DrawingFunctions.h"
#include "Palette.h"
#include "TextDrawing.h"
#include "processor/LumettaProcessor.h"

namespace
{
constexpr int editorWidth = 880;
constexpr int editorHeight = 550;
constexpr int tickMilliseconds = 25;

const juce::Colour loContourAccent { 0xffd99b86 };
const juce::Colour processAccent { 0xffe4d6bc };
} // namespace

//==============================================================================
LumettaEditor::LumettaEditor (LumettaProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit),
      modeValue (*processorToEdit.parameters.getRawParameterValue ("mode")),
      responseDisplay (processorToEdit),
      loContourKnob (processorToEdit.parameters, "locontour", "Lo Contour", Knob::Size::medium, loContourAccent),
      processKnob (processorToEdit.parameters, "process", "Process", Knob::Size::large, processAccent),
      definitionKnob (processorToEdit.parameters, "definition", "Definition", Knob::Size::medium, StandardColours::definition),
      mixKnob (processorToEdit.parameters, "mix", "Mix", Knob::Size::small, StandardColours::accent),
      outputKnob (processorToEdit.parameters, "output", "Output", Knob::Size::small, StandardColours::accent),
      versionTag (StandardColours::dimText, StandardColours::titleText, makeFont (8.0f, 2, 0.08f))
{
    // First among the children, so it is the bottom-most.
    addAndMakeVisible (versionTag);

    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (responseDisplay);
    responseDisplay.setBackdrop ([this] (juce::Graphics& g) { drawSteadyLayersFromCache (g); });

    for (auto* knob : { &loContourKnob, &processKnob, &definitionKnob, &mixKnob, &outputKnob })
        addAndMakeVisible (*knob);

    // A click never flips a button by itself: the buttons show "mode".
    for (auto* button : { &trackButton, &busButton })
    {
        button->setClickingTogglesState (false);
        addAndMakeVisible (*button);
    }

    trackButton.onClick = [this] { setMode (false); };
    busButton.onClick = [this] { setMode (true); };

    processKnob.slider.setTooltip ("The main control. Lifts the highs a little all the time, and more on each attack "
                                   "(picks, consonants, drum hits), so the sound gets clearer and closer without "
                                   "turning harsh. Material that's already bright gets less.");
    loContourKnob.slider.setTooltip ("Tightens the low end: a firm bass shelf around 75 Hz, with a gentle dip in the "
                                     "muddy 300 Hz region.");
    definitionKnob.slider.setTooltip ("Time alignment. Lets the lows fall in slightly behind the highs (up to about "
                                      "2.5 ms), like the classic hardware. Doesn't change the level of any frequency.");
    mixKnob.slider.setTooltip ("Blend between the time-aligned dry signal and the processed one.");
    outputKnob.slider.setTooltip ("Overall output level. Lumetta never changes the level by itself: turning Process "
                                  "or Lo Contour up makes it brighter and a little louder, so set the level here or "
                                  "with the fader.");
    trackButton.setTooltip ("Track mode: Process reacts quickly, to every pick and consonant. Best on single "
                            "instruments and vocals.");
    busButton.setTooltip ("Bus mode: Process reacts more slowly and gently, so a group or full mix stays steady.");

    // The background covers every pixel: what a host's window holds beneath
    // the editor is never seen, so the framework need not paint it.
    setOpaque (true);
    setSize (editorWidth, editorHeight);

    // The buttons, the meter and the lamp have their values before the first paint.
    timerCallback();
    startTimer (tickMilliseconds);
}

LumettaEditor::~LumettaEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================
void LumettaEditor::resized()
{
    const auto w = (float) getWidth();

    versionTag.setBounds (getWidth() - 336, getHeight() - 22, 300, 14);

    lampCentre = { w - 56.0f, 48.0f };
    displayArea = { 36.0f, 100.0f, w - 162.0f, 206.0f };
    responseDisplay.setBounds (displayArea.reduced (8.0f).toNearestInt());
    meterArea = { displayArea.getRight() + 14.0f, 100.0f, 76.0f, 206.0f };
    clarityArea = { 36.0f, 322.0f, 540.0f, 176.0f };
    outputArea = { 592.0f, 322.0f, w - 628.0f, 176.0f };

    const auto clarity = clarityArea.toNearestInt();
    processKnob.setBounds (juce::Rectangle<int> (190, 164).withCentre ({ clarity.getX() + clarity.getWidth() / 2, clarity.getY() + 92 }));
    loContourKnob.setBounds (juce::Rectangle<int> (140, 128).withCentre ({ clarity.getX() + 95, clarity.getY() + 100 }));
    definitionKnob.setBounds (juce::Rectangle<int> (140, 128).withCentre ({ clarity.getRight() - 95, clarity.getY() + 100 }));

    const auto output = outputArea.toNearestInt();
    const auto half = output.getWidth() / 2;
    mixKnob.setBounds (output.getX() + 6, output.getY() + 24, half - 6, 92);
    outputKnob.setBounds (output.getX() + half, output.getY() + 24, half - 6, 92);
    trackButton.setBounds (output.getX() + 44, output.getY() + 142, 76, 22);
    busButton.setBounds (output.getX() + 132, output.getY() + 142, 76, 22);
}

void LumettaEditor::setMode (bool bus)
{
    auto* mode = processorRef.parameters.getParameter ("mode");
    mode->beginChangeGesture();
    mode->setValueNotifyingHost (bus ? 1.0f : 0.0f);
    mode->endChangeGesture();

    timerCallback();
}

//==============================================================================
juce::Rectangle<int> LumettaEditor::meterRepaintArea() const
{
    return meterArea.toNearestInt().expanded (2);
}

juce::Rectangle<int> LumettaEditor::lampRepaintArea() const
{
    return { (int) lampCentre.x - 15, (int) lampCentre.y - 15, 30, 30 };
}

void LumettaEditor::paint (juce::Graphics& g)
{
    // A vector context (a printer, a recorder) gets the drawing itself.
    if (g.getInternalContext().isVectorDevice())
    {
        paintLayers (g, allLayers);
        return;
    }

    // The kept pixels under each of the tick's repaints outside the display
    // are drawn on their own: the renderer draws an image through an edge
    // table of the clip's whole bounds, which for a few small repaints would
    // span the space between them.
    const juce::Rectangle<int> liveAreas[] { lampRepaintArea(), meterTrackRepaintArea(), meterTextRepaintArea() };

    for (const auto& area : liveAreas)
    {
        if (g.clipRegionIntersects (area))
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (area);
            drawSteadyLayersFromCache (g);
        }
    }

    {
        // The display draws what lies beneath it itself, from the same pixels.
        const juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (responseDisplay.getBounds());

        for (const auto& area : liveAreas)
            g.excludeClipRegion (area);

        if (! g.isClipEmpty())
            drawSteadyLayersFromCache (g);
    }

    paintLayers (g, liveLayers);
}

void LumettaEditor::drawSteadyLayersFromCache (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! steadyLayerPixels.holds (scale, getLocalBounds()))
        steadyLayerPixels.redraw (scale, getLocalBounds(), [this] (juce::Graphics& layers) { paintLayers (layers, steadyLayers); });

    steadyLayerPixels.draw (g, {});
}

// In paint's order. The lamp and the meter overlap nothing drawn after them,
// so they can also be drawn last, over the steady layers' pixels.
void LumettaEditor::paintLayers (juce::Graphics& g, int layers)
{
    const Palette palette;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto steady = (layers & steadyLayers) != 0;
    const auto live = (layers & liveLayers) != 0;

    if (steady)
    {
        g.setGradientFill (juce::ColourGradient (palette.background, 0.0f, 0.0f,
                                                 palette.backgroundDeep.darker (0.4f), 0.0f, h, false));
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, h));

        g.setColour (StandardColours::accent.withAlpha (0.35f));
        g.fillRect (juce::Rectangle<float> (0.0f, 84.0f, w, 1.0f));

        drawTitle (g, 40.0f, 48.0f, { { "LUMETTA", StandardColours::titleText } }, 34.0f);

        g.setColour (StandardColours::dimText);
        drawTrackedText (g, "SONIC CLARITY PROCESSOR", makeFont (9.0f, 3, 0.2f), 41.0f, 66.0f, juce::Justification::left);
    }

    // Over the kept layers, each live part is drawn inside its own area: its
    // fills are then clipped against that area alone, not every piece of the
    // repaint.
    const auto drawWithin = [&g, overKeptLayers = ! steady] (juce::Rectangle<int> area, auto draw)
    {
        if (! g.clipRegionIntersects (area))
            return;

        const juce::Graphics::ScopedSaveState state (g);

        if (overKeptLayers)
            g.reduceClipRegion (area);

        draw();
    };

    if (live)
        drawWithin (lampRepaintArea(), [&] { drawLamp (g, lampCentre, lampLevel); });

    if (steady)
    {
        drawPanel (g, meterArea, palette, {}, 10.0f);
        drawPanel (g, clarityArea, palette, "CLARITY", 10.0f);
        drawPanel (g, outputArea, palette, "OUTPUT", 10.0f);
    }

    if (live)
        drawWithin (meterRepaintArea(), [&] { drawLiftMeter (g); });

    if (steady)
    {
        g.setColour (palette.dimText);
        const auto modeCaptionX = (float) (trackButton.getX() + busButton.getRight()) * 0.5f;
        drawTrackedText (g, "MODE", makeFont (9.12f, 3, 0.098f), modeCaptionX, (float) (trackButton.getY() - 9),
                         juce::Justification::horizontallyCentred);

        drawMakerMark (g, { 0.0f, 0.0f, w, h }, palette);
    }
}

namespace
{
constexpr float meterMaximumDb = 12.0f;

juce::String formatLiftText (float lift)
{
    return (lift > 0.05f ? "+" : "") + juce::String (lift, 1) + " dB";
}

juce::Rectangle<float> meterTrack (const juce::Rectangle<float>& area)
{
    const auto cx = area.getX() + area.getWidth() * 0.5f;
    return { cx - 5.0f, area.getY() + 34.0f, 10.0f, area.getHeight() - 66.0f };
}

// The scale keeps 2 px inside each end of the track.
float meterValueToY (const juce::Rectangle<float>& track, float value)
{
    const auto clamped = juce::jlimit (0.0f, meterMaximumDb, value);
    return track.getBottom() - 2.0f - clamped / meterMaximumDb * (track.getHeight() - 4.0f);
}
} // namespace

LumettaEditor::MeterLook LumettaEditor::meterLook() const
{
    const auto track = meterTrack (meterArea);
    const auto valueY = meterValueToY (track, meterLift);
    const auto barLength = std::abs (valueY - meterValueToY (track, 0.0f));

    MeterLook look { formatLiftText (meterLift), {}, {} };

    if (barLength > 0.5f)
        look.barEndY = valueY;

    if (meterPeak > 0.0f)
        look.markerY = meterValueToY (track, meterPeak);

    return look;
}

juce::Rectangle<int> LumettaEditor::meterTrackRepaintArea() const
{
    return meterTrack (meterArea).getSmallestIntegerContainer().expanded (2);
}

// The value text's glyphs, with room to spare, across the meter's width.
juce::Rectangle<int> LumettaEditor::meterTextRepaintArea() const
{
    return meterRepaintArea().withTop ((int) meterArea.getBottom() - 28).withBottom ((int) meterArea.getBottom() - 6);
}

void LumettaEditor::drawLiftMeter (juce::Graphics& g)
{
    const auto& area = meterArea;
    const auto cx = area.getX() + area.getWidth() * 0.5f;
    const auto look = meterLook();

    g.setColour (StandardColours::text);
    drawTrackedText (g, "LIFT", makeFont (9.12f, 3, 0.084f), cx, area.getY() + 24.0f,
                     juce::Justification::horizontallyCentred);
    drawTrackedText (g, look.valueText, makeFont (8.5f, 2, 0.0f), cx, area.getBottom() - 14.0f,
                     juce::Justification::horizontallyCentred);

    const auto track = meterTrack (area);
    g.setColour (juce::Colour (0xff000000).withAlpha ((juce::uint8) 97));
    g.fillRoundedRectangle (track, 5.0f);

    if (look.barEndY)
    {
        const auto zeroY = meterValueToY (track, 0.0f);
        const auto barLength = std::abs (*look.barEndY - zeroY);
        g.setColour (StandardColours::accent);
        g.fillRoundedRectangle (cx - 3.0f, juce::jmin (*look.barEndY, zeroY), 6.0f, barLength, juce::jmin (barLength * 0.5f, 3.0f));
    }

    if (look.markerY)
    {
        g.setColour (StandardColours::text);
        g.fillRect (juce::Rectangle<float> (cx - 5.0f, *look.markerY - 0.5f, 10.0f, 1.0f));
    }
}

void LumettaEditor::timerCallback()
{
    responseDisplay.followInputs();

    const auto bus = modeValue.load() > 0.5f;
    trackButton.setToggleState (! bus, juce::dontSendNotification);
    busButton.setToggleState (bus, juce::dontSendNotification);

    meterLift = meterLift + (processorRef.liftDb.load() - meterLift) * 0.5f;
    meterPeak = processorRef.liftPeakDb.load();

    // A repaint that would leave every pixel as it is is skipped, and of the
    // meter only the parts that change are repainted. While the values rest,
    // so does the look (and the formatting of its text).
    if (const std::pair values { meterLift, meterPeak }; values != requestedMeterValues)
    {
        const auto look = meterLook();

        if (! requestedMeterLook || look.valueText != requestedMeterLook->valueText)
            repaint (meterTextRepaintArea());

        if (! requestedMeterLook || look.barEndY != requestedMeterLook->barEndY || look.markerY != requestedMeterLook->markerY)
            repaint (meterTrackRepaintArea());

        requestedMeterLook = look;
        requestedMeterValues = values;
    }

    const auto target = juce::jlimit (0.0f, 1.0f, (meterLift * 0.06f + 0.15f) + processorRef.outputLevel.load() * 0.4f);
    lampLevel = lampLevel + (target - lampLevel) * 0.35f;

    if (const auto alphas = lampAlphas (lampLevel); alphas != requestedLampAlphas)
    {
        repaint (lampRepaintArea());
        requestedLampAlphas = alphas;
    }

    // The new pixels go out in this tick's wake-up rather than in a second one
    // at the window's next refresh.
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();
}
