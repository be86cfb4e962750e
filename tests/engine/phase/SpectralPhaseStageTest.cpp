/*
 * Runs the spectral phase stage on synthetic noise with a known phase error and checks the
 * filters, delays, keys, log lines and progress it leaves in the engine. A test builds tracks and
 * objects through the fixture, calls runStage and reads back the object state, the log or the
 * rendered output. AllPassPair supplies the usual two microphones, StereoObject a single object
 * whose two channels differ. Changes to objects, tracks and group verdicts are made under
 * engine.mainLock before the stage runs. The log keeps growing from run to run, so a count taken
 * after a second run includes the lines of the first.
 */
#include "PhaseStageFixture.h"
#include "engine/phase/PhaseStageSteps.h"

#include "engine/core/EngineProgress.h"
#include "engine/core/SpareThreads.h"
#include "platform/ara/ARAAudioSourceReader.h"

namespace kvn::testing
{
namespace
{

/** A reference microphone and a second one that hears it all-pass filtered
    and 37 samples later, as the regrouping leaves them (object delay 37). */
struct AllPassPair : PhaseStageFixture
{
    // The order of the addObject calls matters: the log names the objects by it, the reference as
    // 'file1' and the other as 'file2'. The delay passed for the second object equals the one put
    // into its audio, so only the all-pass remains for the stage to correct.
    void build (double rate, double seconds = 20.0, std::initializer_list<double> allPassHz = { 180.0, 700.0 })
    {
        // The parameter hides the field of the same name, and the tests read the field after build
        // returns.
        this->rate = rate;
        const int n = (int) (seconds * rate);
        referenceSignal = PhaseSignals::noise (n, 7);
        const auto filtered = PhaseSignals::allPass (referenceSignal, rate, allPassHz);
        referenceTrack = addTrack ("Kick In", true, rate);
        otherTrack = addTrack ("Kick Out", false, rate);
        reference = addObject (referenceTrack, { referenceSignal }, rate);
        other = addObject (otherTrack, { PhaseSignals::delayed (filtered, 37) }, rate, 37.0);
    }

