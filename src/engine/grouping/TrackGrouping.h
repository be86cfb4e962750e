#pragma once

#include "dsp/RobustResult.h"
#include "engine/core/GroupingSettings.h"
#include "engine/core/TrackAlignment.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kvn
{

/** One way to reach a group member from its reference. */
struct LinkCandidate
{
    double delay = 0.0;             ///< summed delay of the member relative to the reference, samples
    std::int32_t polarity = 1;      ///< product of the polarities along the way
    std::int32_t via = -1;          ///< the track next to the member on the way
    std::int32_t hops = 0;          ///< tracks between member and reference
    double score = 0.0;             ///< preference, larger is better
    std::vector<std::int32_t> path; ///< tracks between member and reference, from the member's side
};

/** The answer of the link pickers; not found: delay 0, polarity +1, via -1. */
struct LinkChoice
{
    bool found = false;
    double delay = 0.0;
    std::int32_t polarity = 1;
    std::int32_t via = -1;
    std::int32_t hops = 0;
    std::vector<std::int32_t> path;
};

/** Orders candidates by score descending; scores within 1e-15 count as equal
    and then the lower via comes first. */
void sortLinkCandidatesByScore (std::vector<LinkCandidate>& candidates);

/** Distance of track x from the target member, samples (0 for the target). */
using TrackDistance = std::function<double (int x)>;

/** The shared rule of every link picker: candidates whose via track sits at
    the target (2.5 samples or closer) are discounted when another via track
    lies more than 8 samples away; the best by score wins unless a candidate
    of at least 0.7 of its score disagrees by more than 16 samples. */
LinkChoice pickBestLink (std::vector<LinkCandidate> candidates, const TrackDistance& distanceFromTarget);

/** pickBestLink with distances read from the grouping matrix `pairs`. */
LinkChoice pickBestGroupPath (int target, std::vector<LinkCandidate> candidates, int trackCount, const std::vector<PairResult>& pairs);

/** Groups tracks from pair heads, chooses each group's reference and ties
    every other member to it directly or along a path of good links.
    pairs: the links the caller allows; measuredPairs: every measured pair
    (pairs stands in when the sizes differ). presetGroup and forcedReference
    are empty or one entry per track (other lengths count as empty);
    referencePriority has any length. Returns trackCount alignments. Pure. */
std::vector<TrackAlignment> groupTracks (int trackCount, const std::vector<PairResult>& pairs, const GroupingSettings& settings,
                                         const std::vector<std::int32_t>& presetGroup, const std::vector<bool>& forcedReference,
                                         const std::vector<PairResult>& measuredPairs, const std::vector<std::int32_t>& referencePriority);

} // namespace kvn
