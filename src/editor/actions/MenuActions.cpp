/*
 * Carries out the picks of a track's context menu and the moves between groups, as changes to
 * track settings, analysis requests and window state. Actions that need facts about the tracks
 * take a fresh snapshot, find the clicked track in it and do nothing when either step fails;
 * stopping is the exception and falls back to a general stop. Changes go to the engine by track
 * key, because a place in the list is good for one snapshot only. Group changes over several
 * tracks run inside one SettingsChangeScope, while a reset writes under mainLock and regroups once
 * at the end.
 */
#include "editor/actions/MenuActions.h"

#include "ara/DocumentController.h"
#include "ara/DocumentWalk.h"
#include "editor/actions/Colours.h"
#include "editor/actions/LiveListening.h"
#include "editor/actions/RecalcControl.h"
#include "editor/actions/SettingsChange.h"
#include "editor/actions/UiSnapshot.h"
#include "editor/shell/WindowState.h"
#include "editor/texts/TrackNames.h"
#include "engine/core/AlignmentEngine.h"
#include "platform/os/Clock.h"
#include "shell/Guard.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <algorithm>
#include <optional>
#include <set>

namespace kvn::actions
{
namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

auto* keyOf (TrackKey track)
{
    // The engine's maps are keyed by the host's objects; a key is only ever
    // looked up, never followed.
    return const_cast<ara::ARARegionSequence*> (track);
}

/** The snapshot an action decides on; none when it cannot be taken. */
std::optional<Snapshot> snapshotOf (AlignmentEngine& engine)
{
    UiStatus status;
    Snapshot tracks;
    if (!takeUiSnapshot (engine, status, tracks))
        return std::nullopt;
    return tracks;
}

// The place holds for this snapshot only; after another one has been taken the key must be looked
// up again.
std::optional<std::size_t> indexOf (const Snapshot& tracks, TrackKey track)
{
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].first == track)
            return i;
    return std::nullopt;
}

/** A fresh snapshot with the clicked track's place in it. */
struct Clicked
{
    Snapshot tracks;
    std::size_t index = 0;
};

/** None when no snapshot can be taken or the track is not in it: the action then does nothing more. */
std::optional<Clicked> clickedIn (AlignmentEngine& engine, TrackKey track)
{
    auto tracks = snapshotOf (engine);
    if (!tracks)
        return std::nullopt;
    const auto index = indexOf (*tracks, track);
    if (!index)
        return std::nullopt;
    return Clicked{ std::move (*tracks), *index };
}

void clearKey (MenuWindow& w)
{
    w.window.rowSignature = {};
}

/** The tracks a group move takes: the selection when the clicked track is
    one of two or more selected tracks, else the clicked track alone. */
std::vector<TrackKey> movedTracks (const WindowState& window, TrackKey clicked)
{
    // With A and B selected, a click on A moves both and a click on C moves C alone. A single
    // selected track is no group move, so the clicked track goes by itself.
    const auto& selected = window.selectedTracks;
    if (selected.size() >= 2 && std::find (selected.begin(), selected.end(), clicked) != selected.end())
        return { selected.begin(), selected.end() };
    return { clicked };
}

// The slot indexes the names as well as the stored results, so it must be 0, 1 or 2, as the three
// menu cases pass it. The log line comes first and is therefore written even when the switch is
// refused.
void switchShownResult (MenuWindow& w, TrackKey track, int slot)
{
    static const char* const names[] = { "ARA", "live", "ARA-with-attacks" };
    logLine (juce::String ("user: switch track to the stored ") + names[slot] + " result");
    auto& engine = *w.engine;
    {
        const juce::ScopedLock lock (engine.mainLock);
        auto model = engine.resultSetModel();
        // A refused switch leaves the render snapshot, the collapsed rows and the row signature as
        // they were.
        if (!switchResultSet (model, keyOf (track), slot, false))
            return;
        // While rendering is frozen the render snapshot is left alone, although the switch itself
        // has been made.
        if (!engine.renderFrozen.load())
            refreshRenderSnapshot (engine);
        engine.triggerAsyncUpdate();
    }
    // Window state, so it is changed after the engine's lock has been left.
    w.window.collapsedTracks.erase (track);
    clearKey (w);
}

