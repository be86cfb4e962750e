#pragma once

#include "dsp/LagScan.h"
#include "dsp/OwnHits.h"
#include "dsp/RobustResult.h"
#include "dsp/SpecAccum.h"

#include <cstdint>
#include <tuple>
#include <vector>

namespace kvn
{

/** One analysis window of a pair measurement: the song position of its
    centre (samples) and the window's own correlation peak. */
struct PairWindow
{
    double centre = 0.0;
    GccPeak peak;
};

/** A cached object-pair measurement: the result, the windows that were read
    and measured in measuring order, and a copy of the measurement's 20 ms
    envelope scan, and the pair measured on each object's own hits. Exposed
    as AlignmentEngine::CacheEntry; guarded by the engine's pair-cache lock
    wherever the engine keeps one. */
struct PairCacheEntry
{
    RobustResult result;
    std::vector<PairWindow> windows;
    LagScan envelopeScan;
    OwnHitPair ownHits;
    /** The pair measured on the hits of each object that the other hears
        latest, where those are not its loudest hits (empty sides otherwise,
        and in records from before this measurement). */
    OwnHitPair latestHits;
    /** The pair over all its windows as one source that both objects hear,
        each with its own noise (see CorrelationWeighting::oneSource): the
        lag of a DI's amplifier's microphone against the DI. Unmeasured
        (frames 0) in coarse records and in records from before this
        measurement. */
    GccPeak oneSource;
};

/** Key of the full pair caches: the content keys of the two objects in pair
    order, the song distance of the second from the first (samples) and the
    window key (60 for every measurement made here). */
struct FullPairKey
{
    std::uint64_t contentKeyA = 0;
    std::uint64_t contentKeyB = 0;
    std::int64_t distance = 0;
    std::int32_t windowKey = 60;

    bool operator<(const FullPairKey& o) const noexcept
    {
        return std::tie (contentKeyA, contentKeyB, distance, windowKey) < std::tie (o.contentKeyA, o.contentKeyB, o.distance, o.windowKey);
    }
};

/** Key of the live and coarse pair caches: as FullPairKey without a window key. */
struct LivePairKey
{
    std::uint64_t contentKeyA = 0;
    std::uint64_t contentKeyB = 0;
    std::int64_t distance = 0;

    bool operator<(const LivePairKey& o) const noexcept
    {
        return std::tie (contentKeyA, contentKeyB, distance) < std::tie (o.contentKeyA, o.contentKeyB, o.distance);
    }
};

} // namespace kvn
