/*
 * Pins down the delay read-out in two layers. The free functions for text, drag steps, wheel
 * arming and wheel steps run through tables of cases. The component is then driven by calling its
 * mouse, focus and timer handlers directly with made-up events, so no message loop has to run. The
 * tests read, and at times set, its public fields between those calls. Order matters there, since
 * a press, its drags and the release build on each other.
 */
#include "editor/rows/DelayTablo.h"

#include "editor/shell/ShellTestSupport.h"
#include "shell/Language.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
// The UTF-8 bytes of U+2212, the typographic minus sign. The read-out's milliseconds carry it, so
// an expected text with an ASCII hyphen would not match.
const juce::String minus = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

// The press position equals the current position, so the event's own distance from the drag start
// is zero. Movement in a drag test comes from the difference between one event and the one before.
juce::MouseEvent mouseAt (juce::Component& c, float x, float y, juce::ModifierKeys mods = {})
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), { x, y }, juce::Time::getCurrentTime(), 1, false);
}

/** Counts how often and with what the read-out reported a change. */
struct Reports
{
    int count = 0;
    float last = 0.0f;
    // The callback keeps a pointer to this object, so it must stay in place as long as the
    // read-out can report.
    void attach (DelayTablo& t)
    {
        t.onOffsetChange = [this] (float v)
        {
            ++count;
            last = v;
        };
    }
};
} // namespace

TEST (DelayTablo, FormatsMillisecondsWithTheInterfacesDecimalMarkMinusSignAndLimits)
{
    struct Case
    {
        double samples, rate;
        juce::String russian;
    };
    // The text is samples / rate * 1000 with three decimals: 1 / 44100 gives 0.0227, shown as
    // 0,023. 10000 samples would be 208 ms and stop at 99,999. -0.01 samples rounds to zero and
    // loses its minus, while -0.024 is half a thousandth and rounds away from zero.
    const std::vector<Case> cases{
        { 48.0, 48000.0, "1,000" },
        { -24.0, 48000.0, minus + "0,500" },
        { 10000.0, 48000.0, "99,999" },
        { -10000.0, 48000.0, minus + "99,999" },
        { -0.01, 48000.0, "0,000" },
        { 0.0, 48000.0, "0,000" },
        { 1.0, 44100.0, "0,023" },
        { 0.024, 48000.0, "0,001" },
        { -0.024, 48000.0, minus + "0,001" },
        { 0.05, 0.0, "50,000" }, // a rate below 1 counts as 1
    };
    for (const auto& c : cases)
    {
        {
            // The inner block ends the Russian setting before the English one begins, so the two
            // guards never overlap.
            test::ScopedUiLanguage russian (false);
            EXPECT_EQ (formatDelayMs (c.samples, c.rate), c.russian + juce::String::fromUTF8 (" мс")) << c.samples;
        }
        test::ScopedUiLanguage english (true);
        EXPECT_EQ (formatDelayMs (c.samples, c.rate), c.russian.replaceCharacter (',', '.') + " ms") << c.samples;
    }
}

