/*
 * Checks how one pair of tracks is read from the flat n by n result matrix and how far that
 * reading may be relied on. The first tests cover the lookup, its mirrored direction and the lag
 * candidates taken from a cell. The later ones build on such cells: confidence of a single pair,
 * agreement around a triangle of tracks, the distance of a track from its partners, and the
 * collection of further object pairs through a cache lookup. Matrices are row-major, so pair (i,
 * j) sits at i * n + j.
 */
#include "engine/grouping/PairCells.h"
#include "GroupingTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using testing::cell;
using testing::emptyMatrix;
using testing::setPair;

TEST (PairFromMatrix, BadIndicesAndSizesGiveTheNeutralCell)
{
    auto m = emptyMatrix (4);
    // The one measured cell has polarity -1, so a result with polarity 1 and no frames cannot have
    // come from it.
    setPair (m, 4, 0, 1, cell (5.0, 0.5, 10.0, -1));

    struct Case
    {
        int n, i, j;
        size_t size;
    };
    // Column 4 of row 0 would be index 4, which is inside the vector but belongs to row 1, so
    // checking the flat index alone is not enough. The last case has valid indices and a matrix
    // one cell short of 16.
    for (const auto c : { Case{ 4, 2, 2, 16 }, Case{ 4, 0, 4, 16 }, Case{ 4, -1, 1, 16 }, Case{ 1, 0, 0, 1 }, Case{ 4, 0, 1, 15 } })
    {
        std::vector<RobustResult> matrix (m.begin(), m.begin() + (long) c.size);
        const auto r = pairFromMatrix (c.n, matrix, c.i, c.j);
        EXPECT_EQ (r.frames, 0) << c.i << "," << c.j;
        EXPECT_EQ (r.polarity, 1);
        EXPECT_EQ (r.weak, 1);
    }
}

TEST (PairFromMatrix, SizesDoNotWrapInThirtyTwoBits)
{
    // 65536 x 65536 is 0 in 32 bits: an empty matrix must not pass for it.
    const PairMatrix empty;
    EXPECT_EQ (pairFromMatrix (65536, empty, 0, 1).frames, 0);
    // The other matrix type goes through the same size check, here with the indices in mirrored
    // order.
    EXPECT_EQ (pairFromMatrix (65536, std::vector<PairResult>{}, 1, 0).frames, 0);
    EXPECT_FALSE (isTriangleConsistent (0, 1, 65536, empty));
}

TEST (PairFromMatrix, TheMirrorNegatesOnlyTheLag)
{
    auto m = emptyMatrix (4);
    auto c = cell (7.5, 0.4, 12.0, -1, 2);
    c.lagSpread = 3.0;
    c.bands[0].lag = 2.0f;
    // Written directly at row 1, column 3 (index 7), so the query for (3, 1) has to be answered
    // from the mirrored cell.
    m[1 * 4 + 3] = c;

    const auto forward = pairFromMatrix (4, m, 1, 3);
    const auto back = pairFromMatrix (4, m, 3, 1);
    EXPECT_DOUBLE_EQ (forward.lag, 7.5);
    EXPECT_DOUBLE_EQ (back.lag, -7.5);
    EXPECT_EQ (back.polarity, -1);
    EXPECT_DOUBLE_EQ (back.lagSpread, 3.0);
    // Band lags keep the sign of the stored direction even in a mirrored result. Code that reads
    // them after swapping the tracks has to account for that itself.
    EXPECT_FLOAT_EQ (back.bands[0].lag, 2.0f);
    EXPECT_EQ (back.verdict, 2);
}

TEST (PairLagCandidates, FullBandThenAtMostThreeBands)
{
    EXPECT_TRUE (pairLagCandidates (RobustResult{}).empty());

    auto c = cell (4.0, 0.5, 9.0, 0);
    c.bandCount = 5; // a count beyond the entries must not read past them
    for (int b = 0; b < 3; ++b)
        c.bands[b] = { (float) b, 0.3f, 5.0f, 40.0f, 400.0f, -1, b + 1 };

    const auto candidates = pairLagCandidates (c);
    // One candidate for the full band plus three for the bands, although bandCount says 5.
    ASSERT_EQ (candidates.size(), 4u);
    EXPECT_EQ (candidates[0].polarity, 1); // 0 is read as +1
    EXPECT_EQ (candidates[0].bandCode, 0);
    EXPECT_EQ (candidates[0].slot, -1);
    // Candidate 0 is the full band, so candidate 3 comes from bands[2], whose lag is 2.
    EXPECT_DOUBLE_EQ (candidates[3].delay, 2.0);
    EXPECT_EQ (candidates[3].bandCode, 3);
    EXPECT_DOUBLE_EQ (candidates[1].highHz, 400.0);
}

// Sets the confident flag whatever the numbers are. The row with share 0.39 relies on this: the
// flag is set and the pair is still refused, so the share is tested separately.
RobustResult withScan (RobustResult c, double z, double share, int windows = 5)
{
    c.envScan.ok = 1;
    c.envScan.confident = 1;
    c.envScan.zScore = z;
    c.envScan.share = share;
    c.envScan.windows = windows;
    return c;
}

