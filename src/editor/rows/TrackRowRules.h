#pragma once

#include "engine/core/TrackState.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kvn
{

// The track row's decisions as plain functions of the track's record and the
// row's geometry: its roles, texts, controls shown, menu choices and the
// places of its children. The row component calls them from its update,
// paint and mouse code. Message thread (they read the interface language).

/** Menu ids the track row handles itself; ids of 500 and above are the window's. */
namespace trackRowMenu
{
constexpr int makeReference = 1;  ///< make the track its group's reference
constexpr int autoReference = 2;  ///< back to the automatic reference
constexpr int lrChannelBase = 10; ///< 10 auto, 11 L, 12 R: the reference channel inside the file
constexpr int polarityBase = 200; ///< 200 + a polarity item (1..5)
constexpr int recalcTrack = 505;  ///< recalculate the track and its group
constexpr int recalcAll = 506;    ///< recalculate every track
} // namespace trackRowMenu

/** Polarity items of the row's menu: auto, as is, invert, invert L only, invert R only. */
enum PolarityItem
{
    polarityAuto = 1,
    polarityAsIs = 2,
    polarityInvert = 3,
    polarityInvertLeft = 4,
    polarityInvertRight = 5
};

/** The analysed track is in a group of a project with two or more tracks. */
bool isGroupMemberRow (const TrackState& t) noexcept;
/** A group member that is its group's reference. */
bool isGroupReferenceRow (const TrackState& t) noexcept;
/** The row explains the track by its in-file L/R result: an analysed stereo
    track whose channels are in phase or aligned, standing alone (set alone,
    the only track, or in no group). */
bool isLrViewRow (const TrackState& t) noexcept;

/** The polarity item ticked for the settings: an inverted channel first, else the polarity choice. */
int polarityItemFor (const TrackSettings& s) noexcept;
/** Writes a polarity item into the settings: polarity choice and invert mode together. */
void applyPolarityItem (TrackSettings& s, int item) noexcept;

/** Everything the row's texts say about the track. */
struct TrackRowTexts
{
    juce::String roleText;  ///< the role line (reference, off, a channel line or the status)
    juce::String phaseLine; ///< the explanation lines of the tooltip, before the band line
    juce::String tipText;   ///< the band line: the band glyph's tooltip
    int tipKind = -1;       ///< 2 bass, 3 mids and highs: the band glyph drawn; -1 none
    juce::String tooltip;   ///< the row's tooltip
};
/** The row texts of the track, built afresh from its record. */
TrackRowTexts trackRowTexts (const TrackState& t);

/** Half range of the delay read-out's hand offset, samples: 20 ms at rates
    above 1000 Hz, else 960 samples; single precision. */
float delayReadoutRange (double sampleRate) noexcept;
/** The delay read-out shows: a visible, analysed track that is not the group
    reference and is not being listened to live. */
bool showsDelayReadout (const TrackState& t) noexcept;
/** The spectral-correction switch shows for the track. */
bool showsSpectrumSwitch (const TrackState& t) noexcept;

/** The window's row column table as the row reads it: left x and width of
    the name column (1) and of the role column (2), px. */
struct RowColumns
{
    int nameX = 22, nameWidth = 160, roleX = 196, roleWidth = 260;
};

/** Where the row's children go. */
struct TrackRowLayout
{
    juce::Rectangle<int> recalcIcon, delayTablo, rainbowButton, soloButton;
};
/** The children's places in a row of width w and height h. */
TrackRowLayout layoutTrackRow (int w, int h, const RowColumns& columns) noexcept;

/** The width the row draws the track's name (and badge) into: the name
    cell less 8 of padding and, while the recalculate icon shows, the icon's
    width and 2. */
int nameBoxWidth (const RowColumns& columns, int iconWidth) noexcept;

/** x lies in one of the 16 px zones at the row's two ends. */
bool inEdgeZone (int x, int w) noexcept;
/** 0 for the left edge zone, 1 for the right, -1 outside both. */
int edgeZoneOf (int x, int w) noexcept;
/** The point lies on the role cell: the name cell of a group reference, else
    the role cell less the delay read-out (readout empty: not shown). Only an
    analysed, visible track has one. */
bool onRoleCell (const TrackState& t, const RowColumns& columns, juce::Point<int> p, juce::Rectangle<int> readout) noexcept;

/** The area kept free of the window's tooltip, given the right ends of the
    shown spectrum switch (0 none) and read-out (0 none: the role column's end). */
juce::Rectangle<int> trackRowTipFreeArea (int w, int h, int rainbowRight, int readoutRight, const RowColumns& columns,
                                          int rightInset) noexcept;

/** The part of the window's backdrop image (imageWidth x imageHeight, made
    for a window of builtWidth x builtHeight) behind a row's card, for the
    row's top-left corner in the window and a window of windowHeight. Pure. */
juce::Rectangle<int> backdropSourceArea (juce::Point<int> rowInWindow, int imageWidth, int imageHeight, int builtWidth, int builtHeight,
                                         int windowHeight, int cardWidth) noexcept;

/** The recalculate icon's menu id: recalculate all for a right click. */
inline int recalcMenuId (bool right) noexcept
{
    return right ? trackRowMenu::recalcAll : trackRowMenu::recalcTrack;
}

/** The pass text of the role column, empty when the status label shows:
    a percentage of the live position (shown, already smoothed), "…" while
    analysing, or the phase word. */
juce::String passText (const TrackState& t, double shownLive);

/** The bar value of the row's progress: the live position, else 1 when done,
    -1 waiting, 0 otherwise. Only called while a bar is drawn. */
double rowProgressValue (const TrackState& t) noexcept;
/** A progress bar is drawn under the texts. */
bool drawsRowProgress (const TrackState& t) noexcept;

/** The badge of the result set shown: empty for ARA (0), else "живой",
    "ARA с ударами" or "ARA". */
juce::String resultBadgeText (int resultSet);

} // namespace kvn
