#pragma once

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

// libFuzzer's entry points, which every fuzz target defines.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

/** What every fuzz target sets up once per process: a fresh temporary home
    folder, so that the update check's settings file never touches the user's
    own, and the framework, initialised on the fuzzer's thread (which thereby is
    the message thread, as in a host). WENDLE_UPDATE_URL is removed so that the
    update check reads its settings file as it does for users.

    libFuzzer ends a run with exit(), where statics go in the reverse order of
    their making. The framework makes statics of its own on first use (the list
    of objects it deletes at shutdown, the counters of its leak detector), so a
    target's objects and the framework itself are released by an exit handler
    registered after they were all made, before any of those statics goes. */
class FuzzEnvironment final
{
public:
    /** The target's objects, made once with the framework running, and
        released at exit before the framework stops. */
    template <typename Objects>
    static Objects& get()
    {
        static Objects* const objects = []
        {
            start();
            auto* made = new Objects();
            releaseAtExit ([made] { delete made; });
            return made;
        }();

        return *objects;
    }

    /** Stops the run with a message; libFuzzer keeps the input that led here. */
    [[noreturn]] static void fail (const char* what, const juce::String& detail = {});

    /** The input as text, read as the framework reads a reply or a file: UTF-8,
        or UTF-16 after a byte-order mark, or byte by byte when not valid UTF-8. */
    static juce::String textOf (const uint8_t* data, size_t size);

    /** For targets that need nothing but the environment. */
    struct NoObjects
    {
    };

private:
    FuzzEnvironment();
    ~FuzzEnvironment();

    static void start();
    static void releaseAtExit (std::function<void()> release);
    static void stop();

    std::filesystem::path home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::function<void()> releaseObjects;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FuzzEnvironment)
};
