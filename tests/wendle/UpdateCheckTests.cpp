/*
 * Tests the update check: first the pure schedule function, then UpdateCheck fetching from a
 * LocalUpdateServer installed as the default URL in SetUp. Each test writes settings through the
 * fixture, constructs a checker and waits for its attempt. It then inspects the request count,
 * what the checker published and what was saved. Cases cover when a fetch is due, where settings
 * live, caching, malformed and hostile replies, failed connections and the URL override.
 */
#include "UpdateFixture.h"

#include <limits>

using wendle::UpdateCheck;

namespace
{
    // A cached list with version 0.5; several tests check that a failed fetch leaves exactly this
    // published and saved.
    const juce::String cachedList { R"({"Lumetta":"0.5","download":"https://fennick.example/cached"})" };
}

//==============================================================================
TEST (AttemptSchedule, TwentyHoursAtTheirEdges)
{
    // now is a fixed time in milliseconds; limit is 72,000,000 ms, which is twenty hours.
    constexpr juce::int64 now = 1700000000000;
    constexpr juce::int64 limit = 72000000;

    // Exactly twenty hours ago is not yet due, while one millisecond more is, so the boundary is
    // strict.
    EXPECT_FALSE (wendle::isAttemptDue (now - limit, now));
    EXPECT_TRUE (wendle::isAttemptDue (now - limit - 1, now));
    EXPECT_FALSE (wendle::isAttemptDue (now - 1, now));
    EXPECT_FALSE (wendle::isAttemptDue (now, now));
    // A last attempt after now, as when the clock is set back, is due; so are zero and both int64
    // extremes.
    EXPECT_TRUE (wendle::isAttemptDue (now + 1, now));
    EXPECT_TRUE (wendle::isAttemptDue (0, now));
    EXPECT_TRUE (wendle::isAttemptDue (std::numeric_limits<juce::int64>::min(), now));
    EXPECT_TRUE (wendle::isAttemptDue (std::numeric_limits<juce::int64>::max(), now));
}

//==============================================================================
class UpdateCheckTest : public UpdateFixture
{
protected:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        ASSERT_TRUE (server.isListening());
        // Every checker in these tests fetches from this server unless a test replaces the default
        // URL or sets an override.
        UpdateCheck::defaultUpdateUrl() = server.getUrl();
    }

    LocalUpdateServer server;
};

TEST_F (UpdateCheckTest, LastAttemptDecidesWhetherToFetch)
{
    struct Case { std::optional<juce::String> lastAttempt; bool fetches; };

    // Missing, unparseable and huge negative values count as due; only times within the last
    // twenty hours, including 19.9 hours, suppress the fetch.
    const Case cases[] = {
        { std::nullopt, true },
        { juce::String ("soon"), true },
        { juce::String ("-9223372036854775807"), true },
        { hoursAgo (21.0), true },
        { hoursAgo (-1.0), true },     // the clock was set back
        { hoursAgo (1.0), false },
        { hoursAgo (19.9), false },
    };

    server.setReply (LocalUpdateServer::Reply::withBody (R"({"Lumetta":"0.4.3"})"));

    for (const auto& c : cases)
    {
        std::map<juce::String, juce::String> settings { { "list", cachedList } };

        if (c.lastAttempt)
            settings["lastAttempt"] = *c.lastAttempt;

        writeSettings (settings);
        const auto requestsBefore = server.getRequestCount();
        const auto startTime = juce::Time::currentTimeMillis();

        {
            // The checker is scoped so that its destructor has run before counts and settings are
            // read.
            UpdateCheck checker;
            waitForAttempt (checker);
        }

        const auto label = c.lastAttempt.value_or ("(missing)");
        EXPECT_EQ (server.getRequestCount() - requestsBefore, c.fetches ? 1 : 0) << label;

        // A fetch stamps lastAttempt no earlier than the case's start; a skipped fetch leaves the
        // stored text unchanged.
        if (c.fetches)
            EXPECT_GE (readSetting ("lastAttempt").value_or ("0").getLargeIntValue(), startTime) << label;
        else
            EXPECT_EQ (readSetting ("lastAttempt"), c.lastAttempt) << label;
    }
}