// The ara flag changes only the log line and the message shown; both forms rescan the document and
// queue the same recalculation.
void recalculateOneTrack (MenuWindow& w, TrackKey track, bool ara)
{
    if (ara)
        logLine ("user: recalculate ARA for this track (menu)");
    rescanDocument (*w.controller);
    // The name is read from the engine's own record under its lock: the
    // rescan has just started the engine thread again, so a snapshot taken
    // now may find the lock busy with nothing published yet.
    juce::String name;
    // Tells a track the engine does not know, which gets no message, from one with an empty name,
    // which gets the message without a name in quotes.
    bool known = false;
    {
        const juce::ScopedLock lock (w.engine->mainLock);
        if (const auto it = w.engine->tracks.find (keyOf (track)); it != w.engine->tracks.end())
        {
            known = true;
            name = trackDisplayName (it->second.name);
        }
    }
    // Called after the lock scope above has closed, and also for a track that was not found there.
    recalculateTrack (*w.engine, keyOf (track));
    if (known)
        showStatusMessage (w.window, translate (ara ? "Пересчёт ARA" : "Пересчёт дорожки")
                                         + (name.isNotEmpty() ? utf8 (" «") + name + utf8 ("»") : juce::String()));
    if (w.repaint)
        w.repaint();
    clearKey (w);
}

void recalculateEverything (MenuWindow& w, bool full)
{
    logLine (full ? "user: FULL recalculate (status menu)" : "user: recalculate ALL (track icon right click / status menu)");
    rescanDocument (*w.controller);
    // The rescan comes before this, so the recalculation works on the document as it stands now. A
    // negative count means that no message is shown.
    const auto count = full ? recalculateFull (*w.engine) : recalculateAll (*w.engine);
    if (count >= 0)
        showStatusMessage (w.window, translate ("Пересчёт всего"));
    if (w.repaint)
        w.repaint();
    clearKey (w);
}

// Chooses between ending one listening session and stopping all analysis. If the track is
// listening and nothing runs or waits, only its session ends and its coverage is kept. If another
// track has a compare running, the same pick stops the analysis instead.
void stopFromMenu (MenuWindow& w, TrackKey track)
{
    logLine ("user: stop analysis (track menu)");
    UiStatus status;
    Snapshot tracks;
    const bool taken = takeUiSnapshot (*w.engine, status, tracks);
    const bool busy = status.running || status.queued
                      || std::any_of (tracks.begin(), tracks.end(), [] (const SnapshotTrack& t) { return t.second.compareRunning; });
    // Without a snapshot, or with the track missing from it, the narrow stop cannot be justified
    // and the general one is used.
    const auto index = taken ? indexOf (tracks, track) : std::nullopt;
    if (taken && !tracks.empty() && index && tracks[*index].second.liveState == 1 && !busy)
        stopLiveListening (*w.engine, keyOf (track));
    else
        stopAnalysis (*w.engine);
    clearKey (w);
}

void ungroupAll (MenuWindow& w)
{
    auto tracks = snapshotOf (*w.engine);
    if (!tracks)
        return;
    // Has to run before the loop, which reads the shown colours and falls back to the colour in
    // the settings where the shown one is 0.
    colourTracksByGroup (*tracks);
    std::vector<std::uint32_t> given;
    std::set<int> seen;
    int count = 0;
    // Holds the changes of the whole loop together, so that the tracks are regrouped once and not
    // one by one.
    const SettingsChangeScope once (*w.engine);
    for (const auto& [key, t] : *tracks)
    {
        // Hidden tracks keep their group setting and colour, and their colours are not held back
        // from the others.
        if (t.settings.hidden)
            continue;
        changeTrackSettings (*w.engine, keyOf (key), [] (TrackSettings& s) { s.group = -2; });
        const auto c = t.shownColour != 0 ? t.shownColour : t.settings.colour;
        // The first member of a group keeps the group's colour when it is
        // clear of those given out; the others get colours derived from it.
        const bool laterMember = showsInGroup (t) && !seen.insert (t.alignment.group).second;
        const auto colour = laterMember ? pickUniqueColour (given, 0, c) : pickUniqueColour (given, c, 0);
        if (w.applyTrackColour)
            w.applyTrackColour (key, colour);
        else
            setTrackColour (*w.engine, key, colour);
        // Added after each pick, so that the next track is kept clear of this colour too.
        given.push_back (colour);
        ++count;
    }
    logLine ("user: ungroup all -> " + juce::String (count) + " track(s) stand alone, unique colours");
    clearKey (w);
}

