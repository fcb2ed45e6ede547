/*
 * Tests the filter building blocks the engine uses: the cookbook low shelf and peak designs, the
 * lift high-pass and low-pass designs, and the allpass coefficient. It also covers biquadResponse
 * and the running sections Biquad, OnePoleLowPass and AllpassStage. Analytic responses come from
 * biquadResponse. measuredGain instead runs a section on a sine and compares lock-in amplitudes,
 * which ties the formulas to the per-sample code. The last tests pin the exact double recurrences
 * each section runs, its default state, and what clearState keeps.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace engine_test;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

/** Steady-state complex gain of a section for a sine, measured after it settled. */
template <typename Section>
std::complex<double> measuredGain (Section section, double frequency, double sampleRate)
{
    // At 48000 Hz this skips about 0.42 s and measures 0.5 s.
    constexpr int settle = 20000, length = 24000;
    juce::AudioBuffer<float> buffer (1, settle + length);
    const auto input = makeSine (1, settle + length, frequency, sampleRate, 0.5f);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, section.processSample (input.getSample (0, i)));

    // The ratio of output to input complex amplitude carries both gain and phase shift.
    return toneAmplitude (buffer, 0, settle, length, frequency, sampleRate)
         / toneAmplitude (input, 0, settle, length, frequency, sampleRate);
}
} // namespace

TEST (FilterDesign, CookbookSectionsAtZeroDecibelsPassTheSignal)
{
    for (auto rate : { 22050.0, 48000.0, 192000.0 })
        for (auto frequency : { 75.0, 300.0, 5000.0 })
            for (auto q : { 0.8, 0.9 })
                for (const auto& c : { makeLowShelf (frequency, q, 0.0, rate), makePeakFilter (frequency, q, 0.0, rate) })
                {
                    // At 0 dB the numerator equals the denominator (b0 = 1, b1 = a1, b2 = a2), so
                    // the transfer function is exactly 1. The noise must then come out bit for
                    // bit.
                    EXPECT_EQ (c.b0, 1.0);
                    EXPECT_EQ (c.b1, c.a1);
                    EXPECT_EQ (c.b2, c.a2);

                    Biquad biquad;
                    biquad.coefficients = c;
                    const auto noise = makeNoise (1, 256, 3);

                    for (int i = 0; i < noise.getNumSamples(); ++i)
                        ASSERT_EQ (biquad.processSample (noise.getSample (0, i)), noise.getSample (0, i));
                }
}

TEST (FilterDesign, ShelfAndPeakReachTheirGains)
{
    const auto shelf = makeLowShelf (75.0, 0.8, 10.0, 48000.0);
    // A 10 dB shelf gives 10^(10/20) = 10^0.5 ≈ 3.162 at DC and unity at Nyquist. At the 75 Hz
    // corner it gives 10^0.25, which is 5 dB.
    EXPECT_NEAR (std::abs (biquadResponse (shelf, 0.0, 48000.0)), std::pow (10.0, 0.5), 1e-9);
    EXPECT_NEAR (std::abs (biquadResponse (shelf, 24000.0, 48000.0)), 1.0, 1e-9);
    EXPECT_NEAR (std::abs (biquadResponse (shelf, 75.0, 48000.0)), std::pow (10.0, 0.25), 1e-6); // half the gain in dB at the corner

    const auto peak = makePeakFilter (300.0, 0.9, -3.0, 48000.0);
    // The peak reaches exactly -3 dB at its 300 Hz center and leaves DC and Nyquist at unity.
    EXPECT_NEAR (20.0 * std::log10 (std::abs (biquadResponse (peak, 300.0, 48000.0))), -3.0, 1e-9);
    EXPECT_NEAR (std::abs (biquadResponse (peak, 0.0, 48000.0)), 1.0, 1e-9);
    EXPECT_NEAR (std::abs (biquadResponse (peak, 24000.0, 48000.0)), 1.0, 1e-9);
}

