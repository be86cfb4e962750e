/*
 * Implements three helpers around the track list: a tooltip that fades in, a layer that dismisses
 * a popup, and a viewport that scrolls smoothly. The tooltip and the viewport are each driven by a
 * 16 ms timer that stops itself once the end value is reached. Input handlers run their bodies
 * inside the guard helpers.
 */
#include "editor/rows/Overlays.h"

#include "shell/Guard.h"

namespace kvn
{

// Stops the ticks first, since the fader holds a plain pointer to this window.
FadeTip::~FadeTip()
{
    fader.stopTimer();
}

void FadeTip::visibilityChanged()
{
    juce::TooltipWindow::visibilityChanged();
    if (isVisible())
    {
        fader.owner = this;
        fader.startTime = juce::Time::getMillisecondCounterHiRes() * 0.001;
        setAlpha (0.0f);
        fader.startTimer (16);
    }
    else
    {
        fader.stopTimer();
        // Restores full opacity, so a fade cut short leaves nothing behind.
        setAlpha (1.0f);
    }
}

bool FadeTip::fadeStep (double now)
{
    const double p = juce::jlimit (0.0, 1.0, (now - fader.startTime) / 0.16);
    // Halfway, at 0.08 s, the opacity is already 0.75. At p = 1 it is exactly 1 before the timer
    // stops.
    setAlpha (static_cast<float> (1.0 - (1.0 - p) * (1.0 - p)));
    if (p < 1.0)
        return true;
    fader.stopTimer();
    return false;
}

void FadeTip::Fader::timerCallback()
{
    if (owner != nullptr)
        owner->fadeStep (juce::Time::getMillisecondCounterHiRes() * 0.001);
}

void ClickCatcher::mouseDown (const juce::MouseEvent&)
{
    guarded ("ClickCatcher::mouseDown",
             [&]
             {
                 if (onDismiss)
                     onDismiss();
             });
}

bool ClickCatcher::keyPressed (const juce::KeyPress& key)
{
    return guardedOr ("ClickCatcher::keyPressed", false,
                      [&]
                      {
                          const auto mods = key.getModifiers();
                          // Only a bare Escape is consumed; returning false lets other keys travel
                          // on.
                          if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
                              return false;
                          if (!onDismiss)
                              return false;
                          onDismiss();
                          return true;
                      });
}

SmoothViewport::~SmoothViewport()
{
    stopTimer();
}

void SmoothViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    guarded ("SmoothViewport::mouseWheelMove",
             [&]
             {
                 // Told of every wheel event, even one that does not scroll the list.
                 if (onWheel)
                     onWheel (e, wheel);

                 auto* content = getViewedComponent();
                 if (content != nullptr && !e.mods.isShiftDown())
                 {
                     const double maxY = std::max (content->getHeight() - getViewHeight(), 0);
                     // While idle the real position is the start, so scrolling by the bar
                     // or by code between wheel events is respected.
                     if (targetY < 0.0 || !isTimerRunning())
                         targetY = currentY = getViewPositionY();
                     const double step = (wheel.isSmooth ? 600.0 : 900.0) * (wheel.isReversed ? 1.0 : -1.0);
                     // Adds to the target, not to the position reached, so quick notches
                     // accumulate. A deltaY of 0.1 on a plain wheel moves it up 90 px, at most to
                     // the top.
                     targetY = juce::jlimit (0.0, maxY, targetY + wheel.deltaY * step);
                     if (!isTimerRunning())
                         startTimer (16);
                     return;
                 }

                 if (e.eventComponent == this && !useMouseWheelMoveIfNeeded (e, wheel))
                     juce::Component::mouseWheelMove (e, wheel);
             });
}

void SmoothViewport::timerCallback()
{
    if (std::abs (targetY - currentY) < 0.5)
    {
        currentY = targetY;
        stopTimer();
    }
    else
    {
        // A gap of 100 px shrinks to 80, then 64. The fraction stays in currentY because the view
        // takes whole pixels.
        currentY += (targetY - currentY) * 0.2;
    }
    if (getViewedComponent() != nullptr)
        setViewPosition (getViewPositionX(), juce::roundToInt (currentY));
}

} // namespace kvn
