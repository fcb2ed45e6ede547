#include "SoundEngine.h"

#include "EngineMath.h"
#include "LumettaProcessor.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using paired::narrow;

/** Two floats in lanes 0 and 1. */
__m128 loadPair (const float* values) noexcept { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (values))); }
void storePair (float* values, __m128 v) noexcept { _mm_store_sd (reinterpret_cast<double*> (values), _mm_castps_pd (v)); }

float firstLane (__m128 v) noexcept { return _mm_cvtss_f32 (v); }
float secondLane (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1)); }

/** The lift readouts in dB for two band gains, with one logarithm for both.
    Both gains are at least 1 (the lift never goes below 0), or NaN. */
std::pair<float, float> gainsToLiftDb (float first, float second) noexcept
{
    const auto logs = narrow (log10Pair (_mm_set_ps (0.0f, 0.0f, second, first)));
    auto decibels = [] (float gainFactor, float logOfGain)
    {
        return gainFactor > 0.0f ? juce::jmax (20.0f * logOfGain, -100.0f) : -100.0f;
    };

    return { decibels (first, firstLane (logs)), decibels (second, secondLane (logs)) };
}

float outputGainFor (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels);
}

/** Ratios below which and from which a clamped logarithm of them is sure to
    give its low and its high limit, with the values at those limits, in all
    four lanes. */
struct RatioLimits
{
    __m128 below, from, low, high;
};

RatioLimits ratioLimits (float below, float from, float low, float high) noexcept
{
    return { _mm_set1_ps (below), _mm_set1_ps (from), _mm_set1_ps (low), _mm_set1_ps (high) };
}

/** The clamped value for four ratios: from the limits alone when all four
    lie outside the band between them, which in steady material they mostly
    do, otherwise from the logarithm. Either way each lane's value is the one
    the logarithm gives, so that frames do not depend on their neighbours. */
template <typename Compute>
__m128 limitedByRatio (__m128 ratios, const RatioLimits& limits, Compute&& compute) noexcept
{
    const auto low = _mm_cmplt_ps (ratios, limits.below);
    const auto high = _mm_cmpge_ps (ratios, limits.from);

    if (_mm_movemask_ps (_mm_or_ps (low, high)) != 15)
        return compute();

    return _mm_or_ps (_mm_and_ps (low, limits.low), _mm_and_ps (high, limits.high));
}

/** The distinct corners of the alignment stages, and which of them each
    stage has: stages that share a corner share its coefficient, so a
    redesign works out each corner once. */
struct AlignCornerPlan
{
    /** Room for a whole number of pairs; a lane past the last corner pads
        the last pair with a corner of 0 Hz. */
    std::array<double, 2 * ((alignCorners.size() + 1) / 2)> corners {};
    std::array<size_t, alignCorners.size()> cornerOfStage {};
    size_t count = 0;
};

constexpr AlignCornerPlan planAlignCorners() noexcept
{
    AlignCornerPlan plan;

    for (size_t stage = 0; stage < alignCorners.size(); ++stage)
    {
        size_t corner = 0;

        while (corner < plan.count && plan.corners[corner] != alignCorners[stage])
            ++corner;

        if (corner == plan.count)
            plan.corners[plan.count++] = alignCorners[stage];

        plan.cornerOfStage[stage] = corner;
    }

    return plan;
}

constexpr auto alignCornerPlan = planAlignCorners();

constexpr double shelfFrequency = 75.0, shelfQ = 0.8;
constexpr double peakFrequency = 300.0, peakQ = 0.9;

enum ModeCoefficient
{
    detector,
    rise,
    fall,
    attack,
    release
};

/** The constants of the target pass of one mode, in all four lanes. They
    are made once, at start-up, and come in with the run rather than as
    literals, so that the loops load them whole instead of broadcasting
    them anew in every pass or every run. */
struct LiftConstants
{
    explicit LiftConstants (const ModeSettings& mode) noexcept
        : transientShare (_mm_set1_ps (mode.transientShare)),
          baseShare (_mm_set1_ps (mode.baseShare)),
          maxLiftDb (_mm_set1_ps (mode.maxLiftDb))
    {
    }

    __m128 transientShare, baseShare, maxLiftDb;
    __m128 one = _mm_set1_ps (1.0f), ten = _mm_set1_ps (10.0f), eighth = _mm_set1_ps (0.125f);
    __m128 half = _mm_set1_ps (0.5f), twentieth = _mm_set1_ps (0.05f);
    __m128 powerFloor = _mm_set1_ps (1e-12f), detectorFloor = _mm_set1_ps (1e-10f);

