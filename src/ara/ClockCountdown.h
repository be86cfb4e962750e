#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>

namespace kvn
{

/** A one-shot countdown measured on the engine's millisecond counter
    (os::millisecondCounter), so that a test clock drives it: while armed, a
    message-thread timer looks at the counter every few milliseconds and calls
    countdownFinished once the period has passed. Starting it again restarts
    the countdown. Message thread. */
class ClockCountdown : private juce::Timer
{
public:
    ClockCountdown() = default;
    ~ClockCountdown() override { stopTimer(); }

    /** Arms (or re-arms) the countdown for periodMs from now. */
    void startCountdown (std::uint32_t periodMs);
    /** Disarms it; countdownFinished is not called. */
    void stopCountdown() { stopTimer(); }
    bool isCountingDown() const { return isTimerRunning(); }
    /** Armed with its period passed: the next look at the clock finishes it. */
    bool isDue() const;

protected:
    /** Called once when the period has passed; the countdown is disarmed first. */
    virtual void countdownFinished() = 0;

private:
    void timerCallback() override;

    std::uint32_t startMs = 0;
    std::uint32_t periodMs = 0;
};

} // namespace kvn
