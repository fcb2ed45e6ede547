// An update list as the update check meets it from the network: the reply is
// cached in the settings file (written as the checker's own thread writes it)
// and applied by the next checker when it is made. The last attempt is
// recorded as just made, so the checker starts no fetch; its built-in address
// points at a closed local port all the same.
//
// A checker publishes exactly what the list says: nothing for a text that is
// not a list, else the list's download address, and its version only when that
// is newer than the plug-in's own.

#include "FuzzEnvironment.h"
#include "wendle/UpdateCheck.h"

namespace
{
const juce::String ownVersion { JucePlugin_VersionString };

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "UpdateCheck";
    options.filenameSuffix = ".settings";
    options.folderName = JucePlugin_Manufacturer;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // saved by hand, at once
    return options;
}

void cacheList (const juce::String& list)
{
    juce::PropertiesFile settings (settingsOptions());
    settings.setValue ("lastAttempt", juce::String (juce::Time::currentTimeMillis()));
    settings.setValue ("list", list);

    if (! settings.saveIfNeeded())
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
