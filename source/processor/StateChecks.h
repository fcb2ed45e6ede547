#pragma once

#include <juce_data_structures/juce_data_structures.h>

// What a saved state must look like before the framework reads it. The
// framework's readers trust what they are given: its VST3 client the size of
// its own section at the end of the state, its XML reader and value tree the
// text inside the processor's block. A host hands back whatever its project
// file holds, so every state is checked first, and one that could not have
// been saved is refused as a whole.

/** True when the VST3 client can take the state a host hands to it apart as it
    writes it: the processor's block, then (optionally) the client's private
    section, its 64-bit size and the tag "JUCEPrivateData". The section's size
    must fit inside the state before the tag, and the section must be a value
    tree that the framework reads back exactly as it writes one, of bounded size
    and nesting. A state without the tag is all the processor's and checked by
    isReadableStateText when it reaches the processor.

    The framework's client calls this before it reads anything of the state
    (see cmake/MendedVst3Client.cmake). */
bool isReadableHostState (const void* data, int sizeInBytes);

/** True when the processor's block (the framework's binary XML container) holds
    a text that the framework's XML reader reads as a save writes it. */
bool isReadableStateText (const void* data, int sizeInBytes);

/** The parameter tree that restoring xml gives, or an invalid tree when it must
    be refused: one whose next save would not restore as it stands. A value that
    is not a number ("nan") counts as 0 for the parameters' own entries; every
    other entry stays as it was read. parameterIds are those of the processor's
    parameters, for which a restore adds an entry wherever the text lacks one. */
juce::ValueTree restorableTree (juce::XmlElement& xml, const juce::StringArray& parameterIds);