    // 10^0.1 and 10^0.9 with a margin, and 0.1 and 1 with a margin: at
    // these ratios the clamped results are exactly 0 and 1, or 0 and 5,
    // already.
    RatioLimits transientLimits = ratioLimits (1.2589f, 7.9434f, 0.0f, 1.0f);
    RatioLimits brightLimits = ratioLimits (0.09999f, 1.0001f, 0.0f, 5.0f);
};

static_assert (modeSettings.size() == 2);
const LiftConstants liftConstantsOfMode[] { LiftConstants (modeSettings[0]), LiftConstants (modeSettings[1]) };
} // namespace

/** The followers and the lift for the length of a run, as locals. */
struct SoundEngine::LiftRun
{
    /** Follows one frame's mean powers. */
    void follow (float bandPower, float alignedPower) noexcept
    {
        fastEnvelope = (bandPower - fastEnvelope) * detectorCoefficient + fastEnvelope;
        bandLevel = (bandPower - bandLevel) * levelCoefficient + bandLevel;
        signalLevel = (alignedPower - signalLevel) * levelCoefficient + signalLevel;

        // Both ways worked out and one chosen: the comparison then runs beside
        // the arithmetic instead of ahead of it.
        const float distance = fastEnvelope - slowEnvelope;
        const float rising = distance * riseCoefficient + slowEnvelope;
        const float falling = distance * fallCoefficient + slowEnvelope;
        slowEnvelope = fastEnvelope > slowEnvelope ? rising : falling;
    }

    /** The ratios that decide the transient amounts and the brightness
        penalties of four frames, one frame a lane. */
    struct Ratios
    {
        __m128 transient, bright;
    };

    /** The ratios of four frames from their followers, with one division
        for each kind; both 0 below the detector's floor, where both values
        are 0. */
    Ratios ratiosFor (__m128 fastEnvelopes, __m128 slowEnvelopes, __m128 bandLevels, __m128 signalLevels) const noexcept
    {
        const auto& k = *constants;
        const auto detected = _mm_cmpgt_ps (fastEnvelopes, k.detectorFloor);
        auto ratio = [&] (__m128 numerators, __m128 denominators)
        {
            return _mm_and_ps (detected, _mm_div_ps (_mm_add_ps (numerators, k.powerFloor), _mm_add_ps (denominators, k.powerFloor)));
        };

        return { ratio (fastEnvelopes, slowEnvelopes), ratio (bandLevels, signalLevels) };
    }

    /** The brightness penalty in dB of four frames from their ratios: 0
        while the band is 10 dB or more below the full signal and 5 from the
        full signal's level on. A ratio of 0 gives a logarithm far below that
        range, so the penalty is 0 below the detector's floor. */
    __m128 brightnessPenaltiesFor (__m128 brightRatios) const noexcept
    {
        const auto& k = *constants;

        return limitedByRatio (brightRatios, k.brightLimits, [&]
        {
            const auto brightLog = log10Quad (brightRatios);
            return limit (k.brightLimits, _mm_mul_ps (_mm_add_ps (_mm_mul_ps (k.ten, brightLog), k.ten), k.half));
        });
    }

