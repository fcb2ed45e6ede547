#include "EngineTestSupport.h"
#include "processor/LumettaProcessor.h"
#include "processor/PairedFilters.h"

#include <gtest/gtest.h>

#include <random>

using engine_test::ulpDistance;

// The paired second-order section is rearranged for a shorter chain from one
// output to the next: it must still give the transposed form's samples, to
// within the rounding of doubles (a float step at most), in both lanes, also
// across redesigns, which keep the state of the section.
namespace
{
bool withinAFloatStep (float a, float b)
{
    return ulpDistance (a, b) <= 1 || std::abs (a - b) < 1e-12f;
}

float secondLaneOf (__m128 v) { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1)); }
} // namespace

TEST (PairedFilters, SecondOrderSectionGivesTheTransposedFormsSamples)
{
    constexpr double rate = 48000.0;
    const BiquadCoefficients designs[] = {
        makeLowShelf (75.0, 0.8, 10.0, rate), makePeakFilter (300.0, 0.9, -3.0, rate),
        LumettaProcessor::makeLiftHighPass (rate), makeLowShelf (75.0, 0.8, 0.0, rate),
        makeLowShelf (75.0, 0.8, 2.5, 8000.0),
    };

    ::Biquad left, right;
    paired::Biquad both;
    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    // A redesign every 97 samples, from each design to another.
    for (int i = 0; i < 97 * 25; ++i)
    {
        if (i % 97 == 0)
        {
            const auto& design = designs[(size_t) (i / 97 * 3) % std::size (designs)];
            left.coefficients = right.coefficients = design;
            both.setCoefficients (design);
        }

        // A quiet stretch now and then, where the output is small against the state.
        const auto level = (i / 300) % 4 == 3 ? 1e-4f : 1.0f;
        const auto x0 = level * noise (random), x1 = level * noise (random);
        const auto y = both.process (_mm_set_ps (0.0f, 0.0f, x1, x0));
        const auto y0 = _mm_cvtss_f32 (y), y1 = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
        const auto expected0 = left.processSample (x0), expected1 = right.processSample (x1);

        ASSERT_TRUE (withinAFloatStep (y0, expected0)) << i << ": " << y0 << " against " << expected0;
        ASSERT_TRUE (withinAFloatStep (y1, expected1)) << i << ": " << y1 << " against " << expected1;
    }
}

// A run of one channel computes lane 1 on a copy of channel 0 and then takes
// the second channel's state back: redesigns in between must reach that
// state as they reach a section that sat still.
TEST (PairedFilters, SecondChannelKeepsItsStateOverAOneChannelRunWithRedesigns)
{
    constexpr double rate = 48000.0;
    const auto firstShelf = makeLowShelf (75.0, 0.8, 8.0, rate), secondShelf = makeLowShelf (75.0, 0.8, 1.0, rate);
    const auto firstPeak = makePeakFilter (300.0, 0.9, -2.4, rate), secondPeak = makePeakFilter (300.0, 0.9, -0.3, rate);

    paired::Filters both;
    ChannelFilters second;
    both.highPass.setCoefficients (LumettaProcessor::makeLiftHighPass (rate));
    second.highPass.coefficients = LumettaProcessor::makeLiftHighPass (rate);
    both.loShelf.setCoefficients (firstShelf);
    second.loShelf.coefficients = firstShelf;
    both.loPeak.setCoefficients (firstPeak);
    second.loPeak.coefficients = firstPeak;

    auto run = [&] (paired::Filters& f, float x0, float x1) { return f.band (f.tone (f.align (_mm_set_ps (0.0f, 0.0f, x1, x0)))); };
    auto runSecond = [&] (float x)
    {
        for (auto& stage : second.alignStages)
            x = stage.processSample (x);

        return second.highLowPass.processSample (second.highPass.processSample (second.loPeak.processSample (second.loShelf.processSample (x))));
    };

    std::mt19937 random (9);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int i = 0; i < 500; ++i)
    {
        const auto x0 = noise (random), x1 = noise (random);
        runSecond (x1);
        run (both, x0, x1);
    }

    const auto atStart = both;

    for (int i = 0; i < 300; ++i)
    {
        if (i == 150)
        {
            both.loShelf.setCoefficients (secondShelf);
            both.loPeak.setCoefficients (secondPeak);
            second.loShelf.coefficients = secondShelf;
            second.loPeak.coefficients = secondPeak;
        }

        const auto x = noise (random);
        run (both, x, x);
    }

    both.keepSecondLaneOf (atStart);

    for (int i = 0; i < 500; ++i)
    {
        const auto x0 = noise (random), x1 = noise (random);
        const auto expected = runSecond (x1);
        const auto y = secondLaneOf (run (both, x0, x1));
        ASSERT_NEAR (y, expected, 1e-6f) << i;
    }
}
