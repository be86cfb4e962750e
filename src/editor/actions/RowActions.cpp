/*
 * Carries out what the user does on the track rows: settings, wheel trims, group bypass,
 * selection, folding and the spectrum slider. Engine data is changed under its mainLock or through
 * its own calls, while the window's side lives in the editor state and the menu data. A wheel trim
 * chooses a target, notes itself as pending in the editor state and then goes to the engine, or
 * into a queue when the engine is busy. applyRowSettings reads that note so that a settings change
 * does not undo the trim.
 */
#include "editor/actions/RowActions.h"

#include "editor/actions/MenuSlots.h"
#include "editor/actions/SettingsChange.h"
#include "editor/actions/UiSnapshot.h"
#include "editor/actions/WindowAccess.h"
#include "editor/shell/TrackFacts.h"
#include "engine/core/AlignmentEngine.h"
#include "platform/os/Clock.h"
#include "shell/Log.h"

#include <algorithm>

namespace kvn::actions
{
namespace
{
/** A run of wheel trims keeps its target this long after the last trim, s. */
constexpr double wheelHoldSeconds = 0.8;

// Words for the log only; a kind out of range is clamped, so -1 reads "none" and 7 reads "cursor".
const char* wheelSourceWord (int kind)
{
    static const char* const words[] = { "none", "host selection", "strip click", "cursor" };
    return words[std::clamp (kind, 0, 3)];
}
} // namespace

// Hands over a complete settings record, whose trim may be older than the one the wheel has just
// set. For the track with the pending wheel trim, the newest known value therefore replaces it.
void applyRowSettings (KorvaneEditor& editor, const ara::ARARegionSequence* track, const TrackSettings& settings)
{
    auto* engine = engineOf (editor);
    if (engine == nullptr)
        return;
    auto s = settings;
    if (editor.getState().pendingWheelTrim.track == track)
    {
        // mainLock is taken before trimQueueLock; code that needs both must keep this order, or
        // two threads could block each other. Both are released before the change is applied.
        const juce::ScopedLock lock (engine->mainLock);
        if (const auto it = engine->tracks.find (engineKey (track)); it != engine->tracks.end())
            s.manualTrim = it->second.settings.manualTrim;
        const juce::ScopedLock trimLock (engine->trimQueueLock);
        // A queued trim has not reached the track yet, so it wins over the engine's value: with 0
        // in the record, 12 in the engine and 15 queued, 15 is used.
        if (const auto q = engine->queuedTrackTrims.find (engineKey (track)); q != engine->queuedTrackTrims.end())
            s.manualTrim = q->second;
    }
    applyTrackSettingsChange (*engine, engineKey (track), s);
}

// A null object means the trim is for the whole track. The call never waits for mainLock here, so
// turning the wheel stays smooth during a pass.
void setOrQueueTrim (AlignmentEngine& engine, ara::ARARegionSequence* track, ara::ARAPlaybackRegion* object, float trimSamples)
{
    {
        // The trim is set while the tried lock is still held (the engine's
        // setters re-enter it on this thread), so another thread taking the
        // lock in between can never make the window wait.
        const juce::ScopedTryLock lock (engine.mainLock);
        if (lock.isLocked())
        {
            if (object != nullptr)
                engine.setObjectTrim (track, object, trimSamples);
            else
                engine.setTrackTrim (track, trimSamples);
            return;
        }
    }
    // Reached only when the lock could not be had at once.
    if (object != nullptr)
        engine.queueObjectTrim (track, object, trimSamples);
    else
        engine.queueTrackTrim (track, trimSamples);
}

// Trims that follow each other closely form a run with one fixed target, so a moving playhead or a
// new selection cannot switch objects midway.
void applyWheelTrim (KorvaneEditor& editor, const ara::ARARegionSequence* track, TrackRowView& row, float trimSamples)
{
    auto* engine = engineOf (editor);
    if (engine == nullptr)
        return;
    auto& state = editor.getState();
    const double now = os::highResolutionMilliseconds() / 1000.0;
    // Chooses a target only when the hold has run out. A trim at 10.0 s holds until 10.8; one at
    // 10.5 keeps the target and extends the hold to 11.3; one at 11.3 or later chooses anew.
    if (now >= menuDataOf (editor).wheel[track].holdUntil)
    {
        const auto& services = EditorServices::installed();
        if (services.wheelTargetText)
            services.wheelTargetText (editor, row);
        if (services.syncShownObject)
            services.syncShownObject (editor, track, row);
        // Read after the two services have run, so the log names the target they leave behind.
        const auto& target = menuDataOf (editor).wheel[track];
        const auto text = target.wheelTarget != nullptr ? "object " + juce::String (target.heldNumber) + " '" + target.heldLabel + "'"
                                                        : juce::String ("whole track (no object chosen)");
        logLine (juce::String ("wheel: source ") + wheelSourceWord ((int) target.heldKind) + ", cursor "
                 + juce::String (std::max (state.playheadSeconds, 0.0), 3) + " s -> " + text);
    }
    auto& target = menuDataOf (editor).wheel[track];
    // Noted before the engine is called, as applyRowSettings compares its track with this one to
    // decide whose trim to keep.
    state.pendingWheelTrim = { track, target.wheelTarget, (double) trimSamples };
    target.holdUntil = now + wheelHoldSeconds;

    // The target is stored as an untyped const pointer; null stands for the whole track.
    auto* object = static_cast<ara::ARAPlaybackRegion*> (const_cast<void*> (target.wheelTarget));
    setOrQueueTrim (*engine, engineKey (track), object, trimSamples);

    forEachRow<SpecRowView> (editor,
                             [track] (SpecRowView& spec)
                             {
                                 if (spec.trackKey == track && spec.isShowing())
                                     spec.repaint();
                             });
}

// Sets one bypass value on the clicked track and, if it is in a group, on every track in the same
// group, so members that differed before end up alike. An unknown track changes nothing and wakes
// nobody.
void setGroupBypassFromRow (AlignmentEngine& engine, ara::ARARegionSequence* track, bool bypass)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        const auto it = engine.tracks.find (track);
        if (it == engine.tracks.end())
            return;
        const auto& state = it->second;
        const auto group = groupOf (state);
        if (inGroup (state))
        {
            for (auto& [key, other] : engine.tracks)
                if (key == track || (inGroup (other) && groupOf (other) == group))
                    other.settings.bypass = bypass;
        }
        else
            it->second.settings.bypass = bypass;
        logLine (juce::String ("user: group bypass ") + (bypass ? "on" : "off") + " ('" + state.name + "' group " + juce::String (group)
                 + ", grouping unchanged)");
        engine.triggerAsyncUpdate();
    }
    // Called once the lock is released, so the woken engine thread does not run straight into it.
    engine.notify();
}

