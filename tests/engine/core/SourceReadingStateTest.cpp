/*
 * Checks the rules that decide whether an audio object must be read, waits for its samples, needs
 * a new pair analysis or may keep an old one. The functions under test are free functions that
 * change or judge a SourceRecord, so each test builds a record, applies them in the order of a
 * real sequence of events and looks at the fields. A read makes a record loaded, withdrawn access
 * either keeps it or sets it waiting, and the end of an analysis pass remembers its placement for
 * later comparison. The CutFixture tests cover pieces cut from an analysed object, which take over
 * its results when file range and timeline offset agree.
 */
#include "engine/core/SourceReadingState.h"

#include "RecordTestSupport.h"
#include "dsp/PhaseFir.h"
#include "dsp/PhaseMeasure.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{

using test::fakeAudioSource;
using test::fakeRegion;
using test::fakeTrack;

// The lag, polarity and frame count differ from the defaults of a fresh record (polarity 1, frames
// 0), so a value that was not taken over shows up in the tests.
ObjectReadOutcome readOf (std::uint64_t key, bool stereo = true)
{
    ObjectReadOutcome r;
    r.contentKey = key;
    r.stereo = stereo;
    r.lrMeasured.lag = 1.5;
    r.lrMeasured.polarity = -1;
    r.lrMeasured.frames = 40;
    r.lrPoints = { { 100.0, 1.5 } };
    r.thumbPeaks = { 0.5f, 0.25f };
    r.thumbRms = { 0.1f, 0.05f };
    return r;
}

// Goes through applySuccessfulRead instead of setting the flags by hand, so the record is in the
// state a real read leaves. Position and file range stay at their defaults, and a test that needs
// a placement sets it.
SourceRecord loadedObject (std::uint64_t key = 77)
{
    SourceRecord s;
    s.name = "Kick.wav";
    s.track = fakeTrack (0);
    s.audioSource = fakeAudioSource (0);
    s.region = fakeRegion (0);
    s.samplesAccessible = true;
    applySuccessfulRead (s, readOf (key));
    return s;
}

TEST (SourceRecord, DefaultRecordHasTheDocumentedDefaults)
{
    const SourceRecord s;
    EXPECT_EQ (s.sampleRate, 48000.0);
    EXPECT_EQ (s.channels, 1);
    EXPECT_EQ (s.objectPolarity, 1);
    // Amounts and design parameters start at -1.0, outside the values the tests store, and not at
    // 0. resetSpectralForComparePass puts the amounts back to the same -1.0.
    EXPECT_EQ (s.correctionAmount0, -1.0);
    EXPECT_EQ (s.correctionAmount1, -1.0);
    EXPECT_EQ (s.designParamA, -1.0);
    EXPECT_EQ (s.designParamB, -1.0);
    EXPECT_EQ (s.lrState, 0);
    for (const auto* r : { &s.lrResult, &s.lrMeasured, &s.refResult })
    {
        EXPECT_EQ (r->polarity, 1);
        EXPECT_EQ (r->weak, 1);
        EXPECT_EQ (r->frames, 0);
    }
    EXPECT_TRUE (s.curve0.phase.empty());
    EXPECT_EQ (s.curve0.sampleRate, 48000.0);
    // The flags are joined with "or", so a single one that starts true fails the check.
    EXPECT_FALSE (s.loaded || s.readComplete || s.waitingForAudio || s.samplesAccessible);
    EXPECT_TRUE (needsRead (s));
    EXPECT_TRUE (needsPairAnalysis (s));
}

