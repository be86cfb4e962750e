/*
 * Checks curves of delay over time, both counted in samples, from single lookups up to the verdict
 * on a set of measured points. The first tests build small curves by hand with curveOf and query,
 * cut, extend or bend them. The later ones generate points with pointsAlong, pass them to
 * classifyDelayCurve and compare the status text, the number of knots and the outlier counts. Each
 * test builds its own data, so the tests can run in any order and share just the sample rate and
 * the two helpers.
 */
#include "dsp/DelayCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace kvn
{
namespace
{

constexpr double rate = 48000.0;

// Fills both lists unchecked, so a test can also build a curve whose lists differ in length or
// whose times go backwards.
DelayCurve curveOf (std::vector<double> times, std::vector<double> delays)
{
    DelayCurve c;
    c.times = std::move (times);
    c.delays = std::move (delays);
    return c;
}

/** Points every `stepSeconds` over [0, seconds) with delay f(t in seconds). */
template <typename Function>
DelayPoints pointsAlong (double seconds, double stepSeconds, Function f)
{
    DelayPoints points;
    // The end is exclusive: 20 s in steps of 0.5 s give 40 points, the last at 19.5 s. The
    // function f gets seconds, while the stored time is in samples.
    for (double t = 0.0; t < seconds; t += stepSeconds)
        points.emplace_back (t * rate, f (t));
    return points;
}

TEST (DelayCurve, ValueAtClampsAndInterpolates)
{
    const auto c = curveOf ({ 0.0, 10.0, 20.0 }, { 1.0, 3.0, 2.0 });
    // A curve without knots answers 0 instead of reading past its empty lists.
    EXPECT_DOUBLE_EQ (DelayCurve().valueAt (5.0), 0.0);
    EXPECT_DOUBLE_EQ (c.valueAt (-5.0), 1.0);
    EXPECT_DOUBLE_EQ (c.valueAt (0.0), 1.0);
    // Halfway between the knots at 0 and 10: 1 + 0.5 * (3 - 1) = 2. Positions outside the knots
    // take the nearest end's delay.
    EXPECT_DOUBLE_EQ (c.valueAt (5.0), 2.0);
    EXPECT_DOUBLE_EQ (c.valueAt (10.0), 3.0);
    EXPECT_DOUBLE_EQ (c.valueAt (15.0), 2.5);
    EXPECT_DOUBLE_EQ (c.valueAt (25.0), 2.0);

    // Mismatched or unordered knots (a damaged stored curve) stay in range.
    const auto uneven = curveOf ({ 0.0, 10.0, 20.0 }, { 1.0, 3.0 });
    // Three times but two delays: the lookup must stop at the last delay present, 3, and not read
    // a third.
    EXPECT_DOUBLE_EQ (uneven.valueAt (30.0), 3.0);
    const auto unordered = curveOf ({ 0.0, 20.0, 10.0, 30.0 }, { 0.0, 1.0, 2.0, 3.0 });
    EXPECT_TRUE (std::isfinite (unordered.valueAt (15.0)));
    EXPECT_TRUE (std::isnan (c.valueAt (std::numeric_limits<double>::quiet_NaN())));
}

TEST (DelayCurve, FlatSliceAndExtend)
{
    // Start and end coincide, so the second knot moves one sample on, to 101. The two times stay
    // distinct and interpolation never divides by zero.
    const auto flat = makeFlatDelayCurve (100.0, 100.0, 3.0);
    EXPECT_EQ (flat.times, (std::vector<double>{ 100.0, 101.0 }));
    EXPECT_EQ (flat.delays, (std::vector<double>{ 3.0, 3.0 }));

    const auto c = curveOf ({ 0.0, 50.5, 100.0 }, { 0.0, 5.05, 10.0 });
    const auto slice = sliceDelayCurve (c, 50.0, 60.0);
    // The knot at 50.5 lies inside the slice but only half a sample from its start, so it is left
    // out. In the wider slice from 20 to 80 it is kept.
    EXPECT_EQ (slice.times, (std::vector<double>{ 50.0, 60.0 }));
    EXPECT_NEAR (slice.delays[0], 5.0, 1e-12);
    EXPECT_NEAR (slice.delays[1], 6.0, 1e-12);
    EXPECT_EQ (sliceDelayCurve (c, 20.0, 80.0).times, (std::vector<double>{ 20.0, 50.5, 80.0 }));
    EXPECT_TRUE (sliceDelayCurve (c, 60.0, 60.0).empty());
    EXPECT_TRUE (sliceDelayCurve (DelayCurve(), 0.0, 10.0).empty());

    auto extended = c;
    extended.extendTo (-10.0, 110.0);
    EXPECT_EQ (extended.times, (std::vector<double>{ -10.0, 0.0, 50.5, 100.0, 110.0 }));
    // The end delays are held, not extrapolated: the slope of 0.1 would give -1 at -10 and 11 at
    // 110.
    EXPECT_EQ (extended.delays.front(), 0.0);
    EXPECT_EQ (extended.delays.back(), 10.0);
    auto inside = c;
    inside.extendTo (10.0, 90.0);
    // A range inside the curve neither trims it nor adds knots.
    EXPECT_EQ (inside.times, c.times);
    DelayCurve none;
    none.extendTo (0.0, 1.0);
    EXPECT_TRUE (none.empty());
}

TEST (DelayCurve, MedianFigures)
{
    // The steps between neighbours are 3, 2 and 6, whose median is 3. Their sign and the spacing
    // of the times play no part.
    EXPECT_DOUBLE_EQ (medianStepSize (curveOf ({ 0, 1, 2, 3 }, { 1, 4, 2, 8 })), 3.0);
    EXPECT_DOUBLE_EQ (medianStepSize (curveOf ({ 0 }, { 1 })), 0.0);
    EXPECT_DOUBLE_EQ (medianStepSize (std::vector<double>{ 1, 4, 2, 8 }), 3.0);

    // The deviations from the median 2 are 1, 0 and 1, with a median of 1. The expected 0 shows
    // that three points are too few for a figure, while the four below are enough.
    EXPECT_DOUBLE_EQ (medianAbsDeviation ({ { 0, 1 }, { 1, 2 }, { 2, 3 } }), 0.0);
    // Values 1, 2, 4, 10: upper median 4, deviations 3, 2, 0, 6 -> upper median 3.
    EXPECT_DOUBLE_EQ (medianAbsDeviation ({ { 0, 1 }, { 1, 2 }, { 2, 4 }, { 3, 10 } }), 3.0);
    // Unsorted input with an even count: of 1, 2, 3, 4 the upper of the two middle values is
    // taken, not their mean of 2.5.
    EXPECT_DOUBLE_EQ (upperMedian ({ 4, 1, 3, 2 }), 3.0);
    EXPECT_DOUBLE_EQ (upperMedian ({}), 0.0);

    // NaN compares false with everything, which breaks the ordering std::sort relies on, so the
    // sort has to place such times explicitly, at the back.
    DelayPoints points{ { 3, 0 }, { 1, 1 }, { std::numeric_limits<double>::quiet_NaN(), 2 }, { 2, 3 } };
    sortPointsByTime (points);
    EXPECT_EQ (points[0].first, 1.0);
    EXPECT_EQ (points[2].first, 3.0);
    EXPECT_TRUE (std::isnan (points[3].first));
}

TEST (DelayCurve, BendEdgeAtTheEndReplacesTheLastStretch)
{
    DelayCurve c;
    for (int s = 0; s <= 12; ++s)
    {
        c.times.push_back (s * rate);
        c.delays.push_back (2.0);
    }

    const double edge = 10.0 * rate, window = 0.22 * rate;
    c.bendEdge (true, edge, 6.0, window);

    // Must be an ASSERT, as the indices below would read out of bounds in a shorter curve. The
    // ramp starts at 9.78 s, so the old knots at 10, 11 and 12 s are gone.
    ASSERT_EQ (c.size(), 10u + 9u); // knots 0..9 s kept, 9 ramp knots
    EXPECT_DOUBLE_EQ (c.times[9], 9.0 * rate);
    EXPECT_DOUBLE_EQ (c.times[10], edge - window);
    EXPECT_DOUBLE_EQ (c.times.back(), edge);
    EXPECT_DOUBLE_EQ (c.delays[10], 2.0);
    EXPECT_DOUBLE_EQ (c.delays.back(), 6.0);
    EXPECT_DOUBLE_EQ (c.delays[14], 4.0); // the middle of the smooth ramp
    // One second past the edge the old curve had a knot at 2. Now the last ramp knot is the end,
    // and its 6 is held.
    EXPECT_DOUBLE_EQ (c.valueAt (edge + rate), 6.0);

    DelayCurve start = makeFlatDelayCurve (0.0, 10.0 * rate, 1.0);
    start.bendEdge (false, 0.0, -3.0, 0.08 * rate);
    EXPECT_DOUBLE_EQ (start.valueAt (0.0), -3.0);
    // At the start edge the ramp runs the other way: -3 at the edge, back to the old delay of 1
    // after the window of 3840 samples.
    EXPECT_DOUBLE_EQ (start.valueAt (0.08 * rate), 1.0);
    EXPECT_DOUBLE_EQ (start.times.back(), 10.0 * rate);

    auto untouched = makeFlatDelayCurve (0.0, 10.0, 1.0);
    // A window of zero or NaN leaves no ramp to build, so the call must change nothing.
    untouched.bendEdge (true, 10.0, 5.0, 0.0);
    untouched.bendEdge (true, 10.0, 5.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (untouched.delays, (std::vector<double>{ 1.0, 1.0 }));
}

struct ClassifyCase
{
    const char* name;
    DelayPoints points;
    double start;
    double end;
    double staticDelay;
    double rate;
    std::string status;
    // 0 means that no curve results, 2 a flat one at the static delay, and more a curve that
    // follows the points.
    size_t knots; ///< knots of the resulting curve
};

TEST (DelayCurve, ClassificationVerdicts)
{
    const double minute = 60.0;
    const auto constant = [] (double v) { return [v] (double) { return v; }; };
    const auto drift = [] (double t) { return 10.0 + 3.0 * std::sin (2.0 * std::numbers::pi * t / 20.0); };
    // Scatter of +-2.5 samples around 9 that the smoothing cannot remove.
    const auto scatter = [] (double t)
    {
        const auto i = (uint32_t) std::llround (t / 0.5);
        return 9.0 + 2.5 * std::sin (i * 2.399963);
    };
    const auto slow = [] (double t) { return 10.0 + 8.0 * t / 120.0; };
    // Alternates between 0 and 7 from point to point, so each step is 7 samples.
    const auto fast = [] (double t) { return ((int) std::llround (t / 0.5)) % 2 == 0 ? 0.0 : 7.0; };

    // Within these rows `rate` is the 48 kHz constant, not the struct's field. The real drift over
    // 40 s yields 161 knots: one each 0.25 s, plus the one at the start.
    const ClassifyCase cases[] = {
        { "two points", { { 0, 1 }, { rate, 1 } }, 0, 10 * rate, 1, rate, "too few points", 0 },
        { "empty range", pointsAlong (10, 0.5, constant (1)), 5 * rate, 5 * rate, 1, rate, "too few points", 0 },
        { "no rate", pointsAlong (10, 0.5, constant (1)), 0, 10 * rate, 1, 0.0, "too few points", 0 },
        { "negative rate", pointsAlong (10, 0.5, constant (1)), 0, 10 * rate, 1, -rate, "too few points", 0 },
        { "non-finite rate", pointsAlong (10, 0.5, constant (1)), 0, 10 * rate, 1, std::numeric_limits<double>::infinity(),
          "too few points", 0 },
        { "three points near static", { { 0, 5 }, { rate, 5 }, { 2 * rate, 5 } }, 0, 10 * rate, 0, rate, "too few points, static kept", 2 },
        { "three points far from static", { { 0, 9 }, { rate, 9 }, { 2 * rate, 9 } }, 0, 10 * rate, 0, rate, "too few points", 0 },
        { "steps too large", pointsAlong (20, 0.5, fast), 0, 20 * rate, 3, rate, "too fast", 0 },
        { "constant at the static delay", pointsAlong (20, 0.5, constant (4)), 0, 20 * rate, 4, rate, "flat", 2 },
        { "constant away from static", pointsAlong (20, 0.5, constant (14)), 0, 20 * rate, 4, rate, "not the static delay", 0 },
        { "scatter", pointsAlong (20, 0.5, scatter), 0, 20 * rate, 9, rate, "within noise", 2 },
        { "real drift", pointsAlong (40, 0.5, drift), 0, 40 * rate, 10, rate, "measured", 161 },
        { "slow drift over minutes", pointsAlong (2 * minute, 0.5, slow), 0, 2 * minute * rate, 14, rate, "slow wander", 2 },
    };

    for (const auto& c : cases)
    {
        const auto fit = classifyDelayCurve (c.points, c.start, c.end, c.staticDelay, c.rate, -1.0);
        EXPECT_EQ (std::string (fit.status), c.status) << c.name;
        EXPECT_EQ (fit.curve.size(), c.knots) << c.name;
        // Counts the points handed in, even when the range or the rate is unusable.
        EXPECT_EQ (fit.pointCount, (int32_t) c.points.size()) << c.name;
        if (c.knots == 2)
        {
            EXPECT_EQ (fit.curve.times.front(), c.start) << c.name;
            EXPECT_EQ (fit.curve.delays.front(), c.staticDelay) << c.name;
            EXPECT_EQ (fit.smoothRange, 0.0) << c.name;
        }
    }
}

TEST (DelayCurve, NoiseFigureWidensTheNoiseBand)
{
    // A genuine 4-sample wander counts as noise once the caller says the
    // measurement scatters by 3 samples.
    const auto wander = pointsAlong (40, 0.5, [] (double t) { return 10.0 + 2.0 * std::sin (2.0 * std::numbers::pi * t / 20.0); });
    EXPECT_EQ (std::string (classifyDelayCurve (wander, 0, 40 * rate, 10, rate, -1.0).status), "measured");
    EXPECT_EQ (std::string (classifyDelayCurve (wander, 0, 40 * rate, 10, rate, 3.0).status), "within noise");
}

TEST (DelayCurve, OutliersNeedFourNeighboursWithinAQuarterSecondMore)
{
    // Six points inside 1.25 s, one of them 5 samples off: rejected.
    DelayPoints dense{ { 0, 2 }, { 0.2 * rate, 2 }, { 0.4 * rate, 7 }, { 0.6 * rate, 2 }, { 0.8 * rate, 2 }, { 1.0 * rate, 2 } };
    auto fit = classifyDelayCurve (dense, 0, rate, 2, rate, -1.0);
    EXPECT_EQ (fit.outliers, 1);
    EXPECT_EQ (fit.keptPoints, 5);
    // The raw range still includes the rejected point: 7 - 2 = 5.
    EXPECT_DOUBLE_EQ (fit.rawRange, 5.0);

    // Four points within reach (the point and three neighbours): it stays.
    DelayPoints sparse{ { 0, 2 }, { 0.4 * rate, 7 }, { 0.8 * rate, 2 }, { 1.2 * rate, 2 }, { 5 * rate, 2 } };
    fit = classifyDelayCurve (sparse, 0, 5 * rate, 2, rate, -1.0);
    EXPECT_EQ (fit.outliers, 0);
    // The point exactly at the end of the range counts as inside it.
    EXPECT_EQ (fit.keptPoints, 5);
}

TEST (DelayCurve, SmoothedKnotsOnlyWherePointsLie)
{
    // Points drifting over the first 10 s of a 100 s span.
    const auto points = pointsAlong (10, 0.1, [] (double t) { return 2.0 + 0.8 * t; });
    const auto fit = classifyDelayCurve (points, 0, 100 * rate, 6, rate, -1.0);
    // Stops here on another verdict, since front() and back() on an empty curve are undefined.
    ASSERT_EQ (std::string (fit.status), "measured");
    EXPECT_DOUBLE_EQ (fit.curve.times.front(), 0.0);
    // The last point is at 9.9 s; knots reach 3 sigma = 1.35 s beyond it.
    EXPECT_LE (fit.curve.times.back(), (9.9 + 1.35) * rate);
    // With knots 0.25 s apart from 0, the two bounds leave just the knot at 11.25 s as the last
    // one.
    EXPECT_GT (fit.curve.times.back(), 11.0 * rate);
    for (size_t i = 1; i < fit.curve.size(); ++i)
        EXPECT_NEAR (fit.curve.times[i] - fit.curve.times[i - 1], 0.25 * rate, 1e-6);
}

TEST (DelayCurve, OscillationTest)
{
    const auto sine = pointsAlong (60, 0.25, [] (double t) { return 5.0 + 2.0 * std::sin (2.0 * std::numbers::pi * t / 4.0); });
    EXPECT_TRUE (findDelayOscillation (sine, rate));
    const auto ramp = pointsAlong (60, 0.25, [] (double t) { return 0.1 * t; });
    EXPECT_FALSE (findDelayOscillation (ramp, rate));
    EXPECT_FALSE (findDelayOscillation (sine, 0.0));
    // Seven points of the same sine cover 1.5 s of its 4 s period, too little to report an
    // oscillation.
    EXPECT_FALSE (findDelayOscillation (DelayPoints (sine.begin(), sine.begin() + 7), rate));
}

} // namespace
} // namespace kvn
