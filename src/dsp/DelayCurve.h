#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvn
{

/** A delay over time: knots of (time, delay), both in samples.

    Built once and then shared read-only as std::shared_ptr<const DelayCurve>;
    the mutating members are for the code that builds a curve. Between knots
    the delay is interpolated linearly; before the first and after the last
    knot it holds the end value. An empty curve reads 0.
*/
struct DelayCurve
{
    std::vector<double> times;  ///< knot times, samples, ascending
    std::vector<double> delays; ///< delay at each knot, samples

    /** Knots in use: the shorter of the two vectors. */
    size_t size() const { return std::min (times.size(), delays.size()); }
    bool empty() const { return size() == 0; }

    /** The delay at time t (samples). */
    double valueAt (double t) const;

    /** On a curve with knots: puts a knot (a, first delay) in front when a is
        before the first knot and (b, last delay) at the back when b is after
        the last one. An empty curve stays empty. */
    void extendTo (double a, double b);

    /** Reshapes the curve near one edge so that it reaches `target` at
        `edgeTime`: over `window` samples before the edge (atEnd) or after it
        (at the start) the curve is replaced by nine knots that ease from its
        own value into the target. Nothing happens on an empty curve or with a
        window that is not positive. */
    void bendEdge (bool atEnd, double edgeTime, double target, double window);
};

/** (time, value) pairs, both in samples: the delay measurements along a file. */
using DelayPoints = std::vector<std::pair<double, double>>;

/** The outcome of `classifyDelayCurve`. */
struct DelayCurveFit
{
    DelayCurve curve;             ///< smoothed curve, flat curve at the static delay, or empty
    int32_t pointCount = 0;       ///< points given
    int32_t keptPoints = 0;       ///< points left after the outlier test
    int32_t outliers = 0;         ///< points rejected by the outlier test
    double rawRange = 0.0;        ///< max - min of all given delays, samples
    double smoothRange = 0.0;     ///< max - min of the smoothed curve; 0 when the static delay was kept
    double medianDelay = 0.0;     ///< upper median of the kept delays, or the static delay
    const char* status = "empty"; ///< one of the fixed verdict texts; the window matches them
};

/** Two knots (t0, value) and (t1, value); t1 becomes t0 + 1 when it is not
    after t0. */
DelayCurve makeFlatDelayCurve (double t0, double t1, double value);

/** The part of c between a and b: knots at a and b with c's values there and
    every knot of c more than one sample inside (a, b). Empty unless a < b and
    c has knots. */
DelayCurve sliceDelayCurve (const DelayCurve& c, double a, double b);

/** Decides whether measured (time, delay) points show a real drift between
    `startTime` and `endTime` (samples) and returns its smoothed curve, or the
    static delay, with a status text. `sampleRate` converts seconds to
    samples; `noise` is the caller's estimate of the measurement scatter in
    samples, negative when it has none. Points with a non-finite time or delay
    are ignored. Never fails; pure function, any thread. */
DelayCurveFit classifyDelayCurve (DelayPoints points, double startTime, double endTime, double staticDelay, double sampleRate,
                                  double noise);

/** The element at index n/2 of the values in ascending order (the upper of
    the two middle values for an even count); 0 for no values. */
double upperMedian (std::vector<double> values);

/** Upper median of the absolute deviations of the values from their upper
    median; 0 for fewer than 4 pairs. */
double medianAbsDeviation (const DelayPoints& points);

/** Upper median of the absolute steps between consecutive delays; 0 for
    fewer than 2 knots. */
double medianStepSize (const DelayCurve& curve);

/** The same over a plain list of values. */
double medianStepSize (const std::vector<double>& values);

/** Sorts (time, value) pairs by time only (non-finite times last); the order
    of equal times is not defined. */
void sortPointsByTime (DelayPoints& points);

/** True when the points, less their 16-second running median, follow a sine
    of a period between 2 and 12 seconds with an amplitude of at least one
    sample and explain at least 35 % of the residual energy. */
bool findDelayOscillation (const DelayPoints& points, double sampleRate);

} // namespace kvn
