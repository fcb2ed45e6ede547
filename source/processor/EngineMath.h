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
// calls because they inline and leave out the library's handling of
// arguments that the engine never passes. The logarithm reads a small table,
// so that it needs no division.

/** The constants of the two pairs below, both lanes filled. They are defined
    out of line (EngineMath.cpp) so that the compiler loads each as a whole
    register where it is used, rather than broadcasting a scalar again in
    every loop that needs it. */
struct EngineMathConstants
{
    __m128i rangeOffsetBits, exponentMask, tableIndexMask;
    __m128d log10Of2;
    __m128d logTerms[5]; // log10(e) times 1, -1/2, 1/3, -1/4, 1/5
    __m128d one, log2Of10, roundingShift, ln2;
    __m128d expTerms[8]; // e^g = t[0] + t[1] g + ... + t[7] g^7 for |g| <= ln(2) / 2
    __m128i exponentBias;
    __m128d quarterTurn;       // pi / 4
    __m128d sineTerms[7];      // sin u = u (1 + s[0] u^2 + ... + s[6] u^14)
    __m128d cosineTerms[8];    // cos u = 1 + c[0] u^2 + ... + c[7] u^16
    __m128i quadOffsetBits;    // sqrt(1/2) as float bits
    __m128 quadOne, quadLog10Of2;
    __m128 quadLogTerms[5];    // 2 log10(e) / (2n + 1) for n = 0 to 4
};

extern const EngineMathConstants engineMathConstants;

/** The logarithm's table: for each of 128 intervals of the reduced argument
    z, in [0.69921875, 1.3984375), a point c in it and 1/c and log10(c). The
    interval that starts at 1 takes c = 1 itself, so that results near 0 keep
    their digits. */
struct EngineLogTable
{
    static constexpr int indexBits = 7;

    struct alignas (16) Entry
    {
        double inverse, logarithm;
    };

    Entry entries[1 << indexBits];
};

extern const EngineLogTable engineLogTable;

/** log10 of lanes 0 and 1 of x, in double, for positive normal floats. Zero
    and subnormals give -36 or less, infinity a finite value, NaN gives NaN. */
inline __m128d log10Pair (__m128 x) noexcept
{
    // x = 2^k * z with z in [0.69921875, 1.3984375), and z = c (1 + r) with
    // the table's c for z's interval, so that |r| < 2^-7: log10 x = k log10(2)
    // + log10(c) + log10(1 + r).
    const auto& c = engineMathConstants;
    const auto bits = _mm_castps_si128 (x);
    const auto offset = _mm_sub_epi32 (bits, c.rangeOffsetBits);
    const auto k = _mm_cvtepi32_pd (_mm_srai_epi32 (offset, 23));
    const auto z = _mm_cvtps_pd (_mm_castsi128_ps (_mm_sub_epi32 (bits, _mm_and_si128 (offset, c.exponentMask))));

    const auto index = _mm_and_si128 (_mm_srli_epi32 (offset, 23 - EngineLogTable::indexBits), c.tableIndexMask);
    const auto* entries = engineLogTable.entries;
    const auto first = _mm_load_pd (&entries[_mm_cvtsi128_si32 (index)].inverse);
    const auto second = _mm_load_pd (&entries[_mm_extract_epi16 (index, 2)].inverse);
    const auto r = _mm_sub_pd (_mm_mul_pd (z, _mm_unpacklo_pd (first, second)), c.one);

    // log10(1 + r) to r^5, which leaves an error below 3e-14; the terms are
    // summed in pairs (Estrin's scheme) so that the chain of dependent
    // operations is short.
    const auto* t = c.logTerms;
    const auto r2 = _mm_mul_pd (r, r);
    auto pairOfTerms = [r] (__m128d low, __m128d high) { return _mm_add_pd (low, _mm_mul_pd (r, high)); };
    const auto higher = _mm_add_pd (pairOfTerms (t[1], t[2]), _mm_mul_pd (r2, pairOfTerms (t[3], t[4])));
    const auto log1p = _mm_add_pd (_mm_mul_pd (r, t[0]), _mm_mul_pd (r2, higher));
    const auto result = _mm_add_pd (_mm_add_pd (_mm_mul_pd (k, c.log10Of2), _mm_unpackhi_pd (first, second)), log1p);

    const auto wide = _mm_cvtps_pd (x);
    return _mm_or_pd (result, _mm_cmpunord_pd (wide, wide));
}

