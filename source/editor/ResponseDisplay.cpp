/*
 * Draws a two-panel graph of the effect's response: a tone panel with a dim steady curve and a
 * bright live curve over a logarithmic 20 Hz to 20 kHz axis, and a time-align panel plotting the
 * group delay of three allpass stages. The curves come from the processor's static response
 * functions, fed by atomic parameter values and processor readouts. followInputs polls those
 * values and stores a snapshot with a prebuilt live curve, then repaints either the whole display
 * or only the old and new curve areas. paint then draws from that snapshot. With a backdrop set,
 * the layers under the live curve are rendered once into steadyLayers and reused until the
 * settings, the scale or the bounds change.
 */
#include "ResponseDisplay.h"

#include "Palette.h"
#include "TextDrawing.h"
#include "processor/LumettaProcessor.h"

#include <cmath>
#include <array>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
// Left edge of both plots; the dB labels end 8 px to its left, at x = 28.
constexpr float plotLeft = 36.0f;
constexpr float panelTop = 8.0f;
// The tone panel spans ±14 dB, so the ±12 dB grid lines sit just inside its edges and larger
// responses are clamped to them.
constexpr double toneRangeDb = 14.0;
// Top of the delay plot; longer delays are clamped to it.
constexpr double maxDelayMs = 3.0;

const juce::Colour white { 0xffffffff };
const juce::Colour black { 0xff000000 };

const juce::String tooltipText { "Top: the tone change. The dim curve is the steady setting; the bright one moves "
                                 "as Process lifts the highs on each attack.\n"
                                 "Bottom: how far each frequency is delayed behind the highs (Definition)." };

/** The position on the sweep's logarithmic axis: 20 Hz at 0, 20 kHz at 1. */
double logPosition (double frequency)
{
    // Examples: 20 Hz gives log(1) / log(1000) = 0, about 632 Hz gives 0.5, and 20 kHz gives 1.
    // Frequencies outside the range give values below 0 or above 1.
    return std::log (frequency / 20.0) / std::log (1000.0);
}

/** The frequency of step i of a sweep of n steps from 20 Hz to 20 kHz. */
double sweepFrequency (int i, int n)
{
    // Inverse of logPosition at i / n, so i runs from 0 to n inclusive (n + 1 points). For
    // example, n = 400 and i = 200 give 20 × √1000 ≈ 632 Hz.
    return 20.0 * std::pow (1000.0, (double) i / (double) n);
}

juce::String gridLabel (int frequency)
{
    // Integer division: 1000 gives "1k" and 10000 gives "10k"; the callers here pass only whole
    // thousands at or above 1000.
    return frequency >= 1000 ? juce::String (frequency / 1000) + "k" : juce::String (frequency);
}

juce::String decibelLabel (int decibels)
{
    // Only positive values get a sign added; 0 reads "0" and −6 reads "-6".
    return (decibels > 0 ? "+" : "") + juce::String (decibels);
}
} // namespace

//==============================================================================
ResponseDisplay::ResponseDisplay (LumettaProcessor& processor)
    : processorRef (processor),
      loContourValue (*processor.parameters.getRawParameterValue ("locontour")),
      definitionValue (*processor.parameters.getRawParameterValue ("definition")),
      mixValue (*processor.parameters.getRawParameterValue ("mix")),
      processValue (*processor.parameters.getRawParameterValue ("process")),
      modeValue (*processor.parameters.getRawParameterValue ("mode"))
{
    setTooltip (tooltipText);
}

ResponseDisplay::~ResponseDisplay() = default;

float ResponseDisplay::frequencyToX (double frequency, juce::Rectangle<float> area) const
{
    // Frequencies outside 20 Hz to 20 kHz land left or right of area.
    return area.getX() + area.getWidth() * (float) logPosition (frequency);
}

