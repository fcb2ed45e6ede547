/*
 * Checks the processor's six parameters as a host sees them: their IDs, names, defaults and
 * ranges, and the texts they show and read back. Texts for chosen values are fetched through
 * normalised values, the only kind a host passes, found by a local search over neighbouring
 * floats. Typed text goes through getValueForText and setValueNotifyingHost and is then read back
 * in the parameter's own units with rawValue.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Looks the parameter up by ID in the processor's parameter tree and hands it back by reference.
juce::RangedAudioParameter& parameter (LumettaProcessor& processor, const char* id)
{
    return *processor.parameters.getParameter (id);
}

// Hosts only ever pass normalised values, and not every value in dB has one:
// this finds the normalised value whose value in the parameter's own units is
// the nearest reachable one on the given side of the wanted value (0: either).
float normalisedNear (const juce::RangedAudioParameter& p, float value, int side = 0)
{
    auto candidate = p.convertTo0to1 (value);

    // Back off 512 float steps so that the 1024-step scan below is centred on the first guess and
    // covers rounding of convertTo0to1 in either direction.
    for (int step = 0; step < 512; ++step)
        candidate = std::nextafter (candidate, -1.0f);

    auto best = -1.0f;
    auto bestDistance = std::numeric_limits<float>::max();

    // Each candidate is mapped back to units; because the comparison is strict, a tie keeps the
    // lower candidate found first.
    for (int step = 0; step < 1024; ++step, candidate = std::nextafter (candidate, 2.0f))
    {
        const auto mapped = p.convertFrom0to1 (candidate);
        // side < 0 accepts values at or below the wanted one, side > 0 only those strictly above,
        // so for 0.04 dB with side +1 the search yields the nearest value a host can reach above
        // 0.04.
        const auto onSide = side == 0 || (side < 0 ? mapped <= value : mapped > value);

        if (onSide && std::abs (mapped - value) < bestDistance)
        {
            best = candidate;
            bestDistance = std::abs (mapped - value);
        }
    }

    // Stays -1 if no candidate in the window lay on the requested side.
    return best;
}

juce::String textOf (LumettaProcessor& processor, const char* id, float value, int maximumLength = 128, int side = 0)
{
    auto& p = parameter (processor, id);
    const auto normalised = normalisedNear (p, value, side);
    // Fails the test when the nearest reachable value is more than 1e-5 from the wanted one, so no
    // text is checked for a value the host could not send.
    EXPECT_NEAR (p.convertFrom0to1 (normalised), value, 1e-5f);
    return p.getText (normalised, maximumLength);
}
} // namespace

TEST (Parameters, LayoutInHostOrderWithDefaults)
{
    LumettaProcessor processor;

    struct Expected
    {
        const char* id;
        const char* name;
        float defaultValue;
        const char* defaultText;
        const char* label;
    };

    const Expected expected[] = {
        { "process", "Process", 0.35f, "35%", "" },
        { "locontour", "Lo Contour", 0.25f, "25%", "" },
        { "definition", "Definition", 1.0f, "100%", "" },
        { "mix", "Mix", 1.0f, "100%", "" },
        { "output", "Output", 0.0f, "0.0 dB", "dB" },
        { "mode", "Mode", 0.0f, "Track", "" },
    };

    const auto& list = processor.getParameters();
    ASSERT_EQ (list.size(), 6);

    for (int i = 0; i < 6; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected[i].id);
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_EQ (p->getLabel(), expected[i].label);
        EXPECT_EQ (p->getCurrentValueAsText(), expected[i].defaultText);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getVersionHint(), 1);
        // rawValue gives the value in the parameter's own units, so the choice default is index 0
        // and the dB default is 0.
        EXPECT_EQ (rawValue (processor, expected[i].id), expected[i].defaultValue) << expected[i].id;
    }

    EXPECT_FLOAT_EQ (parameter (processor, "output").getNormalisableRange().start, -18.0f);
    EXPECT_FLOAT_EQ (parameter (processor, "output").getNormalisableRange().end, 12.0f);
    // With the range -18 to 12 dB, 0 dB sits at (0 + 18) / 30 = 0.6 of the way.
    EXPECT_FLOAT_EQ (parameter (processor, "output").convertTo0to1 (0.0f), 0.6f);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (parameter (processor, "mode")).choices,
               juce::StringArray ("Track", "Bus"));
}

TEST (Parameters, PercentTexts)
{
    LumettaProcessor processor;

    // In these cases a value halfway between two percents shows the even one: 0.125 gives 12 and
    // 0.375 gives 38.
    const std::pair<float, const char*> cases[] = {
        { 0.35f, "35%" }, { 0.125f, "12%" }, { 0.375f, "38%" }, { 0.985f, "98%" }, { 0.994f, "99%" },
        { 0.995f, "100%" }, { 1.0f, "100%" }, { 0.0f, "0%" }, { -0.0f, "0%" },
    };

    for (auto [value, text] : cases)
    {
        auto& p = parameter (processor, "mix");
        // Straight through the value-to-text function, which sees the value in its own units.
        EXPECT_EQ (p.getText (value, 128), text) << value;
    }

    // A maximum length of 2 still yields the full three-character text.
    EXPECT_EQ (textOf (processor, "process", 0.35f, 2), "35%");
}

TEST (Parameters, DecibelTexts)
{
    LumettaProcessor processor;

    // Exactly 0 shows no sign, while small values on either side show "+0.0" or "-0.0", marking
    // which side of zero they lie on.
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "0.0 dB" }, { 0.045f, "+0.0 dB" }, { 0.049f, "+0.0 dB" },
        { 0.06f, "+0.1 dB" }, { 12.0f, "+12.0 dB" }, { -0.04f, "-0.0 dB" }, { -0.001f, "-0.0 dB" },
        { -18.0f, "-18.0 dB" },
    };

    for (auto [value, text] : cases)
        EXPECT_EQ (textOf (processor, "output", value), text) << value;

    // As with percents, a short maximum length does not cut the text.
    EXPECT_EQ (textOf (processor, "output", -18.0f, 4), "-18.0 dB");

    // The "+" starts strictly above 0.04 dB, as close to it as a host can get.
    EXPECT_EQ (textOf (processor, "output", 0.04f, 128, -1), "0.0 dB");
    EXPECT_EQ (textOf (processor, "output", 0.04f, 128, +1), "+0.0 dB");
}

TEST (Parameters, TypedPercentages)
{
    LumettaProcessor processor;
    auto& process = parameter (processor, "process");

    // Typed numbers count as percents, so "0.5" becomes 0.005; numbers out of range clamp to 0 or
    // 1, and text with no number gives 0.
    const std::pair<const char*, float> cases[] = {
        { "35", 0.35f }, { "35%", 0.35f }, { "35 %", 0.35f }, { " 35", 0.35f }, { "0.5", 0.005f },
        { "150", 1.0f }, { "250", 1.0f }, { "-10", 0.0f }, { "abc", 0.0f }, { "", 0.0f },
        // The framework reads these as not-a-number and infinities.
        { "nan", 0.0f }, { " -NaN %", 0.0f }, { "inf", 1.0f }, { "-inf", 0.0f },
    };

    for (auto [text, expected] : cases)
    {
        // The host path: text to a normalised value, then set with notification, as when a user
        // types into a host's field.
        process.setValueNotifyingHost (process.getValueForText (text));
        EXPECT_FLOAT_EQ (rawValue (processor, "process"), expected) << text;
    }
}

TEST (Parameters, TypedDecibelsUseTheFrameworkConversion)
{
    LumettaProcessor processor;
    auto& output = parameter (processor, "output");

    // The framework reads the number and maps it through the range; not decibelsToText in reverse.
    const std::pair<const char*, float> cases[] = {
        { "-6", -6.0f }, { "+3.5 dB", 3.5f }, { "abc", 0.0f }, { "40", 12.0f }, { "-inf", -18.0f },
        { "nan", 0.0f }, { "-NaN dB", 0.0f }, // which the framework alone would read as not-a-number
    };

    // "40" clamps to the top of the range, 12 dB, and "-inf" to the bottom, -18 dB.
    for (auto [text, expected] : cases)
    {
        output.setValueNotifyingHost (output.getValueForText (text));
        EXPECT_FLOAT_EQ (rawValue (processor, "output"), expected) << text;
    }

    auto& mode = parameter (processor, "mode");
    // Choice text maps to its index, so "Bus" reads back as 1.
    mode.setValueNotifyingHost (mode.getValueForText ("Bus"));
    EXPECT_EQ (rawValue (processor, "mode"), 1.0f);
    EXPECT_EQ (mode.getCurrentValueAsText(), "Bus");
}
