/*
 * Implements delay curves, stored as parallel lists of knot times and delays, and the decision
 * whether measured delay points deserve one. The curve methods interpolate, extend and bend edges,
 * holding the outer values constant beyond the knots. The classifier sorts the points, drops
 * outliers, smooths the rest onto a grid and then tests the result against scatter, coherence and
 * slow drift, asking the oscillation search for help on long spans. Its outcome is a smoothed
 * curve, a flat one at the static delay, or just a status with an empty curve. Times are in
 * samples, and the knots have to be in ascending order.
 */
#include "dsp/DelayCurve.h"

#include "dsp/PhaseMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvn
{

using phasemath::smoothstep;

double DelayCurve::valueAt (double t) const
{
    const auto n = size();
    if (n == 0)
        return 0.0;
    if (t <= times[0])
        return delays[0];
    if (t >= times[n - 1])
        return delays[n - 1];

    const auto first = times.begin();
    // Finds the first knot after t, so a time exactly on a knot starts the segment to its right:
    // with knots at 0, 10 and 20, t = 10 gives index 2.
    auto i = (size_t) (std::upper_bound (first, first + (ptrdiff_t) n, t) - first);
    i = std::clamp (i, (size_t) 1, n - 1);

    const double t0 = times[i - 1];
    const double span = times[i] - t0;
    // Knots sharing one time would otherwise divide by zero.
    if (!(span > 0.0))
        return delays[i - 1];
    return delays[i - 1] + (delays[i] - delays[i - 1]) * (t - t0) / span;
}

void DelayCurve::extendTo (double a, double b)
{
    const auto n = size();
    if (n == 0)
        return;

    // Both lists are cut to the common size first, so that the inserts below keep times and delays
    // paired.
    times.resize (n);
    delays.resize (n);

    if (a < times.front())
    {
        times.insert (times.begin(), a);
        delays.insert (delays.begin(), delays.front());
    }
    if (b > times.back())
    {
        times.push_back (b);
        delays.push_back (delays.back());
    }
}

// Replaces the part of the curve within the window of one edge by a smooth ramp that reaches the
// target exactly at edgeTime. Knots outside the window keep their values, and an empty curve or a
// window that is not positive changes nothing.
void DelayCurve::bendEdge (bool atEnd, double edgeTime, double target, double window)
{
    if (!(window > 0.0) || empty())
        return;

    double s = 0.0;
    if (atEnd)
    {
        extendTo (times.front(), edgeTime);
        s = edgeTime - window;
    }
    else
    {
        extendTo (edgeTime, times.back());
        s = edgeTime + window;
    }

    // The ramp must start from the old curve's value at the inner end of the window, or the bend
    // would itself cause a jump there. It is read after extending and before any knot is replaced.
    const double base = valueAt (s);
    const auto n = size();
    constexpr int rampKnots = 9;

    DelayCurve bent;
    bent.times.reserve (n + rampKnots);
    bent.delays.reserve (n + rampKnots);

    if (atEnd)
    {
        for (size_t i = 0; i < n; ++i)
        {
            // The small margin drops a knot lying practically at s, which the ramp's own first
            // knot replaces.
            if (times[i] < s - 1e-6)
            {
                bent.times.push_back (times[i]);
                bent.delays.push_back (delays[i]);
            }
        }
        for (int r = 0; r < rampKnots; ++r)
        {
            // Nine knots in steps of 1/8 run from 0 to 1 inclusive, so both ends of the ramp are
            // hit exactly. From base 2 to target 4 the middle knot is at 3.
            const double g = r * 0.125;
            bent.times.push_back (s + (edgeTime - s) * g);
            bent.delays.push_back (base + (target - base) * smoothstep (g));
        }
    }
    else
    {
        for (int r = 0; r < rampKnots; ++r)
        {
            const double g = r * 0.125;
            bent.times.push_back (edgeTime + (s - edgeTime) * g);
            bent.delays.push_back (target + (base - target) * smoothstep (g));
        }
        for (size_t i = 0; i < n; ++i)
        {
            if (times[i] > s + 1e-6)
            {
                bent.times.push_back (times[i]);
                bent.delays.push_back (delays[i]);
            }
        }
    }

    *this = std::move (bent);
}

DelayCurve makeFlatDelayCurve (double t0, double t1, double value)
{
    DelayCurve c;
    // An end that is not after the start is moved to one sample past it, so the curve keeps a
    // positive length.
    c.times = { t0, t1 > t0 ? t1 : t0 + 1.0 };
    c.delays = { value, value };
    return c;
}

DelayCurve sliceDelayCurve (const DelayCurve& c, double a, double b)
{
    DelayCurve out;
    if (!(a < b) || c.empty())
        return out;

    out.times.push_back (a);
    out.delays.push_back (c.valueAt (a));
    for (size_t i = 0; i < c.size(); ++i)
    {
        // Knots within one sample of a cut are left out, because the cuts get their own
        // interpolated knots and near duplicates would make very steep segments.
        if (c.times[i] > a + 1.0 && c.times[i] < b - 1.0)
        {
            out.times.push_back (c.times[i]);
            out.delays.push_back (c.delays[i]);
        }
    }
    out.times.push_back (b);
    out.delays.push_back (c.valueAt (b));
    return out;
}

// Takes its argument by value because the selection reorders it. For an even count the upper of
// the two middle values is returned: 1, 2, 3, 4 gives 3.
double upperMedian (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto mid = values.begin() + (ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), mid, values.end());
    return *mid;
}

