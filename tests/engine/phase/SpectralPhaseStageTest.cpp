#include "PhaseStageFixture.h"

#include "engine/core/EngineProgress.h"
#include "platform/ara/ARAAudioSourceReader.h"

namespace kvn::testing
{
namespace
{

std::size_t countOf (const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find (what); at != std::string::npos; at = text.find (what, at + 1))
        ++n;
    return n;
}

/** A reference microphone and a second one that hears it all-pass filtered
    and 37 samples later, as the regrouping leaves them (object delay 37). */
struct AllPassPair : PhaseStageFixture
{
    void build (double rate, double seconds = 20.0, std::initializer_list<double> allPassHz = { 180.0, 700.0 })
    {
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
    const double before = meanPhaseDegrees (referenceSignal, render (other, 0), rate, 100.0, 1500.0);

    runStage();

    ASSERT_NE (object (other).fir0, nullptr);
    EXPECT_EQ (object (reference).fir0, nullptr);
    const double after = meanPhaseDegrees (referenceSignal, render (other, 0), rate, 100.0, 1500.0);
    EXPECT_GT (before, 40.0);
    EXPECT_LT (after, 6.0) << "before " << before;

    const auto log = logText();
    EXPECT_EQ (
        countOf (log, "spectral phase 'file2' @0.000 s src 0.." + std::to_string ((int) (20.0 * rate)) + " vs 'file1' @0.000 s src 0.."),
        1u);
    EXPECT_EQ (countOf (log, ": APPLY: coherence "), 1u);
    EXPECT_EQ (countOf (log, "spectral phase filters updated"), 1u);
}

INSTANTIATE_TEST_SUITE_P (Rates, AllPassAtRate, ::testing::Values (44100.0, 48000.0, 96000.0));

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
    EXPECT_FALSE (object (other).ownCorrection0);
    EXPECT_NE (object (other).measure0, nullptr);
}

TEST_F (AllPassPair, ASecondRunOverUnchangedMaterialReadsAndLogsNothing)
{
    build (48000.0);
    runStage();
    const auto firstLog = logText();
    const auto reads = host.getNumReads (regionSources.at (other)) + host.getNumReads (regionSources.at (reference));
    const auto filter = object (other).fir0;

    runStage();

    EXPECT_EQ (logText(), firstLog);
    EXPECT_EQ (host.getNumReads (regionSources.at (other)) + host.getNumReads (regionSources.at (reference)), reads);
    EXPECT_EQ (object (other).fir0, filter);
}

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
        object (other).objectDelay = 37.25;
    }
    host.setSampleAccess (regionSources.at (other), false);

    runStage();

    EXPECT_EQ (countOf (logText(), ": audio not readable -> no correction"), 1u);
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
        object (other).lrResult.reason = 7;
    }

    runStage();
    runStage();

    const auto& o = object (other);
    EXPECT_EQ (countOf (logText(), "   spectral phase 'file2': Mid/Side pair -> no spectral phase correction (M and S are not compared)"),
               1u);
    EXPECT_EQ (o.spectralKey0, 3u);
    EXPECT_EQ (o.measure0, nullptr);
    EXPECT_EQ (o.measure0AsMeasured, nullptr);
    EXPECT_FALSE (o.ownCorrection0);
    EXPECT_EQ (o.fir0, nullptr);
    EXPECT_EQ (o.spectralDelayAdd, 0.0);
    RegionRenderParams p;
    ASSERT_TRUE (renderParamsOf (other, p));
    EXPECT_EQ (p.delay0, -37.0);
}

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
    EXPECT_EQ (p.delay0, -3.0 - 37.0);
}

TEST_F (AllPassPair, AStereoObjectsChannelsGetTheirOwnCorrectionOnTheShiftedChannel)
{
    rate = 48000.0;
    const int n = (int) (20.0 * rate);
    referenceSignal = PhaseSignals::noise (n, 5);
    otherTrack = addTrack ("Overheads", false);
    {
        const juce::ScopedLock lock (engine.mainLock);
        track (otherTrack).alignment.inGroup = false;
        track (otherTrack).shiftMeasured = false;
    }
    other = addObject (otherTrack, { referenceSignal, PhaseSignals::allPass (referenceSignal, rate, { 250.0 }) }, rate);
    {
        const juce::ScopedLock lock (engine.mainLock);
        auto& o = object (other);
        o.lrAnalysed = true;
        o.lrState = 2;
    }
    const double before = meanPhaseDegrees (render (other, 0), render (other, 1), rate, 100.0, 1500.0);

    runStage();

    const auto& o = object (other);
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
        engine.progressBase = 0.5;
    }
    engine.overallProgress = 0.5;

    runStage();

    EXPECT_NEAR (engine.overallProgress.load(), 0.5 + 0.5 * 0.97, 1e-12);
}

TEST_F (AllPassPair, AStopRequestedBeforeTheLaterStepsLeavesTheFiltersAlone)
{
    build (48000.0);
    int reads = 0;
    engine.services.makeSourceReader = [&] (ara::ARAAudioSource* source) -> std::unique_ptr<juce::AudioFormatReader>
    {
        if (++reads == 2)
            engine.stopFlag = true;
        return std::make_unique<ara::ARAAudioSourceReader> (source);
    };

    runStage();

    EXPECT_EQ (object (other).spectralKey0, 0u);
    EXPECT_EQ (object (other).fir0, nullptr);
    EXPECT_EQ (logText().find ("spectral"), std::string::npos);
}

} // namespace
} // namespace kvn::testing