RobustResult withEnvelope (RobustResult c, double meanCorrelation, double prominence = 1.0, int segments = 0)
{
    c.envValid = 1;
    c.envMeanCorrelation = meanCorrelation;
    c.envMaxPeakRatio = prominence;
    c.envMaxBandsAgreeing = segments;
    return c;
}

/** A strong, not weak cell with strong windows. */
RobustResult strongCell (double sim, double sharp)
{
    auto c = cell (0.0, sim, sharp, 1, 2);
    c.weak = 0;
    c.strongWindows = 3;
    return c;
}

TEST (IsConfidentPair, VerdictScanAndEnvelopeRules)
{
    RobustResult unmeasured;
    auto strong = cell (1.0, 0.5, 20.0, 1, 2);
    strong.weak = 0;
    strong.strongWindows = 4;

    struct Case
    {
        const char* what;
        RobustResult c;
        bool confident;
    };
    // Several rows sit on either side of a limit: scan share 0.4 against 0.39, sharpness 200
    // against 199. Both limits include the value itself. Keep such rows together when a threshold
    // changes, since one alone would not pin it.
    const Case cases[] = {
        { "unmeasured, confident scan", withScan (unmeasured, 3.5, 0.4), true },
        { "unmeasured, scan share 0.39", withScan (unmeasured, 3.5, 0.39), false },
        { "verdict 1, high similarity only", cell (0.0, 0.9, 90.0, 1, 1), false },
        { "verdict 1, confident scan", withScan (cell (0.0, 0.9, 90.0), 4.0, 0.5), true },
        { "verdict 1, confident envelope", withEnvelope (cell (0.0, 0.2, 3.0), 0.62, 1.12), true },
        { "verdict 1, envelope by segments", withEnvelope (cell (0.0, 0.2, 3.0), 0.7, 1.0, 2), true },
        { "verdict 2, plain", strong, true },
        { "verdict 2, weak envelope, sharp 200", withEnvelope (strongCell (0.5, 200.0), 0.2), true },
        { "verdict 2, weak envelope, sharp 199", withEnvelope (strongCell (0.5, 199.0), 0.2), false },
        { "verdict 2, weak envelope, weak flag, sharp 300", withEnvelope (cell (0.0, 0.5, 300.0, 1, 2), 0.2), false },
        { "verdict 2, weak envelope, confirmed, sim 0.2",
          []
          {
              auto c = withEnvelope (strongCell (0.2, 250.0), 0.2);
              c.confirmed = 1;
              return c;
          }(),
          true },
        { "verdict 2, no strong windows, mean 0.45", withEnvelope (strong, 0.45), true },
        { "verdict 2, weak flag and contradicting scan",
          []
          {
              // The scan fields are filled by hand because withScan would also set the confident
              // flag, and this scan has to speak against the pair.
              auto c = cell (0.0, 0.9, 50.0, 1, 2);
              c.weak = 1;
              c.envScan.ok = 1;
              c.envScan.windows = 3;
              c.envScan.zScore = 1.0;
              return c;
          }(),
          false },
        { "verdict 2, contradicting scan, unconfirmed, sim 0.44",
          []
          {
              auto c = cell (0.0, 0.44, 50.0, 1, 2);
              c.weak = 0;
              c.envScan.ok = 1;
              c.envScan.windows = 3;
              // A z-score of 5 does not rescue the scan when its share is only 0.1.
              c.envScan.share = 0.1;
              c.envScan.zScore = 5.0;
              return c;
          }(),
          false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isConfidentPair (c.c), c.confident) << c.what;

    // No strong windows and a poor mean correlation: only a confident scan saves it.
    auto noStrong = withEnvelope (cell (0.0, 0.5, 20.0, 1, 2), 0.45);
    // Unlike the table row with the same mean of 0.45, this cell is not given any strongWindows,
    // and that turns the answer around.
    noStrong.weak = 0;
    EXPECT_FALSE (isConfidentPair (noStrong));
    EXPECT_TRUE (isConfidentPair (withScan (noStrong, 4.0, 0.5)));
}

TEST (IsTriangleConsistent, AThirdTrackMustConfirm)
{
    // With two tracks there is no third one to confirm the pair, so the answer is no.
    EXPECT_FALSE (isTriangleConsistent (0, 1, 2, emptyMatrix (2)));

    // Delays relative to track 0: t1 at 10, t2 at 30.
    auto m = emptyMatrix (3);
    setPair (m, 3, 0, 1, cell (10.0, 0.3, 6.0));
    setPair (m, 3, 0, 2, cell (30.0, 0.3, 6.0));
    // The lags close the triangle: 10 from 0 to 1 plus 20 from 1 to 2 equals the 30 measured from
    // 0 to 2.
    setPair (m, 3, 1, 2, cell (20.0, 0.3, 6.0));
    EXPECT_TRUE (isTriangleConsistent (1, 0, 3, m)); // P = -10 from 0; Q(0,2) 30 ... around the triangle
    EXPECT_TRUE (isTriangleConsistent (0, 1, 3, m));

    setPair (m, 3, 1, 2, cell (60.0, 0.3, 6.0)); // the third pair disagrees by 40 samples
    EXPECT_FALSE (isTriangleConsistent (1, 0, 3, m));

    // The lag fits again, but similarity 0.05 is too low for the pair to serve as a witness.
    // Missing confirmation counts the same as contradiction.
    setPair (m, 3, 1, 2, cell (20.0, 0.05, 4.0)); // not usable
    EXPECT_FALSE (isTriangleConsistent (1, 0, 3, m));
    EXPECT_FALSE (isTriangleConsistent (-1, 0, 3, m));
    EXPECT_FALSE (isTriangleConsistent (1, 1, 3, m));
}

TEST (IsDistantTrack, MedianOfConfidentPartners)
{
    // The middle element is at index count / 2 of the sorted similarities: index 1 of two gives
    // 0.5, index 1 of three gives 0.3. The limit for a distant track therefore lies between 0.3
    // and 0.5.
    auto m = emptyMatrix (4);
    setPair (m, 4, 0, 1, cell (0.0, 0.2, 10.0));
    EXPECT_FALSE (isDistantTrack (0, 4, m)); // one partner only
    setPair (m, 4, 0, 2, cell (0.0, 0.5, 10.0));
    EXPECT_FALSE (isDistantTrack (0, 4, m)); // 0.2 and 0.5: the upper middle 0.5
    setPair (m, 4, 0, 3, cell (0.0, 0.3, 10.0));
    EXPECT_TRUE (isDistantTrack (0, 4, m)); // 0.2, 0.3, 0.5: 0.3
    EXPECT_FALSE (isDistantTrack (4, 4, m));
    EXPECT_FALSE (isDistantTrack (-1, 4, m));
}

TEST (CollectTrackObjectPairs, SamePlacementOtherTrackOverlapAndMeasured)
{
    // These addresses serve only as identities to compare and must not be dereferenced.
    auto* trackA = reinterpret_cast<ara::ARARegionSequence*> (0x10);
    auto* trackB = reinterpret_cast<ara::ARARegionSequence*> (0x20);
    auto* trackC = reinterpret_cast<ara::ARARegionSequence*> (0x30);
    auto* fileA = reinterpret_cast<ara::ARAAudioSource*> (0x100);
    auto* fileB = reinterpret_cast<ara::ARAAudioSource*> (0x200);

    auto object = [] (ara::ARARegionSequence* t, ara::ARAAudioSource* f, std::int64_t pos, std::int64_t fileStart, std::int64_t len)
    {
        SourceRecord s;
        s.track = t;
        s.audioSource = f;
        s.position = pos;
        s.fileStart = fileStart;
        s.length = len;
        s.loaded = true;
        return s;
    };

    std::map<ara::ARAPlaybackRegion*, SourceRecord> objects;
    auto region = [] (int i) { return reinterpret_cast<ara::ARAPlaybackRegion*> ((std::uintptr_t) (0x1000 + i * 16)); };
    // Placement is position minus file start, which is 0 for both sides of the starting pair.
    // Region 2 has 500 - 500 = 0 and spans 500 to 1500, so it matches and overlaps. Region 4 has
    // 5000 - 4000 = 1000 and drops out. Region 5 has offset 0 but starts at 2000, after the first
    // side ended at 1000.
    objects[region (0)] = object (trackA, fileA, 0, 0, 1000);
    objects[region (1)] = object (trackB, fileB, 0, 0, 1000);
    objects[region (2)] = object (trackC, fileB, 500, 500, 1000);   // same offset, other track, overlaps
    objects[region (3)] = object (trackA, fileB, 0, 0, 1000);       // same track as the first side
    objects[region (4)] = object (trackC, fileB, 5000, 4000, 1000); // other offset
    objects[region (5)] = object (trackC, fileB, 2000, 2000, 500);  // no overlap

    int lookups = 0;
    const CachedPairLookup lookup = [&] (const SourceRecord&, const SourceRecord& b, RobustResult& out)
    {
        ++lookups;
        if (b.track == trackB)
            return false;
        out = cell (3.0, 0.5, 9.0);
        return true;
    };

    // Starts with a leftover entry, so a size of 1 afterwards also proves that the output is
    // cleared first.
    std::vector<ObjectPairCell> out{ ObjectPairCell{} };
    collectTrackObjectPairs (out, objects[region (0)], objects[region (1)], objects, lookup);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].second, region (2));
    EXPECT_EQ (out[0].first, region (0));
    EXPECT_TRUE (out[0].otherTracks);
    // Regions 3, 4 and 5 are filtered out before the cache is asked, so the lookup runs only for
    // plausible partners.
    EXPECT_EQ (lookups, 2); // region 1 (not found) and region 2

    // A cache entry without frames is skipped.
    const CachedPairLookup unmeasured = [] (const SourceRecord&, const SourceRecord&, RobustResult& r)
    {
        r = RobustResult{};
        return true;
    };
    collectTrackObjectPairs (out, objects[region (0)], objects[region (1)], objects, unmeasured);
    EXPECT_TRUE (out.empty());
}

} // namespace
} // namespace kvn
