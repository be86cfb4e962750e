/*
 * Carries out what a click, double click or rename on a group's folder row asks for. The wiring at
 * the end gives the row callbacks that gather the window's current parts into a FolderActionWindow
 * and pass it to one action with the group number. Switches of processing and spectrum read the
 * members' settings from the engine, change one choice and send them back as one batch. Folding
 * works on the window's own sets of folded groups and collapsed tracks, then asks for an animated
 * layout. Solo is kept by the document, and a rename writes the engine's tracks directly under its
 * main lock.
 */
#include "editor/rows/GroupFolderActions.h"

#include "ara/DocumentController.h"
#include "editor/shell/KorvaneEditor.h"
#include "engine/core/AlignmentEngine.h"
#include "platform/os/Clock.h"
#include "shell/Guard.h"
#include "shell/Log.h"

#include <algorithm>

namespace kvn
{

namespace
{
using Edits = std::vector<std::pair<EditorServices::Key, TrackSettings>>;

// Collects the rows in list order, which is what makes "first member" in openGroupPalette mean the
// topmost one. Null rows and rows without a track key are dropped here, so callers use both
// unchecked.
std::vector<TrackRowView*> memberRows (const FolderActionWindow& window, int group)
{
    std::vector<TrackRowView*> members;
    for (auto* row : window.trackRows)
        if (row != nullptr && row->trackKey != nullptr && isGroupMember (row->track, group))
            members.push_back (row);
    return members;
}

/** The member's settings as the engine holds them now, with a trim still
    queued for it. A group switch changes one field of each member; the
    rest must come from the engine, never from the row's copy, which can be
    the older published snapshot (a hand trim made a moment ago would go
    back to what the copy shows). */
TrackSettings currentSettings (AlignmentEngine& engine, const TrackRowView& row)
{
    // The row's copy is only the fallback for a track the engine no longer holds.
    auto s = row.track.settings;
    auto* key = const_cast<ara::ARARegionSequence*> (row.trackKey);
    {
        // The inner scope releases the main lock before the trim queue's lock is taken, so the two
        // are never held together here and no lock order arises.
        const juce::ScopedLock lock (engine.mainLock);
        if (const auto it = engine.tracks.find (key); it != engine.tracks.end())
            s = it->second.settings;
    }
    const juce::ScopedLock trimLock (engine.trimQueueLock);
    // Read last so that a queued trim wins over the stored one: with 3 stored and 5 queued, the
    // result carries 5. Without this the batch would send the older trim back to the engine.
    if (const auto q = engine.queuedTrackTrims.find (key); q != engine.queuedTrackTrims.end())
        s.manualTrim = q->second;
    return s;
}

/** Stores the edits into the rows' own copies (so that they show at once)
    and hands them to the engine as one action. */
void applyEdits (FolderActionWindow& window, const std::vector<std::pair<TrackRowView*, TrackSettings>>& edits)
{
    Edits forEngine;
    for (const auto& [row, settings] : edits)
    {
        row->track.settings = settings;
        forEngine.emplace_back (row->trackKey, settings);
        row->repaint();
    }
    // A group without members sends nothing. The engine pointer is dereferenced unchecked, so
    // callers must have ruled out null.
    if (!forEngine.empty() && window.applySettings)
        window.applySettings (*window.engine, forEngine);
}

void requestRebuild (WindowState& state)
{
    state.fullRefreshDue = true;
}

// Marks the rows as animating and a fit as pending from now on the millisecond clock. It lays
// nothing out itself; callers change the fold sets and call relayout separately.
void requestOpenAnimation (FolderActionWindow& window)
{
    auto& state = *window.state;
    state.rowAnimating = true;
    state.fullRefreshDue = true;
    state.fit.fitPending = true;
    state.fit.pendingFitSince = os::highResolutionMilliseconds();
}

void relayout (FolderActionWindow& window)
{
    if (window.relayout)
        window.relayout();
}
} // namespace

bool isGroupMember (const TrackState& t, int group) noexcept
{
    return t.analysed && t.alignment.inGroup && t.alignment.group == group;
}

bool isEligibleMember (const TrackState& t, int group) noexcept
{
    if (!isGroupMember (t, group))
        return false;
    // Such a track still counts as a member if it has partners. With one stereo object, lrState 2
    // and settings.group 0 it is eligible at visibleTracks 2 but not at 1; with settings.group -2
    // it is not eligible at either.
    const bool insideItsFile = t.stereoObjectCount > 0 && (t.lrState == 2 || t.lrState == 3);
    return !(insideItsFile && (t.settings.group == -2 || t.visibleTracks < 2));
}

bool isSpectrumSwitchMember (const TrackState& t, int group) noexcept
{
    return isEligibleMember (t, group) && !t.settings.hidden && !t.alignment.isReference;
}

void toggleGroupSolo (FolderActionWindow& window, int group)
{
    auto& document = *window.state->document;
    const bool on = document.switchGroupSolo (group);
    // The window made this edit itself, so it records the document's new edit count as already
    // seen.
    window.state->soloEditsSeen = document.soloEdits;
    const auto& solo = document.soloGroups;
    logLine ("user: solo " + juce::String (on ? "ON" : "OFF") + " for group " + juce::String (group) + " ("
             + juce::String ((int) solo.size()) + " soloed)");
    requestRebuild (*window.state);
    window.state->rowSignature.clear();
}

void toggleGroupProcessing (FolderActionWindow& window, int group)
{
    if (window.engine == nullptr)
        return;
    const auto members = memberRows (window, group);
    // Any visible member processed: the group goes off; none: it comes on.
    const bool bypass = std::any_of (members.begin(), members.end(),
                                     [] (const TrackRowView* r) { return !r->track.settings.hidden && !r->track.settings.bypass; });
    std::vector<std::pair<TrackRowView*, TrackSettings>> edits;
    for (auto* row : members)
    {
        // Settings are fetched per member, so other fields that differ between members survive the
        // switch.
        auto s = currentSettings (*window.engine, *row);
        s.bypass = bypass;
        // Hidden members have no say in the decision above but take its result and stop being
        // hidden. Example: one visible member bypassed and one hidden member not bypassed gives
        // bypass = false, and both end up shown and processed.
        s.hidden = false;
        edits.emplace_back (row, s);
    }
    applyEdits (window, edits);
    requestRebuild (*window.state);
}

void toggleGroupSpectrum (FolderActionWindow& window, int group)
{
    if (window.engine == nullptr)
        return;
    // One set decides, changes and is shown: the members the switch stands for.
    std::vector<TrackRowView*> members;
    for (auto* row : memberRows (window, group))
        if (isSpectrumSwitchMember (row->track, group))
            members.push_back (row);
    // One member with correction on is enough to switch all off: on, off, off becomes off, off,
    // off, and the next click turns all three on.
    const bool anyOn = std::any_of (members.begin(), members.end(), [] (const TrackRowView* r) { return !r->track.settings.spectrumOff; });
    std::vector<std::pair<TrackRowView*, TrackSettings>> edits;
    for (auto* row : members)
    {
        auto s = currentSettings (*window.engine, *row);
        s.spectrumOff = anyOn;
        edits.emplace_back (row, s);
    }
    applyEdits (window, edits);
    if (auto* folder = window.folderRow ? window.folderRow (group) : nullptr)
    {
        // Shows the new state at once instead of waiting for the rebuild. Setting the flag is not
        // enough: folderChanged is what carries it to the row's button.
        folder->spectrumSwitchOn = !anyOn;
        folder->folderChanged();
    }
    requestRebuild (*window.state);
}

void openGroupPalette (FolderActionWindow& window, int group)
{
    for (auto* row : memberRows (window, group))
        if (isEligibleMember (row->track, group))
        {
            auto* folder = window.folderRow ? window.folderRow (group) : nullptr;
            if (folder != nullptr && window.openPalette)
                window.openPalette (*row, *folder);
            // Stops at the first eligible member even when no palette could be opened, so later
            // members are not tried.
            return;
        }
}

void cycleGroupFolder (FolderActionWindow& window, int group)
{
    auto& state = *window.state;
    auto& folded = state.fold.foldedGroups;
    const auto members = memberRows (window, group);
    // Example with three members, one of them collapsed: the first click opens that one, the
    // second collapses all three and folds the group, the third unfolds it with all three still
    // collapsed, and the fourth opens them to their strips.
    if (folded.count (group) == 0 && !window.trackRows.empty())
    {
        const bool someClosed = std::any_of (members.begin(), members.end(),
                                             [&state] (const TrackRowView* r) { return state.collapsedTracks.count (r->trackKey) > 0; });
        if (someClosed)
        {
            // Only members that were collapsed get their spectra closed. A member already open
            // keeps its spectrum as it was.
            for (auto* row : members)
                if (state.collapsedTracks.erase (row->trackKey) > 0)
                    state.spectraClosedTracks.insert (row->trackKey);
            logLine ("user: click on group " + juce::String (group) + " -> object thumbnails open");
            requestOpenAnimation (window);
            state.focusScrollBlocked = true;
            relayout (window);
            return;
        }
        for (auto* row : members)
        {
            // Collapsing drops the closed-spectrum mark, which is set again when a click on the
            // folder reopens the member.
            state.collapsedTracks.insert (row->trackKey);
            state.spectraClosedTracks.erase (row->trackKey);
        }
    }
    requestOpenAnimation (window);
    // The insert doubles as the test: it fails when the group is already folded, and the group is
    // then unfolded.
    if (!folded.insert (group).second)
        folded.erase (group);
    state.rowSignature.clear();
    relayout (window);
}

void openGroupSpectra (FolderActionWindow& window, int group)
{
    auto& state = *window.state;
    state.fold.foldedGroups.erase (group);
    for (auto* row : memberRows (window, group))
    {
        // Both marks must go: a track left in the second set would open without its spectrum.
        state.collapsedTracks.erase (row->trackKey);
        state.spectraClosedTracks.erase (row->trackKey);
    }
    logLine ("user: double click on group " + juce::String (group) + " -> all spectra open");
    requestOpenAnimation (window);
    state.focusScrollBlocked = true;
    state.rowSignature.clear();
    relayout (window);
}

int renameGroupInEngine (AlignmentEngine& engine, int group, const juce::String& name,
                         const std::function<void (AlignmentEngine&)>& pushUndo)
{
    int renamed = 0;
    {
        const juce::ScopedLock lock (engine.mainLock);
        // Called before the first name changes, so the snapshot holds the old names, and also when
        // no track matches, which renameGroup relies on for its fallback.
        if (pushUndo)
            pushUndo (engine);
        for (auto& [key, t] : engine.tracks)
            if (t.analysed && t.alignment.group == group)
            {
                t.settings.groupName = name;
                ++renamed;
            }
    }
    logLine ("user: group " + juce::String (group) + " renamed '" + name + "' (" + juce::String (renamed) + " track(s))");
    return renamed;
}

void renameGroup (FolderActionWindow& window, int group, const juce::String& name)
{
    if (window.engine == nullptr)
        return;
    auto& engine = *window.engine;
    const int renamed = renameGroupInEngine (engine, group, name, window.pushUndo);

    std::vector<TrackRowView*> shown;
    // Looser than isGroupMember: rows not yet analysed also count, since the fallback below exists
    // for them.
    for (auto* row : window.trackRows)
        if (row != nullptr && row->trackKey != nullptr && row->track.alignment.group == group)
        {
            row->track.settings.groupName = name;
            shown.push_back (row);
        }

    if (renamed == 0)
    {
        // No analysed track of the group in the engine: the tracks the rows
        // show under the group take the name, inside the undo step the
        // engine call above has just opened.
        juce::StringArray lines;
        {
            // The lock was released when renameGroupInEngine returned, so it is taken again. Log
            // lines are gathered under it and written after its release.
            const juce::ScopedLock lock (engine.mainLock);
            for (auto* row : shown)
            {
                const auto found = engine.tracks.find (const_cast<ara::ARARegionSequence*> (row->trackKey));
                if (found == engine.tracks.end() || found->second.settings.groupName.toStdString() == name.toStdString())
                    continue;
                found->second.settings.groupName = name;
                lines.add ("user: group name '" + name + "' for '" + found->second.name + "'");
            }
        }
        for (const auto& line : lines)
            logLine (line);
    }
    requestRebuild (*window.state);
    window.state->rowSignature.clear();
}

namespace
{
// The result holds raw row pointers and is meant for one action; keeping it past a rebuild of the
// rows could leave them dangling.
FolderActionWindow windowOf (KorvaneEditor& editor)
{
    FolderActionWindow w;
    w.state = &editor.getState();
    if (auto* controller = editor.getDocumentController())
        w.engine = &controller->engine;
    for (int i = 0; i < editor.getNumRows(); ++i)
        if (auto* row = dynamic_cast<TrackRowView*> (editor.getRow (i)))
            w.trackRows.push_back (row);
    w.folderRow = [&editor] (int group) { return editor.getFolderRow (group); };
    juce::Component::SafePointer<KorvaneEditor> safe (&editor);
    w.relayout = [safe]
    {
        if (auto* e = safe.getComponent())
        {
            e->resized();
            e->repaint();
        }
    };
    const auto& services = EditorServices::installed();
    w.openPalette = [&editor, &services] (TrackRowView& member, juce::Component& anchor)
    {
        // The service that accepts an anchor is preferred; the other one opens without the folder
        // row's position.
        if (services.openPalette)
            services.openPalette (editor, member, true, anchor);
        else if (services.openRowPalette)
            services.openRowPalette (editor, member, true);
    };
    w.applySettings = services.applyTrackSettingsChanges;
    w.pushUndo = services.pushUndoSnapshot;
    return w;
}
} // namespace

void wireFolderRowActions (KorvaneEditor& editor, GroupFolderRowView& row, int group)
{
    // The folder rows belong to the window and die before it, so their
    // callbacks may hold the window itself; the row is held through a safe
    // pointer where the action asks for its current group.
    KorvaneEditor* window = &editor;
    juce::Component::SafePointer<GroupFolderRowView> safeRow (&row);
    // The row's own number wins because it may have changed since wiring: wired for group 2 and
    // now showing 3, it acts on 3.
    const auto currentGroup = [safeRow, group] { return safeRow != nullptr ? safeRow->groupId : group; };

    // Turns a plain action function into a row callback. The parts are gathered when the callback
    // runs, so rows added or removed since wiring are accounted for.
    const auto bound = [window, currentGroup] (void (*action) (FolderActionWindow&, int))
    {
        return guardedCallback ("group folder row",
                                [window, currentGroup, action]
                                {
                                    auto w = windowOf (*window);
                                    action (w, currentGroup());
                                });
    };
    row.onSoloClick = bound (toggleGroupSolo);
    row.onStripClick = bound (toggleGroupProcessing);
    row.onSpectrumClick = bound (toggleGroupSpectrum);
    row.onStripRightClick = bound (openGroupPalette);
    row.onRowClick = bound (cycleGroupFolder);
    row.onDoubleClick = guardedCallback ("group folder row double click",
                                         [window, safeRow]
                                         {
                                             // Unlike the single-click actions, this one does not
                                             // fall back to the wired group number when the row is
                                             // gone.
                                             if (safeRow == nullptr)
                                                 return;
                                             auto w = windowOf (*window);
                                             openGroupSpectra (w, safeRow->groupId);
                                         });
    row.onRenamed = guardedCallback ("group folder row rename",
                                     [window, currentGroup] (const juce::String& name)
                                     {
                                         auto w = windowOf (*window);
                                         renameGroup (w, currentGroup(), name);
                                     });
}

} // namespace kvn
