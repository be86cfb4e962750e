#include "RegroupTestSupport.h"

namespace kvn::test
{
namespace
{
/** An overhead reference with one long object (file 0) and a tom track that
    is tied to it by a strong pair; the tom's objects are added per test, each
    with its cached pair against the overhead's object. */
class TomAgainstOverhead : public RegroupFixture
{
protected:
    TomAgainstOverhead()
    {
        overhead = addTrack ("Overhead");
        tom = addTrack ("Tom");
        referenceObject = &addObject (overhead, 0, "oh.wav", 0, 48000 * 600);
    }

    /** A tom object of its own file whose measured delay against the overhead is `delay`. */
    SourceRecord& tomObject (const juce::String& name, int file, double delay, RobustResult r = cell (0.0), std::int64_t position = 0,
                             std::int64_t fileStart = 0, std::int64_t length = 480000)
    {
        auto& o = addObject (tom, file, name, position, length, fileStart);
        r.lag = -delay; // the cache holds the overhead's delay against the tom object
        cacheObjectPair (o, *referenceObject, r);
        return o;
    }

    void regroupWithPair (RobustResult pair = cell (0.0))
    {
        setPair (overhead, tom, pair);
        regroupNow();
    }

    int overhead = -1, tom = -1;
    SourceRecord* referenceObject = nullptr;
};

TEST_F (TomAgainstOverhead, AConclusiveEnvelopeTakesTheOwnValueOfObjectsFarFromIt)
{
    // Scans whose peak lies 38 envelope steps (8 samples each) late: the
    // overhead 304 samples after the tom's objects, so the envelope says -304.
    LagScan scan;
    scan.scores.assign (241, 0.0);
    scan.scores[120 + 38] = 1.0;
    scan.windowLags = { 304, 304, 304 };
    scan.windows = 3;

    struct Case
    {
        double delay, sharp;
        bool flagged;
    };
    const Case cases[] = { { -310.0, 20.0, false }, { -330.0, 25.0, false }, { -330.0, 19.9, true }, { -328.0, 10.0, false } };
    std::vector<SourceRecord*> objects;
    int file = 1;
    for (const auto& c : cases)
    {
        auto& o = addObject (tom, file, "tom" + juce::String (file), 0, 480000);
        ++file;
        auto r = cell (-c.delay, 0.8, c.sharp);
        cacheObjectPair (o, *referenceObject, r, {}, scan);
        objects.push_back (&o);
    }
    regroupWithPair (cell (-304.0));

    EXPECT_TRUE (track (tom).envelopeConfident);
    EXPECT_NEAR (track (tom).envelopeLag, -304.0, 1e-6);
    EXPECT_EQ (logCount ("   global envelope (track vs ref): -304.0 smp, prominence "), 1u);
    EXPECT_EQ (logCount (" -> CONCLUSIVE (constrains objects)"), 1u);
    // Exactly 24 samples away (-328) is not beyond the limit.
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ (objects[i]->ownMismatch, cases[i].flagged) << cases[i].delay << " " << cases[i].sharp;
    EXPECT_EQ (logCount ("' fine delay -330.000 disagrees with global envelope -304.0 -> track value (flagged)"), 1u);
}

TEST_F (TomAgainstOverhead, NoCachedScansGiveNoEnvelope)
{
    tomObject ("tom1", 1, 10.0);
    regroupWithPair (cell (10.0));
    EXPECT_EQ (logCount ("   global envelope (track vs ref): n/a"), 1u);
    EXPECT_FALSE (track (tom).envelopeConfident);
    EXPECT_EQ (track (tom).envelopeLag, 0.0);
}

TEST_F (TomAgainstOverhead, AnObjectFarFromTheTrackConsensusTakesTheTrackValue)
{
    auto& near = tomObject ("near", 1, 10.0, cell (0.0, 0.8, 10.0));
    auto& far = tomObject ("far", 2, 110.0, cell (0.0, 0.8, 10.0));
    regroupWithPair (cell (10.0));
    EXPECT_TRUE (near.refConfident);
    EXPECT_FALSE (far.refConfident);
    EXPECT_TRUE (far.ownDisagrees);
    EXPECT_EQ (logCount ("   object 'far' delay 110.000 contradicts track consensus 10.000 by > 50 smp -> track value"), 1u);
}

TEST_F (TomAgainstOverhead, AConsensusFromOneFileWithAWeakPeakOverridesNobody)
{
    // Two pieces of file 1 agree on a blunt peak; an object of file 2 lies far away.
    tomObject ("piece a", 1, 10.0, cell (0.0, 0.8, 7.0), 0, 0);
    tomObject ("piece b", 1, 12.0, cell (0.0, 0.8, 7.0), 480000, 480000);
    tomObject ("other", 2, 200.0, cell (0.0, 0.8, 7.0));
    track (tom).settings.dynamicShift = true; // no file pools: each piece keeps its own measurement
    regroupWithPair (cell (10.0));
    EXPECT_EQ (logCount (" comes from one file with a weak peak (sharp 7.0) -> does NOT override other objects"), 1u);
    EXPECT_EQ (logCount ("contradicts track consensus"), 0u);
}

TEST_F (TomAgainstOverhead, AWeakObjectFarFromTheCrowdOfStrongMeasurementsTakesTheTrackValue)
{
    // 20 and 35 lie too far apart for a track consensus but form a crowd.
    tomObject ("a", 1, 20.0);
    tomObject ("b", 2, 35.0);
    auto weakPeak = cell (0.0, 0.8, 6.0);
    auto& blunt = tomObject ("blunt", 3, 90.0, weakPeak);
    track (tom).settings.dynamicShift = true;
    regroupWithPair (cell (20.0));
    EXPECT_TRUE (blunt.ownDisagrees);
    EXPECT_EQ (logCount ("   object 'blunt' weak own 90.000 sharp 6.0 is > 50 smp from the crowd around 27.5 -> track value (not treated "
                         "as a real object offset)"),
               1u);
}

TEST_F (TomAgainstOverhead, AWeakObjectOffTheOthersConsensusTakesTheTrackValue)
{
    auto confident = cell (0.0, 0.9, 20.0);
    confident.confidence = 0.9;
    tomObject ("a", 1, 8.0, confident);
    tomObject ("b", 2, 8.5, confident);
    auto shaky = cell (0.0, 0.5, 20.0);
    shaky.confidence = 0.3;
    auto& off = tomObject ("off", 3, 12.0, shaky);
    regroupWithPair (cell (8.0));
    EXPECT_TRUE (off.ownDisagrees);
    EXPECT_EQ (logCount ("   object 'off' delay 12.000 deviates from consensus 8.000 -> track value"), 1u);
}

TEST_F (TomAgainstOverhead, TheMajorityDelayPlacesObjectsThatDisagree)
{
    // File 2 matches the overhead's file best; the pieces of file 1 are
    // measured one by one, and one of them is far off.
    auto strong = cell (0.0, 0.9, 30.0);
    strong.frames = 80;
    auto& wholeFile = tomObject ("whole", 2, 5.0, strong, 0, 0);
    tomObject ("piece1", 1, 4.0, cell (0.0), 0, 0);
    tomObject ("piece2", 1, 6.0, cell (0.0), 480000, 480000);
    auto& odd = tomObject ("piece3", 1, 40.0, cell (0.0), 960000, 960000);
    track (tom).settings.dynamicShift = true;
    regroupWithPair (cell (5.0));

    EXPECT_EQ (logCount ("   track 'Tom' majority delay 5.00 pol 1 (3 objects, share 0.75)"), 1u);
    EXPECT_EQ (logCount ("   object 'piece3' own 40.00 pol 1 -> majority 5.00 pol 1"), 1u);
    EXPECT_EQ (logCount ("-> majority"), 1u);
    EXPECT_TRUE (odd.hasObjectDelay);
    EXPECT_DOUBLE_EQ (odd.objectDelay, 5.0);
    EXPECT_TRUE (odd.valueFromFile);
    // A file with one usable object keeps its own value.
    EXPECT_TRUE (wholeFile.refConfident);
    EXPECT_DOUBLE_EQ (wholeFile.objectDelay, 5.0);
    EXPECT_DOUBLE_EQ (track (tom).shift, 5.0);
}

TEST_F (TomAgainstOverhead, WidelySpreadObjectsOnAWeakTrackGetNoShift)
{
    struct Case
    {
        double sim, spread;
        bool noShift;
    };
    for (const auto c : { Case{ 0.44, 150.0, true }, Case{ 0.45, 150.0, false }, Case{ 0.44, 100.0, false } })
    {
        clearModel();
        overhead = addTrack ("Overhead");
        tom = addTrack ("Tom");
        referenceObject = &addObject (overhead, 0, "oh.wav", 0, 48000 * 600);
        tomObject ("a", 1, 10.0);
        tomObject ("b", 2, 10.0 + c.spread / 2.0 + 0.25);
        auto& last = tomObject ("c", 3, 10.0 + c.spread);
        track (tom).settings.dynamicShift = true;
        const auto before = logCount ("-> no shift (no agreeing majority)");
        const auto linkedBefore = logCount ("   track 'Tom' moderate direct pair -> 10.00 smp");
        regroupWithPair (cell (10.0, c.sim, 20.0));
        EXPECT_EQ (logCount ("-> no shift (no agreeing majority)") - before, c.noShift ? 1u : 0u) << c.sim << " " << c.spread;
        // Without a placement of their own the objects follow the track's
        // link, which the link classification then decides.
        EXPECT_EQ (logCount ("   track 'Tom' moderate direct pair -> 10.00 smp") - linkedBefore, c.noShift ? 1u : 0u) << c.sim;
        EXPECT_DOUBLE_EQ (last.objectDelay, c.noShift ? 10.0 : 10.0 + c.spread) << c.sim << " " << c.spread;
    }
}

TEST_F (TomAgainstOverhead, PiecesPlacedAwayFromTheirSiblingsAreKeptOutOfTheFilePool)
{
    // Four pieces of file 1 against the overhead's one object: offsets 0, 1,
    // 600 (within the 960-sample search range at 48 kHz) and 2000 samples.
    tomObject ("p0", 1, 7.0, cell (0.0), 0, 0);
    tomObject ("p1", 1, 7.0, cell (0.0), 480001, 480000);
    auto& moved = tomObject ("p2", 1, 7.0, cell (0.0), 960600, 960000);
    auto& displaced = tomObject ("p3", 1, 7.0, cell (0.0), 1442000, 1440000);
    regroupWithPair (cell (7.0));

    EXPECT_EQ (
        logCount (
            "   object 'p2' placement differs from its sibling pieces by 0.0125 s (600 smp) vs partner -> excluded from file pooling\r"),
        1u);
    EXPECT_EQ (logCount ("   object 'p3' placement differs from its sibling pieces by 0.0417 s (2000 smp) vs partner -> excluded from file "
                         "pooling (DISPLACED beyond search range: no shift)"),
               1u);
    EXPECT_FALSE (moved.excludedFromFilePool);
    EXPECT_TRUE (displaced.excludedFromFilePool);
    EXPECT_FALSE (displaced.hasObjectDelay);
    EXPECT_TRUE (moved.hasObjectDelay);
}

TEST_F (TomAgainstOverhead, AnObjectWithoutASampleRateIsLoggedWithoutDividingByIt)
{
    tomObject ("p0", 1, 7.0, cell (0.0), 0, 0);
    auto& broken = tomObject ("p1", 1, 7.0, cell (0.0), 480600, 480000);
    broken.sampleRate = 0.0;
    regroupWithPair (cell (7.0));
    EXPECT_EQ (logCount ("   object 'p1' placement differs from its sibling pieces by 0.0000 s (600 smp) vs partner"), 1u);
    EXPECT_EQ (logCount ("nan"), 0u);
}

} // namespace
} // namespace kvn::test
