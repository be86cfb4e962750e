#pragma once

#include <atomic>
#include <cstdint>

namespace kvn::os
{

/** Milliseconds since an arbitrary start, wrapping at 2^32 like the system's
    multimedia timer. Compare two readings by unsigned subtraction. Any thread. */
std::uint32_t millisecondCounter();

/** A high-resolution reading in ticks; see highResolutionTicksPerSecond. Any thread. */
std::int64_t highResolutionTicks();

/** Ticks per second of highResolutionTicks (nanoseconds here). */
std::int64_t highResolutionTicksPerSecond();

/** highResolutionTicks in milliseconds, with fractions. Any thread. */
double highResolutionMilliseconds();

/** A clock that only moves when a test advances it. While one is installed,
    both counters above read it, so timed rules (quiet periods, debounces,
    waits measured by the counters) are tested without sleeping. It starts at
    the given millisecond so that wrap-around can be tested too. */
class TestClock
{
public:
    explicit TestClock (std::uint32_t startMs = 1000);
    ~TestClock();

    TestClock (const TestClock&) = delete;
    TestClock& operator= (const TestClock&) = delete;

    /** Moves the clock forward. Any thread. */
    void advanceMs (double milliseconds);

    /** Current reading in nanoseconds. Any thread. */
    std::int64_t nowNanoseconds() const;

private:
    std::atomic<std::int64_t> nanoseconds;
    TestClock* previous = nullptr;
};

} // namespace kvn::os