    /** The lift in dB that the lift aims at in four frames, from their
        ratios, brightness penalties and Process values. The transient amount
        is 0 while the fast follower is less than 1 dB above the slow one and
        1 from 9 dB on; a ratio of 0 gives a logarithm far below that range,
        so it is 0 below the detector's floor. */
    __m128 targetLiftDbFor (__m128 transientRatios, __m128 brightnessPenaltyDb, __m128 processValues) const noexcept
    {
        const auto& k = *constants;

        const auto transientAmount = limitedByRatio (transientRatios, k.transientLimits, [&]
        {
            const auto lowerLogs = narrow (log10Pair (transientRatios));
            const auto upperLogs = narrow (log10Pair (_mm_movehl_ps (transientRatios, transientRatios)));
            const auto transientLog = _mm_movelh_ps (lowerLogs, upperLogs);
            return limit (k.transientLimits, _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (k.ten, transientLog), k.one), k.eighth));
        });

        const auto share = _mm_add_ps (_mm_mul_ps (transientAmount, k.transientShare), k.baseShare);
        const auto targetLiftDb = _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (share, k.maxLiftDb), brightnessPenaltyDb), processValues);

        // Negative or not a number counts as 0 dB.
        return _mm_and_ps (_mm_cmpgt_ps (targetLiftDb, _mm_setzero_ps()), targetLiftDb);
    }

    /** The clamp of a value to its limits; the order of the operands keeps a
        NaN, as juce::jlimit does. */
    static __m128 limit (const RatioLimits& limits, __m128 v) noexcept { return _mm_min_ps (limits.high, _mm_max_ps (limits.low, v)); }

    /** The lift gains (band gain minus 1) for two targets in dB. While the
        targets hold still, as they do wherever both clamps decide them and
        Process is not moving, the last pair's gains serve again. */
    __m128 targetGainsFor (__m128 targetLiftDb) noexcept
    {
        if ((_mm_movemask_ps (_mm_cmpeq_ps (targetLiftDb, lastTargetDbs)) & 3) != 3)
        {
            lastTargetDbs = targetLiftDb;
            lastTargetGains = _mm_sub_ps (narrow (exp10Pair (_mm_mul_ps (constants->twentieth, targetLiftDb))), constants->one);
        }

        return lastTargetGains;
    }

    float moveLift (float targetLiftGain) noexcept
    {
        const float distance = targetLiftGain - lift;
        const float attacking = distance * attackCoefficient + lift;
        const float releasing = distance * releaseCoefficient + lift;
        lift = targetLiftGain > lift ? attacking : releasing;
        maxLift = juce::jmax (maxLift, lift);
        return lift;
    }

    float detectorCoefficient, riseCoefficient, fallCoefficient, attackCoefficient, releaseCoefficient;
    float levelCoefficient;
    float fastEnvelope, slowEnvelope, bandLevel, signalLevel, lift;
    const LiftConstants* constants;
    float maxLift = 0.0f;
    __m128 lastTargetDbs = _mm_set1_ps (std::numeric_limits<float>::quiet_NaN()), lastTargetGains = _mm_setzero_ps();
};

//==============================================================================
SoundEngine::SoundEngine()
{
    setRateTerms();
}

float SoundEngine::smoothingCoefficient (float seconds) const noexcept
{
    return 1.0f - std::exp (-1.0f / (seconds * engineSampleRate));
}

void SoundEngine::setRateTerms() noexcept
{
    const auto fs = (double) engineSampleRate;
    shelfCorner = cornerTermsFor (shelfFrequency, shelfQ, fs);
    angleOfFrequency = juce::MathConstants<double>::pi / fs;
    peakCorner = cornerTermsFor (peakFrequency, peakQ, fs);

    for (size_t row = 0; row < modeSettings.size(); ++row)
    {
        const auto& mode = modeSettings[row];
        modeCoefficients[row] = { smoothingCoefficient (mode.detectorTime), smoothingCoefficient (mode.riseTime),
                                  smoothingCoefficient (mode.fallTime), smoothingCoefficient (mode.attackTime),
                                  smoothingCoefficient (mode.releaseTime) };
    }
}

void SoundEngine::prepare (double sampleRate, const Parameters& values) noexcept
{
    engineSampleRate = (float) sampleRate;
    setRateTerms();

    appliedDefinition = values.definition;
    appliedLoContour = values.loContour;

    const auto glideCoefficient = (float) (1.0 - std::exp (-16.0 / (sampleRate * 0.03)));

    for (auto* glide : { &definitionGlide, &loContourGlide })
    {
        glide->coefficient = glideCoefficient;
        glide->epsilon = 0.0001f;
    }

    definitionGlide.current = definitionGlide.target = appliedDefinition;
    loContourGlide.current = loContourGlide.target = appliedLoContour;

    controlCounter = 0;

    updateFilters (channelSections, true);

    const auto highPass = LumettaProcessor::makeLiftHighPass (sampleRate);
    const auto [lowPassGain, lowPassFeedback] = LumettaProcessor::makeLiftLowPass (sampleRate);

    channelSections.highPass.setCoefficients (highPass);
    channelSections.highLowPass.gain = paired::both (lowPassGain);
    channelSections.highLowPass.feedback = paired::both (lowPassFeedback);
    channelSections.clearState();

    for (auto* ramp : { &processSmoothed, &mixSmoothed, &outputGainSmoothed })
        ramp->reset (sampleRate, 0.05);

    processSmoothed.setCurrentAndTargetValue (values.process);
    mixSmoothed.setCurrentAndTargetValue (values.mix);
    outputGainSmoothed.setCurrentAndTargetValue (outputGainFor (values.outputDb));

    levelCoefficient = smoothingCoefficient (0.3f);
    outputFactorSamples = -1;

    highFastEnvelope = highSlowEnvelope = highLevel = fullLevel = 0.0f;
    liftGain = liftDbValue = outputLevelValue = liftPeakDbValue = 0.0f;
}

