#pragma once

#include "editor/shell/EditorServices.h"

namespace kvn
{

/** The transparent overlay over the whole track list that marks which rows
    belong together: a thin bar in the group's (or track's) colour at the
    list's right edge beside every run of rows of one group. It never takes
    the mouse, so every click, hover and wheel reaches the rows beneath. The
    layout fills sideBars on every pass. Message thread. */
struct PairLinks : PairLinksView
{
    PairLinks();

    /** The bar beside a run in the overlay's coordinates: 4 px in from the
        right edge, 3 px inside the run at both ends, 2.5 px wide. */
    static juce::Rectangle<float> barBounds (const SideBar& bar, int width) noexcept;
    /** The bar's colour: its colour with the alpha byte 0xd9. */
    static juce::Colour barColour (const SideBar& bar) noexcept;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
};

} // namespace kvn