double medianAbsDeviation (const DelayPoints& points)
{
    if (points.size() < 4)
        return 0.0;

    std::vector<double> values;
    values.reserve (points.size());
    for (const auto& p : points)
        values.push_back (p.second);

    const double m = upperMedian (values);
    for (auto& v : values)
        v = std::abs (v - m);
    return upperMedian (std::move (values));
}

// Works on neighbours in the given order, so callers pass delays sorted by time. The values 1, 3,
// 4 have steps 2 and 1, and the upper median is 2.
double medianStepSize (const std::vector<double>& values)
{
    if (values.size() < 2)
        return 0.0;

    std::vector<double> steps;
    steps.reserve (values.size() - 1);
    for (size_t i = 1; i < values.size(); ++i)
        steps.push_back (std::abs (values[i] - values[i - 1]));
    return upperMedian (std::move (steps));
}

double medianStepSize (const DelayCurve& curve)
{
    return medianStepSize (std::vector<double> (curve.delays.begin(), curve.delays.begin() + (ptrdiff_t) curve.size()));
}

void sortPointsByTime (DelayPoints& points)
{
    // A NaN time would break the ordering the sort relies on; it sorts last.
    const auto key = [] (double t) { return std::isnan (t) ? std::numeric_limits<double>::infinity() : t; };
    std::sort (points.begin(), points.end(), [&] (const auto& a, const auto& b) { return key (a.first) < key (b.first); });
}

static void dropNonFinitePoints (DelayPoints& points)
{
    std::erase_if (points, [] (const auto& p) { return !std::isfinite (p.first) || !std::isfinite (p.second); });
}