void setBand (MenuWindow& w, TrackKey track, int band)
{
    const auto clicked = clickedIn (*w.engine, track);
    if (!clicked)
        return;
    // The snapshot served only to confirm that the track is still there; the change itself goes by
    // key.
    changeTrackSettings (*w.engine, keyOf (track), [band] (TrackSettings& s) { s.alignmentBand = band; });
    clearKey (w);
}

void resetAll (MenuWindow& w)
{
    const auto tracks = snapshotOf (*w.engine);
    if (!tracks)
        return;
    // Takes every track in the snapshot, hidden ones included. Unlike the reset of a single track,
    // this one also clears the user's colours.
    std::vector<TrackKey> keys;
    for (const auto& [key, t] : *tracks)
        keys.push_back (key);
    logLine (utf8 ("user: «Сбросить всё» - every track back to the automatic result (instant, no new analysis)"));
    resetTracksToAuto (*w.engine, keys, true);
    clearKey (w);
}

void resetOneTrack (MenuWindow& w, TrackKey track)
{
    const auto clicked = clickedIn (*w.engine, track);
    if (!clicked)
        return;
    const auto& tracks = clicked->tracks;
    const auto index = clicked->index;
    logLine (utf8 ("user: «Сбросить дорожку» '") + tracks[index].second.name
             + "' - back to the automatic result (instant, no new analysis)");
    // Gets the snapshot taken before the reset, so the handler still sees the track's old group
    // and partner.
    if (w.groups.toAuto)
        w.groups.toAuto (tracks, index);
    resetTracksToAuto (*w.engine, { track }, false);
    clearKey (w);
}

void removeFromWindow (MenuWindow& w, TrackKey track)
{
    const auto clicked = clickedIn (*w.engine, track);
    if (!clicked)
        return;
    const auto& tracks = clicked->tracks;
    const auto index = clicked->index;
    const auto& t = tracks[index].second;
    auto& removed = removedTracksOf (*w.controller);
    // The copy is made inside the change, from the very record about to be altered, and before the
    // first field is overwritten. Group -2 takes the track out of its group, and bypass makes it
    // play dry.
    changeTrackSettings (*w.engine, keyOf (track),
                         [&] (TrackSettings& s)
                         {
                             // Brought back later as the track stands now.
                             removed[keyOf (track)] = s;
                             s.bypass = true;
                             s.group = -2;
                             s.hidden = true;
                         });
    logLine (utf8 ("user: «Убрать дорожку из окна» '") + t.name + "' - out of the window and the groups, plays dry");
    clearKey (w);
}

void bringBack (MenuWindow& w)
{
    const auto tracks = snapshotOf (*w.engine);
    if (!tracks)
        return;
    auto& removed = removedTracksOf (*w.controller);
    {
        // The inner block ends the scope, and with it the batch of changes, before the saved
        // settings are counted and cleared.
        const SettingsChangeScope once (*w.engine);
        for (const auto& [key, t] : *tracks)
            if (const auto it = removed.find (keyOf (key)); it != removed.end())
                applyTrackSettingsChange (*w.engine, key, it->second);
    }
    logLine (utf8 ("user: «Вернуть убранные дорожки» (") + juce::String ((int) removed.size()) + ")");
    // Cleared only after the settings have been applied from it. Entries whose track is not in the
    // snapshot are dropped here as well and cannot be brought back later.
    removed.clear();
    clearKey (w);
}

