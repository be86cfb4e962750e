/*
 * Checks how a regroup settles the delay and polarity of objects cut from files, with pair results
 * planted instead of measured audio. Each test adds objects on the tom, caches their pairs with
 * one long overhead object, regroups, and reads the objects, the track, the file records and the
 * log. Committed records and stored verdicts are written by hand before the regroup that should
 * use them.
 */
#include "RegroupTestSupport.h"

#include "engine/grouping/PolarityLowEndCheck.h"

namespace kvn::test
{
namespace
{
constexpr std::int64_t tenSeconds = 480000;

/** The overhead (reference, one long object of file 0) and a tom whose
    pieces are measured against it. */
class FileDelays : public RegroupFixture
{
public:
    FileDelays()
    {
        overhead = addTrack ("Overhead");
        tom = addTrack ("Tom");
        // The pointer is held while further objects are added, so the fixture's storage must not
        // move its records. At 48 kHz the object lasts ten minutes, room for 60 pieces of ten
        // seconds.
        referenceObject = &addObject (overhead, 0, "oh.wav", 0, 48000 * 600);
        setPair (overhead, tom, cell (7.0));
    }

    /** Piece `index` of a file: placed where it lies in the file. */
    SourceRecord& piece (int file, int index, double delay)
    {
        auto& o = addObject (tom, file, "piece " + juce::String (objectCount), index * tenSeconds, tenSeconds, index * tenSeconds);
        // The pair runs from piece to reference, the reverse of the track pair above, hence the
        // minus: a piece given 10.0 ends up with an object delay of 10.0.
        cacheObjectPair (o, *referenceObject, cell (-delay));
        return o;
    }

