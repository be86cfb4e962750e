#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kvn
{

/** The resting-hover state of a spectrum row: the read-out of the value under
    the mouse is drawn only once the mouse has rested over the row for
    restingDelayMs. Every move hides it and asks for a delayed call; only the
    latest request can show it, and a call for a row that is gone does
    nothing. Message thread. */
class RestingReadout
{
public:
    /** Delay after the last move before the read-out is drawn, ms. */
    static constexpr int restingDelayMs = 450;

    /** Asks for fn to be called once, delayMs from now, on the message thread. */
    using Scheduler = std::function<void (int delayMs, std::function<void()> fn)>;
    /** Repaints the whole row. */
    using Repaint = std::function<void()>;

    RestingReadout (Scheduler scheduler, Repaint repaint);

    /** The mouse moved over the row to x. */
    void mouseMoved (int x);
    /** The mouse left the row. */
    void mouseLeft();
    /** The list was scrolled with the mouse wheel. */
    void listScrolled();

    /** The delayed call of a move: draws the read-out when the row still
        exists, no newer move, exit or scroll came in between and the mouse is
        over the row. */
    static void showRestingReadout (const juce::WeakReference<RestingReadout>& row, int generation);

    int hoverX() const noexcept { return x; }
    bool readoutShown() const noexcept { return shown; }
    int hoverGeneration() const noexcept { return generation; }

private:
    Scheduler schedule;
    Repaint repaint;
    int x = -1;
    bool shown = false;
    int generation = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RestingReadout)
};

/** The scheduler of a real window: juce::Timer::callAfterDelay. */
RestingReadout::Scheduler messageLoopScheduler();

} // namespace kvn
