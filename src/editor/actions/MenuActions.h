#pragma once

#include "editor/actions/ContextMenu.h"
#include "editor/actions/RemovedTracks.h"

#include <functional>
#include <vector>

namespace kvn
{
class AlignmentEngine;
class DocumentController;
struct WindowState;
} // namespace kvn

namespace kvn::actions
{

/** What one window keeps for its track menu and track drag. */
struct MenuState
{
    /** The groups and tracks behind the ids of the last menu built. */
    MenuKeys menuKeys;
    TrackDrag drag;
};

/** The group assignment changes the executor hands on (each takes the
    snapshot the action was decided on and the clicked track's place in it;
    an empty one does nothing). */
struct GroupAssignmentOps
{
    /** The track leaves its group and stands alone. */
    std::function<void (const Snapshot&, std::size_t track)> unlink;
    /** Every track back to automatic grouping. */
    std::function<void (const Snapshot&)> allAuto;
    /** The track joins the other track's group, is linked and aligned to it. */
    std::function<void (const Snapshot&, std::size_t track, std::size_t other)> link;
    /** The track goes back to automatic grouping without a partner. */
    std::function<void (const Snapshot&, std::size_t track)> toAuto;
};

/** The window as the menu executor sees it. */
struct MenuWindow
{
    /** The window's functions start empty. */
    MenuWindow (AlignmentEngine* documentEngine, DocumentController* documentController, WindowState& windowState, MenuState& menuState)
        : engine (documentEngine)
        , controller (documentController)
        , window (windowState)
        , menu (menuState)
    {
    }

    /** The document's engine and controller; both null in a window without one. */
    AlignmentEngine* engine = nullptr;
    DocumentController* controller = nullptr;
    WindowState& window;
    MenuState& menu;
    /** The window's repaint. */
    std::function<void()> repaint;
    /** Opens the asynchronous "start from scratch" confirmation. */
    std::function<void()> confirmStartFromScratch;
    /** Groups the selected tracks by hand (the menu's first item). */
    std::function<void()> groupSelectedTracks;
    /** Empties the selection with its anchor; the Group button follows.
        Empty: only the window's selected tracks are emptied. */
    std::function<void()> clearSelection;
    /** Gives a track a user colour and shows it; empty: the engine's setTrackColour. */
    std::function<void (TrackKey, std::uint32_t)> applyTrackColour;
    GroupAssignmentOps groups;
};

/** Carries out a menu id of a track's context menu (or sent by a row
    control: 505 the recalculate icon, 506 with the right button) for the
    clicked track; each action writes one English "user: " line. False for
    ids it does not handle. Message thread. */
bool groupMenuPick (MenuWindow& w, TrackKey track, int id);

/** Moves tracks to a group: -1 a new hand group, -2 no group, 0 or more
    the shown group of that id (which becomes one hand group as a whole).
    Tracks removed from the window are never moved. One regroup for the
    whole move. Nothing without a controller, without tracks or a snapshot. */
void moveTracksToGroup (MenuWindow& w, std::vector<TrackKey> tracks, int target);

/** The window's transient status message (the strip's operation title),
    shown from now on the high-resolution clock. */
void showStatusMessage (WindowState& window, const juce::String& text);

/** Walks the controller's document again (verbose, no empty-walk
    confirmation), first giving the engine its is-live callback when it has
    none. Nothing without a document. */
void rescanDocument (DocumentController& controller);

/** Puts tracks back on their automatic result from the pairs already
    measured: hand group, link, band, polarity, trims (and, when asked, the
    colour) cleared; one regroup from the known pairs. Keys the engine does
    not know are skipped. Message thread; takes mainLock and logs after
    leaving it. */
void resetTracksToAuto (AlignmentEngine& engine, const std::vector<TrackKey>& tracks, bool clearColours);

} // namespace kvn::actions