void SoundEngine::updateFilters (paired::Filters& sections, bool force) noexcept
{
    const auto fs = (double) engineSampleRate;

    if (force || std::abs (appliedDefinition - designedDefinition) > 0.00001f)
    {
        designedDefinition = appliedDefinition;

        // The corners as LumettaProcessor::allpassCoefficient places them,
        // two at a time: the same quotient and the same decision at the limit,
        // where a corner passes its input unchanged with a coefficient of
        // exactly 1, and the tangent and quotient of the design in one series.
        // The angle takes pi / fs worked out once, which differs from the
        // division by fs by a rounding of doubles.
        const auto definition = (double) appliedDefinition;
        const auto limits = _mm_set1_pd (0.49 * fs);
        const auto definitions = _mm_set1_pd (definition);
        constexpr auto pairs = (alignCornerPlan.count + 1) / 2;
        alignas (16) std::array<double, 2 * pairs> coefficients {};

        for (size_t k = 0; k < 2 * pairs; k += 2)
        {
            const auto corners = _mm_set_pd (alignCornerPlan.corners[k + 1], alignCornerPlan.corners[k]);
            const auto quotients = definition < 0.001 ? _mm_set1_pd (fs) : _mm_div_pd (corners, definitions);
            const auto frequencies = _mm_min_pd (quotients, limits);
            const auto atLimit = _mm_cmpge_pd (frequencies, limits);
            const auto designed = allpassCoefficientPair (_mm_mul_pd (frequencies, _mm_set1_pd (angleOfFrequency)));
            _mm_store_pd (coefficients.data() + k, _mm_or_pd (_mm_and_pd (atLimit, _mm_set1_pd (1.0)),
                                                              _mm_andnot_pd (atLimit, designed)));
        }

        for (size_t stage = 0; stage < alignCorners.size(); ++stage)
            sections.alignStages[stage].setCoefficient (coefficients[alignCornerPlan.cornerOfStage[stage]]);
    }

    if (force || std::abs (appliedLoContour - designedLoContour) > 0.00001f)
    {
        designedLoContour = appliedLoContour;

        // Both amplitudes 10^(gainDb / 40) of the shelf (+10 dB) and the dip
        // (-3 dB) per unit of Lo Contour in one power.
        const auto lc = (double) appliedLoContour;
        alignas (16) double amplitudes[2];
        _mm_store_pd (amplitudes, exp10Pair (_mm_set_pd (-3.0 * lc / 40.0, 10.0 * lc / 40.0)));

        // Both designs scale by the reciprocals of their a0 from one division.
        const auto shelf = unscaledLowShelf (shelfCorner, amplitudes[0]);
        const auto peak = unscaledPeakFilter (peakCorner, amplitudes[1]);
        alignas (16) double inverses[2];
        _mm_store_pd (inverses, _mm_div_pd (_mm_set1_pd (1.0), _mm_set_pd (peak.a0, shelf.a0)));

        sections.loShelf.setCoefficients (shelf.scaledBy (inverses[0]));
        sections.loPeak.setCoefficients (peak.scaledBy (inverses[1]));
    }
}

void SoundEngine::stepGlides (paired::Filters& sections) noexcept
{
    const auto definitionMoved = definitionGlide.step();
    const auto loContourMoved = loContourGlide.step();

    if (! (definitionMoved || loContourMoved))
        return;

    appliedDefinition = definitionGlide.current;
    appliedLoContour = loContourGlide.current;
    updateFilters (sections, false);
}