TEST (FilterDesign, LiftHighPass)
{
    // At 48 kHz the coefficients are pinned, with b2 = b0 and b1 = -2 * b0 (-1.514104 = -2 *
    // 0.757052). That numerator has a zero at DC, which the loop checks at every rate.
    const auto c = LumettaProcessor::makeLiftHighPass (48000.0);
    EXPECT_NEAR (c.b0, 0.757052, 1e-6);
    EXPECT_EQ (c.b2, c.b0);
    EXPECT_NEAR (c.b1, -1.514104, 1e-6);
    EXPECT_NEAR (c.a1, -1.454197, 1e-6);
    EXPECT_NEAR (c.a2, 0.574011, 1e-6);

    for (auto rate : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto hp = LumettaProcessor::makeLiftHighPass (rate);
        EXPECT_NEAR (std::abs (biquadResponse (hp, 0.0, rate)), 0.0, 1e-12) << rate;
        EXPECT_NEAR (std::abs (biquadResponse (hp, rate / 2.0, rate)), 1.0, 1e-9) << rate;
        // The corner stays at 3000 Hz at every rate, with a gain of 0.707 there.
        EXPECT_NEAR (std::abs (biquadResponse (hp, 3000.0, rate)), 0.707, 1e-9) << rate; // q at the corner
    }
}

TEST (FilterDesign, LiftLowPassCornerAndResponse)
{
    const auto [gain48, feedback48] = LumettaProcessor::makeLiftLowPass (48000.0);
    EXPECT_NEAR (gain48, 0.599456, 1e-6);
    EXPECT_NEAR (feedback48, 0.198912, 1e-6);

    const auto [gain32, feedback32] = LumettaProcessor::makeLiftLowPass (32000.0);
    // At 32 kHz the pair follows the bilinear one-pole with t = tan(pi * 14400 / 32000), a corner
    // at 0.45 times the rate.
    const auto t32 = std::tan (pi * 14400.0 / 32000.0);
    EXPECT_NEAR (gain32, t32 / (t32 + 1.0), 1e-12);
    EXPECT_NEAR (feedback32, (t32 - 1.0) / (t32 + 1.0), 1e-12);

    for (auto rate : { 22050.0, 32000.0, 48000.0, 192000.0 })
    {
        const auto [gain, feedback] = LumettaProcessor::makeLiftLowPass (rate);
        OnePoleLowPass dc, nyquist;
        dc.gain = nyquist.gain = gain;
        dc.feedback = nyquist.feedback = feedback;
        float dcOut = 0.0f, nyquistOut = 0.0f;

        // After 400 samples the start-up transient has decayed. A constant 1 must then come out as
        // 1 (unity DC gain), and an alternating ±1 as 0 (a zero at Nyquist).
        for (int i = 0; i < 400; ++i)
        {
            dcOut = dc.processSample (1.0f);
            nyquistOut = nyquist.processSample ((i & 1) != 0 ? -1.0f : 1.0f);
        }

        EXPECT_NEAR (dcOut, 1.0f, 1e-6f) << rate;
        EXPECT_NEAR (nyquistOut, 0.0f, 1e-6f) << rate;
    }
}

