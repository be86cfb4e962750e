/*
 * Checks the state left behind when tracks are made ready for a recalculation: which result they
 * show, their live sessions and the render parameters. The fixture writes sessions straight into
 * the engine, then each test calls prepareTracksForRecalc or endLiveSession and reads the engine's
 * maps and counters back.
 */
#include "engine/pass/RecalcPreparation.h"

#include "../core/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::fakeTrack;

struct RecalcPreparation : test::EngineTest
{
    RecalcPreparation()
    {
        addTrack (1, "Kick");
        addTrack (2, "Snare").settings.resultSlot = liveResultSlot;
        addTrack (3, "Room").settings.resultSlot = attackResultSlot;
        for (int t = 2; t <= 3; ++t)
        {
            auto session = std::make_shared<AlignmentEngine::LiveSess>();
            session->state = 1;
            // The end differs per track, 400 for track 2 and 600 for track 3, so a heard mask
            // stored under the wrong track would show.
            session->heard.ranges = { { 100, 200 * t } };
            engine.liveSessions[fakeTrack (t)] = session;
            engine.tracks[fakeTrack (t)].liveState = 1;
            engine.tracks[fakeTrack (t)].liveProgress = 0.5;
        }
        // Sessions put into the map by hand do not raise this count, so it is set to match the two
        // of them.
        engine.runningLiveCount = 2;
    }
};

TEST_F (RecalcPreparation, TracksShowingLiveOrAttackResultsGoBackToTheirAraResult)
{
    ComparePassRequest queued;
    queued.track = fakeTrack (2);
    queued.selectWhenDone = true;
    engine.comparePassQueue = { queued };
    engine.liveTrack = fakeTrack (3);
    // A leftover choice for a track outside the request; the comparison of the whole map below
    // demands that it is gone.
    engine.savedResultChoice[fakeTrack (7)] = 1;

    // Track 9 was never added to the engine and must leave no saved choice.
    prepareTracksForRecalc (engine, { fakeTrack (1), fakeTrack (2), fakeTrack (3), fakeTrack (9) });

    // The choices a stop gives back: only tracks that did not show ARA results.
    EXPECT_EQ (engine.savedResultChoice, (std::map<ara::ARARegionSequence*, std::int32_t>{ { fakeTrack (2), 1 }, { fakeTrack (3), 2 } }));
    EXPECT_FALSE (engine.comparePassQueue.front().selectWhenDone);
    EXPECT_EQ (engine.recalculatedDuringPass, (std::set<ara::ARARegionSequence*>{ fakeTrack (3) }));
    for (int t = 1; t <= 3; ++t)
        EXPECT_EQ (engine.tracks[fakeTrack (t)].settings.resultSlot, araResultSlot) << t;
    EXPECT_TRUE (engine.liveSessions.empty());
    EXPECT_EQ (engine.runningLiveCount.load(), 0);
    EXPECT_EQ (engine.heardMasks[fakeTrack (2)].ranges, (std::vector<std::pair<std::int64_t, std::int64_t>>{ { 100, 400 } }));
    EXPECT_EQ (engine.tracks[fakeTrack (3)].liveProgress, -1.0);
    EXPECT_EQ (engine.tracks[fakeTrack (3)].liveState, 0);
}

TEST_F (RecalcPreparation, EndingOneOfTwoSessionsLeavesOneListening)
{
    // endLiveSession is called with the main lock held, while prepareTracksForRecalc is called
    // without it.
    const juce::ScopedLock lock (engine.mainLock);
    endLiveSession (engine, fakeTrack (2));
    EXPECT_EQ (engine.runningLiveCount.load(), 1);
    EXPECT_EQ (engine.liveSessions.count (fakeTrack (3)), 1u);
    // A track without a session only has its live fields reset.
    endLiveSession (engine, fakeTrack (1));
    EXPECT_EQ (engine.runningLiveCount.load(), 1);
    EXPECT_EQ (engine.heardMasks.count (fakeTrack (1)), 0u);
}

TEST_F (RecalcPreparation, AFrozenRenderKeepsItsSnapshot)
{
    int lookups = 0;
    engine.services.getRegionRenderParams = [&] (AlignmentEngine&, ara::ARAPlaybackRegion*, RegionRenderParams&)
    { return ++lookups, true; };
    addObject (1, 2, "Snare 1");
    engine.renderFrozen = true;
    prepareTracksForRecalc (engine, { fakeTrack (2) });
    EXPECT_EQ (lookups, 0);
    EXPECT_TRUE (engine.renderFrozen.load());

    engine.renderFrozen = false;
    engine.tracks[fakeTrack (3)].settings.resultSlot = liveResultSlot;
    // The only object is not on track 3, yet one lookup is expected: the parameters are fetched
    // for objects beyond the prepared tracks.
    prepareTracksForRecalc (engine, { fakeTrack (3) });
    EXPECT_EQ (lookups, 1);
}

} // namespace
} // namespace kvn
