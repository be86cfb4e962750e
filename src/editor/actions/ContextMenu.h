#pragma once

#include "editor/shell/StatusStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace kvn::actions
{

using TrackKey = const ara::ARARegionSequence*;

/** The name a group without a name of its own shows: "Group A" to "Group Z"
    in English, "Группа А" to "Группа Я" over 27 letters (no Ё, Й, Щ, Ъ, Ы, Ь)
    in Russian, and the number letterIndex + 1 past the letters. In the
    interface language at the moment of the call. */
juce::String defaultGroupName (int letterIndex);

/** A group folder row as the menu and the track drag see it. */
struct FolderRowInfo
{
    int groupId = -1;
    /** Place of the group among the shown groups: the letter of its default name. */
    int letterIndex = 0;
    /** The user's name, empty for the default name. */
    juce::String customName;
    std::uint32_t colour = 0;
    bool showing = false;
    /** In window coordinates. */
    juce::Rectangle<int> bounds;
};

/** What the track menu reads of the window and its document. */
struct TrackMenuInputs
{
    /** Without a document controller the menu stays empty. */
    bool hasController = false;
    /** The snapshot the menu is built from; null: no snapshot could be taken. */
    const Snapshot* tracks = nullptr;
    TrackKey clicked = nullptr;
    std::vector<TrackKey> selectedTracks;
    /** The window's folder rows, ascending by group id. */
    std::vector<FolderRowInfo> folders;
    /** Tracks the user removed from the window and may bring back. */
    int removedTrackCount = 0;
};

/** Menu ids of the track menu; ids below 500 are the row's own. */
namespace menuId
{
inline constexpr int groupSelected = 501, unlink = 502, allAuto = 504, recalcTrack = 505, recalcAll = 506, recalcFull = 507,
                     noOtherTracks = 509, normalResult = 520, liveResult = 521, recalcAra = 522, liveAgain = 523, attacks = 524, stop = 525,
                     attackResult = 526, applyLive = 527, ungroupAll = 528, resetTrack = 529, resetAll = 530, removeTrack = 531,
                     bringBack = 532, startFromScratch = 533, bandAuto = 540, bandLow = 541, bandMidHigh = 542, newGroup = 550,
                     noGroup = 551, firstGroup = 560, firstLinkTrack = 600;
}

/** What a built menu's ids stand for until the next build: entry i of
    groupIds is the group behind id 560 + i, entry j of trackKeys the track
    behind id 600 + j (the snapshot the menu was built from). The executor
    maps a chosen id back through them, so a snapshot rebuilt meanwhile never
    picks another group or partner. */
struct MenuKeys
{
    std::vector<int> groupIds;
    std::vector<TrackKey> trackKeys;
};

/** Fills the grouping and track part of a track row's context menu (the row
    then appends its own items) and refills keys. Nothing is added without a
    controller, a snapshot or the clicked track in it. Texts in the interface
    language. Message thread. */
void buildTrackMenu (const TrackMenuInputs& inputs, MenuKeys& keys, juce::PopupMenu& menu);

/** A visible track row of the list, as the track drag sees it. */
struct ListRowInfo
{
    TrackKey track = nullptr;
    /** In window coordinates. */
    juce::Rectangle<int> bounds;
    /** The row's track shows inside its group, and that group's id. */
    bool showsInGroup = false;
    int group = -1;
    /** The colour the row shows (the drop highlight takes it). */
    std::uint32_t colour = 0;
};

/** The state of a track drag; one per window. */
struct TrackDrag
{
    /** The dragged track; null while no drag runs. */
    TrackKey dragged = nullptr;
    /** y of the insertion line in window coordinates, -1 none. */
    int dropLineY = -1;
    /** A group id, -2 "no group", -1000 none. */
    int dropGroup = -1000;
    juce::Rectangle<int> dropRect;
    std::uint32_t dropColour = 0;
};

/** What a drag step asks of the window. */
struct DragStep
{
    bool repaint = false;
    /** 1 the dragging-hand cursor, 2 the normal cursor, 0 unchanged. */
    int cursor = 0;
    /** The drop moves these tracks to moveTarget (empty: no move). */
    std::vector<TrackKey> moveTracks;
    int moveTarget = -1000;
    /** The list order changed: the rows are to be rebuilt. */
    bool orderChanged = false;
};

/** One step of dragging a track row: phase 1 while the mouse moves with the
    button held (the insertion line and the drop target follow it), phase 2
    when it is released (the track takes its new place in manualOrder and,
    over a group, moves into it with the selection it belongs to); other
    phases change nothing. rows are the visible track rows in list order.
    Message thread. */
DragStep dragTrackInList (TrackDrag& drag, std::vector<TrackKey>& manualOrder, const std::vector<TrackKey>& selectedTracks, TrackKey track,
                          juce::Point<int> windowPosition, int phase, const std::vector<ListRowInfo>& rows,
                          const std::vector<FolderRowInfo>& folders);

/** Ends a drag without a drop (the window's tick does so once no mouse
    button is held): true when one was running. */
bool endTrackDrag (TrackDrag& drag);

} // namespace kvn::actions
