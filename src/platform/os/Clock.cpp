/*
 * Derives the readings from one nanosecond count: the installed test clock's, or else the steady
 * clock's. Test clocks chain through previous, so they must be destroyed in reverse order of
 * creation.
 */
#include "platform/os/Clock.h"

#include <chrono>

namespace kvn::os
{
namespace
{
std::atomic<TestClock*> installedClock { nullptr };

std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

std::int64_t highResolutionTicks()
{
    if (const TestClock* clock = installedClock.load (std::memory_order_acquire))
        return clock->nowNanoseconds();
    return steadyNanoseconds();
}

std::int64_t highResolutionTicksPerSecond()
{
    return 1'000'000'000;
}

double highResolutionMilliseconds()
{
    return (double) highResolutionTicks() / 1.0e6;
}

std::uint32_t millisecondCounter()
{
    // The narrowing keeps the low 32 bits, which gives the wrap: 4,294,967,297 ms reads as 1.
    return (std::uint32_t) (std::uint64_t) (highResolutionTicks() / 1'000'000);
}

TestClock::TestClock (std::uint32_t startMs)
    : nanoseconds ((std::int64_t) startMs * 1'000'000)
{
    previous = installedClock.exchange (this, std::memory_order_acq_rel);
}

TestClock::~TestClock()
{
    installedClock.store (previous, std::memory_order_release);
}

void TestClock::advanceMs (double milliseconds)
{
    // The product is cut to whole nanoseconds: 0.5 ms adds 500,000, and anything under 0.000001 ms
    // adds nothing.
    nanoseconds.fetch_add ((std::int64_t) (milliseconds * 1.0e6), std::memory_order_acq_rel);
}

std::int64_t TestClock::nowNanoseconds() const
{
    return nanoseconds.load (std::memory_order_acquire);
}

} // namespace kvn::os
