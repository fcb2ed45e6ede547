/*
 * Checks the static tone-response curve against fixed values. The curve comes from frequency,
 * rate, low contour, lift in decibels and mix. The tests cover the flat cases, measured points at
 * 48 kHz, the floor where the response cancels, and the base lift the mode gives for a process
 * amount.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Forwards to the processor's static curve, at 48 kHz unless a test gives another rate.
double response (double frequency, double loContour, double liftDb, double mix, double rate = 48000.0)
{
    return LumettaProcessor::responseDb (frequency, rate, loContour, liftDb, mix);
}
} // namespace

// The curve is flat in two ways: with no contour and no lift at any mix, or with no mix at any
// contour and lift.
TEST (ToneResponse, FlatWithoutContourAndLiftOrWithoutMix)
{
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
        for (auto frequency : { 10.0, 75.0, 300.0, 3000.0, 12000.0, 20000.0 })
        {
            // Without contour or lift, the toned path equals the dry one, so the mix cannot move
            // the curve away from 0 dB.
            for (auto mix : { 0.0, 0.3, 1.0 })
                EXPECT_NEAR (response (frequency, 0.0, 0.0, mix, rate), 0.0, 1e-9) << frequency;

            // At mix 0 only the dry path is heard, so the result is exact to 1e-12 dB even at 12
            // dB of lift.
            for (auto [loContour, liftDb] : { std::pair { 1.0, 12.0 }, std::pair { 0.4, 3.0 } })
                EXPECT_NEAR (response (frequency, loContour, liftDb, 0.0, rate), 0.0, 1e-12) << frequency;
        }
}

// The expected values are correct to 0.006 dB. With full contour and lift, the curve dips at 300
// Hz (-3.35) and rises around 5 kHz (11.07). Halving the mix takes 20 Hz from 10.09 dB to 6.39 dB,
// not to half of 10.09.
TEST (ToneResponse, ValuesAt48kHz)
{
    struct Case
    {
        double frequency, loContour, liftDb, mix, expectedDb;
    };

    const Case cases[] = {
        { 20.0, 0.25, 0.0, 1.0, 2.52 },     { 75.0, 0.25, 0.0, 1.0, 1.19 },
        { 300.0, 0.25, 0.0, 1.0, -0.78 },   { 1000.0, 0.25, 0.0, 1.0, -0.09 },
        { 20.0, 1.0, 12.0, 1.0, 10.09 },    { 300.0, 1.0, 12.0, 1.0, -3.35 },
        { 3000.0, 1.0, 12.0, 1.0, 7.68 },   { 5000.0, 1.0, 12.0, 1.0, 11.07 },
        { 20000.0, 1.0, 12.0, 1.0, 5.06 },  { 20.0, 1.0, 12.0, 0.5, 6.39 },
        { 5000.0, 1.0, 12.0, 0.5, 7.00 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (response (c.frequency, c.loContour, c.liftDb, c.mix), c.expectedDb, 0.006)
            << c.frequency << " Hz, lo contour " << c.loContour << ", lift " << c.liftDb << ", mix " << c.mix;
}

TEST (ToneResponse, FloorsAtMinus180Decibels)
{
    // At 0 Hz the lift band is exactly 0 and the toned path is the shelf's real gain T, so a mix of
    // 1 / (1 - T), outside the knob's range, cancels the response to rounding error.
    const auto toned = std::abs (biquadResponse (makeLowShelf (75.0, 0.8, 5.0, 48000.0), 0.0, 48000.0));
    // Feeding that mix back into the curve must land on the -180 dB floor rather than on minus
    // infinity or NaN.
    EXPECT_NEAR (response (0.0, 0.5, 6.0, 1.0 / (1.0 - toned)), -180.0, 1e-9);
}

TEST (ToneResponse, BaseLiftInBothModes)
{
    // At full amount both modes give 5.4 dB: 12 × 0.45 when the mode is off, and 9 × 0.6 when it
    // is on. At 0.35 both give 1.89 dB.
    EXPECT_FLOAT_EQ (LumettaProcessor::baseLiftDb (1.0f, false), 5.4f);
    EXPECT_FLOAT_EQ (LumettaProcessor::baseLiftDb (1.0f, true), 5.4f);
    EXPECT_FLOAT_EQ (LumettaProcessor::baseLiftDb (0.35f, false), 1.89f);
    EXPECT_FLOAT_EQ (LumettaProcessor::baseLiftDb (0.35f, true), 1.89f);
    EXPECT_EQ (LumettaProcessor::baseLiftDb (0.0f, true), 0.0f);

    // Single precision, multiplied in the stated order.
    EXPECT_EQ (LumettaProcessor::baseLiftDb (0.7f, false), 0.7f * 12.0f * 0.45f);
    // Exact equality holds only if the function multiplies in the same float order.
    EXPECT_EQ (LumettaProcessor::baseLiftDb (0.7f, true), 0.7f * 9.0f * 0.6f);
}