    double rate = 48000.0;
    // Kept after build because the phase of the rendered output is measured against this dry
    // signal.
    std::vector<float> referenceSignal;
    ara::ARARegionSequence* referenceTrack = nullptr;
    ara::ARARegionSequence* otherTrack = nullptr;
    ara::ARAPlaybackRegion* reference = nullptr;
    ara::ARAPlaybackRegion* other = nullptr;
};

struct AllPassAtRate
    : AllPassPair
    , ::testing::WithParamInterface<double>
{
};

TEST_P (AllPassAtRate, FilterBringsThePhaseDifferenceBackToNearZeroOnTheRenderedOutput)
{
    build (GetParam());
    // Rendered before the stage has run, this gives the uncorrected phase difference. The check
    // that it exceeds 40 degrees keeps the test from passing on material that needed no
    // correction.
    const double before = meanPhaseDegrees (referenceSignal, render (other, 0), rate, 100.0, 1500.0);

    runStage();

    ASSERT_NE (object (other).fir0, nullptr);
    // Only the second microphone is corrected; the reference stays as it is.
    EXPECT_EQ (object (reference).fir0, nullptr);
    const double after = meanPhaseDegrees (referenceSignal, render (other, 0), rate, 100.0, 1500.0);
    EXPECT_GT (before, 40.0);
    EXPECT_LT (after, 6.0) << "before " << before;

    const auto log = logText();
    // The source range is logged in samples, so its end follows the rate: 20 s at 44100 Hz end at
    // 882000, at 96000 Hz at 1920000.
    EXPECT_EQ (
        countOf (log, "spectral phase 'file2' @0.000 s src 0.." + std::to_string ((int) (20.0 * rate)) + " vs 'file1' @0.000 s src 0.."),
        1u);
    EXPECT_EQ (countOf (log, ": APPLY: coherence "), 1u);
    EXPECT_EQ (countOf (log, "spectral phase filters updated"), 1u);
}

INSTANTIATE_TEST_SUITE_P (Rates, AllPassAtRate, ::testing::Values (44100.0, 48000.0, 96000.0));

// The second microphone is a pure copy 37 samples late and its object delay is 37 as well, so no
// phase difference is left over.
TEST_F (AllPassPair, ACopyThatAlreadyMatchesIsNotNeededAndGetsNoFilter)
{
    rate = 48000.0;
    const int n = (int) (20.0 * rate);
    referenceSignal = PhaseSignals::noise (n, 11);
    referenceTrack = addTrack ("Snare Top", true);
    otherTrack = addTrack ("Snare Bottom", false);
    reference = addObject (referenceTrack, { referenceSignal }, rate);
    other = addObject (otherTrack, { PhaseSignals::delayed (referenceSignal, 37) }, rate, 37.0);

    runStage();

    const auto log = logText();
    EXPECT_EQ (countOf (log, ": NOT NEEDED: phase already matches (coherence "), 1u) << log;
    EXPECT_EQ (countOf (log, "APPLY"), 0u);
    EXPECT_EQ (countOf (log, "spectral filter 'file2' @0.000 s src 0..960000 on 'Snare Bottom' id file2: cross off -> render: L none"), 1u);
    EXPECT_EQ (object (other).fir0, nullptr);
    // Declining the correction still keeps the measurement: the filter and the correction flag are
    // absent, measure0 is not.
    EXPECT_FALSE (object (other).ownCorrection0);
    EXPECT_NE (object (other).measure0, nullptr);
}

TEST_F (AllPassPair, ASecondRunOverUnchangedMaterialReadsAndLogsNothing)
{
    build (48000.0);
    runStage();
    const auto firstLog = logText();
    const auto reads = host.getNumReads (regionSources.at (other)) + host.getNumReads (regionSources.at (reference));
    // Compared after the second run to show that the object still holds the same filter and not a
    // newly designed one.
    const auto filter = object (other).fir0;

    runStage();

    EXPECT_EQ (logText(), firstLog);
    EXPECT_EQ (host.getNumReads (regionSources.at (other)) + host.getNumReads (regionSources.at (reference)), reads);
    EXPECT_EQ (object (other).fir0, filter);
}

// Clearing the key and the curve on the object makes the stage look for its result again. The
// material is unchanged, so the result has to come back under the same key without any audio being
// read.
TEST_F (AllPassPair, AMeasurementInTheCacheOpensNoReader)
{
    build (48000.0);
    runStage();
    const auto key = object (other).spectralKey0;
    const auto curve = object (other).curve0;
    const auto reads = host.getNumReads (regionSources.at (other)) + host.getNumReads (regionSources.at (reference));
    {
        const juce::ScopedLock lock (engine.mainLock);
        object (other).spectralKey0 = 0;
        object (other).curve0 = {};
    }
    int readersOpened = 0;
    // Counts every request for a reader and hands out none, so a measurement from the audio could
    // not succeed here.
    engine.services.makeSourceReader = [&] (ara::ARAAudioSource*)
    {
        ++readersOpened;
        return std::unique_ptr<juce::AudioFormatReader>();
    };

    runStage();

    EXPECT_EQ (readersOpened, 0);
    EXPECT_EQ (host.getNumReads (regionSources.at (other)) + host.getNumReads (regionSources.at (reference)), reads);
    EXPECT_EQ (object (other).spectralKey0, key);
    EXPECT_EQ (object (other).curve0.phase, curve.phase);
    // One line from each run: the cached result is applied and logged like a fresh one.
    EXPECT_EQ (countOf (logText(), ": APPLY: coherence "), 2u);
}

TEST_F (AllPassPair, UnreadableAudioKeepsTheEarlierResultAndIsMeasuredAgainLater)
{
    build (48000.0);
    runStage();
    const auto key = object (other).spectralKey0;
    const auto filter = object (other).fir0;
    ASSERT_NE (filter, nullptr);
    {
        const juce::ScopedLock lock (engine.mainLock);
        // A quarter of a sample more delay makes the stored result out of date, so the next run
        // has to measure again.
        object (other).objectDelay = 37.25;
    }
    host.setSampleAccess (regionSources.at (other), false);

    runStage();

    EXPECT_EQ (countOf (logText(), ": audio not readable -> no correction"), 1u);
    // The old key stays with the old result. Had the failed attempt stored the new key, the last
    // run would take the object as up to date and never measure it at the new delay.
    EXPECT_EQ (object (other).spectralKey0, key);
    EXPECT_TRUE (object (other).ownCorrection0);
    EXPECT_NE (object (other).measure0, nullptr);

    host.setSampleAccess (regionSources.at (other), true);
    runStage();

    EXPECT_NE (object (other).spectralKey0, key);
    EXPECT_EQ (countOf (logText(), ": APPLY: coherence "), 2u);
}

TEST_F (AllPassPair, AMidSideObjectLosesItsWholeCrossCorrectionAndIsReportedOnce)
{
    build (48000.0);
    runStage();
    ASSERT_NE (object (other).fir0, nullptr);
    {
        const juce::ScopedLock lock (engine.mainLock);
        // Reason 7 is what the stage reports as a Mid/Side pair. It is set after a first run, so
        // there is a complete correction to take away.
        object (other).lrResult.reason = 7;
    }

    runStage();
    // Run twice on purpose: the single log line expected below shows that the second run does not
    // report the pair again.
    runStage();

    const auto& o = object (other);
    EXPECT_EQ (countOf (logText(), "   spectral phase 'file2': Mid/Side pair -> no spectral phase correction (M and S are not compared)"),
               1u);
    // The key holds the fixed value 3 here and not 0, so this outcome can be told from an object
    // that has not been measured.
    EXPECT_EQ (o.spectralKey0, 3u);
    EXPECT_EQ (o.measure0, nullptr);
    EXPECT_EQ (o.measure0AsMeasured, nullptr);
    EXPECT_FALSE (o.ownCorrection0);
    EXPECT_EQ (o.fir0, nullptr);
    EXPECT_EQ (o.spectralDelayAdd, 0.0);
    RegionRenderParams p;
    ASSERT_TRUE (renderParamsOf (other, p));
    // Only the object delay is left, with its sign turned: 37 samples late is rendered as -37.
    EXPECT_EQ (p.delay0, -37.0);
}

// A verdict of the group check can take the filter away again. The spectral delay must go with it,
// which leaves the hand trim and the object delay to place the object.
TEST_F (AllPassPair, ADroppedFilterLeavesNoFilterNoFilterTrimAndNoSpectralDelay)
{
    build (48000.0);
    {
        const juce::ScopedLock lock (engine.mainLock);
        track (otherTrack).settings.manualTrim = 3.0f;
    }
    runStage();
    ASSERT_NE (object (other).fir0, nullptr);
    ASSERT_TRUE (object (other).useSpectralDelay);
    {
        const juce::ScopedLock lock (engine.mainLock);
        auto& verdict = engine.groupChecks.filterChecks[otherTrack];
        // The verdict counts only while its key matches the track's present settings, so the key
        // is computed here, after the trim has been set and the stage has run.
        verdict.key = spectralSettingsKey (engine, otherTrack, track (otherTrack));
        verdict.noFilter = true;
    }

    runStage();

    const auto& o = object (other);
    EXPECT_EQ (o.fir0, nullptr);
    EXPECT_FALSE (o.useSpectralDelay);
    EXPECT_EQ (o.correctionAmount0, 0.0);
    EXPECT_EQ (countOf (logText(), "on 'Kick Out' id file2: cross off -> render: L none"), 1u);
    RegionRenderParams p;
    ASSERT_TRUE (renderParamsOf (other, p));
    EXPECT_EQ (p.fir0, nullptr);
    // The trim of 3 samples and the object delay of 37 add up to -40, with no share from the
    // filter.
    EXPECT_EQ (p.delay0, -3.0 - 37.0);
}

// With an analysis marked as running, an unforced call must leave the keys, the log and the
// progress of that analysis untouched.
TEST_F (AllPassPair, AnUnforcedCallWhileAnAnalysisRunsDoesNothing)
{
    build (48000.0);
    engine.analysisRunning = true;
    engine.progress = 0.25;

    runStage (false);

    EXPECT_EQ (object (other).spectralKey0, 0u);
    EXPECT_EQ (engine.progress.load(), 0.25);
    EXPECT_EQ (logText().find ("spectral"), std::string::npos);
}

TEST_F (AllPassPair, AForcedCallClosesItsProgressPhaseAlsoWithoutWork)
{
    build (48000.0);
    runStage();
    {
        const juce::ScopedLock lock (engine.progressLock);
        // Starts the next progress phase at one half, so that the end value shows how far the call
        // moves the bar.
        engine.progressBase = 0.5;
    }
    engine.overallProgress = 0.5;

    runStage();

    // The phase spans the remaining half and the stage closes it at 97 percent: 0.5 + 0.5 * 0.97 =
    // 0.985.
    EXPECT_NEAR (engine.overallProgress.load(), 0.5 + 0.5 * 0.97, 1e-12);
}

TEST_F (PhaseStageFixture, AStopDuringTheThirdOfFiveItemsKeepsTheFirstTwoAndEndsTheStage)
{
    // The items one after another, so that "the third" is the third started;
    // side by side, the items finished before the stop are kept in order the same way.
    const struct RestoreLimit
    {
        // limitSpareThreads returns the limit it replaces. The destructor puts that limit back
        // even when an ASSERT leaves the test early, so later tests keep their helpers.
        int helpers;
        ~RestoreLimit() { limitSpareThreads (helpers); }
    } restore{ limitSpareThreads (0) };
    const double rate = 48000.0;
    const auto signal = PhaseSignals::noise ((int) (6.0 * rate), 17);
    const auto others = addReferenceAndFiveAllPassMicrophones (signal, rate);
    std::vector<double> progressAtItem;
    int opened = 0;
    engine.services.makeSourceReader = [&] (ara::ARAAudioSource* source) -> std::unique_ptr<juce::AudioFormatReader>
    {
        // Each item opens two readers, its own and the reference's. The even counts are therefore
        // the first reader of an item, and the progress is noted once per item.
        if (opened++ % 2 == 0)
            progressAtItem.push_back (engine.progress.load());
        // The fifth reader is the first one of the third item: items one and two have used readers
        // 1 to 4. The reader is still handed out, so the stop is met in the middle of a
        // measurement.
        if (opened == 5)
            engine.stopFlag = true;
        return std::make_unique<ara::ARAAudioSourceReader> (source);
    };

    runStage (false);

    std::vector<std::uint64_t> keys;
    int filtered = 0;
    for (auto* region : others)
    {
        keys.push_back (object (region).spectralKey0);
        filtered += object (region).fir0 != nullptr ? 1 : 0;
    }
    std::sort (keys.begin(), keys.end());
    // Items three, four and five have no key: the third was broken off and the last two were not
    // started.
    EXPECT_EQ (std::count (keys.begin(), keys.end(), 0u), 3);
    // Even the two measured items have no filter, because the stop ends the stage before filters
    // are designed.
    EXPECT_EQ (filtered, 0);
    // Five items take a fifth of the progress each, so the three that started did so at 0, 0.2 and
    // 0.4.
    EXPECT_EQ (progressAtItem, (std::vector<double>{ 0.0, 0.2, 0.4 }));
    const auto log = logText();
    EXPECT_EQ (countOf (log, ": APPLY: coherence "), 2u);
    EXPECT_EQ (countOf (log, "spectral filter '"), 0u);
}

TEST_F (PhaseStageFixture, FiltersDesignedSideBySideAreThoseOfOneThread)
{
    const double rate = 48000.0;
    const auto signal = PhaseSignals::noise ((int) (6.0 * rate), 17);
    const auto others = addReferenceAndFiveAllPassMicrophones (signal, rate);
    runStage();

    // The designs the stage wrote, asked for again on 0, 1 and 7 helpers.
    std::vector<phase::ObjectFilterJob> jobs;
    std::map<ara::ARAPlaybackRegion*, std::vector<float>> written;
    {
        const juce::ScopedLock lock (engine.mainLock);
        for (auto* region : others)
        {
            auto& o = engine.objects.at (region);
            ASSERT_NE (o.fir0, nullptr);
            // The taps are copied as the yardstick for the designs made again below.
            written[region] = o.fir0->taps;
            // An amount that no design produces makes the filter look out of date, so
            // collectFilterJobs lists every object again. Without it the objects would count as
            // finished and there would be no jobs to compare.
            o.correctionAmount0 = -1.0;
        }
        jobs = phase::collectFilterJobs (engine);
    }
    ASSERT_EQ (jobs.size(), others.size());
    const struct RestoreLimit
    {
        int helpers;
        ~RestoreLimit() { limitSpareThreads (helpers); }
    } restore{ limitSpareThreads (0) };
    // No helper is the plain serial case, one helper has to share the five jobs, and seven are
    // more than there are jobs.
    for (const int helpers : { 0, 1, 7 })
    {
        limitSpareThreads (helpers);
        std::vector<phase::ObjectFilterResult> results;
        ASSERT_TRUE (phase::designFilterJobs (engine, jobs, results)) << helpers;
        ASSERT_EQ (results.size(), jobs.size()) << helpers;
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            // Results must come back in the order of the jobs, whichever thread finishes first.
            EXPECT_EQ (results[i].region, jobs[i].region) << helpers;
            ASSERT_NE (results[i].filterLeft, nullptr) << helpers;
            // The taps must be equal to the last bit, with no tolerance, so the number of threads
            // cannot change the sound.
            EXPECT_EQ (results[i].filterLeft->taps, written[jobs[i].region]) << helpers << ", job " << i;
        }
    }
}

TEST_F (AllPassPair, AStopRequestedBeforeTheLaterStepsLeavesTheFiltersAlone)
{
    build (48000.0);
    int reads = 0;
    engine.services.makeSourceReader = [&] (ara::ARAAudioSource* source) -> std::unique_ptr<juce::AudioFormatReader>
    {
        // The stop arrives with the second reader, that is while the only item is being measured.
        // The item must then store no key, and the design and log steps after it must not run.
        if (++reads == 2)
            engine.stopFlag = true;
        return std::make_unique<ara::ARAAudioSourceReader> (source);
    };

    runStage();

    EXPECT_EQ (object (other).spectralKey0, 0u);
    EXPECT_EQ (object (other).fir0, nullptr);
    EXPECT_EQ (logText().find ("spectral"), std::string::npos);
}

TEST_F (AllPassPair, ADelayTheRegroupingMissedBySamplesIsTakenByTheSpectrumAndPlayed)
{
    rate = 48000.0;
    const int n = (int) (20.0 * rate);
    referenceSignal = PhaseSignals::noise (n, 3);
    referenceTrack = addTrack ("Tom In", true);
    otherTrack = addTrack ("Tom Out", false);
    reference = addObject (referenceTrack, { referenceSignal }, rate);
    // The audio is 37 samples late but the object delay says 31, which leaves 6 samples for the
    // stage to find. That lies within the 0.3 ms it searches, 14.4 samples at 48000 Hz.
    other = addObject (otherTrack, { PhaseSignals::delayed (PhaseSignals::allPass (referenceSignal, rate, { 120.0 }), 37) }, rate, 31.0);
    // The snapshot is written only while the render is not frozen, and this test reads the new
    // delay and filter from it.
    engine.renderFrozen = false;
    // With the window in Russian: the log is English all the same.
    englishUi = false;

    runStage();

    const auto& o = object (other);
    EXPECT_EQ (o.spectralDelayAdd, 6.0);
    ASSERT_NE (o.fir0, nullptr);
    ASSERT_EQ (engine.renderSnapshot.count (other), 1u);
    // Both parts together give the true delay: -31 - 6 = -37.
    EXPECT_EQ (engine.renderSnapshot.at (other).delay0, -31.0 - o.spectralDelayAdd);
    EXPECT_EQ (engine.renderSnapshot.at (other).fir0, o.fir0);
    EXPECT_EQ (countOf (logText(), "   ж: refining the delay by spectrum 'file2' (Tom Out, 56 neighbours +-0.3 ms): TAKEN "), 1u);
    EXPECT_EQ (countOf (logText(), "   ж: checked 1 measurement(s), delay refined in 1"), 1u);
    EXPECT_LT (meanPhaseDegrees (referenceSignal, render (other, 0), rate, 100.0, 1500.0), 6.0);
}

TEST_F (AllPassPair, PiecesOfOneFileShareOneCurveAndOneFilter)
{
    build (48000.0);
    // A second piece cut from the same file, 10 s in and with the same delay, so one filter can
    // serve both pieces.
    const auto piece = addPiece (other, "second piece", 10 * 48000, 10 * 48000, 6 * 48000, 37.0);

    runStage();

    const auto log = logText();
    EXPECT_EQ (countOf (log, "   phase 'second piece' @10.000 s: one filter per file -> from 'file2' @0.000 s"), 1u) << log;
    EXPECT_EQ (countOf (log, "   phase filters: 0 L/R and 1 cross-track piece(s) use their file's filter"), 1u);
    EXPECT_EQ (countOf (log, "   spectrum: one curve per track 'Kick Out' (cross, 2 measured of 2 objects): coherence "), 1u);
    EXPECT_EQ (countOf (log, "spectral filters: one per group with the same delay (1 object(s) took the most reliable one)"), 1u);
    ASSERT_NE (object (other).fir0, nullptr);
    EXPECT_EQ (object (piece).fir0, object (other).fir0);
    EXPECT_EQ (object (piece).measure0, object (other).measure0);
    // Sharing replaces measure0 on both pieces, while each keeps its own measurement in
    // measure0AsMeasured.
    EXPECT_NE (object (piece).measure0AsMeasured, object (other).measure0AsMeasured);

    // The shared results must count as up to date for both pieces, or each run would measure and
    // log them again.
    runStage();
    EXPECT_EQ (logText(), log);
}

TEST_F (AllPassPair, AWeakReferenceGivesWayToANearerCoherentMic)
{
    rate = 48000.0;
    const int n = (int) (20.0 * rate);
    const auto source = PhaseSignals::noise (n, 21);
    referenceTrack = addTrack ("Room", true);
    otherTrack = addTrack ("Tom Out", false);
    const auto nearerTrack = addTrack ("Tom In", false);
    // Noise from another seed has nothing in common with the tom, so the reference is too weak to
    // correct against. The nearer mic, added last as 'file3', carries the tom's own source.
    reference = addObject (referenceTrack, { PhaseSignals::noise (n, 22) }, rate);
    other = addObject (otherTrack, { PhaseSignals::delayed (PhaseSignals::allPass (source, rate, { 300.0 }), 37) }, rate, 37.0);
    const auto nearer = addObject (nearerTrack, { source }, rate);
    {
        const juce::ScopedLock lock (engine.mainLock);
        object (nearer).hasObjectDelay = true;
    }

    runStage();

    const auto& o = object (other);
    const auto log = logText();
    EXPECT_EQ (countOf (log, "   spectral phase 'file2': vs 'file1' too weak (coherence "), 1u) << log;
    EXPECT_EQ (countOf (log, ") -> using nearer coherent mic 'file3' (coherence 1.00, gain "), 1u);
    ASSERT_NE (o.fir0, nullptr);
    EXPECT_TRUE (o.ownCorrection0);
    // The object keeps the key of the pair it was first asked about, the reference, although the
    // correction came from the nearer mic. The next run compares with that same key and finds
    // nothing to do.
    EXPECT_EQ (o.spectralKey0, phase::crossKey (phase::currentIdentity (o), object (reference), 37.0, 1));
    // The log line, in contrast, carries the key of the nearer mic that was really used, written
    // in lower-case hex.
    EXPECT_EQ (
        countOf (log, " key "
                          + juce::String::toHexString ((juce::int64) phase::crossKey (phase::currentIdentity (o), object (nearer), 37.0, 1))
                                .toLowerCase()
                                .toStdString()
                          + ": APPLY"),
        1u);

    runStage();
    EXPECT_EQ (logText(), log);
}

TEST_F (AllPassPair, OfEquallyCoherentNearerMicsTheFirstInObjectOrderIsTaken)
{
    // The candidates are measured side by side; which of two equal ones
    // finishes first must not decide.
    rate = 48000.0;
    const int n = (int) (20.0 * rate);
    const auto source = PhaseSignals::noise (n, 21);
    referenceTrack = addTrack ("Room", true);
    otherTrack = addTrack ("Tom Out", false);
    reference = addObject (referenceTrack, { PhaseSignals::noise (n, 22) }, rate);
    other = addObject (otherTrack, { PhaseSignals::delayed (PhaseSignals::allPass (source, rate, { 300.0 }), 37) }, rate, 37.0);
    // Three identical candidates, 'file3' to 'file5', give equal coherence, so only the object
    // order can decide between them.
    for (const auto* name : { "Tom In", "Tom In Copy", "Tom In Copy 2" })
    {
        const auto nearer = addObject (addTrack (name, false), { source }, rate);
        const juce::ScopedLock lock (engine.mainLock);
        object (nearer).hasObjectDelay = true;
    }

    runStage();

    // Each copy is weak against the room too and turns to a nearer mic of
    // its own; the tom's line names the first of the three.
    juce::StringArray lines;
    lines.addLines (logText());
    int tomLines = 0;
    // The copies write lines of the same kind for themselves, so only the line of the tom,
    // 'file2', is checked.
    for (const auto& line : lines)
        if (line.contains ("spectral phase 'file2': vs 'file1' too weak"))
        {
            ++tomLines;
            EXPECT_TRUE (line.contains (") -> using nearer coherent mic 'file3' (coherence 1.00, gain ")) << line;
        }
    EXPECT_EQ (tomLines, 1);
}
TEST_F (AllPassPair, ATrackListenedToLiveIsMeasuredOnWhatWasHeard)
{
    struct Case
    {
        double heardFrom, heardTo;
        // Bounds on the frames measured. Hearing 6 s narrows the measurement to one window of
        // about 114 frames. Hearing 0.5 s is too little for that, so all four windows are used,
        // about 456 frames.
        int minFrames, maxFrames;
    };
    // 20 s make four 5 s windows (about 114 frames each); 6 s heard make one.
    for (const auto& c : std::vector<Case>{ { 2.0, 8.0, 100, 130 }, { 2.0, 2.5, 400, 500 } })
    {
        // Each case adds a new pair and points the members at it, so the second case does not find
        // the measurement of the first.
        build (48000.0);
        {
            const juce::ScopedLock lock (engine.mainLock);
            engine.liveTrack = otherTrack;
            engine.liveMask = {};
            // The mask takes a start and a length in samples, not an end: 2 s to 8 s becomes start
            // 96000 and length 288000.
            engine.liveMask.add ((std::int64_t) (c.heardFrom * rate), (std::int64_t) ((c.heardTo - c.heardFrom) * rate));
        }

        runStage();

        ASSERT_NE (object (other).measure0AsMeasured, nullptr);
        EXPECT_GE (object (other).measure0AsMeasured->frames, c.minFrames) << c.heardTo;
        EXPECT_LE (object (other).measure0AsMeasured->frames, c.maxFrames) << c.heardTo;
    }
}

TEST_F (AllPassPair, NoReaderIsMadeForAnObjectTheDocumentHasTakenOut)
{
    build (48000.0);
    std::vector<ara::ARAAudioSource*> opened;
    engine.services.makeSourceReader = [&] (ara::ARAAudioSource* source) -> std::unique_ptr<juce::AudioFormatReader>
    {
        opened.push_back (source);
        {
            // The host removes the reference object while the stage works outside the lock.
            const juce::ScopedLock lock (engine.mainLock);
            // This happens while the first reader, that of the second microphone, is being made.
            // The stage must therefore look the reference up again before it opens a reader for
            // it.
            engine.objects.erase (reference);
        }
        return std::make_unique<ara::ARAAudioSourceReader> (source);
    };

    runStage();

    // A second entry would mean a reader was made for the source of an object no longer in the
    // document.
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened.front(), object (other).audioSource);
    EXPECT_EQ (countOf (logText(), ": audio not readable -> no correction"), 1u);
    // Nothing was measured, so no key is stored and the object remains open for a later run.
    EXPECT_EQ (object (other).spectralKey0, 0u);
}

