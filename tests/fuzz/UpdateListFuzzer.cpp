// An update list as the update check meets it in its settings file, where the
// checker's thread caches every reply that is a list, and where a damaged or
// edited file may hold any text: the next checker applies it when it is made.
// The last attempt is recorded as just made, so the checker starts no fetch;
// its built-in address points at a closed local port all the same.
//
// A checker publishes exactly what the list says: nothing for a text that is
// not a list, else the list's download address, and its version only when that
// is newer than the plug-in's own.
//
// What is a list is checked against the framework's JSON parser itself: a text
// is a list exactly when the parser reads it as an object nested no deeper than
// the limit. The parser is called directly only where that is safe here: on a
// text with few enough brackets that its recursion cannot go deep, and that does
// not end with a minus sign (after which it reads past the end of the text).

#include "FuzzEnvironment.h"
#include "wendle/UpdateCheck.h"

#include <fstream>

namespace
{
const juce::String ownVersion { JucePlugin_VersionString };
constexpr int maximumListNesting = 64;
constexpr int bracketsTheParserMayMeetHere = 2000;

// Objects and arrays open at once at the deepest point of a parsed value.
int nestingOf (const juce::var& value)
{
    int deepest = 0;

    if (auto* object = value.getDynamicObject())
        for (const auto& member : object->getProperties())
            deepest = juce::jmax (deepest, nestingOf (member.value));
    else if (auto* array = value.getArray())
        for (const auto& element : *array)
            deepest = juce::jmax (deepest, nestingOf (element));
    else
        return 0;

    return deepest + 1;
}

bool frameworkParserIsSafeOn (const juce::String& text)
{
    int brackets = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == '[' || *p == '{')
            ++brackets;

    return brackets <= bracketsTheParserMayMeetHere && ! text.trimEnd().endsWithChar ('-');
}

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
    static const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                 .getChildFile (".config")
                                 .getChildFile (JucePlugin_Manufacturer)
                                 .getChildFile ("UpdateCheck.settings");

    if (! file.getParentDirectory().createDirectory())
        FuzzEnvironment::fail ("cannot make the settings folder");

    // Written with a plain stream: the framework's file writer waits for the
    // disk (fsync) on every write, which would slow each run tenfold.
    const auto xml = root.toString();
    std::ofstream stream (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
    stream.write (xml.toRawUTF8(), (std::streamsize) xml.getNumBytesAsUTF8());

    if (! stream.flush())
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

    if (list.isObject() && nestingOf (list) > maximumListNesting)
        FuzzEnvironment::fail ("a list nested deeper than the limit was accepted", juce::String (nestingOf (list)));

    if (frameworkParserIsSafeOn (text))
    {
        const auto parsed = juce::JSON::parse (text);
        const bool isList = parsed.getDynamicObject() != nullptr && nestingOf (parsed) <= maximumListNesting;

        if (isList != (list.getDynamicObject() != nullptr))
            FuzzEnvironment::fail (isList ? "a list that the framework reads was refused"
                                          : "a text that is no list was accepted");
    }

    const auto latest = list.getProperty (JucePlugin_Name, {}).toString();
    const auto newer = wendle::isNewerVersion (latest, ownVersion);

    if (version.isNotEmpty() && ! wendle::isNewerVersion (version, ownVersion))
        FuzzEnvironment::fail ("a version that is not newer was published", version);

    expectEqual ("the published version differs from the list's", version, newer ? latest : juce::String());
    expectEqual ("the published download address differs from the list's", download,
                 list.getProperty ("download", {}).toString());
    return 0;
}
