#pragma once

#include <cstdint>

namespace kvn
{

// The cheap work every tick does for the track rows: the level meters, the
// live-listening glow and the row flash. Plain functions of the row's values
// and the time; the window applies them and repaints what changed.

/** A track's level from its peak since the last tick: a 60 dB scale with
    0 dBFS at 1; 0 at or below 1e-5 (no logarithm taken). */
float meterLevelFromPeak (float peak) noexcept;

/** The meter's shown value after one tick: a louder level shows at once,
    otherwise it falls by e^(-1/12) per tick and reads 0 below 0.001. */
float meterFallBack (float shown, float level) noexcept;

/** The live glow after one step. */
struct GlowStep
{
    float value = 0.0f;
    /** 0 outside a live session, else 0.04 + 0.96 x value. */
    float shown = 0.0f;
    double at = 0.0;
    /** The row is owed a repaint. */
    bool repaint = false;
};
/** One glow step at nowSeconds: eased toward the meter level while the track
    is in a live session (20 ms up, 220 ms down; a first step or a stall
    counts as at most 1/30 s and 0.25 s), else off. */
GlowStep stepGlow (float value, float shown, double at, bool dirty, bool live, float meterLevel, double nowSeconds) noexcept;

/** The row flash after one step. */
struct FlashStep
{
    float amount = 0.0f;
    /** 0 once the flash is over. */
    double startedAt = 0.0;
    bool repaint = false;
};
/** The flash started at startedAt (0 none) at nowSeconds: rises over 0.18 s
    (smoothstep), falls linearly to 0 at 1 s, then ends. */
FlashStep stepFlash (double startedAt, float amount, double nowSeconds) noexcept;

} // namespace kvn
