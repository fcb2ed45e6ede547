#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's colours. */
struct Palette
{
    juce::Colour background { 0xff29282b };
    juce::Colour backgroundDeep { 0xff18171a };
    juce::Colour accent { 0xffd8c8aa };
    juce::Colour titleText { 0xffeeebe6 };
    juce::Colour text { 0xffeee7e3 };
    juce::Colour dimText { 0xffa0959f };
    juce::Colour activeText { 0xffeeebe6 };
};

// The same values as constants, for code that draws without a palette.
namespace StandardColours
{
inline const juce::Colour accent { 0xffd8c8aa };
inline const juce::Colour text { 0xffeee7e3 };
inline const juce::Colour titleText { 0xffeeebe6 };
inline const juce::Colour dimText { 0xffa0959f };
inline const juce::Colour definition { 0xff8fbfb0 };
} // namespace StandardColours
