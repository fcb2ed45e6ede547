#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

// Logarithm and power for the engine's per-sample lift, in place of the C
// library's log10f and powf. Both work in double precision on two values at
// once (the two lanes of an SSE2 register) and round once to float, so that
// each result is within a float step of the exact one (and of the library's,
// give or take the library's own error); they cost a fraction of the library
// calls because they inline, need no table and leave out the library's
// handling of arguments that the engine never passes.

/** The constants of the two pairs below, both lanes filled. They are defined
    out of line (EngineMath.cpp) so that the compiler loads each as a whole
    register where it is used, rather than broadcasting a scalar again in
    every loop that needs it. */
struct EngineMathConstants
{
    __m128i sqrtHalfBits, mantissaMask;
    __m128d one, two, log10Of2, log10OfE;
    __m128d logTerms[6]; // 1/3, 1/5, ... 1/13
    __m128d log2Of10, roundingShift, ln2;
    __m128d expTerms[10]; // 1/1!, 1/2!, ... 1/10!
    __m128i exponentBias;
};

extern const EngineMathConstants engineMathConstants;

/** log10 of lanes 0 and 1 of x, in double, for positive normal floats and
    infinity. Zero and subnormals give about -38.2 (as for the smallest normal
    float), NaN gives NaN. */
inline __m128d log10Pair (__m128 x) noexcept
{
    // x = 2^k * m with m in [sqrt(1/2), sqrt(2)), so that log m stays small
    // and no digits cancel when k log10(2) is added.
    const auto& c = engineMathConstants;
    const auto shifted = _mm_sub_epi32 (_mm_castps_si128 (x), c.sqrtHalfBits);
    const auto k = _mm_cvtepi32_pd (_mm_srai_epi32 (shifted, 23));
    const auto mantissaBits = _mm_add_epi32 (_mm_and_si128 (shifted, c.mantissaMask), c.sqrtHalfBits);
    const auto m = _mm_cvtps_pd (_mm_castsi128_ps (mantissaBits));

    // log m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.1716: the series
    // to s^13 leaves an error below 2e-12 of the result. It is summed in pairs
    // of terms (Estrin's scheme) rather than by Horner's rule, so that the
    // chain of dependent operations is short.
    const auto s = _mm_div_pd (_mm_sub_pd (m, c.one), _mm_add_pd (m, c.one));
    const auto w = _mm_mul_pd (s, s);
    const auto w2 = _mm_mul_pd (w, w);
    const auto* t = c.logTerms;
    auto pairOfTerms = [w] (__m128d low, __m128d high) { return _mm_add_pd (low, _mm_mul_pd (w, high)); };
    const auto series = _mm_add_pd (_mm_add_pd (pairOfTerms (c.one, t[0]), _mm_mul_pd (w2, pairOfTerms (t[1], t[2]))),
                                    _mm_mul_pd (_mm_mul_pd (w2, w2), _mm_add_pd (pairOfTerms (t[3], t[4]), _mm_mul_pd (w2, t[5]))));
    const auto logM = _mm_mul_pd (_mm_mul_pd (c.two, s), series);
    const auto result = _mm_add_pd (_mm_mul_pd (k, c.log10Of2), _mm_mul_pd (logM, c.log10OfE));

    const auto wide = _mm_cvtps_pd (x);
    return _mm_or_pd (result, _mm_cmpunord_pd (wide, wide));
}

/** 10 to the power of lanes 0 and 1 of x, in double, for |x| up to 37 (the
    range of normal floats). */
inline __m128d exp10Pair (__m128 x) noexcept
{
    const auto& c = engineMathConstants;
    const auto y = _mm_mul_pd (_mm_cvtps_pd (x), c.log2Of10);

    // y = n + f with n an integer and |f| <= 1/2: adding and taking away
    // 1.5 * 2^52 rounds to the nearest integer in the default rounding mode,
    // and leaves n in the low bits of the sum.
    const auto shiftedY = _mm_add_pd (y, c.roundingShift);
    const auto n = _mm_sub_pd (shiftedY, c.roundingShift);
    const auto g = _mm_mul_pd (_mm_sub_pd (y, n), c.ln2);

    // e^g for |g| <= 0.3466: Taylor series to g^10, error below 3e-13, summed
    // in pairs of terms like the logarithm's.
    const auto g2 = _mm_mul_pd (g, g);
    const auto g4 = _mm_mul_pd (g2, g2);
    const auto* t = c.expTerms;
    auto pairOfTerms = [g] (__m128d low, __m128d high) { return _mm_add_pd (low, _mm_mul_pd (g, high)); };
    const auto low = _mm_add_pd (pairOfTerms (c.one, t[0]), _mm_mul_pd (g2, pairOfTerms (t[1], t[2])));
    const auto middle = _mm_add_pd (pairOfTerms (t[3], t[4]), _mm_mul_pd (g2, pairOfTerms (t[5], t[6])));
    const auto high = _mm_add_pd (pairOfTerms (t[7], t[8]), _mm_mul_pd (g2, t[9]));
    const auto expG = _mm_add_pd (_mm_add_pd (low, _mm_mul_pd (g4, middle)), _mm_mul_pd (_mm_mul_pd (g4, g4), high));

    // 2^n from the low bits of the shifted sum, moved into the exponent.
    const auto scale = _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shiftedY), c.exponentBias), 52));
    return _mm_mul_pd (expG, scale);
}

/** log10 of a float. Zero, negative, subnormal, infinite and NaN arguments go
    to the C library, so those results are the library's own. */
inline float fastLog10 (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));

    // Positive normal numbers only: 0x00800000 (smallest normal) up to below 0x7f800000 (infinity).
    if (bits - 0x00800000u >= 0x7f000000u)
        return std::log10 (x);

    return (float) _mm_cvtsd_f64 (log10Pair (_mm_set_ss (x)));
}

/** 10 to the power of a float. Arguments whose result would leave the range
    of normal floats, and NaN, go to the C library. */
inline float fastExp10 (float x) noexcept
{
    if (! (std::abs (x) < 37.0f))
        return std::pow (10.0f, x);

    return (float) _mm_cvtsd_f64 (exp10Pair (_mm_set_ss (x)));
}
