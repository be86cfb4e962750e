/*
 * Checks when the coarse result of a pair may stand in place of a full one. keepsCoarseResult
 * decides from the coarse results of both orders whether they are conclusive enough to be kept.
 * keepCoarseIfBetter works on the caches once a full result exists and gives that up for a clearly
 * better coarse one, moving both orders from pairCache to earlierPairCache. A full result that
 * agrees with a close microphone's own hits is protected from this.
 */
#include "engine/pass/FullRefinement.h"

#include "../core/EngineTestSupport.h"
#include "engine/core/OwnHitDecision.h"
#include "engine/core/PairCaches.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
// The weak flag follows from the other values: it is clear only for verdict 2 with a sharpness of
// at least 10, so coarse (0.3, 7.0, 1) is weak.
RobustResult coarse (double sim, double sharp, int verdict, int frames = 20)
{
    RobustResult r;
    r.similarity = sim;
    r.sharpness = sharp;
    r.verdict = verdict;
    r.frames = frames;
    r.weak = verdict == 2 && sharp >= 10.0 ? 0 : 1;
    return r;
}

// Both orders have to point the same way, either strong or dead. An order without frames does not
// contradict a dead one, but two such orders say nothing and are not kept. A full recalculation
// refines strong pairs as well.
TEST (KeepRule, ConclusiveCoarseResultsOfBothOrdersAreKept)
{
    struct Case
    {
        const char* what;
        RobustResult forward;
        RobustResult backward;
        bool fullRecalc;
        bool kept;
    };
    // Strong, but the level envelopes hardly agree: not a confident pair.
    auto strong = coarse (0.6, 12.0, 2);
    strong.envValid = 1;
    strong.envMeanCorrelation = 0.2;
    const auto dead = coarse (0.05, 3.0, 0);
    const auto none = coarse (0.0, 0.0, 1, 0);
    // The rows that are not kept differ from a kept one in a single respect where possible: the
    // same dead numbers with verdict 1, or a sharpness of 12 with a similarity just too low at
    // 0.49.
    const Case cases[] = {
        { "both strong", strong, strong, false, true },
        { "both strong in a full recalculation", strong, strong, true, false },
        { "both dead", dead, dead, false, true },
        { "dead and nothing", dead, none, false, true },
        { "nothing in either order", none, none, false, false },
        { "verdict 1 asks for refinement", dead, coarse (0.05, 3.0, 1), false, false },
        { "middling", strong, coarse (0.3, 7.0, 1), false, false },
        { "sharp 10 but similarity 0.49", strong, coarse (0.49, 12.0, 2), false, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (keepsCoarseResult (&c.forward, &c.backward, c.fullRecalc), c.kept) << c.what;
    // A missing result counts like one without frames: two of them decide nothing, one beside a
    // dead result leaves it conclusive.
    EXPECT_FALSE (keepsCoarseResult (nullptr, nullptr, false));
    EXPECT_TRUE (keepsCoarseResult (&dead, nullptr, false));
}

struct KeepCoarse : test::EngineTest
{
    KeepCoarse()
    {
        addTrack (1, "A");
        addTrack (2, "B");
        a = &addObject (1, 1, "a");
        b = &addObject (2, 2, "b");
        a->contentKey = 11;
        b->contentKey = 22;
        b->position = 480;
        // The cache keys are made from the two records, so content keys and position have to be
        // set before this.
        engine.pairCache[fullPairKey (*a, *b)].result = coarse (0.60, 20.0, 2);
        engine.pairCache[fullPairKey (*b, *a)].result = coarse (0.60, 20.0, 2);
    }

    SourceRecord* a = nullptr;
    SourceRecord* b = nullptr;
};

// The coarse result needs a clear gain in similarity and no loss in sharpness. Against 0.60 and
// 20.0, a similarity of 0.64 is too little, 0.66 with sharpness 19 fails on the sharpness, and
// 0.66 with sharpness 20 wins.
TEST_F (KeepCoarse, AStrongFullResultGivesWayOnlyToAClearlyBetterCoarseOne)
{
    engine.coarsePairCache[livePairKey (*a, *b)].result = coarse (0.64, 20.0, 2);
    EXPECT_FALSE (keepCoarseIfBetter (engine, *a, *b));
    EXPECT_EQ (engine.pairCache.size(), 2u);

    engine.coarsePairCache[livePairKey (*a, *b)].result = coarse (0.66, 19.0, 2);
    EXPECT_FALSE (keepCoarseIfBetter (engine, *a, *b));

    engine.coarsePairCache[livePairKey (*a, *b)].result = coarse (0.66, 20.0, 2);
    EXPECT_TRUE (keepCoarseIfBetter (engine, *a, *b));
    EXPECT_TRUE (engine.pairCache.empty());
    // The call for one order retires both, so that no full result stays behind for the mirrored
    // pair, and the old values remain readable.
    EXPECT_EQ (engine.earlierPairCache.size(), 2u);
    EXPECT_EQ (engine.earlierPairCache.at (fullPairKey (*b, *a)).result.similarity, 0.60);

    // The other order now has no full result: any coarse result with frames replaces it.
    EXPECT_FALSE (keepCoarseIfBetter (engine, *b, *a));
    // A similarity of 0.2 would have lost against the full result's 0.60; it wins now because
    // nothing is left to compare it with.
    engine.coarsePairCache[livePairKey (*b, *a)].result = coarse (0.2, 3.0, 1);
    EXPECT_TRUE (keepCoarseIfBetter (engine, *b, *a));
}

/** a is a close microphone: its hits stand far above its floor and b hears
    them 204.6 samples later; the whole-signal correlation finds the
    loudest shared bleed at 67.4 samples with a better similarity. */
OwnHitPair closeMicrophoneHits()
{
    OwnHitPair own;
    own.onFirst.valid = 1;
    own.onFirst.hits = 20;
    own.onFirst.lag = 204.6;
    own.onFirst.peakRatio = 1.4;
    own.onFirst.prominenceDb = 53.0;
    // Seen from the second signal the lags change sign, so -67.4 is the same bleed as 67.4 in the
    // forward order. This side has the higher peak ratio but stands only 31 dB above its floor
    // against 53 dB on the other.
    own.onSecond.valid = 1;
    own.onSecond.hits = 24;
    own.onSecond.lag = -67.4;
    own.onSecond.peakRatio = 2.4;
    own.onSecond.prominenceDb = 31.0;
    return own;
}

TEST_F (KeepCoarse, AFullResultDecidedByACloseMicrophonesOwnHitsIsNotGivenUpForTheBleed)
{
    struct Case
    {
        const char* what;
        bool ownHits;
        double fullLag;
        bool replaced;
    };
    // The distance to the own hits' lag of 204.6 decides: 204.4 is 0.2 samples away and counts as
    // agreement, 204.1 is 0.5 away and does not.
    const Case cases[] = {
        { "decided by the close microphone's own hits", true, 204.6, false },
        // The correlation found the instrument itself (so the own hits left
        // its lag in place): the own hits behind it are kept with it.
        { "confirmed by the own hits within a quarter sample", true, 204.4, false },
        { "half a sample from the own hits", true, 204.1, true },
        { "the same lag, no own hits behind it", false, 204.6, true },
    };
    for (const auto& c : cases)
    {
        engine.pairCache.clear();
        engine.earlierPairCache.clear();
        AlignmentEngine::CacheEntry full;
        // By the numbers alone the bleed would win in each case: its similarity is 0.46 against
        // 0.37 and its sharpness 29 against 28.
        full.result = coarse (0.37, 28.0, 2);
        full.result.lag = c.fullLag;
        if (c.ownHits)
            full.ownHits = closeMicrophoneHits();
        engine.pairCache[fullPairKey (*a, *b)] = full;
        // The reverse order is derived from the same entry, so both orders carry matching lags and
        // own hits.
        engine.pairCache[fullPairKey (*b, *a)] = mirrorCacheEntry (full);
        auto bleed = coarse (0.46, 29.0, 2);
        bleed.lag = 67.4;
        engine.coarsePairCache[livePairKey (*a, *b)].result = bleed;
        bleed.lag = -67.4;
        engine.coarsePairCache[livePairKey (*b, *a)].result = bleed;

        // The single bar evaluates both calls whatever the first one returns, so both orders go
        // through the decision.
        const bool replaced = keepCoarseIfBetter (engine, *a, *b) | keepCoarseIfBetter (engine, *b, *a);
        EXPECT_EQ (replaced, c.replaced) << c.what;
        AlignmentEngine::CacheEntry kept;
        // Once replaced, the pair must have no full result left to be found; otherwise the entry
        // comes back with its lag and own hits intact.
        EXPECT_EQ (engine.findCachedPairResult (*a, *b, kept), !c.replaced) << c.what;
        if (!c.replaced)
        {
            EXPECT_DOUBLE_EQ (kept.result.lag, c.fullLag) << c.what;
            EXPECT_EQ (kept.ownHits.onFirst.lag, 204.6) << c.what;
            EXPECT_TRUE (agreesWithOwnHits (kept.result, kept.ownHits)) << c.what;
        }
    }
}

} // namespace
} // namespace kvn
