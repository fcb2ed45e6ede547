// Version texts from an update list, compared as the update check compares
// them. Up to three texts per input, one per line (missing ones are the
// plug-in's own version); whatever they hold, "newer" must be an order:
// nothing is newer than itself, no two texts are newer than each other, it
// carries over from one pair to the next, texts that are equal for it compare
// the same way with any third, and blanks around a text never matter.

#include "FuzzEnvironment.h"
#include "wendle/UpdateCheck.h"

namespace
{
void require (bool condition, const char* what, const juce::String& a, const juce::String& b)
{
    if (! condition)
        FuzzEnvironment::fail (what, "'" + a + "' and '" + b + "'");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzEnvironment::get<FuzzEnvironment::NoObjects>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using wendle::isNewerVersion;

    auto lines = juce::StringArray::fromLines (FuzzEnvironment::textOf (data, size));

    while (lines.size() < 3)
        lines.add (JucePlugin_VersionString);

    const auto& a = lines[0];
    const auto& b = lines[1];
    const auto& c = lines[2];

    const auto ab = isNewerVersion (a, b);
    const auto ba = isNewerVersion (b, a);
    const auto bc = isNewerVersion (b, c);
    const auto ac = isNewerVersion (a, c);

    require (! isNewerVersion (a, a), "a version is newer than itself", a, a);
    require (! (ab && ba), "two versions are each newer than the other", a, b);
    require (! (ab && bc) || ac, "newer does not carry over", a, c);
    require (ab || ba || ac == bc, "equal versions compare differently with a third", a, b);
    require (isNewerVersion (" \t" + a + "\r\n", b) == ab, "blanks around a version change the comparison", a, b);
    return 0;
}
