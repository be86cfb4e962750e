/*
 * Checks the duration and heard-time texts, and the overall progress value between 0 and 1. A
 * phase takes a span of the bar and a map of items with their expected work; work reported later
 * is capped per item, summed and mapped into that span. Items are told apart by address alone, so
 * plain ints serve as keys. The bar may only rise, even with several threads reporting at once.
 */
#include "engine/core/EngineProgress.h"

#include "engine/core/AlignmentEngine.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kvn
{
namespace
{
TEST (FormatDuration, EnglishTexts)
{
    struct Case
    {
        double seconds;
        bool rounding;
        const char* text;
    };
    // 59.5 s rounds to 60 and so reads as 1 min. 3650 s is 60.8 minutes: without rounding the 50 s
    // are dropped, with it they make a 61st minute. Rounding leaves the seconds in at 125 s but
    // not at 605 s, and negative input shows as 0 s.
    const Case cases[] = {
        { 59.4, false, "59 s" },   { 59.5, false, "1 min" },      { 61.0, false, "1 min 1 s" }, { 605.0, false, "10 min 5 s" },
        { 605.0, true, "10 min" }, { 3650.0, true, "1 h 1 min" }, { 3650.0, false, "1 h" },     { 7170.0, true, "2 h" },
        { -5.0, false, "0 s" },    { 125.0, true, "2 min 5 s" },  { 120.0, false, "2 min" },    { 3599.0, false, "59 min 59 s" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatDuration (c.seconds, c.rounding, true), c.text) << c.seconds << (c.rounding ? " rounded" : "");
}

TEST (FormatDuration, RussianTexts)
{
    EXPECT_EQ (formatDuration (75.0, false, false), "1 мин 15 с");
    EXPECT_EQ (formatDuration (7170.0, true, false), "2 ч");
    EXPECT_EQ (formatDuration (3650.0, true, false), "1 ч 1 мин");
}

TEST (HeardSummaryText, HeardAndTotal)
{
    // A total of zero leaves out the "of" part.
    EXPECT_EQ (heardSummaryText (75.0, 0.0, true), "heard 1 min 15 s");
    // 1230 s is 20.5 minutes, shown as 21.
    EXPECT_EQ (heardSummaryText (75.0, 1230.0, true), "heard 1 min 15 s of 21 min");
    EXPECT_EQ (heardSummaryText (75.0, 1230.0, false), "прослушано 1 мин 15 с из 21 мин");
}

struct ProgressTest : ::testing::Test
{
    AlignmentEngine engine;
    int itemA = 0, itemB = 0;
};

TEST_F (ProgressTest, RaisingNeverMovesTheBarBack)
{
    raiseOverallProgress (engine, 0.40);
    raiseOverallProgress (engine, 0.35);
    EXPECT_DOUBLE_EQ (engine.overallProgress.load(), 0.40);
    // Values above 1 are clamped to a full bar.
    raiseOverallProgress (engine, 7.0);
    EXPECT_DOUBLE_EQ (engine.overallProgress.load(), 1.0);
}

TEST_F (ProgressTest, PhasesMapIntoTheWorkLeftAfterTheBase)
{
    engine.progressBase = 0.5;
    engine.overallProgress = 0.5;
    enterProgressPhase (engine, 0.2, 0.6, { { &itemA, 10.0 }, { &itemB, 30.0 } });
    // Half the bar is already used, so the phase limits are scaled into the other half: 0.5 + 0.2
    // * 0.5 = 0.6 and 0.5 + 0.6 * 0.5 = 0.8.
    EXPECT_DOUBLE_EQ (engine.phaseLow, 0.6);
    EXPECT_DOUBLE_EQ (engine.phaseHigh, 0.8);
    EXPECT_DOUBLE_EQ (engine.overallProgress.load(), 0.6);

    addProgressWork (engine, &itemB, 15.0);
    EXPECT_NEAR (engine.overallProgress.load(), 0.6 + 0.2 * 15.0 / 40.0, 1e-12);
    // Work beyond an item's estimate does not push the bar past the phase.
    addProgressWork (engine, &itemA, 1000.0);
    // itemA counts only its estimated 10, which with itemB's 15 makes 25 of 40, or 0.725.
    EXPECT_NEAR (engine.overallProgress.load(), 0.6 + 0.2 * 25.0 / 40.0, 1e-12);
    // An unknown item adds nothing.
    int other = 0;
    addProgressWork (engine, &other, 5.0);
    EXPECT_NEAR (engine.overallProgress.load(), 0.6 + 0.2 * 25.0 / 40.0, 1e-12);
}

TEST_F (ProgressTest, APhaseWithoutExpectedWorkCountsAsDone)
{
    enterProgressPhase (engine, 0.0, 0.5, { { &itemA, 0.0 } });
    // Entering the phase does not finish it; the bar jumps to the phase's end only when work is
    // reported.
    EXPECT_DOUBLE_EQ (engine.overallProgress.load(), 0.0);
    addProgressWork (engine, &itemA, 1.0);
    EXPECT_DOUBLE_EQ (engine.overallProgress.load(), 0.5);
}

TEST_F (ProgressTest, ANewPhaseStartsItsItemsAfresh)
{
    enterProgressPhase (engine, 0.0, 0.5, { { &itemA, 10.0 } });
    addProgressWork (engine, &itemA, 10.0);
    enterProgressPhase (engine, 0.5, 1.0, { { &itemB, 10.0 } });
    // Half of itemB's work gives 0.5 + 0.5 * 5 / 10. If itemA's finished 10 still counted, 15 of
    // 20 would give 0.875.
    addProgressWork (engine, &itemB, 5.0);
    // itemA keeps an entry with no expected work, which counts nothing.
    EXPECT_DOUBLE_EQ (engine.overallProgress.load(), 0.75);
}

TEST_F (ProgressTest, ConcurrentWorkersOnlyRaiseTheBar)
{
    // Sized once and never grown, so the addresses used as keys stay valid.
    std::vector<int> items (8);
    std::map<const void*, double> expected;
    for (auto& item : items)
        expected[&item] = 1000.0;
    enterProgressPhase (engine, 0.0, 1.0, expected);

    std::atomic<bool> wentBack{ false };
    std::vector<std::thread> workers;
    for (auto& item : items)
        workers.emplace_back (
            [&, key = (const void*) &item]
            {
                double last = 0.0;
                for (int i = 0; i < 1000; ++i)
                {
                    addProgressWork (engine, key, 1.0);
                    // Other workers may have raised the bar since the call above, so only a lower
                    // value is an error.
                    const double now = engine.overallProgress.load();
                    if (now < last)
                        wentBack = true;
                    last = now;
                }
            });
    for (auto& w : workers)
        w.join();
    EXPECT_FALSE (wentBack.load());
    EXPECT_DOUBLE_EQ (engine.overallProgress.load(), 1.0);
}

} // namespace
} // namespace kvn
