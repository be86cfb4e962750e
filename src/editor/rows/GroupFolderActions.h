#pragma once

#include "editor/shell/EditorServices.h"

#include <functional>
#include <vector>

namespace kvn
{

// What the gestures of a group folder row do: fold and open the group, open
// its rows to their object strips or their spectra, solo the group, switch
// processing or spectral correction for the whole group, open its palette
// and rename it. Each works on the window's parts it is given; a change of
// settings goes to the engine as one action for the whole group (one undo
// step, at most one regroup). Message thread.

/** The parts of a window the actions read and change. */
struct FolderActionWindow
{
    WindowState* state = nullptr;
    /** The document's engine; null in a window without ARA. */
    AlignmentEngine* engine = nullptr;
    /** The window's track rows in list order. */
    std::vector<TrackRowView*> trackRows;
    /** The folder row of a group; null none. */
    std::function<GroupFolderRowView*(int group)> folderRow;
    /** Lays the window out again and repaints it. */
    std::function<void()> relayout;
    /** Opens the palette for a member row of the group, placed by the folder row. */
    std::function<void (TrackRowView& member, juce::Component& anchor)> openPalette;
    /** Hands edited settings of several tracks to the engine as one action. */
    std::function<void (AlignmentEngine&, const std::vector<std::pair<EditorServices::Key, TrackSettings>>&)> applySettings;
    /** Opens or extends the undo step; the caller holds the engine's main lock. */
    std::function<void (AlignmentEngine&)> pushUndo;
};

/** A row of the group's member tracks: analysed, in a group, of group G. */
bool isGroupMember (const TrackState& track, int group) noexcept;

/** A member that is not aligned only inside its own stereo file (a stereo
    track in phase or aligned within itself that stands alone or has nobody
    to compare with). */
bool isEligibleMember (const TrackState& track, int group) noexcept;

/** The members whose spectral correction the group's switch decides,
    changes and shows: eligible, not taken out of the window, not the
    group's reference. */
bool isSpectrumSwitchMember (const TrackState& track, int group) noexcept;

void toggleGroupSolo (FolderActionWindow& window, int group);
void toggleGroupProcessing (FolderActionWindow& window, int group);
void toggleGroupSpectrum (FolderActionWindow& window, int group);
void openGroupPalette (FolderActionWindow& window, int group);
/** A click on the folder's body: closed members open to their object
    strips; with none closed every member closes and the group folds; a
    folded group opens with its members as they were. */
void cycleGroupFolder (FolderActionWindow& window, int group);
/** A double click: the group opens with every member showing everything. */
void openGroupSpectra (FolderActionWindow& window, int group);

/** Gives every analysed track of the group the name, under the engine's
    main lock with one undo step first; returns how many tracks took it.
    The log line is written after the lock is released. */
int renameGroupInEngine (AlignmentEngine& engine, int group, const juce::String& name,
                         const std::function<void (AlignmentEngine&)>& pushUndo);

/** The rename of a group: the engine's tracks of the group, then the rows'
    copies; when the engine holds no analysed track of the group, the tracks
    of the rows that show it, in the same undo step. */
void renameGroup (FolderActionWindow& window, int group, const juce::String& name);

/** The actions of a window, for a folder row of a group: fills the row's
    callbacks (each finds the window's parts afresh when it runs). */
void wireFolderRowActions (KorvaneEditor& editor, GroupFolderRowView& row, int group);

} // namespace kvn
