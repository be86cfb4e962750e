/*
 * Checks how the window's size follows the space its rows need. fitTarget limits the wanted size
 * to the display, and fitWindowToRows decides whether to resize now, wait or refuse, using a state
 * and a loop guard that live across calls. The helper below applies each granted size at once, so
 * the next call sees it as the current one.
 */
#include "editor/shell/WindowFit.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{

TEST (WindowFitTarget, DisplayLimitsAndTheWidthFloor)
{
    // The height may reach the display's less 80 and the width its width less 40, with floors of
    // 150 and 1040 that win over a small display. For 1900 x 2000 on 1920 x 1080 the height is cut
    // to 1000, so 16 is added to the width; 1916 is then cut to 1880.
    const struct
    {
        int neededW, neededH, displayW, displayH, w, h;
    } cases[] = {
        { 1200, 2000, 1920, 1080, 1216, 1000 },                                      // the scroll bar's 16 px when the height does not fit
        { 1900, 2000, 1920, 1080, 1880, 1000 }, { 600, 200, 1920, 1080, 1040, 200 }, // never below 1040
        { 1200, 640, 1000, 800, 1040, 640 },                                         // a narrow display still allows 1040
        { 1200, 640, 1920, 200, 1216, 150 },                                         // a low display allows 150
        { 1200, 100, 1920, 1080, 1200, 150 },
    };
    for (const auto& c : cases)
    {
        const auto target = fitTarget (c.neededW, c.neededH, c.displayW, c.displayH);
        EXPECT_EQ (target.x, c.w) << c.neededW << "x" << c.neededH << " on " << c.displayW << "x" << c.displayH;
        EXPECT_EQ (target.y, c.h) << c.neededW << "x" << c.neededH << " on " << c.displayW << "x" << c.displayH;
    }
}

// Stands in for a window whose host grants each resize. State and guard stay with it, since
// pending fits and the count of recent resizes build up from call to call.
struct Window
{
    FitState state;
    FitLoopGuard guard;
    FitInputs in;
    int width = 0, height = 0;

    FitAction fit (bool initial)
    {
        in.initial = initial;
        in.currentWidth = width;
        in.currentHeight = height;
        // Runs one decision on the inputs the test has set. The current size is copied in first,
        // because a test may have changed width or height by hand.
        auto a = fitWindowToRows (state, guard, in);
        if (a.resize)
        {
            width = a.width;
            height = a.height;
        }
        return a;
    }
};

TEST (WindowFit, GrowsAtOnceShrinksAfterTheWantedSizeHeldAndNeverNarrows)
{
    Window w;
    w.in.hasDocument = true;
    w.in.neededWidth = 1200;
    w.in.neededHeight = 500;
    auto a = w.fit (true);
    ASSERT_TRUE (a.resize);
    // The first fit is not written to the window file; the growth that follows is.
    EXPECT_FALSE (a.writeWindowFile);
    EXPECT_EQ (a.logLines[0], "editor: fit -> 1200x500 (needed 1200x500, scale 1.00, initial)");

    w.in.nowMs = 10000.0;
    w.in.neededHeight = 700;
    a = w.fit (false);
    EXPECT_TRUE (a.resize);
    EXPECT_TRUE (a.writeWindowFile);
    EXPECT_EQ (w.height, 700);

    // A lower, narrower need waits; the width is kept.
    w.in.nowMs = 20000.0;
    w.in.neededWidth = 1100;
    w.in.neededHeight = 600;
    EXPECT_FALSE (w.fit (false).resize);
    EXPECT_TRUE (w.state.fitPending);
    // Of the narrower need only the height is taken up: the pending width stays 1200 although 1100
    // would do.
    EXPECT_EQ (w.state.pendingFitWidth, 1200);
    // Raised for a single call to say that the waiting time is over. It is lowered straight
    // afterwards so that later calls are judged normally again.
    w.state.applyPendingFit = true;
    a = w.fit (false);
    w.state.applyPendingFit = false;
    EXPECT_TRUE (a.resize);
    EXPECT_EQ (w.width, 1200);
    EXPECT_EQ (w.height, 600);

    // Host slack of up to 48 px in height is accepted without a resize.
    w.height = 648;
    w.in.neededHeight = 600;
    w.state.fittedHeight = 0; // the rows' need is recorded afresh
    EXPECT_FALSE (w.fit (false).resize);
    EXPECT_EQ (w.state.fittedHeight, 600);
    EXPECT_EQ (w.height, 648);
}

TEST (WindowFit, TheLoopGuardStopsAfterFourResizesInFiveSeconds)
{
    Window w;
    w.in.hasDocument = true;
    w.in.neededWidth = 1200;
    w.in.neededHeight = 300;
    w.in.nowMs = 10000.0;
    // The initial fit counts for the guard too. With the three in the loop, at 11, 12 and 13 s,
    // four resizes have been made by 14 s.
    w.fit (true);
    for (int i = 1; i <= 3; ++i)
    {
        w.in.nowMs = 10000.0 + i * 1000.0;
        w.in.neededHeight = 300 + 50 * i;
        EXPECT_TRUE (w.fit (false).resize) << i;
    }
    w.in.nowMs = 14000.0;
    w.in.neededHeight = 600;
    auto a = w.fit (false);
    EXPECT_FALSE (a.resize);
    ASSERT_EQ (a.logLines.size(), 1);
    EXPECT_EQ (a.logLines[0], "editor: resize loop stopped (4 resizes in 5 s) - keeping 1200x450");
    // The refused need is still recorded as 600 although the window stays at 450.
    EXPECT_EQ (w.state.fittedHeight, 600);

    // Logged at most once per 5 s.
    w.in.nowMs = 14500.0;
    w.in.neededHeight = 650;
    a = w.fit (false);
    EXPECT_FALSE (a.resize);
    EXPECT_TRUE (a.logLines.isEmpty());

    // Once the oldest fit is 5 s old, fitting resumes.
    w.in.nowMs = 15001.0;
    // The fit made at 10000 is now 5001 ms old and no longer counts, which leaves three recent
    // ones and room for another.
    w.in.neededHeight = 700;
    EXPECT_TRUE (w.fit (false).resize);
}

TEST (WindowFit, AnUndoShrinksOnceWhenTheRowsSettled)
{
    Window w;
    w.in.hasDocument = true;
    w.in.neededWidth = 1200;
    w.in.neededHeight = 800;
    w.fit (true);
    w.in.neededHeight = 500;
    // Asks for one shrink without the usual wait. The request must survive the refused calls
    // below, or the window would stay too tall after the undo.
    w.state.fitOnce = true;

    w.in.passShown = true;
    EXPECT_FALSE (w.fit (false).resize);
    EXPECT_TRUE (w.state.fitOnce);
    w.in.passShown = false;
    // The pass is over, but 0.1 s after an animation the rows may still be settling, so the
    // request is kept; after 1.0 s it is carried out and cleared.
    w.in.secondsSinceAnimationEnd = 0.1;
    EXPECT_FALSE (w.fit (false).resize);
    EXPECT_TRUE (w.state.fitOnce);
    w.in.secondsSinceAnimationEnd = 1.0;
    const auto a = w.fit (false);
    EXPECT_TRUE (a.resize);
    EXPECT_FALSE (a.writeWindowFile);
    EXPECT_EQ (a.logLines[0], "editor: resized once to 1200x500");
    EXPECT_FALSE (w.state.fitOnce);
}

} // namespace
} // namespace kvn