void groupAssignmentAction (MenuWindow& w, TrackKey track, int id)
{
    const auto clicked = clickedIn (*w.engine, track);
    if (!clicked)
        return;
    const auto& tracks = clicked->tracks;
    const auto index = clicked->index;
    const auto& name = tracks[index].second.name;
    if (id == menuId::allAuto)
    {
        logLine ("user: every track back to automatic grouping");
        if (w.groups.allAuto)
            w.groups.allAuto (tracks);
    }
    else if (id == menuId::unlink)
    {
        logLine ("user: unlink track '" + name + "' from its group");
        if (w.groups.unlink)
            w.groups.unlink (tracks, index);
    }
    else if (id >= menuId::firstLinkTrack)
    {
        // The partner is the track the item was built for, wherever the
        // snapshot puts it now.
        const auto built = (std::size_t) (id - menuId::firstLinkTrack);
        const auto& builtKeys = w.menu.menuKeys.trackKeys;
        // An id past the keys of the last menu built names no track, so it is ignored.
        if (built >= builtKeys.size())
            return;
        const auto partner = indexOf (tracks, builtKeys[built]);
        if (!partner)
            return;
        const auto j = *partner;
        const auto& other = tracks[j].second.name;
        logLine ("user: link track '" + name + "' with '" + other + "' (group menu)");
        if (w.groups.link)
            w.groups.link (tracks, index, j);
        showStatusMessage (w.window, translate ("Связь с «") + nameForDisplay (other) + utf8 ("»"));
        if (w.repaint)
            w.repaint();
    }
}
} // namespace

// The order of the tests matters: the group items come first, then the check for an engine, then
// the single actions, and last the ranges of ids. True means that the id was recognised, not that
// something changed; an action may have found no snapshot or been refused.
bool groupMenuPick (MenuWindow& w, TrackKey track, int id)
{
    if (id == menuId::groupSelected)
    {
        if (w.groupSelectedTracks)
            w.groupSelectedTracks();
        return true;
    }
    // The place in the list of groups the last menu was built from. With three groups, only the
    // offsets 0 to 2 are accepted.
    const auto groupItem = id - menuId::firstGroup;
    if (id == menuId::newGroup || id == menuId::noGroup || (groupItem >= 0 && groupItem < (int) w.menu.menuKeys.groupIds.size()))
    {
        // Translates the item into the target that moveTracksToGroup expects: -1 for a new group,
        // -2 for none, otherwise the shown group's id.
        const int target = id == menuId::newGroup ? -1 : id == menuId::noGroup ? -2 : w.menu.menuKeys.groupIds[(size_t) groupItem];
        moveTracksToGroup (w, movedTracks (w.window, track), target);
        return true;
    }
    // The actions below follow both pointers, so nothing may run without them. Two ids are still
    // reported as handled here, though they do nothing.
    if (w.engine == nullptr || w.controller == nullptr)
        return id == menuId::ungroupAll || id == menuId::resetTrack;

    switch (id)
    {
        case menuId::normalResult:
            switchShownResult (w, track, 0);
            return true;
        case menuId::liveResult:
            switchShownResult (w, track, 1);
            return true;
        case menuId::attackResult:
            switchShownResult (w, track, 2);
            return true;
        case menuId::recalcAra:
            recalculateOneTrack (w, track, true);
            return true;
        case menuId::liveAgain:
            logLine ("user: run live analysis again on a track");
            // True also when the track was already listening, so the pump is asked to start in
            // that case too. On a refusal neither the pump nor the rows are touched.
            if (startLiveInAra (*w.engine, keyOf (track)))
            {
                w.controller->startLivePump();
                clearKey (w);
            }
            return true;
        case menuId::attacks:
            logLine ("user: compare ARA with attacks");
            if (queueAraWithAttacks (*w.engine, keyOf (track)))
                clearKey (w);
            return true;
        case menuId::stop:
            stopFromMenu (w, track);
            return true;
        case menuId::applyLive:
            logLine (utf8 ("user: «Применить» (track menu) - live analysis applied from what was heard"));
            finishLiveListening (*w.engine, keyOf (track));
            clearKey (w);
            return true;
        case menuId::ungroupAll:
            ungroupAll (w);
            return true;
        case menuId::bandAuto:
        case menuId::bandLow:
        case menuId::bandMidHigh:
            // The band is the id's distance from bandAuto, so these three ids must stay
            // consecutive and in this order. Band 0 is the automatic one.
            setBand (w, track, id - menuId::bandAuto);
            return true;
        case menuId::startFromScratch:
            // Only opens the question; the id counts as handled whatever the user answers.
            if (w.confirmStartFromScratch)
                w.confirmStartFromScratch();
            return true;
        case menuId::resetAll:
            resetAll (w);
            return true;
        case menuId::resetTrack:
            resetOneTrack (w, track);
            return true;
        case menuId::removeTrack:
            removeFromWindow (w, track);
            return true;
        case menuId::bringBack:
            bringBack (w);
            return true;
        default:
            break;
    }
    // Turns away the ids below the group assignment items and those between them and the link
    // items, so that only known ranges reach the code below.
    if (id < menuId::unlink || (id >= 508 && id <= 599))
        return false;
    if (id == menuId::recalcAll || id == menuId::recalcFull)
    {
        recalculateEverything (w, id == menuId::recalcFull);
        return true;
    }
    if (id == menuId::recalcTrack)
    {
        recalculateOneTrack (w, track, false);
        return true;
    }
    // 502, 503 (nothing), 504 and 600 + j.
    if (id != 503)
        groupAssignmentAction (w, track, id);
    return true;
}

