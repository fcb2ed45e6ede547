// What counts as an update list: exactly what the framework's JSON parser reads
// as an object, as long as it is nested no deeper than 64 levels, whatever the
// strings in it hold.

#include <gtest/gtest.h>

#include "wendle/JsonNesting.h"
#include "wendle/UpdateCheck.h"

namespace
{
juce::String nested (int depth, const juce::String& innermost = {})
{
    return juce::String::repeatedString ("[", depth) + innermost + juce::String::repeatedString ("]", depth);
}

juce::String listWith (const juce::String& members)
{
    return "{" + members + ",\"Lumetta\":\"0.5\",\"download\":\"https://fennick.example/d\"}";
}
} // namespace

TEST (UpdateList, ReadAsTheFrameworkReadsIt)
{
    // asTheFrameworkReadsIt: the framework's parser, called on the text directly,
    // finds an object exactly when it is a list; not where the text nests too
    // deep, or makes the parser read past its end.
    struct Case { const char* name; juce::String text; bool isList; bool asTheFrameworkReadsIt = true; };

    const Case cases[] = {
        { "single-quoted values", R"({"Lumetta":'0.5',"download":'https://fennick.example/d'})", true },
        { "brackets in a single-quoted string", listWith ("\"note\":'" + juce::String::repeatedString ("[{", 100) + "'"), true },
        { "a double quote in a single-quoted string", listWith (R"("a":'"',"b":'[[[')"), true },
        { "escaped quotes of both kinds", listWith (R"("a":'it\'s [[[ \" ',"b":"\" [[[ \' ")"), true },
        { "escaped brackets", listWith (R"("a":"\u005b\u007b","b":'\[\{')"), true },
        { "numbers of every form", listWith (R"("a":1,"b":-2.5e-3,"c":1E+9,"d":- 7,"e":[0.5,-0,12345678901234])"), true },
        { "trailing commas", listWith (R"("a":[1,2,],"b":{"c":1,})"), true },
        { "text after the root", listWith (R"("a":1)") + "]]]] '\"", true },
        { "64 levels in all", listWith ("\"a\":" + nested (63)), true },
        { "65 levels in all", listWith ("\"a\":" + nested (64)), false, false },
        { "65 levels behind a lone double quote in single quotes", listWith ("\"a\":'\"',\"b\":" + nested (64)), false, false },
        { "a single-quoted member name", R"({'Lumetta':"0.5"})", false },
        { "a string that never ends", "{\"Lumetta\":'0.5}", false },
        { "an escaped zero", R"({"Lumetta":"0.5\u0000"})", false },
        { "a bad unicode escape", R"({"Lumetta":"\u12x4"})", false },
        { "an array", "[" + listWith ("\"a\":1") + "]", false },
        { "a minus at the end of the text", R"({"Lumetta":"0.5","a":-)", false, false },
        { "a minus and blanks at the end of the text", "{\"Lumetta\":\"0.5\",\"a\":- \n", false, false },
    };

    for (const auto& c : cases)
    {
        const auto list = wendle::parseUpdateList (c.text);
        EXPECT_EQ (list.getDynamicObject() != nullptr, c.isList) << c.name;

        if (c.isList)
        {
            EXPECT_EQ (list.getProperty ("Lumetta", {}).toString(), "0.5") << c.name;
            EXPECT_EQ (list.getProperty ("download", {}).toString(), "https://fennick.example/d") << c.name;
        }

        if (c.asTheFrameworkReadsIt)
        {
            EXPECT_EQ (juce::JSON::parse (c.text).getDynamicObject() != nullptr, c.isList) << c.name;
        }
    }
}

// A reply within the size limit that nests a quarter of a million levels deep
// behind a string that a quote-counting scanner misreads: the parser would
// recurse once per level and overflow any stack.
TEST (UpdateList, DeepNestingIsRefusedWithoutRecursing)
{
    const juce::String crafted = "{\"a\":'\"',\"b\":" + juce::String::repeatedString ("[", 250000) + "}";
    EXPECT_EQ (crafted.getNumBytesAsUTF8(), 250014u);
    EXPECT_FALSE (wendle::jsonParseStaysWithin (crafted, 64));
    EXPECT_TRUE (wendle::parseUpdateList (crafted).isVoid());

    EXPECT_TRUE (wendle::parseUpdateList (juce::String::repeatedString ("{\"a\":", 120000)).isVoid());
    EXPECT_TRUE (wendle::jsonParseStaysWithin (nested (64), 64));
    EXPECT_FALSE (wendle::jsonParseStaysWithin (nested (65), 64));
}
