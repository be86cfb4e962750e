/*
 * Chooses which track another one is linked through, writes a decided link into the records, and
 * puts candidates in a repeatable order. Both pick functions pass the shared link rule a distance
 * taken from the pair matrix. Applying a link settles the track's values first, because the log
 * line and the track's objects are then filled from them.
 */
#include "engine/grouping/LinkChoices.h"

#include "shell/Log.h"

#include <algorithm>
#include <cmath>

namespace kvn
{
namespace
{
TrackDistance matrixDistance (int target, int trackCount, const PairMatrix& matrix)
{
    // Distance is the size of the lag whatever its sign, so -12.5 counts as 12.5. The matrix is
    // held by reference, so the function must not outlive it.
    return [target, trackCount, &matrix] (int x)
    { return x == target ? 0.0 : std::abs (pairFromMatrix (trackCount, matrix, target, x).lag); };
}
} // namespace

LinkChoice pickBestChain (int target, std::vector<LinkCandidate> candidates, int trackCount, const PairMatrix& matrix)
{
    return pickBestLink (std::move (candidates), matrixDistance (target, trackCount, matrix));
}

LinkChoice pickBestNeighbourPath (int target, std::vector<LinkCandidate> candidates, int trackCount, const PairMatrix& matrix)
{
    // Read through the bounds-checked accessor as well: a stale index must not
    // read outside the matrix.
    return pickBestLink (std::move (candidates), matrixDistance (target, trackCount, matrix));
}

juce::String applyTrackLink (TrackLinkContext& context, double delay, std::int32_t polarity, std::int32_t via, const juce::String& reason)
{
    auto& t = context.track;
    const std::int32_t pol = polarity == 0 ? 1 : polarity;

    t.minObjectShift = delay;
    t.maxObjectShift = delay;
    t.shift = delay;
    t.polarity = pol;
    t.shiftMeasured = true;
    // Both conditions count: a delay of 0.2 with polarity -1 is not in phase.
    t.inPhase = std::abs (delay) <= 0.25 && pol > 0;

    const int trackCount = (int) context.trackList.size();
    // With -1, an index out of range or the track itself, the link fields keep their previous
    // values.
    if (via >= 0 && via < trackCount && via != context.trackIndex)
    {
        t.handLinked = true;
        t.alignment.via = via;
        t.linkTrack = context.trackList[(size_t) via];
        const auto found = context.trackMap.find (t.linkTrack);
        t.linkName = found != context.trackMap.end() ? found->second.name : juce::String();
        // The order via, then track sets the direction of the lag. This is the delay to the
        // linking track, whereas the shift is the one to the group reference.
        const auto cell = pairFromMatrix (trackCount, context.pairMatrix, via, context.trackIndex);
        t.linkDelay = cell.lag;
        t.linkPolarity = signOf (cell.polarity);
    }

    t.alignment.delay = t.shift;
    t.alignment.polarity = t.polarity;

    auto line = "   track '" + t.name + "' " + reason + " -> " + juce::String (t.shift, 2) + " smp";
    if (t.handLinked)
        line << " via '" << t.linkName << "'";
    logLine (line);

    for (auto* object : context.objects)
    {
        if (object == nullptr)
            continue;
        if (object->excludedFromFilePool)
        {
            // The old delay value may remain, as readers such as readAlignedMember test this flag
            // before using it.
            object->hasObjectDelay = false;
            continue;
        }

        object->refResult = t.refPair;
        object->refResult.lag = t.shift;
        object->refResult.polarity = t.polarity;
        // The object takes the track's link; nothing was measured for it, so
        // its result says so rather than showing an invented measurement.
        object->refDerived = true;
        // An in-phase link of 0.2 samples is played as 0, though the result above still shows 0.2.
        // The same delay with polarity -1 keeps the flag set, so the sign change takes effect.
        object->hasObjectDelay = !t.inPhase;
        object->objectDelay = t.inPhase ? 0.0 : t.shift;
        object->objectPolarity = t.polarity;
        // Adds to the running count, which is not reset here.
        ++t.trackValueObjects;
    }
    return line;
}

void sortWeightedDelays (std::vector<WeightedDelay>& entries)
{
    std::stable_sort (entries.begin(), entries.end(), [] (const WeightedDelay& a, const WeightedDelay& b) { return a.delay < b.delay; });
}

void sortLinkCandidates (std::vector<FileMatchCandidate>& candidates)
{
    // Equal scores fall back on the file indices: (2, 0), (1, 3), (1, 1) become (1, 1), (1, 3),
    // (2, 0). Full ties keep their incoming order.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const FileMatchCandidate& a, const FileMatchCandidate& b)
                      {
                          if (a.score != b.score)
                              return a.score > b.score;
                          if (a.trackFileIndex != b.trackFileIndex)
                              return a.trackFileIndex < b.trackFileIndex;
                          return a.referenceFileIndex < b.referenceFileIndex;
                      });
}

} // namespace kvn