TEST_F (UpdateCheckTest, FirstRunFetchesAndCachesTheList)
{
    // The list carries an extra member, so the cache check proves it is stored exactly as
    // received.
    const juce::String list { "{ \"Lumetta\": \"0.5.1\", \"download\": \"https://fennick.example/get\", \"other\": [1, 2] }" };
    server.setReply (LocalUpdateServer::Reply::withBody (list));
    const auto startTime = juce::Time::currentTimeMillis();

    UpdateCheck checker;
    waitForAttempt (checker);

    EXPECT_EQ (server.getRequestCount(), 1);
    EXPECT_EQ (published (checker).version, "0.5.1");
    EXPECT_EQ (published (checker).download, "https://fennick.example/get");
    EXPECT_EQ (readSetting ("list"), list);

    const auto lastAttempt = readSetting ("lastAttempt");
    ASSERT_TRUE (lastAttempt.has_value());
    EXPECT_GE (lastAttempt->getLargeIntValue(), startTime);
    // lastAttempt must lie between the start of the test and now, so it was stamped during the
    // attempt.
    EXPECT_LE (lastAttempt->getLargeIntValue(), juce::Time::currentTimeMillis());
}

// The settings file lies in the user's configuration folder, and nothing is
// written directly in the home folder.
TEST_F (UpdateCheckTest, SettingsFileLiesInTheUsersConfigFolder)
{
    server.setReply (LocalUpdateServer::Reply::withBody (cachedList));
    // A custom config home inside the test's home folder, so the listing below can tell it apart
    // from .config.
    const auto elsewhere = homeFolder.getChildFile ("elsewhere");

    struct Case { std::optional<juce::String> configHome; juce::File folder; };

    // An unset or empty XDG_CONFIG_HOME falls back to .config under the home folder.
    const Case cases[] = {
        { std::nullopt, homeFolder.getChildFile (".config") },
        { juce::String(), homeFolder.getChildFile (".config") },
        { elsewhere.getFullPathName(), elsewhere },
        { juce::String ("relative/config"), homeFolder.getChildFile (".config") }, // not absolute: ignored
    };

    for (const auto& c : cases)
    {
        // The home folder is emptied each round so the listing shows only what this round's
        // checker wrote.
        homeFolder.deleteRecursively();
        ASSERT_TRUE (homeFolder.createDirectory());

        if (c.configHome.has_value())
            setenv ("XDG_CONFIG_HOME", c.configHome->toRawUTF8(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");

        {
            UpdateCheck checker;
            waitForAttempt (checker);
        }

        const auto file = c.folder.getChildFile ("Fennick Audio/UpdateCheck.settings");
        const auto label = c.configHome.value_or ("(unset)");
        EXPECT_TRUE (file.existsAsFile()) << label;
        EXPECT_TRUE (file.loadFileAsString().contains ("lastAttempt")) << label;

        juce::StringArray inHome;
        for (const auto& entry : homeFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            inHome.add (entry.getFileName());

        // In the elsewhere case .config must not appear either: the listing holds exactly one
        // entry.
        EXPECT_EQ (inHome.joinIntoString (" "), c.folder == elsewhere ? "elsewhere" : ".config") << label;
    }
}

TEST_F (UpdateCheckTest, FetchedListReplacesTheCachedOne)
{
    writeSettings ({ { "list", cachedList }, { "lastAttempt", hoursAgo (30.0) } });
    const juce::String list { R"({"Lumetta":"0.4.3","download":"https://fennick.example/same"})" };
    server.setReply (LocalUpdateServer::Reply::withBody (list));

    UpdateCheck checker;
    waitForAttempt (checker);

    // A fetched list whose version publishes as empty still replaces the cached one entirely:
    // version and download both come from the new list.
    EXPECT_EQ (published (checker).version, "");
    EXPECT_EQ (published (checker).download, "https://fennick.example/same");
    EXPECT_EQ (readSetting ("list"), list);
}

TEST_F (UpdateCheckTest, CachedListIsPublishedAtConstruction)
{
    struct Case { juce::String list; juce::String version, download; };

    // With lastAttempt an hour old nothing is fetched, so only the cache is read. Numbers publish
    // as their text and spaces are kept. Other keys, non-object roots, malformed text and deep
    // nesting publish empty strings without failing.
    const Case cases[] = {
        { cachedList, "0.5", "https://fennick.example/cached" },
        { R"({"Lumetta":"0.4.3","download":"https://fennick.example/d"})", "", "https://fennick.example/d" },
        { R"({"download":"https://fennick.example/d"})", "", "https://fennick.example/d" },
        { R"({"Lumetta":" 0.5 "})", " 0.5 ", "" },
        { R"({"Lumetta":2,"download":7})", "2", "7" },
        { R"({"Other":"9.9","Lumetta":"0.4.2"})", "", "" },
        { "[{\"Lumetta\":\"9.9\"}]", "", "" },
        { "not json", "", "" },
        { "{\"a\":" + juce::String::repeatedString ("[", 200000), "", "" },
    };

    for (const auto& c : cases)
    {
        writeSettings ({ { "list", c.list }, { "lastAttempt", hoursAgo (1.0) } });

        UpdateCheck checker;
        // No background thread runs, so everything checked here comes from construction alone.
        EXPECT_FALSE (checker.isThreadRunning());
        EXPECT_EQ (published (checker).version, c.version) << c.list.substring (0, 60);
        EXPECT_EQ (published (checker).download, c.download) << c.list.substring (0, 60);
    }

    EXPECT_EQ (server.getRequestCount(), 0);
}

// Every broken or hostile reply leaves the cache and the published result as they
// were, and still counts as an attempt.
TEST_F (UpdateCheckTest, BrokenRepliesChangeNothingButCountAsAttempts)
{
    using Reply = LocalUpdateServer::Reply;

    // About four megabytes of padding around a version that must never be published.
    const auto severalMegabytes = "{\"Lumetta\":\"9.9\",\"download\":\"https://x.example\",\"pad\":\""
                                + juce::String::repeatedString ("x", 4 * 1024 * 1024) + "\"}";

    struct Case { const char* name; Reply reply; };

    // Each reply is something other than a complete JSON object: another JSON type, empty or
    // cut-off text, an HTML error page, a huge body, very deep nesting, a lone byte-order mark, or
    // a redirect to itself.
    const Case cases[] = {
        { "array", Reply::withBody ("[{\"Lumetta\":\"9.9\"}]") },
        { "number", Reply::withBody ("42") },
        { "empty", Reply::withBody ("") },
        { "truncated", Reply::withBody ("{\"Lumetta\":\"9.9\"") },
        { "HTML error page", Reply::withBody ("<html><body><h1>502 Bad Gateway</h1></body></html>", "502 Bad Gateway") },
        { "several megabytes", Reply::withBody (severalMegabytes) },
        { "deep nesting", Reply::withBody (juce::String::repeatedString ("[", 200000)) },
        { "deep nesting behind a quote in single quotes",
          Reply::withBody ("{\"a\":'\"',\"b\":" + juce::String::repeatedString ("[", 250000) + "}") },
        { "a minus at the end", Reply::withBody ("{\"Lumetta\":\"9.9\",\"a\":-") },
        { "a byte-order mark alone", Reply::withBody (juce::String (juce::CharPointer_UTF8 ("\xef\xbb\xbf"))) },
        { "redirect loop", Reply::redirectTo ("/list.json") },
    };

    for (const auto& c : cases)
    {
        // lastAttempt "0" makes the fetch due in every round.
        writeSettings ({ { "list", cachedList }, { "lastAttempt", "0" } });
        server.setReply (c.reply);
        const auto requestsBefore = server.getRequestCount();
        const auto startTime = juce::Time::currentTimeMillis();

        UpdateCheck checker;
        waitForAttempt (checker);

        EXPECT_GE (server.getRequestCount() - requestsBefore, 1) << c.name;
        // Up to six requests are allowed, leaving room for the client to follow the self-redirect
        // a few times before it stops.
        EXPECT_LE (server.getRequestCount() - requestsBefore, 6) << c.name;
        EXPECT_EQ (published (checker).version, "0.5") << c.name;
        EXPECT_EQ (published (checker).download, "https://fennick.example/cached") << c.name;
        EXPECT_EQ (readSetting ("list"), cachedList) << c.name;
        EXPECT_GE (readSetting ("lastAttempt").value_or ("0").getLargeIntValue(), startTime) << c.name;
    }
}

TEST_F (UpdateCheckTest, JsonObjectCountsWhateverTheStatus)
{
    const juce::String list { R"({"Lumetta":"0.6"})" };
    // A 404 status with a JSON object body is still taken as the list: only the body's shape
    // decides.
    server.setReply (LocalUpdateServer::Reply::withBody (list, "404 Not Found"));

    UpdateCheck checker;
    waitForAttempt (checker);

    EXPECT_EQ (published (checker).version, "0.6");
    EXPECT_EQ (readSetting ("list"), list);
}

TEST_F (UpdateCheckTest, RefusedConnectionKeepsTheCache)
{
    // The default URL points at a port with no listener, so the connection is refused at once.
    UpdateCheck::defaultUpdateUrl() = LocalUpdateServer::refusedUrl();
    writeSettings ({ { "list", cachedList }, { "lastAttempt", hoursAgo (25.0) } });
    const auto startTime = juce::Time::currentTimeMillis();

    UpdateCheck checker;
    waitForAttempt (checker);

    EXPECT_EQ (published (checker).version, "0.5");
    EXPECT_EQ (readSetting ("list"), cachedList);
    EXPECT_GE (readSetting ("lastAttempt").value_or ("0").getLargeIntValue(), startTime);
}

// Takes the 5 s connection time-out.
TEST_F (UpdateCheckTest, SilentServerTimesOutAndKeepsTheCache)
{
    writeSettings ({ { "list", cachedList }, { "lastAttempt", "0" } });
    // The server accepts the request and never answers, so the checker must give up by itself; a
    // count of exactly one shows that no retry follows.
    server.setReply (LocalUpdateServer::Reply::silence());
    const auto startTime = juce::Time::currentTimeMillis();

    UpdateCheck checker;
    waitForAttempt (checker);

    EXPECT_EQ (server.getRequestCount(), 1);
    EXPECT_EQ (published (checker).version, "0.5");
    EXPECT_EQ (readSetting ("list"), cachedList);
    EXPECT_GE (readSetting ("lastAttempt").value_or ("0").getLargeIntValue(), startTime);
}

//==============================================================================
TEST_F (UpdateCheckTest, OverrideFetchesAtOnceAndLeavesSettingsAlone)
{
    UpdateCheck::defaultUpdateUrl() = LocalUpdateServer::refusedUrl();
    // The default URL is refused, so any request reaching the server proves the override was used.
    setUpdateUrlOverride (server.getUrl());
    // A last attempt half an hour ago would normally suppress the fetch; the override fetches
    // regardless.
    writeSettings ({ { "list", cachedList }, { "lastAttempt", hoursAgo (0.5) } });
    const auto settingsBefore = settingsFile().loadFileAsString();

    // A reply that is not a list leaves nothing to show: the cache is not used.
    server.setReply (LocalUpdateServer::Reply::withBody ("[]"));

    {
        UpdateCheck checker;
        waitForAttempt (checker);
        EXPECT_EQ (published (checker).version, "");
        EXPECT_EQ (published (checker).download, "");
    }

    server.setReply (LocalUpdateServer::Reply::withBody (R"({"Lumetta":"0.7","download":"https://fennick.example/o"})"));

    {
        UpdateCheck checker;
        waitForAttempt (checker);
        EXPECT_EQ (published (checker).version, "0.7");
        EXPECT_EQ (published (checker).download, "https://fennick.example/o");
    }

    EXPECT_EQ (server.getRequestCount(), 2);
    EXPECT_EQ (settingsFile().loadFileAsString(), settingsBefore);
}

TEST_F (UpdateCheckTest, OverrideWritesNoSettingsFile)
{
    server.setReply (LocalUpdateServer::Reply::withBody (cachedList));
    setUpdateUrlOverride (server.getUrl());

    UpdateCheck checker;
    waitForAttempt (checker);

    EXPECT_EQ (published (checker).version, "0.5");
    // Nothing wrote settings beforehand, so the missing file shows the checker created none.
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (UpdateCheckTest, BlankOverrideCountsAndEmptyOverrideDoesNot)
{
    writeSettings ({ { "list", cachedList }, { "lastAttempt", hoursAgo (1.0) } });
    const auto settingsBefore = settingsFile().loadFileAsString();

    // A string of spaces still counts as an override. A fetch is made, but it never reaches this
    // server, so the version is empty and the cache is not used.
    setUpdateUrlOverride ("   ");

    {
        UpdateCheck checker;
        waitForAttempt (checker);
        EXPECT_EQ (published (checker).version, "");
    }

    EXPECT_EQ (settingsFile().loadFileAsString(), settingsBefore);

    // An empty override counts as none: with lastAttempt an hour old no thread starts, and the
    // cached 0.5 is shown.
    setUpdateUrlOverride ("");

    {
        UpdateCheck checker;
        EXPECT_FALSE (checker.isThreadRunning());
        EXPECT_EQ (published (checker).version, "0.5");
    }

    // Neither checker reached the server.
    EXPECT_EQ (server.getRequestCount(), 0);
}
