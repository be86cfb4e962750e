#include "editor/rows/ProgressSmoothing.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kvn
{
namespace
{
/** Feeds raw values at a fixed tick and returns what the bar showed. */
struct Bar
{
    ProgressTrack track;
    double now = 100.0;

    double at (double raw, double dt = 0.016)
    {
        now += dt;
        return advanceProgress (track, raw, now);
    }

    double run (double raw, double seconds, double dt = 0.016)
    {
        double v = 0.0;
        for (double t = 0.0; t < seconds; t += dt)
            v = at (raw, dt);
        return v;
    }
};
} // namespace

TEST (ProgressSmoothing, FirstCallShowsZeroThenAdvancesWithoutEverGoingBack)
{
    Bar bar;
    EXPECT_EQ (bar.at (0.5, 0.0), 0.0);
    double previous = 0.0;
    for (int i = 0; i < 300; ++i)
    {
        const double v = bar.at (0.5);
        EXPECT_GE (v, previous);
        previous = v;
    }
    EXPECT_GT (previous, 0.0);
    EXPECT_LE (previous, 0.5 + 0.15 + 1e-9) << "the speed term stops at the cap above the raw value";
}

TEST (ProgressSmoothing, SmallStepBackKeepsTheBarAndTheLastRawValue)
{
    Bar bar;
    bar.run (0.40, 2.0);
    const double before = bar.track.shown;
    EXPECT_EQ (bar.at (0.38), before);
    EXPECT_EQ (bar.track.lastRaw, 0.40);
}

TEST (ProgressSmoothing, FallsToNearZeroOrFromCompletionStartANewRun)
{
    struct Case
    {
        double first, then;
    };
    for (const Case c : std::vector<Case>{ { 0.6, 0.01 }, { 1.0, 0.5 } })
    {
        Bar bar;
        bar.run (c.first, 3.0);
        ASSERT_GT (bar.track.shown, 0.05);
        EXPECT_EQ (bar.at (c.then, 0.0), 0.0) << c.first << " -> " << c.then;
        EXPECT_EQ (bar.track.rate, 0.02);
        EXPECT_EQ (bar.track.startTime, bar.now);
    }
}

TEST (ProgressSmoothing, StaysBelowCompletionUntilTheWorkIsDoneThenSnapsToOne)
{
    Bar bar;
    EXPECT_LT (bar.run (0.95, 60.0), 0.99);
    double v = 0.0;
    int ticks = 0;
    while (v < 1.0 && ticks < 200)
    {
        v = bar.at (1.0);
        ++ticks;
    }
    EXPECT_EQ (v, 1.0);
    EXPECT_LT (ticks * 0.016, 0.5) << "completion runs out within a few tenths of a second";
}

TEST (ProgressSmoothing, AGapKeepsARunningBarARecycledKeyStartsAfreshAndAGapIsCappedAtAQuarterSecond)
{
    // A bar not painted for a while (a hidden window) goes on where it was.
    Bar hidden;
    const double before = hidden.run (0.7, 5.0);
    ASSERT_GT (before, 0.1);
    EXPECT_GE (hidden.at (0.7, 1.5), before);
    EXPECT_GE (hidden.at (0.8, 3.0), before);

    // A key asked again after a gap with less than its last value is a
    // recycled address of another bar: it does not inherit the old bar.
    Bar recycled;
    recycled.run (0.7, 5.0);
    EXPECT_EQ (recycled.at (0.2, 1.5), 0.0);

    Bar paused, steady;
    paused.run (0.3, 3.0);
    steady.run (0.3, 3.0);
    const double afterPause = paused.at (0.3, 0.9);
    const double afterQuarter = steady.at (0.3, 0.25);
    EXPECT_DOUBLE_EQ (afterPause, afterQuarter);
}

TEST (ProgressSmoothing, NegativeRawShowsAFullBarAndKeysAreIndependent)
{
    // Keys of their own on every run: the process-wide map keeps a key's
    // bar, and a repeated run would find the last run's.
    static std::array<int, 2000> keys{};
    static std::size_t next = 0;
    int& a = keys[next++ % keys.size()];
    int& b = keys[next++ % keys.size()];
    EXPECT_EQ (smoothProgress (&a, -1.0), 1.0);
    EXPECT_EQ (smoothProgress (&b, 0.5), 0.0);
}

} // namespace kvn
