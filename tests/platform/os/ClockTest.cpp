/*
 * Checks the real counters against a short sleep, then the same functions while a TestClock stands
 * in for them. A TestClock starts at a given millisecond value, moves only through advanceMs and
 * gives way to the clock before it when its scope ends.
 */
#include "platform/os/Clock.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace kvn::os
{
namespace
{
TEST (Clock, RealCountersMoveForward)
{
    const auto ticks = highResolutionTicks();
    const auto ms = highResolutionMilliseconds();
    // The sleep lasts at least 2 ms, so the 1.0 below leaves room for rounding.
    std::this_thread::sleep_for (std::chrono::milliseconds (2));
    EXPECT_GT (highResolutionTicks(), ticks);
    EXPECT_GE (highResolutionMilliseconds() - ms, 1.0);
    EXPECT_EQ (highResolutionTicksPerSecond(), 1'000'000'000);
}

TEST (Clock, TestClockStandsStillUntilAdvanced)
{
    TestClock clock (5000);
    EXPECT_EQ (millisecondCounter(), 5000u);
    std::this_thread::sleep_for (std::chrono::milliseconds (3));
    EXPECT_EQ (millisecondCounter(), 5000u);

    // 5000 + 999.5 is 5999.5: the whole counter cuts it to 5999, but the half is kept, so 0.5 more
    // gives 6000.
    clock.advanceMs (999.5);
    EXPECT_EQ (millisecondCounter(), 5999u);
    EXPECT_DOUBLE_EQ (highResolutionMilliseconds(), 5999.5);
    clock.advanceMs (0.5);
    EXPECT_EQ (millisecondCounter(), 6000u);
}

TEST (Clock, CounterWrapsLikeTheSystemTimer)
{
    // This start is 16 below 2^32, so 32 ms more wraps the counter to 16. The unsigned difference
    // is still 32.
    TestClock clock (0xFFFFFFF0u);
    const std::uint32_t before = millisecondCounter();
    clock.advanceMs (32);
    const std::uint32_t after = millisecondCounter();
    EXPECT_LT (after, before);
    EXPECT_EQ ((std::uint32_t) (after - before), 32u);
}

TEST (Clock, NestedTestClocksRestoreInOrder)
{
    TestClock outer (100);
    {
        TestClock inner (7);
        EXPECT_EQ (millisecondCounter(), 7u);
    }
    EXPECT_EQ (millisecondCounter(), 100u);
}

TEST (Clock, ConcurrentAdvancesAllCount)
{
    TestClock clock (0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < 1000; ++i)
                clock.advanceMs (1);
        });
    for (auto& thread : threads)
        thread.join();
    // Four threads of 1000 steps make 4000; a lost update would leave less.
    EXPECT_EQ (millisecondCounter(), 4000u);
}
} // namespace
} // namespace kvn::os
