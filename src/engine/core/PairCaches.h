#pragma once

#include "engine/core/ObjectPairAnalysis.h"
#include "engine/core/PairCacheEntry.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>

namespace kvn
{

struct SourceRecord;

/** The entry of the reverse order (B, A) of a pair measured as (A, B): the
    result's lag, envelope-scan lag, pre-mid/side lag, the used band lags and
    the attack block's median, correlation and low-band lags are negated,
    every window's peak lag is negated, and the envelope scan's scores are
    reversed and its window lags negated. Everything else is copied, so
    mirroring twice gives the original back. Any thread. */
PairCacheEntry mirrorCacheEntry (const PairCacheEntry& entry);

/** The result part of mirrorCacheEntry: the result of (B, A) from that of (A, B). */
void mirrorPairResult (RobustResult& r) noexcept;

/** The envelope-scan part of mirrorCacheEntry: the scores reversed, the window lags negated. */
void mirrorLagScan (LagScan& scan);

/** The verdict a pair line names: "no overlap (<1 s)", "host read
    failures", "silent", or by the result's verdict "ok", "same source, weak
    peak", "ambiguous" or "unrelated". */
const char* pairVerdictText (const live::ObjPairResult& r);

/** The log's line for one measured pair (a, b): placements, overlap, window
    counts, consistency and rule marks, delay, similarity and sharpness, the
    verdict, the attack decision when the cross-check ran, and the mid/side
    figures. */
juce::String pairLogLine (const SourceRecord& a, const SourceRecord& b, const live::ObjPairResult& r);

/** The first entry in key order of a full cache for the two content keys and
    distance with any window key (the smallest); end() when there is none. */
std::map<FullPairKey, PairCacheEntry>::const_iterator findWithAnyWindowKey (const std::map<FullPairKey, PairCacheEntry>& cache,
                                                                            std::uint64_t contentKeyA, std::uint64_t contentKeyB,
                                                                            std::int64_t distance);

/** The full-cache key of the ordered pair (a, b) with window key 60. */
FullPairKey fullPairKey (const SourceRecord& a, const SourceRecord& b);
/** The live- and coarse-cache key of the ordered pair (a, b). */
LivePairKey livePairKey (const SourceRecord& a, const SourceRecord& b);

} // namespace kvn
