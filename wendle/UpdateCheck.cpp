#include "UpdateCheck.h"
#include "JsonNesting.h"

#include <limits>

namespace wendle
{

namespace
{
    constexpr juce::int64 minimumMillisecondsBetweenAttempts = 72000000; // 20 hours
    constexpr int connectionTimeoutMs = 5000;
    constexpr int stopTimeoutMs = 8000;

    // An update list is a few hundred bytes. Anything far beyond that is not a list,
    // and must neither sit in the settings file nor be parsed on the message thread.
    constexpr size_t maximumListBytes = 256 * 1024;

    // JUCE's JSON parser recurses once per nesting level, so a reply such as
    // "[[[[..." would overflow the thread's stack long before the size limit.
    // A list nests nothing; this leaves generous room for one that carries more.
    constexpr int maximumListNesting = 64;

    const juce::String lastAttemptKey { "lastAttempt" };
    const juce::String listKey { "list" };
    const juce::String pluginName { JucePlugin_Name };
    const juce::String pluginVersion { JucePlugin_VersionString };

    juce::PropertiesFile::Options makeSettingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "UpdateCheck";
        options.filenameSuffix = ".settings";
        options.folderName = JucePlugin_Manufacturer;
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = false;
        options.millisecondsBeforeSaving = 3000;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.processLock = nullptr;
        return options;
    }

    // The framework's default for these options on Linux is a folder directly in
    // the home folder. The user's application data there is $XDG_CONFIG_HOME, or
    // ~/.config where that is unset (or, against the convention, not absolute).
    juce::File settingsFileFor (const juce::PropertiesFile::Options& options)
    {
        const auto defaultFile = options.getDefaultFile();

       #if JUCE_LINUX || JUCE_BSD
        const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
        const auto applicationData = juce::File::isAbsolutePath (configHome)
                                         ? juce::File (configHome)
                                         : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");

        return applicationData.getChildFile (options.folderName).getChildFile (defaultFile.getFileName());
       #else
        return defaultFile;
       #endif
    }

    // The leading integer of one version part, saturated to 32 bits, so that a part
    // beyond the range still compares as a large number instead of wrapping.
    int versionPartValue (const juce::String& part)
    {
        auto p = part.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        constexpr juce::int64 limit = juce::int64 (std::numeric_limits<int>::max()) + 1;
        juce::int64 magnitude = 0;

        // Only '0' to '9': the framework's isDigit also takes other scripts'
        // digits on some platforms, which would then count by their code points.
        for (; *p >= '0' && *p <= '9'; ++p)
            magnitude = juce::jmin (limit, magnitude * 10 + (*p - '0'));

        const auto value = negative ? -magnitude : magnitude;
        return (int) juce::jlimit (juce::int64 (std::numeric_limits<int>::min()),
                                   juce::int64 (std::numeric_limits<int>::max()),
                                   value);
    }

    juce::StringArray versionParts (const juce::String& version)
    {
        return juce::StringArray::fromTokens (version.trim(), ".", "");
    }

    // The reply's text, or empty text when it is longer than any list can be.
    juce::String readReply (juce::InputStream& stream)
    {
        juce::MemoryOutputStream reply;
        reply.writeFromInputStream (stream, (juce::int64) maximumListBytes + 1);

        if (reply.getDataSize() > maximumListBytes)
            return {};

        return reply.toString();
    }
}

//==============================================================================
bool isNewerVersion (const juce::String& candidate, const juce::String& current)
{
    const auto candidateParts = versionParts (candidate);
    const auto currentParts = versionParts (current);
    const auto numParts = juce::jmax (candidateParts.size(), currentParts.size());

    for (int i = 0; i < numParts; ++i)
    {
        const auto a = versionPartValue (candidateParts[i]);
        const auto b = versionPartValue (currentParts[i]);

        if (a != b)
            return a > b;
    }

    return false;
}

bool isAttemptDue (juce::int64 lastAttemptMs, juce::int64 nowMs) noexcept
{
    // Written so that no stored value, however large, can overflow the subtraction.
    return nowMs < lastAttemptMs
        || lastAttemptMs < nowMs - minimumMillisecondsBetweenAttempts;
}

juce::var parseUpdateList (const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > maximumListBytes || ! jsonParseStaysWithin (text, maximumListNesting))
        return {};

    // var::isObject is true for arrays too; only a JSON object is a list.
    auto root = juce::JSON::parse (text);
    return root.getDynamicObject() != nullptr ? root : juce::var();
}

//==============================================================================
UpdateCheck::UpdateCheck()
    : juce::Thread ("Update check")
{
    const auto options = makeSettingsOptions();
    properties = std::make_unique<juce::PropertiesFile> (settingsFileFor (options), options);

    const auto overrideUrl = juce::SystemStats::getEnvironmentVariable ("WENDLE_UPDATE_URL", {});
    urlOverridden = overrideUrl.isNotEmpty();
    url = urlOverridden ? overrideUrl : defaultUpdateUrl();

    if (urlOverridden)
    {
        startThread (juce::Thread::Priority::low);
        return;
    }

    applyList (properties->getValue (listKey));

    const auto lastAttempt = properties->getValue (lastAttemptKey).getLargeIntValue();

    if (isAttemptDue (lastAttempt, juce::Time::currentTimeMillis()))
        startThread (juce::Thread::Priority::low);
}

UpdateCheck::~UpdateCheck()
{
    stopThread (stopTimeoutMs);
}

juce::String& UpdateCheck::defaultUpdateUrl()
{
    static juce::String address { WENDLE_DEFAULT_UPDATE_URL };
    return address;
}

void UpdateCheck::run()
{
    if (! urlOverridden)
    {
        // Recorded before the request, so that a failed or cut-short attempt counts too.
        properties->setValue (lastAttemptKey, juce::String (juce::Time::currentTimeMillis()));
        properties->saveIfNeeded();
    }

    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (connectionTimeoutMs);
    const auto stream = juce::URL (url).createInputStream (options);

    if (stream == nullptr || threadShouldExit())
        return;

    const auto reply = readReply (*stream);

    if (! parseUpdateList (reply).isObject())
        return;

    if (! urlOverridden)
    {
        properties->setValue (listKey, reply);
        properties->saveIfNeeded();
    }

    applyList (reply);
}

void UpdateCheck::applyList (const juce::String& listText)
{
    const auto root = parseUpdateList (listText);

    if (! root.isObject())
        return;

    const auto latest = root.getProperty (juce::Identifier (pluginName), {}).toString();

    const juce::ScopedLock sl (lock);
    availableVersion = isNewerVersion (latest, pluginVersion) ? latest : juce::String();
    downloadUrl = root.getProperty ("download", {}).toString();
}

} // namespace wendle
