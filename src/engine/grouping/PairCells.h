#pragma once

#include "dsp/RobustResult.h"
#include "engine/core/AraForward.h"
#include "engine/core/SourceRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kvn
{

/** Pair matrices are n x n row-major vectors over the engine's track list.
    Only cell (i, j) with i < j is stored: it holds the measurement of track j
    against track i, so its lag is j's delay relative to i in samples. The
    direction (j, i) is read from that cell with the lag negated. */
using PairMatrix = std::vector<RobustResult>;

/** One lag that a pair cell offers: its chosen peak or one of its band peaks. */
struct LagCandidate
{
    double delay = 0.0;  ///< samples
    double sim = 0.0;    ///< similarity
    double sharp = 0.0;  ///< sharpness
    double lowHz = 0.0;  ///< band's lower edge; 0 for the full band
    double highHz = 0.0; ///< band's upper edge; 0 for the full band
    std::int32_t polarity = 1;
    std::int32_t bandCode = 0; ///< 0 full band, else the band entry's code
    std::int32_t slot = -1;    ///< left for the caller
};

/** One cached object pair behind two objects (see collectTrackObjectPairs). */
struct ObjectPairCell
{
    ara::ARAPlaybackRegion* second = nullptr; ///< object on the second side
    ara::ARAPlaybackRegion* first = nullptr;  ///< object on the first side
    /** True unless the objects lie on the tracks of the two given objects. */
    bool otherTracks = false;
    RobustResult cell;
};

/** The cell read in the direction (i, j). A fresh (unmeasured) record when
    i == j, an index lies outside 0..n-1, n < 2 or the matrix does not hold
    exactly n x n cells; for i > j the mirror cell with only its lag negated.
    Any thread; pure. */
RobustResult pairFromMatrix (int n, const PairMatrix& matrix, int i, int j);

/** The same as pairFromMatrix for a matrix of pair heads. */
PairResult pairFromMatrix (int n, const std::vector<PairResult>& matrix, int i, int j);

/** A polarity as products use it: 0 counts as +1. */
inline std::int32_t signOf (std::int32_t polarity) noexcept
{
    return polarity < 0 ? -1 : 1;
}

/** Frames above 0, similarity at least 0.18, and similarity at least 0.3 or
    sharpness at least 4: a pair worth counting as a partner. */
bool isConfidentPartner (const PairResult& pair) noexcept;

/** The chosen peak followed by the first min(bandCount, 3) band peaks; empty
    for an unmeasured cell. */
std::vector<LagCandidate> pairLagCandidates (const RobustResult& cell);

/** Whether a measured pair can be trusted on its own: combines the verdict
    with the envelope-lag scan and the envelope comparison of the cell. */
bool isConfidentPair (const RobustResult& cell);

/** Whether a third track confirms the delay of track i seen from track j
    (within 12 samples, directly or around the triangle). */
bool isTriangleConsistent (int i, int j, int n, const PairMatrix& matrix);

/** Whether track t sounds like a distant microphone: the median similarity of
    its confident partners (two at least) is below 0.45. */
bool isDistantTrack (int t, int n, const PairMatrix& matrix);

/** Looks the measurement of two objects up in the pair caches; true and the
    result's head filled when found. */
using CachedPairLookup = std::function<bool (const SourceRecord& a, const SourceRecord& b, RobustResult& out)>;

/** The cached measurements of every object pair that stands as `a` and `b`
    stand: objects of a's audio source on one track and of b's audio source on
    another, placed with the same file offset difference (within 1 sample) and
    overlapping in the song. Walks `objects` in map order; the caller holds the
    engine's main lock, `lookup` guards the caches itself. */
void collectTrackObjectPairs (std::vector<ObjectPairCell>& out, const SourceRecord& a, const SourceRecord& b,
                              const std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects, const CachedPairLookup& lookup);

} // namespace kvn
