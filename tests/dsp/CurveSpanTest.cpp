/*
 * Exercises applyDelayCurves, which reworks the delay curves of consecutive spans in place. Each
 * curve is first stretched over its span, or made flat when it hardly varies; then each pair of
 * neighbours is joined where gap, overlap, polarity and the noJoin flag allow it. How a pair meets
 * depends on whether its curves are flat or varying, how far apart they are and whether both come
 * from the same file. The tests read the curves at the joint and away from it, and check the
 * report lines that same-file joins can write.
 */
#include "dsp/CurveSpan.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{

constexpr double rate = 48000.0;

// Takes seconds and stores samples at the file's own rate, even in the test that passes another
// rate to applyDelayCurves. sameFile describes the joint to the following span, so tests set it on
// the first span of a pair. Polarity and noJoin keep their defaults.
CurveSpan span (double startSeconds, double endSeconds, DelayCurve curve, bool sameFile = false)
{
    CurveSpan s;
    s.start = startSeconds * rate;
    s.end = endSeconds * rate;
    s.sameFile = sameFile;
    s.curve = std::move (curve);
    return s;
}

DelayCurve flatAt (double startSeconds, double endSeconds, double value)
{
    return makeFlatDelayCurve (startSeconds * rate, endSeconds * rate, value);
}

/** A ramp from a to b over [startSeconds, endSeconds]. */
DelayCurve ramp (double startSeconds, double endSeconds, double a, double b)
{
    // Two points are enough, as valueAt interpolates between them: ramp (0, 4, 0.0, 2.0) has the
    // value 1.96 at 3.92 s.
    DelayCurve c;
    c.times = { startSeconds * rate, endSeconds * rate };
    c.delays = { a, b };
    return c;
}

TEST (CurveSpan, NearlyFlatCurveBecomesFlatOverItsSpan)
{
    // The delays differ by 0.4 at most, which counts as flat, while the ramp of 2 in the next test
    // does not. The points cover 1 to 3 s of a 4 s span, so both ends have to be moved outwards.
    DelayCurve c;
    c.times = { 1 * rate, 2 * rate, 3 * rate };
    c.delays = { 5.0, 5.4, 5.1 };
    std::vector<CurveSpan> spans{ span (0, 4, c) };
    applyDelayCurves (spans, rate, nullptr);

    EXPECT_EQ (spans[0].curve.times, (std::vector<double>{ 0.0, 4 * rate }));
    // Extended delays 5.0, 5.0, 5.4, 5.1, 5.1: upper median 5.1.
    EXPECT_EQ (spans[0].curve.delays, (std::vector<double>{ 5.1, 5.1 }));
}

TEST (CurveSpan, VaryingCurveIsExtendedOverItsSpan)
{
    std::vector<CurveSpan> spans{ span (0, 4, ramp (1, 3, 0, 2)) };
    applyDelayCurves (spans, rate, nullptr);
    // The end values are held outwards: a point with delay 0 is added at 0 s and one with delay 2
    // at 4 s, and the ramp between keeps its slope.
    EXPECT_EQ (spans[0].curve.times, (std::vector<double>{ 0.0, 1 * rate, 3 * rate, 4 * rate }));
    EXPECT_EQ (spans[0].curve.delays, (std::vector<double>{ 0, 0, 2, 2 }));
}

TEST (CurveSpan, SameFileFlatPairJoinsAtTheWeightedMeanAndReports)
{
    for (const bool sameFile : { true, false })
    {
        std::vector<CurveSpan> spans{ span (0, 2, flatAt (0, 2, 10.0), sameFile), span (2, 8, flatAt (2, 8, 10.3)) };
        std::vector<std::string> lines;
        applyDelayCurves (spans, rate, &lines);

        // Weighted by span length: (2 * 10.0 + 6 * 10.3) / 8 = 10.225. Reading the outer ends
        // shows that the whole spans moved, not just the joint.
        EXPECT_NEAR (spans[0].curve.valueAt (0), 10.225, 1e-12);
        EXPECT_NEAR (spans[1].curve.valueAt (8 * rate), 10.225, 1e-12);
        // Curves this close are joined in the same way across different files; only the report
        // line depends on the flag.
        if (sameFile)
            EXPECT_EQ (lines, (std::vector<std::string>{ "same-file join 0: flat 10.000000 and 10.300000 -> 10.225000" }));
        else
            EXPECT_TRUE (lines.empty());
    }
}

