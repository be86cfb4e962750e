/*
 * Checks how trims set by hand reach the model: they are limited, stored, logged, shown in the
 * track's rows and followed by a regroup deadline. The set calls change the model at once, while
 * the queue calls keep just the last value per target until the next turn applies it. Trimming one
 * object can also change the row layout, as its piece leaves a glued row for a row of its own.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::fakeRegion;
using test::fakeTrack;

struct HandTrims : test::EngineTest
{
    /** A track "Vox" with objects 1 to 3 glued into one row and object 4 in a row of its own. */
    void buildGluedTrack()
    {
        auto& track = addTrack (1, "Vox");
        for (int i = 1; i <= 4; ++i)
            addObject (i, 1, "Take " + juce::String (i));
        const juce::ScopedLock lock (engine.mainLock);
        auto& rows = track.rows;
        // Copies the plain row of object 1, so the glued row keeps that object as its region.
        ObjectRow glued = rows[0];
        glued.name = "Take 1" + gluedRowSuffix() + " (3)";
        // The pieces cover 1.0 to 2.0, 2.5 to 3.5 and 4.0 to 4.5 seconds. The row spans them with
        // their gaps, hence start 1.0 and length 3.5.
        glued.gluedPieces = { { fakeRegion (1), 1.0, 1.0 }, { fakeRegion (2), 2.5, 1.0 }, { fakeRegion (3), 4.0, 0.5 } };
        glued.startSeconds = 1.0;
        glued.lengthSeconds = 3.5;
        // The list copies both rows before the assignment replaces the vector, so rows[3], the row
        // of object 4, can still be read here.
        rows = { glued, rows[3] };
    }

    const TrackState& track (int index) { return engine.tracks.at (fakeTrack (index)); }
};

TEST_F (HandTrims, TrackTrimsAreClampedToTwentyMillisecondsOfTheirRate)
{
    struct Case
    {
        double rate;
        float trim;
        float stored;
    };
    // The limit is 0.02 times the rate: 960 samples at 48000, 882 at 44100 and 1920 at 96000,
    // where 1500 passes unchanged. At a rate of 1000 it would be 20, but the limit of 48000
    // applies instead.
    const Case cases[] = { { 48000.0, 2000.0f, 960.0f }, { 48000.0, -5000.0f, -960.0f }, { 44100.0, 2000.0f, 882.0f },
                           { 1000.0, 2000.0f, 960.0f },  { 96000.0, 1500.0f, 1500.0f },  { 48000.0, 12.5f, 12.5f } };
    int index = 1;
    for (const auto& c : cases)
    {
        addTrack (index, "T" + juce::String (index), c.rate);
        engine.setTrackTrim (fakeTrack (index), c.trim);
        EXPECT_EQ (track (index).settings.manualTrim, c.stored) << c.rate << " " << c.trim;
        ++index;
    }
    EXPECT_EQ (logCount ("trim 'T1': 0.000 -> 960.000 smp"), 1u);
    EXPECT_EQ (logCount ("trim 'T6': 0.000 -> 12.500 smp"), 1u);
}

TEST_F (HandTrims, ATrimSetsTheDeferredRegroupOnceAndAnUnchangedTrimDoesNothing)
{
    addTrack (1, "Bass");
    addObject (1, 1, "Bass 1");
    const auto start = os::millisecondCounter();
    engine.setTrackTrim (fakeTrack (1), 5000.0f);
    // Small trims in quick succession share one regroup, 120 ms after the first of them.
    EXPECT_EQ (engine.regroupDeadlineMs, start + 120);
    EXPECT_EQ (track (1).rows[0].shownTrim, 960.0f);

    // A later trim of the burst does not push the deadline out.
    clock.advanceMs (50);
    engine.setTrackTrim (fakeTrack (1), 100.0f);
    EXPECT_EQ (engine.regroupDeadlineMs, start + 120);

    // Clears the deadline by hand, so that setting the same 100 again would show if it started a
    // new one.
    engine.regroupDeadlineMs = 0;
    engine.setTrackTrim (fakeTrack (1), 100.0f);
    EXPECT_EQ (engine.regroupDeadlineMs, 0u);
    EXPECT_EQ (logCount ("trim 'Bass'"), 2u);

    // Unknown tracks are ignored without a line.
    engine.setTrackTrim (fakeTrack (9), 10.0f);
    // The shorter text matches the trim line of any track, so an entry for the unknown track would
    // raise the count to 3.
    EXPECT_EQ (logCount ("trim '"), 2u);
}

