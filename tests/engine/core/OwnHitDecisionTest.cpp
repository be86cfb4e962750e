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
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (ownHitDecider (OwnHitPair{ c.first, c.second }), c.decider);
    }
}

} // namespace
} // namespace kvn
