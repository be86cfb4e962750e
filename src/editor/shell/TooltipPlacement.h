#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace kvn
{

/** A row that names the part of itself in which tooltips may sit (its free
    space beside its texts), in its own coordinates. Message thread. */
struct TipFree
{
    virtual ~TipFree() = default;
    virtual juce::Rectangle<int> tipFreeArea() const = 0;
};

/** The facts the tooltip placement decides from, all in the coordinates of
    the tooltip's parent (the window). */
struct TipPlacementInput
{
    int tipWidth = 0, tipHeight = 0;
    juce::Point<int> mouse;
    juce::Rectangle<int> parentArea;

    /** The mouse is over a component inside the program's window. */
    bool overWindow = false;
    /** Free area of the nearest enclosing row that has one. */
    std::optional<juce::Rectangle<int>> enclosingFree;

    /** A neighbouring row beside the hovered one: its vertical gap to that
        row (0 when they overlap) and its free area. */
    struct Neighbour
    {
        int gap = 0;
        juce::Rectangle<int> freeArea;
    };
    /** The other visible rows of the hovered row's container, in child order. */
    std::vector<Neighbour> neighbours;

    /** A header control of the window under the mouse (a direct child of it). */
    enum class Header
    {
        none,       ///< not a direct child of the window
        other,      ///< a direct child without a header rule
        mainButton, ///< the recalculate button or the bypass tab: below it
        themeButton ///< a theme button: left of the first theme button
    };
    Header header = Header::none;
    /** Bounds of the hovered main button. */
    juce::Rectangle<int> headerControl;
    /** Bounds of the first theme button. */
    juce::Rectangle<int> firstThemeButton;
    int windowWidth = 0;

    /** Bounds of the hovered component (for placing the tip beside it). */
    std::optional<juce::Rectangle<int>> hovered;
};

/** Where a tooltip of the input's size goes: into the free space of the row
    under the mouse or of a row near it, below or beside a header control,
    beside the hovered component, else near the mouse; always inside the
    parent area less 4 px. Pure. */
juce::Rectangle<int> placeTooltip (const TipPlacementInput& in);

} // namespace kvn
