/*
 * Converts between VST3 UTF-16 text and std::string: code units of 128 and above become '?', and
 * copies stop at 127 characters plus the terminator.
 */
#include "TextConversion.h"

std::string toAscii (const Steinberg::Vst::TChar* text)
{
    std::string result;

    for (; *text != 0; ++text)
        result += *text < 128 ? (char) *text : '?';

    return result;
}

void copyToString128 (const std::string& text, Steinberg::Vst::String128 destination)
{
    size_t i = 0;

    for (; i < text.size() && i < 127; ++i)
        destination[i] = (Steinberg::Vst::TChar) (unsigned char) text[i];

    destination[i] = 0;
}
