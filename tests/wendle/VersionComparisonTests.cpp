// Version comparison alone, with nothing but the comparison and the framework's
// strings: the Windows build runs these tests too, because which characters
// count as digits differs between the platforms' C libraries.

#include <gtest/gtest.h>

#include "wendle/UpdateCheck.h"

TEST (VersionComparison, NewerThanOwnVersion)
{
    for (const auto* candidate : { "0.4.4", "0.5", "0.10", "1", "0.4.3.1", "0.5-beta", " \t0.5\n ",
                                   "0.4.4294967296", // would wrap to 0
                                   "0.99999999999999999999" })
        EXPECT_TRUE (wendle::isNewerVersion (candidate, "0.4.3")) << candidate;
}

TEST (VersionComparison, NotNewerThanOwnVersion)
{
    for (const auto* candidate : { "0.4.3", "0.4.3.0", "0.4", "", "beta", "-1", "0..5", " ", "0.4.2.9", "0.3.99",
                                   "0.4.-4294967292" }) // would wrap to 4
        EXPECT_FALSE (wendle::isNewerVersion (candidate, "0.4.3")) << "'" << candidate << "'";
}

// Only '0' to '9' are digits. Other scripts' digits end a part like any other
// character, and so does a superscript after the last digit.
TEST (VersionComparison, DigitsOfOtherScriptsAreNotDigits)
{
    struct Case { const char* utf8; bool newer; };

    const Case cases[] = {
        { "0.4.3\xc2\xb2", false },              // superscript two
        { "0.\xd9\xa1", false },                 // Arabic-Indic one
        { "0.\xef\xbc\x91", false },             // fullwidth one
        { "0.\xef\xbc\x95.1", false },           // fullwidth five, then a part that no longer matters
        { "0.4.\xe0\xa5\xaa", false },           // Devanagari four
        { "0.4.4\xc2\xb2", true },               // the digits before it still count
    };

    for (const auto& c : cases)
        EXPECT_EQ (wendle::isNewerVersion (juce::String::fromUTF8 (c.utf8), "0.4.3"), c.newer) << c.utf8;
}

TEST (VersionComparison, PartsBeyondThirtyTwoBitsSaturate)
{
    EXPECT_FALSE (wendle::isNewerVersion ("2147483648", "2147483647"));
    EXPECT_FALSE (wendle::isNewerVersion ("99999999999999", "2147483647"));
    EXPECT_TRUE (wendle::isNewerVersion ("99999999999.1", "2147483647"));
    EXPECT_FALSE (wendle::isNewerVersion ("-99999999999", "-2147483648"));
    EXPECT_TRUE (wendle::isNewerVersion ("-2147483647", "-99999999999"));
    EXPECT_TRUE (wendle::isNewerVersion ("+7", "6"));
}
