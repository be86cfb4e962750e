#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvn
{

/** Small numeric helpers shared by the phase, filter and delay-curve code.
    Pure functions, any thread. */
namespace phasemath
{

inline constexpr double twoPi = 2.0 * std::numbers::pi;

/** min(1, max(0, x)); NaN gives 0. */
inline double clamp01 (double x)
{
    return std::min (1.0, std::max (0.0, x));
}

/** (3 - 2x) * x^2: the cubic ease used by every fade. */
inline double smoothstep (double x)
{
    return (3.0 - 2.0 * x) * x * x;
}

/** The IEEE remainder of x by 2*pi: a phase in [-pi, pi]. */
inline double wrapPhase (double x)
{
    return std::remainder (x, twoPi);
}

/** A double turned into an index in [lo, hi]; NaN gives lo. Keeps band edges
    computed from outside rates from ever indexing outside a spectrum. */
inline int clampIndex (double v, int lo, int hi)
{
    if (!(v >= (double) lo))
        return lo;
    if (v >= (double) hi)
        return hi;
    return (int) v;
}

} // namespace phasemath
} // namespace kvn
