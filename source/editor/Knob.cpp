/*
 * Knob pairs a rotary Slider, tied to one parameter by a SliderAttachment, with a painted title
 * above and the parameter's own value text below. The Size chosen picks the radius, which sets
 * both the slider's square in resized and the text positions in paint. The value text is rebuilt
 * on every slider change.
 */
#include "Knob.h"

#include "Palette.h"
#include "TextDrawing.h"

#include <cmath>

namespace
{
float radiusFor (Knob::Size size)
{
    switch (size)
    {
        case Knob::Size::small:  return 18.0f;
        case Knob::Size::medium: return 22.0f;
        case Knob::Size::large:  return 33.0f;
    }

    // Reached only for a value outside the enumerators.
    return 18.0f;
}
} // namespace

Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
            const juce::String& titleText, Size knobSize, juce::Colour accent)
    : size (knobSize)
{
    parameter = state.getParameter (parameterID);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // From 1.2π to 2.8π is a 288° sweep that leaves a 72° gap centred at the bottom; the final
    // true stops at the ends instead of wrapping.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    slider.setMouseDragSensitivity (size == Size::large ? 280 : 220);
    slider.setVelocityBasedMode (false);

    const auto& range = parameter->getNormalisableRange();
    // The parameter's default is normalised; it is clamped, mapped to the real range and snapped,
    // so a double-click returns to a legal value.
    const auto defaultValue = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue())));
    slider.setDoubleClickReturnValue (true, (double) defaultValue);

    slider.setPopupDisplayEnabled (false, false, nullptr, 2000);
    slider.getProperties().set ("accent", juce::var ((juce::int64) accent.getARGB()));
    addAndMakeVisible (slider);

    radius = radiusFor (size);
    title = titleText.toUpperCase();
    titleColour = accent == StandardColours::accent || size == Size::large ? StandardColours::text : accent;

    // onValueChange is assigned after the attachment has set the initial value, so the text is
    // filled by the explicit call below.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, slider);
    slider.onValueChange = [this] { refreshValueText(); };
    refreshValueText();
}

Knob::~Knob() = default;

void Knob::refreshValueText()
{
    const auto value = (float) slider.getValue();
    const auto& range = parameter->getNormalisableRange();
    // The shown text is the parameter's text for the snapped value, at most 32 characters.
    valueText = parameter->getText (range.convertTo0to1 (range.snapToLegalValue (value)), 32);
    repaint();
}

void Knob::resized()
{
    const auto height = getHeight();
    // Margins are 16 and 15 px for small knobs and 20 and 18 px otherwise; on a component too
    // short for them, top takes the whole height and bottom becomes 0.
    const auto top = juce::jmin (size == Size::small ? 16 : 20, height);
    const auto belowTop = height - top;
    const auto bottom = juce::jmin (size == Size::small ? 15 : 18, belowTop);
    // Example: radius 18 gives 2 × ceil(25.56) + 2 = 54 px.
    const auto side = 2.0f * std::ceil (1.42f * radius) + 2.0f;

    // The slider's square, centred between the margins, at whole pixels.
    const auto square = juce::Rectangle<float> (side, side)
                            .withCentre ({ (float) getWidth() * 0.5f, (float) top + (float) (belowTop - bottom) * 0.5f });
    slider.setBounds (juce::roundToInt (square.getX()), juce::roundToInt (square.getY()),
                      juce::roundToInt (square.getWidth()), juce::roundToInt (square.getHeight()));
}

void Knob::paint (juce::Graphics& g)
{
    const auto textSize = size == Size::large ? 10.5f : (radius < 20.0f ? 8.2f : 9.5f);
    const auto centre = slider.getBounds().toFloat().getCentre();
    const auto reach = 1.42f * radius;

    g.setColour (titleColour);
    drawTrackedText (g, title, makeFont (textSize * 1.14f, 3, 0.056f),
                     centre.x, centre.y - reach - 8.0f, juce::Justification::horizontallyCentred);

    g.setColour (StandardColours::text.withAlpha ((juce::uint8) 224));
    drawTrackedText (g, valueText, makeFont (textSize * 1.12f, 2, 0.0f),
                     centre.x, centre.y + reach + 15.0f, juce::Justification::horizontallyCentred);
}