TEST (SourceReadingState, SuccessfulReadTakesTheReadingsOutputsAndDropsLivePoints)
{
    SourceRecord s;
    s.waitingForAudio = true;
    s.contentCheckPending = true;
    s.lrPointsLive = { { 1.0, 2.0 }, { 3.0, 4.0 } };
    s.delayPoints = { { 1.0, 2.0 } };
    // All three marks start true and must drop together with the points they describe; a mark left
    // behind would vouch for points of the earlier audio.
    s.lrPointsValid = s.lrPointsAbsolute = s.delayPointsValid = true;

    applySuccessfulRead (s, readOf (1234, false));

    EXPECT_TRUE (s.loaded);
    EXPECT_TRUE (s.readComplete);
    EXPECT_FALSE (s.waitingForAudio);
    EXPECT_FALSE (s.contentCheckPending);
    EXPECT_EQ (s.contentKey, 1234u);
    EXPECT_EQ (s.lastContentKey, 1234u);
    EXPECT_EQ (s.lrMeasured.lag, 1.5);
    // The reading's left/right measurement goes into two fields: lrMeasured holds it as measured,
    // and lrResult starts out equal to it, with lrAnalysed still false.
    EXPECT_EQ (s.lrResult.lag, 1.5);
    EXPECT_EQ (s.lrResult.polarity, -1);
    EXPECT_FALSE (s.lrAnalysed);
    EXPECT_FALSE (s.lrMidSideUnanalysed);
    EXPECT_EQ (s.lrPoints.size(), 1u);
    EXPECT_EQ (s.thumbPeaks.size(), 2u);
    EXPECT_TRUE (s.lrPointsLive.empty());
    EXPECT_TRUE (s.delayPoints.empty());
    EXPECT_FALSE (s.lrPointsValid || s.lrPointsAbsolute || s.delayPointsValid);
    EXPECT_FALSE (needsRead (s));
}

// For a loaded and completely read object a withdrawal changes only the access: keptWhileOffline
// is set, no wait starts, and when access returns nothing has to be read again.
TEST (SourceReadingState, AccessWithdrawnAndGrantedAgainKeepsALoadedAnalysis)
{
    auto s = loadedObject();

    withdrawSampleAccess (s, 5000);
    EXPECT_FALSE (s.samplesAccessible);
    EXPECT_TRUE (s.keptWhileOffline);
    EXPECT_TRUE (s.loaded);
    EXPECT_FALSE (s.waitingForAudio);
    EXPECT_FALSE (needsRead (s));

    grantSampleAccess (s);
    EXPECT_TRUE (s.samplesAccessible);
    EXPECT_FALSE (s.keptWhileOffline);
    EXPECT_FALSE (s.waitingForAudio);
    EXPECT_EQ (s.waitingSinceMs, 0);
    EXPECT_TRUE (s.loaded && s.readComplete);
    EXPECT_FALSE (needsRead (s));
}

TEST (SourceReadingState, AccessWithdrawnBeforeTheFirstReadMakesTheObjectWaitThenRead)
{
    // Access alone does not make the record loaded. Without a finished read there is nothing to
    // keep, so the withdrawal starts a wait instead of setting keptWhileOffline.
    SourceRecord s;
    s.samplesAccessible = true;

    withdrawSampleAccess (s, 5000);
    EXPECT_TRUE (s.waitingForAudio);
    EXPECT_FALSE (s.loaded);
    EXPECT_FALSE (s.keptWhileOffline);
    EXPECT_EQ (s.waitingSinceMs, 5000);

    // A later walk or a second withdrawal does not restart the wait clock.
    noteWaitingForAudio (s, 9000);
    // The wait is still counted from 5000 after the calls at 9000 and 9500. Only the granting of
    // access sets it back to 0.
    withdrawSampleAccess (s, 9500);
    EXPECT_EQ (s.waitingSinceMs, 5000);

    grantSampleAccess (s);
    EXPECT_FALSE (s.waitingForAudio);
    EXPECT_EQ (s.waitingSinceMs, 0);
    EXPECT_TRUE (needsRead (s));
}

TEST (SourceReadingState, IncompleteObjectLosesItsMeasurementsWhenAccessReturns)
{
    auto s = loadedObject();
    // Loaded but not completely read: keeping is tied to readComplete as well, so the withdrawal
    // takes the loaded flag away and the object has to be read again.
    s.readComplete = false;

    withdrawSampleAccess (s, 100);
    EXPECT_TRUE (s.waitingForAudio);
    EXPECT_FALSE (s.loaded);

    grantSampleAccess (s);
    EXPECT_FALSE (s.readComplete);
    EXPECT_TRUE (needsRead (s));
}

