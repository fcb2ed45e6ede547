#include "HostAudioThread.h"
#include "HostEditorWindow.h"
#include "HostedPlugin.h"
#include "WindowPixels.h"

#include "../support/ScopedEnvironmentVariable.h"
#include "../wendle/LocalUpdateServer.h"

#include <gtest/gtest.h>

using namespace host_support;
using testing_support::ScopedEnvironmentVariable;

TEST (EditorHost, OpensPaintsAndClosesRepeatedlyWhileAudioRuns)
{
    auto instance = createInstance (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (instance->hasEditor());

    HostAudioThread audio (*instance);
    const WindowPixels screen;

    for (int round = 0; round < 30; ++round)
    {
        auto shown = std::make_unique<HostEditorWindow> (*instance);
        auto* editor = shown->getEditor();
        ASSERT_NE (editor, nullptr) << "round " << round;

        // Long enough for the editor's timers to tick several times.
        pumpMessages (round == 0 ? 600 : 120);

        EXPECT_EQ (editor->getWidth(), 880);
        EXPECT_EQ (editor->getHeight(), 550);

        if (round == 0)
        {
            // The plug-in draws into its own child window: read its pixels back
            // from the X server. Its face is not one flat colour.
            auto* peer = shown->getPeer();
            ASSERT_NE (peer, nullptr);
            const auto handle = (unsigned long) peer->getNativeHandle();
            std::set<juce::uint32> colours;

            for (int attempt = 0; attempt < 30 && colours.size() < 3; ++attempt)
            {
                colours.clear();

                for (auto [x, y] : { std::pair { 10, 10 }, { 440, 30 }, { 824, 48 }, { 60, 400 }, { 300, 200 }, { 860, 540 } })
                    if (auto colour = screen.pixelAt (handle, x, y))
                        colours.insert (colour->getARGB());

                pumpMessages (100);
            }

            EXPECT_GE (colours.size(), 3u);
        }

        shown.reset();
        pumpMessages (10);
    }

    EXPECT_GT (audio.blocks.load(), 30);
}

// A window that has shown nothing new for a while lets its repaint timer rest;
// a repaint asked for then still reaches the screen within a few frames, not
// at the resting timer's next tick (once a second).
TEST (EditorHost, AWindowAtRestShowsARepaintAtOnce)
{
    struct Plain final : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
        juce::Colour colour { 0xff204060 };
    };

    const WindowPixels screen;
    Plain plain;
    plain.setSize (200, 100);
    juce::DocumentWindow window { "Plain", juce::Colours::black, 0, true };
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (0);
    window.setContentNonOwned (&plain, true);

    // Clear of where the other tests' windows open (the tests share one display).
    window.setTopLeftPosition (1040, 880);
    window.setVisible (true);
    window.toFront (false);

    const auto pixelShown = [&window, &screen]
    {
        auto* peer = window.getPeer();
        return peer != nullptr ? screen.pixelAt ((unsigned long) peer->getNativeHandle(), 100, 50) : std::nullopt;
    };

    // The window keeps its paint image, and its timer running, for 3 s after its last paint.
    for (int waited = 0; waited < 4500 && pixelShown() != plain.colour; waited += 100)
        pumpMessages (100);

    ASSERT_EQ (pixelShown(), plain.colour);
    pumpMessages (4500);

    // Well within the resting timer's second, on a loaded machine too.
    for (const auto colour : { juce::Colour (0xff60a040), juce::Colour (0xffc03020), juce::Colour (0xff3050d0) })
    {
        plain.colour = colour;
        plain.repaint();

        for (int waited = 0; waited < 400 && pixelShown() != colour; waited += 10)
            pumpMessages (10);

        EXPECT_EQ (pixelShown(), colour);
    }

    window.clearContentComponent();
}

// An opened editor fetches the update list from whatever answers at its address.
// Replies that nest far deeper than any stack allows, behind strings a simple
// scanner misreads, or that end inside a number, leave the host running.
TEST (EditorHost, HostileUpdateRepliesLeaveTheHostRunning)
{
    LocalUpdateServer server;
    ASSERT_TRUE (server.isListening());
    const ScopedEnvironmentVariable updateUrl ("WENDLE_UPDATE_URL", server.getUrl().toRawUTF8());

    auto instance = createInstance (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);
    HostAudioThread audio (*instance);

    const juce::String replies[] = {
        "{\"a\":'\"',\"b\":" + juce::String::repeatedString ("[", 250000) + "}",
        "{\"a\":'[',\"b\":\"'\",\"c\":" + juce::String::repeatedString ("{\"a\":", 40000) + "}",
        "{\"Lumetta\":\"9.9\",\"a\":-",
    };

    for (const auto& reply : replies)
    {
        server.setReply (LocalUpdateServer::Reply::withBody (reply));
        const auto requestsBefore = server.getRequestCount();

        {
            HostEditorWindow shown (*instance);
            ASSERT_TRUE (server.waitForRequests (requestsBefore + 1, 10000));

            // The reply is read and parsed meanwhile; closing waits for the rest.
            pumpMessages (300);
        }

        pumpMessages (10);
    }
}
