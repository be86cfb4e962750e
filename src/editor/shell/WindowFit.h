#pragma once

#include <juce_graphics/juce_graphics.h>

#include <deque>

namespace kvn
{

/** The window-fit bookkeeping of one window. Message thread. */
struct FitState
{
    int fittedWidth = 0, fittedHeight = 0;
    int hostSetWidth = 0, hostSetHeight = 0;
    int pendingFitWidth = 0, pendingFitHeight = 0;
    /** ms when the deferred target was recorded. */
    double pendingFitSince = 0.0;
    bool fitPending = false;
    /** Set by the refresh only around the call that applies a deferred fit. */
    bool applyPendingFit = false;
    /** One height fit that may shrink the window is due (undo, redo, folder clicks). */
    bool fitOnce = false;
    /** ms of the window's last own resize. */
    double lastOwnResizeAt = 0.0;
    bool fittedOnce = false;
};

/** The guard against hosts that keep fighting the window's size: the fits
    of the last 5 s, of every window together, and when the loop was last
    logged. One per process (defaultGuard), or one per test. Message thread. */
struct FitLoopGuard
{
    std::deque<double> resizeTimes;
    double lastLoopLogAt = 0.0;
    /** A fit is running; a nested call returns at once. */
    bool fittingNow = false;

    void dropOlderThan5s (double nowMs);
    static FitLoopGuard& processGuard();
};

/** The size the rows ask for within the display's user area dw x dh: the
    width gets 16 px for the scroll bar when the height does not fit, and is
    kept within 1040..max(dw, 1080) - 40; the height within 150..max(dh, 230) - 80. */
juce::Point<int> fitTarget (int neededWidth, int neededHeight, int displayWidth, int displayHeight);

/** What the fit rules were given. */
struct FitInputs
{
    int neededWidth = 0, neededHeight = 0;
    /** The user area of the display the window is on (1920 x 1080 when unknown). */
    int displayWidth = 1920, displayHeight = 1080;
    int currentWidth = 0, currentHeight = 0;
    bool initial = false;
    bool passShown = false;
    bool rowAnimating = false;
    /** Seconds since the last spectrum-row animation ended. */
    double secondsSinceAnimationEnd = 1.0e9;
    double nowMs = 0.0;
    bool hasDocument = false;
    /** The window's display scale, for the log. */
    double scale = 1.0;
};

/** What the window does after a fit decision. */
struct FitAction
{
    /** Resize the window to width x height (keeping its position). */
    bool resize = false;
    int width = 0, height = 0;
    /** Write window.txt with the new size. */
    bool writeWindowFile = false;
    /** Lines for the log, in order. */
    juce::StringArray logLines;
};

/** The fit rules: the initial fit at once; later fits grow the height at
    once, shrink only when the wanted size held 450 ms (applyPendingFit),
    never narrow the window, accept up to 48 px of host slack, and stop while
    4 fits lie within the last 5 s. The caller sets resizingSelf around the
    resize it performs. */
FitAction fitWindowToRows (FitState& state, FitLoopGuard& guard, const FitInputs& in);

} // namespace kvn
