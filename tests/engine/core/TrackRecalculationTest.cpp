/*
 * Checks two things the engine does around an analysis pass: recalculating a single track, and
 * rebuilding the render parameters kept for playback. The fixtures fill the engine's objects and
 * caches by hand and replace its services with small lambdas, so that recalculateTrack and
 * refreshRenderSnapshot work on known state. The tests then read that state directly to see which
 * entries were dropped, set aside or kept. Tests that need a whole pass request one under the main
 * lock and call runTurn, which runs the replaced pass. Model fields are written under the main
 * lock, because the code under test is also entered from helper threads.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace kvn
{
namespace
{
using test::fakeRegion;
using test::fakeTrack;

/** Track 1 "Drums" with a complete mono object (1), a stereo object without
    its L/R measurement (2) and an object whose audio is not accessible (3);
    track 2 "Bass" with a complete object (4). */
struct TrackRecalculation : test::EngineTest
{
    TrackRecalculation()
    {
        // Content keys 11 to 14 stand for objects 1 to 4. The pair cache entries further down name
        // objects by these keys.
        addTrack (1, "Drums");
        addTrack (2, "Bass");
        complete (addObject (1, 1, "Kick"), 11);
        auto& stereo = complete (addObject (2, 1, "Overheads"), 12);
        stereo.channels = 2;
        stereo.lrAnalysed = false;
        // The override has to follow complete(), which sets samplesAccessible to true.
        complete (addObject (3, 1, "Room"), 13).samplesAccessible = false;
        complete (addObject (4, 2, "Bass DI"), 14);

        const juce::ScopedLock lock (engine.mainLock);
        for (auto& [region, source] : engine.objects)
        {
            // The span key is built from the source id and file range that complete() filled in,
            // so each of the four objects gets an entry of its own.
            engine.objectCache[spanOf (source)] = {};
            // These values differ from the reset state, so a test can tell a cleared object from
            // an untouched one.
            source.spectralKey0 = 5;
            source.spectralKey1 = 6;
            source.settingsApplied = true;
            source.cutParentKey = 7;
            source.spectralDelayAdd = 1.5;
        }
        // The first two numbers are content keys. Track 1 occurs once in first place (11) and once
        // in second place (13), so a lookup on one side only would miss an entry. 99 belongs to no
        // object here.
        engine.pairCache[{ 11, 14, 0, 60 }] = {};
        engine.pairCache[{ 14, 13, 10, 60 }] = {};
        engine.pairCache[{ 14, 99, 0, 60 }] = {};
        engine.trackFileRecords[{ fakeTrack (1), "drums-id", 0 }] = {};
        engine.trackFileRecords[{ fakeTrack (2), "bass-id", 0 }] = {};
        // From here on the flags and counters hold the opposite of what a recalculation must leave
        // behind.
        engine.settingsNeedAnalysis = true;
        engine.documentGrown = true;
        engine.analysisDone = true;
        engine.readRetryPasses = 3;
        engine.overallProgress = 0.7;

        // Each of the two tracks occurs in two of these three pairs, so the result shows whether
        // pairs of other tracks are filtered out: for track 1 the pair (2, 3) must go.
        engine.services.selectRefinePairs = [] (AlignmentEngine&) {
            return std::set<TrackPair>{ { fakeTrack (1), fakeTrack (2) },
                                        { fakeTrack (2), fakeTrack (3) },
                                        { fakeTrack (0), fakeTrack (1) } };
        };
        // The lock is tried from a second thread because a JUCE critical section is re-entrant: on
        // this thread tryEnter would succeed even if the caller still held it. The same helper
        // thread leaves the lock again, and get() waits for its answer.
        engine.services.prepareTracksForRecalc = [this] (AlignmentEngine& e, const std::set<ara::ARARegionSequence*>& tracks)
        {
            // It takes the main lock itself: the recalculation has left it.
            EXPECT_TRUE (std::async (std::launch::async, [&] { return e.mainLock.tryEnter() && (e.mainLock.exit(), true); }).get());
            record.add ("prepare " + std::to_string (tracks.size()) + (tracks.count (fakeTrack (1)) ? " drums" : ""));
        };
    }

    // Gives an object everything that makes a recalculation leave it alone, and returns it so that
    // the caller can spoil single fields afterwards. The id comes from the key (11 gives
    // "src-11"), which keeps the spans distinct although all share the range 100 to 200.
    static SourceRecord& complete (SourceRecord& source, std::uint64_t key)
    {
        source.samplesAccessible = true;
        source.loaded = true;
        source.contentKey = key;
        source.thumbPeaks.assign (256, 0.5f);
        source.sourceId = "src-" + juce::String ((int) key);
        source.fileStart = 100;
        source.fileEnd = 200;
        return source;
    }

    static SourceSpanKey spanOf (const SourceRecord& source) { return { source.sourceId.toStdString(), source.fileStart, source.fileEnd }; }

    // at() throws for an unknown index, where operator[] would quietly add an empty object to the
    // engine.
    const SourceRecord& object (int index) { return engine.objects.at (fakeRegion (index)); }

