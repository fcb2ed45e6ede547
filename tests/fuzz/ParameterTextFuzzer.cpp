// Text typed into a host for each parameter, read back as the host reads it.
// Whatever the text, the value it gives is finite and within 0..1, and so is
// the value that the parameter then holds; the text shown for that value reads
// back as nearly the same value, and after one such round the shown text no
// longer changes.

#include "FuzzEnvironment.h"
#include "processor/LumettaProcessor.h"

#include <cmath>

namespace
{
LumettaProcessor& processor()
{
    return FuzzEnvironment::get<LumettaProcessor>();
}

float valueForText (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const auto value = parameter.getValueForText (text);

    if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
        FuzzEnvironment::fail ("a text gives a value outside 0..1",
                               parameter.getParameterID() + ": '" + text + "' gives " + juce::String (value));

    return value;
}

// How far the shown text may lie from the value: half a percent, half of the
// 0.1 dB step over the 30 dB range, and nothing for the mode's choices.
float textResolution (const juce::RangedAudioParameter& parameter)
{
    if (parameter.getParameterID() == "output")
        return 0.05f / 30.0f;

    return parameter.getNumSteps() == 2 ? 0.0f : 0.005f;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& plugin = processor();
    const auto typed = FuzzEnvironment::textOf (data, size);

    for (auto* parameter : plugin.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto& id = ranged.getParameterID();
        const auto value = valueForText (ranged, typed);

        ranged.setValueNotifyingHost (value);
        const auto raw = plugin.parameters.getRawParameterValue (id)->load();
        const auto& range = ranged.getNormalisableRange();

        if (! std::isfinite (raw) || raw < range.start || raw > range.end)
            FuzzEnvironment::fail ("a typed text sets a value outside the range",
                                   id + ": '" + typed + "' sets " + juce::String (raw));

        const auto shown = ranged.getText (value, 128);
        const auto reread = valueForText (ranged, shown);

        if (std::abs (reread - value) > textResolution (ranged) + 1.0e-6f)
            FuzzEnvironment::fail ("a shown text reads back as another value",
                                   id + ": " + juce::String (value) + " shows '" + shown + "', read as "
                                       + juce::String (reread));

        const auto shownAgain = ranged.getText (reread, 128);

        if (ranged.getText (valueForText (ranged, shownAgain), 128) != shownAgain)
            FuzzEnvironment::fail ("the shown text keeps changing", id + ": '" + shown + "', then '" + shownAgain + "'");
    }

    return 0;
}
