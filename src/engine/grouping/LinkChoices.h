#pragma once

#include "engine/core/SourceRecord.h"
#include "engine/core/TrackState.h"
#include "engine/grouping/PairCells.h"
#include "engine/grouping/TrackGrouping.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <vector>

namespace kvn
{

/** A file-pool entry of the regrouping: a delay and three values of the caller's. */
struct WeightedDelay
{
    double delay = 0.0; ///< samples
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
};

/** A candidate assignment of one of a track's files to a reference file. */
struct FileMatchCandidate
{
    std::int32_t trackFileIndex = 0;
    std::int32_t referenceFileIndex = 0;
    double delay = 0.0; ///< samples
    std::int32_t polarity = 1;
    double score = 0.0;
};

/** The link rule of pickBestGroupPath with distances read from the pair
    matrix cell (target, via); a bad index reads as distance 0. */
LinkChoice pickBestChain (int target, std::vector<LinkCandidate> candidates, int trackCount, const PairMatrix& matrix);

/** The same rule for the neighbour path of the link classification. */
LinkChoice pickBestNeighbourPath (int target, std::vector<LinkCandidate> candidates, int trackCount, const PairMatrix& matrix);

/** What applyTrackLink works on: one track of the regrouping's per-track
    loop. All references are the engine's records, used under its main lock. */
struct TrackLinkContext
{
    TrackState& track;
    int trackIndex = -1;
    const std::vector<ara::ARARegionSequence*>& trackList;
    const std::map<ara::ARARegionSequence*, TrackState>& trackMap;
    const PairMatrix& pairMatrix;
    /** The track's objects, in collectTrackObjects order. */
    const std::vector<SourceRecord*>& objects;
};

/** Records a decided link of the track to its group reference (delay in
    samples, polarity, the track it goes through or -1, and the reason for the
    log). On the track: shift and polarity (the link), min/maxObjectShift,
    shiftMeasured (the link is decided), inPhase, the alignment's delay,
    polarity and via, and, when via names another track, handLinked,
    linkTrack, linkName, linkDelay and linkPolarity (the pair via -> track);
    trackValueObjects counts the objects that took the link. On each object:
    refResult (the track's refPair carrying the link, marked refDerived and
    unmeasured when the pair was), hasObjectDelay,
    objectDelay and objectPolarity; an object out of its file's pool only
    loses hasObjectDelay. Writes one log line and returns it. Engine thread
    or message thread, under the engine's main lock. */
juce::String applyTrackLink (TrackLinkContext& context, double delay, std::int32_t polarity, std::int32_t via, const juce::String& reason);

/** Orders file-pool entries by delay ascending. */
void sortWeightedDelays (std::vector<WeightedDelay>& entries);

/** Orders file-assignment candidates by score descending, then by track
    file and reference file index ascending. */
void sortLinkCandidates (std::vector<FileMatchCandidate>& candidates);

} // namespace kvn