/** A stereo object on a track of its own whose right channel hears the left
    through an all-pass. */
struct StereoObject : AllPassPair
{
    void buildStereo (int referenceChannel)
    {
        rate = 48000.0;
        const int n = (int) (20.0 * rate);
        referenceSignal = PhaseSignals::noise (n, 5);
        otherTrack = addTrack ("Overheads", false);
        // Held across addObject as well, so the object and its left/right state appear together.
        // The lock is re-entrant, so a nested lock on the same thread does no harm.
        const juce::ScopedLock lock (engine.mainLock);
        // Outside the group there is no reference to compare with, which leaves the left/right
        // correction as the only one.
        track (otherTrack).alignment.inGroup = false;
        track (otherTrack).shiftMeasured = false;
        // Counted from 1: with 1 the left channel is the reference and the right one is corrected,
        // with 2 it is the other way round.
        track (otherTrack).lrReferenceChannel = referenceChannel;
        other = addObject (otherTrack, { referenceSignal, PhaseSignals::allPass (referenceSignal, rate, { 250.0 }) }, rate);
        object (other).lrAnalysed = true;
        object (other).lrState = 2;
    }
};

TEST_F (StereoObject, ItsChannelsGetTheirOwnCorrectionOnTheShiftedChannel)
{
    buildStereo (1);
    // Here the two rendered channels are compared with each other, as no outside reference exists.
    const double before = meanPhaseDegrees (render (other, 0), render (other, 1), rate, 100.0, 1500.0);

    runStage();

    const auto& o = object (other);
    // Names the channel that receives the correction, counted from 1, so 2 goes with a filter in
    // fir1 and none in fir0.
    EXPECT_EQ (o.curveSign, 2);
    EXPECT_EQ (o.fir0, nullptr);
    ASSERT_NE (o.fir1, nullptr);
    const double after = meanPhaseDegrees (render (other, 0), render (other, 1), rate, 100.0, 1500.0);
    EXPECT_GT (before, 20.0);
    EXPECT_LT (after, 4.0) << "before " << before;
    const auto log = logText();
    EXPECT_EQ (countOf (log, "   spectral phase L/R 'file1' @0.000 s src 0..960000 (R vs L): APPLY: coherence "), 1u);
    EXPECT_EQ (countOf (log, "      L/R bass: same rule as a pair of tracks (no extra L/R guard) | bands deg/coh/gain 15-80 "), 1u);
    EXPECT_EQ (countOf (log, ", L/R up to 16000 Hz on R (max "), 1u) << log;
}

