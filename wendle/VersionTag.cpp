/*
 * Shows the plug-in's version, right-aligned, and polls the shared UpdateCheck once a second for a
 * newer one, copying its version and download address under the checker's lock. Once a newer
 * version is known, the label turns into "v<version> available" in the accent colour. While an
 * address is also known, the tag takes clicks only over the drawn text. A click opens the address
 * only when isWebAddress accepts it.
 */
#include "VersionTag.h"

namespace wendle
{

namespace
{
    constexpr int refreshIntervalMs = 1000;
    // Widens the clickable strip by 4 pixels to the left of the drawn text.
    constexpr float hitMargin = 4.0f;
    constexpr float underlineThickness = 0.8f;

    const juce::String label { juce::String ("v") + JucePlugin_VersionString };
    const juce::String linkTooltip { "A newer version is available. Click to open the downloads page." };

    // The update thread writes these strings, so the copy is taken while the lock is held.
    juce::String copyUnderLock (const juce::CriticalSection& lock, const juce::String& source)
    {
        const juce::ScopedLock sl (lock);
        return source;
    }

    bool isUrlCharacter (juce::juce_wchar c)
    {
        const bool asciiLetterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Spaces, '$', '`', '"' and '\' are not in this set, so any address containing one of them
        // is refused.
        return asciiLetterOrDigit || juce::String ("-._~:/?#[]@!&'()*+,;=%").containsChar (c);
    }
}

bool isWebAddress (const juce::String& address)
{
    // Without a colon, upToFirstOccurrenceOf would return the whole text, so a bare "http" would
    // pass the scheme test.
    if (! address.containsChar (':'))
        return false;

    const auto scheme = address.upToFirstOccurrenceOf (":", false, false);

    if (! (scheme.equalsIgnoreCase ("http") || scheme.equalsIgnoreCase ("https")))
        return false;

    for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isUrlCharacter (*p))
            return false;

    return true;
}

//==============================================================================
VersionTag::VersionTag (juce::Colour textColourToUse, juce::Colour accentColourToUse, juce::Font fontToUse)
    : textColour (textColourToUse),
      accentColour (accentColourToUse),
      font (fontToUse)
{
    // The tag starts out not clickable; timerCallback turns clicks on once it is a link.
    setInterceptsMouseClicks (false, false);
    startTimer (refreshIntervalMs);

    // A result the checker already holds (its cached list) shows in the first paint.
    timerCallback();
}

VersionTag::~VersionTag() = default;

void VersionTag::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void VersionTag::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void VersionTag::mouseUp (const juce::MouseEvent& event)
{
    // A press that turned into a drag opens nothing.
    if (! event.mouseWasDraggedSinceMouseDown() && isWebAddress (downloadUrl))
        openInBrowser (juce::URL (downloadUrl));
}

bool VersionTag::hitTest (int x, int)
{
    if (! isLink())
        return false;

    // Only x is tested. For example, with a width of 200 and a text width of 80, x from 116 upward
    // hits.
    return (float) x >= (float) getWidth() - getAvailableTextWidth() - hitMargin;
}

void VersionTag::paint (juce::Graphics& g)
{
    g.setFont (font);
    const auto area = getLocalBounds().toFloat();

    if (availableVersion.isEmpty())
    {
        g.setColour (textColour);
        g.drawText (label, area, juce::Justification::centredRight, true);
        return;
    }

    g.setColour (accentColour.withAlpha (hovered ? 1.0f : 0.8f));
    g.drawText (getAvailableText(), area, juce::Justification::centredRight, true);

    if (hovered)
    {
        // Along the bottom of the vertically centred line, under the right-aligned text.
        const auto textWidth = getAvailableTextWidth();
        // The underline sits at half the height plus half the font height: with a height of 20 and
        // a 14-pixel font, y is 17.
        g.fillRect (juce::Rectangle<float> (area.getWidth() - textWidth,
                                            area.getHeight() * 0.5f + font.getHeight() * 0.5f,
                                            textWidth,
                                            underlineThickness));
    }
}

void VersionTag::timerCallback()
{
    const auto version = copyUnderLock (checker->lock, checker->availableVersion);
    const auto address = copyUnderLock (checker->lock, checker->downloadUrl);

    // The address is taken over only together with a new version.
    if (version == availableVersion)
        return;

    availableVersion = version;
    downloadUrl = address;

    // Clicks, cursor and tooltip all follow the link state together.
    const auto link = isLink();
    setInterceptsMouseClicks (link, false);
    setMouseCursor (link ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setTooltip (link ? linkTooltip : juce::String());
    repaint();
}

juce::String VersionTag::getAvailableText() const
{
    return "v" + availableVersion + " available";
}

float VersionTag::getAvailableTextWidth() const
{
    return font.getStringWidthFloat (getAvailableText());
}

bool VersionTag::isLink() const noexcept
{
    // Both strings must be non-empty: a newer version without an address stays plain text.
    return availableVersion.isNotEmpty() && downloadUrl.isNotEmpty();
}

} // namespace wendle
