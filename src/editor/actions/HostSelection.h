#pragma once

#include "editor/actions/ContextMenu.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace kvn::ara
{
class ARAViewSelection;
}

namespace kvn::actions
{

/** An object of the host's document; only ever compared, never followed. */
using RegionKey = const void*;

/** One entry of the host's selection: null when the host sent an empty entry. */
struct SelectedRegion
{
    RegionKey region = nullptr;
    /** As the host gives it, UTF-8; empty when none. */
    juce::String name;
    /** Start in playback time, seconds. */
    double startSeconds = 0.0;
};

/** The host's view selection as the actions read it. */
struct HostSelectionInput
{
    /** Every entry of the host's region list, null ones included. */
    std::vector<SelectedRegion> regions;
    /** Entries of the host's track list, null ones included. */
    int trackCount = 0;
    bool hasTimeRange = false;
    double rangeStart = 0.0, rangeDuration = 0.0;
    /** The document the selection belongs to. */
    const void* document = nullptr;
};

/** The selection's entries as the host's editor view handed them over. */
HostSelectionInput selectionInputOf (const ara::ARAViewSelection& selection, const void* document);

/** The last stored host selection: regions without null entries, in the
    host's order, their starts (s), the range start (-1 none) and when it
    arrived (seconds of the high-resolution clock; -1 never). */
struct HostSelectionRecord
{
    std::vector<RegionKey> regions;
    std::vector<double> regionStarts;
    double rangeStart = -1.0;
    double stamp = -1.0;
    const void* document = nullptr;
};

/** The last object clicked in a track's object strip. */
struct ClickedObject
{
    double time = -1.0;
    RegionKey region = nullptr;
    double stamp = -1.0;
    const void* document = nullptr;
};

/** What every window of the module shares about the user's choice of
    objects: the last host selection, the last click per track and the
    selection log's repeat state. One per module, message thread only. */
struct HostSelectionRecords
{
    HostSelectionRecord last;
    std::map<TrackKey, ClickedObject> clicked;
    juce::String lastLine;
    double lastLineMs = -1.0e9;
    int suppressed = 0;
};

/** The module's records. Message thread. */
HostSelectionRecords& hostSelectionRecords();

/** Logs a host selection ("host selection: " with every entry of the host's
    lists counted, null ones too, and the first six regions named) unless the
    same line was written within the last second, which is only counted and
    drops the selection. A selection with a region or a time range then
    becomes the last selection; true when it did (the rows are then to be
    walked). nowMs on the high-resolution clock. */
bool storeHostSelection (HostSelectionRecords& records, const HostSelectionInput& selection, double nowMs);

/** Forgets every stored object of a document that closes, so that no later
    object at the same address is taken for one of them. */
void forgetDocument (HostSelectionRecords& records, const void* document);

/** An object of a track as the wheel counts it: a row, or a piece of a glued row. */
struct ObjectSpan
{
    RegionKey region = nullptr;
    double startSeconds = 0.0, lengthSeconds = 0.0;
    /** Index of the row that holds it. */
    std::size_t row = 0;
};

/** The track's objects, rows without pieces and the pieces of glued rows, in row order. */
std::vector<ObjectSpan> objectSpans (const TrackState& track);

/** A span found with its number (1 + spans that start earlier; 0 none) and label. */
struct FoundObject
{
    RegionKey region = nullptr;
    int number = 0;
    juce::String label;
};

/** The span of a region (the last one when several match); none for null. */
FoundObject objectByRegion (const TrackState& track, RegionKey region);
/** The span under a time (s): the latest start, the first on equal starts;
    none for a negative time or a span without a region. */
FoundObject objectAtTime (const TrackState& track, double seconds);

/** How the wheel's target was named. */
enum class WheelTargetKind
{
    none = 0,
    hostSelection = 1,
    stripClick = 2,
    playCursor = 3
};

/** A track row's wheel target with its hold. */
struct WheelTargetState
{
    RegionKey wheelTarget = nullptr;
    RegionKey heldTarget = nullptr;
    /** Seconds; 0 no hold. */
    double holdUntil = 0.0;
    int heldNumber = 0;
    WheelTargetKind heldKind = WheelTargetKind::none;
    juce::String heldLabel;
};

/** Recomputes which object of the track the wheel shifts: the host's
    selection or a strip click, the later of the two, then the play cursor
    (-1: none); a hold of a wheel step keeps its target. Fills wheelText with
    the read-out's wheel line (empty for fewer than two objects) in the
    interface language, hostName in place of "Samplitude". True when the
    target changed. nowSeconds on the high-resolution clock. */
bool wheelTargetText (WheelTargetState& row, juce::String& wheelText, const TrackState& track, TrackKey trackKey,
                      const HostSelectionRecords& records, double playCursorSeconds, double nowSeconds, const juce::String& hostName);

/** The delay (samples) and hand trim (samples) the read-out shows for the
    wheel target (none: the whole track). */
struct ReadoutValues
{
    double delay = 0.0;
    double trim = 0.0;
};

/** A wheel trim the engine's copy does not show yet. */
struct PendingTrim
{
    TrackKey track = nullptr;
    /** Null: the whole track. */
    RegionKey region = nullptr;
    double value = 0.0;
};

/** The read-out's values: while the user drags it, or while the trim it
    sent is on its way, its own offset; else the target row's (or the
    track's) trim, with the pending trim laid over where it applies. */
ReadoutValues readoutValues (const TrackState& track, TrackKey trackKey, RegionKey wheelTarget, const PendingTrim& pending, bool dragging,
                             double readoutOffset);

/** The object the track's graphs show next: the wheel target (a glued piece
    stands for its row), else the first row without a trim of its own when
    the current one has a trim of its own; none: keep the current one. */
std::optional<RegionKey> shownObjectChoice (const TrackState& track, RegionKey wheelTarget, RegionKey current);

} // namespace kvn::actions
