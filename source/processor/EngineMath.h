#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Logarithm and power for the engine's per-sample lift, in place of the C
// library's log10f and powf. Both work in double precision and round once to
// float, so they agree with the library to within a float step; they cost a
// fraction of the library calls because they inline and need no table.

/** log10 of a positive float. Zero, negative, subnormal, infinite and NaN
    arguments go to the C library, so those results are the library's own. */
inline float fastLog10 (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));

    // Positive normal numbers only: 0x00800000 (smallest normal) up to below 0x7f800000 (infinity).
    if (bits - 0x00800000u >= 0x7f000000u)
        return std::log10 (x);

    // x = 2^k * m with m in [sqrt(1/2), sqrt(2)), so that log m stays small
    // and no digits cancel when k log10(2) is added.
    constexpr std::uint32_t sqrtHalfBits = 0x3f3504f3u;
    const auto shifted = bits - sqrtHalfBits;
    const auto k = (int) (std::int32_t) shifted >> 23;
    const auto mantissaBits = (shifted & 0x007fffffu) + sqrtHalfBits;

    float m;
    std::memcpy (&m, &mantissaBits, sizeof (m));

    // log m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.1716: the series
    // to s^13 leaves an error below 2e-12 of the result.
    const auto md = (double) m;
    const auto s = (md - 1.0) / (md + 1.0);
    const auto w = s * s;
    const auto series = 1.0 + w * (1.0 / 3.0 + w * (1.0 / 5.0 + w * (1.0 / 7.0 + w * (1.0 / 9.0 + w * (1.0 / 11.0 + w * (1.0 / 13.0))))));
    const auto logM = 2.0 * s * series;

    constexpr double log10Of2 = 0.30102999566398119521;
    constexpr double log10OfE = 0.43429448190325182765;
    return (float) ((double) k * log10Of2 + logM * log10OfE);
}

/** 10 to the power of a float. Arguments whose result would leave the range of
    normal floats, and NaN, go to the C library. */
inline float fastExp10 (float x) noexcept
{
    constexpr double log2Of10 = 3.32192809488736234787;
    const auto y = (double) x * log2Of10;

    if (! (std::abs (y) < 125.0))
        return std::pow (10.0f, x);

    // y = n + f with n an integer and |f| <= 1/2: adding and taking away 1.5 * 2^52
    // rounds to the nearest integer in the default rounding mode.
    constexpr double roundingShift = 6755399441055744.0;
    const auto n = (y + roundingShift) - roundingShift;
    const auto g = (y - n) * 0.69314718055994530942;

    // e^g for |g| <= 0.3466: Taylor series to g^10, error below 3e-13.
    const auto expG = 1.0 + g * (1.0 + g * (1.0 / 2.0 + g * (1.0 / 6.0 + g * (1.0 / 24.0 + g * (1.0 / 120.0 + g * (1.0 / 720.0
                    + g * (1.0 / 5040.0 + g * (1.0 / 40320.0 + g * (1.0 / 362880.0 + g * (1.0 / 3628800.0))))))))));

    const auto scaleBits = (std::uint64_t) ((std::int64_t) n + 1023) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));

    return (float) (expG * scale);
}