/** A stereo pair whose right microphone hears the left one a few samples
    late (with its polarity as given), in a group with a reference
    microphone: the regrouping has placed the reference channel, the
    left/right alignment moves the other one onto it. */
struct AlignedStereoCase
{
    // 1 for left, 2 for right. The other channel is the one moved by the left/right alignment.
    int referenceChannel;
    // How many samples the right channel comes after the left.
    int lagSamples;
    // 1, or -1 when the right channel is turned over.
    int lrPolarity;
};

struct AlignedStereoPair
    : PhaseStageFixture
    , ::testing::WithParamInterface<AlignedStereoCase>
{
};

// The correction against the reference is measured on the channels as they
// play, not on their mean as recorded, which the lag turns into a comb with
// a phase of its own (half the lag, turned over at every notch).
TEST_P (AlignedStereoPair, IsCorrectedOnBothChannelsAsTheyPlay)
{
    const auto c = GetParam();
    const double r = 48000.0;
    const int n = (int) (20.0 * r);
    const auto dry = PhaseSignals::noise (n, 7);
    const auto filtered = PhaseSignals::allPass (dry, r, { 180.0, 700.0 });
    const auto left = PhaseSignals::delayed (filtered, 37);
    auto right = PhaseSignals::delayed (filtered, 37 + c.lagSamples);
    for (auto& v : right)
        v *= (float) c.lrPolarity;
    // With the right channel as reference the left one is moved onto it, so
    // the object's delay is that of the right channel.
    const int delay = c.referenceChannel == 1 ? 37 : 37 + c.lagSamples;
    // For a lag of 5 samples the delay above is 37 with the left channel as reference and 42 with
    // the right one.
    auto* refTrack = addTrack ("Kick In", true);
    auto* pairTrack = addTrack ("Overheads", false);
    addObject (refTrack, { dry }, r);
    auto* pair = addObject (pairTrack, { left, right }, r, delay);
    {
        const juce::ScopedLock lock (engine.mainLock);
        track (pairTrack).lrReferenceChannel = c.referenceChannel;
        auto& o = object (pair);
        // The left/right alignment is not run here; its outcome is written by hand with exactly
        // the lag and polarity put into the audio.
        o.lrAnalysed = true;
        o.lrState = 3;
        o.lrResult.lag = c.lagSamples;
        o.lrResult.polarity = c.lrPolarity;
    }

    runStage();

    const auto& o = object (pair);
    ASSERT_NE (o.fir0, nullptr);
    ASSERT_NE (o.fir1, nullptr);
    // Both channels are held to the limit separately. A filter fitted to only one of them, or to
    // their mean, could leave the other out of phase.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_LT (meanPhaseDegrees (dry, render (pair, channel), r, 100.0, 1500.0), 6.0) << "channel " << channel;
}

