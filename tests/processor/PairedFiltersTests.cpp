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
