#pragma once

#include "engine/core/EngineServices.h"
#include "engine/grouping/PairCells.h"

#include <cstdint>
#include <set>
#include <vector>

namespace kvn
{

class AlignmentEngine;

/** How many track pairs each rule of one selection picked, for the log line
    of the pass that says where the pairs of a big session come from. */
struct RefineRuleCounts
{
    struct Rule
    {
        int picked = 0; ///< distinct pairs the rule picks
        int added = 0;  ///< of those, the pairs no earlier rule picked
    };

    int tracks = 0;
    Rule coarseTree, coarseTriangles, coarseCandidates, paths, fullCandidates, hubLinks, middling;
    Rule referencePairs, earliestClean, closestFollowers;
    int separateRemoved = 0; ///< pairs of separate tracks taken out again
    Rule requested, handLinks, withoutTrace, fullRecalculation;
    int selected = 0; ///< pairs of the result
};

/** The track pairs worth a full measurement, each with the lower address
    first: the links each group's reference tree rests on with triangle
    checks of them, close candidate partners of members no chain of strong
    links joins to their reference, links to the best-connected track for
    tracks no tree covers and middling pairs inside a group, without pairs of
    tracks that have no trace in any other track (named once in the log);
    then the pairs the user asked for, pairs linked by hand, pairs of tracks
    without a confidently measured object and, in a full recalculation,
    every pair of a small project or every pair inside a group. Empty for
    fewer than two tracks or a matrix that is not n x n. Caller holds
    mainLock; takes pairCacheLock for its scan of the pair caches. `counts`,
    when given, receives the pairs each rule picked. */
std::set<TrackPair> selectRefinePairs (AlignmentEngine& engine, RefineRuleCounts* counts = nullptr);

/** The reference tree of one group built on the heads of the matrix cells
    (no verdicts, no spreads): strong links joined strongest first, then
    medium links that third members agree with. n parents, -1 for the
    reference, for non-members and for members not joined. Pure. */
std::vector<std::int32_t> buildCoarseReferenceTree (int n, const std::vector<std::int32_t>& members, int reference,
                                                    const std::vector<PairResult>& heads);

} // namespace kvn
