/*
 * Checks how measured pairs of objects are cached, looked up in either order and written to the
 * log. storePairResult files a result together with its mirror, findCachedPairResult answers from
 * the entry of either order, and mirrorCacheEntry is the step that turns one order into the other.
 * Full and live measurements have separate caches, and the engine's live state decides whether a
 * live entry is preferred. The engine tests write to the caches directly where they need a known
 * starting state.
 */
#include "engine/core/PairCaches.h"

#include "PairTestSupport.h"
#include "RecordTestSupport.h"
#include "engine/core/SourceRecord.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kvn
{
namespace
{
// The lags differ from one another, so a field that is missed, negated by mistake or swapped with
// another shows up in the mirror test.
PairCacheEntry sampleEntry()
{
    PairCacheEntry e;
    auto& r = e.result;
    r.lag = 12.5;
    r.polarity = -1;
    r.similarity = 0.7;
    r.frames = 40;
    r.envScan.lag = 9.0;
    r.beforeMidSide.lag = 3.0;
    r.bandCount = 2;
    r.bands[0].lag = 1.5f;
    r.bands[1].lag = -2.5f;
    r.bands[2].lag = 7.0f; // not in use: stays
    r.attackBlock.attackMedianLag = 11.0f;
    r.attackBlock.gccLag = 12.0f;
    r.attackBlock.lowBandLag = 13.0f;
    r.clusterLag = 4.0;
    r.lagBeforeFineSearch = 5.0;
    r.envLag = 6.0;
    e.windows = { { 1000.0, GccPeak{ 2.0, -1, {}, 0.5, 9.0, 7, {} } }, { 2000.0, GccPeak{ -3.0, 1, {}, 0.4, 3.0, 5, {} } } };
    // Scores run from shift -2 to +2, which makes 2 * halfWidth + 1 = 5 of them; the two sizes
    // must agree.
    e.envelopeScan.halfWidth = 2;
    e.envelopeScan.scores = { 1.0, 2.0, 3.0, 4.0, 5.0 };
    e.envelopeScan.windowLags = { 8, -16 };
    e.envelopeScan.windows = 2;
    return e;
}

// The structs are compared byte by byte, so RobustResult and PairWindow must stay plain data: a
// member such as a vector would be compared by its pointers. The window counts are compared before
// std::equal, which reads as many elements from y as x has.
bool sameEntry (const PairCacheEntry& x, const PairCacheEntry& y)
{
    return std::memcmp (&x.result, &y.result, sizeof (RobustResult)) == 0 && x.windows.size() == y.windows.size()
           && std::equal (x.windows.begin(), x.windows.end(), y.windows.begin(),
                          [] (const PairWindow& a, const PairWindow& b) { return std::memcmp (&a, &b, sizeof (PairWindow)) == 0; })
           && x.envelopeScan.halfWidth == y.envelopeScan.halfWidth && x.envelopeScan.scores == y.envelopeScan.scores
           && x.envelopeScan.windowLags == y.envelopeScan.windowLags && x.envelopeScan.windows == y.envelopeScan.windows;
}

TEST (MirrorCacheEntry, NegatesTheLagsOfTheReverseOrderAndKeepsEverythingElse)
{
    const auto e = sampleEntry();
    const auto m = mirrorCacheEntry (e);
    EXPECT_EQ (m.result.lag, -12.5);
    EXPECT_EQ (m.result.envScan.lag, -9.0);
    EXPECT_EQ (m.result.beforeMidSide.lag, -3.0);
    EXPECT_EQ (m.result.bands[0].lag, -1.5f);
    EXPECT_EQ (m.result.bands[1].lag, 2.5f);
    EXPECT_EQ (m.result.bands[2].lag, 7.0f);
    EXPECT_EQ (m.result.attackBlock.attackMedianLag, -11.0f);
    EXPECT_EQ (m.result.attackBlock.gccLag, -12.0f);
    EXPECT_EQ (m.result.attackBlock.lowBandLag, -13.0f);
    // Lags that describe how the result was reached stay as measured.
    EXPECT_EQ (m.result.clusterLag, 4.0);
    EXPECT_EQ (m.result.lagBeforeFineSearch, 5.0);
    EXPECT_EQ (m.result.envLag, 6.0);
    EXPECT_EQ (m.result.polarity, -1);
    EXPECT_EQ (m.windows[0].peak.lag, -2.0);
    EXPECT_EQ (m.windows[0].centre, 1000.0);
    EXPECT_EQ (m.windows[1].peak.similarity, 0.4);
    // Swapping the two objects turns shift d into -d, so the score at +2 (5.0) moves to -2 and the
    // list is reversed, while the window lags change sign in place.
    EXPECT_EQ (m.envelopeScan.scores, (std::vector<double>{ 5.0, 4.0, 3.0, 2.0, 1.0 }));
    EXPECT_EQ (m.envelopeScan.windowLags, (std::vector<std::int32_t>{ -8, 16 }));

    // Mirroring twice must give back the same bytes, otherwise an entry would depend on which
    // order was measured first.
    EXPECT_TRUE (sameEntry (mirrorCacheEntry (m), e));
}

SourceRecord namedAt (const char* name, std::int64_t position)
{
    SourceRecord s;
    s.name = name;
    s.position = position;
    s.sampleRate = 48000.0;
    return s;
}

live::ObjPairResult measured (double overlap, int failures, int frames, int verdict, bool weak)
{
    live::ObjPairResult r;
    r.overlapSeconds = overlap;
    r.readFailures = failures;
    r.result.frames = frames;
    r.result.verdict = verdict;
    r.result.weak = weak ? 1 : 0;
    return r;
}

TEST (PairLine, VerdictTexts)
{
    struct Case
    {
        live::ObjPairResult r;
        const char* text;
    };
    // The first matching text wins: too little overlap, then read failures, then silence, and only
    // after these the verdict. The first three rows carry verdict 2 and would otherwise read "ok".
    const Case cases[] = {
        { measured (0.99, 0, 10, 2, false), "no overlap (<1 s)" },
        { measured (5.0, 1, 10, 2, false), "host read failures" },
        { measured (5.0, 0, 0, 2, false), "silent" },
        { measured (5.0, 0, 10, 2, true), "same source, weak peak" },
        { measured (5.0, 0, 10, 2, false), "ok" },
        { measured (5.0, 0, 10, 1, false), "ambiguous" },
        { measured (5.0, 0, 10, 0, false), "unrelated" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (pairVerdictText (c.r), c.text);
}

TEST (PairLine, HasEveryPieceInOrder)
{
    auto r = measured (12.0, 1, 30, 2, false);
    r.windowsTried = 3;
    r.confidentWindows = 2;
    r.result.confirmed = 1;
    r.result.reason = 2;
    r.result.lag = -3.25;
    r.result.similarity = 0.8125;
    r.result.sharpness = 14.25;
    // 12.5 % is an exact tie and prints as 12, while 37.5 % further down prints as 38: ties go to
    // the even digit, as does 14.25 to 14.2.
    r.result.dominance = 0.125;
    EXPECT_EQ (pairLogLine (namedAt ("Kick", 48000), namedAt ("Snare", 96000), r),
               "   pair 'Kick'@1.000 x 'Snare'@2.000: overlap 12.00 s, windows 3 read-fail 1 confident 2 consistent(even/odd)"
               " [window-majority] -> delay -3.250 sim 0.812 sharp 14.2 [host read failures] (M/S check: dominance 12 % -> not M/S)");

    // Reason 1 brings another bracket text than reason 2, and without the confirmed flag
    // "consistent(even/odd)" drops out.
    r.result.reason = 1;
    r.result.confirmed = 0;
    r.result.dominance = 0.375;
    // The sum/diff part, absent from the line above, appears once these three figures are set;
    // imbalance is printed as "baseline".
    r.result.midSideSimilarity = 0.5;
    r.result.imbalance = 0.25;
    r.result.midSideSharpness = 3.0;
    // This flag alone brings in the attack and GCC part; its figures are still zero, so the
    // attacks are not sure and GCC is kept.
    r.result.attackBlock.crossChecked = 1;
    const auto line = pairLogLine (namedAt ("A", 0), namedAt ("B", 0), r);
    EXPECT_TRUE (line.contains ("confident 2 [accepted by consistency] -> delay")) << line;
    EXPECT_TRUE (
        line.contains ("] | attacks 0/0 median 0.0 MAD 0.0 not sure | GCC 0.00 pol 0, low band 0.00 pol 0 -> GCC kept (attacks not sure)"))
        << line;
    EXPECT_TRUE (line.endsWith (" (M/S check: dominance 38 %, sum/diff coherence 0.50 baseline 0.25 sharp 3.0 -> not M/S)")) << line;
}

//==============================================================================
class PairCacheEngine : public test::HostEngineTest
{
protected:
    SourceRecord withKey (std::uint64_t key, std::int64_t position)
    {
        SourceRecord s;
        s.contentKey = key;
        s.position = position;
        s.length = 480000;
        s.name = "obj";
        return s;
    }
};

TEST_F (PairCacheEngine, FindsEitherOrderWhateverTheWindowKeyAndMirrorsTheReverse)
{
    const auto a = withKey (1, 1000), b = withKey (2, 1500);
    auto entry = sampleEntry();
    {
        const juce::ScopedLock lock (engine.pairCacheLock);
        // The key is made of both content keys, the second position minus the first (1500 - 1000 =
        // 500) and a window key. 7 is arbitrary here: the look-up has to find the entry without
        // knowing it.
        engine.pairCache[{ 1, 2, 500, 7 }] = entry;
    }
    AlignmentEngine::CacheEntry out;
    ASSERT_TRUE (engine.findCachedPairResult (a, b, out));
    EXPECT_EQ (out.result.lag, 12.5);
    ASSERT_TRUE (engine.findCachedPairResult (b, a, out));
    EXPECT_EQ (out.result.lag, -12.5);
    EXPECT_EQ (engine.pairCache.size(), 1u); // a look-up stores nothing

    // analyseEntry answers the reverse order by mirroring and keeps the mirror under window key 60.
    const auto reverse = engine.analyseEntry (b, a);
    EXPECT_EQ (reverse.result.lag, -12.5);
    EXPECT_EQ (engine.pairCache.count ({ 2, 1, -500, 60 }), 1u);
    // Moving the first object to 0 makes the distance 1500 instead of 500, and a result holds only
    // for the distance it was measured at.
    EXPECT_FALSE (engine.findCachedPairResult (withKey (1, 0), b, out)); // another distance
}

TEST_F (PairCacheEngine, LiveAndFullResultsCoexistAndLiveWinsOnlyWhileLive)
{
    auto a = withKey (1, 0), b = withKey (2, 0);
    // The track is set before the keys are built and must be the same one that is made live below.
    a.track = test::fakeTrack (1);
    auto full = sampleEntry();
    auto liveEntry = sampleEntry();
    liveEntry.result.lag = 99.0;
    engine.pairCache[fullPairKey (a, b)] = full;
    engine.livePairCache[livePairKey (a, b)] = liveEntry;

    AlignmentEngine::CacheEntry out;
    ASSERT_TRUE (engine.findCachedPairResult (a, b, out));
    // The live entry is already stored, but with no live track it is passed over for the full one.
    EXPECT_EQ (out.result.lag, 12.5);

    engine.liveTrack = a.track;
    // With the live track and a heard range of 3 s set, the same call now returns the live lag;
    // the full entry stays in its own cache.
    engine.liveMask.ranges = { { 0, 48000 * 3 } };
    ASSERT_TRUE (engine.findCachedPairResult (a, b, out));
    EXPECT_EQ (out.result.lag, 99.0);
}

TEST_F (PairCacheEngine, AFullMeasurementWithReadFailuresIsNotCachedButALiveOneIs)
{
    const auto a = withKey (1, 0), b = withKey (2, 0);
    auto r = measured (10.0, 1, 30, 2, false);
    AlignmentEngine::CacheEntry out;
    // A full result with a failed read is logged and raises hostReadFailed but is not stored, so a
    // look-up cannot return it later.
    engine.storePairResult (out, a, b, r, false, 0);
    EXPECT_TRUE (engine.pairCache.empty());
    EXPECT_TRUE (engine.hostReadFailed.load());
    EXPECT_EQ (logLinesWith ("[host read failures]"), 1u);

    // The flag stays up once raised; it is lowered here so that the check after the live store can
    // show that a live failure does not raise it.
    engine.hostReadFailed = false;
    engine.storePairResult (out, a, b, r, true, 4);
    EXPECT_EQ (engine.livePairCache.size(), 2u); // the pair and its mirror
    EXPECT_FALSE (engine.hostReadFailed.load());
    EXPECT_EQ (logLinesWith ("      (live: 4 heard window(s) of this pair)"), 1u);

    // A stored pair gets its mirror, but an existing reverse entry is never replaced.
    r.readFailures = 0;
    r.result.lag = 4.0;
    // The mirror of the new result would have lag -4.0; finding 12.5 afterwards shows that the
    // entry already there was kept.
    engine.pairCache[fullPairKey (b, a)] = sampleEntry();
    engine.storePairResult (out, a, b, r, false, 0);
    EXPECT_EQ (engine.pairCache.at (fullPairKey (a, b)).result.lag, 4.0);
    EXPECT_EQ (engine.pairCache.at (fullPairKey (b, a)).result.lag, 12.5);
}

TEST_F (PairCacheEngine, PairsWithoutOverlapAreCachedButNotLogged)
{
    const auto a = withKey (1, 0), b = withKey (2, 0);
    AlignmentEngine::CacheEntry out;
    // An overlap of 0.5 s is below the 1 s needed, yet the result is stored in both orders like
    // any other.
    engine.storePairResult (out, a, b, measured (0.5, 0, 0, 0, true), false, 0);
    EXPECT_EQ (engine.pairCache.size(), 2u);
    // This prefix begins the lines made by pairLogLine, so a count of zero means that no pair line
    // was written.
    EXPECT_EQ (logLinesWith ("   pair '"), 0u);
}

} // namespace
} // namespace kvn
