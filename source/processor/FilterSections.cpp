/*
 * Designs the cookbook low shelf and peaking biquads and evaluates a biquad's complex response at
 * one frequency. A design by frequency first reduces the corner to cos w0 and alpha, then takes A
 * = 10^(gainDb / 40), builds the coefficients before scaling, and divides them by a0. The
 * corner-term overloads let a caller reuse one corner across many gains. The response code takes
 * z^-1 once from the frequency and derives z^-2 from it.
 */
#include "FilterSections.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

CornerTerms cornerTermsFor (double frequency, double q, double sampleRate) noexcept
{
    // Radians per sample: for example, 1000 Hz at 48000 Hz gives w0 of about 0.1309.
    const auto w0 = twoPi * frequency / sampleRate;
    return { std::cos (w0), std::sin (w0) / (2.0 * q) };
}

BiquadCoefficients makeLowShelf (double frequency, double q, double gainDb, double sampleRate) noexcept
{
    return makeLowShelf (cornerTermsFor (frequency, q, sampleRate), gainDb);
}

BiquadCoefficients makeLowShelf (const CornerTerms& corner, double gainDb) noexcept
{
    // Dividing by 40 rather than 20 gives A as the square root of the linear gain: +6 dB gives A
    // of about 1.413, and the shelf's full gain A^2 is about 1.995.
    return unscaledLowShelf (corner, std::pow (10.0, gainDb / 40.0)).dividedByA0();
}

UnscaledBiquad unscaledLowShelf (const CornerTerms& corner, double A) noexcept
{
    const auto cosW0 = corner.cosW0;
    // This term enters b0 and a0 with a plus sign and b2 and a2 with a minus sign.
    const auto k = 2.0 * std::sqrt (A) * corner.alpha;

    // The braces follow the field order b0, b1, b2, a0, a1, a2, so a0 is the fourth value.
    return { A * ((A + 1.0) - (A - 1.0) * cosW0 + k),
             2.0 * A * ((A - 1.0) - (A + 1.0) * cosW0),
             A * ((A + 1.0) - (A - 1.0) * cosW0 - k),
             (A + 1.0) + (A - 1.0) * cosW0 + k,
             -2.0 * ((A + 1.0) * cosW0 + (A - 1.0)),
             (A + 1.0) + (A - 1.0) * cosW0 - k };
}

BiquadCoefficients makePeakFilter (double frequency, double q, double gainDb, double sampleRate) noexcept
{
    return makePeakFilter (cornerTermsFor (frequency, q, sampleRate), gainDb);
}

BiquadCoefficients makePeakFilter (const CornerTerms& corner, double gainDb) noexcept
{
    return unscaledPeakFilter (corner, std::pow (10.0, gainDb / 40.0)).dividedByA0();
}

UnscaledBiquad unscaledPeakFilter (const CornerTerms& corner, double A) noexcept
{
    const auto alpha = corner.alpha;
    const auto b1 = -2.0 * corner.cosW0;
    // b1 equals a1, and at A = 1 every b equals its a, so a 0 dB peak is exactly flat.
    return { 1.0 + alpha * A, b1, 1.0 - alpha * A, 1.0 + alpha / A, b1, 1.0 - alpha / A };
}

BiquadCoefficients UnscaledBiquad::dividedByA0() const noexcept
{
    // a0 is left out, since BiquadCoefficients holds only the five terms of a section whose a0 is
    // 1.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

BiquadCoefficients UnscaledBiquad::scaledBy (double inverseOfA0) const noexcept
{
    return { b0 * inverseOfA0, b1 * inverseOfA0, b2 * inverseOfA0, a1 * inverseOfA0, a2 * inverseOfA0 };
}

std::complex<double> biquadResponse (const BiquadCoefficients& c, double frequency, double sampleRate) noexcept
{
    return biquadResponse (c, unitDelayAt (frequency, sampleRate));
}

std::complex<double> unitDelayAt (double frequency, double sampleRate) noexcept
{
    // The minus sign gives z^-1 = e^(-jw) rather than z.
    const auto w = -twoPi * frequency / sampleRate;
    return { std::cos (w), std::sin (w) };
}

std::complex<double> biquadResponse (const BiquadCoefficients& c, std::complex<double> z1) noexcept
{
    const auto cosW = z1.real();
    const auto sinW = z1.imag();
    // z^-2 is z1 squared, by the double-angle formulas, because |z1| = 1; no second sine or cosine
    // is needed.
    const std::complex<double> z2 (cosW * cosW - sinW * sinW, 2.0 * sinW * cosW);

    const auto numerator = c.b0 + c.b1 * z1 + c.b2 * z2;
    const auto denominator = 1.0 + c.a1 * z1 + c.a2 * z2;
    return numerator / denominator;
}