juce::Path ResponseDisplay::buildResponsePath (juce::Rectangle<float> area, double sampleRate, double loContour,
                                               double liftDb, double mix, double rangeDb) const
{
    juce::Path path;
    // One sweep point per whole pixel, for example width 300.7 gives n = 300 and 301 points from
    // area.getX() to area.getX() + 300.
    const auto n = (int) area.getWidth();

    // Without a pixel of width the sweep has no interval to spread over.
    if (n < 1)
        return path;

    const auto centreY = area.getY() + area.getHeight() * 0.5f;
    // Reference into keptSweepTerms; it stays valid only until sweepTerms is called again with
    // different arguments, so it is used right away.
    const auto& terms = sweepTerms (sampleRate, loContour, n);
    // Depends only on the lift, so it is computed once per path rather than per point.
    const auto liftBandGain = LumettaProcessor::liftBandGain (liftDb);
    path.preallocateSpace (3 * (n + 1));

    for (int i = 0; i <= n; ++i)
    {
        // Clamping keeps the curve inside area even where the response exceeds ±rangeDb.
        const auto db = juce::jlimit (-rangeDb, rangeDb,
                                      LumettaProcessor::responseDb (terms[(size_t) i], liftBandGain, mix));
        const auto x = area.getX() + (float) i;
        // +rangeDb maps to the top edge. For example, with height 100, range 14 and 7 dB, y is
        // centreY − 25.
        const auto y = centreY - (float) (db / rangeDb) * area.getHeight() * 0.5f;

        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }

    return path;
}

const std::vector<LumettaProcessor::ResponseTerms>& ResponseDisplay::sweepTerms (double sampleRate, double loContour, int n) const
{
    // The cache is mutable so the const path builders can refill it.
    auto& kept = keptSweepTerms;

    // Recomputed when the width (point count), the sample rate or Lo Contour changes, compared
    // exactly. Lift and mix are not part of the terms, so a moving lift reuses them.
    if (kept.points.size() != (size_t) n + 1 || kept.sampleRate != sampleRate || kept.loContour != loContour)
    {
        kept.points.resize ((size_t) n + 1);

        for (int i = 0; i <= n; ++i)
            kept.points[(size_t) i] = LumettaProcessor::responseTerms (sweepFrequency (i, n), sampleRate, loContour);

        kept.sampleRate = sampleRate;
        kept.loContour = loContour;
    }

    return kept.points;
}

double ResponseDisplay::groupDelayMs (double frequency, double definition, double sampleRate)
{
    // The stages' coefficients follow the engine's rule; both phase
    // evaluations below share them.
    std::array<double, 3> coefficients;

    // One coefficient per stage, computed once and shared by both phase evaluations.
    for (size_t k = 0; k < coefficients.size(); ++k)
        coefficients[k] = LumettaProcessor::allpassCoefficient (alignCorners[k], definition, sampleRate);

    // The combined phase of the three stages (a + z^-1) / (1 + a z^-1).
    const auto allpassChainPhase = [&sampleRate, &coefficients] (double f)
    {
        // The negative angle makes (c, s) equal z^-1 = e^(−jω), so the numerator is a + z^-1 and
        // the denominator is 1 + a·z^-1.
        const auto omega = -2.0 * pi * f / sampleRate;
        const auto c = std::cos (omega);
        const auto s = std::sin (omega);
        auto real = 1.0, imag = 0.0;

        for (const auto a : coefficients)
        {
            // ((c + a) + j s) / ((a c + 1) + j a s), then into the product.
            const auto nr = c + a, ni = s;
            const auto dr = a * c + 1.0, di = a * s;
            const auto d = dr * dr + di * di;
            // Division by multiplying by the denominator's conjugate and dividing by its squared
            // magnitude d.
            const auto qr = (nr * dr + ni * di) / d;
            const auto qi = (ni * dr - nr * di) / d;
            // Held aside so the old real part is still available when the imaginary part is
            // updated.
            const auto productReal = real * qr - imag * qi;
            imag = real * qi + imag * qr;
            real = productReal;
        }

        // atan2 wraps the phase into (−π, π], so the difference below can jump by 2π.
        return std::atan2 (imag, real);
    };

    // Central difference over ±step: 0.1% of the frequency, but at least 0.5 Hz (50 Hz gives 0.5
    // Hz, 2 kHz gives 2 Hz). The delay is −Δφ / Δω with Δω = 2π × 2·step = 4π·step, and ×1000
    // converts it to milliseconds.
    const auto step = juce::jmax (0.001 * frequency, 0.5);
    auto dPhase = allpassChainPhase (frequency + step) - allpassChainPhase (frequency - step);

    // Undoes an atan2 wrap between the two samples, assuming the true phase change across 2·step
    // is under π.
    while (dPhase > pi)
        dPhase -= 2.0 * pi;

    while (dPhase < -pi)
        dPhase += 2.0 * pi;

    // Adding 0 turns the negated zero of a chain that passes straight through
    // into a plain zero, so the text never reads "-0.0 ms".
    return -dPhase / (4.0 * pi * step) * 1000.0 + 0.0;
}

