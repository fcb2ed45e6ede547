#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace wendle
{

/** True when candidate names a later version than current. Both are dot-separated
    numbers; blanks around them are ignored, missing parts count as 0 and each part
    is read as its leading signed 32-bit integer (saturating). */
bool isNewerVersion (const juce::String& candidate, const juce::String& current);

/** True when an attempt made at lastAttemptMs allows a new one at nowMs: more than
    20 hours have passed, or the clock now reads earlier than the last attempt. */
bool isAttemptDue (juce::int64 lastAttemptMs, juce::int64 nowMs) noexcept;

/** The parsed update list, or a void var when the text is not a list: a reply whose
    root is not a JSON object, or one too large or too deeply nested to be trusted.
    Every text that JUCE's JSON parser reads as an object nested no more than 64
    levels deep (the object itself counts as one) and within 256 KiB is a list. */
juce::var parseUpdateList (const juce::String& text);

//==============================================================================
/** Finds out in the background whether a newer version of the plug-in has been
    published.

    One instance is shared by every version tag of the process (hold it through a
    juce::SharedResourcePointer). It shows the last list it received at once, and
    fetches the list again at most once, when the last attempt lies more than 20 hours
    back. WENDLE_UPDATE_URL, when set and not empty, replaces the list's address,
    forces the fetch and leaves the settings file alone.

    The settings file is "UpdateCheck.settings" in the maker's folder of the user's
    application data: %APPDATA% on Windows, $XDG_CONFIG_HOME (by default ~/.config)
    on Linux.
*/
class UpdateCheck final : public juce::Thread
{
public:
    UpdateCheck();
    ~UpdateCheck() override;

    /** One attempt: fetches the list, caches it and publishes its result. */
    void run() override;

    /** The built-in address of the update list, used while WENDLE_UPDATE_URL is unset
        or empty. Starts as the build's WENDLE_DEFAULT_UPDATE_URL; test programs point
        it at a local server before the first checker is made. */
    static juce::String& defaultUpdateUrl();

private:
    void applyList (const juce::String& listText);

    std::unique_ptr<juce::PropertiesFile> properties;
    juce::String url;
    bool urlOverridden = false;

public:
    /** Guards availableVersion and downloadUrl, which the update thread writes. */
    juce::CriticalSection lock;

    /** The latest version named by the last applied list when it is newer than the
        plug-in's own, else empty. */
    juce::String availableVersion;

    /** The "download" value of the last applied list, empty when it has none. */
    juce::String downloadUrl;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateCheck)
};

} // namespace wendle
