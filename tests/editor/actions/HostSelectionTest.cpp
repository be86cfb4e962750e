/*
 * Checks how the host's selection, a click in the object strip and the cursor compete to name the
 * object the wheel moves, and which trim and delay the read-out shows for it. The wheel tests call
 * compute repeatedly on one track with the same state, so a target or a hold carries over from
 * call to call, while selections and clicks arrive through the records. Selections are stored with
 * a time in milliseconds, but their stamps, the click stamps and the time given to compute are in
 * seconds.
 */
#include "EngineActionsFixture.h"

#include "editor/actions/HostSelection.h"
#include "engine/core/AlignmentEngine.h"

namespace kvn::test
{
namespace
{
using namespace actions;

// Gives a distinct address for each i above 0, for comparison and never to be dereferenced. region
// (22), for example, is 0x1600.
RegionKey region (int i)
{
    return reinterpret_cast<RegionKey> (std::uintptr_t (0x100 * i));
}

// The cast is needed because RegionKey points to const while a row keeps a mutable region pointer.
ObjectRow row (int i, const char* name, double start, double length)
{
    ObjectRow r;
    r.region = reinterpret_cast<ara::ARAPlaybackRegion*> (const_cast<void*> (region (i)));
    r.name = juce::String::fromUTF8 (name);
    r.startSeconds = start;
    r.lengthSeconds = length;
    return r;
}

/** Three objects (the second a glued row of two pieces) and a records set of their own. */
class WheelTarget : public ::testing::Test
{
protected:
    // The track's objects lie at 0 to 4, 4 to 6, 6 to 8 and 8 to 12 seconds. The glued row counts
    // as its two pieces, regions 21 and 22, so Take 3 is object 4 although it is the third row.
    WheelTarget()
    {
        track.rows = { row (1, "Take 1", 0.0, 4.0), row (2, "Take 2", 4.0, 4.0), row (3, "Take 3", 8.0, 4.0) };
        // The rows carry the glued suffix of the interface language.
        track.rows[1].name << gluedRowSuffix() << " (2)";
        auto& glued = track.rows[1];
        glued.gluedPieces = { { reinterpret_cast<ara::ARAPlaybackRegion*> (const_cast<void*> (region (21))), 4.0, 2.0 },
                              { reinterpret_cast<ara::ARAPlaybackRegion*> (const_cast<void*> (region (22))), 6.0, 2.0 } };
    }

    // In the cases below the result is true when the target changed and false when it stayed the
    // same, even if there is a target.
    bool compute (double now = 100.0) { return wheelTargetText (state, text, track, trackKey, records, cursor, now, "Cubase"); }

    // Goes through storeHostSelection rather than writing the record, so its handling of empty and
    // repeated selections applies here too. A nowMs of 1000 becomes stamp 1.0, which is what
    // competes with a click's stamp.
    void hostSelects (std::vector<SelectedRegion> regions, double nowMs, bool range = false, double rangeStart = 0.0)
    {
        HostSelectionInput in;
        in.regions = std::move (regions);
        in.trackCount = 1;
        in.hasTimeRange = range;
        in.rangeStart = rangeStart;
        in.rangeDuration = 1.0;
        storeHostSelection (records, in, nowMs);
    }

