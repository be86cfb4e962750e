#pragma once

#include "engine/core/PairCacheEntry.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvn
{

class AlignmentEngine;
struct PassContext;
struct SourceRecord;

/** Whether an object pair may stay with its coarse result instead of a full
    measurement, from the coarse results of its two orders (null = none
    stored): at least one order has frames, and every order either has none
    or is not confident and is strong (unless a full recalculation was asked)
    or dead (similarity below 0.1 and sharpness below 5, verdict not 1). */
bool keepsCoarseResult (const RobustResult* forward, const RobustResult* backward, bool fullRecalc);

/** What the refinement's worker threads share. */
struct RefineJobQueue
{
    AlignmentEngine& engine;
    const std::vector<std::pair<const SourceRecord*, const SourceRecord*>>& items;
    std::atomic<std::int32_t> next{ 0 };
    std::atomic<std::int32_t> finished{ 0 };
};

/** One refinement worker: measures work items (both orders) until none is
    left, unless a stop or exit request is pending; a throwing measurement is
    logged and costs only its item. Every item taken counts as finished;
    each one started is told to the window-feature cache (its pair order). */
void refinePairsWorker (RefineJobQueue& queue) noexcept;

/** Replaces the full result of the ordered pair (a, b) by its coarse result
    when that is better: a strong full result only by a strong coarse one
    with a similarity more than 0.05 higher and no lower sharpness, anything
    else by any coarse result with frames; a full result decided by a close
    microphone's own hits is never replaced. The replaced full entries of both
    orders move to the earlier-results cache. True when it replaced.
    Engine thread; takes pairCacheLock. */
bool keepCoarseIfBetter (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b);

/** The full refinement: chooses the track pairs to refine, measures their
    object pairs (in parallel where there is enough work), keeps conclusive
    coarse results, rebuilds the matrix after each measured pair and logs the
    statistics line. False when a stop or exit request ended the pass.
    Engine thread; takes the locks itself. */
bool runFullRefinement (PassContext& ctx);

} // namespace kvn
