// Arbitrary bytes handed to setStateInformation, as a damaged or hostile
// project would hand them over. Whatever the bytes, every parameter then holds
// a finite value within its range, and a save followed by a restore (after the
// parameters have been moved away) brings back exactly those values.

#include "FuzzEnvironment.h"
#include "processor/LumettaProcessor.h"

#include <cmath>
#include <vector>

namespace
{
struct Session final
{
    Session() { processor.getStateInformation (freshState); }

    LumettaProcessor processor;
    juce::MemoryBlock freshState;

    JUCE_DECLARE_NON_COPYABLE (Session)
};

Session& session()
{
    return FuzzEnvironment::get<Session>();
}

void restore (LumettaProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

juce::String textOf (const juce::MemoryBlock& state)
{
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
}

std::vector<float> rawValues (LumettaProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto value = processor.parameters.getRawParameterValue (ranged.getParameterID())->load();
        const auto& range = ranged.getNormalisableRange();

        if (! std::isfinite (value) || value < range.start || value > range.end)
            FuzzEnvironment::fail ("a restored parameter lies outside its range",
                                   ranged.getParameterID() + " = " + juce::String (value));

        values.push_back (value);
    }

    return values;
}

// Every parameter to the far end of its range from where it stands, so that a
// restore that changes nothing cannot pass for one that worked.
void moveEveryParameterAway (LumettaProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 1.0f : 0.0f);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    session();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& [processor, freshState] = session();

    // Every input starts from the state of a fresh instance.
    restore (processor, freshState);
    processor.setStateInformation (data, (int) size);
    const auto restored = rawValues (processor);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    moveEveryParameterAway (processor);
    restore (processor, saved);

    if (const auto again = rawValues (processor); again != restored)
    {
        juce::String detail;

        for (size_t i = 0; i < restored.size(); ++i)
            detail << juce::String (restored[i]) << " -> " << juce::String (again[i]) << ", ";

        FuzzEnvironment::fail ("the saved state does not restore the values it was saved with",
                               detail + "saved as " + textOf (saved));
    }

    return 0;
}
