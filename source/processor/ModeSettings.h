#pragma once

#include <array>

/** Tuning of the attack-following lift for one mode. */
struct ModeSettings
{
    float maxLiftDb;      // lift at Process 1 with full transients and no brightness penalty
    float baseShare;      // share of maxLiftDb applied all the time
    float transientShare; // share added in proportion to the transient amount
    float detectorTime;   // fast follower of the lift band, seconds
    float riseTime;       // slow follower while rising
    float fallTime;       // slow follower while falling
    float attackTime;     // lift gain while rising
    float releaseTime;    // lift gain while falling
};

/** Row 0 is Track, row 1 is Bus. */
inline constexpr std::array<ModeSettings, 2> modeSettings { {
    { 12.0f, 0.45f, 0.55f, 0.0015f, 0.15f, 0.04f, 0.0007f, 0.05f },
    {  9.0f, 0.6f,  0.4f,  0.004f,  0.4f,  0.12f, 0.003f,  0.15f },
} };

/** The row for a raw "mode" value: Bus above 0.5, Track otherwise (NaN included). */
inline const ModeSettings& modeSettingsFor (float modeValue) noexcept
{
    return modeSettings[modeValue > 0.5f ? 1 : 0];
}
