/*
 * Builds two constant globals for the engine: engineMathConstants, SSE vectors with each value
 * copied into every lane, and engineLogTable, pairs of reciprocal and base-10 logarithm over equal
 * bit intervals of floats starting at 0.69921875. Both are filled at static initialization.
 */
#include "EngineMath.h"

namespace
{
constexpr __m128d both (double value) { return __m128d { value, value }; }
constexpr __m128 quad (float value) { return __m128 { value, value, value, value }; }
// Four 32-bit copies reinterpreted as one integer vector.
constexpr __m128i bothInts (int value) { return (__m128i) (__v4si { value, value, value, value }); }

constexpr double log10OfE = 0.43429448190325182765;
constexpr int rangeOffset = 0x3f330000; // 0.69921875 as float bits

EngineLogTable makeLogTable() noexcept
{
    EngineLogTable table {};
    constexpr int size = 1 << EngineLogTable::indexBits;
    // Together the intervals span 2^23 float bit steps, one doubling from 0.69921875.
    constexpr int bitsPerInterval = 1 << (23 - EngineLogTable::indexBits);

    for (int i = 0; i < size; ++i)
    {
        // Float bits are in the order of the values, across the step of the
        // exponent at 1 too, so the interval's ends are the floats with the
        // offset bits i * bitsPerInterval and the next.
        auto zOf = [] (int offsetBits)
        {
            const auto bits = (uint32_t) (rangeOffset + offsetBits);
            float z;
            std::memcpy (&z, &bits, sizeof (z));
            return (double) z;
        };

        const auto low = zOf (i * bitsPerInterval);
        const auto high = zOf ((i + 1) * bitsPerInterval);
        // The interval that starts exactly at 1.0 uses 1.0 itself, so its entry is exactly { 1, 0
        // }; every other interval uses its midpoint.
        const auto point = low == 1.0 ? 1.0 : 0.5 * (low + high);
        // Each entry pairs the point's reciprocal with its base-10 logarithm.
        table.entries[i] = { 1.0 / point, std::log10 (point) };
    }

    return table;
}
} // namespace

// Aggregate initialization is positional, so this order must follow the field order of
// EngineMathConstants.
const EngineMathConstants engineMathConstants {
    bothInts (rangeOffset),
    bothInts ((int) 0xff800000), // sign and exponent
    bothInts ((1 << EngineLogTable::indexBits) - 1),
    both (0.30102999566398119521), // log10(2)
    { both (log10OfE), both (-log10OfE / 2.0), both (log10OfE / 3.0), both (-log10OfE / 4.0), both (log10OfE / 5.0) },
    both (1.0),
    both (3.32192809488736234787), // log2(10)
    both (6755399441055744.0),     // 1.5 * 2^52
    both (0.69314718055994530942), // ln(2)
    { both (0.9999999999595481), both (0.9999999999797793), both (0.5000000107749403), both (0.16666666891081675),
      both (0.04166621827438671), both (0.008333266092363812), both (0.0013948580817837578),
      both (0.00019915869463118965) },
    (__m128i) (__v2di { 1023, 1023 }),
    both (0.78539816339744830962),
    { both (-1.0 / 6.0), both (1.0 / 120.0), both (-1.0 / 5040.0), both (1.0 / 362880.0), both (-1.0 / 39916800.0),
      both (1.0 / 6227020800.0), both (-1.0 / 1307674368000.0) },
    { both (-1.0 / 2.0), both (1.0 / 24.0), both (-1.0 / 720.0), both (1.0 / 40320.0), both (-1.0 / 3628800.0),
      both (1.0 / 479001600.0), both (-1.0 / 87178291200.0), both (1.0 / 20922789888000.0) },
    bothInts (0x3f3504f3),
    quad (1.0f),
    quad (0.30102999566f),
    { quad ((float) (2.0 * log10OfE)), quad ((float) (2.0 * log10OfE / 3.0)), quad ((float) (2.0 * log10OfE / 5.0)),
      quad ((float) (2.0 * log10OfE / 7.0)), quad ((float) (2.0 * log10OfE / 9.0)) },
};

// Built once at static initialization, because makeLogTable calls std::log10 and std::memcpy and
// so cannot be constexpr.
const EngineLogTable engineLogTable = makeLogTable();