    // Counts the passes run by the replaced service, so that only the first one asks for a
    // recalculation.
    int passes = 0;
};

TEST_F (TrackRecalculation, ReReadsSuspiciousObjectsAndSetsTheTracksPairsAside)
{
    recalculateTrack (engine, fakeTrack (1));

    EXPECT_EQ (logCount ("user: recalculate TRACK 'Drums' (1 track(s), 1 object(s) re-read (changed or suspicious), its pairs compared "
                         "again; other tracks from cache)"),
               1u);
    EXPECT_EQ (record.take(), (std::vector<std::string>{ "prepare 1 drums" }));
    // Only object 2 counts. Object 3 has no accessible audio and is not read again.
    EXPECT_EQ (engine.recalcObjectCount.load(), 1);

    // The stereo object without its L/R measurement is read again.
    EXPECT_FALSE (object (2).loaded);
    EXPECT_EQ (engine.markedForReread, (std::set<ara::ARAPlaybackRegion*>{ fakeRegion (2) }));
    EXPECT_EQ (engine.objectCache.count (spanOf (object (2))), 0u);
    EXPECT_TRUE (object (1).loaded);
    // Four entries less the one of object 2; the inaccessible object 3 keeps its entry.
    EXPECT_EQ (engine.objectCache.size(), 3u);

    // Every pair that touches the track's material, readable or not, is set aside.
    EXPECT_EQ (engine.pairCache.size(), 1u);
    // Neither 14 nor 99 is a key of track 1. The other two entries move to setAsidePairCache
    // instead of being lost.
    EXPECT_EQ (engine.pairCache.count ({ 14, 99, 0, 60 }), 1u);
    EXPECT_EQ (engine.setAsidePairCache.size(), 2u);

    EXPECT_EQ (engine.forcedRefinePairs, (std::set<TrackPair>{ { fakeTrack (1), fakeTrack (2) }, { fakeTrack (0), fakeTrack (1) } }));
    EXPECT_EQ (engine.trackFileRecords.size(), 1u);
    EXPECT_EQ (engine.trackFileRecords.begin()->first.track, fakeTrack (2));

    // The derived values are reset on all objects of the track, also on object 1, which stays
    // loaded, and on object 3, which cannot be read. Object 4 on the other track keeps its own.
    for (const int i : { 1, 2, 3 })
    {
        EXPECT_EQ (object (i).spectralKey0, 0u) << i;
        EXPECT_EQ (object (i).spectralKey1, 0u) << i;
        EXPECT_FALSE (object (i).settingsApplied) << i;
        EXPECT_EQ (object (i).cutParentKey, 0u) << i;
        EXPECT_EQ (object (i).spectralDelayAdd, 0.0) << i;
    }
    EXPECT_EQ (object (4).spectralKey0, 5u);

    EXPECT_TRUE (engine.analysisRequested);
    // A request with time 0 is also what the runTurn tests below set by hand to have the pass run
    // in that very turn.
    EXPECT_EQ (engine.requestTimeMs, 0u);
    EXPECT_EQ (engine.recalcRequestMs, os::millisecondCounter());
    EXPECT_FALSE (engine.settingsNeedAnalysis);
    EXPECT_FALSE (engine.documentGrown);
    EXPECT_FALSE (engine.analysisDone);
    EXPECT_EQ (engine.readRetryPasses, 0);
    EXPECT_EQ (engine.overallProgress.load(), 0.0);
    EXPECT_FALSE (engine.stopFlag.load());
}

TEST_F (TrackRecalculation, ACompleteTrackReReadsNothingButStillComparesItsPairsAgain)
{
    recalculateTrack (engine, fakeTrack (2));
    EXPECT_EQ (logCount ("user: recalculate TRACK 'Bass' (1 track(s), 0 object(s) re-read"), 1u);
    EXPECT_TRUE (engine.markedForReread.empty());
    // Key 14 is in all three entries, so even the one with the unknown key 99 goes.
    EXPECT_EQ (engine.pairCache.size(), 0u);
    // The pairs (1, 2) and (2, 3) contain track 2; (0, 1) does not.
    EXPECT_EQ (engine.forcedRefinePairs.size(), 2u);
}

TEST_F (TrackRecalculation, ARunningPassIsStoppedEvenForAnUnknownTrack)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.analysisRunning = true;
    }
    // Track 9 was never added. The running pass is told to stop all the same, but no new analysis
    // is requested and no track is prepared.
    recalculateTrack (engine, fakeTrack (9));
    EXPECT_TRUE (engine.stopFlag.load());
    EXPECT_TRUE (engine.stopForNewRequest.load());
    EXPECT_EQ (logCount ("user: recalculate track while an analysis runs -> that pass stops now and the new one starts at once"), 1u);
    // The match is case-sensitive: the message counted above says "track", the one for a started
    // recalculation says "TRACK".
    EXPECT_EQ (logCount ("user: recalculate TRACK"), 0u);
    EXPECT_FALSE (engine.analysisRequested);
    EXPECT_TRUE (record.take().empty());
}