// Covers each channel as reference at a lag of 5 samples, and a longer lag of 9 with the right
// channel turned over.
INSTANTIATE_TEST_SUITE_P (Placements, AlignedStereoPair,
                          ::testing::Values (AlignedStereoCase{ 1, 5, 1 }, AlignedStereoCase{ 2, 5, 1 }, AlignedStereoCase{ 1, 9, -1 }));

TEST_F (StereoObject, AHandTrimRefitsTheLeftRightCurveAtTheTrimOfItsChannel)
{
    buildStereo (2);
    {
        const juce::ScopedLock lock (engine.mainLock);
        // The half sample cannot be met by moving whole samples, so the trim has to enter the fit
        // of the curve.
        track (otherTrack).settings.manualTrim = -12.5f;
    }

    runStage();

    const auto& o = object (other);
    EXPECT_EQ (o.curveSign, 1);
    // The digit means different things here: spectralShift1 and curve1AtShift belong to the
    // left/right curve, spectralShift0 to the curve against a reference, whereas fir0 and fir1 are
    // the left and right channels. That is why a left/right correction on the left channel fills
    // fir0. The shift is the trim with its sign turned, so -12.5 gives 12.5.
    EXPECT_EQ (o.spectralShift1, 12.5);
    EXPECT_EQ (o.spectralShift0, 0.0);
    EXPECT_TRUE (o.useSpectralDelay);
    EXPECT_EQ (o.spectralDelay, -12.5);
    EXPECT_TRUE (o.curve1AtShift.valid);
    EXPECT_NE (o.fir0, nullptr);
    EXPECT_EQ (o.fir1, nullptr);
    EXPECT_EQ (countOf (logText(), " (L vs R): APPLY"), 1u);
    EXPECT_EQ (countOf (logText(), " on L (max "), 1u);
    EXPECT_EQ (countOf (logText(), "-> render: L FIR, R none | refitted at trim 12.500 smp"), 1u);
}

