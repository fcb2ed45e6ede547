/*
 * Checks that the engine's steady-state gain for one sine equals what LumettaProcessor::responseDb
 * predicts from the raw Lo Contour, the raw Mix and the lift readout. measure builds a mono
 * harness with the case's settings at 0 dB Output and runs a 0.25-amplitude sine through it. After
 * a settling stretch, it compares lock-in amplitudes of output and input over the next 0.1 s. One
 * test keeps Process at 0, where the lift readout must stay exactly 0. The other test feeds the
 * settled lift into responseDb.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace engine_test;

// The engine's steady-state magnitude for a sine must be what responseDb says,
// since the response display draws that curve as the sound of the settings.
namespace
{
struct ResponseCase
{
    double frequency;
    float loContour, mix, process;
    bool bus;
};

struct Measured
{
    double gainDb, responseDb;
    float liftDb;
};

Measured measure (const ResponseCase& c, double rate, double settleSeconds)
{
    Settings s;
    s.loContour = c.loContour;
    s.mix = c.mix;
    s.process = c.process;
    s.bus = c.bus;
    s.outputDb = 0.0f;
    EngineHarness harness (rate, 1024, 1, 1, s);

    // At 48000 Hz with 0.3 s of settling, this gives 14400 samples skipped, followed by 4800
    // samples measured.
    const auto settle = (int) (settleSeconds * rate);
    const auto length = (int) (0.1 * rate);
    auto buffer = makeSine (1, settle + length, c.frequency, rate, 0.25f);
    // The copy is taken before processing because the harness overwrites buffer in place.
    const auto input = buffer;
    harness.process (buffer);

    // Dividing the two complex amplitudes and taking the magnitude cancels the input level and
    // drops any phase shift.
    const auto gain = std::abs (toneAmplitude (buffer, 0, settle, length, c.frequency, rate)
                                / toneAmplitude (input, 0, settle, length, c.frequency, rate));
    const auto liftDb = harness.processor.liftDb.load();
    // responseDb gets the values read back from the parameters, not the case's floats, so both
    // sides see the same range rounding.
    return { 20.0 * std::log10 (gain),
             LumettaProcessor::responseDb (c.frequency, rate, (double) harness.raw ("locontour"), (double) liftDb,
                                           (double) harness.raw ("mix")),
             liftDb };
}
} // namespace

TEST (EngineResponse, MatchesResponseDbWithoutLift)
{
    const ResponseCase cases[] = {
        { 40.0, 1.0f, 1.0f, 0.0f, false },   { 75.0, 0.25f, 1.0f, 0.0f, false }, { 300.0, 1.0f, 1.0f, 0.0f, false },
        { 300.0, 0.5f, 0.5f, 0.0f, false },  { 1000.0, 0.25f, 0.3f, 0.0f, true }, { 5000.0, 1.0f, 1.0f, 0.0f, false },
        { 12000.0, 0.7f, 0.8f, 0.0f, true }, { 60.0, 0.8f, 0.0f, 0.0f, false },
    };

    for (auto rate : { 48000.0, 44100.0 })
        for (const auto& c : cases)
        {
            const auto m = measure (c, rate, 0.3);
            EXPECT_EQ (m.liftDb, 0.0f);
            EXPECT_NEAR (m.gainDb, m.responseDb, 0.05)
                << c.frequency << " Hz at " << rate << ", lo contour " << c.loContour << ", mix " << c.mix;
        }
}

TEST (EngineResponse, MatchesResponseDbWithTheSettledLift)
{
    const ResponseCase cases[] = {
        { 3000.0, 0.25f, 1.0f, 0.35f, false }, { 5000.0, 1.0f, 1.0f, 1.0f, false }, { 8000.0, 0.0f, 0.6f, 1.0f, true },
        { 12000.0, 0.5f, 1.0f, 0.7f, true },   { 2000.0, 0.25f, 1.0f, 1.0f, false }, { 200.0, 1.0f, 1.0f, 1.0f, false },
        { 6000.0, 0.25f, 0.5f, 0.35f, true },
    };

    for (const auto& c : cases)
    {
        // Bus-mode cases get 2.5 s instead of 1.2 s for the lift to settle before measuring.
        const auto m = measure (c, 48000.0, c.bus ? 2.5 : 1.2);
        EXPECT_GT (m.liftDb, 0.0f);
        // The tolerance is wider than the 0.05 dB used without lift.
        EXPECT_NEAR (m.gainDb, m.responseDb, 0.2)
            << c.frequency << " Hz, lo contour " << c.loContour << ", mix " << c.mix << ", process " << c.process
            << ", lift " << m.liftDb << " dB";
    }
}
