/*
 * Decides when a window takes the size its rows ask for and returns the decision as a FitAction;
 * the resize itself is left to the caller. fitWindowToRows tries its cases in a fixed order and
 * the first that applies ends the call. FitState is the memory of one window, while FitLoopGuard
 * holds the resize times that limit repeated fits. A deferred target is only recorded here and
 * needs a later call with applyPendingFit set.
 */
#include "editor/shell/WindowFit.h"

#include <algorithm>

namespace kvn
{

void FitLoopGuard::dropOlderThan5s (double nowMs)
{
    while (!resizeTimes.empty() && nowMs - resizeTimes.front() > 5000.0)
        resizeTimes.pop_front();
}

FitLoopGuard& FitLoopGuard::processGuard()
{
    static FitLoopGuard guard;
    return guard;
}

juce::Point<int> fitTarget (int neededWidth, int neededHeight, int dw, int dh)
{
    // The floors 1080 and 230 keep each upper limit at or above the lower one, as std::clamp
    // requires. On a 1920 x 1080 area the limits are 1880 and 1000, so a needed 1100 x 1200 gives
    // 1116 x 1000.
    const int maxW = std::max (dw, 1080) - 40;
    const int maxH = std::max (dh, 230) - 80;
    const int w = std::clamp (neededWidth + (neededHeight > maxH ? 16 : 0), 1040, maxW);
    const int h = std::clamp (neededHeight, 150, maxH);
    return { w, h };
}

namespace
{
FitAction perform (FitState& s, FitLoopGuard& guard, const FitInputs& in, int w, int h, const char* suffix)
{
    FitAction a;
    s.fittedWidth = s.hostSetWidth = w;
    s.fittedHeight = s.hostSetHeight = h;
    s.fitPending = false;
    a.logLines.add ("editor: fit -> " + juce::String (w) + "x" + juce::String (h) + " (needed " + juce::String (in.neededWidth) + "x"
                    + juce::String (in.neededHeight) + ", scale " + juce::String (in.scale, 2) + suffix + ")");
    guard.resizeTimes.push_back (in.nowMs);
    s.lastOwnResizeAt = in.nowMs;
    a.resize = true;
    a.width = w;
    a.height = h;
    a.writeWindowFile = !in.initial && in.hasDocument;
    s.fittedOnce = true;
    return a;
}
} // namespace

FitAction fitWindowToRows (FitState& s, FitLoopGuard& guard, const FitInputs& in)
{
    if (guard.fittingNow)
        return {};
    const juce::ScopedValueSetter<bool> nested (guard.fittingNow, true);

    const auto target = fitTarget (in.neededWidth, in.neededHeight, in.displayWidth, in.displayHeight);
    if (in.initial)
    {
        // The initial fit is not held back by the limit of four, but perform records it, so it
        // counts against later fits.
        guard.dropOlderThan5s (in.nowMs);
        return perform (s, guard, in, target.x, target.y, ", initial");
    }

    const int w = s.fittedWidth > 0 ? std::max (target.x, s.fittedWidth) : target.x;
    const int fitH = target.y;
    if (s.fitOnce)
    {
        if (in.passShown)
            return {};
        s.fitOnce = false;
        s.fitPending = false;
        if (fitH < in.currentHeight && (in.rowAnimating || in.secondsSinceAnimationEnd < 0.25))
        {
            // Armed again, so a shrink that meets a row animation is retried by a later call.
            s.fitOnce = true;
            return {};
        }
        if (fitH == in.currentHeight)
            return {};
        FitAction a;
        a.resize = true;
        a.width = in.currentWidth;
        a.height = fitH;
        s.lastOwnResizeAt = in.nowMs;
        s.fittedWidth = s.hostSetWidth = in.currentWidth;
        s.fittedHeight = s.hostSetHeight = fitH;
        s.fittedOnce = true;
        a.logLines.add ("editor: resized once to " + juce::String (in.currentWidth) + "x" + juce::String (fitH));
        return a;
    }
    if (w == s.fittedWidth && fitH == s.fittedHeight)
    {
        s.fittedOnce = true;
        s.fitPending = false;
        return {};
    }
    // With a wanted height of 500 and a current one of 540, the 40 px are accepted and 500 is
    // recorded as fitted without a resize.
    if (s.fittedOnce && in.currentWidth == w && in.currentHeight - fitH >= 0 && in.currentHeight - fitH <= 48)
    {
        s.fittedWidth = w;
        s.fittedHeight = fitH;
        s.fitPending = false;
        return {};
    }
    guard.dropOlderThan5s (in.nowMs);
    if (guard.resizeTimes.size() >= 4)
    {
        FitAction a;
        if (in.nowMs - guard.lastLoopLogAt > 5000.0)
        {
            guard.lastLoopLogAt = in.nowMs;
            a.logLines.add ("editor: resize loop stopped (4 resizes in 5 s) - keeping " + juce::String (in.currentWidth) + "x"
                            + juce::String (in.currentHeight));
        }
        // Recorded as fitted although nothing is resized, so the same target leaves at the
        // equality test next time.
        s.fittedWidth = w;
        s.fittedHeight = fitH;
        s.fitPending = false;
        return a;
    }
    if (s.applyPendingFit || (fitH > s.fittedHeight && s.fittedHeight > 0))
        return perform (s, guard, in, w, fitH, "");
    // The start time moves only when the target changes, so it tells how long the same size has
    // been wanted.
    if (!(s.fitPending && s.pendingFitWidth == w && s.pendingFitHeight == fitH))
    {
        s.pendingFitWidth = w;
        s.pendingFitHeight = fitH;
        s.pendingFitSince = in.nowMs;
        s.fitPending = true;
    }
    return {};
}

} // namespace kvn
