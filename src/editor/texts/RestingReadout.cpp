/*
 * Shows a row's value read-out only after the mouse rests, using a counter instead of cancelling
 * timers: each move, exit or scroll raises it, so a pending call that carries an older number
 * returns without effect. Time and drawing both come in as callbacks from the owner.
 */
#include "editor/texts/RestingReadout.h"

#include <juce_events/juce_events.h>

namespace kvn
{

RestingReadout::RestingReadout (Scheduler scheduler, Repaint repaintRow)
    : schedule (std::move (scheduler))
    , repaint (std::move (repaintRow))
{
}

void RestingReadout::mouseMoved (int mouseX)
{
    x = mouseX;
    shown = false;
    const int requested = ++generation;
    // The call holds a weak reference: a row destroyed before it fires is not kept alive and not touched.
    schedule (restingDelayMs, [row = juce::WeakReference<RestingReadout> (this), requested] { showRestingReadout (row, requested); });
}

void RestingReadout::mouseLeft()
{
    // A negative x marks the mouse as off the row, which showRestingReadout also tests before it
    // shows anything.
    x = -1;
    shown = false;
    ++generation;
    if (repaint)
        repaint();
}

void RestingReadout::listScrolled()
{
    // x is kept, because scrolling does not mean the mouse has left.
    shown = false;
    ++generation;
}

void RestingReadout::showRestingReadout (const juce::WeakReference<RestingReadout>& row, int requested)
{
    auto* self = row.get();
    if (self == nullptr || self->generation != requested || self->x < 0)
        return;
    self->shown = true;
    if (self->repaint)
        self->repaint();
}

RestingReadout::Scheduler messageLoopScheduler()
{
    return [] (int delayMs, std::function<void()> fn) { juce::Timer::callAfterDelay (delayMs, std::move (fn)); };
}

} // namespace kvn
