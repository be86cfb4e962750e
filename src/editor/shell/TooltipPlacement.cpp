/*
 * Chooses a tooltip's rectangle by trying places in a fixed order and returning the first that
 * suits. Over the window it tries the enclosing free area, the nearest fitting neighbour, the
 * header controls and the sides of the hovered item; otherwise, or when these fail, it goes beside
 * the mouse. The result depends only on the input.
 */
#include "editor/shell/TooltipPlacement.h"

#include <algorithm>

namespace kvn
{

namespace
{
struct Allowed
{
    juce::Rectangle<int> area;

    juce::Rectangle<int> clamp (int x, int y, int w, int h) const
    {
        const int l = area.getX(), t = area.getY(), aw = area.getWidth(), ah = area.getHeight();
        // Limiting the differences to 0 keeps the upper bound from dropping below the lower, which
        // std::clamp requires. An oversized tip starts at the area's top left and shrinks to it.
        // With l = 4 and aw = 192, a tip 100 wide asked for at 150 moves to 96.
        return { std::clamp (x, l, l + std::max (aw - w, 0)), std::clamp (y, t, t + std::max (ah - h, 0)), std::min (w, aw),
                 std::min (h, ah) };
    }

    bool holds (const juce::Rectangle<int>& r) const { return area.contains (r); }
};

bool fits (const juce::Rectangle<int>& freeArea, int w, int h)
{
    // Height has 6 pixels of tolerance: a tip 50 high is accepted in an area 44 high.
    return freeArea.getWidth() >= w && freeArea.getHeight() >= h - 6;
}
} // namespace

juce::Rectangle<int> placeTooltip (const TipPlacementInput& in)
{
    const int w = in.tipWidth, h = in.tipHeight;
    const auto& p = in.parentArea;
    const Allowed allowed{ { p.getX() + 4, p.getY() + 4, std::max (p.getWidth() - 8, 0), std::max (p.getHeight() - 8, 0) } };
    const int l = allowed.area.getX(), aw = allowed.area.getWidth();

    if (in.overWindow)
    {
        if (in.enclosingFree && fits (*in.enclosingFree, w, h))
        {
            const auto& a = *in.enclosingFree;
            return allowed.clamp (a.getX(), a.getY() + a.getHeight() / 2 - h / 2, w, h);
        }

        const juce::Rectangle<int>* best = nullptr;
        // With the strict comparison below, the largest accepted gap is 140, and the earlier
        // neighbour wins a tie.
        int bestGap = 141;
        for (const auto& n : in.neighbours)
        {
            const auto& a = n.freeArea;
            const juce::Rectangle<int> centred (a.getX() + a.getWidth() / 2 - w / 2, a.getY() + a.getHeight() / 2 - h / 2, w, h);
            if (n.gap < bestGap && fits (a, w, h) && allowed.holds (centred))
            {
                bestGap = n.gap;
                // Points into in.neighbours, so the loop must keep iterating by reference.
                best = &a;
            }
        }
        if (best != nullptr)
        {
            // The upper limit first, so that the area's left edge wins in a narrow area.
            const int x = std::max (best->getX(), std::min (in.mouse.x - w / 2, best->getRight() - w));
            return allowed.clamp (x, best->getY() + best->getHeight() / 2 - h / 2, w, h);
        }

        if (in.header == TipPlacementInput::Header::mainButton || in.header == TipPlacementInput::Header::themeButton)
        {
            // Header tips are limited by the window width and a 98 pixel band, not the parent
            // area. If no width or height remains, the search goes on.
            const int r = std::max (in.windowWidth - 8, 0);
            const int cw = std::min (w, r), ch = std::min (h, 98);
            int x0, y0;
            if (in.header == TipPlacementInput::Header::mainButton)
            {
                x0 = in.headerControl.getCentreX() - w / 2;
                y0 = in.headerControl.getBottom() + 6;
            }
            else
            {
                x0 = in.firstThemeButton.getX() - w - 8;
                y0 = in.firstThemeButton.getCentreY() - h / 2;
            }
            if (cw > 0 && ch > 0)
                return { std::clamp (x0, 4, std::max (r - w, 0) + 4), std::clamp (y0, 2, std::max (98 - h, 0) + 2), cw, ch };
        }

        if (in.hovered)
        {
            const auto& r = *in.hovered;
            const int cx = std::clamp (in.mouse.x - w / 2, l, std::max (l, l + aw - w));
            // Order is preference: below, above, right, left. A candidate must fit whole, as none
            // is shrunk here.
            for (const juce::Rectangle<int> candidate :
                 { juce::Rectangle<int> (cx, r.getBottom() + 6, w, h), juce::Rectangle<int> (cx, r.getY() - h - 6, w, h),
                   juce::Rectangle<int> (r.getRight() + 8, r.getCentreY() - h / 2, w, h),
                   juce::Rectangle<int> (r.getX() - w - 8, r.getCentreY() - h / 2, w, h) })
                if (allowed.holds (candidate))
                    return candidate;
        }
    }

    // The tip opens towards the parent's centre: with a centre at 500 and a tip 200 wide, a mouse
    // at 800 gives 588 and one at 300 gives 324.
    const int x = in.mouse.x > p.getCentreX() ? in.mouse.x - w - 12 : in.mouse.x + 24;
    const int y = in.mouse.y > p.getCentreY() ? in.mouse.y - h - 6 : in.mouse.y + 6;
    return allowed.clamp (x, y, w, h);
}

} // namespace kvn
