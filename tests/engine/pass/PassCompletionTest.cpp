/*
 * Checks what the engine does at the end of an analysis pass: whether it comes to rest or queues
 * another pass, and what it commits, restores or reports then. The fixture sets up two tracks with
 * the same drums, one delayed, and replaces engine services such as the report or the regroup
 * where a test needs to observe or disturb a pass. Each test prepares engine state, calls runPass
 * and reads the state and log left behind. Unreadable audio and a changing document each have
 * their own limit of five requeues in a row.
 */
#include "PassTestSupport.h"

#include "dsp/PhaseFir.h"

namespace kvn
{
namespace
{
using testing::delayed;

/** Two tracks of the drums; the report is a stand-in that records its titles. */
struct PassCompletion : test::PassTest
{
    // Far is the same material 30 samples later and at 0.7 of the level. The report callback keeps
    // each title, so the number and wording of the titles show how the passes ended.
    PassCompletion()
    {
        const auto& m = test::drumMaterial();
        addTrackWith ("Close", m.drums, m.rate);
        addTrackWith ("Far", delayed (m.drums, 30.0, 0.7), m.rate);
        engine.services.logAlignmentReport = [this] (AlignmentEngine&, const juce::String& title) { titles.push_back (title); };
    }

    std::vector<juce::String> titles;
};

TEST_F (PassCompletion, ACleanPassCompletesWithItsStamps)
{
    runPass();
    EXPECT_EQ (titles, (std::vector<juce::String>{ "analysis done, results frozen" }));
    // On the test clock every stage takes no time.
    EXPECT_EQ (linesWith ("analysis timing: read 0.0 s, pairs 0.0 s, dynamic windows 0.0 s, spectral 0.0 s").size(), 1u);
    EXPECT_TRUE (engine.analysisAtRest);
    EXPECT_TRUE (engine.analysedOnce);
    EXPECT_FALSE (engine.analysisRequested);
    EXPECT_FALSE (engine.analysisRunning);
    EXPECT_EQ (engine.readRetryPasses, 0);
    // Only the shape of the text is compared, because its digits depend on the time.
    EXPECT_TRUE (engine.analysisTimeText.matchesWildcard ("??.??.???? ??:??", false)) << engine.analysisTimeText;
    EXPECT_GE (engine.overallProgress.load(), 0.97);
    const auto firstEnd = engine.firstAnalysisEndMs;
    EXPECT_EQ (firstEnd, os::millisecondCounter());

    // A second completed pass leaves the end of the first one alone.
    clock.advanceMs (40000);
    {
        const juce::ScopedLock lock (engine.mainLock);
        // Marks the object as changed for the second pass, which has to clear the flag again. The
        // inner block releases the lock before that pass starts.
        object ("Far").movedSinceAnalysis = true;
    }
    runPass();
    EXPECT_EQ (titles.size(), 2u);
    // The clock is 40 seconds further on, so an overwritten end time would show up here.
    EXPECT_EQ (engine.firstAnalysisEndMs, firstEnd);
    for (const auto& [region, s] : engine.objects)
    {
        EXPECT_TRUE (s.analysedPlacementKnown);
        EXPECT_FALSE (s.movedSinceAnalysis);
    }
}

// Passes one to five ask for another try and count up to 5; the sixth gives up, sets the count
// back to 0 and comes to rest with the object still unreadable. The report title is the same for
// all six.
TEST_F (PassCompletion, UnreadableAudioRequeuesFiveTimesInARowThenCompletes)
{
    host.faultsOf (sourceIds["Far"]).failReads = true;
    for (int pass = 1; pass <= 6; ++pass)
    {
        runPass();
        EXPECT_EQ (titles.back(), "analysis (some objects not readable yet)") << pass;
        if (pass <= 5)
        {
            EXPECT_TRUE (engine.analysisRequested) << pass;
            // The retry is stamped with the current time, whereas a document change stamps its
            // request with 0.
            EXPECT_EQ (engine.requestTimeMs, os::millisecondCounter()) << pass;
            EXPECT_EQ (engine.readRetryPasses, pass);
            EXPECT_FALSE (engine.analysisAtRest);
        }
        // Cleared by hand, so that the next round proves that its own pass made the request.
        engine.analysisRequested = false;
        clock.advanceMs (6000);
    }
    EXPECT_EQ (engine.readRetryPasses, 0);
    EXPECT_TRUE (engine.analysisAtRest);
    EXPECT_TRUE (linesWith ("document changed during this pass").empty());
}

/** File delays as a regroup leaves them, and older committed ones. */
struct FileDelays
{
    // latest is the key of the file under test and is present in both maps, with 30.0 as the new
    // delay and -4.0 as the committed one. older exists only among the committed records and shows
    // whether other keys survive.
    FileDelayKey latest, older;
    FileDelayRecord record, stale;

