#include "EngineTestSupport.h"
#include "processor/EngineMath.h"
#include "processor/LumettaProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using engine_test::ulpDistance;

// The engine's logarithm and power over every input they can get: within one
// float step of the exact result rounded to float, and no further from the C
// library's result than the library's own error (its log10f is up to two
// steps off where the engine's is not).
namespace
{
float floatWithBits (uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

uint32_t bitsOf (float value)
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** The largest distance from the library over the floats from first to last in steps of stride. */
template <typename Fast, typename Library>
int64_t worstDistance (float first, float last, uint32_t stride, Fast fast, Library library)
{
    int64_t worst = 0;

    for (auto bits = bitsOf (first); bits <= bitsOf (last); bits += stride)
    {
        const auto x = floatWithBits (bits);
        worst = std::max (worst, ulpDistance (fast (x), library (x)));
    }

    return worst;
}

float libraryLog10 (float x) { return std::log10 (x); }
float libraryExp10 (float x) { return std::pow (10.0f, x); }
float roundedLog10 (float x) { return (float) std::log10 ((double) x); }
float roundedExp10 (float x) { return (float) std::pow (10.0, (double) x); }

bool sameResult (float a, float b) { return (std::isnan (a) && std::isnan (b)) || bitsOf (a) == bitsOf (b); }
} // namespace

TEST (EngineMath, LogarithmWithinOneStepOfTheLibrary)
{
    // Every positive normal float, sampled, and more densely the two octaves
    // around 1, where the result passes 0 and the range reduction changes sides.
    constexpr auto smallest = std::numeric_limits<float>::min();
    constexpr auto largest = std::numeric_limits<float>::max();
    EXPECT_LE (worstDistance (smallest, largest, 331, fastLog10, roundedLog10), 1);
    EXPECT_LE (worstDistance (0.5f, 2.0f, 3, fastLog10, roundedLog10), 1);
    EXPECT_LE (worstDistance (smallest, largest, 331, fastLog10, libraryLog10), 2);
    EXPECT_LE (worstDistance (0.5f, 2.0f, 3, fastLog10, libraryLog10), 2);
}

TEST (EngineMath, LogarithmLeavesOtherArgumentsToTheLibrary)
{
    for (const auto x : { 0.0f, -0.0f, -1.0f, std::numeric_limits<float>::denorm_min(), 1e-40f,
                          std::numeric_limits<float>::infinity() })
        EXPECT_TRUE (sameResult (fastLog10 (x), std::log10 (x))) << x;

    EXPECT_TRUE (std::isnan (fastLog10 (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ (fastLog10 (1.0f), 0.0f);
    EXPECT_EQ (fastLog10 (10.0f), 1.0f);
}

TEST (EngineMath, PowerWithinOneStepOfTheLibrary)
{
    // The lift's range, 0 to 12 dB (0.05 x dB), densely, and far beyond it.
    for (const auto& reference : { roundedExp10, libraryExp10 })
    {
        EXPECT_LE (worstDistance (1e-6f, 0.6f, 29, fastExp10, reference), 1);
        EXPECT_LE (worstDistance (0.0f, 37.0f, 97, fastExp10, reference), 1);
        EXPECT_LE (worstDistance (-0.0f, -37.0f, 97, fastExp10, reference), 1);
    }
    EXPECT_EQ (fastExp10 (0.0f), 1.0f);
}

TEST (EngineMath, PowerLeavesOtherArgumentsToTheLibrary)
{
    for (const auto x : { 40.0f, -40.0f, 1000.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        EXPECT_TRUE (sameResult (fastExp10 (x), std::pow (10.0f, x))) << x;

    EXPECT_TRUE (std::isnan (fastExp10 (std::numeric_limits<float>::quiet_NaN())));
}

// The glides' designs: the allpass coefficients and the tone sections'
// amplitudes stay within a few parts in 1e15 and 1e10 of the processor's
// own designs, far below what could reach a float sample.
TEST (EngineMath, GlideDesignsFollowTheProcessorsDesigns)
{
    constexpr double pi = 3.1415926535897932384626433832795;

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto corner : { 20.0, 140.0, 1400.0, 0.3 * rate, 0.4899 * rate })
        {
            const auto angle = pi * corner / rate;
            const auto pair = allpassCoefficientPair (_mm_set_pd (angle, angle));
            const auto expected = LumettaProcessor::allpassCoefficient (corner, 1.0, rate);
            EXPECT_NEAR (_mm_cvtsd_f64 (pair), expected, 4e-15) << rate << " " << corner;
        }
    }

    for (const auto exponent : { -0.075, -0.03, 0.0, 0.1, 0.25 })
    {
        const auto power = _mm_cvtsd_f64 (exp10Pair (_mm_set_pd (0.0, exponent)));
        EXPECT_NEAR (power / std::pow (10.0, exponent), 1.0, 1e-10) << exponent;
    }
}

// The four-lane logarithm of the brightness ratios: within 2e-7 of the exact
// result over the ratios that reach the brightness clamp and an octave either
// side (an error in dB of 1e-6 there), and far below the clamp for 0.
TEST (EngineMath, FourLaneLogarithmCloseToTheExactOne)
{
    double worst = 0.0;

    for (auto bits = bitsOf (0.05f); bits <= bitsOf (2.0f); bits += 7)
    {
        const float x[4] = { floatWithBits (bits), floatWithBits (bits + 1), floatWithBits (bits + 2), floatWithBits (bits + 3) };
        float result[4];
        _mm_storeu_ps (result, log10Quad (_mm_loadu_ps (x)));

        for (int lane = 0; lane < 4; ++lane)
            worst = std::max (worst, std::abs ((double) result[lane] - std::log10 ((double) x[lane])));
    }

    EXPECT_LT (worst, 2e-7);

    float edges[4];
    _mm_storeu_ps (edges, log10Quad (_mm_set_ps (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(), 1.0f, 0.0f)));
    EXPECT_LE (edges[0], -37.0f);
    EXPECT_EQ (edges[1], 0.0f);
    EXPECT_LE (edges[2], -37.0f);
    EXPECT_TRUE (std::isnan (edges[3]));
}
