#include "engine/pass/RefinePairSelection.h"

#include "../core/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::fakeRegion;
using test::fakeTrack;

/** A measured cell: lag, similarity and sharpness, with a verdict. */
RobustResult pairCell (double lag, double sim, double sharp, int verdict = 2)
{
    RobustResult r;
    r.lag = lag;
    r.similarity = sim;
    r.sharpness = sharp;
    r.frames = 40;
    r.windows = 40;
    r.verdict = verdict;
    r.weak = verdict == 2 ? 0 : 1;
    r.strongWindows = verdict == 2 ? 3 : 0;
    return r;
}

/** n tracks in the matrix in index order, all cells unmeasured. */
struct Selection : test::EngineTest
{
    void makeTracks (int n)
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.matrixTracks.clear();
        for (int i = 0; i < n; ++i)
        {
            addTrack (i + 1, "T" + juce::String (i));
            engine.matrixTracks.push_back (fakeTrack (i + 1));
        }
        engine.pairMatrix.assign ((size_t) (n * n), RobustResult{});
    }

    void setCell (int i, int j, const RobustResult& r) { engine.pairMatrix[(size_t) (i * (int) engine.matrixTracks.size() + j)] = r; }

    void group (int track, int g, bool reference = false)
    {
        auto& a = engine.tracks[fakeTrack (track + 1)].alignment;
        a.group = g;
        a.isReference = reference;
        a.inGroup = true;
    }

    /** A group of three joined by strong links (0 its reference), and an
        ungrouped fourth track that only the best-connected track reaches. */
    void groupOfThreeAndAnUngroupedTrack()
    {
        makeTracks (4);
        group (0, 0, true);
        group (1, 0);
        group (2, 0);
        setCell (0, 1, pairCell (10.0, 0.8, 40.0));
        setCell (1, 2, pairCell (5.0, 0.7, 30.0));
        setCell (0, 2, pairCell (15.0, 0.5, 12.0));
        setCell (0, 3, pairCell (3.0, 0.3, 8.0, 1));
    }

    std::set<TrackPair> select()
    {
        const juce::ScopedLock lock (engine.mainLock);
        return selectRefinePairs (engine);
    }

    static TrackPair pair (int i, int j)
    {
        auto* a = fakeTrack (i + 1);
        auto* b = fakeTrack (j + 1);
        return { std::min (a, b), std::max (a, b) };
    }
};

TEST_F (Selection, FewerThanTwoTracksOrABrokenMatrixSelectNothing)
{
    makeTracks (1);
    EXPECT_TRUE (select().empty());
    makeTracks (3);
    engine.fullRecalcRequested = true;
    engine.pairMatrix.resize (8);
    EXPECT_TRUE (select().empty());
}

TEST_F (Selection, TreeLinksOfAGroupAndTheHubForTheRest)
{
    groupOfThreeAndAnUngroupedTrack();
    const auto s = select();
    EXPECT_EQ (s.count (pair (0, 1)), 1u);
    EXPECT_EQ (s.count (pair (1, 2)), 1u);
    // The hub (track 0, three partners) links the uncovered track.
    EXPECT_EQ (s.count (pair (0, 3)), 1u);
    // Track 2 hangs on track 1, and its own pair with the reference is
    // measured in full as well: a close microphone is linked by it.
    EXPECT_EQ (s.count (pair (0, 2)), 1u);
    EXPECT_EQ (s.size(), 4u);
}

TEST_F (Selection, TheCountsSayWhichRulePickedEachPairAndWhichWereNew)
{
    groupOfThreeAndAnUngroupedTrack();
    RefineRuleCounts counts;
    counts.middling.picked = 99; // a second call starts from nothing
    std::set<TrackPair> selected;
    {
        const juce::ScopedLock lock (engine.mainLock);
        selected = selectRefinePairs (engine, &counts);
    }
    EXPECT_EQ (selected, select());
    const auto expect = [] (const RefineRuleCounts::Rule& rule, int picked, int added, const char* name)
    {
        EXPECT_EQ (rule.picked, picked) << name;
        EXPECT_EQ (rule.added, added) << name;
    };
    EXPECT_EQ (counts.tracks, 4);
    expect (counts.coarseTree, 2, 2, "tree");
    expect (counts.coarseTriangles, 0, 0, "triangles");
    expect (counts.coarseCandidates, 0, 0, "coarse candidates");
    expect (counts.fullCandidates, 0, 0, "full candidates");
    expect (counts.hubLinks, 1, 1, "hub");
    expect (counts.middling, 0, 0, "middling");
    // Both members' pairs with the reference; one of them is the tree's.
    expect (counts.referencePairs, 2, 1, "reference");
    // Track 2 hears track 1's signal later: their pair, the tree's already.
    expect (counts.earliestClean, 1, 0, "earliest clean");
    expect (counts.closestFollowers, 3, 0, "closest followers");
    EXPECT_EQ (counts.separateRemoved, 0);
    EXPECT_EQ (counts.selected, 4);
}