//==============================================================================
namespace
{
constexpr int ticksEvery = 16;

/** The longest stretch, which runs across control ticks. */
constexpr int stretchCapacity = 32;

/** A stretch of up to 32 frames, and what the passes over it hand on to
    each other. Frames go through the ratios and the targets by fours and
    through the powers and the mix in pairs: a stretch whose length is not a
    multiple of 4 (only the last of a run can be one) reads up to three
    values past its end, which the arrays have room for.
    The signals keep the two channels of a frame side by side, so that the
    mix loads two frames, four lanes, at once. */
struct Stretch
{
    /** Sets the values past an end that is not a multiple of 4, which the
        passes over four frames read, and the signals and mix values of the
        frame past an odd end, which the mix's last pair reads: that frame's
        output is then 0 and adds nothing to the peak. */
    void padEnd() noexcept
    {
        for (int i = length; i % 4 != 0; ++i)
            processValues[i] = fastEnvelopes[i] = slowEnvelopes[i] = bandLevels[i] = signalLevels[i] = 0.0f;

        if (length % 2 != 0)
        {
            mixValues[length] = gainValues[length] = liftGains[length] = 0.0f;

            for (auto* signal : { aligned, toned, band })
                storePair (signal + 2 * length, _mm_setzero_ps());
        }
    }

    int start = 0, length = 0;
    alignas (16) float processValues[stretchCapacity];
    float mixValues[stretchCapacity], gainValues[stretchCapacity];
    alignas (16) float aligned[2 * stretchCapacity], toned[2 * stretchCapacity], band[2 * stretchCapacity];
    alignas (16) float fastEnvelopes[stretchCapacity];
    alignas (16) float slowEnvelopes[stretchCapacity];
    alignas (16) float bandLevels[stretchCapacity];
    alignas (16) float signalLevels[stretchCapacity];
    alignas (16) float targetDbs[stretchCapacity];
    float targetGains[stretchCapacity], liftGains[stretchCapacity];
};

/** Two floats of an array, each in both lanes of its half: [v0, v0, v1, v1]. */
__m128 pairAcrossLanes (const float* values) noexcept
{
    const auto pair = loadPair (values);
    return _mm_unpacklo_ps (pair, pair);
}
} // namespace