/** The panels' geometry for one size of the display. The tone panel shrinks
    first as the display gets shorter, then the gap, then the time-align panel. */
struct ResponseDisplay::Layout
{
    // available is the height minus 8 px above and 8 below. Height 100 gives available 84,
    // alignHeight 54, gap 8 and toneHeight 22; height 60 gives alignHeight 44 with no gap or tone
    // panel. Width 300 gives plotWidth = 280 + 10 − 36 = 254 and plotRight 290.
    Layout (int componentWidth, int componentHeight)
        : width ((float) componentWidth),
          available (juce::jmax (0.0f, (float) componentHeight - 16.0f)),
          alignHeight (juce::jmin (available, 54.0f)),
          gap (juce::jmin (available - alignHeight, 8.0f)),
          toneHeight (available - alignHeight - gap),
          centreY (panelTop + toneHeight * 0.5f),
          alignTop (panelTop + toneHeight + gap),
          plotWidth (juce::jmax (0.0f, juce::jmax (0.0f, width - 20.0f) + 10.0f - plotLeft)),
          plotRight (plotLeft + plotWidth),
          toneArea (plotLeft, panelTop, plotWidth, toneHeight)
    {
    }

    /** What the layers above the live curve draw from the separator down. */
    juce::Rectangle<int> alignPanelBounds (int componentHeight) const
    {
        // Starts 8 px above alignTop so it covers the separator at alignTop − 6. floor and ceil
        // keep fractional edges inside.
        const auto top = (int) std::floor (alignTop) - 8;
        return { 0, top, (int) std::ceil (width), componentHeight - top };
    }

    const float width, available, alignHeight, gap, toneHeight, centreY, alignTop, plotWidth, plotRight;
    const juce::Rectangle<float> toneArea;
};

bool ResponseDisplay::Inputs::drawsTheSameSettingsAs (const Inputs& other) const noexcept
{
    // liftDb is left out, so a change of lift alone moves only the live curve. The doubles are
    // compared exactly.
    return sampleRate == other.sampleRate && loContour == other.loContour && definition == other.definition
           && mix == other.mix && process == other.process && bus == other.bus;
}

ResponseDisplay::Inputs ResponseDisplay::readInputs() const
{
    // Sample rate and lift are processor readouts; the rest are raw parameter values. A mode value
    // above 0.5 counts as bus.
    return { processorRef.displaySampleRate.load(),
             (double) processorRef.liftDb.load(),
             (double) loContourValue.load(),
             (double) definitionValue.load(),
             (double) mixValue.load(),
             processValue.load(),
             modeValue.load() > 0.5f };
}

void ResponseDisplay::setBackdrop (std::function<void (juce::Graphics&)> backdropToDraw)
{
    backdrop = std::move (backdropToDraw);
    // Clearing the record forces the cache to be redrawn with the new backdrop at the next paint.
    steadyLayersInputs.reset();
    repaint();
}

juce::Path ResponseDisplay::buildLiveCurve (const Inputs& inputs, const Layout& layout) const
{
    return buildResponsePath (layout.toneArea, inputs.sampleRate, inputs.loContour, inputs.liftDb, inputs.mix, toneRangeDb);
}

void ResponseDisplay::followInputs()
{
    const auto inputs = readInputs();
    // The same settings also need an earlier snapshot and unchanged bounds, because the stored
    // curve was built for those bounds.
    const auto sameSettings = followedInputs && followedBounds == getLocalBounds()
                              && inputs.drawsTheSameSettingsAs (*followedInputs);

    // Nothing that is drawn has changed, so the snapshot is kept and nothing is repainted.
    if (sameSettings && inputs.liftDb == followedInputs->liftDb)
        return;

    // The live stroke's half width, and a pixel of smoothing on either side.
    auto liveCurve = buildLiveCurve (inputs, Layout (getWidth(), getHeight()));
    const auto liveCurveArea = liveCurve.getBounds().expanded (3.0f).getSmallestIntegerContainer();

    // The union covers both the old stroke that must be erased and the new one.
    if (sameSettings)
        repaint (liveCurveArea.getUnion (followedLiveCurveArea));
    else
        repaint();

    // paint draws from this snapshot, so a raster paint stays inside the region repainted here.
    followedInputs = inputs;
    followedBounds = getLocalBounds();
    followedLiveCurve = std::move (liveCurve);
    followedLiveCurveArea = liveCurveArea;
}