TEST (SourceReadingState, WaitClockKeepsTheLowBitsOfAWrappedEngineClock)
{
    SourceRecord s;
    noteWaitingForAudio (s, 0xfffffff0u);
    // 0xfffffff0 is 4294967280, more than a signed 32-bit number can hold. The cast compares the
    // low 32 bits alone, so the check does not depend on how the field shows the value as a signed
    // number.
    EXPECT_EQ (static_cast<std::uint32_t> (s.waitingSinceMs), 0xfffffff0u);
}

TEST (SourceReadingState, ObjectMovedBackToItsAnalysedPlacementIsNotAnalysedAgain)
{
    auto s = loadedObject();
    s.position = 48000;
    s.fileStart = 0;
    s.fileEnd = 96000;
    // Remembers track, position and file range as the analysed placement. The checks below compare
    // with this, not with the position seen by the previous check.
    markAnalysisPassEnded (s);
    EXPECT_TRUE (s.analysedPlacementKnown);
    EXPECT_EQ (checkPlacement (s), PlacementCheck::unchanged);

    s.position = 50000;
    EXPECT_EQ (checkPlacement (s), PlacementCheck::moved);
    EXPECT_TRUE (needsPairAnalysis (s));
    // A second check at the same new place still answers moved, since the analysed placement stays
    // at 48000 until another pass ends.
    EXPECT_EQ (checkPlacement (s), PlacementCheck::moved);

    s.position = 48000;
    // Returning to 48000 takes back the need for a pair analysis that the move to 50000 had
    // raised. This answer comes once, for the log line; the same check repeated finds the object
    // unchanged.
    EXPECT_EQ (checkPlacement (s), PlacementCheck::backWhereAnalysed);
    EXPECT_FALSE (needsPairAnalysis (s));
    // The line is logged once: a second walk finds nothing to report.
    EXPECT_EQ (checkPlacement (s), PlacementCheck::unchanged);
    EXPECT_EQ (backWhereAnalysedLine (s), "document: 'Kick.wav' is back where it was analysed -> no new analysis");

    // The track belongs to the placement: the same position and file range on another track count
    // as moved.
    s.track = fakeTrack (1);
    EXPECT_EQ (checkPlacement (s), PlacementCheck::moved);
}

TEST (SourceReadingState, PassEndRecordsPlacementOnlyForLoadedObjects)
{
    SourceRecord s;
    s.position = 10;
    s.movedSinceAnalysis = true;
    // The end of a pass clears the moved mark even for an object that was not read, but stores no
    // placement. With nothing to compare, the check then answers unchanged.
    markAnalysisPassEnded (s);
    EXPECT_FALSE (s.movedSinceAnalysis);
    EXPECT_FALSE (s.analysedPlacementKnown);
    EXPECT_EQ (checkPlacement (s), PlacementCheck::unchanged);
}

TEST (SourceReadingState, ComparePassAndRecalculationsClearTheirFields)
{
    auto s = loadedObject();
    // Fills the fields again before each call, because the calls clear different sets and
    // leftovers of the one before would hide what the next one keeps.
    const auto filled = [&]
    {
        s.spectralKey0 = 5;
        s.spectralKey1 = 6;
        s.measure0 = std::make_shared<const PhaseMeasure>();
        s.measure1 = s.measure0;
        s.spectralDelayBasis = s.measure0;
        s.correctionAmount0 = 0.5;
        s.correctionAmount1 = 0.7;
        s.spectralDelayAdd = 3.0;
        s.settingsApplied = true;
        s.cutParentKey = 99;
    };

    filled();
    resetSpectralForComparePass (s);
    EXPECT_EQ (s.spectralKey0, 0u);
    EXPECT_EQ (s.spectralKey1, 0u);
    EXPECT_EQ (s.measure0, nullptr);
    EXPECT_EQ (s.measure1, nullptr);
    EXPECT_EQ (s.spectralDelayBasis, nullptr);
    EXPECT_EQ (s.correctionAmount0, -1.0);
    EXPECT_EQ (s.correctionAmount1, -1.0);
    EXPECT_EQ (s.spectralDelayAdd, 0.0);
    EXPECT_TRUE (s.settingsApplied);

    filled();
    // Clears the settings mark, the cut parent and the spectral delay, yet keeps the spectral key
    // at 5. The compare-pass reset above does the opposite with key and settings mark.
    clearForTrackRecalc (s);
    EXPECT_FALSE (s.settingsApplied);
    EXPECT_EQ (s.cutParentKey, 0u);
    EXPECT_EQ (s.spectralDelayAdd, 0.0);
    EXPECT_EQ (s.spectralDelayBasis, nullptr);
    EXPECT_EQ (s.spectralKey0, 5u);

    filled();
    // Narrower than the track version: the spectral delay of 3.0 stays.
    clearForFullRecalc (s);
    EXPECT_FALSE (s.settingsApplied);
    EXPECT_EQ (s.cutParentKey, 0u);
    EXPECT_EQ (s.spectralDelayAdd, 3.0);

    filled();
    // Of the fields checked here it drops the settings mark alone; the cut parent key stays at 99.
    clearForStartFromScratch (s);
    EXPECT_FALSE (s.settingsApplied);
    EXPECT_EQ (s.cutParentKey, 99u);
}

