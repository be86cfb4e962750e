#pragma once

#include "engine/core/AraForward.h"
#include "engine/core/TrackSettings.h"

#include <functional>

namespace kvn
{
class AlignmentEngine;
}

namespace kvn::actions
{

/** The one way the window changes a track's settings: under the main lock
    (an undo step opened first) the whole record handed in is normalised and
    clamped, each change the user can see is logged as an English "user: "
    line, the record is stored, a change of the grouping regroups the project
    at once from the pairs already measured (no pair is measured on this
    thread), a change of the spectral limits marks the track's corrections
    out of date, and the host is told that content changed; the engine thread
    is woken after the lock is released. Colour and group name keep their
    stored values. Nothing for a track the engine does not hold. Message
    thread; takes the main lock. */
void applyTrackSettingsChange (AlignmentEngine& engine, ara::ARARegionSequence* track, TrackSettings settings);

/** Changes only what change changes in a track's settings: under the main
    lock the engine's stored record is read (a hand trim still queued for
    the engine thread laid over it, as the user last set it), change edits
    it and applyTrackSettingsChange stores it, so that no field the action
    does not name comes back from an older copy. Nothing for a track the
    engine does not hold. Message thread; takes the main lock, and the
    trim-queue lock inside it. */
void changeTrackSettings (AlignmentEngine& engine, ara::ARARegionSequence* track, const std::function<void (TrackSettings&)>& change);

/** Runs several settings changes as one action: holds the main lock, and
    the changes made inside regroup the project once, when the scope ends
    (with one "grouping change applied" line), and wake the engine once.
    Scopes nest; only the outermost acts. Message thread. */
class SettingsChangeScope
{
public:
    explicit SettingsChangeScope (AlignmentEngine& engine);
    ~SettingsChangeScope();

    SettingsChangeScope (const SettingsChangeScope&) = delete;
    SettingsChangeScope& operator= (const SettingsChangeScope&) = delete;

private:
    AlignmentEngine& engine;
    SettingsChangeScope* outer;
    bool regroupDue = false;
    bool changed = false;
    friend void applyTrackSettingsChange (AlignmentEngine&, ara::ARARegionSequence*, TrackSettings);
};

/** Regroups at once from the pairs already measured (the calling thread
    answers pairs from the caches only and reads no audio) and publishes the
    new render parameters; an exception is caught and logged under the place,
    the earlier alignment then stays. Caller holds the main lock. */
void regroupFromKnownPairsNow (AlignmentEngine& engine, const char* place);

/** Regroups at once from the known pairs (the calling thread measures
    nothing), refreshes the render snapshot, and logs the grouping line; an
    exception is caught and logged under "instant regroup", the previous
    render snapshot then stays. Caller holds the main lock. */
void instantRegroup (AlignmentEngine& engine);

/** The frequency of a spectral limit code as the change log writes it, Hz:
    0 for a code of 0 or less, the coarse scale below 1000 (101 gives 20000),
    the fine scale from 1000. */
double limitCodeHz (std::int32_t code) noexcept;

/** A number in the shortest general form with up to six significant digits. */
juce::String generalNumber (double value);

} // namespace kvn::actions