    FileDelays (AlignmentEngine& engine, ara::ARARegionSequence* track, const juce::String& fileKey)
        : latest{ track, nullptr, fileKey }
        , older{ track, nullptr, "an earlier file" }
    {
        record.delay = 30.0;
        record.pieceCount = 2;
        stale.delay = -4.0;
        const juce::ScopedLock lock (engine.mainLock);
        engine.updateSuggested = true;
        engine.fileDelayRecords = { { latest, record } };
        engine.committedFileDelayRecords = { { latest, stale }, { older, stale } };
    }
};

TEST_F (PassCompletion, ACompletedPassClearsTheUpdateNoteAndCommitsTheLatestFileDelays)
{
    const FileDelays r (engine, object ("Far").track, juce::String (object ("Far").sourceId));
    runPass();
    EXPECT_FALSE (engine.updateSuggested);
    // Every file delay of the pass's last regroup overwrites its key; others stay.
    ASSERT_FALSE (engine.fileDelayRecords.empty());
    // The comparison uses the records the engine holds after the pass, not the ones put in before,
    // since a regroup may have renewed them. The check for an empty map above keeps this loop from
    // passing without comparing anything.
    for (const auto& [key, record] : engine.fileDelayRecords)
    {
        ASSERT_EQ (engine.committedFileDelayRecords.count (key), 1u) << key.fileKey;
        EXPECT_EQ (engine.committedFileDelayRecords.at (key).delay, record.delay) << key.fileKey;
        EXPECT_EQ (engine.committedFileDelayRecords.at (key).pieceCount, record.pieceCount) << key.fileKey;
    }
    ASSERT_EQ (engine.committedFileDelayRecords.count (r.older), 1u);
    EXPECT_EQ (engine.committedFileDelayRecords.at (r.older).delay, -4.0);
}

// Giving up on the sixth pass counts as completion for the update note, which is cleared, but not
// for the file delays: the committed -4.0 is not replaced by the 30.0 put in beforehand.
TEST_F (PassCompletion, APassCompletedWithAnUnreadableObjectLeavesTheCommittedFileDelays)
{
    const FileDelays r (engine, object ("Far").track, juce::String (object ("Far").sourceId));
    host.faultsOf (sourceIds["Far"]).failReads = true;
    for (int pass = 1; pass <= 6; ++pass)
    {
        runPass();
        EXPECT_EQ (engine.analysisAtRest, pass == 6) << pass;
        EXPECT_EQ (engine.updateSuggested, pass < 6) << pass;
        engine.analysisRequested = false;
        clock.advanceMs (6000);
    }
    ASSERT_EQ (engine.committedFileDelayRecords.size(), 2u);
    EXPECT_EQ (engine.committedFileDelayRecords.at (r.latest).delay, -4.0);
    EXPECT_EQ (engine.committedFileDelayRecords.at (r.older).delay, -4.0);
}

TEST_F (PassCompletion, ADocumentChangedDuringThePassQueuesAnotherAtOnce)
{
    // Raising the change count from within the regroup makes the document look different at the
    // end of the pass from how it looked at the start.
    engine.services.regroup = [] (AlignmentEngine& e) { ++e.modelChangeCount; };
    // A count of retries already under way has to survive, because a changed document is not a
    // failed read.
    engine.readRetryPasses = 2;
    runPass();
    EXPECT_EQ (
        linesWith ("analysis: document changed during this pass \xe2\x80\x94 queuing another analysis (overall bar stays up)").size(), 1u);
    EXPECT_TRUE (engine.analysisRequested);
    EXPECT_EQ (engine.requestTimeMs, 0u);
    EXPECT_EQ (engine.readRetryPasses, 2);
    // The first analysis does not count as ended while another pass is queued, although the report
    // already has its title.
    EXPECT_EQ (engine.firstAnalysisEndMs, 0u);
    EXPECT_EQ (titles, (std::vector<juce::String>{ "analysis done, results frozen" }));
    // The bar stays up for the next pass, which goes on from where it stands.
    EXPECT_TRUE (engine.progressCarriesOver.load());
    const auto bar = engine.overallProgress.load();
    EXPECT_GE (bar, 0.97);

    engine.services.regroup = nullptr;
    double lowest = 1.0;
    // Reads the progress in the middle of the second pass. The smallest value seen must not fall
    // below where the first pass left the bar.
    engine.services.runSpectralPhaseStage = [&] (AlignmentEngine& e, bool) { lowest = std::min (lowest, e.overallProgress.load()); };
    runPass();
    EXPECT_GE (lowest, bar);
}

TEST_F (PassCompletion, AGroupedTrackWithNothingToDrawIsRecalculatedOnce)
{
    // Both tracks end up in group 0 with a row that claims a result but has no curve. Close is the
    // reference and is left alone; Far is the one to be recalculated.
    engine.services.regroup = [] (AlignmentEngine& e)
    {
        for (auto& [track, state] : e.tracks)
        {
            state.alignment.group = 0;
            state.alignment.inGroup = true;
            state.alignment.isReference = state.name == "Close";
            ObjectRow row;
            row.hasResult = true;
            state.rows = { row };
        }
    };
    runPass();
    const auto line = "track 'Far': nothing to draw after the analysis (no spectrum curve) -> recalculated automatically once";
    EXPECT_EQ (linesWith (line).size(), 1u);
    EXPECT_EQ (linesWith ("user: recalculate TRACK 'Far'").size(), 1u);
    EXPECT_TRUE (engine.analysisRequested);
    EXPECT_EQ (engine.passRecord.autoRecalculatedTracks.size(), 1u);

    // The regroup leaves the same state again, but the line count stays at one: a track that was
    // already recalculated automatically is not queued again, which would otherwise go on without
    // end.
    runPass();
    EXPECT_EQ (linesWith (line).size(), 1u);
}

} // namespace
} // namespace kvn