void ResponseDisplay::paint (juce::Graphics& g)
{
    const Layout layout (getWidth(), getHeight());

    // With no snapshot, changed bounds or a vector context, fresh values are read and every layer
    // is drawn directly.
    if (g.getInternalContext().isVectorDevice() || ! followedInputs || followedBounds != getLocalBounds())
    {
        const auto inputs = readInputs();
        paintSteadyLayers (g, inputs, layout);
        paintMovingLayers (g, inputs, layout, buildLiveCurve (inputs, layout));
        return;
    }

    // Without a backdrop the cache cannot hold the pixels beneath the display, so the steady
    // layers are painted each time.
    if (backdrop == nullptr)
        paintSteadyLayers (g, *followedInputs, layout);
    else
        drawSteadyLayersFromCache (g, *followedInputs, layout);

    paintMovingLayers (g, *followedInputs, layout, followedLiveCurve);
}

void ResponseDisplay::drawSteadyLayersFromCache (juce::Graphics& g, const Inputs& inputs, const Layout& layout)
{
    // The cache is keyed by the physical scale, so it is redrawn when that changes.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Parent coordinates, because the backdrop draws in them; setOrigin then shifts into local
    // coordinates for the steady layers.
    const auto area = getBounds();

    // A change of lift alone never redraws the cache; a change of scale, bounds or any other
    // setting does.
    if (! steadyLayers.holds (scale, area) || ! steadyLayersInputs || ! inputs.drawsTheSameSettingsAs (*steadyLayersInputs))
    {
        steadyLayers.redraw (scale, area, [&] (juce::Graphics& layers)
        {
            backdrop (layers);
            layers.setOrigin (area.getPosition());
            paintSteadyLayers (layers, inputs, layout);
        });

        steadyLayersInputs = inputs;
    }

    // The layers were recorded over area in parent coordinates; the negated position brings them
    // back to the display's own origin.
    steadyLayers.draw (g, -area.getPosition());
}