TEST (DelayTablo, DragStepsRoundToHundredthsAndStayInRange)
{
    struct Case
    {
        double offset;
        int fromY, toY;
        bool ctrl;
        double expected;
    };
    // A pixel is worth 0.4 samples, or 0.02 with Ctrl, and moving up adds. 0.333 plus one fine
    // pixel is 0.353, rounded to 0.35; 950 plus 50 pixels would be 970 and stops at the upper
    // bound.
    const std::vector<Case> cases{
        { 0.0, 100, 90, false, 4.0 },   { 0.0, 100, 90, true, 0.2 },      { 1.0, 100, 103, false, -0.2 },
        { 0.333, 100, 99, true, 0.35 }, { 950.0, 100, 50, false, 960.0 }, { -950.0, 100, 200, false, -960.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (dragOffset (c.offset, c.fromY, c.toY, c.ctrl, -960.0, 960.0), c.expected)
            << c.offset << " " << c.fromY << "->" << c.toY;
}

TEST (DelayTablo, WheelIsArmedByAClickForEightSecondsAndByEachStepForFour)
{
    struct Case
    {
        bool dragging, focus;
        std::uint32_t now, click, wheel;
        bool expected;
    };
    // Both time limits are inclusive: 50000 - 42000 is exactly 8000 ms and still arms the wheel,
    // one ms more does not. Either a recent click or a recent step is enough, but both need the
    // keyboard focus.
    const std::vector<Case> cases{
        { false, true, 50000, 0, 0, false },         // never clicked: the list scrolls
        { false, true, 50000, 42000, 0, true },      // 8 s after the click
        { false, true, 50001, 42000, 0, false },     // just past 8 s
        { false, true, 50000, 30000, 46000, true },  // the last step 4 s ago keeps it armed
        { false, true, 50001, 30000, 46000, false }, // 4 s and one ms
        { false, false, 50000, 49000, 0, false },    // without the keyboard focus
        { true, false, 50000, 0, 0, true },          // always while dragging
    };
    for (const auto& c : cases)
        EXPECT_EQ (wheelTrims (c.dragging, c.focus, c.now, c.click, c.wheel), c.expected) << c.now << " " << c.click << " " << c.wheel;
}

TEST (DelayTablo, WheelStepsScaleWithTheDeltaAndFollowTheLargerAxis)
{
    struct Case
    {
        double offset;
        float dx, dy;
        bool ctrl;
        double expected;
    };
    // A delta of 0.12 is one step of 0.5 samples, or 0.05 with Ctrl. Smaller deltas still give a
    // whole step, so 0.05 moves 0.5, and larger ones scale. With -0.3 across and 0.12 down the
    // across axis wins: -0.3 / 0.12 * 0.5 = -1.25.
    const std::vector<Case> cases{
        { 0.0, 0.0f, 0.12f, false, 0.5 },     { 0.0, 0.0f, -0.12f, false, -0.5 }, { 0.0, 0.0f, 0.05f, false, 0.5 },
        { 0.0, 0.0f, 0.36f, false, 1.5 },     { 0.0, 0.0f, 0.12f, true, 0.05 },   { 0.0, -0.3f, 0.12f, false, -1.25 },
        { 959.8, 0.0f, 0.12f, false, 960.0 }, { 2.0, 0.0f, 0.0f, false, 2.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (wheelOffset (c.offset, c.dx, c.dy, c.ctrl, -960.0, 960.0), c.expected) << c.dx << " " << c.dy;
}

TEST (DelayTablo, TooltipSaysWhetherThereIsATrim)
{
    {
        test::ScopedUiLanguage english (true);
        // An offset of 0.004 samples is too small to count as a trim, in line with the marker test
        // below.
        EXPECT_EQ (delayTooltipText (48.0, 0.004, 48000.0, {}, {}), "Analysis 1.000 ms, no manual trim.");
        // -1.5 samples at 48 kHz are -0.03125 ms. The milliseconds take the typographic minus, the
        // sample count in brackets an ASCII hyphen.
        EXPECT_EQ (delayTooltipText (48.0, -1.5, 48000.0, "Wheel: track", "Hint"),
                   "Wheel: track\nAnalysis 1.000 ms + manual trim " + minus
                       + "0.031 ms (-1.50 smp). Double-click or right-click — remove the trim.\nHint");
    }
    test::ScopedUiLanguage russian (false);
    EXPECT_EQ (delayTooltipText (0.0, 0.0, 48000.0, {}, {}), juce::String::fromUTF8 ("Анализ 0,000 мс, ручной подстройки нет."));
}

TEST (DelayTablo, UserEditsAreReportedRoundedAndClamped)
{
    DelayTablo t;
    Reports reports;
    reports.attach (t);
    t.setBounds (0, 0, 90, 30);

    t.mouseDown (mouseAt (t, 40, 15));
    EXPECT_TRUE (t.dragging);
    EXPECT_NE (t.lastClickMs, 0u);
    t.mouseDrag (mouseAt (t, 40, 5));
    EXPECT_DOUBLE_EQ (t.manualOffset, 4.0);
    t.mouseDrag (mouseAt (t, 40, 5));
    EXPECT_EQ (reports.count, 1) << "no movement, no report";
    // Each drag step counts from the previous event, not from the press. Going back the same 10
    // pixels with Ctrl takes off only 10 * 0.02, so 4.0 becomes 3.8 instead of returning to 0.
    t.mouseDrag (mouseAt (t, 40, 15, juce::ModifierKeys::ctrlModifier));
    EXPECT_DOUBLE_EQ (t.manualOffset, 3.8);
    EXPECT_FLOAT_EQ (reports.last, 3.8f);

    // During a drag the new analysis delay and rate are taken over, but the passed offset of 0.0
    // is dropped; otherwise a refresh would pull the value from under the user's hand.
    t.setDelayValues (10.0, 0.0, 44100.0, false);
    EXPECT_DOUBLE_EQ (t.manualOffset, 3.8) << "the user's offset holds while dragging";
    EXPECT_DOUBLE_EQ (t.analysedDelay, 10.0);
    EXPECT_DOUBLE_EQ (t.sampleRate, 44100.0);

    t.mouseUp (mouseAt (t, 40, 15));
    EXPECT_FALSE (t.dragging);
    // With the drag over, the passed offset counts again, held to the default bound of 960. The
    // shown delay is analysis plus offset, 10 + 960, and is there at once because easing is off.
    t.setDelayValues (10.0, 5000.0, 500.0, false);
    EXPECT_DOUBLE_EQ (t.manualOffset, 960.0);
    EXPECT_DOUBLE_EQ (t.sampleRate, 48000.0) << "a rate of 1000 or less is replaced";
    EXPECT_DOUBLE_EQ (t.shownDelay, 970.0);

    t.minOffset = 5.0;
    t.maxOffset = 50.0;
    t.mouseDoubleClick (mouseAt (t, 40, 15));
    EXPECT_DOUBLE_EQ (t.manualOffset, 5.0) << "reset goes to the nearer bound when 0 is out of range";

    const int before = reports.count;
    t.setEnabled (false);
    t.mouseDoubleClick (mouseAt (t, 40, 15));
    t.mouseDown (mouseAt (t, 40, 15));
    EXPECT_EQ (reports.count, before);
    EXPECT_FALSE (t.dragging);
}

TEST (DelayTablo, UnarmedWheelScrollsTheParentAndAZeroDeltaIsSwallowed)
{
    struct List : juce::Component
    {
        int scrolled = 0;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++scrolled; }
    } list;
    DelayTablo t;
    list.setBounds (0, 0, 200, 100);
    list.addAndMakeVisible (t);
    t.setBounds (0, 0, 90, 30);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.12f;

    t.mouseWheelMove (mouseAt (t, 40, 15), wheel);
    EXPECT_EQ (list.scrolled, 1) << "never clicked: the list scrolls";
    EXPECT_EQ (t.manualOffset, 0.0);

    t.mouseDown (mouseAt (t, 40, 15)); // a drag arms the wheel without the focus
    t.mouseWheelMove (mouseAt (t, 40, 15), wheel);
    EXPECT_DOUBLE_EQ (t.manualOffset, 0.5);
    EXPECT_NE (t.lastWheelMs, 0u);
    // The step just made keeps the wheel armed, so a zero delta is neither a trim nor a scroll of
    // the list.
    wheel.deltaY = 0.0f;
    t.mouseWheelMove (mouseAt (t, 40, 15), wheel);
    EXPECT_EQ (list.scrolled, 1) << "a zero delta is consumed";
    EXPECT_DOUBLE_EQ (t.manualOffset, 0.5);

    wheel.deltaY = 0.12f;
    // x = 140 lies past the plate's width of 90. The drag is still on, so this shows that the
    // position outweighs the arming.
    t.mouseWheelMove (mouseAt (t, 140, 15), wheel);
    EXPECT_EQ (list.scrolled, 2) << "outside the plate the event goes on";
    t.mouseUp (mouseAt (t, 40, 15));
}

TEST (DelayTablo, HiddenCursorComesBackWhenTheDragIsCutShort)
{
    for (int way = 0; way < 3; ++way)
    {
        // Held on the heap so that the third way can destroy the read-out in the middle of a drag.
        auto t = std::make_unique<DelayTablo>();
        t->setBounds (0, 0, 90, 30);
        t->setVisible (true);
        t->mouseDown (mouseAt (*t, 40, 15));
        ASSERT_EQ (t->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor));
        if (way == 0)
            t->focusLost (juce::Component::focusChangedByMouseClick);
        else if (way == 1)
            t->setVisible (false);
        else
        {
            // With the component gone only the mouse source can be asked. It belongs to the
            // desktop and outlives the read-out, so unbounded movement left on would outlast the
            // drag.
            t.reset();
            EXPECT_FALSE (juce::Desktop::getInstance().getMainMouseSource().isUnboundedMouseMovementEnabled());
            continue;
        }
        EXPECT_FALSE (t->dragging) << way;
        EXPECT_EQ (t->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor)) << way;
        EXPECT_FALSE (juce::Desktop::getInstance().getMainMouseSource().isUnboundedMouseMovementEnabled()) << way;
    }
}

TEST (DelayTablo, PlateEasesThirtyFivePercentAndSnapsWithinThreeHundredths)
{
    DelayTablo t;
    t.setBounds (0, 0, 90, 30);
    t.setVisible (true);
    t.setDelayValues (10.0, 0.0, 48000.0, true);
    EXPECT_TRUE (t.isTimerRunning());
    // Each tick covers 35 % of the way left: 0 to 3.5, then 5.775, and so on. After 14 ticks 10 *
    // 0.65^14 = 0.024 is left, within the snap distance and well under the bound of 20 checked
    // below.
    t.timerCallback();
    EXPECT_DOUBLE_EQ (t.shownDelay, 3.5);
    int ticks = 1;
    // The tick limit ends the loop even if the easing never settles.
    while (t.isTimerRunning() && ticks < 100)
    {
        t.timerCallback();
        ++ticks;
    }
    EXPECT_EQ (t.shownDelay, 10.0);
    EXPECT_LT (ticks, 20);

    t.setDelayValues (10.01, 0.0, 48000.0, true);
    EXPECT_FALSE (t.isTimerRunning()) << "a step below 0.02 is shown at once";
    EXPECT_EQ (t.shownDelay, 10.01);
}

TEST (DelayTablo, MarkerShowsFromFiveThousandthsOfASample)
{
    DelayTablo t;
    t.setBounds (0, 0, 90, 30);
    // Sets the offset directly and reads one pixel at (83, 8), where the marker is drawn near the
    // right edge.
    const auto markerPixel = [&t] (double offset)
    {
        t.manualOffset = offset;
        return t.createComponentSnapshot (t.getLocalBounds()).getPixelAt (90 - 9 + 2, 8);
    };
    // The limit itself counts as a trim: 0.005 shows the marker, 0.004 does not.
    const auto none = markerPixel (0.004), marker = markerPixel (0.005);
    EXPECT_GT (marker.getAlpha(), none.getAlpha() + 100);
    EXPECT_GT (marker.getRed(), marker.getBlue() + 100) << "amber";
}

} // namespace kvn