// Tries a fixed list of periods and fits a sine and a cosine to the detrended delays by least
// squares for each. The first period with enough amplitude and enough explained energy ends the
// search. The input is copied, so the caller's points keep their order.
bool findDelayOscillation (const DelayPoints& input, double sampleRate)
{
    if (!(sampleRate > 0.0) || !std::isfinite (sampleRate))
        return false;

    auto points = input;
    dropNonFinitePoints (points);
    if (points.size() < 8)
        return false;

    sortPointsByTime (points);
    const auto n = points.size();
    const double span = (points.back().first - points.front().first) / sampleRate;

    // Residuals against a 16-second running median, so that only the periodic
    // part of the drift remains.
    std::vector<double> residuals (n);
    std::vector<double> near;
    near.reserve (n);
    for (size_t i = 0; i < n; ++i)
    {
        // The neighbourhood includes the point itself, so its median is never taken from an empty
        // list.
        near.clear();
        for (const auto& q : points)
            if (std::abs (q.first - points[i].first) <= 16.0 * sampleRate)
                near.push_back (q.second);
        residuals[i] = points[i].second - upperMedian (near);
    }

    double mean = 0.0;
    for (auto r : residuals)
        mean += r;
    mean /= (double) n;

    double energy = 0.0;
    for (auto& r : residuals)
    {
        // The fit has no constant term, so a leftover offset would count as unexplained energy.
        r -= mean;
        energy += r * r;
    }
    // Without any movement there is nothing to explain, and the ratio below would divide by almost
    // zero.
    if (energy < 1e-9)
        return false;

    for (const double period : { 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0, 12.0 })
    {
        // The points must cover one and a quarter periods: a period of 8 seconds needs a span of
        // 10.
        if (1.25 * period > span)
            continue;

        double sss = 0.0, scc = 0.0, ssc = 0.0, srs = 0.0, src = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            const double phi = phasemath::twoPi * points[i].first / (sampleRate * period);
            const double s = std::sin (phi), c = std::cos (phi);
            sss += s * s;
            scc += c * c;
            ssc += s * c;
            srs += residuals[i] * s;
            src += residuals[i] * c;
        }

        // The determinant vanishes when the points cannot tell sine from cosine, for example when
        // they lie exactly half a period apart.
        const double det = sss * scc - ssc * ssc;
        if (std::abs (det) < 1e-9)
            continue;

        // Solves the two normal equations for the sine and cosine amplitudes a and b.
        const double a = (scc * srs - ssc * src) / det;
        const double b = (sss * src - ssc * srs) / det;

        double rest = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            const double phi = phasemath::twoPi * points[i].first / (sampleRate * period);
            const double e = residuals[i] - a * std::sin (phi) - b * std::cos (phi);
            rest += e * e;
        }

        // The swing must reach one sample and take away at least 35 percent of the energy. With
        // energy 100 and a rest of 60 the share is 0.4, which passes.
        if (std::hypot (a, b) >= 1.0 && 1.0 - rest / energy >= 0.35)
            return true;
    }

    return false;
}

namespace
{
double rangeOf (const std::vector<double>& v)
{
    if (v.empty())
        return 0.0;
    const auto [lo, hi] = std::minmax_element (v.begin(), v.end());
    return *hi - *lo;
}
} // namespace