TEST_F (StereoObject, BypassingTheTrackDropsBothFiltersAndSaysSo)
{
    buildStereo (1);
    runStage();
    ASSERT_NE (object (other).fir1, nullptr);
    {
        const juce::ScopedLock lock (engine.mainLock);
        // Set after a run that produced a filter, so the next run has something to drop and must
        // log the change.
        track (otherTrack).settings.bypass = true;
    }

    runStage();

    EXPECT_EQ (object (other).fir0, nullptr);
    EXPECT_EQ (object (other).fir1, nullptr);
    EXPECT_EQ (object (other).correctionAmount1, 0.0);
    EXPECT_EQ (countOf (logText(), "id file1: cross off, L/R off -> render: L none, R none"), 1u);
}

TEST_F (AllPassPair, TheRenderSnapshotIsLeftAloneWhileTheRenderIsFrozen)
{
    build (48000.0);
    engine.renderFrozen = true;
    RegionRenderParams frozen;
    frozen.delay0 = 5.0;
    // A planted entry with a delay of 5 and no filter. Any write by the stage would change one of
    // the two.
    engine.renderSnapshot[other] = frozen;

    runStage();

    // The freeze holds back only the snapshot; the object itself still gets its new filter.
    ASSERT_NE (object (other).fir0, nullptr);
    ASSERT_EQ (engine.renderSnapshot.size(), 1u);
    EXPECT_EQ (engine.renderSnapshot.at (other).delay0, 5.0);
    EXPECT_EQ (engine.renderSnapshot.at (other).fir0, nullptr);
}

} // namespace
} // namespace kvn::testing

