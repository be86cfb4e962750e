#pragma once

#include "editor/shell/EditorServices.h"

namespace kvn
{
class AlignmentEngine;
class KorvaneEditor;
} // namespace kvn

namespace kvn::actions
{

// The callbacks of a track row that act on the engine or on the window's
// selection and fold state. Message thread.

/** The row's settings callback: the edited record goes through the settings
    change. While a wheel trim of the track is on its way, the record's hand
    trim is the engine's (the row's copy may not show the new trim yet). */
void applyRowSettings (KorvaneEditor& editor, const ara::ARARegionSequence* track, const TrackSettings& settings);

/** The delay read-out's hand trim (samples, absolute): a new run of trims
    (0.8 s after the last) takes the wheel's target afresh and logs it; the
    trim goes to the target object or the whole track. The main lock is only
    tried: while the engine holds it the trim is queued for the engine
    thread, so the window never waits. Takes no undo step. */
void applyWheelTrim (KorvaneEditor& editor, const ara::ARARegionSequence* track, TrackRowView& row, float trimSamples);

/** The same trim rule on an engine alone: with the main lock free the trim
    is set while the tried lock is held; else it is queued (replacing an older
    one) and the engine thread is woken. object null: the whole track. */
void setOrQueueTrim (AlignmentEngine& engine, ara::ARARegionSequence* track, ara::ARAPlaybackRegion* object, float trimSamples);

/** The row lamp (bypass true: switched off): the track's lamp, or the lamp
    of every track of its group, without an undo step or a regroup. */
void setGroupBypassFromRow (AlignmentEngine& engine, ara::ARARegionSequence* track, bool bypass);

/** A selection click: Shift extends from the anchor in list order, Ctrl
    toggles the track, otherwise the track alone; the anchor follows plain
    and Ctrl clicks. visibleTracks is the list's visible track rows in order. */
void updateSelection (std::vector<const ara::ARARegionSequence*>& selected, const ara::ARARegionSequence*& anchor,
                      const std::vector<const ara::ARARegionSequence*>& visibleTracks, const ara::ARARegionSequence* clicked,
                      const juce::ModifierKeys& modifiers);
void updateSelectionFromClick (KorvaneEditor& editor, const ara::ARARegionSequence* track, const juce::ModifierKeys& modifiers);

/** Folds the row shut, or opens a shut row (fully) or a strip-only row's
    spectra, keeping the row in place on screen for 1.5 s. */
void toggleTrackObjects (KorvaneEditor& editor, const ara::ARARegionSequence* track, TrackRowView& row);

/** The list scrolls to the track at the next refresh. */
void setPendingFocusTrack (KorvaneEditor& editor, const ara::ARARegionSequence* track);

/** The row's spectral-correction switch (value -1 off, 0 on): the setting
    changes through the settings change, the row and the track's spectrum
    rows show it at once. */
void applySpectrumSlider (KorvaneEditor& editor, const ara::ARARegionSequence* track, TrackRowView& row, int value);

} // namespace kvn::actions