TEST_F (Selection, ATriangleThatDisagreesAddsTheGrandparentPair)
{
    for (const double direct : { 27.0, 27.5 })
    {
        makeTracks (3);
        group (0, 0, true);
        group (1, 0);
        group (2, 0);
        setCell (0, 1, pairCell (10.0, 0.8, 40.0));
        setCell (1, 2, pairCell (5.0, 0.7, 30.0));
        // Through the parent: 15 samples; directly: 12 or 12.5 samples off.
        // The pair with the reference is refined either way: every member's
        // is.
        setCell (0, 2, pairCell (direct, 0.05, 3.0, 0));
        EXPECT_EQ (select().count (pair (0, 2)), 1u) << direct;
    }
}

TEST_F (Selection, EachMemberIsMeasuredWithThePartnerThatHearsItsSignalFirstAndSharpest)
{
    // A far reference (0) that every track links to directly, and three
    // microphones near the kit. Track 3 hears what it shares with tracks 1
    // and 2 after them; with track 1 (the close microphone of what track 3
    // hears loudest) the peak is sharpest. Cell (i, j) holds j against i.
    makeTracks (4);
    for (int t = 0; t < 4; ++t)
        group (t, 0, t == 0);
    setCell (0, 1, pairCell (-190.0, 0.95, 120.0));
    setCell (0, 2, pairCell (-130.0, 0.95, 120.0));
    setCell (0, 3, pairCell (-70.0, 0.95, 120.0));
    setCell (1, 2, pairCell (60.0, 0.5, 40.0));
    setCell (1, 3, pairCell (120.0, 0.5, 100.0));
    // Tracks 2 and 3 follow each other less than either follows 0 or 1.
    setCell (2, 3, pairCell (58.0, 0.3, 50.0));
    const auto s = select();
    for (const int m : { 1, 2, 3 })
        EXPECT_EQ (s.count (pair (0, m)), 1u) << m;
    // Track 2's only earlier partner is track 1; track 1 has none.
    EXPECT_EQ (s.count (pair (1, 2)), 1u);
    EXPECT_EQ (s.count (pair (1, 3)), 1u);
    EXPECT_EQ (s.count (pair (2, 3)), 0u);
    EXPECT_EQ (s.size(), 5u);
}

TEST_F (Selection, EachMemberIsMeasuredWithThePartnersThatFollowItMostClosely)
{
    // An overhead as the reference (0), kick in (1), kick out (2), snare top
    // (3) and a tom (4). Kick out's loudest hits are the snare, whose close
    // microphone hears them earliest and sharpest; the coarse pass gives kick
    // in and kick out a weak tree link, and the tom follows both kick
    // microphones' envelope a little closer than they follow each other.
    // Only the full measurement of the kick pair tells its two microphones
    // of one drum.
    makeTracks (5);
    for (int t = 0; t < 5; ++t)
        group (t, 0, t == 0);
    setCell (0, 1, pairCell (-114.9, 0.44, 30.0));
    setCell (0, 2, pairCell (-62.0, 0.57, 37.5));
    setCell (0, 3, pairCell (-187.8, 0.60, 60.0));
    setCell (0, 4, pairCell (-149.0, 0.51, 16.0));
    setCell (1, 2, pairCell (52.8, 0.86, 41.7));
    setCell (1, 3, pairCell (-72.7, 0.20, 50.8));
    setCell (1, 4, pairCell (27.2, 0.88, 26.9));
    setCell (2, 3, pairCell (-125.6, 0.54, 68.6));
    setCell (2, 4, pairCell (-25.7, 0.95, 29.9));
    setCell (3, 4, pairCell (40.0, 0.30, 20.0));
    const auto s = select();
    EXPECT_EQ (s.count (pair (1, 2)), 1u);
    for (const int m : { 1, 2 })
        EXPECT_EQ (s.count (pair (m, 4)), 1u) << m;
}