    int overhead = -1, tom = -1;
    SourceRecord* referenceObject = nullptr;
};

TEST_F (FileDelays, EachFileKeepsItsOwnDelayAndTheTrackSaysHowTheyRange)
{
    auto& a0 = piece (1, 0, 10.0);
    auto& a1 = piece (1, 1, 10.0);
    auto& b = piece (2, 2, 10.04);
    track (tom).settings.dynamicShift = true;
    regroupNow();

    // 10.00 and 10.04 count as one value for the track, yet the second file is not rounded to the
    // first and keeps 10.04.
    EXPECT_EQ (logCount ("   track 'Tom' delay per file: 2 file(s), 1 different value(s) -> ONE delay "), 1u);
    EXPECT_EQ (logCount (" (files ranged 0.040 smp; each file keeps its own delay)"), 1u);
    EXPECT_DOUBLE_EQ (a0.objectDelay, 10.0);
    EXPECT_DOUBLE_EQ (a1.objectDelay, 10.0);
    EXPECT_NEAR (b.objectDelay, 10.04, 1e-9);
    const auto& s = track (tom);
    EXPECT_DOUBLE_EQ (s.minObjectShift, 10.0);
    EXPECT_NEAR (s.maxObjectShift, 10.04, 1e-9);
    EXPECT_NEAR (s.objectShiftSpread, 0.04, 1e-9);

    ASSERT_EQ (engine.fileDelayRecords.size(), 2u);
    const auto& record = engine.fileDelayRecords.at ({ trackKey (tom), trackKey (overhead), "file-1" });
    EXPECT_DOUBLE_EQ (record.delay, 10.0);
    EXPECT_EQ (record.lowestSourceStart, 0);
    // Pieces 0 and 1 cover samples 0 to 960000 of the file; the record spans both.
    EXPECT_EQ (record.highestSourceEnd, 2 * tenSeconds);
    EXPECT_EQ (record.pieceCount, 2);
}

TEST_F (FileDelays, AFileCutSinceTheLastPassKeepsItsCommittedDelay)
{
    auto& first = piece (1, 0, 7.0);
    auto& second = piece (1, 1, 7.0);
    const FileDelayKey key{ trackKey (tom), trackKey (overhead), "file-1" };

    struct Case
    {
        std::int64_t committedEnd;
        std::int32_t committedPieces;
        double expected;
        bool logged;
    };
    // Three pieces were analysed, two are left: cut. The same range and
    // count as now: not cut, whatever the committed delay.
    for (const auto c : { Case{ 3 * tenSeconds, 3, 5.0, true }, Case{ 2 * tenSeconds, 2, 7.0, false } })
    {
        // The file now has two pieces ending at 960000. A committed end of 1440000 with three
        // pieces marks it as cut and brings back 5.0; equal extent and count leave the measured
        // 7.0.
        engine.committedFileDelayRecords[key] = { 5.0, 1, 0, c.committedEnd, c.committedPieces };
        const auto line = "   file 'file-1' on 'Tom': cut / shortened -> keeps its file's delay 5.000 (pieces alone would give 7.000)";
        // The log grows across both cases, so only the difference tells what this regroup wrote.
        const auto before = logCount (line);
        regroupNow();
        EXPECT_EQ (logCount (line) - before, c.logged ? 1u : 0u) << c.committedPieces;
        EXPECT_DOUBLE_EQ (first.objectDelay, c.expected) << c.committedPieces;
        EXPECT_DOUBLE_EQ (second.objectDelay, c.expected) << c.committedPieces;
        // The record of this regroup keeps the delay it gave, with the file's present extent.
        EXPECT_DOUBLE_EQ (engine.fileDelayRecords.at (key).delay, c.expected);
        // The extent follows the pieces present now, even where the delay came from the longer
        // committed record.
        EXPECT_EQ (engine.fileDelayRecords.at (key).highestSourceEnd, 2 * tenSeconds);
    }
}

TEST_F (FileDelays, APolarityFlipUndoneByTheLowEndCheckAppliesWhileItsKeyHolds)
{
    setPair (overhead, tom, cell (30.0, 0.8, 20.0, -1));
    auto& o = addObject (tom, 1, "tom.wav");
    cacheObjectPair (o, *referenceObject, cell (-30.0, 0.8, 20.0, -1));
    regroupNow();
    // Without a measured flip there would be nothing for the stored verdict to undo.
    ASSERT_EQ (track (tom).polarity, -1);

    const GroupCheckModel model{ engine.mainLock, engine.tracks, engine.objects, engine.stopFlag, engine.groupChecks, {}, {} };
    auto& memo = engine.groupChecks.polarityChecks[trackKey (tom)];
    // The verdict only counts while its key matches the one the regroup works out, so it is taken
    // from the engine's present state, after the first regroup.
    memo.key = polarityCheckKey (model, trackKey (tom), trackKey (overhead));
    memo.flipUndone = true;
    memo.lowDb = 1.5;
    memo.highDb = 0.25;

    const auto line = "   track 'Tom': polarity flip undone by the low-end check (sum with its group, +1 vs -1: 40-400 Hz 1.50 dB, 400 "
                      "Hz-16 kHz 0.25 dB)";
    // The verdict has to take effect on both regroups, while its log line appears only on the
    // first.
    for (int call = 0; call < 2; ++call)
    {
        regroupNow();
        EXPECT_EQ (track (tom).polarity, 1);
        EXPECT_EQ (o.objectPolarity, 1);
        EXPECT_EQ (logCount (line), 1u); // once per key
    }

    // The user's own polarity choice stands.
    track (tom).settings.polarityChoice = -1;
    regroupNow();
    EXPECT_EQ (track (tom).polarity, -1);

    // A verdict made from other inputs does not apply.
    track (tom).settings.polarityChoice = 0;
    // With the user's choice back at 0, changing one bit of the key is enough to make the verdict
    // stale, and the measured polarity of -1 returns.
    memo.key ^= 1;
    regroupNow();
    EXPECT_EQ (track (tom).polarity, -1);
    EXPECT_EQ (o.objectPolarity, -1);
}

} // namespace
} // namespace kvn::test
