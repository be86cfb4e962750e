#include "engine/core/OwnHitDecision.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
/** One side of a pair measured on a microphone's loudest hits: the other
    microphone hears them `lag` samples later; `peakRatio` how far the peak
    stands above every other lag (below 1.05 the lag is not sure). */
OwnHitSide side (double lag, double prominenceDb, double peakRatio)
{
    OwnHitSide s;
    s.valid = 1;
    s.hits = 80;
    s.polarity = 1;
    s.lag = lag;
    s.prominenceDb = prominenceDb;
    s.peakRatio = peakRatio;
    s.lobeRatio = (float) peakRatio;
    s.weightedHz = 9000.0;
    return s;
}

/** A side whose hits gave no lag at all. */
OwnHitSide unmeasured (double prominenceDb)
{
    OwnHitSide s;
    s.hits = 85;
    s.prominenceDb = prominenceDb;
    return s;
}

// Which side's instrument decides a pair: the side whose hits stand far
// higher above their floor than the other's, or that hears the other's loudest
// hits, another instrument, surely earlier, or, where both stand as high, the
// one whose hits the other microphone follows at one sure lag while its own
// loudest hits, measured, are followed at none.
TEST (OwnHitDecision, TheSideWhoseHitsTheOtherFollowsDecides)
{
    struct Case
    {
        const char* what;
        OwnHitSide first, second;
        int decider;
        bool oneSource = false; ///< the pair follows nearly everything either holds
    };
    const Case cases[] = {
        { "a close microphone far above the other's floor", side (-120.0, 30.0, 1.0), side (204.6, 45.0, 3.0), 2 },
        { "an overhead over the kit, as high as a tambourine away from it", side (218.5, 28.0, 1.0),
          side (460.5, 28.4, 2.6), 2 },
        { "the same, in the other order", side (460.5, 28.4, 2.6), side (218.5, 28.0, 1.0), 1 },
        { "both sure and as high: neither", side (-150.0, 30.0, 2.0), side (150.0, 30.0, 2.0), 0 },
        { "the sure side a little lower than the other", side (218.5, 29.0, 1.0), side (460.5, 28.4, 2.6), 0 },
        { "the sure side heard earlier, not later", side (218.5, 28.0, 1.0), side (-460.5, 28.4, 2.6), 0 },
        { "hits that do not stand far above the floor", side (218.5, 15.0, 1.0), side (460.5, 15.1, 2.6), 0 },
        { "a tom followed surely by a snare microphone whose own hits gave no lag", side (57.0, 35.8, 2.4),
          unmeasured (31.7), 0 },
        { "the same, in the other order", unmeasured (31.7), side (57.0, 35.8, 2.4), 0 },
        // A tom microphone whose hits the overhead hears later, standing less
        // high above its floor than the overhead's loudest hits, the snare,
        // which the tom microphone hears earlier: both say it is the nearer
        // one.
        { "a close microphone that hears the other's loudest hits, another instrument, earlier", side (142.2, 41.0, 1.37),
          side (-131.7, 43.0, 2.24), 1 },
        { "the same, in the other order", side (-131.7, 43.0, 2.24), side (142.2, 41.0, 1.37), 2 },
        { "the other's loudest hits heard earlier at no sure lag", side (142.2, 41.0, 1.37), side (-131.7, 43.0, 1.0), 0 },
        { "the other's loudest hits heard earlier, the same instrument", side (142.2, 41.0, 1.37), side (-141.5, 43.0, 2.24), 0 },
        // Kick in and kick out: kick out's boom rings on between its hits,
        // which stand nowhere far enough above its floor to give a lag.
        { "two microphones of one source, the other's hits giving no lag", side (50.0, 43.2, 1.8), unmeasured (42.3), 1, true },
        { "the same, in the other order", unmeasured (42.3), side (50.0, 43.2, 1.8), 2, true },
        { "of one source, the side with a lag heard earlier", side (-50.0, 43.2, 1.8), unmeasured (42.3), 0, true },
        { "of one source, the side with a lag unsure", side (50.0, 43.2, 1.0), unmeasured (42.3), 0, true },
        { "the other's hits giving no lag, of no one source", side (50.0, 43.2, 1.8), unmeasured (42.3), 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (ownHitDecider (OwnHitPair{ c.first, c.second }, c.oneSource), c.decider);
    }
}

// A result that follows nearly everything either microphone holds is a pair
// of one source: the side with a lag decides against one whose hits give
// none, and puts its lag into the result; a pair that follows less keeps
// its correlation.
TEST (OwnHitDecision, APairOfOneSourceTakesTheLagOfTheSideThatGivesOne)
{
    const OwnHitPair own{ unmeasured (42.3), side (50.0, 43.2, 1.8) };
    for (const double similarity : { 0.87, 0.6 })
    {
        SCOPED_TRACE (similarity);
        RobustResult result;
        result.frames = 40;
        result.lag = -34.88;
        result.polarity = 1;
        result.similarity = similarity;
        const bool ofOneSource = similarity >= 0.8;
        EXPECT_EQ (applyOwnHits (result, own), ofOneSource);
        EXPECT_DOUBLE_EQ (result.lag, ofOneSource ? -50.0 : -34.88);
        EXPECT_EQ (decidedByOwnHits (result, own), ofOneSource);
        EXPECT_EQ (agreesWithOwnHits (result, own), ofOneSource);
        EXPECT_EQ (ownHitLogText (result, own, "kick-out 1", "kick-in 1").contains ("on the own hits of 'kick-in 1'"), ofOneSource);
    }
}

} // namespace
} // namespace kvn
