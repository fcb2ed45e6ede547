// State texts that the framework's XML reader half-accepts: names that XML does
// not allow, and text between the entries. Neither may reach the framework's
// debug assertions; the first is refused like any text that is not well-formed,
// the second is dropped as the value tree would drop it.

#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
const char* const ids[] = { "process", "locontour", "definition", "mix", "output", "mode" };

std::vector<float> rawValues (LumettaProcessor& processor)
{
    std::vector<float> values;
    for (auto* id : ids)
        values.push_back (rawValue (processor, id));
    return values;
}

juce::String savedText (LumettaProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

void restore (LumettaProcessor& processor, const juce::String& text)
{
    const auto block = blockWithText (text);
    processor.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

TEST (StateReader, NamesThatXmlDoesNotAllowAreRefused)
{
    const char* const texts[] = {
        "<Lumetta><0ARAM id=\"mix\" value=\"0.2\"/></Lumetta>",
        "<Lumetta><.PARAM id=\"mix\" value=\"0.2\"/></Lumetta>",
        "<Lumetta><-PARAM id=\"mix\" value=\"0.2\"/></Lumetta>",
        "<Lumetta>< 9PARAM id=\"mix\" value=\"0.2\"/></Lumetta>",
        "<Lumetta><PARAM 1d=\"mix\" value=\"0.2\"/></Lumetta>",
        "<Lumetta><PARAM id=\"mix\" value=\"0.2\" .x=\"1\"/></Lumetta>",
        "<Lumetta><PARAM id=\"mix\" value=\"0.2\"/><PARAM id=\"process\" -value=\"0.5\"/></Lumetta>",
        "<Lumetta><PARAM id=\"mix\" value=\"0.2\"/><_ok/><9/></Lumetta>",
    };

    for (auto* text : texts)
    {
        LumettaProcessor processor;
        for (auto* id : ids)
            setParameter (processor, id, 0.9f);
        const auto before = rawValues (processor);
        const auto beforeText = savedText (processor);

        restore (processor, text);

        EXPECT_EQ (rawValues (processor), before) << text;
        EXPECT_EQ (savedText (processor), beforeText) << text;
    }
}

TEST (StateReader, NamesInsideValuesCommentsAndCharacterDataAreNoNames)
{
    // Only names the reader makes elements and attributes of count: these
    // texts are read as before.
    const char* const texts[] = {
        "<Lumetta><PARAM id=\"mix\" value=\"0.2\" note=\"<9x .y='1'\"/></Lumetta>",
        "<Lumetta><PARAM id=\"mix\" value=\"0.2\" note='\"<-z'/><!-- <0x> --></Lumetta>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Lumetta><PARAM id=\"mix\" x.y-z=\"1\" _a:b=\"2\" value=\"0.2\"/></Lumetta>",
        "<Lumetta><PARAM id=\"mix\" value=\"0.2\"/><![CDATA[<1x>]]></Lumetta>",
    };

    for (auto* text : texts)
    {
        LumettaProcessor processor;
        restore (processor, text);
        EXPECT_FLOAT_EQ (rawValue (processor, "mix"), 0.2f) << text;
        EXPECT_FLOAT_EQ (rawValue (processor, "process"), 0.35f) << text;
    }
}

TEST (StateReader, TextBetweenEntriesIsDropped)
{
    LumettaProcessor processor;
    for (auto* id : ids)
        setParameter (processor, id, 0.9f);

    restore (processor, "<Lumetta>stray<PARAM id=\"mix\" value=\"0.2\">inner text<PARAM id=\"x\"/></PARAM>"
                        "<PARAM id=\"process\" value=\"0.5\"/>more</Lumetta>");

    EXPECT_FLOAT_EQ (rawValue (processor, "mix"), 0.2f);
    EXPECT_FLOAT_EQ (rawValue (processor, "process"), 0.5f);
    EXPECT_FLOAT_EQ (rawValue (processor, "definition"), 1.0f); // no entry: its default

    // The entries stay, nested one included; the text does not.
    const auto saved = savedText (processor);
    EXPECT_FALSE (saved.contains ("stray") || saved.contains ("inner") || saved.contains ("more")) << saved;
    EXPECT_TRUE (saved.contains ("<PARAM id=\"x\"/>")) << saved;
}
