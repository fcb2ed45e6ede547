#pragma once

#include <array>
#include <complex>

// The engine's filter sections. Coefficients and state are doubles; a sample
// enters as a float, is widened, and leaves rounded back to a float, so a
// signal passing several sections is rounded between every two of them.

/** Biquad coefficients, already divided by a0. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** One second-order section in transposed direct form II. */
struct Biquad
{
    BiquadCoefficients coefficients;
    double z1 = 0.0, z2 = 0.0;

    float processSample (float input) noexcept
    {
        const auto x = (double) input;
        const auto& c = coefficients;
        const auto y = c.b0 * x + z1;
        z1 = (c.b1 * x - c.a1 * y) + z2;
        z2 = c.b2 * x - c.a2 * y;
        return (float) y;
    }

    void clearState() noexcept { z1 = z2 = 0.0; }
};

/** One first-order allpass section, H(z) = (c + z^-1) / (1 + c z^-1). */
struct AllpassStage
{
    double coefficient = 1.0, lastInput = 0.0, lastOutput = 0.0;

    float processSample (float input) noexcept
    {
        const auto x = (double) input;
        const auto y = (coefficient * x + lastInput) - coefficient * lastOutput;
        lastInput = x;
        lastOutput = y;
        return (float) y;
    }

    /** A coefficient of exactly 1 is a transfer function of 1: the stage must
        then pass its input unchanged. The single equation only does so when
        lastOutput equals lastInput, otherwise it replays their difference with
        alternating sign for ever, so that difference is dropped here. */
    void setCoefficient (double newCoefficient) noexcept
    {
        coefficient = newCoefficient;

        if (newCoefficient == 1.0)
            lastOutput = lastInput;
    }

    void clearState() noexcept { lastInput = lastOutput = 0.0; }
};

/** First-order low-pass, H(z) = gain (1 + z^-1) / (1 + feedback z^-1). */
struct OnePoleLowPass
{
    double gain = 1.0, feedback = 0.0, lastInput = 0.0, lastOutput = 0.0;

    float processSample (float input) noexcept
    {
        const auto x = (double) input;
        const auto y = gain * (x + lastInput) - feedback * lastOutput;
        lastInput = x;
        lastOutput = y;
        return (float) y;
    }

    void clearState() noexcept { lastInput = lastOutput = 0.0; }
};

/** All filter sections of one processed channel. */
struct ChannelFilters
{
    std::array<AllpassStage, 3> alignStages;
    Biquad loShelf, loPeak, highPass;
    OnePoleLowPass highLowPass;

    void clearState() noexcept
    {
        for (auto& stage : alignStages)
            stage.clearState();

        loShelf.clearState();
        loPeak.clearState();
        highPass.clearState();
        highLowPass.clearState();
    }
};

/** Corners of the three alignment stages at Definition 1, in Hz. */
inline constexpr std::array<double, 3> alignCorners { 140.0, 1400.0, 1400.0 };

/** Low shelf of the Audio EQ Cookbook. */
BiquadCoefficients makeLowShelf (double frequency, double q, double gainDb, double sampleRate) noexcept;

/** Peaking filter of the Audio EQ Cookbook. */
BiquadCoefficients makePeakFilter (double frequency, double q, double gainDb, double sampleRate) noexcept;

/** The terms of a cookbook design that depend on its corner alone, cos w0 and
    alpha = sin w0 / (2 q), for a caller that redesigns one corner at many gains. */
struct CornerTerms
{
    double cosW0, alpha;
};

CornerTerms cornerTermsFor (double frequency, double q, double sampleRate) noexcept;

/** The same designs from corner terms: the same coefficients, bit for bit. */
BiquadCoefficients makeLowShelf (const CornerTerms& corner, double gainDb) noexcept;
BiquadCoefficients makePeakFilter (const CornerTerms& corner, double gainDb) noexcept;

/** A design's coefficients before the division by a0. */
struct UnscaledBiquad
{
    double b0, b1, b2, a0, a1, a2;

    /** The coefficients, each divided by a0: what the designs above give. */
    BiquadCoefficients dividedByA0() const noexcept;

    /** The coefficients, each multiplied by 1 / a0 worked out by the caller:
        they differ from dividedByA0's by a rounding of doubles, and save a
        caller that redesigns often four divisions per section. */
    BiquadCoefficients scaledBy (double inverseOfA0) const noexcept;
};

/** The designs above before the division by a0, for the amplitude
    A = 10^(gainDb / 40) that the caller worked out itself. */
UnscaledBiquad unscaledLowShelf (const CornerTerms& corner, double A) noexcept;
UnscaledBiquad unscaledPeakFilter (const CornerTerms& corner, double A) noexcept;

/** Complex response of a biquad at one frequency. */
std::complex<double> biquadResponse (const BiquadCoefficients& coefficients, double frequency, double sampleRate) noexcept;

/** The unit delay z^-1 = cos w + j sin w at one frequency, w = -2 pi frequency / sampleRate. */
std::complex<double> unitDelayAt (double frequency, double sampleRate) noexcept;

/** Complex response of a biquad for a unit delay from unitDelayAt: the same
    result as biquadResponse, for callers that evaluate several sections at
    one frequency and need the sine and cosine only once. */
std::complex<double> biquadResponse (const BiquadCoefficients& coefficients, std::complex<double> z1) noexcept;
