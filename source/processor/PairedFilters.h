#pragma once

#include "FilterSections.h"

#include <emmintrin.h>

#include <array>

// The engine's filter sections for two channels at once: each section of both
// channels runs side by side in the two lanes of one SSE2 register, with the
// same IEEE operations per lane as FilterSections.h's sections for one
// channel, so that every lane gives the samples those sections give. Samples
// enter and leave as floats in lanes 0 and 1 of a float register (process),
// or stay in double between the sections of one chain (processWide).

namespace paired
{
using Doubles = __m128d;

inline Doubles both (double value) noexcept { return _mm_set1_pd (value); }
inline Doubles widen (__m128 samples) noexcept { return _mm_cvtps_pd (samples); }
inline __m128 narrow (Doubles values) noexcept { return _mm_cvtpd_ps (values); }

struct Allpass
{
    Doubles coefficient = both (1.0), lastInput = both (0.0), lastOutput = both (0.0);

    __m128 process (__m128 input) noexcept { return narrow (processWide (widen (input))); }

    Doubles processWide (Doubles x) noexcept
    {
        const auto y = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (coefficient, x), lastInput), _mm_mul_pd (coefficient, lastOutput));
        lastInput = x;
        lastOutput = y;
        return y;
    }

    /** As AllpassStage::setCoefficient: a coefficient of exactly 1 drops the
        difference of the last output from the last input. */
    void setCoefficient (double newCoefficient) noexcept
    {
        coefficient = both (newCoefficient);

        if (newCoefficient == 1.0)
            lastOutput = lastInput;
    }
};

/** A second-order section with the transfer function of FilterSections.h's
    Biquad (transposed direct form II), rearranged so that each output waits on the
    last one through one multiplication and one subtraction, y = (b0 x + v) -
    a1 y[-1], instead of four operations: v = b1 x[-1] + z2[-2] and z2 = b2 x -
    a2 y carry the rest. The samples differ from the transposed form's by the
    rounding of doubles only, far below a float step. */
struct Biquad
{
    Doubles b0 = both (1.0), b1 = both (0.0), b2 = both (0.0), a1 = both (0.0), a2 = both (0.0);
    Doubles partial = both (0.0), lastOutput = both (0.0), z2 = both (0.0);

    __m128 process (__m128 input) noexcept { return narrow (processWide (widen (input))); }

    Doubles processWide (Doubles x) noexcept
    {
        const auto y = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (b0, x), partial), _mm_mul_pd (a1, lastOutput));
        partial = _mm_add_pd (_mm_mul_pd (b1, x), z2);
        z2 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));
        lastOutput = y;
        return y;
    }

    /** The transposed form's first state, v - a1 y[-1], carries over a
        redesign as it is, so the part of v that stands for it moves with a1. */
    void setCoefficients (const BiquadCoefficients& c) noexcept
    {
        const auto newA1 = both (c.a1);
        partial = _mm_add_pd (_mm_sub_pd (partial, _mm_mul_pd (a1, lastOutput)), _mm_mul_pd (newA1, lastOutput));
        b0 = both (c.b0);
        b1 = both (c.b1);
        b2 = both (c.b2);
        a1 = newA1;
        a2 = both (c.a2);
    }

    void clearState() noexcept { partial = lastOutput = z2 = both (0.0); }
};

struct LowPass
{
    Doubles gain = both (1.0), feedback = both (0.0), lastInput = both (0.0), lastOutput = both (0.0);

    __m128 process (__m128 input) noexcept { return narrow (processWide (widen (input))); }

    Doubles processWide (Doubles x) noexcept
    {
        const auto y = _mm_sub_pd (_mm_mul_pd (gain, _mm_add_pd (x, lastInput)), _mm_mul_pd (feedback, lastOutput));
        lastInput = x;
        lastOutput = y;
        return y;
    }
};

/** All sections of both channels, in the order of ChannelFilters. */
struct Filters
{
    /** The aligned and the toned signal round to float after each section,
        as ChannelFilters' sections do: the aligned one is the dry path of the
        mix, and the rounding after each tone section soon absorbs a small
        difference of state, so that an engine resuming beside another (after
        a bypass) gives its samples exactly again. */
    __m128 align (__m128 input) noexcept
    {
        return alignStages[2].process (alignStages[1].process (alignStages[0].process (input)));
    }

    __m128 tone (__m128 aligned) noexcept { return loPeak.process (loShelf.process (aligned)); }

    /** The band keeps its samples in double between its two sections and
        rounds once, at the end: that leaves out two conversions, and the
        samples differ from those of sections that round in between by about
        a float step. */
    __m128 band (__m128 toned) noexcept { return narrow (highLowPass.processWide (highPass.processWide (widen (toned)))); }

    void clearState() noexcept
    {
        const auto zero = both (0.0);

        for (auto& stage : alignStages)
            stage.lastInput = stage.lastOutput = zero;

        for (auto* section : { &loShelf, &loPeak, &highPass })
            section->clearState();

        highLowPass.lastInput = highLowPass.lastOutput = zero;
    }

    /** Takes lane 1's state back from an earlier copy: a run of one channel
        leaves the second channel's sections as they were, apart from what a
        redesign in between did to them. */
    void keepSecondLaneOf (const Filters& earlier) noexcept
    {
        auto keep = [] (Doubles& value, Doubles earlierValue) { value = _mm_move_sd (earlierValue, value); };

        for (size_t k = 0; k < alignStages.size(); ++k)
        {
            keep (alignStages[k].lastInput, earlier.alignStages[k].lastInput);
            keep (alignStages[k].lastOutput, earlier.alignStages[k].lastOutput);
        }

        for (auto [section, earlierSection] : { std::pair (&loShelf, &earlier.loShelf), std::pair (&loPeak, &earlier.loPeak),
                                                std::pair (&highPass, &earlier.highPass) })
        {
            // As Biquad::setCoefficients carries the state over a redesign.
            const auto carried = _mm_add_pd (_mm_sub_pd (earlierSection->partial,
                                                         _mm_mul_pd (earlierSection->a1, earlierSection->lastOutput)),
                                             _mm_mul_pd (section->a1, earlierSection->lastOutput));
            keep (section->partial, carried);
            keep (section->lastOutput, earlierSection->lastOutput);
            keep (section->z2, earlierSection->z2);
        }

        keep (highLowPass.lastInput, earlier.highLowPass.lastInput);
        keep (highLowPass.lastOutput, earlier.highLowPass.lastOutput);

        // What a coefficient of 1 set in between does to lane 1 (Allpass::setCoefficient).
        for (auto& stage : alignStages)
            if (_mm_cvtsd_f64 (stage.coefficient) == 1.0)
                stage.lastOutput = _mm_move_sd (stage.lastInput, stage.lastOutput);
    }

    std::array<Allpass, 3> alignStages;
    Biquad loShelf, loPeak, highPass;
    LowPass highLowPass;
};
} // namespace paired
