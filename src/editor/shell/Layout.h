#pragma once

#include "editor/shell/RowList.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace kvn
{

/** Text widths the frame's layout needs, in whole pixels (16 px bold for
    the tab and the button, 12 px plain for the header buttons). */
struct FrameTextWidths
{
    int bypassOff = 0;   ///< "Байпас"
    int bypassOn = 0;    ///< "Байпас ВКЛ"
    int recalculate = 0; ///< "Пересчитать"
    /** Widest of "EN" and the three theme names. */
    int headerWidest = 0;
};

/** Where the frame's fixed controls go for a window of w x h. */
struct FrameBounds
{
    juce::Rectangle<int> bypassTab, recalcButton, languageButton, showOffButton, viewport, waitLabel;
    std::array<juce::Rectangle<int>, 3> themeButtons;
    juce::Rectangle<int> shorterButton, tallerButton, undoButton, redoButton;
    bool recalcVisible = false;
    bool waitLabelVisible = false;
};

/** Lays the header, footer, wait label and list viewport out. waitingForHost:
    the window has no tracks yet (the recalculate button and the wait label
    show); hasDocument: ARA mode. */
FrameBounds layoutFrame (int width, int height, const FrameTextWidths& widths, bool waitingForHost, bool hasDocument,
                         bool waitLabelShowing);

/** The slot of a spectrum row at an open fraction: eased height (0 when
    below 3 px) and its opacity. */
struct SpectrumSlot
{
    int slotHeight = 0;
    float alpha = 1.0f;
};
SpectrumSlot spectrumRowSlot (float openFraction);

/** One row of the list as the layout sees it. */
struct LayoutRow
{
    enum class Kind
    {
        track,
        spectrum,
        other
    };
    Kind kind = Kind::other;
    /** The row's track record (track rows only). */
    const TrackState* track = nullptr;
    /** The row wants to be shown (sub-rows the window hides stay hidden). */
    bool wanted = true;
    float openFraction = 0.0f;
};

/** Result of stacking the rows. */
struct RowStack
{
    /** Per row: bounds (height 0 when hidden), shown flag and alpha. */
    std::vector<juce::Rectangle<int>> bounds;
    std::vector<bool> shown;
    std::vector<float> alpha;
    /** Group folder rows placed (group, y), in order. */
    std::vector<std::pair<int, int>> folders;
    /** Total height of the rows. */
    int height = 0;
};

/** Stacks the rows at width rowWidth: 42 px slots, a 42 px folder row above
    each group's first member, members of collapsed groups folded away with
    their sub-rows, spectrum rows at their eased height. */
RowStack stackRows (const std::vector<LayoutRow>& rows, const FoldState& fold, int rowWidth);

/** A bar beside rows that belong together (a group, a Mid/Side pair, a
    stereo file aligned inside itself), in row-content coordinates. */
struct SideBar
{
    int top = 0;
    int bottom = 0;
    std::uint32_t colour = 0;
    /** The colour is the group's own. */
    bool groupColour = false;
    juce::String label;

    bool operator== (const SideBar&) const = default;
};

/** One placed row as the side bars see it. */
struct SideBarRow
{
    /** Bounds in row-content coordinates; rows of height 0 are skipped. */
    int y = 0, height = 0;
    bool visible = true;
    /** The row's track record for track rows, null for sub-rows and folder rows. */
    const TrackState* track = nullptr;
    /** The track's group colour (alpha 0: none) and its own colour. */
    std::uint32_t groupColour = 0;
    std::uint32_t trackColour = 0;
};

/** The side bars of the list: consecutive track rows with the same key share
    a bar (their group with its colour, else a Mid/Side track's group, else a
    stereo file aligned only inside itself on its own) and the sub-rows
    below a track row extend its bar. */
std::vector<SideBar> buildSideBars (const std::vector<SideBarRow>& rows);

/** One step of a spectrum row's open animation: linear from start to target
    over 0.2 s (the layout eases it); animating while not yet at the target. */
struct OpenStep
{
    float fraction = 0.0f;
    bool animating = false;
};
OpenStep advanceOpenFraction (float openStart, float openTarget, double openStartedAtSeconds, double nowSeconds);

/** The area repainted while a pass's progress strip shows: a band of the
    window's full height around the strip; empty when there is none. */
juce::Rectangle<int> passStripArea (int width, int height);

/** Where the status strip is repainted and its two links go, from the
    window's size and the bypass tab's right edge. */
struct StripBounds
{
    juce::Rectangle<int> area, applyLink, cancelLink;
};
StripBounds stripBounds (int width, int height, int bypassRight);

/** Height of the list's content: the rows, plus a tail of max(246, half the
    view) when they are taller than the view. */
int rowContentHeight (int rowsHeight, int viewHeight);

/** The view's top that keeps an anchored row where it was: its offset from
    the top kept, a block taller than the view shown from 8 px above the row,
    never past the content's end. */
int anchoredViewTop (int rowY, int blockBottom, int anchorOffset, int viewHeight, int contentHeight);

} // namespace kvn