TEST (CurveSpan, FlatNeighboursByDistance)
{
    struct Case
    {
        double second;
        bool sameFile;
        double expectFirstEnd;
        double expectSecondStart;
        double expectFirstStart;
    };
    // Spans of 2 s and 6 s: a same-file pair always becomes flat at the
    // weighted mean; other pairs meet halfway when up to 15 samples apart.
    const Case cases[] = {
        { 30.0, false, 10.0, 30.0, 10.0 },
        { 15.0, false, 12.5, 12.5, 10.0 },
        { 30.0, true, 25.0, 25.0, 25.0 },
    };

    for (const auto& c : cases)
    {
        // The third case gives (2 * 10 + 6 * 30) / 8 = 25 over both spans. In the second the
        // curves meet at 12.5, yet the first still starts at 10.
        std::vector<CurveSpan> spans{ span (0, 2, flatAt (0, 2, 10.0), c.sameFile), span (2, 8, flatAt (2, 8, c.second)) };
        applyDelayCurves (spans, rate, nullptr);
        EXPECT_NEAR (spans[0].curve.valueAt (2 * rate), c.expectFirstEnd, 1e-9) << c.second << " " << c.sameFile;
        EXPECT_NEAR (spans[1].curve.valueAt (2 * rate), c.expectSecondStart, 1e-9) << c.second << " " << c.sameFile;
        EXPECT_NEAR (spans[0].curve.valueAt (0), c.expectFirstStart, 1e-9) << c.second << " " << c.sameFile;
    }

    // Meeting halfway bends over 0.22 s only.
    std::vector<CurveSpan> spans{ span (0, 2, flatAt (0, 2, 10.0)), span (2, 8, flatAt (2, 8, 15.0)) };
    applyDelayCurves (spans, rate, nullptr);
    // At 1.78 s and 2.22 s both curves are back at their own values, so the bend reaches no
    // further into either span.
    EXPECT_NEAR (spans[0].curve.valueAt ((2 - 0.22) * rate), 10.0, 1e-9);
    EXPECT_NEAR (spans[1].curve.valueAt ((2 + 0.22) * rate), 15.0, 1e-9);
}

TEST (CurveSpan, PairsTooFarApartOrUnlikeAreNotJoined)
{
    struct Case
    {
        const char* name;
        double secondStart;
        int secondPolarity;
        bool noJoin;
    };
    // Each row breaks one condition and keeps the others: a gap of 0.6 s, an overlap of 0.1 s,
    // opposite polarity, or the flag.
    const Case cases[] = {
        { "gap over half a second", 2.6, 1, false },
        { "overlap over 50 ms", 1.9, 1, false },
        { "other polarity", 2.0, -1, false },
        { "no join", 2.0, 1, true },
    };

    for (const auto& c : cases)
    {
        // The first span is marked sameFile, the strongest reason to join, so each condition is
        // shown to take precedence over it.
        std::vector<CurveSpan> spans{ span (0, 2, flatAt (0, 2, 10.0), true), span (c.secondStart, 8, flatAt (c.secondStart, 8, 10.3)) };
        spans[1].polarity = c.secondPolarity;
        spans[1].noJoin = c.noJoin;
        std::vector<std::string> lines;
        applyDelayCurves (spans, rate, &lines);
        EXPECT_DOUBLE_EQ (spans[0].curve.valueAt (0), 10.0) << c.name;
        EXPECT_DOUBLE_EQ (spans[1].curve.valueAt (8 * rate), 10.3) << c.name;
        EXPECT_TRUE (lines.empty()) << c.name;
    }

    // Just inside both limits the pair is joined.
    for (const double secondStart : { 2.5, 1.951 })
    {
        // A gap of exactly 0.5 s and an overlap of 49 ms. The flat values 10.0 and 10.3 can agree
        // at the outer ends only if both spans took the common mean.
        std::vector<CurveSpan> spans{ span (0, 2, flatAt (0, 2, 10.0)), span (secondStart, 8, flatAt (secondStart, 8, 10.3)) };
        applyDelayCurves (spans, rate, nullptr);
        EXPECT_NEAR (spans[0].curve.valueAt (0), spans[1].curve.valueAt (8 * rate), 1e-12) << secondStart;
    }
}

