/*
 * Checks when a row's hover readout appears and disappears, on a clock that the test moves by
 * hand. TestClock gives the readout a scheduler that queues each delayed call under its due time,
 * and advance() runs those that have come due. Row joins a readout to a repaint counter. The
 * scheduler holds a pointer to the clock, so the clock has to outlive every row built on it.
 */
#include "editor/texts/RestingReadout.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace kvn
{
namespace
{
/** Delayed calls on a test clock: they run when the clock passes their time. */
class TestClock
{
public:
    RestingReadout::Scheduler scheduler()
    {
        return [this] (int delayMs, std::function<void()> fn) { pending.emplace (nowMs + delayMs, std::move (fn)); };
    }

    void advance (int ms)
    {
        nowMs += ms;
        while (!pending.empty() && pending.begin()->first <= nowMs)
        {
            // The call is moved out and its entry erased before it runs, so fn() is free to queue
            // further calls.
            auto fn = std::move (pending.begin()->second);
            pending.erase (pending.begin());
            fn();
        }
    }

    int nowMs = 0;
    std::multimap<int, std::function<void()>> pending;
};

struct Row
{
    explicit Row (TestClock& clock)
        : readout (clock.scheduler(), [this] { ++repaints; })
    {
    }
    // Declared before readout, so the counter is ready before the readout that raises it and
    // outlives it.
    int repaints = 0;
    RestingReadout readout;
};

TEST (RestingReadout, ShownOnlyAfterTheMouseRests)
{
    TestClock clock;
    Row row (clock);
    for (int i = 0; i < 10; ++i)
    {
        row.readout.mouseMoved (10 + i);
        clock.advance (100);
        EXPECT_FALSE (row.readout.readoutShown()) << "moving every 100 ms keeps it off";
    }
    clock.advance (349);
    EXPECT_FALSE (row.readout.readoutShown());
    clock.advance (1);
    EXPECT_TRUE (row.readout.readoutShown()) << "450 ms after the last move";
    EXPECT_EQ (row.readout.hoverX(), 19);
    // Ten moves queued ten calls, yet one repaint results: calls outdated by a later move do
    // nothing.
    EXPECT_EQ (row.repaints, 1);

    row.readout.mouseMoved (30);
    EXPECT_FALSE (row.readout.readoutShown()) << "a move hides it at once";
}

TEST (RestingReadout, LeavingOrScrollingCancels)
{
    TestClock clock;
    Row row (clock);
    row.readout.mouseMoved (5);
    clock.advance (200);
    row.readout.mouseLeft();
    EXPECT_EQ (row.readout.hoverX(), -1);
    clock.advance (1000);
    EXPECT_FALSE (row.readout.readoutShown());

    row.readout.mouseMoved (5);
    clock.advance (449);
    row.readout.listScrolled();
    clock.advance (1000);
    EXPECT_FALSE (row.readout.readoutShown());
    // Move, leave, move and scroll make four steps; the elapsed waits add none.
    EXPECT_EQ (row.readout.hoverGeneration(), 4);
}

TEST (RestingReadout, RowDestroyedBeforeTheCallLeavesNothingToDo)
{
    TestClock clock;
    auto row = std::make_unique<Row> (clock);
    row->readout.mouseMoved (5);
    row.reset();
    clock.advance (450); // must not touch the destroyed row
    EXPECT_TRUE (clock.pending.empty());
}

} // namespace
} // namespace kvn