TEST (FilterDesign, AllpassCoefficientsAndThresholds)
{
    // Pinned values at 48 kHz: a higher corner gives a coefficient further from -1.
    EXPECT_NEAR (LumettaProcessor::allpassCoefficient (140.0, 1.0, 48000.0), -0.981840, 1e-6);
    EXPECT_NEAR (LumettaProcessor::allpassCoefficient (1400.0, 1.0, 48000.0), -0.831691, 1e-6);

    // Any definition at or below 0.000999 yields exactly 1 for every corner, the setting at which
    // the stage passes its input.
    for (auto corner : alignCorners)
        for (auto definition : { 0.0, 0.0005, 0.000999 })
            EXPECT_EQ (LumettaProcessor::allpassCoefficient (corner, definition, 48000.0), 1.0);

    // The stage switches to 1.0 once corner / definition reaches 0.49 times the rate.
    const auto limit = 0.49 * 48000.0;
    // Worked values: 140 / 0.0059 ≈ 23729 reaches the limit of 0.49 * 48000 = 23520, but 140 /
    // 0.0060 ≈ 23333 does not. Likewise 1400 / 0.0595 ≈ 23529 reaches it and 1400 / 0.0596 ≈ 23490
    // does not.
    EXPECT_EQ (LumettaProcessor::allpassCoefficient (140.0, 140.0 / limit, 48000.0), 1.0);
    EXPECT_EQ (LumettaProcessor::allpassCoefficient (140.0, 0.0059, 48000.0), 1.0);
    EXPECT_LT (LumettaProcessor::allpassCoefficient (140.0, 0.0060, 48000.0), 0.95);
    EXPECT_EQ (LumettaProcessor::allpassCoefficient (1400.0, 0.0595, 48000.0), 1.0);
    EXPECT_LT (LumettaProcessor::allpassCoefficient (1400.0, 0.0596, 48000.0), 0.95);

    // Below the switch the coefficient is the bilinear one for the corner: the phase passes -90 degrees there.
    for (auto [corner, rate] : { std::pair { 140.0, 48000.0 }, std::pair { 1400.0, 44100.0 }, std::pair { 7000.0, 22050.0 } })
    {
        // With definition 1, the corners sit well below the switch. The stage must keep unity
        // magnitude at the corner and at 3.1 times it, with -90 degrees of phase at the corner.
        AllpassStage stage;
        stage.setCoefficient (LumettaProcessor::allpassCoefficient (corner, 1.0, rate));
        const auto gain = measuredGain (stage, corner, rate);
        EXPECT_NEAR (std::abs (gain), 1.0, 1e-4) << corner;
        EXPECT_NEAR (std::arg (gain), -pi / 2.0, 1e-3) << corner;
        EXPECT_NEAR (std::abs (measuredGain (stage, corner * 3.1, rate)), 1.0, 1e-4) << corner;
    }
}

TEST (FilterDesign, BiquadResponseMatchesTheRunningSection)
{
    const auto shelf = makeLowShelf (75.0, 0.8, 7.5, 48000.0);
    const auto dc = biquadResponse (shelf, 0.0, 48000.0);
    // At DC z = 1, so H is the sum of the b coefficients over 1 + a1 + a2, a real number.
    EXPECT_DOUBLE_EQ (dc.real(), (shelf.b0 + shelf.b1 + shelf.b2) / (1.0 + shelf.a1 + shelf.a2));
    EXPECT_EQ (dc.imag(), 0.0);

    // The high-pass at 44.1 kHz checks biquadResponse against a design that is not a cookbook
    // section.
    const std::pair<BiquadCoefficients, double> cases[] = {
        { shelf, 48000.0 },
        { makePeakFilter (300.0, 0.9, -3.0, 44100.0), 44100.0 },
        { LumettaProcessor::makeLiftHighPass (44100.0), 44100.0 },
    };

    for (const auto& [c, rate] : cases)
        for (auto frequency : { 60.0, 300.0, 2500.0, 9000.0 })
        {
            Biquad biquad;
            biquad.coefficients = c;
            // The 2e-5 tolerance on the complex difference allows for the sections running on
            // float samples.
            EXPECT_NEAR (std::abs (measuredGain (biquad, frequency, rate) - biquadResponse (c, frequency, rate)), 0.0, 2e-5)
                << frequency << " Hz at " << rate;
        }
}

TEST (FilterDesign, DefaultSections)
{
    // The default Biquad passes its input. The default OnePoleLowPass gives x plus the previous
    // input, which is gain 1 and feedback 0. The default AllpassStage passes its input.
    Biquad biquad;
    OnePoleLowPass lowPass;
    AllpassStage stage;
    float previous = 0.0f;

    for (auto x : { 0.25f, -0.5f, 1.0f, 0.125f })
    {
        EXPECT_EQ (biquad.processSample (x), x);
        EXPECT_EQ (lowPass.processSample (x), x + previous);
        EXPECT_EQ (stage.processSample (x), x); // coefficient 1 from cleared state
        previous = x;
    }
}

