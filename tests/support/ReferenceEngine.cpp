/*
 * Models the processor's signal path one sample at a time, for comparing against the real output.
 * Each channel passes through three allpass align stages, a low shelf and peak for tone, then a
 * high-pass and low-pass that pick out the band to lift. Fast, slow and level followers of the
 * squared signals set a lift gain, which adds the band back before mix and output gain are
 * applied. Process, mix and output move on 50 ms linear ramps, while definition and lo-contour
 * glide every 16 samples and redesign the filters. After each block, run() updates the meter
 * values liftDb, liftPeakDb and outputLevel.
 */
#include "ReferenceEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
float decibelsOfGain (float gainFactor)
{
    // Zero, negative and NaN gains all read -100 dB; a gain of 1e-6 (-120 dB) is clamped to -100.
    if (! (gainFactor > 0.0f))
        return -100.0f;

    const float decibels = 20.0f * std::log10 (gainFactor);
    return decibels < -100.0f ? -100.0f : decibels;
}

float clampTo (float low, float high, float value)
{
    return value < low ? low : (value > high ? high : value);
}
} // namespace

ReferenceEngine::ReferenceEngine() : rate (48000.0f), numChannels (2) {}

ReferenceEngine::ReferenceEngine (double sampleRate, int channels, const RawValues& v)
    : rate ((float) sampleRate), numChannels (channels)
{
    appliedDefinition = v.definition;
    appliedLoContour = v.loContour;
    // The glide steps once per 16 samples with a 30 ms time constant; at 48 kHz this is 1 -
    // exp(-16/1440), about 0.011.
    glideCoefficient = (float) (1.0 - std::exp (-16.0 / (sampleRate * 0.03)));
    definition = definitionTarget = appliedDefinition;
    loContour = loContourTarget = appliedLoContour;
    // Forcing the design is needed because nothing has been designed yet for the two values to
    // differ from.
    design (true);

    const auto hp = LumettaProcessor::makeLiftHighPass (sampleRate);
    const auto lp = LumettaProcessor::makeLiftLowPass (sampleRate);

    for (auto& f : filters)
    {
        f.highPass.coefficients = hp;
        f.highLowPass.gain = lp.first;
        f.highLowPass.feedback = lp.second;
        f.clearState();
    }

    // At 48 kHz this gives 2400 samples; a countdown of 0 makes the first block use the values
    // unramped.
    rampSteps = (int) std::floor (0.05 * sampleRate);

    for (auto& r : ramps)
        r.countdown = 0;

    ramps[0].current = ramps[0].target = v.process;
    ramps[1].current = ramps[1].target = v.mix;
    ramps[2].current = ramps[2].target = decibelGain (v.outputDb);
    levelCoefficient = coefficientFor (0.3f);
}