template <int numChannels>
float SoundEngine::runSamples (float* const* channels, int numSamples, LiftRun& liftRun) noexcept
{
    const float channelScale = 1.0f / (float) numChannels;

    // The followers stay in locals for the whole run, so that no store
    // through the output pointers can force them to be reloaded. The filters
    // are worked on where they are: each pass loads its sections' state once
    // and stores it once, and no pass that uses them writes the output, so a
    // copy (two block copies of some 600 bytes a run, which cost short runs
    // dearly) would save nothing.
    auto& filters = channelSections;
    [[maybe_unused]] const auto sectionsAtStart = numChannels == 1 ? channelSections : paired::Filters();
    auto lift = liftRun;
    auto peaks = _mm_setzero_ps();
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));

    float* const out0 = channels[0];
    float* const out1 = channels[numChannels - 1];

    // The band sections and the followers of one frame.
    auto follow = [&] (Stretch& stretch, int i)
    {
        const auto aligned = loadPair (stretch.aligned + 2 * i);
        const auto band = filters.band (loadPair (stretch.toned + 2 * i));
        storePair (stretch.band + 2 * i, band);

        const auto alignedSquares = _mm_mul_ps (aligned, aligned);
        const auto bandSquares = _mm_mul_ps (band, band);
        float sumA = firstLane (alignedSquares);
        float sumH = firstLane (bandSquares);

        if constexpr (numChannels == 2)
        {
            sumA += secondLane (alignedSquares);
            sumH += secondLane (bandSquares);
        }

        lift.follow (sumH * channelScale, sumA * channelScale);
        stretch.fastEnvelopes[i] = lift.fastEnvelope;
        stretch.slowEnvelopes[i] = lift.slowEnvelope;
        stretch.bandLevels[i] = lift.bandLevel;
        stretch.signalLevels[i] = lift.signalLevel;
    };

    // The lift of one frame, with the powers of each pair.
    auto moveLift = [&] (Stretch& stretch, int i)
    {
        if (i % 2 == 0)
            storePair (stretch.targetGains + i, lift.targetGainsFor (loadPair (stretch.targetDbs + i)));

        stretch.liftGains[i] = lift.moveLift (stretch.targetGains[i]);
    };

    // The output of a stretch whose lift is known, two frames at a time.
    auto mix = [&] (const Stretch& stretch)
    {
        for (int i = 0; i < stretch.length; i += 2)
        {
            const auto aligned = _mm_load_ps (stretch.aligned + 2 * i);
            const auto band = _mm_load_ps (stretch.band + 2 * i);
            const auto toned = _mm_load_ps (stretch.toned + 2 * i);

            const auto lifted = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (pairAcrossLanes (stretch.liftGains + i), band), toned), aligned);
            const auto mixed = _mm_add_ps (_mm_mul_ps (lifted, pairAcrossLanes (stretch.mixValues + i)), aligned);
            const auto y = _mm_mul_ps (pairAcrossLanes (stretch.gainValues + i), mixed);

            // Channel 0 of both frames in lanes 0 and 1, channel 1 in lanes 2
            // and 3; a single channel leaves its copy in lanes 2 and 3 out of
            // the peak.
            const auto byChannel = _mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 1, 2, 0));
            peaks = _mm_max_ps (_mm_and_ps (byChannel, absMask), peaks);

            const auto n = stretch.start + i;

            if (i + 1 < stretch.length)
            {
                storePair (out0 + n, byChannel);

                if constexpr (numChannels == 2)
                    storePair (out1 + n, _mm_movehl_ps (byChannel, byChannel));
            }
            else
            {
                out0[n] = firstLane (byChannel);

                if constexpr (numChannels == 2)
                    out1[n] = firstLane (_mm_movehl_ps (byChannel, byChannel));
            }
        }
    };

    // Each stretch runs in passes: the alignment stages, the tone sections,
    // the band sections with the followers, the logarithms, and the lift with
    // the powers and the output. Each pass keeps only its own state in
    // registers, and the long chains of the logarithms overlap from frame to
    // frame. The lift of one stretch runs beside the followers of the next,
    // so that these two chains from sample to sample overlap as well.
    Stretch stretches[2];
    Stretch* pending = nullptr;

    for (int start = 0, index = 0; start < numSamples; ++index)
    {
        auto& stretch = stretches[index % 2];

        // The first stretch and the last ones of a run are half as long:
        // their followers and their lift have nothing to run beside, so they
        // then cover fewer frames.
        const auto longest = pending == nullptr || numSamples - start <= stretchCapacity ? stretchCapacity / 2 : stretchCapacity;
        const auto length = juce::jmin (longest, numSamples - start);

        stretch.start = start;
        stretch.length = length;

        if (processSmoothed.isSmoothing() || mixSmoothed.isSmoothing() || outputGainSmoothed.isSmoothing())
        {
            for (int i = 0; i < length; ++i)
            {
                stretch.processValues[i] = processSmoothed.getNextValue();
                stretch.mixValues[i] = mixSmoothed.getNextValue();
                stretch.gainValues[i] = outputGainSmoothed.getNextValue();
            }
        }
        else
        {
            std::fill_n (stretch.processValues, length, processSmoothed.getTargetValue());
            std::fill_n (stretch.mixValues, length, mixSmoothed.getTargetValue());
            std::fill_n (stretch.gainValues, length, outputGainSmoothed.getTargetValue());
        }

        auto alignAndTone = [&] (int from, int to)
        {
            for (int i = from; i < to; ++i)
            {
                const auto n = start + i;
                storePair (stretch.aligned + 2 * i, filters.align (_mm_set_ps (0.0f, 0.0f, out1[n], out0[n])));
            }

            for (int i = from; i < to; ++i)
                storePair (stretch.toned + 2 * i, filters.tone (loadPair (stretch.aligned + 2 * i)));
        };

        // The control tick comes first in the sample on which the counter
        // reaches 16. Only the alignment and tone sections are redesigned, so
        // only their passes stop at a tick, and only while a glide moves: the
        // targets hold for the run, so settled glides stay settled and their
        // ticks change nothing but the counter.
        if (definitionGlide.current == definitionGlide.target && loContourGlide.current == loContourGlide.target)
        {
            alignAndTone (0, length);
            controlCounter = (controlCounter + length) % ticksEvery;
        }
        else
        {
            for (int from = 0; from < length;)
            {
                int to;

                if (controlCounter == ticksEvery - 1)
                {
                    stepGlides (filters);
                    to = juce::jmin (from + ticksEvery, length);
                    controlCounter = to - from - 1;
                }
                else
                {
                    to = juce::jmin (from + ticksEvery - 1 - controlCounter, length);
                    controlCounter += to - from;
                }

                alignAndTone (from, to);
                from = to;
            }
        }

        const auto together = pending != nullptr ? juce::jmin (length, pending->length) : 0;

        for (int i = 0; i < together; ++i)
        {
            follow (stretch, i);
            moveLift (*pending, i);
        }

        for (int i = together; i < length; ++i)
            follow (stretch, i);

        if (pending != nullptr)
        {
            for (int i = together; i < pending->length; ++i)
                moveLift (*pending, i);

            mix (*pending);
        }

        stretch.padEnd();

        // The ratios, the brightness penalties and the targets of four frames at once.
        for (int i = 0; i < length; i += 4)
        {
            const auto ratios = lift.ratiosFor (_mm_load_ps (stretch.fastEnvelopes + i), _mm_load_ps (stretch.slowEnvelopes + i),
                                                _mm_load_ps (stretch.bandLevels + i), _mm_load_ps (stretch.signalLevels + i));
            const auto penalties = lift.brightnessPenaltiesFor (ratios.bright);
            _mm_store_ps (stretch.targetDbs + i, lift.targetLiftDbFor (ratios.transient, penalties, _mm_load_ps (stretch.processValues + i)));
        }

        pending = &stretch;
        start += length;
    }

    if (pending != nullptr)
    {
        for (int i = 0; i < pending->length; ++i)
            moveLift (*pending, i);

        mix (*pending);
    }

    // Lane 1 ran on a copy of channel 0 and is dropped: the second channel's
    // sections keep their state, apart from what a redesign does to it.
    if constexpr (numChannels == 1)
        filters.keepSecondLaneOf (sectionsAtStart);

    liftRun = lift;
    const auto channelPeaks = numChannels == 2 ? _mm_max_ps (peaks, _mm_movehl_ps (peaks, peaks)) : peaks;
    return juce::jmax (firstLane (channelPeaks), secondLane (channelPeaks));
}

