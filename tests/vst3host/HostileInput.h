#pragma once

#include "PluginInstance.h"

#include <string>
#include <utility>
#include <vector>

/** What a faulty host or a damaged project hands a plug-in: whole state
    streams made from a good one, and parameter values that are not numbers.
    A plug-in must refuse each stream without any change and keep its output
    finite whatever value it is sent. */
namespace hostile_input
{
struct Stream
{
    std::string name;
    std::vector<char> bytes;
};

/** Damaged copies of a good whole state stream as getState writes it: the
    processor's block, eight zero bytes, the framework's private section, the
    section's size as a 64-bit little-endian number and the tag
    "JUCEPrivateData". The size field too large, at the stream's length, 2^63
    and 2^64 - 1; the tag alone; the section cut to half. */
std::vector<Stream> damagedStates (const std::vector<char>& good);

/** The size of the processor's block at the start of a stream, from its header. */
size_t processorBlockSize (const std::vector<char>& stream);

/** NaN, +inf and -inf, with their names. */
extern const std::pair<const char*, double> valuesThatAreNotNumbers[3];

struct ValueOutcome
{
    bool allFinite = true;
    /** The largest output magnitude over the last blocks, once the value has taken effect. */
    float peak = 0.0f;
    /** What the controller reads back for the parameter afterwards. */
    double readBack = 0.0;
};

/** Sends the value for the parameter to a prepared instance, either through
    the controller's setParamNormalized or with a block's parameter changes,
    and processes a stereo test signal for a while. */
ValueOutcome sendValue (PluginInstance& instance, Steinberg::Vst::ParamID id, double value, bool withTheAudio, int blockSize);
} // namespace hostile_input
