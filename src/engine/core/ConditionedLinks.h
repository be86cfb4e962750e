#pragma once

#include "dsp/ConditionedCorrelation.h"
#include "engine/core/AraForward.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kvn
{

/** A close track's correlation with its group reference once what the other
    close tracks explain is taken out of both: asked for by a regroup,
    measured from the audio by the pass, read by the next regroup. */
struct ConditionedRequest
{
    /** Of the three tracks' objects (content, placement and file range). */
    std::uint64_t key = 0;
    ara::ARARegionSequence* track = nullptr;
    ara::ARARegionSequence* reference = nullptr;
    /** The other close tracks; the pass measures with one per instrument of them. */
    std::vector<ara::ARARegionSequence*> conditioners;
};

/** The requests of the last regroup and the measured curves by request key.
    Guarded by the engine's main lock; the curves are shared and never change
    once stored, so the pass reads them after releasing the lock. */
struct ConditionedLinks
{
    std::vector<ConditionedRequest> requests;
    std::map<std::uint64_t, std::shared_ptr<const ConditionedCorrelation::Curves>> curves;
};

} // namespace kvn
