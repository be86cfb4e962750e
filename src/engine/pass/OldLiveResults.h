#pragma once

#include "dsp/PhaseCurve.h"
#include "dsp/RobustResult.h"
#include "engine/core/AraForward.h"

#include <memory>

namespace kvn
{

class AlignmentEngine;
struct PhaseFir;

/** Gives the live-listening results that archives of earlier versions saved
    back to their tracks, once: a track with such a result keeps the pass's
    result in its ARA slot, takes the saved one as the result in force and
    shows it as its live result set ("live analysis (from the project)").
    At most 64 tracks; whatever cannot be given back is dropped. Caller holds
    mainLock; engine thread. */
void giveBackOldLiveResults (AlignmentEngine& engine);

/** A saved result of the whole track in force: the track's summary, every
    object's delay, polarity and phase correction, every row. Nothing for an
    unknown track. Caller holds mainLock. */
void restoreOldLiveResult (AlignmentEngine& engine, ara::ARARegionSequence* track, const RobustResult& result, const PhaseCurve& curve,
                           std::shared_ptr<const PhaseFir> filter);

/** A saved left/right result of a stereo track in force; channelCode 2 when
    the right channel is the reference, else 1. Caller holds mainLock. */
void restoreOldLiveResultLR (AlignmentEngine& engine, ara::ARARegionSequence* track, const RobustResult& result, const PhaseCurve& curve,
                             std::shared_ptr<const PhaseFir> filter, int channelCode);

} // namespace kvn