TEST_F (HandTrims, QueuedTrimsCollapseToTheLastAndApplyAtTheNextTurn)
{
    addTrack (1, "Kick");
    addTrack (2, "Snare");
    addObject (1, 1, "Kick 1");
    engine.queueTrackTrim (fakeTrack (1), 3.0f);
    engine.queueTrackTrim (fakeTrack (1), 7.0f);
    engine.queueTrackTrim (fakeTrack (2), -4000.0f);
    engine.queueObjectTrim (fakeTrack (1), fakeRegion (1), 2.0f);
    engine.queueObjectTrim (fakeTrack (1), fakeRegion (1), 9.0f);
    // Queuing alone leaves the model as it was; the values are applied inside the turn.
    EXPECT_EQ (track (1).settings.manualTrim, 0.0f);

    ASSERT_TRUE (engine.runTurn());
    EXPECT_TRUE (engine.queuedTrackTrims.empty());
    EXPECT_TRUE (engine.queuedObjectTrims.empty());
    EXPECT_EQ (track (1).settings.manualTrim, 7.0f);
    EXPECT_EQ (track (2).settings.manualTrim, -960.0f);
    const auto& kick = engine.objects.at (fakeRegion (1));
    EXPECT_TRUE (kick.ownTrim);
    EXPECT_EQ (kick.trim, 9.0f);
    EXPECT_EQ (logCount ("trim 'Kick': 0.000 -> 7.000 smp"), 1u);
    // The old value is 7.000 and not 0 because the track's trim is applied first and the object
    // follows it until it gets a trim of its own.
    EXPECT_EQ (logCount ("trim object 'Kick 1' (1 piece(s), other objects of the track unchanged): 7.000 -> 9.000 smp"), 1u);
}

TEST_F (HandTrims, AnObjectTrimSplitsItsPieceOutOfAGluedRow)
{
    buildGluedTrack();
    engine.setObjectTrim (fakeTrack (1), fakeRegion (2), 12.5f);

    const auto& rows = track (1).rows;
    ASSERT_EQ (rows.size(), 3u);
    const auto& glued = rows[0];
    ASSERT_EQ (glued.gluedPieces.size(), 2u);
    EXPECT_EQ (glued.region, fakeRegion (1));
    // Taking out the middle piece changes neither end: pieces 1 and 3 still reach from 1.0 to 4.5
    // seconds.
    EXPECT_DOUBLE_EQ (glued.startSeconds, 1.0);
    EXPECT_DOUBLE_EQ (glued.lengthSeconds, 3.5);
    EXPECT_FALSE (glued.ownTrim);

    const auto& single = rows[1];
    EXPECT_EQ (single.region, fakeRegion (2));
    // The new row lists its object as its only piece and takes start, length and name from it, not
    // from the glued row.
    ASSERT_EQ (single.gluedPieces.size(), 1u);
    EXPECT_DOUBLE_EQ (single.startSeconds, 2.5);
    EXPECT_DOUBLE_EQ (single.lengthSeconds, 1.0);
    EXPECT_EQ (single.name, "Take 2");
    EXPECT_EQ (single.shownTrim, 12.5f);
    EXPECT_TRUE (single.ownTrim);
    EXPECT_EQ (rows[2].region, fakeRegion (4));
    EXPECT_EQ (logCount ("trim object 'Take 2' (1 piece(s), other objects of the track unchanged): 0.000 -> 12.500 smp"), 1u);
}

TEST_F (HandTrims, SplittingTheGluedRowsOwnObjectMovesTheRowToTheNextPiece)
{
    buildGluedTrack();
    engine.setObjectTrim (fakeTrack (1), fakeRegion (1), -3.0f);
    const auto& rows = track (1).rows;
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0].region, fakeRegion (2));
    // The row now begins with piece 2 at 2.5 and still ends at 4.5, which leaves a length of 2.0.
    EXPECT_DOUBLE_EQ (rows[0].startSeconds, 2.5);
    EXPECT_DOUBLE_EQ (rows[0].lengthSeconds, 2.0);
    // The split row comes after the glued one even though its object starts earlier, at 1.0
    // seconds.
    EXPECT_EQ (rows[1].region, fakeRegion (1));
    EXPECT_EQ (rows[1].shownTrim, -3.0f);
}

TEST_F (HandTrims, AnObjectInItsOwnRowKeepsTheLayoutAndABypassedTrackShowsNoTrim)
{
    buildGluedTrack();
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.tracks.at (fakeTrack (1)).settings.bypass = true;
    }
    engine.setObjectTrim (fakeTrack (1), fakeRegion (4), 40.0f);
    const auto& rows = track (1).rows;
    ASSERT_EQ (rows.size(), 2u);
    // Bypass hides the trim in the row only; the object's record keeps the full 40.
    EXPECT_EQ (rows[1].shownTrim, 0.0f);
    EXPECT_TRUE (rows[1].ownTrim);
    EXPECT_EQ (engine.objects.at (fakeRegion (4)).trim, 40.0f);
}

TEST_F (HandTrims, AnObjectOfAnotherTrackIsIgnored)
{
    addTrack (1, "A");
    addTrack (2, "B");
    addObject (1, 1, "A 1");
    // The object exists but belongs to track 1, and region 7 in the next call doesn't exist at
    // all. Both calls must leave no trim, deadline or log line.
    engine.setObjectTrim (fakeTrack (2), fakeRegion (1), 5.0f);
    engine.setObjectTrim (fakeTrack (1), fakeRegion (7), 5.0f);
    EXPECT_FALSE (engine.objects.at (fakeRegion (1)).ownTrim);
    EXPECT_EQ (engine.regroupDeadlineMs, 0u);
    EXPECT_EQ (logCount ("trim object"), 0u);
}

} // namespace
} // namespace kvn