/** log10 of the four lanes of x, in float, for positive normal floats,
    within about a float step of 1 of the exact result (a few float steps of
    the result where that is small). Zero and subnormals give -37 or less,
    infinity a finite value, NaN gives NaN. It needs no table and no double,
    so that four lanes cost what two cost in log10Pair. */
inline __m128 log10Quad (__m128 x) noexcept
{
    // x = 2^k m with m in [sqrt(1/2), sqrt(2)), and log m = 2 artanh (s)
    // with s = (m - 1) / (m + 1), |s| < 0.1716, summed to s^9.
    const auto& c = engineMathConstants;
    const auto bits = _mm_castps_si128 (x);
    const auto offset = _mm_sub_epi32 (bits, c.quadOffsetBits);
    const auto k = _mm_cvtepi32_ps (_mm_srai_epi32 (offset, 23));
    const auto m = _mm_castsi128_ps (_mm_sub_epi32 (bits, _mm_and_si128 (offset, c.exponentMask)));

    const auto s = _mm_div_ps (_mm_sub_ps (m, c.quadOne), _mm_add_ps (m, c.quadOne));
    const auto s2 = _mm_mul_ps (s, s);
    const auto* t = c.quadLogTerms;
    auto sum = t[4];

    for (int n = 3; n >= 0; --n)
        sum = _mm_add_ps (t[n], _mm_mul_ps (s2, sum));

    const auto result = _mm_add_ps (_mm_mul_ps (k, c.quadLog10Of2), _mm_mul_ps (s, sum));
    return _mm_or_ps (result, _mm_cmpunord_ps (x, x));
}

/** 10 to the power of lanes 0 and 1 of x, in double, for |x| up to 37 (the
    range of normal floats). */
inline __m128d exp10Pair (__m128d x) noexcept
{
    const auto& c = engineMathConstants;
    const auto y = _mm_mul_pd (x, c.log2Of10);

    // y = n + f with n an integer and |f| <= 1/2: adding and taking away
    // 1.5 * 2^52 rounds to the nearest integer in the default rounding mode,
    // and leaves n in the low bits of the sum.
    const auto shiftedY = _mm_add_pd (y, c.roundingShift);
    const auto n = _mm_sub_pd (shiftedY, c.roundingShift);
    const auto g = _mm_mul_pd (_mm_sub_pd (y, n), c.ln2);

    // e^g for |g| <= 0.3466: the polynomial of degree 7 through e^g at the
    // eight Chebyshev points of the range, error below 6e-11, summed in pairs
    // of terms like the logarithm's.
    const auto g2 = _mm_mul_pd (g, g);
    const auto* t = c.expTerms;
    auto pairOfTerms = [g] (__m128d low, __m128d high) { return _mm_add_pd (low, _mm_mul_pd (g, high)); };
    const auto low = _mm_add_pd (pairOfTerms (t[0], t[1]), _mm_mul_pd (g2, pairOfTerms (t[2], t[3])));
    const auto high = _mm_add_pd (pairOfTerms (t[4], t[5]), _mm_mul_pd (g2, pairOfTerms (t[6], t[7])));
    const auto expG = _mm_add_pd (low, _mm_mul_pd (_mm_mul_pd (g2, g2), high));

    // 2^n from the low bits of the shifted sum, moved into the exponent.
    const auto scale = _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shiftedY), c.exponentBias), 52));
    return _mm_mul_pd (expG, scale);
}

inline __m128d exp10Pair (__m128 x) noexcept { return exp10Pair (_mm_cvtps_pd (x)); }

/** (tan x - 1) / (tan x + 1) for the two lanes of x in [0, pi / 2), the
    coefficient of a first-order allpass for x = pi fc / fs. It is tan (x -
    pi / 4), whose argument lies within pi / 4 of 0, where the sine and cosine
    series to u^15 and u^16 leave an error below 1e-16; one division then
    stands for a tangent and the quotient of the library's formula. */
inline __m128d allpassCoefficientPair (__m128d x) noexcept
{
    const auto& c = engineMathConstants;
    const auto u = _mm_sub_pd (x, c.quarterTurn);
    const auto u2 = _mm_mul_pd (u, u);

    auto series = [u2] (const __m128d* terms, int count)
    {
        auto sum = terms[count - 1];

        for (int k = count - 2; k >= 0; --k)
            sum = _mm_add_pd (terms[k], _mm_mul_pd (u2, sum));

        return _mm_mul_pd (u2, sum);
    };

    const auto sine = _mm_add_pd (u, _mm_mul_pd (u, series (c.sineTerms, 7)));
    const auto cosine = _mm_add_pd (c.one, series (c.cosineTerms, 8));
    return _mm_div_pd (sine, cosine);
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