TEST (SourceReadingState, PendingContentCheckCountsAsUnread)
{
    auto s = loadedObject();
    s.contentCheckPending = true;
    EXPECT_TRUE (needsRead (s));
    // Reading and pair analysis are separate questions: an open content check asks for a read but
    // does not make the pair analysis void by itself.
    EXPECT_FALSE (needsPairAnalysis (s));
}

//==============================================================================
struct CutFixture : ::testing::Test
{
    // An analysed object at 480000 whose file range starts at 48000, so its timeline offset is
    // 480000 - 48000 = 432000. This is the default offset of piece, and the two must change
    // together. The result fields have values unlike the defaults, so the inheritance test can
    // tell a copied field from an untouched one.
    SourceRecord parent = []
    {
        auto p = loadedObject (4242);
        p.position = 480000;
        p.fileStart = 48000;
        p.fileEnd = 480000;
        p.length = p.fileEnd - p.fileStart;
        p.hasObjectDelay = true;
        p.objectDelay = 12.25;
        p.objectPolarity = -1;
        p.lrState = 3;
        p.ownTrim = true;
        p.trim = -4.0f;
        p.refResult.lag = 12.25;
        p.refResult.frames = 80;
        p.spectralKey0 = 9;
        p.correctionAmount0 = 0.8;
        p.designParamA = 0.3;
        p.fir0 = std::make_shared<const PhaseFir>();
        return p;
    }();

    // An unread piece of the parent's file on the same track, with a region of its own. The
    // position follows from the file start: 240000 + 432000 = 672000 is where that part of the
    // parent already sat, so the default offset describes a cut without a move.
    SourceRecord piece (std::int64_t fileStart, std::int64_t fileEnd, std::int64_t offset = 432000) const
    {
        SourceRecord s;
        s.name = "Kick.wav";
        s.track = parent.track;
        s.audioSource = parent.audioSource;
        s.region = fakeRegion (1);
        s.fileStart = fileStart;
        s.fileEnd = fileEnd;
        s.position = fileStart + offset;
        return s;
    }
};

TEST_F (CutFixture, PiecesInsideTheParentWithTheSameOffsetAreCutPieces)
{
    const struct
    {
        std::int64_t start, end, offset;
        bool isPiece;
    } cases[] = {
        { 48000, 240000, 432000, true },   // first half
        { 240000, 480000, 432000, true },  // second half
        { 100000, 200000, 432000, true },  // inside
        { 48000, 480000, 432000, false },  // the whole parent range
        { 47999, 240000, 432000, false },  // starts before the parent
        { 240000, 480001, 432000, false }, // ends after the parent
        { 240000, 480000, 432001, false }, // another timeline offset
        { 240000, 240000, 432000, false }, // empty
    };

    for (const auto& c : cases)
        EXPECT_EQ (isSimpleCutPiece (piece (c.start, c.end, c.offset), parent), c.isPiece) << c.start << ".." << c.end << " +" << c.offset;
}

