// An update list as the update check meets it in its settings file, where the
// checker's thread caches every reply that is a list, and where a damaged or
// edited file may hold any text: the next checker applies it when it is made.
// The last attempt is recorded as just made, so the checker starts no fetch;
// its built-in address points at a closed local port all the same.
//
// A checker publishes exactly what the list says: nothing for a text that is
// not a list, else the list's download address, and its version only when that
// is newer than the plug-in's own.

#include "FuzzEnvironment.h"
#include "wendle/UpdateCheck.h"

namespace
{
const juce::String ownVersion { JucePlugin_VersionString };

// The settings file in the framework's XML properties format. Written as XML
// here rather than through a juce::PropertiesFile, which stores a value that
// parses as XML as an element of its own: the checker's thread only ever
// caches JSON objects, which never do.
void cacheList (const juce::String& list)
{
    juce::XmlElement root ("PROPERTIES");

    auto add = [&root] (const char* key, const juce::String& value)
    {
        auto* entry = root.createNewChildElement ("VALUE");
        entry->setAttribute ("name", key);
        entry->setAttribute ("val", value);
    };

    add ("lastAttempt", juce::String (juce::Time::currentTimeMillis()));
    add ("list", list);

    // The temporary home folder, where the checker looks as well.
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile (JucePlugin_Manufacturer)
                          .getChildFile ("UpdateCheck.settings");

    if (! file.getParentDirectory().createDirectory() || ! root.writeTo (file))
        FuzzEnvironment::fail ("cannot write the settings file");
}

void expectEqual (const char* what, const juce::String& published, const juce::String& expected)
{
    if (published != expected)
        FuzzEnvironment::fail (what, "published '" + published + "', the list says '" + expected + "'");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzEnvironment::get<FuzzEnvironment::NoObjects>();
    wendle::UpdateCheck::defaultUpdateUrl() = "http://127.0.0.1:1/";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = FuzzEnvironment::textOf (data, size);
    cacheList (text);

    juce::String version, download;
    {
        wendle::UpdateCheck checker;
        const juce::ScopedLock sl (checker.lock);
        version = checker.availableVersion;
        download = checker.downloadUrl;
    }

    const auto list = wendle::parseUpdateList (text);
    const auto latest = list.getProperty (JucePlugin_Name, {}).toString();
    const auto newer = wendle::isNewerVersion (latest, ownVersion);

    if (version.isNotEmpty() && ! wendle::isNewerVersion (version, ownVersion))
        FuzzEnvironment::fail ("a version that is not newer was published", version);

    expectEqual ("the published version differs from the list's", version, newer ? latest : juce::String());
    expectEqual ("the published download address differs from the list's", download,
                 list.getProperty ("download", {}).toString());
    return 0;
}