// Shift selects a range, Ctrl toggles one track and a plain click selects just that track; Shift
// wins when both are held. The visible list must be in row order and must not be the selected
// vector itself, since the range is copied from one into the other.
void updateSelection (std::vector<const ara::ARARegionSequence*>& selected, const ara::ARARegionSequence*& anchor,
                      const std::vector<const ara::ARARegionSequence*>& visible, const ara::ARARegionSequence* clicked,
                      const juce::ModifierKeys& modifiers)
{
    const auto at = [&visible] (const ara::ARARegionSequence* key) { return std::find (visible.begin(), visible.end(), key); };
    // Without an anchor, or when either end is not among the visible rows, a Shift click is
    // treated as a Ctrl or plain click.
    if (modifiers.isShiftDown() && anchor != nullptr && at (anchor) != visible.end() && at (clicked) != visible.end())
    {
        auto from = at (anchor), to = at (clicked);
        if (from > to)
            std::swap (from, to);
        // The anchor stays put, so the next Shift click spans from the same row. With rows A B C D
        // and anchor B, Shift on D gives B C D, and then Shift on A gives A B.
        selected.assign (from, to + 1);
        return;
    }
    if (modifiers.isCtrlDown())
    {
        const auto found = std::find (selected.begin(), selected.end(), clicked);
        if (found != selected.end())
            selected.erase (found);
        else
            selected.push_back (clicked);
    }
    else
        selected = { clicked };
    // Moves to the clicked track even if Ctrl has just taken it out of the selection.
    anchor = clicked;
}

