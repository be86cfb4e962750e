#pragma once

#include "engine/core/AraForward.h"

#include <cstdint>
#include <map>
#include <set>

namespace kvn
{

/** One track's share of the running analysis pass, for the window's
    per-track progress. Work is counted in samples of audio. Guarded by the
    engine's progressLock. */
struct TrackProgress
{
    /** The track's whole work in this pass: read work of its objects plus its share of pair work. */
    double totalWork = 0.0;
    /** Read work finished. */
    double readWorkDone = 0.0;
    /** The same two figures for the track's two-channel objects only. */
    double stereoWork = 0.0;
    double stereoWorkDone = 0.0;
    /** 0 none, 1 waiting, 2 being read, 3 pairs being measured, 4 finished,
        5 one of the two tracks of the pair under measurement. */
    std::int32_t state = 0;
    /** The track's progress as the window last showed it, 0..1; never lowered. */
    double shownProgress = 0.0;
};

/** What the analysis pass keeps in the engine between and during passes
    beyond the engine's own flags. Guarded by mainLock unless said otherwise. */
struct PassRecord
{
    /** analysedOnce when the running pass started: the pass is incremental. */
    bool analysedAtPassStart = false;
    /** The waiting-for-audio line was written for the current wait. */
    bool waitingForAudioLogged = false;
    /** changeCounter when the running pass started. */
    std::int32_t changeCountAtPassStart = 0;
    /** Passes re-queued in a row because the document changed while they ran. */
    std::int32_t changedRequeues = 0;
    /** Durations of the pass's stages, seconds, for its timing line. */
    double readSeconds = 0.0;
    double pairsSeconds = 0.0;
    double dynamicSeconds = 0.0;
    double spectralSeconds = 0.0;

    /** Tracks a completed pass recalculated once for having nothing to
        draw; only ever grows, so no track is recalculated so twice. */
    std::set<ara::ARARegionSequence*> autoRecalculatedTracks;

    /** Per-track work of the pass (progressLock). */
    std::map<ara::ARARegionSequence*, TrackProgress> trackProgress;
    /** The track shown as being read (progressLock); null when none. */
    ara::ARARegionSequence* progressTrack = nullptr;
};

} // namespace kvn
