#include "TextDrawing.h"

#include <BinaryData.h>

#include <array>

namespace
{
/** The four typefaces, made together from the embedded font files.

    They are released when the framework shuts down rather than at static
    destruction: the framework's own objects behind a typeface (its glyph
    shapes and their leak counters, the font library it was made with) belong
    to the framework's lifetime, and a typeface that outlived them would be
    freed into statics that are already gone when the library is unloaded.
    After a shutdown the next call makes a fresh set. */
class EmbeddedTypefaces final : private juce::DeletedAtShutdown
{
public:
    EmbeddedTypefaces()
        : typefaces { { makeTypeface (BinaryData::ReadexProExtraLight_ttf, BinaryData::ReadexProExtraLight_ttfSize),
                        makeTypeface (BinaryData::ReadexProLight_ttf, BinaryData::ReadexProLight_ttfSize),
                        makeTypeface (BinaryData::ReadexProRegular_ttf, BinaryData::ReadexProRegular_ttfSize),
                        makeTypeface (BinaryData::ReadexProMedium_ttf, BinaryData::ReadexProMedium_ttfSize) } }
    {
    }

    ~EmbeddedTypefaces() override
    {
        clearSingletonInstance();
    }

    juce::Typeface::Ptr get (int typefaceIndex) const
    {
        return typefaces[(size_t) (typefaceIndex >= 0 && typefaceIndex <= 2 ? typefaceIndex : 3)];
    }

    // Thread-safe: concurrent first calls wait for the one that makes the set.
    JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)

private:
    static juce::Typeface::Ptr makeTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    const std::array<juce::Typeface::Ptr, 4> typefaces;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedTypefaces)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)
} // namespace

juce::Typeface::Ptr getEmbeddedTypeface (int typefaceIndex)
{
    return EmbeddedTypefaces::getInstance()->get (typefaceIndex);
}

juce::Font makeFont (float size, int typefaceIndex, float tracking)
{
    // The framework's point height is the typeface's ascent share of the font
    // height. These fonts put the ascender on the em (1000 of 1000 units, with
    // a 250 unit descender), so it is the em size, and the height is 1.25 x size.
    auto font = juce::Font (getEmbeddedTypeface (typefaceIndex)).withPointHeight (size);

    // The framework adds kerning factor x font height after each glyph.
    if (tracking != 0.0f)
        font = font.withExtraKerningFactor (size * tracking / font.getHeight());

    return font;
}

float getTrailingTracking (const juce::Font& font)
{
    return font.getExtraKerningFactor() * font.getHeight();
}

void drawTrackedText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                      float x, float baselineY, juce::Justification justification)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);

    const auto width = juce::jmax (0.0f, glyphs.getBoundingBox (0, -1, true).getWidth() - getTrailingTracking (font));

    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x -= width * 0.5f;
    else if (justification.testFlags (juce::Justification::right))
        x -= width;

    glyphs.moveRangeOfGlyphs (0, -1, x, baselineY);
    glyphs.draw (g, juce::AffineTransform());
}

float drawTitle (juce::Graphics& g, float x, float baselineY, const std::vector<TitleWord>& words, float size)
{
    const auto font = makeFont (size, 0, 0.42f);
    const auto trailing = getTrailingTracking (font);
    const auto gap = 0.41f * size;

    for (size_t i = 0; i < words.size(); ++i)
    {
        const auto& word = words[i];
        g.setColour (word.colour);
        drawTrackedText (g, word.text, font, x, baselineY, juce::Justification::left);

        x += juce::jmax (0.0f, font.getStringWidthFloat (word.text) - trailing) + trailing;

        if (i + 1 < words.size())
            x += gap;
    }

    return x;
}