TEST_F (TrackRecalculation, ARecalculationDuringAPassStartsTheNewPassRightAfterIt)
{
    engine.services.runAnalysisPass = [this] (AlignmentEngine& e)
    {
        record.add ("pass");
        {
            // The lock is released before recalculateTrack runs on the other thread. That call
            // needs it, and holding it here while get() waits would block both threads.
            const juce::ScopedLock lock (e.mainLock);
            e.analysisRunning = true;
        }
        // The user asks from the message thread while the pass runs.
        if (++passes == 1)
            std::async (std::launch::async, [&] { recalculateTrack (e, fakeTrack (1)); }).get();
        // The pass sees the stop at its next check and ends.
        EXPECT_EQ (e.stopFlag.load(), passes == 1);
        const juce::ScopedLock lock (e.mainLock);
        e.analysisRunning = false;
    };
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.analysisRequested = true;
        engine.requestTimeMs = 0;
    }
    record.take();
    ASSERT_TRUE (engine.runTurn());
    // The stop was meant for the first pass only, so it is cleared when the turn ends, while the
    // request made during that pass survives. Otherwise the second pass would stop at once or
    // never start.
    EXPECT_FALSE (engine.stopFlag.load());
    EXPECT_TRUE (engine.analysisRequested);
    // Drops the entries of the first turn, so that front() below belongs to the second.
    record.take();
    ASSERT_TRUE (engine.runTurn());
    EXPECT_EQ (record.take().front(), "pass");
}

/** Render parameters derived from each object's delay; regions of track 2
    have none. */
struct RenderSnapshot : test::EngineTest
{
    RenderSnapshot()
    {
        addTrack (1, "Keys");
        addTrack (2, "Pad");
        addObject (1, 1, "Keys 1").objectDelay = 10.0;
        addObject (2, 1, "Keys 2").objectDelay = 20.0;
        addObject (3, 2, "Pad 1").objectDelay = 30.0;
        // Returning false means that a region has no parameters and stays out of the snapshot. The
        // tests hold the main lock while refreshing; the try-lock still succeeds because it is
        // taken again on the same thread.
        engine.services.getRegionRenderParams = [] (AlignmentEngine& e, ara::ARAPlaybackRegion* region, RegionRenderParams& out)
        {
            const juce::ScopedTryLock lock (e.mainLock);
            if (!lock.isLocked())
                return false;
            const auto& source = e.objects.at (region);
            if (source.track == fakeTrack (2))
                return false;
            // The sign is turned: an object delay of 10.0 gives a delay0 of -10.0.
            out.delay0 = -source.objectDelay;
            return true;
        };
    }

    double snapshotDelay (int index) { return engine.renderSnapshot.at (fakeRegion (index)).delay0; }
};

TEST_F (RenderSnapshot, HoldsExactlyTheObjectsWithParametersAndEndsTheFreeze)
{
    engine.renderFrozen = true;
    // A leftover for a region that is no longer an object. The rebuild must drop it, which the
    // size of 2 below proves.
    engine.renderSnapshot[fakeRegion (9)] = {};
    {
        const juce::ScopedLock lock (engine.mainLock);
        refreshRenderSnapshot (engine);
    }
    EXPECT_FALSE (engine.renderFrozen.load());
    ASSERT_EQ (engine.renderSnapshot.size(), 2u);
    EXPECT_EQ (snapshotDelay (1), -10.0);
    EXPECT_EQ (snapshotDelay (2), -20.0);
}

TEST_F (RenderSnapshot, StaysFrozenWhileAPassRewritesTheModelAndIsRebuiltAfterIt)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        // Gives the frozen copy its starting value, -10.0 for object 1.
        refreshRenderSnapshot (engine);
    }
    std::vector<double> seenDuringPass;
    engine.services.runAnalysisPass = [&] (AlignmentEngine& e)
    {
        // The pass freezes before it changes the model, so the new delay of 11.0 must not reach
        // the snapshot yet.
        e.renderFrozen = true;
        {
            const juce::ScopedLock lock (e.mainLock);
            e.analysisRunning = true;
            e.objects.at (fakeRegion (1)).objectDelay = 11.0;
        }
        // What the renderer plays meanwhile: the frozen copy.
        seenDuringPass.push_back (snapshotDelay (1));
        // The flag is stored as a number so that one vector can be compared for both observations.
        seenDuringPass.push_back (e.renderFrozen ? 1.0 : 0.0);
        // The exception leaves the freeze set, so ending it and rebuilding the snapshot falls to
        // runTurn.
        throw std::runtime_error ("the pass fails half way");
    };
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.analysisRequested = true;
        engine.requestTimeMs = 0;
    }
    // A failed pass makes the turn return false, yet the snapshot takes over the delay it had
    // already written: 11.0 becomes -11.0.
    EXPECT_FALSE (engine.runTurn());
    EXPECT_EQ (seenDuringPass, (std::vector<double>{ -10.0, 1.0 }));
    EXPECT_FALSE (engine.renderFrozen.load());
    EXPECT_EQ (snapshotDelay (1), -11.0);
}

} // namespace
} // namespace kvn
