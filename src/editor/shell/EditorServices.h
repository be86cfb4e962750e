#pragma once

#include "editor/shell/StatusStrip.h"
#include "editor/shell/WindowState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kvn
{

class AlignmentEngine;

/** The row of one track in the list, as the frame drives it: it learns its
    track's copy at every full refresh. The row libraries provide the real
    rows; the frame's own row shows the track's name. Message thread. */
struct TrackRowView : public juce::Component
{
    const ara::ARARegionSequence* trackKey = nullptr;
    /** The track's copy; open = the row is not folded shut. */
    virtual void showTrack (const TrackState& track, bool open) = 0;
};

/** A spectrum row under a track row (kind 0 the track's phase curve, 1 the
    left/right curve), as the frame drives it: its open animation and its
    track's copy. The row libraries paint it. Message thread. */
struct SpecRowView : public juce::Component
{
    const ara::ARARegionSequence* trackKey = nullptr;
    int subKind = 0;
    float openFraction = 0.0f, openTarget = 0.0f, openStart = 0.0f;
    /** Seconds of the high-resolution clock when the open animation started. */
    double openStartedAt = 0.0;
    virtual void showTrack (const TrackState&) {}
};

/** The object strip under a track with objects. Message thread. */
struct ObjectStripView : public juce::Component
{
    const ara::ARARegionSequence* trackKey = nullptr;
    virtual void showTrack (const TrackState&) {}
};

/** What the window's frame uses of the editor libraries above it (row
    texts, rows, actions). Each library fills its part once at load; a part
    left empty makes the frame do without it (no snapshot: the full refresh
    ends before it would read the engine). Message thread. */
struct EditorServices
{
    /** The non-blocking snapshot of the engine: fills the status and the
        tracks; false when the engine was busy and no copy was ever published. */
    std::function<bool (AlignmentEngine&, UiStatus&, Snapshot&)> takeUiSnapshot;

    /** Sizes the rows ask for. */
    struct RowMeasure
    {
        int neededWidth = 0, neededHeight = 0, rowsHeight = 0;
    };
    /** The column measurement over the ordered tracks (empty at construction). */
    std::function<RowMeasure (const Snapshot&, const WindowState&)> measureRowColumns;

    /** Makes the row of a track; empty gives the frame's own row. */
    std::function<std::unique_ptr<TrackRowView>()> makeTrackRow;

    /** Makes a spectrum row of a kind and an object strip; empty gives bare rows. */
    std::function<std::unique_ptr<SpecRowView> (int kind)> makeSpecRow;
    std::function<std::unique_ptr<ObjectStripView>()> makeObjectStrip;
    /** The track has an object row its graphs show (kind 0 opens for it), and
        it has only left/right rows (kind 1 opens for it); empty: never. */
    std::function<bool (const TrackState&)> hasShownObjectRow;
    std::function<bool (const TrackState&)> lrRowsOnly;

    /** The services in force. */
    static EditorServices& installed();
};

} // namespace kvn