// Range and offset fit in both cases, so the refusal can only come from the changed track or audio
// source.
TEST_F (CutFixture, PiecesOfAnotherTrackOrSourceAreNotCutPieces)
{
    auto p = piece (48000, 240000);
    p.track = fakeTrack (5);
    EXPECT_FALSE (isSimpleCutPiece (p, parent));

    p = piece (48000, 240000);
    p.audioSource = fakeAudioSource (5);
    EXPECT_FALSE (isSimpleCutPiece (p, parent));
}

TEST_F (CutFixture, ALoadedParentMustBeCompleteWithAKeyAndNoPendingCheck)
{
    // The same piece fits the unchanged parent. Each copy below spoils one condition, so none of
    // the refusals can be put down to another.
    const auto p = piece (48000, 240000);

    auto incomplete = parent;
    incomplete.readComplete = false;
    EXPECT_FALSE (isSimpleCutPiece (p, incomplete));

    auto keyless = parent;
    keyless.contentKey = 0;
    EXPECT_FALSE (isSimpleCutPiece (p, keyless));

    auto pending = parent;
    pending.contentCheckPending = true;
    EXPECT_FALSE (isSimpleCutPiece (p, pending));
}

TEST_F (CutFixture, AnUnloadedParentOffersItsOwnCutParentPlacement)
{
    auto unloaded = piece (48000, 240000);
    // Stores the parent's content key, position and file range in the piece. They let the unread
    // piece act as a parent itself, although it has no content key of its own.
    inheritFromCutParent (unloaded, parent);
    EXPECT_EQ (unloaded.cutParentKey, 4242u);

    // A further cut of the unloaded piece is judged against the original file range.
    const auto quarter = piece (48000, 144000);
    EXPECT_TRUE (isSimpleCutPiece (quarter, unloaded));
    // This range lies wholly outside the unloaded piece, which ends at 240000, but inside the
    // remembered 48000..480000, so it is accepted. The full remembered range is still refused, as
    // it is for a loaded parent.
    EXPECT_TRUE (isSimpleCutPiece (piece (240000, 480000), unloaded));
    EXPECT_FALSE (isSimpleCutPiece (piece (48000, 480000), unloaded));

    // Unread like the other piece but with no remembered parent, so there is no analysis to pass
    // on.
    auto orphan = piece (48000, 240000);
    EXPECT_FALSE (isSimpleCutPiece (quarter, orphan));
}

TEST_F (CutFixture, APieceInheritsTheParentsAnalysisAndRemembersItsParent)
{
    auto p = piece (240000, 480000);
    ASSERT_TRUE (isSimpleCutPiece (p, parent));
    inheritFromCutParent (p, parent);

    EXPECT_TRUE (p.hasObjectDelay);
    EXPECT_EQ (p.objectDelay, 12.25);
    EXPECT_EQ (p.objectPolarity, -1);
    EXPECT_EQ (p.lrState, 3);
    EXPECT_TRUE (p.ownTrim);
    EXPECT_EQ (p.trim, -4.0f);
    EXPECT_EQ (p.refResult.frames, 80);
    EXPECT_EQ (p.spectralKey0, 9u);
    EXPECT_EQ (p.correctionAmount0, 0.8);
    EXPECT_EQ (p.designParamA, 0.3);
    // Both records point to the same filter object; the piece gets no filter of its own.
    EXPECT_EQ (p.fir0, parent.fir0);

    EXPECT_EQ (p.cutParentKey, 4242u);
    EXPECT_EQ (p.cutParentPosition, 480000);
    EXPECT_EQ (p.cutParentFileStart, 48000);
    EXPECT_EQ (p.cutParentFileEnd, 480000);

    // Its own identity and reading state stay its own.
    EXPECT_EQ (p.region, fakeRegion (1));
    // Inheriting results does not stand in for reading: the piece stays unloaded with content key
    // 0, so its samples are still read.
    EXPECT_FALSE (p.loaded);
    EXPECT_EQ (p.contentKey, 0u);

    EXPECT_EQ (cutPieceLine (p),
               "document: 'Kick.wav' is a piece of a simple cut (same file, same placement) -> keeps the analysis of its file; only "
               "its samples are read, no pair / spectrum analysis");
}

} // namespace
} // namespace kvn