// Works with two kinds of group number: the target is a group as shown, taken from the alignment,
// while the number written to the settings is a hand group. The snapshot is taken before any
// change, so all decisions rest on the groups as they were.
void moveTracksToGroup (MenuWindow& w, std::vector<TrackKey> moved, int target)
{
    if (w.engine == nullptr || w.controller == nullptr || moved.empty())
        return;
    const auto tracks = snapshotOf (*w.engine);
    if (!tracks)
        return;
    const auto isMoved = [&moved] (TrackKey key) { return std::find (moved.begin(), moved.end(), key) != moved.end(); };
    // Starting at -1 makes the first hand group 0. With settings of -2, -1 and 3 the next free
    // number is 4. The automatic (-1) and ungrouped (-2) marks never raise it.
    int largest = -1;
    for (const auto& [key, t] : *tracks)
        largest = std::max (largest, t.settings.group);

    const SettingsChangeScope once (*w.engine);
    // Stays -2 when the target is neither a new group nor a shown one, which takes the moved
    // tracks out of their groups.
    int handGroup = -2;
    if (target == -1)
    {
        handGroup = largest + 1;
        w.window.pendingHandGroup = handGroup;
        w.window.pendingHandGroupId = -1000;
    }
    else if (target >= 0)
    {
        // A fresh number for a group that was formed automatically; the loop below replaces it
        // when a staying member already has a hand group.
        handGroup = largest + 1;
        const auto isShownMember = [&] (const SnapshotTrack& t)
        { return !isMoved (t.first) && showsInGroup (t.second) && t.second.alignment.group == target; };
        // The first staying member with a hand group decides. If the shown group has members set
        // to -1 and 5, the number becomes 5, the first member is changed to 5 and the moved tracks
        // join them there.
        for (const auto& t : *tracks)
            if (isShownMember (t) && t.second.settings.group >= 0)
            {
                handGroup = t.second.settings.group;
                break;
            }
        // The whole shown group becomes the one hand group.
        for (const auto& t : *tracks)
            if (isShownMember (t) && t.second.settings.group != handGroup)
                changeTrackSettings (*w.engine, keyOf (t.first), [handGroup] (TrackSettings& s) { s.group = handGroup; });
    }

    const auto& removed = removedTracksOf (*w.controller);
    int count = 0;
    for (const auto& [key, t] : *tracks)
    {
        // Checked against the list of removed tracks, since joining a group would otherwise make
        // such a track visible again.
        if (!isMoved (key) || removed.count (keyOf (key)) > 0)
            continue;
        changeTrackSettings (*w.engine, keyOf (key),
                             [handGroup] (TrackSettings& s)
                             {
                                 s.group = handGroup;
                                 // A reference chosen by hand belonged to the old group and is not
                                 // carried into the new one.
                                 s.handReference = false;
                                 // Joining a group makes a hidden track visible, while leaving one
                                 // does not change whether it is hidden.
                                 if (handGroup != -2)
                                     s.hidden = false;
                             });
        ++count;
    }
    logLine ("user: moved " + juce::String (count) + " track(s) "
             + (handGroup == -2 ? juce::String ("out of the groups") : "to group " + juce::String (handGroup))
             + " (known pairs only, no analysis)");

    // A move uses up the selection, even when the clicked track was not part of it and moved
    // alone.
    if (!w.window.selectedTracks.empty())
    {
        if (w.clearSelection)
            w.clearSelection();
        else
            w.window.selectedTracks.clear();
    }
    clearKey (w);
}

