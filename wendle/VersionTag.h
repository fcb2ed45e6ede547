#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "UpdateCheck.h"

#include <functional>

namespace wendle
{

/** True for an address that may be handed to the default browser: its scheme (the
    text before the first colon) is http or https in any letter case, and it holds
    only characters allowed in a URL, without '$'. On Linux JUCE passes the address
    to a shell inside double quotes, where '$', '`', '"' and '\' would still act. */
bool isWebAddress (const juce::String& address);

//==============================================================================
/** The version label at the foot of the editor. It reads "v" and the plug-in's
    version until the shared update check publishes a newer version; then it shows
    "v<version> available", in the accent colour, and while a download address is
    known it is a link that opens the download page.
*/
class VersionTag final : public juce::Component,
                         public juce::SettableTooltipClient,
                         public juce::Timer
{
public:
    VersionTag (juce::Colour textColour, juce::Colour accentColour, juce::Font font);
    ~VersionTag() override;

    /** Hands the download page to the system. Tests replace it to see what a click
        would open instead of starting a browser. */
    std::function<void (const juce::URL&)> openInBrowser = [] (const juce::URL& address)
    {
        address.launchInDefaultBrowser();
    };

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    juce::String getAvailableText() const;
    float getAvailableTextWidth() const;
    bool isLink() const noexcept;

    juce::SharedResourcePointer<UpdateCheck> checker;
    juce::Colour textColour;
    juce::Colour accentColour;
    juce::Font font;
    juce::String availableVersion;
    juce::String downloadUrl;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionTag)
};

} // namespace wendle
