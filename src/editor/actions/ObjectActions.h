#pragma once

#include "editor/actions/HostSelection.h"

#include <vector>

namespace kvn
{
class AlignmentEngine;
class DocumentController;
struct ObjectRow;
struct WindowState;
} // namespace kvn

namespace kvn::actions
{

/** Asks the host to move its play head to a time (seconds) and moves the
    window's play cursor there at once; without a document or a host
    playback controller only logs why nothing was sent. Message thread. */
void requestHostSeek (DocumentController* controller, double seconds);

/** Keeps the visible time range of a track's graphs (seconds) across row rebuilds. */
void rememberViewRange (WindowState& window, TrackKey track, double start, double end);

/** A click on an object of a track's strip: the object becomes the one the
    graphs show, and the track's last click (which the wheel target reads)
    with the click's playback time and the clock's seconds. */
void recordObjectClick (WindowState& window, HostSelectionRecords& records, TrackKey track, RegionKey region, double seconds,
                        double nowSeconds, const void* document);

/** What a spectrum row's graph shows for a chosen object, as the selection
    line writes it: the object row it describes (lrView: the in-file L/R
    view) with its delay, phase rotation and limit; "none" when there is
    none. English, as log lines are. */
juce::String graphDescription (const std::vector<ObjectRow>& rows, RegionKey region, bool lrView);

/** What the selection line says the track's graphs show: the main view's
    description, the in-file L/R view's only when the main view has none (a
    mono track's hidden L/R row describes nothing). */
juce::String shownGraphDescription (const std::vector<ObjectRow>& rows, RegionKey region);

/** Copies one object's complete alignment result to every other object of
    its track, so that all play with the same delay, polarity and
    corrections, and marks them as copied by hand (the spectral stage leaves
    them alone; a recalculation clears the mark). Returns the objects that
    took the copy; 0, with nothing changed or logged, without a document,
    a region, the object in the track, or another object. Message thread;
    takes mainLock and publishes the render parameters before leaving it. */
int applyObjectSettingsToTrack (AlignmentEngine* engine, TrackKey track, RegionKey region);

} // namespace kvn::actions