void showStatusMessage (WindowState& window, const juce::String& text)
{
    // The four fields are set together: the start time counts from now, and the report of an
    // earlier operation is dropped so that it cannot appear under the new title.
    window.operationTitle = text;
    window.operationStartedAt = os::highResolutionMilliseconds();
    window.operationWatched = true;
    window.operationReport = {};
}

void rescanDocument (DocumentController& controller)
{
    auto* document = controller.getDocument();
    if (document == nullptr)
        return;
    // Set before the walk starts, and an existing callback is kept. It holds the controller by
    // reference, so it must not be called once the controller is gone.
    if (!controller.engine.isRegionLive)
        controller.engine.isRegionLive = [&controller] (ara::ARAPlaybackRegion* region) { return controller.isRegionLive (region); };
    walkDocument (controller.engine, *document, true, false);
}

void resetTracksToAuto (AlignmentEngine& engine, const std::vector<TrackKey>& keys, bool clearColours)
{
    int count = 0;
    {
        const juce::ScopedLock lock (engine.mainLock);
        // The lock is held over all tracks and the regroup, so no other holder of it sees only
        // part of them reset.
        for (const auto key : keys)
        {
            const auto it = engine.tracks.find (keyOf (key));
            if (it == engine.tracks.end())
                continue;
            auto& s = it->second.settings;
            s.group = -1;
            s.handReference = false;
            s.linkPartner = {};
            s.alignmentBand = 0;
            s.polarityChoice = 0;
            s.invertChannel = 0;
            s.manualTrim = 0.0f;
            // The colour is cleared only on request, so resetting a single track keeps the one the
            // user gave it.
            if (clearColours)
                s.colour = 0;
            // The trims are stored per object as well, so each object on this track is cleared
            // too; otherwise its own trim would outlive the reset.
            for (auto& [region, source] : engine.objects)
                if (source.track == it->first)
                {
                    source.ownTrim = false;
                    source.trim = 0.0f;
                }
            // Comes after the objects' trims are zeroed, so that the row is refreshed from the
            // cleared values.
            engine.refreshRowTrims (it->first);
            // The band is back to automatic: a later regroup may ask again for the track's own pairs.
            engine.recalcQueued.erase (it->first);
            ++count;
        }

        // Once for the whole call, after the last track is reset. It runs even when none of the
        // keys was known.
        regroupFromKnownPairsNow (engine, "instant regroup");
        // Zero means that no later regroup is due. One already scheduled keeps its time; otherwise
        // it is set 120 ms ahead.
        if (engine.regroupDeadlineMs == 0)
            engine.regroupDeadlineMs = os::millisecondCounter() + 120;
        engine.triggerAsyncUpdate();
    }
    logLine (
        "user: reset " + juce::String (count)
        + " track(s) to the automatic result (hand group, link, band, polarity, trims cleared) - from the stored pairs, no re-analysis");
    // Called after the lock scope has closed, so whatever it wakes does not have to wait for
    // mainLock to be released here.
    engine.notify();
}

} // namespace kvn::actions
