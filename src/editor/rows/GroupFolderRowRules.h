#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kvn
{

// The group folder row's decisions as plain functions of values: what a
// release or a double click does where it lands, where the switch and the
// solo button go, how wide the rename editor is, and the colours of the lit
// tab. Message thread; pure.

/** What a gesture on the folder row asks for. */
enum class FolderGesture
{
    none,
    stripClick,  ///< left click on the colour strip (x <= 25): the group's processing
    stripMenu,   ///< right click on the strip: the group's palette
    folderClick, ///< left click on the body: the fold cycle
    doubleClick, ///< double click on the body outside the name: open all spectra
    rename       ///< double click on the name: the in-place rename
};

/** The left strip is the part with x <= 25. */
inline constexpr int folderStripRight = 25;

/** The fold chevron between the strip and the name, centred at (36, 20):
    its three corners, pointing down while the group is open and right while
    it is folded. */
std::array<juce::Point<float>, 3> foldChevronPoints (bool open) noexcept;

/** A released button at x: right or left button, after a drag or not. */
FolderGesture folderReleaseGesture (int x, bool rightButton, bool dragged) noexcept;

/** A double click at x with the name drawn up to nameRight; without a
    double-click action the body opens the rename instead. */
FolderGesture folderDoubleClickGesture (int x, int nameRight, bool hasDoubleClickAction) noexcept;

/** Where the spectrum switch and the solo button go in a row of the given
    width; roleColumnRight is the right edge of the rows' role column. */
struct FolderRowLayout
{
    int margin = 0;
    juce::Rectangle<int> rainbow, solo;
};
FolderRowLayout layoutFolderRow (int width, int roleColumnRight, bool rainbowVisible) noexcept;

/** The free width's margin: 18 outside 17..255, else (c - 220) / 2 with 8 below 9. */
int folderRowMargin (int freeWidth) noexcept;

/** The in-place rename editor's bounds in a row of the given width. */
juce::Rectangle<int> renameEditorBounds (int width) noexcept;

/** The colours of the lit tab for the group colour, its level 0..1, dimmed
    (no member processed) and the hover amount 0..1. */
struct FolderTabLook
{
    juce::Colour hue, body;
    /** Level brightness 0..1 (0 while dimmed). */
    float glow = 0.0f;
    float tabAlpha = 0.0f;
    float tabWidth = 0.0f;
    /** The left glow is drawn, its alpha and width. */
    bool glowShown = false;
    float glowAlpha = 0.0f, glowWidth = 0.0f;
    float shineAlpha = 0.0f;
};
FolderTabLook folderTabLook (juce::Colour colour, float level, bool dimmed, float hover);

/** A typed name as it is stored: blanks trimmed at both ends, at most 40 characters. */
juce::String cleanGroupName (const juce::String& typed);

} // namespace kvn