SoundEngine::Readouts SoundEngine::run (float* channel0, float* channel1, int numChannels, int numSamples,
                                        const Parameters& values) noexcept
{
    definitionGlide.target = values.definition;
    loContourGlide.target = values.loContour;

    const auto& mode = modeSettingsFor (values.mode);
    const auto row = (size_t) (&mode - modeSettings.data());
    const auto& coefficients = modeCoefficients[row];

    processSmoothed.setTargetValue (values.process);
    mixSmoothed.setTargetValue (values.mix);
    // The Output gain's power only when the value moved.
    if (values.outputDb != outputDbOfGain)
    {
        outputDbOfGain = values.outputDb;
        outputGainOfDb = outputGainFor (values.outputDb);
    }

    outputGainSmoothed.setTargetValue (outputGainOfDb);

    LiftRun lift { coefficients[detector], coefficients[rise],  coefficients[fall],  coefficients[attack],
                   coefficients[release],  levelCoefficient,    highFastEnvelope,    highSlowEnvelope,
                   highLevel,              fullLevel,           liftGain,            &liftConstantsOfMode[row] };

    float* const channels[2] = { channel0, channel1 };

    const auto blockPeak = numChannels == 2 ? runSamples<2> (channels, numSamples, lift)
                                            : runSamples<1> (channels, numSamples, lift);

    highFastEnvelope = lift.fastEnvelope;
    highSlowEnvelope = lift.slowEnvelope;
    highLevel = lift.bandLevel;
    fullLevel = lift.signalLevel;
    liftGain = lift.lift;

    const float seconds = (float) numSamples / engineSampleRate;

    const auto [endDb, peakDb] = gainsToLiftDb (liftGain + 1.0f, lift.maxLift + 1.0f);
    liftDbValue = endDb;
    liftPeakDbValue = juce::jmax (liftPeakDbValue - 12.0f * seconds, peakDb);

    // Hosts keep their block size, so the two factors rarely need working out again.
    if (numSamples != outputFactorSamples)
    {
        outputFactorSamples = numSamples;
        outputRiseFactor = 1.0f - std::exp (-seconds / 0.03f);
        outputFallFactor = 1.0f - std::exp (-seconds / 0.3f);
    }

    const float level = juce::jlimit (0.0f, 1.0f, blockPeak * 1.4f);
    const float factor = level > outputLevelValue ? outputRiseFactor : outputFallFactor;
    outputLevelValue = (level - outputLevelValue) * factor + outputLevelValue;

    return { liftDbValue, liftPeakDbValue, outputLevelValue };
}
