#pragma once

#include "engine/core/AlignmentEngine.h"
#include "engine/core/RegionRenderParams.h"

#include <array>
#include <cstdint>

namespace kvn
{

struct EngineServices;

/** The trim in samples an object plays with: its own hand trim when it has
    one, else the track's manual trim, limited to +-20 ms of the track's rate
    (+-960 samples for rates of 1000 Hz and below); 0 for a bypassed track.
    Caller holds the engine's main lock. */
double clampRenderShift (bool useOwnTrim, float ownTrim, const TrackState& track);

/** The output signs of channel 0, channel 1 and the channel-0 override. The
    user's polarity choice (when not 0) overrides the object's polarity; the
    left/right polarity goes onto the channel that carries the left/right
    shift (lrPlacement 1: channel 1, 2: the channel-0 override); invertMode 1
    flips channel 0 (or the override when the shift sits there), 2 flips
    channel 1. */
std::array<std::int32_t, 3> makePolaritySigns (std::int32_t objectPolarity, std::int32_t trackPolarityChoice, std::int32_t lrPolarity,
                                               std::int32_t lrPlacement, std::int32_t invertMode);

/** The channel-0 delay and polarity in force: the override when it is set
    (not above 1e8), else delay0 and polarity0. */
inline double effectiveDelay0 (const RegionRenderParams& p) noexcept
{
    return p.overrideDelay0 <= 1.0e8 ? p.overrideDelay0 : p.delay0;
}
inline std::int32_t effectivePolarity0 (const RegionRenderParams& p) noexcept
{
    return p.overrideDelay0 <= 1.0e8 ? p.overridePolarity0 : p.polarity0;
}

/** Whether two parameter sets read the source differently: the same filter
    objects, alignment-off flag, delays and polarities (exact) mean no.
    lrMode and excluded do not change the reading. */
bool renderParamsDiffer (const RegionRenderParams& a, const RegionRenderParams& b) noexcept;

/** Fills out with how the region plays from the engine's model and returns
    true; false (out untouched) when the engine's main lock is held by
    another thread or the region or its track is not in the model. With the
    global bypass on it gives the defaults with alignmentOff and touches no
    lock; while the render freeze is set it answers from the frozen copy
    (a region missing there is excluded). Never blocks, allocates nothing;
    any thread, the audio thread included. */
bool getRegionRenderParams (AlignmentEngine& engine, ara::ARAPlaybackRegion* region, RegionRenderParams& out);

/** Puts getRegionRenderParams into the engine's services. Before the engine thread starts. */
void installRenderServices (EngineServices& services);

} // namespace kvn
