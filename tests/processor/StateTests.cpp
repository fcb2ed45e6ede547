/*
 * Checks how the processor saves and restores its state. A saved block has a fixed binary and XML
 * layout, and a save and restore gives back every parameter. Damaged, hostile or malformed blocks
 * change neither the values nor the next save. Missing or odd entries take defaults or clamped
 * values, and every accepted restore saves a text that restores the same way again. Random and
 * cut-short blocks never change a parameter.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Takes the state exactly as a host would read it.
juce::MemoryBlock stateOf (LumettaProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Gives the six entries in the order a save writes them. The values are raw, so output is -6 dB.
// skipId leaves one entry out, so a case can add its own version of that entry.
juce::String paramEntries (const char* skipId = nullptr)
{
    juce::String text;
    const std::pair<const char*, const char*> values[] = {
        { "definition", "0.5" }, { "locontour", "0.75" }, { "mix", "0.6" },
        { "mode", "1.0" }, { "output", "-6.0" }, { "process", "0.8" },
    };

    for (auto [id, value] : values)
        if (skipId == nullptr || juce::String (id) != skipId)
            text << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";

    return text;
}

// 0.9 normalised differs from every default, so a restore that does nothing can be told from one
// that resets.
void setEveryParameterAwayFromDefault (LumettaProcessor& processor)
{
    for (auto* id : { "process", "locontour", "definition", "mix", "output", "mode" })
        setParameter (processor, id, 0.9f);
}

// Reads the values in one fixed order, so two reads compare as whole vectors.
std::vector<float> rawValues (LumettaProcessor& processor)
{
    std::vector<float> values;
    for (auto* id : { "process", "locontour", "definition", "mix", "output", "mode" })
        values.push_back (rawValue (processor, id));
    return values;
}
} // namespace

// The block is a 4-byte magic, a little-endian length equal to size minus 9, and the text. The
// text is one line, with a declaration and an attribute-free root. A final zero byte closes the
// block.
TEST (State, SavedBlockLayout)
{
    LumettaProcessor processor;
    const auto block = stateOf (processor);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());

    // More than 9 bytes means the text itself is not empty.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (uint32_t) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Lumetta>"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 0);

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        // Every child is a PARAM whose first attribute is id and second is value.
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        ids.add (child->getStringAttribute ("id"));
    }

    // The ids come out sorted, not in the order the parameters were declared.
    EXPECT_EQ (ids, juce::StringArray ("definition", "locontour", "mix", "mode", "output", "process"));
}

// The saved block is restored twice: into the instance that made it after its values were moved,
// and into a new instance. Both must match the values read at save time.
TEST (State, RoundTripRestoresEveryParameter)
{
    LumettaProcessor source;
    const std::pair<const char*, float> settings[] = {
        { "process", 0.8f }, { "locontour", 0.1f }, { "definition", 0.3f },
        { "mix", 0.55f }, { "output", 0.25f }, { "mode", 1.0f },
    };
    for (auto [id, value] : settings)
        setParameter (source, id, value);

    const auto saved = stateOf (source);
    const auto expected = rawValues (source);

    // Without this step, restoring over the same values would pass even if the restore did
    // nothing.
    setEveryParameterAwayFromDefault (source);
    source.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (rawValues (source), expected);

    LumettaProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (rawValues (other), expected);
}

// No case changes the values or the bytes of the next save. A refused restore must not merge any
// part of the text, including unknown entries. The cases cover the wrong magic or length, short
// and empty blocks, cut or malformed XML, repeated attributes, overlong UTF-8, markup the
// framework's reader mishandles, bad binary values and very deep nesting.
TEST (State, RejectedBlocksChangeNothing)
{
    // A block the restore would accept, which the lambdas below damage in one field at a time.
    const auto good = blockWithText ("<Lumetta>" + paramEntries() + "</Lumetta>");

    auto withMagic = [&] (uint32_t magic)
    {
        auto b = good;
        juce::ByteOrder::littleEndianInt (b.getData()); // the field lies at offset 0
        std::memcpy (b.getData(), &magic, 4);
        return b;
    };

    auto withLength = [&] (int32_t length)
    {
        auto b = good;
        std::memcpy (static_cast<char*> (b.getData()) + 4, &length, 4);
        return b;
    };

    // A negative or zero length is refused outright. A longer one is read as far as the block
    // goes, as a later test shows.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "another root tag", blockWithText ("<Other>" + paramEntries() + "</Other>") },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "another magic", withMagic (0x21324357) },
        { "text length 0", withLength (0) },
        { "negative text length", withLength (-20) },
        { "not XML", blockWithText ("this is not xml <<<") },
        { "cut inside the root tag", blockWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Lumetta") },
        { "cut inside the closing tag", blockWithText ("<Lumetta>" + paramEntries() + "</Lumet") },
        // Repeated attributes: the value tree would read the first copy, a save write the last.
        { "repeated value", blockWithText ("<Lumetta>" + paramEntries ("output") + "<PARAM id=\"output\" value=\"\" value=\"3\"/></Lumetta>") },
        { "repeated id", blockWithText ("<Lumetta>" + paramEntries ("mix") + "<PARAM id=\"mix\" id=\"process\" value=\"0.2\"/></Lumetta>") },
        { "value and its base64 form", blockWithText ("<Lumetta>" + paramEntries ("mix") + "<PARAM id=\"mix\" base64:value=\""
                                                      + juce::MemoryBlock (4, true).toBase64Encoding() + "\" value=\"0.2\"/></Lumetta>") },
        // An overlong form ("2" as C0 B2) in a name, which the next save would cut short.
        { "overlong UTF-8", blockWithBytes ("<Lumetta>" + paramEntries().toStdString() + "<PAR\xc0\xb2 id=\"x\"/></Lumetta>") },
        // Markup on which the framework's reader would loop for ever, recurse without end or overflow the stack.
        { "instruction before text", blockWithText ("<Lumetta>" + paramEntries() + "<?x?>a</Lumetta>") },
        { "entity that names itself", blockWithText ("<!DOCTYPE Lumetta [<!ENTITY a \"x&a;\">]><Lumetta>" + paramEntries ("mix")
                                                     + "<PARAM id=\"mix\" value=\"&a;\"/></Lumetta>") },
        // Names that the framework's reader makes where a plain reading of the text sees none.
        { "name after a broken tag", blockWithText ("<Lumetta>" + paramEntries() + "<P@ y=\"<0bad/>\"/></Lumetta>") },
        { "reference that swallows a quote", blockWithText ("<Lumetta>" + paramEntries() + "<a x=\"&#x4\" y=\"<0bad/>\"/></Lumetta>") },
        { "attribute behind a comment", blockWithText ("<Lumetta>" + paramEntries() + "<a <!-- --> 0bad=\"1\"/></Lumetta>") },
        { "'>' inside the declaration", blockWithText ("<?xml version=\"1.0\" note=\"a>b<![CDATA[\"?><Lumetta>" + paramEntries()
                                                       + "<0bad/></Lumetta>") },
        { "unclosed comment in a tag", blockWithText ("<Lumetta>" + paramEntries() + "<a <!---bad=\"1\"/></Lumetta>") },
        { "no '=' after an attribute name", blockWithText ("<Lumetta>" + paramEntries() + "<a x<![CDATA[<0bad/></Lumetta>") },
        // Binary values, whose decoder trusts their size: far more memory than there is, or written past the end.
        { "binary of a negative size", blockWithText ("<Lumetta>" + paramEntries() + "<a base64:b=\"-6.AAAA\"/></Lumetta>") },
        { "binary longer than its size", blockWithText ("<Lumetta>" + paramEntries() + "<a base64:b=\"1.AAAAAAAAAAAAAAAA\"/></Lumetta>") },
        { "100000 levels deep", blockWithText ("<Lumetta>" + paramEntries() + juce::String::repeatedString ("<a>", 100000)
                                               + juce::String::repeatedString ("</a>", 100000) + "</Lumetta>") },
        { "empty", juce::MemoryBlock() },
    };

    // A new processor for each case, so a case that wrongly changed state cannot hide a later one.
    for (const auto& [name, block] : cases)
    {
        LumettaProcessor processor;
        setEveryParameterAwayFromDefault (processor);
        const auto before = rawValues (processor);
        const auto stateBefore = stateOf (processor);

        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (rawValues (processor), before) << name;
        // Comparing saved bytes catches changes that the six parameter values alone would miss.
        EXPECT_EQ (stateOf (processor), stateBefore) << name;
    }
}

// The root tag matches in any letter case, and the next save keeps the case the text used.
TEST (State, RootTagIgnoresLetterCaseAndKeepsIt)
{
    LumettaProcessor processor;
    const auto block = blockWithText ("<LUMETTA>" + paramEntries() + "</LUMETTA>");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (rawValue (processor, "process"), 0.8f);
    const auto saved = stateOf (processor);
    EXPECT_TRUE (juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9).contains ("<LUMETTA>"));
}

// Each case gives the resulting raw value of one parameter. A missing entry or one with no value
// takes the default: locontour 0.25, process 0.35. Out-of-range values clamp to the range, so 5
// gives 1 and -400 dB gives -18. Ids match case-sensitively, so Process does not set process. A
// value that is not a number gives 0, not the default.
TEST (State, MissingAndOddEntriesTakeDefaults)
{
    struct Case
    {
        const char* name;
        juce::String body;
        const char* id;
        float expected;
    };

    const Case cases[] = {
        { "missing locontour", paramEntries ("locontour"), "locontour", 0.25f },
        { "process without a value", paramEntries ("process") + "<PARAM id=\"process\"/>", "process", 0.35f },
        { "process out of range", paramEntries ("process") + "<PARAM id=\"process\" value=\"5\"/>", "process", 1.0f },
        { "output below its range", paramEntries ("output") + "<PARAM id=\"output\" value=\"-400\"/>", "output", -18.0f },
        { "stray Process entry", paramEntries ("process") + "<PARAM id=\"Process\" value=\"0.9\"/>", "process", 0.35f },
        // Read by the framework as not-a-number; counts as no number, as a text like "abc" does.
        { "process not a number", paramEntries ("process") + "<PARAM id=\"process\" value=\"nan\"/>", "process", 0.0f },
        { "output not a number", paramEntries ("output") + "<PARAM id=\"output\" value=\"-NaN\"/>", "output", 0.0f },
        { "mode not a number", paramEntries ("mode") + "<PARAM id=\"mode\" value=\"nan\"/>", "mode", 0.0f },
        { "nested unknown entries", paramEntries ("process") + "<PARAM id=\"process\" value=\"0.7\"/><Extra><a><b note=\"1 > 0\"/></a></Extra>",
          "process", 0.7f },
    };

    for (const auto& c : cases)
    {
        LumettaProcessor processor;
        setEveryParameterAwayFromDefault (processor);
        const auto block = blockWithText ("<Lumetta>" + c.body + "</Lumetta>");
        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_FLOAT_EQ (rawValue (processor, c.id), c.expected) << c.name;
        // definition reads 0.5 from the entries, not the 0.9 set before, which shows the rest of
        // the text was applied.
        EXPECT_FLOAT_EQ (rawValue (processor, "definition"), 0.5f) << c.name;

        // The next save lists every parameter again, and keeps what it did not know.
        const auto saved = stateOf (processor);
        // The next save has an entry for the tested id even when the text had none, and keeps the
        // unknown Process entry.
        const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9));
        ASSERT_NE (xml, nullptr);
        EXPECT_NE (xml->getChildByAttribute ("id", c.id), nullptr) << c.name;

        if (c.body.contains ("\"Process\""))
        {
            EXPECT_NE (xml->getChildByAttribute ("id", "Process"), nullptr);
        }
    }
}

// Whatever a restore accepts, its next save restores again into a new instance
// to the same values and the same state; what would not is refused at once.
TEST (State, AcceptedStatesSaveAndRestoreAgain)
{
    // Empty elements that only count toward the size of the tree.
    auto others = [] (int count) { return juce::String::repeatedString ("<x/>", count); };

    struct Case
    {
        const char* name;
        juce::String body;
        bool accepted;
    };

    // A restore adds an entry for every parameter the text lacks: a text of
    // 1000 elements (the most there may be) with five of them missing would
    // save 1005.
    const Case cases[] = {
        { "1000 elements, five entries missing", "<PARAM id=\"mix\" value=\"0.6\"/>" + others (998), false },
        { "999 elements once the entries are added", "<PARAM id=\"mix\" value=\"0.6\"/>" + others (992), true },
        { "1000 elements, every entry there", paramEntries() + others (993), true },
        { "an unknown entry that is not a number", paramEntries() + "<PARAM id=\"other\" value=\"nan\"/>", true },
        { "a nested unknown entry that is not a number", paramEntries() + "<Extra><PARAM id=\"process\" value=\"nan\"/></Extra>", true },
    };

    for (const auto& c : cases)
    {
        LumettaProcessor first;
        setEveryParameterAwayFromDefault (first);
        const auto before = stateOf (first);
        const auto block = blockWithText ("<Lumetta>" + c.body + "</Lumetta>");
        first.setStateInformation (block.getData(), (int) block.getSize());

        const auto saved = stateOf (first);
        // A changed save is the sign the restore was accepted. A refused one leaves the save
        // exactly as before.
        EXPECT_EQ (saved != before, c.accepted) << c.name;

        // A new instance restored from the save must give the same values and write the same bytes
        // back.
        LumettaProcessor second;
        second.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (rawValues (second), rawValues (first)) << c.name;
        EXPECT_EQ (stateOf (second), saved) << c.name;
    }

    // Only the parameters' own values are mended; other entries are written again as they were.
    LumettaProcessor processor;
    // The unknown other entry keeps its nan value as written; only the six parameters get mended
    // values.
    const auto block = blockWithText ("<Lumetta>" + paramEntries() + "<PARAM id=\"other\" value=\"nan\"/></Lumetta>");
    processor.setStateInformation (block.getData(), (int) block.getSize());
    const auto saved = stateOf (processor);
    EXPECT_TRUE (juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9)
                     .contains ("<PARAM id=\"other\" value=\"nan\"/>"));
}

// The framework applies every entry with a parameter's identifier in turn, so
// a value that is not a number counts as 0 on each of them: no listener of a
// parameter (the host, the engine's raw value) ever sees NaN during a restore.
TEST (State, NoParameterPassesThroughNaNDuringARestore)
{
    // Records the id of any parameter whose change arrives not finite.
    struct NaNWatch final : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String& id, float value) override
        {
            if (! std::isfinite (value))
                seen.add (id);
        }

        juce::StringArray seen;
    };

    struct Case { juce::String body; const char* id; float expected; };

    // Each text has a nan entry for an id followed by a valid one. The last entry decides the
    // value, and the nan one must reach listeners as 0, never as NaN.
    const Case cases[] = {
        { paramEntries ("mix") + "<PARAM id=\"mix\" value=\"nan\"/><PARAM id=\"mix\" value=\"0.5\"/>", "mix", 0.5f },
        { paramEntries ("output") + "<PARAM id=\"output\" value=\"-nan\"/><Extra/><PARAM id=\"output\" value=\"-3\"/>", "output", -3.0f },
    };

    for (const auto& c : cases)
    {
        LumettaProcessor processor;
        NaNWatch watch;

        for (auto* id : { "process", "locontour", "definition", "mix", "output", "mode" })
            processor.parameters.addParameterListener (id, &watch);

        const auto block = blockWithText ("<Lumetta>" + c.body + "</Lumetta>");
        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_TRUE (watch.seen.isEmpty()) << watch.seen.joinIntoString (", ");
        EXPECT_FLOAT_EQ (rawValue (processor, c.id), c.expected);

        // The listener is removed while both objects exist, since watch is destroyed before
        // processor at the end of each pass.
        for (auto* id : { "process", "locontour", "definition", "mix", "output", "mode" })
            processor.parameters.removeParameterListener (id, &watch);
    }
}

// A length field of the largest 32-bit int is not refused. The restore reads the text the block
// holds, so mix becomes 0.6 from the entries.
TEST (State, LengthFieldLargerThanTheBlockReadsWhatIsThere)
{
    auto block = blockWithText ("<Lumetta>" + paramEntries() + "</Lumetta>");
    const int32_t huge = 0x7fffffff;
    std::memcpy (static_cast<char*> (block.getData()) + 4, &huge, 4);

    LumettaProcessor processor;
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (rawValue (processor, "mix"), 0.6f);
}

// 3000 rounds, a third of each kind, from a fixed seed, so a failure can be found again by its
// round number.
TEST (State, GarbageNeverCrashesOrChangesAnything)
{
    LumettaProcessor processor;
    setEveryParameterAwayFromDefault (processor);
    const auto before = rawValues (processor);
    const auto valid = stateOf (processor);
    const auto* validBytes = static_cast<const uint8_t*> (valid.getData());

    std::mt19937 random (1234);
    std::uniform_int_distribution<int> byte (0, 255);

    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock block;

        switch (round % 3)
        {
            case 0: // random bytes, sometimes behind a valid magic
            {
                // Sizes range from 0 to 199 bytes, so blocks shorter than the header are covered.
                block.setSize ((size_t) (random() % 200));
                for (size_t i = 0; i < block.getSize(); ++i)
                    block[i] = (char) byte (random);
                // Rounds that are multiples of 6 start with the real magic, so the length and text
                // checks are reached as well.
                if (block.getSize() >= 4 && round % 2 == 0)
                    std::memcpy (block.getData(), "VC2!", 4);
                break;
            }
            case 1: // a valid block cut short; an XML text cut short does not parse
                // The cut always drops more than 60 bytes, so the root's closing tag is lost.
                block.append (validBytes, (size_t) (random() % (valid.getSize() - 60)));
                break;
            default: // a valid header claiming more text than there is, over a damaged text
            {
                // Any prefix of the saved block, then damaged below so it cannot parse.
                block.append (validBytes, (size_t) (random() % valid.getSize()));
                if (block.getSize() > 8)
                {
                    // The length is the whole block size plus 0 to 99999, so it always claims more
                    // text than follows the header.
                    const auto length = (int32_t) (block.getSize() + (size_t) (random() % 100000));
                    std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
                    // Byte 8 is the first character of the text, so the declaration no longer
                    // starts with '<'.
                    block[8] = (char) ('#' + byte (random) % 2); // never a well-formed document
                }
                break;
            }
        }

        processor.setStateInformation (block.getData(), (int) block.getSize());
        // ASSERT stops at the first bad round, and its round number is printed.
        ASSERT_EQ (rawValues (processor), before) << "round " << round;
    }
}
