/*
 * Computes the editor window's geometry: the fixed controls, the stacked rows, the bars beside
 * them and the scroll position. Each function works from its arguments alone and keeps nothing
 * between calls, so results go stale as soon as an input changes. advanceOpenFraction gives the
 * linear open fraction, and stackRows passes a row's fraction through spectrumRowSlot to get its
 * eased height. buildSideBars needs rows in top to bottom order, because it only joins neighbours.
 */
#include "editor/shell/Layout.h"

#include "editor/shell/TrackFacts.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kvn
{

FrameBounds layoutFrame (int w, int h, const FrameTextWidths& widths, bool waitingForHost, bool hasDocument, bool waitLabelShowing)
{
    FrameBounds f;
    const int b = std::max ({ 104, widths.bypassOff + 6, widths.bypassOn + 6 });
    // Centred, but never left of x = 220: w = 1000 with the minimum b = 104 gives a tab 156 wide
    // at x = 422, while w = 500 would give 172 and is held at 220.
    f.bypassTab = { std::max (220, w / 2 - (b + 52) / 2), 24, b + 52, 40 };

    if (waitingForHost)
    {
        if (w > 0 && h > 0)
        {
            const int t = std::max (82, widths.recalculate);
            // Sits 8 px left of the tab: with t = 82 and the tab at 422 it starts at 294 and ends
            // at 414. The lower bound of 8 keeps a long text from pushing it out of the window.
            f.recalcButton = { std::max (8, f.bypassTab.getX() - t - 46), f.bypassTab.getY(), t + 38, 40 };
        }
        f.recalcVisible = true;
    }
    else
        f.recalcButton = { f.bypassTab.getX(), f.bypassTab.getY(), 0, 40 };

    const int t = widths.headerWidest + 26;
    f.languageButton = { w - 8 - t, 8, t, 21 };
    int x = f.languageButton.getX();
    // Runs backwards because x moves left from the language button, so theme 0 ends up leftmost.
    for (int i = 2; i >= 0; --i)
    {
        x -= t + 4;
        f.themeButtons[(size_t) i] = { x, 8, t, 21 };
    }

    const int footerY = h - 28;
    f.shorterButton = { 8, footerY, 26, 22 };
    f.tallerButton = { w - 34, footerY, 26, 22 };
    f.undoButton = { 40, footerY, 30, 22 };
    f.redoButton = { 74, footerY, 30, 22 };
    f.showOffButton = { w - 248, 92, 240, 20 };
    // The inner maximum equals the 32 px subtracted for the footer, so the height bottoms out at 0
    // instead of going negative: h = 600 gives 476, and h of 124 or less gives 0.
    f.viewport = { 0, 92, w, std::max (32, h - 92) - 32 };

    if (hasDocument && (waitingForHost || waitLabelShowing) && w > 0 && h > 0)
    {
        // The label never gets smaller than 80 x 24; both switches are seamless, as w = 112 gives
        // 80 and h = 132 gives 24 either way.
        f.waitLabel = { 16, 100, w < 112 ? 80 : w - 32, h < 132 ? 24 : h - 108 };
        f.waitLabelVisible = true;
    }
    return f;
}

SpectrumSlot spectrumRowSlot (float openFraction)
{
    // A NaN would pass through clamp unchanged, so non-finite fractions are turned into a closed
    // row first.
    const float f = std::clamp (std::isfinite (openFraction) ? openFraction : 0.0f, 0.0f, 1.0f);
    const float s = f * f * (3.0f - 2.0f * f);
    SpectrumSlot slot;
    slot.slotHeight = (int) std::lround (162.0f * s);
    if (slot.slotHeight < 3)
        slot.slotHeight = 0;
    // Opacity lags behind height: it stays 0 until s passes 0.08, when the slot is already about
    // 13 px, and is full from s = 0.88. Halfway open gives 81 px at 0.525.
    slot.alpha = f >= 1.0f ? 1.0f : std::clamp (1.25f * s - 0.1f, 0.0f, 1.0f);
    return slot;
}

RowStack stackRows (const std::vector<LayoutRow>& rows, const FoldState& fold, int rw)
{
    RowStack out;
    out.bounds.resize (rows.size());
    out.shown.resize (rows.size(), false);
    out.alpha.resize (rows.size(), 1.0f);
    std::set<int> placedFolders;
    bool hiding = false;
    int y = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto& r = rows[i];
        if (r.kind == LayoutRow::Kind::track && r.track != nullptr)
        {
            const int g = groupOf (*r.track);
            // The folder is placed before the member is tested for hiding, so a collapsed group
            // keeps its folder row. The set lets only the first member place it, even if the
            // group's rows are not adjacent.
            if (hasGroupFolder (*r.track, fold) && placedFolders.insert (g).second)
            {
                out.folders.emplace_back (g, y);
                y += 42;
            }
            if (isTrackRowHidden (*r.track, fold))
            {
                // Hidden rows still record the current y with height 0 and do not advance it. The
                // hiding flag then carries over to the sub-rows below until the next track row
                // decides anew.
                out.bounds[i] = { 0, y, rw, 0 };
                hiding = true;
                continue;
            }
            hiding = false;
        }
        else if (hiding)
        {
            out.bounds[i] = { 0, y, rw, 0 };
            continue;
        }
        if (!r.wanted)
        {
            out.bounds[i] = { 0, y, rw, 0 };
            continue;
        }
        int slot = 42;
        if (r.kind == LayoutRow::Kind::spectrum)
        {
            const auto spectrum = spectrumRowSlot (r.openFraction);
            out.alpha[i] = spectrum.alpha;
            slot = spectrum.slotHeight;
            if (slot == 0)
            {
                out.bounds[i] = { 0, y, rw, 0 };
                continue;
            }
        }
        // The slot includes a 2 px gap below the row, so an ordinary row is 40 px tall and the
        // next starts 42 px further down.
        out.bounds[i] = { 0, y, rw, slot - 2 };
        out.shown[i] = true;
        y += slot;
    }
    out.height = y;
    return out;
}