void ReferenceEngine::run (juce::AudioBuffer<float>& buffer, const RawValues& v)
{
    const int n = buffer.getNumSamples();
    definitionTarget = v.definition;
    loContourTarget = v.loContour;
    // Any mode above 0.5 selects the second row of settings.
    const auto& row = modeSettings[v.mode > 0.5f ? 1 : 0];
    const float detectorC = coefficientFor (row.detectorTime);
    const float riseC = coefficientFor (row.riseTime);
    const float fallC = coefficientFor (row.fallTime);
    const float attackC = coefficientFor (row.attackTime);
    const float releaseC = coefficientFor (row.releaseTime);
    retarget (ramps[0], v.process);
    retarget (ramps[1], v.mix);
    retarget (ramps[2], decibelGain (v.outputDb));

    // Averages the squared samples over the channels, so mono and stereo reach the same levels.
    const float scale = 1.0f / (float) numChannels;
    float peak = 0.0f, maxLift = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // counter persists across calls, so the 16-sample grid runs on across block boundaries.
        if (++counter == 16)
        {
            counter = 0;
            const bool a = glide (definition, definitionTarget);
            const bool b = glide (loContour, loContourTarget);

            if (a || b)
            {
                appliedDefinition = definition;
                appliedLoContour = loContour;
                design (false);
            }
        }

        const float p = next (ramps[0]);
        const float m = next (ramps[1]);
        const float og = next (ramps[2]);

        float aligned[2] {}, toned[2] {}, band[2] {};
        float sumA = 0.0f, sumH = 0.0f;

        for (int c = 0; c < numChannels; ++c)
        {
            auto& f = filters[c];
            float s = buffer.getSample (c, i);

            for (auto& stage : f.alignStages)
                s = stage.processSample (s);

            aligned[c] = s;
            toned[c] = f.loPeak.processSample (f.loShelf.processSample (aligned[c]));
            band[c] = f.highLowPass.processSample (f.highPass.processSample (toned[c]));
            sumA += aligned[c] * aligned[c];
            sumH += band[c] * band[c];
        }

        const float hs = sumH * scale;
        const float as = sumA * scale;
        fast = (hs - fast) * detectorC + fast;
        const float slowC = fast > slow ? riseC : fallC;
        high = (hs - high) * levelCoefficient + high;
        full = (as - full) * levelCoefficient + full;
        slow = (fast - slow) * slowC + slow;

        float transient = 0.0f, penalty = 0.0f;

        // Below 1e-10 both terms stay 0, so silence gets only the base share of the lift.
        if (fast > 1e-10f)
        {
            // Fast 9 dB above slow gives (9 - 1) * 0.125 = 1; 1 dB or less gives 0.
            transient = clampTo (0.0f, 1.0f, (10.0f * std::log10 ((fast + 1e-12f) / (slow + 1e-12f)) - 1.0f) * 0.125f);
            // Band energy 10 dB below the full signal costs nothing; at 0 dB the penalty reaches
            // its cap of 5 dB.
            penalty = clampTo (0.0f, 5.0f, (10.0f * std::log10 ((high + 1e-12f) / (full + 1e-12f)) + 10.0f) * 0.5f);
        }

        float targetDb = ((transient * row.transientShare + row.baseShare) * row.maxLiftDb - penalty) * p;

        // Written as a negated test so that NaN is zeroed as well as negative values.
        if (! (targetDb >= 0.0f))
            targetDb = 0.0f;

        // Stored as gain minus one: a 6 dB target gives about 0.995, and 0 dB gives no added band.
        const float targetGain = std::pow (10.0f, 0.05f * targetDb) - 1.0f;
        lift = (targetGain - lift) * (targetGain > lift ? attackC : releaseC) + lift;

        for (int c = 0; c < numChannels; ++c)
        {
            // With m at 0 the output is the align-filtered signal alone; at 1 it is the toned
            // signal plus the lifted band.
            const float y = og * (((lift * band[c] + toned[c]) - aligned[c]) * m + aligned[c]);
            buffer.setSample (c, i, y);
            peak = std::max (peak, std::abs (y));
        }

        maxLift = std::max (maxLift, lift);
    }

    const float seconds = (float) n / rate;
    liftDb = decibelsOfGain (lift + 1.0f);
    // The held peak falls 12 dB per second, so a 64-sample block at 48 kHz lowers it by about
    // 0.016 dB.
    liftPeakDb = std::max (liftPeakDb - 12.0f * seconds, decibelsOfGain (maxLift + 1.0f));
    const float level = clampTo (0.0f, 1.0f, peak * 1.4f);
    // The meter rises with a 30 ms time constant and falls with 300 ms.
    const float tau = level > outputLevel ? 0.03f : 0.3f;
    outputLevel = (level - outputLevel) * (1.0f - std::exp (-seconds / tau)) + outputLevel;
}

float ReferenceEngine::decibelGain (float decibels)
{
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

float ReferenceEngine::coefficientFor (float seconds) const
{
    return 1.0f - std::exp (-1.0f / (seconds * rate));
}

void ReferenceEngine::retarget (Ramp& r, float value) const
{
    // An unchanged target returns early, so a ramp already running is not restarted each block.
    if (value == r.target)
        return;

    r.target = value;
    r.countdown = rampSteps;

    if (rampSteps <= 0)
        r.current = value;
    else
        r.step = (r.target - r.current) / (float) rampSteps;
}

float ReferenceEngine::next (Ramp& r)
{
    if (r.countdown <= 0)
        return r.target;

    // The last step sets current to the target exactly, so accumulated rounding in step never
    // remains.
    if (--r.countdown > 0)
        r.current += r.step;
    else
        r.current = r.target;

    return r.current;
}

bool ReferenceEngine::glide (float& current, float target) const
{
    if (! (current != target))
        return false;

    current = (target - current) * glideCoefficient + current;

    // Snapping within 0.0001 lets the glide end and the redesign stop.
    if (std::abs (target - current) < 0.0001f)
        current = target;

    return true;
}

void ReferenceEngine::design (bool force)
{
    const double fs = (double) rate;

    // Changes under 0.00001 skip the redesign, keeping the coefficients from the previous design.
    if (force || std::abs (appliedDefinition - designedDefinition) > 0.00001f)
    {
        designedDefinition = appliedDefinition;

        for (auto& f : filters)
            for (int k = 0; k < 3; ++k)
                f.alignStages[(size_t) k].setCoefficient (
                    LumettaProcessor::allpassCoefficient (alignCorners[(size_t) k], (double) appliedDefinition, fs));
    }

    if (force || std::abs (appliedLoContour - designedLoContour) > 0.00001f)
    {
        designedLoContour = appliedLoContour;
        const double lc = appliedLoContour;

        for (auto& f : filters)
        {
            f.loShelf.coefficients = makeLowShelf (75.0, 0.8, 10.0 * lc, fs);
            f.loPeak.coefficients = makePeakFilter (300.0, 0.9, -3.0 * lc, fs);
        }
    }
}