namespace kvn
{
namespace
{
// The counter for document changes works like the one for failed reads: five requests, then the
// sixth pass comes to rest despite the change and the counter returns to 0.
TEST_F (PassCompletion, ADocumentThatKeepsChangingIsRequeuedOnlyFiveTimesInARow)
{
    // Every pass sees the document change, as with a host that edits on every update.
    engine.services.regroup = [] (AlignmentEngine& e) { ++e.modelChangeCount; };
    for (int pass = 1; pass <= 6; ++pass)
    {
        // Cleared before each pass, so the flag read afterwards is that pass's own answer.
        engine.analysisRequested = false;
        runPass();
        EXPECT_EQ (engine.analysisRequested, pass <= 5) << pass;
        {
            const juce::ScopedLock lock (engine.mainLock);
            object ("Far").movedSinceAnalysis = true;
        }
    }
    EXPECT_EQ (linesWith ("document changed during this pass").size(), 5u);
    EXPECT_TRUE (engine.analysisAtRest);
    EXPECT_EQ (engine.passRecord.changedRequeues, 0);
}

} // namespace
} // namespace kvn

namespace kvn
{
namespace
{
// One snapshot with both results stored leads to two compare runs but to one track in the log
// line. Only the run whose kind matches activeResultSet, here 1, is selected when it is done.
TEST_F (PassCompletion, SavedSnapshotsQueueCompareRunsThatRecomputeThem)
{
    AlignmentEngine::SnapRec snap;
    snap.activeResultSet = 1;
    snap.liveStored = 1;
    snap.attackStored = 1;
    snap.heard.ranges = { { 4800, 96000 } };
    engine.restoredSnapshots[object ("Far").sourceId] = snap;
    engine.restoredSnapshots["no-such-source"] = snap;
    runPass();

    EXPECT_EQ (linesWith ("results: 1 track(s) get their saved live / attack results back (recomputed from the saved heard time)").size(),
               1u);
    const juce::ScopedLock lock (engine.mainLock);
    ASSERT_EQ (engine.comparePassQueue.size(), 2u);
    // The attack request first, then the live one with the saved heard ranges.
    EXPECT_EQ (engine.comparePassQueue[0].kind, 2);
    EXPECT_FALSE (engine.comparePassQueue[0].selectWhenDone);
    EXPECT_EQ (engine.comparePassQueue[1].kind, 1);
    EXPECT_TRUE (engine.comparePassQueue[1].selectWhenDone);
    EXPECT_EQ (engine.comparePassQueue[1].heard.ranges, snap.heard.ranges);
    // The saved ranges also return to the track itself, not only to the queued request.
    EXPECT_EQ (engine.heardMasks[object ("Far").track].ranges, snap.heard.ranges);
    // A snapshot of a source the document does not hold stays for later.
    EXPECT_EQ (engine.restoredSnapshots.size(), 1u);
    EXPECT_EQ (engine.restoredSnapshots.count ("no-such-source"), 1u);
}

} // namespace
} // namespace kvn