// Checks run from cheap and decisive to fine, and the first that applies sets the status. The
// curve stays empty unless the static delay is kept or the points count as measured, so callers
// can tell a rejected measurement by its empty curve.
DelayCurveFit classifyDelayCurve (DelayPoints points, double startTime, double endTime, double staticDelay, double sampleRate, double noise)
{
    DelayCurveFit fit;
    // Counted before the non-finite points are dropped, so it states how many came in.
    fit.pointCount = (int32_t) std::min (points.size(), (size_t) std::numeric_limits<int32_t>::max());

    dropNonFinitePoints (points);
    if (!(startTime < endTime) || !(sampleRate > 0.0) || !std::isfinite (sampleRate) || !std::isfinite (endTime - startTime)
        || points.size() <= 2)
    {
        fit.status = "too few points";
        return fit;
    }

    // Overwrites the median and range found so far, so that the record agrees with the flat curve
    // it carries.
    const auto keepStatic = [&] (const char* text)
    {
        fit.status = text;
        fit.medianDelay = staticDelay;
        fit.smoothRange = 0.0;
        fit.curve = makeFlatDelayCurve (startTime, endTime, staticDelay);
    };

    sortPointsByTime (points);
    {
        std::vector<double> all;
        all.reserve (points.size());
        for (const auto& p : points)
            all.push_back (p.second);
        // The raw range is taken before outlier removal and so includes the outliers.
        fit.rawRange = rangeOf (all);
    }

    // Outliers: a point far from the median of its 1.25-second neighbourhood.
    DelayPoints kept;
    kept.reserve (points.size());
    std::vector<double> near;
    for (const auto& p : points)
    {
        near.clear();
        for (const auto& q : points)
            if (std::abs (q.first - p.first) <= 1.25 * sampleRate)
                near.push_back (q.second);

        // With fewer than 5 points nearby, the point itself included, the median says too little
        // and the point is kept. Neighbours come from the full list, so an earlier removal does
        // not influence later decisions.
        if (near.size() >= 5 && std::abs (p.second - upperMedian (near)) > 4.0)
            ++fit.outliers;
        else
            kept.push_back (p);
    }
    fit.keptPoints = (int32_t) kept.size();

    std::vector<double> keptDelays;
    keptDelays.reserve (kept.size());
    for (const auto& p : kept)
        keptDelays.push_back (p.second);

    fit.medianDelay = kept.size() >= 3 ? upperMedian (keptDelays) : staticDelay;

    // Too few points for a curve can still confirm the static delay when their median lies within
    // 8 samples of it.
    if (kept.size() <= 3)
    {
        if (std::abs (fit.medianDelay - staticDelay) <= 8.0)
            keepStatic ("too few points, static kept");
        else
            fit.status = "too few points";
        return fit;
    }

    // Typical jumps of more than 6 samples between successive points are too rough for smoothing
    // to follow.
    if (medianStepSize (keptDelays) > 6.0)
    {
        fit.status = "too fast";
        return fit;
    }

    // Gaussian smoothing on a quarter-second grid, only where points lie.
    DelayCurve smooth;
    const double sigma = 0.45 * sampleRate;
    const double step = 0.25 * sampleRate;
    for (double t = startTime; t <= endTime + 1e-6; t += step)
    {
        double weightSum = 0.0, valueSum = 0.0;
        for (const auto& p : kept)
        {
            const double d = p.first - t;
            if (std::abs (d) <= 3.0 * sigma)
            {
                const double w = std::exp (-0.5 * (d / sigma) * (d / sigma));
                weightSum += w;
                valueSum += w * p.second;
            }
        }
        // A grid time with no point within three sigma, 1.35 seconds, gets no knot, and
        // interpolation later bridges the gap.
        if (weightSum >= 1e-9)
        {
            smooth.times.push_back (t);
            smooth.delays.push_back (valueSum / weightSum);
        }
        if (t + step == t)
            break; // a step too small to advance on this time scale
    }

    if (smooth.empty())
    {
        fit.status = "no coverage";
        return fit;
    }
    // Measured on the smoothed curve, so single scattered points hardly affect the decisions
    // below.
    fit.smoothRange = rangeOf (smooth.delays);

    double mean = 0.0;
    for (auto d : keptDelays)
        mean += d;
    mean /= (double) keptDelays.size();

    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < keptDelays.size(); ++i)
    {
        const double di = keptDelays[i] - mean;
        den += di * di;
        if (i + 1 < keptDelays.size())
            num += di * (keptDelays[i + 1] - mean);
    }
    // Correlation of each delay with its successor: near 1 for a steady drift, low or negative for
    // scatter. Delays 1, -1, 1, -1 give -3 / 4. Identical delays have no variance and count as 0.
    const double rho = den > 1e-12 ? num / den : 0.0;
    const double span = (kept.back().first - kept.front().first) / sampleRate;
    // Has to be computed before keepStatic can run, which sets the median to the static delay.
    const double dev = std::abs (fit.medianDelay - staticDelay);

    std::vector<double> deviations;
    deviations.reserve (keptDelays.size());
    for (auto d : keptDelays)
        deviations.push_back (std::abs (d - fit.medianDelay));
    const double mad = upperMedian (std::move (deviations));
    // A negative noise figure is ignored, and a given one can only raise the scatter, not lower
    // it.
    const double scatter = noise >= 0.0 ? std::max (noise, mad) : mad;

    const double s = fit.smoothRange;
    // Falls back to the static delay only if the measured median lies within 8 samples of it.
    // Otherwise the reason is recorded and no curve is given.
    const auto staticOrText = [&] (const char* text)
    {
        if (dev <= 8.0)
            keepStatic (text);
        else
            fit.status = text;
    };

    // A movement no larger than twice the scatter is not trusted. With scatter 3 the limit is 6,
    // so a range of 5 is noise and one of 7 goes on to the later tests. From 12 samples on,
    // scatter no longer rules a movement out.
    if (s > 1.0 && s < 12.0 && s <= std::max (2.0 * scatter, 1.0))
        staticOrText ("within noise");
    else if (s <= 1.0)
    {
        if (dev <= 8.0)
            keepStatic ("flat");
        else
            fit.status = "not the static delay";
    }
    else if (rho < 0.4)
        staticOrText ("incoherent");
    else if (span > 60.0 && !findDelayOscillation (kept, sampleRate) && s < 20.0)
        staticOrText ("slow wander");
    else
    {
        fit.status = "measured";
        // The smoothed knots are handed over without copying. Nothing below reads them.
        fit.curve = std::move (smooth);
    }

    return fit;
}

} // namespace kvn