std::vector<SideBar> buildSideBars (const std::vector<SideBarRow>& rows)
{
    std::vector<SideBar> bars;
    bool open = false;
    std::int64_t openKey = 0;
    SideBar bar;
    const auto close = [&]
    {
        if (open && bar.bottom > bar.top)
            bars.push_back (bar);
        open = false;
    };
    std::int64_t ownKey = -1;
    for (const auto& r : rows)
    {
        // Skipping leaves an open bar open, so rows folded to nothing do not split a bar in two.
        if (!r.visible || r.height <= 0)
            continue;
        if (r.track == nullptr)
        {
            if (open)
                bar.bottom = r.y + r.height;
            continue;
        }
        const auto& t = *r.track;
        const int g = groupOf (t);
        bool keyed = true, ownColour = false;
        // The key decides which neighbours share a bar. Group 3 gives 4 when coloured and 100003
        // as a Mid/Side group, so the two never merge; bars of a single track count down from -1
        // and never repeat.
        std::int64_t key = 0;
        std::uint32_t colour = r.trackColour;
        if ((r.groupColour >> 24) > 0)
        {
            key = (std::int64_t) g + 1;
            colour = r.groupColour;
            ownColour = true;
        }
        else if (t.midSideHint)
            key = (std::int64_t) g + 100000;
        else if (hasResult (t) && isStereoTrack (t) && (t.lrState == 2 || t.lrState == 3)
                 && (t.settings.group == -2 || t.groupSize < 2 || !inGroup (t)) && !t.settings.hidden)
            key = ownKey--; // a bar of its own, unique to the row
        else
            keyed = false;

        if (!keyed || !open || key != openKey)
        {
            close();
            if (keyed)
            {
                bar = { r.y, r.y + r.height, colour, ownColour, {} };
                openKey = key;
                open = true;
            }
        }
        else
            bar.bottom = r.y + r.height;
    }
    close();
    return bars;
}

OpenStep advanceOpenFraction (float openStart, float openTarget, double openStartedAt, double now)
{
    const double t = std::clamp ((now - openStartedAt) / 0.2, 0.0, 1.0);
    OpenStep step;
    // At the end the target itself is returned, not an interpolated value, so the exact comparison
    // below is certain to stop the animation. From 0 to 1, 0.05 s gives 0.25.
    step.fraction = t >= 1.0 ? openTarget : openStart + (openTarget - openStart) * (float) t;
    step.animating = step.fraction != openTarget;
    return step;
}

juce::Rectangle<int> passStripArea (int w, int h)
{
    const int s = std::min (w, 640);
    const int l = (w - s + 80) / 2;
    // For w = 1000 the band runs from 196 to 804. At w = 32 or less the two edges meet or cross,
    // which yields the empty rectangle.
    const int x0 = std::max (0, l - 24), x1 = std::min (w, s + l - 56);
    if (x1 - x0 <= 0 || h <= 0)
        return {};
    return { x0, 0, x1 - x0, h };
}

StripBounds stripBounds (int w, int h, int bypassRight)
{
    StripBounds b;
    const int left = std::max (196, bypassRight);
    // At least 200 px are kept right of the tab, even if that reaches past the window; the repaint
    // area is clipped to the window through x1 and y1.
    const int right = left + (w - left - 32 >= 201 ? w - left - 32 : 200);
    const int x0 = left + 16, x1 = std::min (w, right + 32);
    const int y1 = std::min (h, 96);
    if (h >= 26 && x1 > x0 && y1 > 26)
        b.area = { x0, 26, x1 - x0, y1 - 26 };
    b.cancelLink = { right - 60, 64, 84, 22 };
    b.applyLink = { right - 160, 64, 92, 22 };
    return b;
}

int rowContentHeight (int rowsHeight, int viewHeight)
{
    // The tail appears in one jump: in a view of 600, rows of 600 stay 600 while rows of 1000
    // become 1300.
    return rowsHeight > viewHeight ? rowsHeight + std::max (246, viewHeight / 2) : rowsHeight;
}

int anchoredViewTop (int rowY, int blockBottom, int anchorOffset, int vh, int contentHeight)
{
    int t = std::max (0, rowY - anchorOffset);
    // Scrolls just far enough to reveal the block's bottom, but not past 8 px above its row. With
    // rowY 500, offset 300 and vh 400, a bottom of 700 moves the top from 200 to 300, and a bottom
    // of 1000 stops it at 492.
    if (vh > 0 && blockBottom - t > vh)
        t = std::min (std::max (8, rowY) - 8, blockBottom - vh);
    return std::min (t, std::max (0, contentHeight - vh));
}

} // namespace kvn