namespace kvn
{
namespace
{
// A saved record is used when a live flag is set and is removed either way. The live result
// becomes the active one of its track, while the state the pass produced is put aside in the ARA
// slot first, so both remain available.
TEST_F (PassCompletion, OldSavedLiveResultsAreGivenBackOnceAsTheLiveResultSet)
{
    SavedLiveRecord far;
    far.liveFlagA = true;
    far.hasResult = true;
    far.result.lag = 5.5;
    far.result.polarity = -1;
    far.result.confidence = 0.75;
    engine.savedLiveRecords[object ("Far").sourceId] = far;
    // Both live flags clear: dropped without effect.
    SavedLiveRecord close = far;
    // Copying the valid record and clearing one flag shows that the flag alone makes the
    // difference.
    close.liveFlagA = false;
    engine.savedLiveRecords[object ("Close").sourceId] = close;
    runPass();

    EXPECT_EQ (linesWith ("live-in-ara: old saved live result on 'Far' delay 5.500 smp pol -1").size(), 1u);
    EXPECT_EQ (linesWith ("old saved live result on 'Close'").size(), 0u);
    EXPECT_TRUE (engine.savedLiveRecords.empty());

    const juce::ScopedLock lock (engine.mainLock);
    const auto& t = engine.tracks[object ("Far").track];
    EXPECT_EQ (t.settings.resultSlot, liveResultSlot);
    EXPECT_TRUE (t.shiftMeasured);
    EXPECT_EQ (t.shift, 5.5);
    EXPECT_EQ (t.polarity, -1);
    // A delay of 5.5 samples with inverted polarity is not in phase; the 0.2 samples with polarity
    // 1 in the next test are.
    EXPECT_FALSE (t.inPhase);
    const auto& slots = engine.storedResults[object ("Far").track];
    EXPECT_EQ (slots[liveResultSlot].statusText, "live analysis (from the project)");
    // The ARA set keeps the track as the pass left it (this fixture's
    // stand-in regroup analyses nothing), not the live result given back.
    const auto& ara = slots[araResultSlot];
    EXPECT_EQ (ara.trackState.name, "Far");
    EXPECT_FALSE (ara.holdsResult);
    EXPECT_FALSE (ara.trackState.shiftMeasured);
    EXPECT_EQ (ara.trackState.settings.resultSlot, araResultSlot);
    ASSERT_EQ (ara.storedObjects.size(), 1u);
    // The stored copy must date from before the live delay was written to the object, which itself
    // holds 5.5 by now.
    EXPECT_NE (ara.storedObjects.begin()->second.objectDelay, 5.5);
    EXPECT_EQ (object ("Far").objectDelay, 5.5);
    EXPECT_EQ (object ("Far").spectralKey0, 2u);
    EXPECT_EQ (engine.tracks[object ("Close").track].settings.resultSlot, araResultSlot);
}

} // namespace
} // namespace kvn

namespace kvn
{
namespace
{
TEST_F (PassCompletion, AnOldSavedLiveCurveShowsItsBandAnglesAndFilter)
{
    // Gives each track one row that points at its object, because the band angles and the curve's
    // state are shown on a row and need one to exist.
    engine.services.regroup = [] (AlignmentEngine& e)
    {
        for (auto& [track, state] : e.tracks)
        {
            ObjectRow row;
            for (const auto& [region, s] : e.objects)
                if (s.track == track)
                    row.region = region;
            state.rows = { row };
        }
    };
    SavedLiveRecord far;
    // Here the other live flag is set alone; either of the two is enough to restore the record.
    far.liveFlagB = true;
    far.hasResult = true;
    far.result.lag = 0.2;
    far.result.polarity = 1;
    far.curve.valid = true;
    far.curve.sampleRate = 48000.0;
    far.curve.usableBins = 500;
    // A flat curve makes the expected value the same in all 48 bands: 0.3 * 180 / pi is about
    // 17.19 degrees.
    far.curve.phase.assign (4097, 0.3);
    engine.savedLiveRecords[object ("Far").sourceId] = far;
    runPass();

    const juce::ScopedLock lock (engine.mainLock);
    const auto& t = engine.tracks[object ("Far").track];
    EXPECT_TRUE (t.inPhase);
    ASSERT_EQ (t.rows.size(), 1u);
    const auto& row = t.rows[0];
    EXPECT_TRUE (row.hasResult);
    ASSERT_EQ (row.phaseBands0.size(), 48u);
    for (const auto band : row.phaseBands0)
        EXPECT_NEAR (band, 0.3 * 180.0 / M_PI, 1e-3);
    const auto& s = object ("Far");
    // The saved curve (a flat 0.3 rad over its usable bins) gets its filter,
    // and the row shows it as a correction.
    ASSERT_NE (s.fir0, nullptr);
    EXPECT_FALSE (s.fir0->taps.empty());
    EXPECT_EQ (s.fir1, s.fir0);
    EXPECT_EQ (row.phaseState0, 1);
    EXPECT_TRUE (row.curveShown0);
    EXPECT_EQ (s.correctionAmount0, 1.0);
}

} // namespace
} // namespace kvn
