/*
 * Builds the n x n matrix of track pair results from the measurements cached per object pair.
 * Tracks are first put in a fixed order, then each cell above the diagonal combines the cached
 * results of its two tracks' objects. Grouping and the render snapshot follow once the matrix is
 * complete.
 */
#include "engine/pass/TrackPairMatrix.h"

#include "dsp/CombinePairResults.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/PairCaches.h"
#include "engine/core/PairFilling.h"

#include <algorithm>

namespace kvn
{

bool compareTrackOrder (const juce::String& nameA, int orderIndexA, const juce::String& nameB, int orderIndexB)
{
    // The order index decides and the name only breaks ties, the reverse of sortTracksForMatrix.
    // Natural comparison ignores case and puts "Mic 2" before "Mic 10".
    if (orderIndexA != orderIndexB)
        return orderIndexA < orderIndexB;
    return nameA.compareNatural (nameB, false) < 0;
}

void sortTracksForMatrix (std::vector<std::pair<ara::ARARegionSequence*, TrackState>>& tracks,
                          const std::map<ara::ARARegionSequence*, std::vector<std::uint64_t>>& contentKeys)
{
    // Lives outside the lambda because keysOf returns a reference to it for tracks without an
    // entry.
    const std::vector<std::uint64_t> none;
    const auto keysOf = [&] (ara::ARARegionSequence* track) -> const std::vector<std::uint64_t>&
    {
        const auto it = contentKeys.find (track);
        return it != contentKeys.end() ? it->second : none;
    };
    std::stable_sort (tracks.begin(), tracks.end(),
                      [&] (const auto& x, const auto& y)
                      {
                          if (const int byName = x.second.name.compareNatural (y.second.name, false); byName != 0)
                              return byName < 0;
                          // Vectors compare element by element, so {3, 9} comes before {4}, and a
                          // track without objects comes before a namesake that has some.
                          if (const auto& kx = keysOf (x.first), &ky = keysOf (y.first); kx != ky)
                              return kx < ky;
                          return x.second.orderIndex < y.second.orderIndex;
                      });
}

std::vector<ara::ARARegionSequence*> tracksInMatrixOrder (const AlignmentEngine& engine)
{
    std::map<ara::ARARegionSequence*, std::vector<std::uint64_t>> contentKeys;
    for (const auto& [track, state] : engine.tracks)
        for (const auto* o : collectTrackObjects (engine.objects, track))
            contentKeys[track].push_back (o->contentKey);
    std::vector<std::pair<ara::ARARegionSequence*, TrackState>> sorted (engine.tracks.begin(), engine.tracks.end());
    sortTracksForMatrix (sorted, contentKeys);
    std::vector<ara::ARARegionSequence*> order;
    for (const auto& entry : sorted)
        order.push_back (entry.first);
    return order;
}

namespace
{
/** The measurement of b against a that the cell takes, or nullopt. */
bool pairCandidate (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, bool coarseOnly, RobustResult& out)
{
    // A full result without frames does not count; the lookup then falls through to the coarse
    // cache.
    if (!coarseOnly)
    {
        AlignmentEngine::CacheEntry full;
        if (engine.findCachedPairResult (a, b, full) && full.result.frames > 0)
            return (out = full.result, true);
    }
    // Held until the result is copied out, since the iterator points into the shared cache.
    const juce::ScopedLock lock (engine.pairCacheLock);
    const auto it = engine.coarsePairCache.find (livePairKey (a, b));
    if (it == engine.coarsePairCache.end() || it->second.result.frames <= 0)
        return false;
    out = it->second.result;
    return true;
}
} // namespace

void rebuildTrackPairMatrix (AlignmentEngine& engine, bool coarseOnly)
{
    engine.matrixTracks = tracksInMatrixOrder (engine);

    const auto n = engine.matrixTracks.size();
    // Clears every old cell. The diagonal and the lower half stay at the default: for n = 3 only
    // cells 1, 2 and 5 are filled, so readers must look up (i, j) with i < j.
    engine.pairMatrix.assign (n * n, RobustResult{});
    // Written as i + 1 < n because n is unsigned and n - 1 would wrap around for an empty matrix.
    for (size_t i = 0; i + 1 < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
        {
            const auto second = collectTrackObjects (engine.objects, engine.matrixTracks[j]);
            const auto first = collectTrackObjects (engine.objects, engine.matrixTracks[i]);
            std::vector<RobustResult> candidates;
            for (const auto* a : first)
                for (const auto* b : second)
                    if (RobustResult r; pairCandidate (engine, *a, *b, coarseOnly, r))
                        candidates.push_back (r);
            // Two objects against three give up to six candidates; with nothing cached the list
            // passed on is empty.
            engine.pairMatrix[i * n + j] = combinePairResults (candidates);
        }

    // The hook is optional and runs before the snapshot, so the snapshot is refreshed after any
    // regrouping.
    if (engine.services.regroup)
        engine.services.regroup (engine);
    refreshRenderSnapshot (engine);
}

} // namespace kvn