void updateSelectionFromClick (KorvaneEditor& editor, const ara::ARARegionSequence* track, const juce::ModifierKeys& modifiers)
{
    // Hidden rows are left out, so a range never selects tracks the user cannot see.
    std::vector<const ara::ARARegionSequence*> visible;
    forEachRow<TrackRowView> (editor,
                              [&visible] (TrackRowView& row)
                              {
                                  if (row.isVisible())
                                      visible.push_back (row.trackKey);
                              });
    // A local copy that updateSelection may change, which is why it is stored again afterwards.
    auto anchor = selectionAnchor (editor);
    updateSelection (editor.getState().selectedTracks, anchor, visible, track, modifiers);
    setSelectionAnchor (editor, anchor);
    for (auto* child : editor.getChildren())
        child->repaint();
    refreshGroupButton (editor);
}

// Remembers where the row stands before its objects open or close, so that the list can be
// scrolled to keep it there.
void toggleTrackObjects (KorvaneEditor& editor, const ara::ARARegionSequence* track, TrackRowView& row)
{
    auto& state = editor.getState();
    state.anchorTrack = track;
    auto* list = row.getParentComponent();
    // The row's position as seen in the list's parent: a row at 300 in a list moved to -120 gives
    // 180.
    state.anchorOffset = row.getY() - (list != nullptr ? -list->getY() : 0);
    state.anchorDeadline = os::highResolutionMilliseconds() + 1500.0;
    state.anchorApplied = false;

    // A collapsed track opens, spectra included. One with only its spectra closed gets them back
    // and is not collapsed. Only a track in neither set is collapsed.
    if (state.collapsedTracks.erase (track) > 0)
        state.spectraClosedTracks.erase (track);
    else if (state.spectraClosedTracks.erase (track) == 0)
        state.collapsedTracks.insert (track);
    state.fullRefreshDue = true;
    state.rowSignature.clear();
}

// Null leaves an earlier focus as it was.
void setPendingFocusTrack (KorvaneEditor& editor, const ara::ARARegionSequence* track)
{
    auto& state = editor.getState();
    if (track != nullptr)
    {
        state.focusTrack = track;
        state.focusChosenByRow = true;
    }
}

// A negative value switches the spectrum off, zero and above switch it on. The window's side is
// updated even when there is no engine or snapshot.
void applySpectrumSlider (KorvaneEditor& editor, const ara::ARARegionSequence* track, TrackRowView& row, int value)
{
    auto& state = editor.getState();
    state.spectrumSliderValues[track] = value;
    auto* engine = engineOf (editor);
    Snapshot tracks;
    UiStatus status;
    if (engine != nullptr && takeUiSnapshot (*engine, status, tracks))
        for (const auto& [key, t] : tracks)
            if (key == track)
                changeTrackSettings (*engine, engineKey (key),
                                     [value, &row] (TrackSettings& s)
                                     {
                                         s.spectrumOff = value < 0;
                                         s.dynamicShift = false;
                                         // Gives the row the same settings as the engine, so the
                                         // two do not differ until the next refresh.
                                         row.track.settings = s;
                                     });
    row.spectrumSwitchValue = value;
    forEachRow<SpecRowView> (editor,
                             [track, value] (SpecRowView& spec)
                             {
                                 if (spec.trackKey != track)
                                     return;
                                 spec.track.settings.spectrumOff = value < 0;
                                 // The fade starts from the present brightness, so reversing it
                                 // midway does not jump. A value of -1 fades to 0 and 40 fades to
                                 // 1; the change is announced only after start, target and time
                                 // are all set.
                                 spec.brightnessStart = spec.brightness;
                                 spec.brightnessTarget = value < 0 ? 0.0f : 1.0f;
                                 spec.brightnessStartedAt = os::highResolutionMilliseconds() / 1000.0;
                                 spec.brightnessTargetChanged();
                             });
    state.fullRefreshDue = true;
    row.repaint();
}

} // namespace kvn::actions
