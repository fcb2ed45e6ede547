#pragma once

#include <cmath>

/** Glide of a tone parameter toward its value, one step per control tick. */
struct ToneGlide
{
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;
    float epsilon = 0.0001f;

    /** Moves one step; true when the glide moved (a snap onto the target counts). */
    bool step() noexcept
    {
        if (current == target)
            return false;

        current = (target - current) * coefficient + current;

        if (std::abs (target - current) < epsilon)
            current = target;

        return true;
    }
};
