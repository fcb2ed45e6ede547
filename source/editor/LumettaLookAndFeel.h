#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Colours of a knob's track arc and of its body gradient. */
struct KnobColours
{
    juce::Colour track;
    juce::Colour body;
};

/** One knob in bounds: track and value arcs, shadow, body, outline and pointer
    dot. proportion is the position 0..1 between the two angles (radians,
    clockwise from 12 o'clock); opacity scales the alpha of every colour. */
void drawKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float proportion,
               float startAngle, float endAngle, juce::Colour accent,
               const KnobColours& colours, float opacity);

/** A button's background in bounds: fill, press or hover overlay, outline and
    an optional lamp. A negative cornerRadius gives a pill shape. */
void drawButtonBase (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, bool highlighted, bool down,
                     const juce::Colour& accent, float cornerRadius, bool lamp);

/** The look of the editor's knobs, mode buttons and tooltips.

    Per-component styling comes from component properties: "accent" on a
    slider (a 64-bit integer holding an ARGB colour) colours its arc and
    pointer, and "noLamp" on a button removes its lamp. */
class LumettaLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    LumettaLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** The tooltip's text, wrapped at words within maxWidth. */
    static juce::TextLayout layoutTooltipText (const juce::String& text, float maxWidth);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumettaLookAndFeel)
};