namespace kvn::testing
{
namespace
{

struct EdgeCase
{
    // The track's correction band. Zero for both means that no band is set.
    double bandLowHz, bandHighHz;
    // The lower edge from the track's settings, with zero for none.
    float lowerEdgeHz;
    int verdict; // 0 none, 1 no correction below 400 Hz under the current key, 2 the same under another key
    // In these cases the highest of the lower limits wins: band 100 against setting 150 gives 150,
    // and setting 90 against a valid verdict at 400 gives 400.
    double expectedLowerHz;
};

struct CorrectionEdges
    : AllPassPair
    , ::testing::WithParamInterface<EdgeCase>
{
};

TEST_P (CorrectionEdges, TheCorrectionBandAndTheLowEndVerdictSetTheFiltersEdges)
{
    const auto c = GetParam();
    build (48000.0);
    {
        const juce::ScopedLock lock (engine.mainLock);
        auto& t = track (otherTrack);
        t.correctionBandLowHz = c.bandLowHz;
        t.correctionBandHighHz = c.bandHighHz;
        t.settings.lowerEdgeHz = c.lowerEdgeHz;
    }
    if (c.verdict != 0)
    {
        // The group check judges the track as the stage left it.
        runStage();
        const juce::ScopedLock lock (engine.mainLock);
        auto& v = engine.groupChecks.filterChecks[otherTrack];
        // Adding 1 gives a key that does not match the settings, as a verdict from earlier
        // settings would have. It must be ignored, so the edge stays at 90.
        v.key = spectralSettingsKey (engine, otherTrack, track (otherTrack)) + (c.verdict == 2 ? 1 : 0);
        v.noLowCorrection = true;
    }

    runStage();

    const auto& o = object (other);
    EXPECT_EQ (o.filterLowerEdgeHz, c.expectedLowerHz);
    ASSERT_NE (o.fir0, nullptr);
    // The largest correction phase in the bins above 400 Hz. A band that ends at 400 must leave
    // exactly zero there; without a band a real correction must remain.
    double above = 0.0;
    for (int k = 0; k < PhaseMeasure::binCount; ++k)
        if (k * 48000.0 / PhaseMeasure::fftSize > 400.0)
            above = std::max (above, std::abs (o.curve0Alt.phase[(size_t) k]));
    if (c.bandHighHz > 0.0)
        EXPECT_EQ (above, 0.0);
    else
        EXPECT_GT (above, 0.5);
    // The line names the limit code's edge; the band only shapes the fade. A
    // verdict under the current key designs the filter once more.
    EXPECT_EQ (countOf (logText(), "id file2: cross up to 16000 Hz (max "), c.verdict == 1 ? 2u : 1u);
}

// In order: no limit, the band alone, the band with a higher setting, a valid verdict over a lower
// setting, and a verdict with the wrong key.
INSTANTIATE_TEST_SUITE_P (Edges, CorrectionEdges,
                          ::testing::Values (EdgeCase{ 0.0, 0.0, 0.0f, 0, 0.0 }, EdgeCase{ 100.0, 400.0, 0.0f, 0, 100.0 },
                                             EdgeCase{ 100.0, 400.0, 150.0f, 0, 150.0 }, EdgeCase{ 0.0, 0.0, 90.0f, 1, 400.0 },
                                             EdgeCase{ 0.0, 0.0, 90.0f, 2, 90.0 }));

} // namespace
} // namespace kvn::testing