    ScopedUiLanguage english{ true };
    TrackState track;
    TrackKey trackKey = reinterpret_cast<TrackKey> (std::uintptr_t (0x7000));
    HostSelectionRecords records;
    WheelTargetState state;
    juce::String text;
    // Before the start of the first object, so by default the cursor names no target.
    double cursor = -1.0;
};

TEST_F (WheelTarget, SpansCountGluedPiecesAndCutTheGluedSuffix)
{
    EXPECT_EQ (objectSpans (track).size(), 4u);
    const auto piece = objectByRegion (track, region (22));
    // Take 1 is number 1 and piece 21 is number 2, so piece 22 is number 3. Its label is the row's
    // name without the glued suffix and count.
    EXPECT_EQ (piece.number, 3);
    EXPECT_EQ (piece.label, "Take 2");
    EXPECT_EQ (objectByRegion (track, region (2)).region, nullptr) << "a glued row is found only through its pieces";
    EXPECT_EQ (objectByRegion (track, nullptr).region, nullptr);
    EXPECT_EQ (objectAtTime (track, 9.0).number, 4);
    EXPECT_EQ (objectAtTime (track, -0.5).region, nullptr);
    EXPECT_EQ (objectAtTime (track, 12.0).region, nullptr) << "the end is outside";
}

TEST_F (WheelTarget, WithoutATargetTheWheelMovesTheWholeTrack)
{
    EXPECT_FALSE (compute());
    EXPECT_EQ (state.wheelTarget, nullptr);
    EXPECT_EQ (text, "No object selected: the wheel moves the whole track. Select an object in Cubase or click it in the object strip.");

    // With a single object left, even a cursor inside it gives no target.
    track.rows.resize (1);
    track.rows[0].gluedPieces.clear();
    cursor = 1.0;
    EXPECT_FALSE (compute());
    EXPECT_TRUE (text.isEmpty()) << "one object: no wheel line and no target";
    EXPECT_EQ (state.wheelTarget, nullptr);
}

TEST_F (WheelTarget, TheLaterOfSelectionAndClickWinsAndBothBeatTheCursor)
{
    // 9.0 lies in Take 3, at 8 to 12 s. With no selection or click recorded, the cursor decides.
    cursor = 9.0;
    EXPECT_TRUE (compute());
    EXPECT_EQ (state.wheelTarget, region (3));
    EXPECT_EQ (text, juce::String::fromUTF8 ("The wheel moves object 4 of 4: «Take 3», under the cursor"));

    // Two selected objects: the one with the lower number.
    hostSelects ({ { region (3), "Take 3", 8.0 }, { region (1), "Take 1", 0.0 } }, 1000.0);
    EXPECT_TRUE (compute());
    EXPECT_EQ (state.wheelTarget, region (1));
    EXPECT_EQ (state.heldKind, WheelTargetKind::hostSelection);
    EXPECT_EQ (text, juce::String::fromUTF8 ("The wheel moves object 1 of 4: «Take 1», selected in Cubase"));

    // A later strip click on a glued row resolves to the piece under it.
    records.clicked[trackKey] = { 6.5, region (2), 2.0, nullptr };
    // The click's stamp 2.0 is later than the selection's 1.0. Its time 6.5 falls into the second
    // piece, 6 to 8 s, so region 22 is the target and not the glued row's own region 2.
    EXPECT_TRUE (compute());
    EXPECT_EQ (state.wheelTarget, region (22));
    EXPECT_EQ (text, juce::String::fromUTF8 ("The wheel moves object 3 of 4: «Take 2», chosen by a click in the object strip"));

    // A selection stored after the click wins back; an equal stamp goes to the host.
    hostSelects ({ { region (3), "Take 3", 8.0 } }, 2000.0);
    // 2000 ms gives stamp 2.0, exactly that of the click, so this checks the tie.
    EXPECT_TRUE (compute());
    EXPECT_EQ (state.wheelTarget, region (3));
}

TEST_F (WheelTarget, AClickOnAGluedRowOutsideItsTimeTakesItsFirstPiece)
{
    // 50 s lies in neither piece of the row (4 to 8 s), so the time cannot choose between them and
    // region 21 is taken.
    records.clicked[trackKey] = { 50.0, region (2), 1.0, nullptr };
    compute();
    EXPECT_EQ (state.wheelTarget, region (21));
    EXPECT_EQ (state.heldLabel, "Take 2");
}

TEST_F (WheelTarget, SelectionsOfOtherTracksAndTimeRangesNameObjectsByTime)
{
    // Region 99 is not in this track, so its start time is used instead: 4.5 s plus 1 ms falls
    // into piece 21, at 4 to 6 s.
    hostSelects ({ { region (99), "Other", 4.5 } }, 1000.0);
    compute();
    EXPECT_EQ (state.wheelTarget, region (21)) << "the object under the selected region's start + 1 ms";

    // A selection without regions still counts when it has a time range. The range start of 8.0 s
    // falls into Take 3.
    hostSelects ({}, 3000.0, true, 8.0);
    compute();
    EXPECT_EQ (state.wheelTarget, region (3)) << "the object at the range start + 0.1 ms";
}

TEST_F (WheelTarget, AHoldKeepsTheTargetWhileTheCursorMoves)
{
    cursor = 1.0;
    compute (100.0);
    ASSERT_EQ (state.wheelTarget, region (1));
    // At 100.5 the hold still runs, so the cursor's move from Take 1 to Take 3 is ignored. At
    // 100.9 it has ended and the cursor decides again.
    state.holdUntil = 100.8;
    cursor = 9.0;
    EXPECT_FALSE (compute (100.5));
    EXPECT_EQ (state.wheelTarget, region (1));
    EXPECT_TRUE (compute (100.9)) << "the hold ran out";
    EXPECT_EQ (state.wheelTarget, region (3));
}

TEST (HostSelectionLog, EmptyAndRepeatedSelectionsChangeNothing)
{
    HostSelectionRecords records;
    const ScopedUiLanguage english (true);
    HostSelectionInput in;
    in.regions = { { region (1), "Kick", 1.5 }, {} };
    in.trackCount = 2;
    EXPECT_TRUE (storeHostSelection (records, in, 5000.0));
    EXPECT_EQ (records.last.regions, (std::vector<RegionKey>{ region (1) })) << "the null entry is skipped";
    EXPECT_DOUBLE_EQ (records.last.stamp, 5.0);

    // 500 ms after the first one the same selection is only counted as suppressed. Renewing its
    // stamp would let a mere repeat beat a click made in between.
    EXPECT_FALSE (storeHostSelection (records, in, 5500.0)) << "the same selection within a second";
    EXPECT_EQ (records.suppressed, 1);
    EXPECT_DOUBLE_EQ (records.last.stamp, 5.0) << "its stamp is not renewed";

    HostSelectionInput empty;
    // The empty selection is refused as well, but it sets the count of suppressed repeats from 1
    // back to 0.
    EXPECT_FALSE (storeHostSelection (records, empty, 5600.0));
    EXPECT_EQ (records.last.regions.size(), 1u) << "an empty selection keeps the previous one";
    EXPECT_EQ (records.suppressed, 0);

    // The selection was stored without a document, so a null document matches it.
    forgetDocument (records, nullptr);
    EXPECT_TRUE (records.last.regions.empty());
}

TEST (ReadoutValues, TheTrimTable)
{
    // Every source has a value of its own, so the result shows where it came from: 9.0 the
    // read-out's offset, 3.0 the pending trim, 1.5 the track, 0.25 the first row and 0.0 the
    // second.
    TrackState t;
    t.settings.manualTrim = 1.5f;
    t.rows = { row (1, "A", 0.0, 4.0), row (2, "B", 4.0, 4.0) };
    t.rows[0].shownTrim = 0.25f;
    t.rows[0].ownTrim = true;
    t.rows[0].shownShift = 12.0;
    const auto me = reinterpret_cast<TrackKey> (std::uintptr_t (0x10));
    const auto other = reinterpret_cast<TrackKey> (std::uintptr_t (0x20));
    struct Case
    {
        RegionKey target;
        PendingTrim pending;
        bool dragging;
        double trim;
    };
    // A pending trim holds track, region and value, and a null region means the whole track. It
    // counts for its own track alone, and a pending track trim does not override a row that has
    // its own trim.
    const Case cases[] = {
        { region (1), { me, region (1), 3.0 }, true, 9.0 },   // dragging: the read-out's own offset
        { region (1), { other, nullptr, 3.0 }, false, 0.25 }, // another track's trim: the row's
        { nullptr, { other, nullptr, 3.0 }, false, 1.5 },     // ... or the track's
        { region (1), { me, region (1), 3.0 }, false, 9.0 },  // the read-out's own trim on its way
        { nullptr, { me, region (2), 3.0 }, false, 3.0 },     // an object's trim, no target
        { region (1), { me, nullptr, 3.0 }, false, 0.25 },    // a track trim under a row with its own trim
        { region (2), { me, nullptr, 3.0 }, false, 3.0 },     // ... and under one without
        { region (2), { me, region (1), 3.0 }, false, 0.0 },  // another object's trim
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (readoutValues (t, me, c.target, c.pending, c.dragging, 9.0).trim, c.trim)
            << (c.target == region (1)) << c.dragging << (c.pending.track == me);
    EXPECT_DOUBLE_EQ (readoutValues (t, me, region (1), {}, false, 0.0).delay, 12.0);
}

TEST (ShownObject, TheWheelTargetOrTheFirstRowWithoutItsOwnTrim)
{
    TrackState t;
    t.rows = { row (1, "A", 0.0, 4.0), row (2, "B", 4.0, 4.0) };
    // The second argument is the wheel target and the third the object shown now. The result is
    // empty when the shown object should stay, as in the next line where both are the same.
    EXPECT_EQ (shownObjectChoice (t, region (2), region (1)), std::optional<RegionKey> (region (2)));
    EXPECT_EQ (shownObjectChoice (t, region (2), region (2)), std::nullopt);
    EXPECT_EQ (shownObjectChoice (t, nullptr, region (1)), std::nullopt) << "no row has a trim of its own";
    t.rows[0].ownTrim = true;
    // Without a wheel target the first row is passed over because it has its own trim, so the
    // second is chosen.
    EXPECT_EQ (shownObjectChoice (t, nullptr, region (1)), std::optional<RegionKey> (region (2)));
}

} // namespace
} // namespace kvn::test
