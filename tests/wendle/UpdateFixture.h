#pragma once

#include <gtest/gtest.h>

#include "LocalUpdateServer.h"
#include "wendle/UpdateCheck.h"

#include <cstdlib>
#include <string>
#include <map>
#include <optional>

/** Gives every test a fresh, empty home folder of its own (the settings file lies
    in ~/.config on Linux), no XDG_CONFIG_HOME, no WENDLE_UPDATE_URL, and a built-in
    list address on which nothing listens, so no test can reach the real settings
    or the real network. */
class UpdateFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto* home = std::getenv ("HOME"))
            previousHome = home;

        // mkdtemp, because test programs run side by side: a name picked as one
        // that does not exist yet can be picked by another process at once.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("wendle-home-XXXXXX").getFullPathName().toStdString();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        homeFolder = juce::File (pattern);

        setenv ("HOME", homeFolder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("WENDLE_UPDATE_URL");

        previousDefaultUrl = wendle::UpdateCheck::defaultUpdateUrl();
        wendle::UpdateCheck::defaultUpdateUrl() = LocalUpdateServer::refusedUrl();
    }

    void TearDown() override
    {
        wendle::UpdateCheck::defaultUpdateUrl() = previousDefaultUrl;
        unsetenv ("WENDLE_UPDATE_URL");
        unsetenv ("XDG_CONFIG_HOME");

        if (previousHome)
            setenv ("HOME", previousHome->c_str(), 1);

        homeFolder.deleteRecursively();
    }

    juce::File settingsFile() const
    {
        return homeFolder.getChildFile (".config/Fennick Audio/UpdateCheck.settings");
    }

    /** Writes the settings file as JUCE's XML properties format, key by key. */
    void writeSettings (const std::map<juce::String, juce::String>& values) const
    {
        juce::XmlElement root ("PROPERTIES");

        for (const auto& [key, value] : values)
        {
            auto* entry = root.createNewChildElement ("VALUE");
            entry->setAttribute ("name", key);
            entry->setAttribute ("val", value);
        }

        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (root.writeTo (settingsFile()));
    }

    /** The value stored under key, or nothing when the file or the key is missing. */
    std::optional<juce::String> readSetting (const juce::String& key) const
    {
        if (const auto root = juce::parseXML (settingsFile()))
        {
            EXPECT_TRUE (root->hasTagName ("PROPERTIES"));

            for (auto* entry : root->getChildWithTagNameIterator ("VALUE"))
                if (entry->getStringAttribute ("name") == key)
                    return entry->getStringAttribute ("val");
        }

        return std::nullopt;
    }

    static juce::String hoursAgo (double hours)
    {
        return juce::String (juce::Time::currentTimeMillis() - (juce::int64) (hours * 3600000.0));
    }

    static void setUpdateUrlOverride (const juce::String& value)
    {
        setenv ("WENDLE_UPDATE_URL", value.toRawUTF8(), 1);
    }

    struct Published
    {
        juce::String version, download;
    };

    static Published published (wendle::UpdateCheck& checker)
    {
        const juce::ScopedLock sl (checker.lock);
        return { checker.availableVersion, checker.downloadUrl };
    }

    static void waitForAttempt (wendle::UpdateCheck& checker)
    {
        ASSERT_TRUE (checker.waitForThreadToExit (15000));
    }

    juce::File homeFolder;

private:
    std::optional<std::string> previousHome;
    juce::String previousDefaultUrl;
};
