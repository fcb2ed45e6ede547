#include "EngineMath.h"

namespace
{
constexpr __m128d both (double value) { return __m128d { value, value }; }
constexpr __m128i bothInts (int value) { return (__m128i) (__v4si { value, value, value, value }); }
} // namespace

const EngineMathConstants engineMathConstants {
    bothInts (0x3f3504f3), // sqrt(1/2) as float bits
    bothInts (0x007fffff),
    both (1.0),
    both (2.0),
    both (0.30102999566398119521), // log10(2)
    both (0.43429448190325182765), // log10(e)
    { both (1.0 / 3.0), both (1.0 / 5.0), both (1.0 / 7.0), both (1.0 / 9.0), both (1.0 / 11.0), both (1.0 / 13.0) },
    both (3.32192809488736234787), // log2(10)
    both (6755399441055744.0),     // 1.5 * 2^52
    both (0.69314718055994530942), // ln(2)
    { both (1.0), both (1.0 / 2.0), both (1.0 / 6.0), both (1.0 / 24.0), both (1.0 / 120.0), both (1.0 / 720.0),
      both (1.0 / 5040.0), both (1.0 / 40320.0), both (1.0 / 362880.0), both (1.0 / 3628800.0) },
    (__m128i) (__v2di { 1023, 1023 }),
};