// Background, grids and the steady curve: what lies beneath the live curve.
void ResponseDisplay::paintSteadyLayers (juce::Graphics& g, const Inputs& inputs, const Layout& layout) const
{
    const auto toneHeight = layout.toneHeight;

    g.setColour (black.withAlpha (0.36f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 7.0f);

    const auto gridFont = makeFont (7.5f, 2, 0.0f);

    for (const auto frequency : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const auto x = frequencyToX ((double) frequency, layout.toneArea);
        g.setColour (white.withAlpha (0.05f));
        // Grid lines stop 14 px above the tone panel's bottom, leaving room for the labels whose
        // baseline is 3 px above it.
        g.drawVerticalLine (juce::roundToInt (x), panelTop, panelTop + toneHeight - 14.0f);
        g.setColour (StandardColours::dimText);
        drawTrackedText (g, gridLabel (frequency), gridFont, x, panelTop + toneHeight - 3.0f,
                         juce::Justification::horizontallyCentred);
    }

    for (const auto decibels : { -12, -6, 0, 6, 12 })
    {
        // Same mapping as buildResponsePath. For example, with toneHeight 100, 6 dB sits 6/14 × 50
        // ≈ 21.4 px above the centre.
        const auto y = layout.centreY - (float) ((double) decibels / toneRangeDb) * toneHeight * 0.5f;

        // With no plot width the lines are skipped, but the labels are still drawn.
        if (layout.plotWidth > 0.0f)
        {
            g.setColour (white.withAlpha (decibels == 0 ? 0.1f : 0.05f));
            g.drawHorizontalLine (juce::roundToInt (y), plotLeft, layout.plotRight);
        }

        g.setColour (StandardColours::dimText);
        drawTrackedText (g, decibelLabel (decibels), gridFont, 28.0f, y + 3.0f, juce::Justification::right);
    }

    const auto& accent = StandardColours::accent;
    // The steady curve uses the base lift for the Process and mode settings, not the live lift
    // readout.
    const auto steadyLiftDb = (double) LumettaProcessor::baseLiftDb (inputs.process, inputs.bus);
    const auto steadyCurve = buildResponsePath (layout.toneArea, inputs.sampleRate, inputs.loContour, steadyLiftDb,
                                                inputs.mix, toneRangeDb);

    // The copy is closed along the 0 dB line, so the fill lies between the curve and the centre.
    auto steadyFill = steadyCurve;
    steadyFill.lineTo (layout.plotRight, layout.centreY);
    steadyFill.lineTo (plotLeft, layout.centreY);
    steadyFill.closeSubPath();
    g.setColour (accent.withAlpha ((juce::uint8) 15));
    g.fillPath (steadyFill);

    g.setColour (accent.withAlpha ((juce::uint8) 115));
    g.strokePath (steadyCurve, juce::PathStrokeType (1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// The live curve and everything drawn after it.
void ResponseDisplay::paintMovingLayers (juce::Graphics& g, const Inputs& inputs, const Layout& layout,
                                         const juce::Path& liveCurve) const
{
    const auto plotWidth = layout.plotWidth;
    const auto plotRight = layout.plotRight;
    const auto alignTop = layout.alignTop;

    g.setColour (StandardColours::accent);
    // Stroked over the steady curve, which lies in the layers painted earlier.
    g.strokePath (liveCurve, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto captionFont = makeFont (9.69f, 3, 0.112f);

    // The caption's glyphs lie well inside this box (the live curve's repaints seldom reach it).
    if (g.clipRegionIntersects ({ 44, 4, 80, 22 }))
    {
        g.setColour (StandardColours::text);
        drawTrackedText (g, "TONE", captionFont, 48.0f, 19.0f, juce::Justification::left);
    }

    // A repaint of the tone panel alone leaves the time-align panel as it is.
    if (! g.clipRegionIntersects (layout.alignPanelBounds (getHeight())))
        return;

    g.setColour (white.withAlpha ((juce::uint8) 13));
    g.fillRect (juce::Rectangle<float> (plotLeft, alignTop - 6.0f, plotWidth, 1.0f));

    // The delay plot leaves 16 px under the top of its panel for the caption;
    // 0 ms lies 1 px above the plot's bottom and 3 ms on its top.
    const auto alignPlotHeight = juce::jmax (0.0f, layout.alignHeight - 16.0f);
    // For example, alignHeight 54 gives a 38 px plot whose bottom is alignTop + 54.
    const auto alignBottom = alignTop + 16.0f + alignPlotHeight;
    // One unit per pixel, but the loop below samples every second pixel, halving the group-delay
    // evaluations.
    const auto n = (int) plotWidth;
    const auto& definitionColour = StandardColours::definition;
    const auto definition = inputs.definition;
    const auto sampleRate = inputs.sampleRate;

    if (n >= 1)
    {
        juce::Path delayCurve, delayFill;
        delayCurve.preallocateSpace (3 * (n / 2 + 1));
        delayFill.preallocateSpace (3 * (n / 2 + 4));
        // The fill starts at the bottom-left, follows the curve and closes along the bottom.
        delayFill.startNewSubPath (plotLeft, alignBottom);

        for (int j = 0; j <= n; j += 2)
        {
            // Clamped to 0 to 3 ms. For example, 1.5 ms on a 38 px plot sits 18.5 px above
            // alignBottom − 1.
            const auto ms = juce::jlimit (0.0, maxDelayMs, groupDelayMs (sweepFrequency (j, n), definition, sampleRate));
            const auto x = plotLeft + (float) j;
            const auto y = alignBottom - 1.0f - (float) (ms / maxDelayMs) * (alignPlotHeight - 1.0f);

            if (j == 0)
                delayCurve.startNewSubPath (x, y);
            else
                delayCurve.lineTo (x, y);

            delayFill.lineTo (x, y);
        }

        // For odd n the last sample is at n − 1, so the fill closes at plotRight rather than at
        // the last x.
        delayFill.lineTo (plotRight, alignBottom);
        delayFill.closeSubPath();

        g.setColour (definitionColour.withAlpha ((juce::uint8) 36));
        g.fillPath (delayFill);
        g.setColour (definitionColour);
        g.strokePath (delayCurve, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    g.setColour (definitionColour);
    // Drawn even when the plot has no width.
    drawTrackedText (g, "TIME ALIGN", captionFont, 48.0f, alignTop + 12.0f, juce::Justification::left);

    // A Definition below 0.005 reads "off"; otherwise the text shows the unclamped delay at 50 Hz,
    // to one decimal place.
    const auto delayText = definition < 0.005
                               ? juce::String ("off")
                               : "lows " + juce::String (groupDelayMs (50.0, definition, sampleRate), 1) + " ms behind highs";
    drawTrackedText (g, delayText, makeFont (8.5f, 2, 0.02f), plotRight - 6.0f, alignTop + 12.0f, juce::Justification::right);
}
