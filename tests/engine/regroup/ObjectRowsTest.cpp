#include "RegroupTestSupport.h"

#include <algorithm>
#include <cmath>

namespace kvn::test
{
namespace
{
constexpr std::int64_t second = 48000;

/** One track alone (no group) whose pieces of one recording are laid out per test. */
class ObjectRows : public RegroupFixture
{
public:
    ObjectRows()
    {
        t = addTrack ("Vox");
        track (t).sampleRate = 48000.0;
    }

    /** A piece of file 1 that plays the file from fileStart at position. */
    SourceRecord& piece (std::int64_t position, std::int64_t fileStart, std::int64_t length = 2 * second, const juce::String& name = "take")
    {
        return addObject (t, 1, name, position, length, fileStart);
    }

    const std::vector<ObjectRow>& rows() { return track (t).rows; }

    int t = -1;
};

TEST_F (ObjectRows, PiecesOfOneRecordingLeftInPlaceAreGluedIntoOneRow)
{
    struct Case
    {
        std::int64_t secondMovedBy;
        size_t rows;
    };
    // Moved by 2 ms (96 samples, more than the 1 ms tolerance): two rows.
    for (const auto c : { Case{ 0, 1 }, Case{ 96, 2 }, Case{ 40, 1 } })
    {
        clearModel();
        t = addTrack ("Vox");
        track (t).sampleRate = 48000.0;
        piece (2 * second + c.secondMovedBy, 2 * second);
        piece (0, 0);
        regroupNow();
        ASSERT_EQ (rows().size(), c.rows) << c.secondMovedBy;
        const auto& first = rows().front();
        EXPECT_DOUBLE_EQ (first.startSeconds, 0.0);
        if (c.rows == 1)
        {
            EXPECT_EQ (first.name, juce::String::fromUTF8 ("take \xc2\xb7 joined from 2"));
            EXPECT_EQ (first.pieceCount, 2);
            EXPECT_EQ (first.gluedPieces.size(), 2u);
            EXPECT_NEAR (first.lengthSeconds, 4.0 + (double) c.secondMovedBy / 48000.0, 1e-9);
            EXPECT_EQ (first.fileEnd, 4 * second);
        }
        else
        {
            EXPECT_EQ (first.name, "take");
            EXPECT_EQ (rows()[1].pieceCount, 1);
        }
    }
}

TEST_F (ObjectRows, OnlyPiecesThatContinueEachOtherAreGlued)
{
    piece (0, 0);
    piece (2 * second, 2 * second);
    piece (10 * second, 4 * second); // the third piece was moved along the timeline
    auto& ownTrim = piece (20 * second, 20 * second);
    ownTrim.ownTrim = true;
    ownTrim.trim = 3.0f;
    piece (22 * second, 22 * second);
    regroupNow();
    ASSERT_EQ (rows().size(), 4u);
    EXPECT_EQ (rows()[0].pieceCount, 2);
    EXPECT_EQ (rows()[1].pieceCount, 1);
    // A piece with its own trim and one without are never glued.
    EXPECT_EQ (rows()[2].pieceCount, 1);
    EXPECT_EQ (rows()[3].pieceCount, 1);
    for (size_t i = 1; i < rows().size(); ++i)
        EXPECT_LE (rows()[i - 1].startSeconds, rows()[i].startSeconds);
}

TEST_F (ObjectRows, ATrackWithoutASampleRateGluesNothingAndItsRowsStayInOrder)
{
    track (t).sampleRate = 0.0;
    auto& later = piece (2 * second, 2 * second);
    piece (0, 0);
    later.sampleRate = 0.0;
    regroupNow();
    ASSERT_EQ (rows().size(), 2u);
    for (const auto& row : rows())
    {
        EXPECT_TRUE (std::isfinite (row.startSeconds));
        EXPECT_TRUE (std::isfinite (row.lengthSeconds));
        EXPECT_EQ (row.pieceCount, 1);
    }
}

TEST_F (ObjectRows, RowsShowTheObjectsPlacementAndTwoRegroupsGiveTheSameRows)
{
    const int overhead = addTrack ("Overhead", 0);
    track (t).settings.group = 0;
    auto& reference = addObject (overhead, 0, "oh", 0, 20 * second);
    auto& placed = piece (0, 0, 4 * second, "lead");
    auto& unplaced = piece (8 * second, 30 * second, 4 * second, "other");
    cacheObjectPair (placed, reference, cell (-6.0, 0.8, 20.0, -1));
    setPair (t, overhead, cell (-6.0, 0.8, 20.0, -1)); // the vox 6 samples late against the overhead, inverted
    track (t).settings.manualTrim = 5.0f;
    regroupNow();
    ASSERT_EQ (rows().size(), 2u);
    const auto& lead = rows()[0];
    EXPECT_EQ (lead.region, placed.region);
    EXPECT_DOUBLE_EQ (lead.shownShift, placed.objectDelay);
    EXPECT_EQ (lead.shownPolarity, placed.objectPolarity);
    EXPECT_EQ (lead.shownTrim, 5.0f);
    EXPECT_NE (unplaced.region, nullptr);

    const auto first = rows();
    regroupNow();
    ASSERT_EQ (rows().size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ (rows()[i].region, first[i].region);
        EXPECT_EQ (rows()[i].name, first[i].name);
        EXPECT_EQ (rows()[i].shownShift, first[i].shownShift);
        EXPECT_EQ (rows()[i].shownPolarity, first[i].shownPolarity);
        EXPECT_EQ (rows()[i].pieceCount, first[i].pieceCount);
    }

    // A bypassed track shows no trim.
    track (t).settings.bypass = true;
    regroupNow();
    EXPECT_EQ (rows()[0].shownTrim, 0.0f);
}

} // namespace
} // namespace kvn::test