TEST (CurveSpan, SameFileJumpIsLimitedToTheLargerRange)
{
    // c rises 0 -> 1.2 and ends at 1.2; n starts at 4.2 and falls to 3.6:
    // a jump of 3 with ranges 1.2 and 0.6 is cut to 1.2 around its middle 2.7.
    std::vector<CurveSpan> spans{ span (0, 4, ramp (0, 4, 0.0, 1.2), true), span (4, 8, ramp (4, 8, 4.2, 3.6)) };
    std::vector<std::string> lines;
    applyDelayCurves (spans, rate, &lines);

    // Half of the allowed 1.2 lies on either side of the middle: 2.7 - 0.6 and 2.7 + 0.6.
    EXPECT_NEAR (spans[0].curve.valueAt (4 * rate), 2.1, 1e-12);
    EXPECT_NEAR (spans[1].curve.valueAt (4 * rate), 3.3, 1e-12);
    EXPECT_NEAR (spans[0].curve.valueAt (1 * rate), 0.3, 1e-12); // untouched before the ramp
    // The whole text is compared, so the wording, the six decimals and the index of the pair's
    // first span are all fixed here.
    EXPECT_EQ (lines, (std::vector<std::string>{ "same-file join 0: jump 3.000000 limited to 1.200000 (2.100000 / 3.300000)" }));
}

TEST (CurveSpan, VaryingCurvesBendTowardTheirNeighbour)
{
    // Only the first varies: its end bends to the flat neighbour over 80 ms.
    std::vector<CurveSpan> spans{ span (0, 4, ramp (0, 4, 0.0, 2.0)), span (4, 8, flatAt (4, 8, 5.0)) };
    applyDelayCurves (spans, rate, nullptr);
    // The varying curve covers the whole distance from 2 to 5 by itself; the flat one must keep
    // its two points unchanged. At 3.92 s the ramp still has its original value.
    EXPECT_NEAR (spans[0].curve.valueAt (4 * rate), 5.0, 1e-12);
    EXPECT_NEAR (spans[0].curve.valueAt ((4 - 0.08) * rate), 2.0 * (4 - 0.08) / 4, 1e-9);
    EXPECT_EQ (spans[1].curve.delays, (std::vector<double>{ 5.0, 5.0 }));

    // Only the second varies.
    spans = { span (0, 4, flatAt (0, 4, 5.0)), span (4, 8, ramp (4, 8, 0.0, 2.0)) };
    applyDelayCurves (spans, rate, nullptr);
    EXPECT_NEAR (spans[1].curve.valueAt (4 * rate), 5.0, 1e-12);
    EXPECT_EQ (spans[0].curve.delays, (std::vector<double>{ 5.0, 5.0 }));

    // Both vary: they meet halfway; a small same-file jump is handled alike.
    for (const bool sameFile : { false, true })
    {
        // The first ends at 2 and the second starts at 3. That jump of 1 is below the larger range
        // of 2, so even a same-file pair is not limited, and no line is written.
        spans = { span (0, 4, ramp (0, 4, 0.0, 2.0), sameFile), span (4, 8, ramp (4, 8, 3.0, 5.0)) };
        std::vector<std::string> lines;
        applyDelayCurves (spans, rate, &lines);
        EXPECT_NEAR (spans[0].curve.valueAt (4 * rate), 2.5, 1e-12);
        EXPECT_NEAR (spans[1].curve.valueAt (4 * rate), 2.5, 1e-12);
        EXPECT_TRUE (lines.empty());
    }
}

TEST (CurveSpan, NothingHappensWithoutARate)
{
    // NaN compares false with everything, so a guard written as rate <= 0 would let it through;
    // the check has to ask for a rate above zero.
    for (const double badRate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        // With a valid rate this curve would change, since it covers only 1 to 1.5 s of its 2 s
        // span, and the same-file pair would write a line. Unchanged times and no lines therefore
        // show that nothing ran.
        std::vector<CurveSpan> spans{ span (0, 2, ramp (1, 1.5, 3.0, 3.1), true), span (2, 8, flatAt (2, 8, 10.3)) };
        const auto before = spans[0].curve.times;
        std::vector<std::string> lines;
        applyDelayCurves (spans, badRate, &lines);
        EXPECT_EQ (spans[0].curve.times, before);
        EXPECT_TRUE (lines.empty());
    }
}

} // namespace
} // namespace kvn
