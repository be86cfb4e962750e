#include "ara/ClockCountdown.h"

#include "platform/os/Clock.h"

namespace kvn
{
namespace
{
// How often an armed countdown looks at the clock: fine enough for the
// debounces and confirmations it times, cheap while nothing is armed.
constexpr int pollIntervalMs = 5;
} // namespace

void ClockCountdown::startCountdown (std::uint32_t period)
{
    startMs = os::millisecondCounter();
    periodMs = period;
    startTimer (pollIntervalMs);
}

bool ClockCountdown::isDue() const
{
    return isTimerRunning() && (std::uint32_t) (os::millisecondCounter() - startMs) >= periodMs;
}

void ClockCountdown::timerCallback()
{
    if ((std::uint32_t) (os::millisecondCounter() - startMs) < periodMs)
        return;
    stopTimer();
    countdownFinished();
}

} // namespace kvn