namespace kvn::test
{
namespace
{
TEST_F (ObjectRows, AChosenStoredResultIsPutBackAfterTheRegroupAndAMissingOneFallsBack)
{
    auto& o = piece (0, 0);
    regroupNow();

    // Slot 1 holds a stored live result in which the track shows a shift of 42.
    auto stored = captureTrackResult (engine.resultSetModel(), trackKey (t));
    stored.trackState.shift = 42.0;
    stored.holdsResult = true;
    engine.storedResults[trackKey (t)][1] = stored;
    track (t).settings.resultSlot = 1;
    regroupNow();
    EXPECT_EQ (track (t).settings.resultSlot, 1);
    EXPECT_DOUBLE_EQ (track (t).shift, 42.0);

    // While the track is listened to live it keeps the fresh result.
    engine.liveTrack = trackKey (t);
    regroupNow();
    EXPECT_DOUBLE_EQ (track (t).shift, 0.0);
    engine.liveTrack = nullptr;

    // A chosen slot that holds nothing sends the track back to its ARA result.
    engine.storedResults.clear();
    track (t).settings.altResultShown = true;
    regroupNow();
    EXPECT_EQ (track (t).settings.resultSlot, 0);
    EXPECT_FALSE (track (t).settings.altResultShown);
    EXPECT_FALSE (o.hasObjectDelay);
}

} // namespace
} // namespace kvn::test

namespace kvn::test
{
namespace
{
TEST_F (ObjectRows, RowsSayWhichObjectsKeepTheirOwnShiftAndWhichWereMovedInEditing)
{
    const int overhead = addTrack ("Overhead", 0);
    track (t).settings.group = 0;
    auto& reference = addObject (overhead, 0, "oh", 0, 60 * second);
    setPair (overhead, t, cell (6.0));
    // Two pieces of file 1, the second moved 2000 samples against the first
    // in editing; a quiet object of file 2 that was never heard with the
    // overhead; an object of file 3 whose audio is still awaited; the only
    // object of file 4, measured 5 samples late.
    auto& piece1 = piece (0, 0, 10 * second, "piece");
    auto& moved = piece (10 * second + 2000, 10 * second, 10 * second, "moved");
    auto& quiet = addObject (t, 2, "quiet", 30 * second, 5 * second);
    auto& waiting = addObject (t, 3, "waiting", 40 * second, 5 * second);
    waiting.waitingForAudio = true;
    auto& own = addObject (t, 4, "own", 50 * second, 5 * second);
    cacheObjectPair (piece1, reference, cell (-6.0));
    cacheObjectPair (moved, reference, cell (-6.0));
    cacheObjectPair (own, reference, cell (-5.0));

    struct Expected
    {
        const SourceRecord* object;
        bool ownShift, movedInEditing, fileShift;
        double shownShift; // NaN: the track's value
    };
    const double trackValue = std::nan ("");
    for (const bool timedOut : { false, true })
    {
        engine.audioWaitTimedOut = timedOut;
        regroupNow();
        ASSERT_EQ (rows().size(), 5u);
        // The file's one measured piece gives its file's value, the others the track's.
        for (const auto& e : { Expected{ &own, true, false, false, 5.0 }, Expected{ &piece1, false, false, true, 6.0 },
                               Expected{ &moved, false, true, false, 0.0 }, Expected{ &quiet, false, false, true, trackValue },
                               Expected{ &waiting, false, false, true, trackValue } })
        {
            const auto row = std::find_if (rows().begin(), rows().end(), [&] (const ObjectRow& r) { return r.region == e.object->region; });
            ASSERT_NE (row, rows().end()) << e.object->name;
            EXPECT_EQ (row->ownShift, e.ownShift) << e.object->name;
            EXPECT_EQ (row->movedInEditing, e.movedInEditing) << e.object->name;
            EXPECT_EQ (row->valueFromFile, e.fileShift) << e.object->name;
            EXPECT_DOUBLE_EQ (row->shownShift, std::isnan (e.shownShift) ? track (t).shift : e.shownShift) << e.object->name;
            // Only an object still waiting for its audio shows the engine's timeout.
            EXPECT_EQ (row->audioWaitTimedOut, timedOut && e.object == &waiting) << e.object->name;
        }
    }
}

} // namespace
} // namespace kvn::test
