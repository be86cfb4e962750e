#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvn
{

/** The window's tooltip window: it fades in over 0.16 s (quadratic
    ease-out) each time it is shown. Message thread. */
struct FadeTip : juce::TooltipWindow
{
    using juce::TooltipWindow::TooltipWindow;
    ~FadeTip() override;

    /** Runs the fade-in. */
    struct Fader : juce::Timer
    {
        FadeTip* owner = nullptr;
        double startTime = 0.0; ///< seconds of the high-resolution clock
        void timerCallback() override;
    };
    Fader fader;

    void visibilityChanged() override;

    /** Applies the fade at nowSeconds; returns true while it runs. */
    bool fadeStep (double nowSeconds);
};

/** An invisible layer behind a popup panel: a press anywhere or Escape
    dismisses the panel. Message thread. */
struct ClickCatcher : juce::Component
{
    std::function<void()> onDismiss;

    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress& key) override;
};

/** The track list's viewport: the wheel moves toward a target position with
    an eased 16 ms animation (20 % of the gap a tick, snapping within half a
    pixel). Message thread. */
struct SmoothViewport
    : juce::Viewport
    , juce::Timer
{
    ~SmoothViewport() override;

    double targetY = -1.0; ///< view position the animation runs to; -1 = none yet
    double currentY = 0.0; ///< view position the animation reached
    std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)> onWheel;

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void timerCallback() override;
};

} // namespace kvn
