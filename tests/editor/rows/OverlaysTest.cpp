/*
 * Drives the tooltip, click catcher and smooth viewport directly, without a window or a running
 * message loop. Event helpers build the mouse and wheel input, and the tests call the timer and
 * fade steps themselves, passing in the time or counting the ticks. For scrolling, a wheel event
 * sets a target and starts the timer, and the ticks then carry the view to that target. Assertions
 * read the widgets' own fields, such as the target and the fader's start time, so those must stay
 * reachable from here.
 */
#include "editor/rows/Overlays.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
juce::MouseEvent eventOn (juce::Component& c, juce::ModifierKeys mods = {})
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1, false);
}

juce::MouseWheelDetails wheelOf (float deltaY, bool smooth = false)
{
    // The braces zero the remaining fields, so the event has no sideways movement and is neither
    // reversed nor inertial.
    juce::MouseWheelDetails w{};
    w.deltaY = deltaY;
    w.isSmooth = smooth;
    return w;
}

/** A viewport of 100 px height over content of the given height. */
struct ListFixture
{
    SmoothViewport viewport;
    juce::Component content;
    int wheelCalls = 0;

    explicit ListFixture (int contentHeight)
    {
        viewport.setBounds (0, 0, 200, 100);
        // With no scroll bars the full 100 px height stays visible, so the furthest scroll
        // position is the content height minus 100.
        viewport.setScrollBarsShown (false, false);
        content.setBounds (0, 0, 200, contentHeight);
        // Passing false leaves ownership with the fixture, where the content is a plain member.
        viewport.setViewedComponent (&content, false);
        viewport.onWheel = [this] (const juce::MouseEvent&, const juce::MouseWheelDetails&) { ++wheelCalls; };
    }

    int runToRest()
    {
        int ticks = 0;
        // The limit of 1000 ticks turns an animation that does not settle into a failed assertion
        // instead of a hang.
        while (viewport.isTimerRunning() && ticks < 1000)
        {
            viewport.timerCallback();
            ++ticks;
        }
        return ticks;
    }
};
} // namespace

TEST (Overlays, TooltipFadesInEachTimeItIsShown)
{
    FadeTip tip (nullptr, 900);
    tip.setVisible (true);
    EXPECT_EQ (tip.getAlpha(), 0.0f);
    EXPECT_TRUE (tip.fader.isTimerRunning());
    const double start = tip.fader.startTime;
    EXPECT_TRUE (tip.fadeStep (start + 0.08));
    // A quadratic ease-out over 0.16 s gives 1 - 0.5 * 0.5 = 0.75 at the half-way time.
    EXPECT_NEAR (tip.getAlpha(), 0.75f, 0.01f);

    tip.setVisible (false);
    EXPECT_EQ (tip.getAlpha(), 1.0f);
    EXPECT_FALSE (tip.fader.isTimerRunning());
    tip.setVisible (true);
    EXPECT_EQ (tip.getAlpha(), 0.0f) << "shown again: the fade starts again";
    EXPECT_FALSE (tip.fadeStep (tip.fader.startTime + 0.161));
    EXPECT_EQ (tip.getAlpha(), 1.0f);
    EXPECT_FALSE (tip.fader.isTimerRunning());
}

TEST (Overlays, ClickCatcherDismissesOnPressAndPlainEscape)
{
    ClickCatcher catcher;
    int dismissed = 0;
    EXPECT_FALSE (catcher.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "nothing to dismiss";
    catcher.onDismiss = [&dismissed] { ++dismissed; };
    struct Case
    {
        juce::KeyPress key;
        bool consumed;
    };
    const std::vector<Case> cases{
        { juce::KeyPress (juce::KeyPress::escapeKey), true },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::returnKey), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (catcher.keyPressed (c.key), c.consumed) << c.key.getTextDescription();
    // Five keys were sent and one was consumed, so a refused key must not run the callback either.
    EXPECT_EQ (dismissed, 1);
    catcher.mouseDown (eventOn (catcher));
    EXPECT_EQ (dismissed, 2);
}

TEST (Overlays, WheelEasesToAClampedTarget)
{
    ListFixture list (1000);
    list.viewport.mouseWheelMove (eventOn (list.viewport), wheelOf (-1.0f, true));
    EXPECT_EQ (list.wheelCalls, 1);
    // One unit of wheel travel is worth 600 px here, and the first tick covers a fifth of it, 120
    // px.
    EXPECT_EQ (list.viewport.targetY, 600.0);
    EXPECT_EQ (list.viewport.getViewPositionY(), 0) << "no jump";
    list.viewport.timerCallback();
    EXPECT_EQ (list.viewport.getViewPositionY(), 120);
    // The added 1 is the tick already made by hand above.
    EXPECT_EQ (list.runToRest() + 1, 33) << "600 px settle on the 33rd tick";
    EXPECT_EQ (list.viewport.getViewPositionY(), 600);

    list.viewport.mouseWheelMove (eventOn (list.viewport), wheelOf (-1.0f));
    EXPECT_EQ (list.viewport.targetY, 900.0) << "clamped at the end of the content";
    list.runToRest();
    EXPECT_EQ (list.viewport.getViewPositionY(), 900);

    // Scrolled by code while idle: the next wheel event starts from there.
    list.viewport.setViewPosition (0, 300);
    list.viewport.mouseWheelMove (eventOn (list.viewport), wheelOf (0.25f, true));
    // 300 - 0.25 * 600 = 150; starting from the old target of 900 would give 750 instead.
    EXPECT_EQ (list.viewport.targetY, 150.0);
}

TEST (Overlays, ShortContentStaysAtTopAndShiftLeavesTheTarget)
{
    ListFixture shortList (60);
    shortList.viewport.mouseWheelMove (eventOn (shortList.viewport), wheelOf (-1.0f));
    shortList.runToRest();
    EXPECT_EQ (shortList.viewport.getViewPositionY(), 0);

    ListFixture list (1000);
    list.viewport.mouseWheelMove (eventOn (list.viewport, juce::ModifierKeys::shiftModifier), wheelOf (-1.0f));
    EXPECT_EQ (list.wheelCalls, 1);
    // The target still has its idle value of -1, although the wheel callback has run.
    EXPECT_EQ (list.viewport.targetY, -1.0);
    EXPECT_FALSE (list.viewport.isTimerRunning());
}

} // namespace kvn
