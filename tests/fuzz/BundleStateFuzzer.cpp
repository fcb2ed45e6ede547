// Arbitrary bytes handed to the built bundle as a whole VST3 state stream,
// through its bare exports, as a host hands back a damaged project: the
// component's setState, then the controller's setComponentState. The framework's
// VST3 client takes its private section (the host bypass) off the end before
// the processor sees the rest, so this reaches what the processor-level
// target cannot. Whatever the bytes, every parameter then reads back a value
// within 0..1, the instance still processes finite audio, and the state it
// saves restores into a second instance with exactly the same values.
//
// This target is a plain VST3 host (tests/vst3host) without the framework:
// the framework in the fuzzed library is the only one in the process.

#include "PluginLibrary.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
const char* const parameterTitles[] { "Process", "Lo Contour", "Definition", "Mix", "Output", "Mode", "Bypass" };
constexpr int blockSize = 64;

[[noreturn]] void fail (const char* what, const std::string& detail = {})
{
    std::fprintf (stderr, "\n*** Fuzz check failed: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::fflush (stderr);
    std::abort();
}

/** The bundle, loaded once, and two instances: the one that is handed the
    input, and the one that the state it saves is restored into. */
struct Session final
{
    Session()
        : library (LUMETTA_BUNDLE_PATH)
    {
        if (! library.getError().empty())
            fail ("cannot open the bundle", library.getError());

        first = makeInstance();
        second = makeInstance();
        freshState = first->saveState();
    }

    ~Session()
    {
        // The instances go before the library that made them.
        first.reset();
        second.reset();
    }

    std::unique_ptr<PluginInstance> makeInstance()
    {
        auto instance = library.createInstance();

        if (! instance->getError().empty() || ! instance->prepare (48000.0, blockSize))
            fail ("cannot make an instance", instance->getError());

        return instance;
    }

    PluginLibrary library;
    std::unique_ptr<PluginInstance> first, second;
    std::vector<char> freshState;
};

Session* session = nullptr;

// libFuzzer ends a run with exit(), where the library's own statics go in the
// reverse order of their making. Registered once the library was loaded and
// its instances made, this handler releases them and unloads the library
// before any of the library's statics goes.
void endSession()
{
    delete session;
    session = nullptr;
}

std::vector<double> parameterValues (PluginInstance& instance, const char* when)
{
    std::vector<double> values;

    for (const auto* title : parameterTitles)
    {
        const auto value = instance.getController().getParamNormalized (instance.parameterId (title));

        if (! (value >= 0.0 && value <= 1.0))
            fail ("a parameter reads back a value outside 0..1",
                  std::string (title) + " = " + std::to_string (value) + " " + when);

        values.push_back (value);
    }

    return values;
}

/** Processes one block of a steady signal with the changes; every output sample must be finite. */
void processBlock (PluginInstance& instance, const std::vector<ParameterChanges::Change>& changes, const char* when)
{
    std::vector<float> input (blockSize, 0.25f), left (blockSize), right (blockSize);
    const float* inputs[] { input.data(), input.data() };
    float* outputs[] { left.data(), right.data() };

    if (! instance.process (inputs, outputs, blockSize, changes))
        fail ("an instance refuses a block", when);

    for (int i = 0; i < blockSize; ++i)
        if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
            fail ("an output sample is not finite", when);
}

/** Every parameter to the far end from the given values, so that a restore
    that changes nothing cannot pass for one that worked. */
void moveAwayFrom (PluginInstance& instance, const std::vector<double>& values)
{
    std::vector<ParameterChanges::Change> changes;

    for (size_t i = 0; i < values.size(); ++i)
        changes.emplace_back (instance.parameterId (parameterTitles[i]), values[i] < 0.5 ? 1.0 : 0.0);

    processBlock (instance, changes, "moving the parameters away");
}

std::string describe (const std::vector<double>& values)
{
    std::string text;

    for (const auto value : values)
        text += std::to_string (value) + " ";

    return text;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    session = new Session();
    std::atexit (endSession);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& first = *session->first;
    auto& second = *session->second;

    // Every input starts from the state of a fresh instance.
    if (! first.restoreState (session->freshState))
        fail ("a fresh instance's state is refused");

    first.restoreState (std::vector<char> (data, data + size));
    const auto restored = parameterValues (first, "after the input");
    processBlock (first, {}, "after the input");

    // The state as it stands now, saved and restored elsewhere.
    const auto saved = first.saveState();
    moveAwayFrom (second, restored);

    if (! second.restoreState (saved))
        fail ("a saved state is refused");

    if (const auto again = parameterValues (second, "after restoring the saved state"); again != restored)
        fail ("the saved state does not restore the values it was saved with",
              describe (restored) + "-> " + describe (again));

    return 0;
}
