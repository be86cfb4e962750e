/*
 * Checks takeUiSnapshot, which copies the engine's state into a status record and an ordered list
 * of tracks for the window. With mainLock free it makes a fresh copy and publishes it; with the
 * lock held elsewhere it hands out the copy published last, brought up to date with queued trims
 * and the present progress. The tests fill the engine's fields directly, call it once or twice and
 * compare the result. The last two tests need no engine state: they check showsInGroup and
 * colourTracksByGroup on hand-made track states.
 */
#include "editor/actions/UiSnapshot.h"
#include "ActionsTestSupport.h"
#include "editor/actions/Colours.h"

#include <gtest/gtest.h>

namespace kvn::test
{
namespace
{
using actions::colourTracksByGroup;
using actions::showsInGroup;
using actions::takeUiSnapshot;

class UiSnapshot : public ActionsTest
{
protected:
    // The pointer leads into the snapshot passed in and is good only while that list is unchanged.
    // It is null for a track that is not listed; callers here look up tracks they have added and
    // use it unchecked.
    const TrackState* find (const Snapshot& tracks, int index) const
    {
        for (const auto& [key, t] : tracks)
            if (key == fakeTrack (index))
                return &t;
        return nullptr;
    }
};

TEST_F (UiSnapshot, BusyEngineBeforeAnyPublishedCopyLeavesTheOutputsAlone)
{
    addTrack (1, "Kick");
    UiStatus status;
    status.statusText = "mine";
    Snapshot tracks;
    {
        // No call has published a copy yet, so there is nothing to fall back on. The result is
        // false, and the text set above must survive.
        const LockHeldElsewhere busy (engine.mainLock);
        EXPECT_FALSE (takeUiSnapshot (engine, status, tracks));
    }
    EXPECT_EQ (status.statusText, "mine");
    EXPECT_TRUE (tracks.empty());
}

TEST_F (UiSnapshot, BusyEngineGivesThePublishedCopyWithTheQueuedTrimAndFreshProgress)
{
    addTrack (1, "Kick");
    addTrack (2, "Snare");
    engine.analysisTimeText = "12.03.2026 10:00";
    UiStatus status;
    Snapshot tracks;
    // This call, made with the lock free, publishes the copy that the busy call below gets.
    // Without it that call would return false.
    ASSERT_TRUE (takeUiSnapshot (engine, status, tracks));

    // All three are set after the copy was published, so the busy call can only have them from
    // outside that copy. Track 1 has no queued trim and keeps 0.
    engine.queueTrackTrim (fakeTrack (2), 3.5f);
    engine.overallProgress = 0.4;
    engine.busy = true;
    const LockHeldElsewhere busy (engine.mainLock);
    UiStatus busyStatus;
    Snapshot busyTracks;
    ASSERT_TRUE (takeUiSnapshot (engine, busyStatus, busyTracks));
    ASSERT_EQ (busyTracks.size(), 2u);
    EXPECT_EQ (busyStatus.statusText, "12.03.2026 10:00");
    EXPECT_DOUBLE_EQ (busyStatus.progress, 0.4);
    EXPECT_TRUE (busyStatus.running);
    EXPECT_FLOAT_EQ (find (busyTracks, 2)->settings.manualTrim, 3.5f);
    EXPECT_FLOAT_EQ (find (busyTracks, 1)->settings.manualTrim, 0.0f);
}

TEST_F (UiSnapshot, FreshCopyCountsAndOrdersTracksNaturally)
{
    UiStatus status;
    Snapshot tracks;
    ASSERT_TRUE (takeUiSnapshot (engine, status, tracks));
    EXPECT_TRUE (tracks.empty());
    EXPECT_TRUE (status.waitingForData);

    // The order index goes before the name: Bass comes last with index 1, although it would be
    // first by its letters. Among equal indexes the numbers in names compare as numbers, so "Tom
    // 2" stands before "Tom 10".
    addTrack (1, "Tom 10").settings.hidden = true;
    addTrack (2, "Tom 2");
    addTrack (3, "Bass").orderIndex = 1;
    addObject (1, 1, "a");
    addObject (2, 2, "b");
    addObject (3, 3, "c");
    engine.tracks[fakeTrack (2)].audioMissing = true;
    for (auto& [key, t] : engine.tracks)
        t.objectCount = 1;
    // A queued trim shows in a fresh copy too, not only while the engine is busy.
    engine.queueTrackTrim (fakeTrack (3), -2.0f);

    UiStatus second;
    Snapshot ordered;
    ASSERT_TRUE (takeUiSnapshot (engine, second, ordered));
    ASSERT_EQ (ordered.size(), 3u);
    EXPECT_EQ (ordered[0].second.name, "Tom 2");
    EXPECT_EQ (ordered[1].second.name, "Tom 10");
    EXPECT_EQ (ordered[2].second.name, "Bass");
    // The hidden "Tom 10" is the one switched off, and "Tom 2" is the one with missing audio.
    EXPECT_EQ (second.switchedOffCount, 1);
    EXPECT_EQ (second.missingFileCount, 1);
    EXPECT_FALSE (second.waitingForData);
    EXPECT_FLOAT_EQ (ordered[2].second.settings.manualTrim, -2.0f);
    EXPECT_EQ (ordered[0].second.passPhase, 1) << "a track whose file is missing waits";
    // With no pass requested or running the progress is -1, which differs from the 0 that a
    // requested pass shows.
    EXPECT_DOUBLE_EQ (ordered[1].second.liveProgress, -1.0);
}

TEST_F (UiSnapshot, RequestedPassShowsEveryShownTrackAtZeroWithPlaceholderRows)
{
    addTrack (1, "Kick");
    for (int i = 1; i <= 3; ++i)
    {
        auto& o = addObject (i, 1, "obj" + juce::String (i));
        // The objects lie in reverse: object 1 starts at 3 s, object 2 at 2 s and object 3 at 1 s,
        // with 48000 samples to the second. Row 0 of the snapshot must therefore be object 3,
        // starting at 1.0.
        o.position = (4 - i) * 48000;
        o.length = 48000;
        o.channels = 2;
    }
    // Leaves two rows for three objects. The snapshot has to supply the third and count three
    // objects.
    engine.tracks[fakeTrack (1)].rows.pop_back();
    engine.analysisRequested = true;

    UiStatus status;
    Snapshot tracks;
    ASSERT_TRUE (takeUiSnapshot (engine, status, tracks));
    EXPECT_TRUE (status.queued);
    const auto& t = tracks.front().second;
    EXPECT_DOUBLE_EQ (t.liveProgress, 0.0);
    EXPECT_EQ (t.passPhase, 1);
    ASSERT_EQ (t.rows.size(), 3u);
    EXPECT_EQ (t.objectCount, 3);
    EXPECT_EQ (t.rows[0].region, fakeRegion (3));
    EXPECT_DOUBLE_EQ (t.rows[0].startSeconds, 1.0);
    EXPECT_DOUBLE_EQ (t.rows[0].lengthSeconds, 1.0);
    EXPECT_EQ (t.rows[0].channels, 2);
    EXPECT_TRUE (t.rows[0].inPassWork);
}

TEST_F (UiSnapshot, RunningPassOverPartOfATrackMarksOnlyItsQueuedObjects)
{
    addTrack (1, "Kick");
    for (int i = 1; i <= 5; ++i)
        addObject (i, 1, "obj" + juce::String (i)).position = i * 48000;
    auto& rows = engine.tracks[fakeTrack (1)].rows;
    rows.erase (rows.begin() + 3); // object 4 has no row yet
    // The engine now holds the rows 2, 1, 3, 5. The snapshot must both add the absent row and
    // bring all five into the order of their positions.
    std::swap (rows[0], rows[1]);
    engine.analysisRunning = true;
    // Object 4 is queued but has no row, so its mark has to reach the row that the snapshot makes
    // for it. In the loop below, objects 2 and 4 are the indexes 1 and 3.
    engine.passWorkSet = { fakeRegion (2), fakeRegion (4) };

    UiStatus status;
    Snapshot tracks;
    ASSERT_TRUE (takeUiSnapshot (engine, status, tracks));
    const auto& t = tracks.front().second;
    ASSERT_EQ (t.rows.size(), 5u);
    EXPECT_EQ (t.objectCount, 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (t.rows[(size_t) i].region, fakeRegion (i + 1));
        EXPECT_EQ (t.rows[(size_t) i].inPassWork, i == 1 || i == 3) << i;
    }
    EXPECT_DOUBLE_EQ (t.liveProgress, -1.0);
}

TEST_F (UiSnapshot, WorkRecordGivesTheTrackItsRaisedProgressAndPhase)
{
    addTrack (1, "Kick");
    addTrack (2, "Snare");
    addObject (1, 1, "a");
    addObject (2, 2, "b");
    engine.analysisRunning = true;
    engine.passWorkSet = { fakeRegion (1), fakeRegion (2) };
    {
        // The phase range and the work records are guarded by progressLock, not by mainLock.
        const juce::ScopedLock lock (engine.progressLock);
        engine.phaseLow = 0.2;
        engine.phaseHigh = 0.6;
        auto& kick = engine.passRecord.trackProgress[fakeTrack (1)];
        kick.totalWork = 0.0; // nothing expected: the end of the phase range
        kick.state = 3;
        auto& snare = engine.passRecord.trackProgress[fakeTrack (2)];
        snare.totalWork = 100.0;
        snare.readWorkDone = 50.0;
        // Higher than anything in the phase range of 0.2 to 0.6, so a value worked out afresh from
        // 50 of 100 would show up as a step back.
        snare.shownProgress = 0.9995;
        engine.passRecord.progressTrack = nullptr;
    }
    UiStatus status;
    Snapshot tracks;
    ASSERT_TRUE (takeUiSnapshot (engine, status, tracks));
    EXPECT_DOUBLE_EQ (tracks[0].second.liveProgress, 0.6);
    EXPECT_EQ (tracks[0].second.passPhase, 3);
    EXPECT_DOUBLE_EQ (tracks[1].second.liveProgress, 0.9995) << "the shown value never goes back";
    EXPECT_EQ (tracks[1].second.passPhase, 4);

    {
        const juce::ScopedLock lock (engine.progressLock);
        // Taking a snapshot also writes: the value shown for the kick is kept in its work record,
        // as the floor for later calls.
        EXPECT_DOUBLE_EQ (engine.passRecord.trackProgress[fakeTrack (1)].shownProgress, 0.6);
        engine.passRecord.progressTrack = fakeTrack (2);
    }
    // The list is emptied within the argument and then passed on, so the checks below cannot read
    // the first call's tracks.
    ASSERT_TRUE (takeUiSnapshot (engine, status, tracks = {}));
    EXPECT_EQ (tracks[1].second.passPhase, 2) << "the track being read";
}

TEST_F (UiSnapshot, HeardRangesComeFromTheSessionThenTheHeardMapThenTheLiveResult)
{
    // The rate of 0 means the kick's heard ranges can be copied but not turned into seconds.
    addTrack (1, "Kick", 0.0);
    addTrack (2, "Snare");
    addTrack (3, "Hat");
    engine.heardMasks[fakeTrack (1)].ranges = { { 0, 24000 }, { 48000, 96000 } };
    auto session = std::make_shared<LiveSession>();
    session->state = 1;
    session->heardFraction = 0.25;
    session->heard.ranges = { { 10, 20 } };
    session->spans = { { 0, 1 }, { 2, 3 } };
    engine.liveSessions[fakeTrack (2)] = session;
    // The snare has heard ranges in two places. The session's range starting at 10 must win over
    // this one starting at 500.
    engine.heardMasks[fakeTrack (2)].ranges = { { 500, 600 } };
    auto& live = engine.storedResults[fakeTrack (3)][liveResultSlot];
    live.holdsResult = true;
    // The hat has neither a session nor a mask, so its stored live result is the source. It is
    // marked as fully heard and has no ranges.
    live.heard.allHeard = true;

    UiStatus status;
    Snapshot tracks;
    ASSERT_TRUE (takeUiSnapshot (engine, status, tracks));
    const auto* kick = find (tracks, 1);
    EXPECT_TRUE (kick->liveFlagB);
    EXPECT_EQ (kick->rangeList.size(), 2u);
    EXPECT_DOUBLE_EQ (kick->liveHeardSeconds, 0.0) << "no rate: the heard seconds stay unknown";
    const auto* snare = find (tracks, 2);
    EXPECT_EQ (snare->liveState, 1);
    EXPECT_DOUBLE_EQ (snare->liveProgress, 0.25);
    EXPECT_EQ (snare->liveSpanCount, 2);
    ASSERT_EQ (snare->rangeList.size(), 1u);
    EXPECT_EQ (snare->rangeList[0].first, 10);
    const auto* hat = find (tracks, 3);
    EXPECT_FALSE (hat->liveFlagB) << "all heard: nothing to draw";
    EXPECT_TRUE (hat->liveFlags[liveResultSlot]);
    EXPECT_FALSE (hat->liveFlags[araResultSlot]) << "slot 0 shown: the ARA result is the track's own";
}

TEST_F (UiSnapshot, ShowsInGroupTable)
{
    // A track needs an analysis and at least two shown tracks. A hand-made group of 3 is enough
    // without a found group, as in the fourth row, but not with two stereo objects in L/R state 3,
    // as in the sixth. With the setting -2, state 2 gives false and state 4 gives true.
    struct Case
    {
        bool analysed;
        int shown, group, setting, stereo, lrState;
        bool expected;
    } cases[] = {
        { true, 2, 0, -1, 0, 0, true }, { false, 2, 0, -1, 0, 0, false }, { true, 1, 0, -1, 0, 0, false },
        { true, 2, -1, 3, 0, 0, true }, { true, 2, -1, -1, 0, 0, false }, { true, 2, -1, 3, 2, 3, false },
        { true, 2, 1, -1, 2, 3, true }, { true, 2, 1, -2, 2, 2, false },  { true, 2, 1, -2, 2, 4, true },
    };
    for (const auto& c : cases)
    {
        TrackState t;
        t.analysed = c.analysed;
        t.visibleTracks = c.shown;
        t.alignment.group = c.group;
        // Derived from the group number, so that the two fields agree in every row of the table.
        t.alignment.inGroup = c.group >= 0;
        t.settings.group = c.setting;
        t.stereoObjectCount = c.stereo;
        t.lrState = c.lrState;
        EXPECT_EQ (showsInGroup (t), c.expected) << c.group << " " << c.setting << " " << c.stereo << " " << c.lrState;
    }
}

TEST_F (UiSnapshot, DisplayGroupsShareOneColourAndTheUsersColourLeads)
{
    Snapshot tracks;
    // A colour of 0 stands for a track to which the user has given none.
    auto member = [] (int group, int order, std::uint32_t colour = 0)
    {
        TrackState t;
        t.analysed = true;
        t.visibleTracks = 4;
        t.alignment.group = group;
        t.alignment.inGroup = group >= 0;
        t.orderIndex = order;
        t.settings.colour = colour;
        return t;
    };
    tracks.emplace_back (fakeTrack (1), member (0, 3));
    tracks.emplace_back (fakeTrack (2), member (-1, 0));
    tracks.emplace_back (fakeTrack (3), member (0, 1, 0xFF112233));
    tracks.emplace_back (fakeTrack (4), member (-1, 2));
    colourTracksByGroup (tracks);
    EXPECT_EQ (tracks[0].second.shownColour, 0xFF112233u);
    EXPECT_EQ (tracks[2].second.shownColour, 0xFF112233u);
    EXPECT_NE (tracks[1].second.shownColour, tracks[3].second.shownColour);
    EXPECT_EQ (tracks[1].first, fakeTrack (2)) << "the order stays";
    // The colours are dealt out by the lowest order index in each display group, not by place in
    // the list: track 2 with 0, then group 0 through track 3 with 1, then track 4 with 2. Track 2
    // thus gets entry 0 and track 4 entry 2, while entry 1 is the group with the user's colour.
    const auto expected = actions::assignGroupColours ({ { 0, 0 }, { 0xFF112233, 0 }, { 0, 0 } });
    EXPECT_EQ (tracks[1].second.shownColour, expected[0]);
    EXPECT_EQ (tracks[3].second.shownColour, expected[2]);
}

} // namespace
} // namespace kvn::test
