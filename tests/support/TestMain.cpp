#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "WindowManagerAtoms.h"

#include <cstdlib>
#include <filesystem>

// Every test program runs with the framework initialised on the main thread,
// which therefore is the message thread, as in a host.
//
// Tests never touch the user's real settings or the network: the home folder
// (where the update check keeps its settings, in ~/.config) is a fresh temporary
// folder of this process's own, and
// the update list's address points at a closed port on this machine unless a
// test sets its own.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const auto atomConnection = lumetta_test::internWindowManagerAtoms();

    char homeTemplate[] = "/tmp/lumetta-test-home-XXXXXX";
    const std::filesystem::path home = mkdtemp (homeTemplate);
    setenv ("HOME", home.c_str(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    setenv ("WENDLE_UPDATE_URL", "http://127.0.0.1:1/", 0);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    // Closed once the framework is gone, so that the run leaves nothing open.
    if (atomConnection.display != nullptr)
        atomConnection.closeDisplay (atomConnection.display);

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
