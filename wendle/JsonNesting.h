#pragma once

#include <juce_core/juce_core.h>

namespace wendle
{

/** True when juce::JSON::parse can read text safely: while reading it, the
    parser never has more than maximumDepth objects and arrays open at once, and
    it never reads past the end of the text.

    The parser recurses once per open object or array and has no limit of its
    own, so a text of a few hundred kilobytes can overflow any thread's stack.
    This answers without recursing, by walking the text the way the parser reads
    it (see JsonNesting.cpp).
*/
bool jsonParseStaysWithin (const juce::String& text, int maximumDepth);

} // namespace wendle
