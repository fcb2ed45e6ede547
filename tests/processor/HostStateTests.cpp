// The check of a whole state as a host hands it to the VST3 client: the
// processor's block, then the client's private section with its size and tag.
// The tests through the bundle's exports show the same from the host's side.

#include "ProcessorFixture.h"
#include "processor/StateChecks.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;

namespace
{
const std::string tag = "JUCEPrivateData";

// The client's private section as it writes one: a value tree with the host
// bypass state.
juce::MemoryBlock bypassSection (bool bypassed)
{
    juce::ValueTree section (tag.c_str());
    section.setProperty ("Bypass", bypassed, nullptr);

    juce::MemoryOutputStream out;
    section.writeToStream (out);
    return out.getMemoryBlock();
}

// A state laid out as the client writes it: the processor's block, 8 zero
// bytes, the section, its size and the tag.
juce::MemoryBlock hostState (const juce::MemoryBlock& processorBlock, const juce::MemoryBlock& section,
                             std::optional<juce::uint64> sizeField = std::nullopt)
{
    juce::MemoryOutputStream out;
    out.write (processorBlock.getData(), processorBlock.getSize());
    out.writeInt64 (0);
    out.write (section.getData(), section.getSize());
    out.writeInt64 ((juce::int64) sizeField.value_or (section.getSize()));
    out.write (tag.data(), tag.size());
    return out.getMemoryBlock();
}

bool isReadable (const juce::MemoryBlock& state)
{
    return isReadableHostState (state.getData(), (int) state.getSize());
}

juce::MemoryBlock processorBlock()
{
    LumettaProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

TEST (HostState, TheClientsLayoutIsReadable)
{
    const auto block = processorBlock();

    EXPECT_TRUE (isReadable (hostState (block, bypassSection (true))));
    EXPECT_TRUE (isReadable (hostState (block, bypassSection (false))));
    EXPECT_TRUE (isReadable (hostState (block, {})));       // an empty section is not read
    EXPECT_TRUE (isReadable (block));                       // no section: all of it the processor's

    // Shorter than a size and the tag: the client hands it all to the
    // processor, which refuses it as no block of its own.
    EXPECT_TRUE (isReadable (juce::MemoryBlock (tag.data(), tag.size())));
}

TEST (HostState, SectionsThatDoNotFitOrAreNoTreeAreRefused)
{
    const auto block = processorBlock();
    const auto section = bypassSection (true);
    const auto whole = hostState (block, section);

    auto truncatedSection = [&] (size_t bytes) { return hostState (block, juce::MemoryBlock (section.getData(), bytes)); };

    auto sectionWith = [&] (std::initializer_list<int> bytes)
    {
        juce::MemoryBlock b;
        for (auto byte : bytes)
            b.append (&byte, 1);
        return hostState (block, b);
    };

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        // 31 bytes of frame: the 8 zero bytes, the size and the tag.
        { "size one more than fits", hostState (block, section, whole.getSize() - 31 + 1) },
        { "size of the whole state", hostState (block, section, whole.getSize()) },
        { "size 2^63", hostState (block, section, juce::uint64 (1) << 63) },
        { "size 2^64 - 1", hostState (block, section, ~juce::uint64 (0)) },
        { "a size and the tag", juce::MemoryBlock (static_cast<const char*> (hostState ({}, {}).getData()) + 8, 23) },
        { "the section cut short", truncatedSection (section.getSize() - 3) },
        { "the section's type alone", truncatedSection (tag.size() + 1) },
        // Counts and sizes that the framework's reader trusts.
        { "two billion properties", sectionWith ({ 'T', 0, 0x04, 0x00, 0x94, 0x35, 0x77 }) },
        { "two billion children", sectionWith ({ 'T', 0, 0, 0x04, 0x00, 0x94, 0x35, 0x77 }) },
        { "a negative count", sectionWith ({ 'T', 0, 0x81, 0x01, 0 }) },
        { "binary data of two gigabytes", sectionWith ({ 'T', 0, 0x01, 0x01, 'b', 0, 0x04, 0xff, 0xff, 0xff, 0x7f, 8, 0 }) },
        { "an empty type", sectionWith ({ 0, 0, 0 }) },
        { "bytes after the tree", hostState (block, [&] { auto b = section; b.append ("x", 1); return b; }()) },
    };

    for (const auto& [name, state] : cases)
        EXPECT_FALSE (isReadable (state)) << name;
}

TEST (HostState, NestingIsBounded)
{
    // A tree whose every level has one child, and an array of arrays.
    auto nestedTrees = [] (int depth)
    {
        juce::ValueTree root ("T");
        auto tree = root;
        for (int i = 1; i < depth; ++i)
        {
            juce::ValueTree child ("T");
            tree.appendChild (child, nullptr);
            tree = child;
        }

        juce::MemoryOutputStream out;
        root.writeToStream (out);
        return out.getMemoryBlock();
    };

    const auto block = processorBlock();
    EXPECT_TRUE (isReadable (hostState (block, nestedTrees (16))));
    EXPECT_FALSE (isReadable (hostState (block, nestedTrees (17))));
    EXPECT_FALSE (isReadable (hostState (block, nestedTrees (300))));
}