// Sections keep their state in double and round only what they hand on.
TEST (FilterDesign, SectionsKeepDoubleState)
{
    const auto c = makePeakFilter (300.0, 0.9, -3.0, 48000.0);
    Biquad biquad;
    biquad.coefficients = c;
    AllpassStage stage;
    stage.setCoefficient (LumettaProcessor::allpassCoefficient (140.0, 1.0, 48000.0));
    OnePoleLowPass lowPass;
    lowPass.gain = 0.599456;
    lowPass.feedback = 0.198912;

    // Reference recurrences in double: transposed direct form II for the biquad, y = c*x + x[n-1]
    // - c*y[n-1] for the allpass, and y = g*(x + x[n-1]) - f*y[n-1] for the low-pass. The grouping
    // matches the sections' own, so rounding to float must agree bit for bit.
    double z1 = 0.0, z2 = 0.0, apIn = 0.0, apOut = 0.0, lpIn = 0.0, lpOut = 0.0;
    const auto noise = makeNoise (1, 2000, 5);

    for (int i = 0; i < noise.getNumSamples(); ++i)
    {
        const auto x = (double) noise.getSample (0, i);

        const auto y = c.b0 * x + z1;
        z1 = (c.b1 * x - c.a1 * y) + z2;
        z2 = c.b2 * x - c.a2 * y;
        ASSERT_EQ (biquad.processSample ((float) x), (float) y);

        const auto ap = (stage.coefficient * x + apIn) - stage.coefficient * apOut;
        apIn = x;
        apOut = ap;
        ASSERT_EQ (stage.processSample ((float) x), (float) ap);

        const auto lp = lowPass.gain * (x + lpIn) - lowPass.feedback * lpOut;
        lpIn = x;
        lpOut = lp;
        ASSERT_EQ (lowPass.processSample ((float) x), (float) lp);
    }

    // clearState must zero the held samples but keep the coefficients, gain and feedback.
    biquad.clearState();
    stage.clearState();
    lowPass.clearState();
    EXPECT_EQ (biquad.z1, 0.0);
    EXPECT_EQ (biquad.z2, 0.0);
    EXPECT_EQ (biquad.coefficients.b0, c.b0);
    EXPECT_EQ (stage.lastInput + stage.lastOutput, 0.0);
    // The coefficient is checked only to differ from 1, which shows clearState does not reset it
    // to its default.
    EXPECT_NE (stage.coefficient, 1.0);
    EXPECT_EQ (lowPass.lastInput + lowPass.lastOutput, 0.0);
    EXPECT_EQ (lowPass.gain, 0.599456);
}

// With a coefficient of exactly 1 the stage's transfer function is 1: it must
// pass its input from then on, and into silence give silence, whatever it held.
TEST (FilterDesign, AllpassAtCoefficientOnePassesItsInput)
{
    AllpassStage stage;
    stage.setCoefficient (-0.83);
    const auto noise = makeNoise (1, 500, 9);

    for (int i = 0; i < noise.getNumSamples(); ++i)
        stage.processSample (noise.getSample (0, i));

    // The held input and output must differ before the switch, so exact passing afterward cannot
    // come from state that already happens to agree.
    ASSERT_NE (stage.lastInput, stage.lastOutput);

    // From the very first sample after this call the output must equal the input, although the
    // stage still holds unequal lastInput and lastOutput.
    stage.setCoefficient (1.0);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (stage.processSample (noise.getSample (0, i)), noise.getSample (0, i));

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (stage.processSample (0.0f), 0.0f);

    // A redesign away from 1 then starts from consistent state: DC comes out as DC.
    for (int i = 0; i < 10; ++i)
        stage.processSample (0.5f);

    // After ten samples of 0.5 at coefficient 1, lastInput and lastOutput are both 0.5. With c =
    // -0.9 the recurrence then gives c*0.5 + 0.5 - c*0.5 = 0.5.
    stage.setCoefficient (-0.9);

    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR (stage.processSample (0.5f), 0.5f, 1e-7f);
}
