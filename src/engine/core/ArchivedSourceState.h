#pragma once

#include "dsp/HeardMask.h"
#include "dsp/PhaseCurve.h"
#include "dsp/RobustResult.h"

#include <cstdint>

namespace kvn
{

/** The summary of one audio source's stored result sets that survives a
    reload: the result set in force on its track (0 ARA, 1 live, 2 ARA with
    attacks), whether the live and the attack sets hold a result, and the
    material heard so far. Exposed as AlignmentEngine::SnapRec; guarded by the
    engine's main lock. */
struct SourceResultSnapshot
{
    std::int32_t activeResultSet = 0;
    std::uint8_t liveStored = 0;
    std::uint8_t attackStored = 0;
    araLive::HeardMask heard;

    bool operator== (const SourceResultSnapshot& o) const noexcept
    {
        return activeResultSet == o.activeResultSet && liveStored == o.liveStored && attackStored == o.attackStored
               && heard.allHeard == o.heard.allHeard && heard.ranges == o.heard.ranges;
    }
};

/** A live-listening result of one audio source as archives of earlier
    versions kept it; read back, never written. Guarded by the engine's main lock. */
struct SavedLiveRecord
{
    /** The source was in live mode when either flag is set. */
    bool liveFlagA = false;
    bool liveFlagB = false;
    bool hasResult = false;
    /** The result is a stereo file's left channel against its right. */
    bool leftRight = false;
    RobustResult result;
    PhaseCurve curve;
};

} // namespace kvn
