#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support
{
/** Sets an environment variable for as long as it lives, and puts back what was
    there before. */
class ScopedEnvironmentVariable final
{
public:
    ScopedEnvironmentVariable (const char* nameToSet, const char* value) : name (nameToSet)
    {
        if (const auto* old = std::getenv (name))
            previous = old;

        setenv (name, value, 1);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopedEnvironmentVariable)
};

/** An update-list address that fails at once: a local file that does not exist.
    A fetch from the test default (a closed port) takes about 0.1 s, and the last
    editor to close waits for it. */
inline constexpr const char* instantlyFailingUpdateUrl = "file:///nonexistent/lumetta-update-list.json";
} // namespace testing_support
