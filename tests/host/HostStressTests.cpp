// Long runs through the built bundle: the editor opened and closed a hundred
// times while automated audio runs, and the library loaded and unloaded fifty
// times in this process. Nothing may crash or report a leak.

#include "BareHost.h"
#include "HostAudioThread.h"
#include "HostEditorWindow.h"
#include "HostedPlugin.h"
#include "X11EditorFrame.h"

#include "../support/BufferChecks.h"
#include "../support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

using namespace host_support;
using testing_support::allFinite;
using testing_support::ScopedEnvironmentVariable;

namespace
{
juce::AudioBuffer<float> burstySine (int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (i < 16 ? 0.9f : 0.3f) * std::sin (0.05f * (float) i + (float) c));

    return buffer;
}

} // namespace

TEST (HostStress, HundredEditorCyclesWhileAutomatedAudioRuns)
{
    // Every last editor to close waits for the update check's fetch to end.
    const ScopedEnvironmentVariable updateUrl ("WENDLE_UPDATE_URL", testing_support::instantlyFailingUpdateUrl);
    auto instance = createInstance (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    HostAudioThread audio (*instance, true);

    // No heap figure here: every top-level window leaves its closing events in
    // the framework's X11 queue (about 1.5 kB a window, freed with the
    // connection). The editor's own memory is measured in the stress program.
    for (int round = 0; round < 100; ++round)
    {
        auto shown = std::make_unique<HostEditorWindow> (*instance);
        ASSERT_NE (shown->getEditor(), nullptr) << "round " << round;

        // Long enough for the editor's 25 ms timer to tick and the attachments
        // to follow the automation; the first round also sees the version tag's
        // 1000 ms timer.
        pumpMessages (round == 0 ? 1100 : 40);
        shown.reset();
        pumpMessages (5);
    }

    EXPECT_EQ (audio.nonFiniteBlocks.load(), 0);
    EXPECT_GT (audio.blocks.load(), 100);
}

TEST (HostStress, LibraryLoadedAndUnloadedFiftyTimes)
{
    const ScopedEnvironmentVariable updateUrl ("WENDLE_UPDATE_URL", testing_support::instantlyFailingUpdateUrl);
    const auto binaryPath = PluginModule::binaryPathInBundle (bundlePath());

    // Another test of this process may have loaded it through the framework's
    // hosting, which keeps it until the end: then the exit function has nothing to undo.
    const auto loadedElsewhere = PluginModule::isMapped (binaryPath);
    int unmapped = 0;

    // No heap figure here either: each load runs the static constructors of the
    // plug-in and of the libraries it brings (the network library and its
    // dependencies, which the host does not use), and the C library never
    // gives back the blocks in which it listed their destructors (about 13 kB
    // a load with clang). Leaks are reported by the framework's leak detector,
    // at each unload where the image goes, and by the leak sanitizer.
    for (int round = 0; round < 50; ++round)
    {
        {
            PluginLibrary library (bundlePath());
            ASSERT_EQ (library.getError(), "") << "round " << round;

            auto instance = library.createInstance();
            ASSERT_EQ (instance->getError(), "") << "round " << round;
            ASSERT_TRUE (instance->prepare (48000.0, 256)) << "round " << round;

            auto buffer = burstySine (256);
            ASSERT_TRUE (processInPlace (*instance, buffer)) << "round " << round;
            ASSERT_TRUE (allFinite (buffer)) << "round " << round;

            if (round % 5 == 0)
            {
                X11EditorFrame frame;
                ASSERT_TRUE (frame.hasWindow());
                ASSERT_TRUE (instance->attachEditor (frame, frame.parentHandle(), Steinberg::kPlatformTypeX11EmbedWindowID))
                    << "round " << round;
                frame.run (round == 0 ? 300 : 60);
                EXPECT_TRUE (frame.hasChildWindow()) << "round " << round;
                ASSERT_TRUE (processInPlace (*instance, buffer));
                frame.run (10);
                instance->closeEditor();
                EXPECT_EQ (frame.registrations(), 0u) << "handlers left with the run loop, round " << round;
            }
        }

        if (! PluginModule::isMapped (binaryPath))
            ++unmapped;
    }

    RecordProperty ("timesUnmapped", unmapped);

    // The library holds nothing that pins it in memory, so every unload gives
    // its image back to the system.
    if (! loadedElsewhere)
    {
        EXPECT_EQ (unmapped, 50);
    }
}
