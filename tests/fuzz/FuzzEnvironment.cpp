#include "FuzzEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
FuzzEnvironment* environment = nullptr;

// Made and entered before the framework starts, so nothing can have looked at
// the real home folder yet.
std::filesystem::path makeTemporaryHome()
{
    auto pattern = (std::filesystem::temp_directory_path() / "lumetta-fuzz-home-XXXXXX").string();

    if (mkdtemp (pattern.data()) == nullptr)
        FuzzEnvironment::fail ("cannot make a temporary home folder");

    setenv ("HOME", pattern.c_str(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("WENDLE_UPDATE_URL");
    return pattern;
}
} // namespace

FuzzEnvironment::FuzzEnvironment()
    : home (makeTemporaryHome()),
      framework (std::make_unique<juce::ScopedJuceInitialiser_GUI>())
{
    // Brings the framework's list of objects to delete at shutdown into being
    // now, so that it is made before the exit handler is registered and is
    // still there when the handler stops the framework.
    struct Probe final : juce::DeletedAtShutdown
    {
    };

    Probe probe;
}

FuzzEnvironment::~FuzzEnvironment()
{
    framework.reset();

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
}

void FuzzEnvironment::start()
{
    if (environment == nullptr)
        environment = new FuzzEnvironment();
}

void FuzzEnvironment::releaseAtExit (std::function<void()> release)
{
    environment->releaseObjects = std::move (release);
    std::atexit (stop);
}

void FuzzEnvironment::stop()
{
    if (environment->releaseObjects != nullptr)
        environment->releaseObjects();

    delete std::exchange (environment, nullptr);
}

void FuzzEnvironment::fail (const char* what, const juce::String& detail)
{
    std::fprintf (stderr, "\n*** Fuzz check failed: %s%s%s\n", what, detail.isEmpty() ? "" : ": ",
                  detail.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}

juce::String FuzzEnvironment::textOf (const uint8_t* data, size_t size)
{
    // The framework's reader looks at the byte after a lone byte-order mark, as
    // it may in a stream's block (which always has room after its data). The
    // fuzzer's input ends exactly at its last byte, so it gets a terminator.
    juce::MemoryBlock terminated (data, size);
    terminated.append ("", 1);
    return juce::String::createStringFromData (terminated.getData(), (int) size);
}