TEST_F (Selection, ASeparateTrackLosesItsPairsAndIsNamedOnce)
{
    makeTracks (3);
    group (0, 0, true);
    group (1, 0);
    // Grouped through track 1 by an earlier grouping: its path links bring it in.
    group (2, 0);
    engine.tracks[fakeTrack (3)].alignment.path = { 1 };
    setCell (0, 1, pairCell (10.0, 0.8, 40.0));
    setCell (0, 2, pairCell (1.0, 0.019, 1.0, 0));
    setCell (1, 2, pairCell (1.0, 0.019, 1.0, 0));
    engine.forcedRefinePairs.insert (pair (1, 2));
    for (int round = 0; round < 2; ++round)
    {
        const auto s = select();
        EXPECT_EQ (s.count (pair (0, 1)), 1u);
        // Asked for by the user: kept although the track is separate.
        EXPECT_EQ (s.count (pair (1, 2)), 1u);
    }
    // Its pair with the reference is skipped too.
    const auto line = "refine: separate source(s) with no trace in any other track, not refined: 'T2' (2 pair(s) skipped)";
    EXPECT_EQ (logCount (line), 1u);

    // At 0.02 the track is not separate (its pair with the reference is
    // refined, as every member's is); in a hand group it never is.
    setCell (0, 2, pairCell (1.0, 0.02, 1.0, 0));
    EXPECT_EQ (select().count (pair (0, 2)), 1u);
    setCell (0, 2, pairCell (1.0, 0.019, 1.0, 0));
    engine.tracks[fakeTrack (3)].settings.group = 0;
    engine.forcedRefinePairs.clear();
    select();
    EXPECT_EQ (logCount (line), 1u);
}

TEST_F (Selection, AFullRecalculationTakesEveryPairOfASmallProject)
{
    makeTracks (8);
    engine.fullRecalcRequested = true;
    EXPECT_EQ (select().size(), 28u);

    makeTracks (9);
    for (int t = 0; t < 9; ++t)
        group (t, t < 3 ? 0 : (t < 5 ? 1 : -1), t == 0 || t == 3);
    const auto s = select();
    EXPECT_EQ (s.size(), 4u);
    EXPECT_EQ (s.count (pair (0, 1)) + s.count (pair (0, 2)) + s.count (pair (1, 2)) + s.count (pair (3, 4)), 4u);
}

TEST_F (Selection, HandLinksNameAnObjectOfAnotherTrack)
{
    makeTracks (3);
    for (int i = 0; i < 3; ++i)
    {
        auto& o = addObject (i + 1, i + 1, "o");
        o.sourceId = "src-" + juce::String (i);
        o.contentKey = 100 + (std::uint64_t) i;
    }
    // Every object traced, so that only the hand links add pairs.
    engine.coarsePairCache[{ 100, 101, 0 }].result = pairCell (1.0, 0.6, 20.0);
    engine.coarsePairCache[{ 101, 102, 0 }].result = pairCell (1.0, 0.6, 20.0);
    engine.objects[fakeRegion (4)].sourceId = "src-2";
    engine.tracks[fakeTrack (1)].settings.linkPartner = "src-2";
    // Naming an object of its own track adds nothing.
    engine.tracks[fakeTrack (2)].settings.linkPartner = "src-1";
    const auto s = select();
    EXPECT_EQ (s.count (pair (0, 2)), 1u);
    EXPECT_EQ (s.count (pair (1, 2)), 0u);
}

TEST_F (Selection, TracksWithoutATracedObjectArePairedWithEveryVisibleTrack)
{
    makeTracks (4);
    for (int i = 0; i < 4; ++i)
        addObject (i + 1, i + 1, "o").contentKey = 100 + (std::uint64_t) i;
    // Tracks 0 and 1 are traced by a good coarse pair; 2 and 3 by nothing.
    engine.coarsePairCache[{ 100, 101, 0 }].result = pairCell (1.0, 0.6, 20.0);
    engine.tracks[fakeTrack (4)].settings.hidden = true;
    const auto s = select();
    EXPECT_EQ (s.count (pair (2, 0)), 1u);
    EXPECT_EQ (s.count (pair (2, 1)), 1u);
    EXPECT_EQ (s.count (pair (2, 3)), 0u);
    EXPECT_EQ (s.count (pair (3, 0)), 0u);
    EXPECT_EQ (s.count (pair (0, 1)), 0u);
}

} // namespace
} // namespace kvn
