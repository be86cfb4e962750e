#include "PassTestSupport.h"
#include "engine/core/SpareThreads.h"

#include <cstring>
#include <tuple>

namespace kvn
{
namespace
{
using test::drumMaterial;
using test::lowPassed;
using testing::delayed;
using testing::mix;

/** A close drum track and copies of it as other microphones hear it. */
struct Copy
{
    const char* name;
    double delay;
    int polarity;
    bool filtered;
    bool agogo;
};

const Copy copies[] = {
    { "Kick 10", 37.0, 1, false, false },
    { "kick 2", 12.5, -1, false, true },
    { "Room", -20.25, 1, true, true },
    { "Under", 181.0, -1, true, false },
};

struct AnalysisPass : test::PassTest
{
    void addDrumCopies()
    {
        const auto& m = drumMaterial();
        ASSERT_FALSE (m.drums.empty()) << "needs the hydrogen-drumkits package";
        addTrackWith ("Close", m.drums, m.rate);
        for (const auto& c : copies)
        {
            auto x = delayed (m.drums, c.delay, 0.8 * c.polarity);
            if (c.filtered)
                x = lowPassed (x, 2500.0, m.rate);
            if (c.agogo)
                x = mix (x, m.agogo, 0.15);
            addTrackWith (c.name, x, m.rate);
        }
    }

    /** Every object unread again with the caches empty, as in a new document. */
    void forgetEverything()
    {
        const juce::ScopedLock lock (engine.mainLock);
        for (auto& [region, s] : engine.objects)
        {
            SourceRecord fresh;
            fresh.sourceId = s.sourceId;
            fresh.name = s.name;
            fresh.audioSource = s.audioSource;
            fresh.region = s.region;
            fresh.track = s.track;
            fresh.position = s.position;
            fresh.length = s.length;
            fresh.fileStart = s.fileStart;
            fresh.fileEnd = s.fileEnd;
            fresh.samplesAccessible = true;
            s = fresh;
        }
        engine.coarsePairCache.clear();
        engine.pairCache.clear();
        engine.objectCache.clear();
        engine.thumbnails.clear();
        engine.analysedOnce = false;
    }
};

TEST_F (AnalysisPass, CoarseMatrixHoldsTheLagsAndPolaritiesOfRecordedCopies)
{
    addDrumCopies();
    runPass (1);

    // The first regroup of the pass sees the coarse matrix.
    for (const auto& c : copies)
    {
        const auto r = cell ("Close", c.name, 0);
        // The one-pole low-pass adds its own group delay, about a sample in the band.
        EXPECT_NEAR (r.lag, c.delay, c.filtered ? 1.5 : 0.5) << c.name;
        EXPECT_EQ (r.polarity, c.polarity) << c.name;
        EXPECT_GT (r.frames, 0) << c.name;
        EXPECT_EQ (r.windows, 4) << c.name;
        EXPECT_EQ (r.verdict, 2) << c.name;
        // The mirror reads the other way round.
        EXPECT_NEAR (cell (c.name, "Close", 0).lag, -r.lag, 1e-12);
    }
    // Copies against each other: the difference of their delays.
    EXPECT_NEAR (cell ("kick 2", "Under", 0).lag, 181.0 - 12.5, 1.5);
    EXPECT_EQ (cell ("kick 2", "Under", 0).polarity, 1);

    // Natural order: 'kick 2' before 'Kick 10'.
    const juce::ScopedLock lock (engine.mainLock);
    std::vector<juce::String> order;
    for (auto* t : engine.matrixTracks)
        order.push_back (engine.tracks[t].name);
    EXPECT_EQ (order, (std::vector<juce::String>{ "Close", "kick 2", "Kick 10", "Room", "Under" }));

    EXPECT_EQ (linesWith ("analysis build 2026-12-14-r3-kit10y: 5 object(s) to read, 5 object(s) to re-analyse (others from cache)").size(),
               1u);
    const auto coarse = linesWith ("analysis: coarse pass done in ");
    ASSERT_EQ (coarse.size(), 1u);
    EXPECT_NE (coarse[0].find (" s \xe2\x80\x94 10 confident/joined pair(s) of 10; groups and delays applied, cheap all-pairs done, full "
                               "refinement is track-to-reference only"),
               std::string::npos)
        << coarse[0];
    EXPECT_TRUE (linesWith ("object(s) read in parallel").empty());

    // The refinement measured the chosen pairs fully; the final matrix holds them.
    EXPECT_EQ (
        linesWith ("track pair(s) (track to its reference, plus hub candidates if their scores are close); cross-group pairs are not "
                   "fully analysed")
            .size(),
        1u);
    EXPECT_EQ (linesWith ("pairs: cache hit ").size(), 1u);
    EXPECT_EQ (linesWith ("dynamic windows skipped: dynamics is postponed, static delay and spectrum only").size(), 1u);
    for (const auto& c : copies)
    {
        EXPECT_NEAR (cell ("Close", c.name).lag, c.delay, c.filtered ? 1.5 : 0.25) << c.name;
        EXPECT_EQ (cell ("Close", c.name).polarity, c.polarity) << c.name;
    }

    for (const auto& [region, s] : engine.objects)
    {
        EXPECT_TRUE (s.loaded && s.readComplete) << s.name;
        EXPECT_NE (s.contentKey, 0u);
        EXPECT_EQ (engine.objectCache.count ({ s.sourceId.toStdString(), s.fileStart, s.fileEnd }), 1u);
        EXPECT_EQ (engine.thumbnails.count ({ s.sourceId.toStdString(), s.fileStart, s.fileEnd }), 1u);
    }
    // Both orders of all ten pairs, and nothing else.
    EXPECT_EQ (engine.coarsePairCache.size(), 20u);
    EXPECT_FALSE (engine.analysisRunning);
    EXPECT_FALSE (engine.renderFrozen.load());
    EXPECT_TRUE (engine.analysedOnce);
    EXPECT_TRUE (engine.passWorkSet.empty());
    EXPECT_EQ (engine.sampleCache.size(), 0u);
    EXPECT_GE (regroups, 2);
    EXPECT_GE (engine.overallProgress.load(), 0.33);
}

TEST_F (AnalysisPass, OneTwoAndEightWorkersGiveTheSameResults)
{
    addDrumCopies();
    // Nine objects in all, so that sixteen cores read on eight workers.
    const auto& m = drumMaterial();
    for (const auto& [name, delay] : { std::pair{ "Side", 3.0 }, { "Top", 7.5 }, { "Back", 55.0 } })
        addTrackWith (name, delayed (m.drums, delay, 0.6), m.rate);
    // Another instrument alone, and a recalculation that asks for its pair
    // with the drums: its coarse result is dead, so it is never measured fully,
    // whether or not workers ran.
    addTrackWith ("Organ", testing::noise (drumMaterial().drums.size(), 99, 0.05));
    engine.forcedRefinePairs.insert (
        { std::min (object ("Close").track, object ("Organ").track), std::max (object ("Close").track, object ("Organ").track) });
    const auto organMeasuredFully = [this]
    {
        AlignmentEngine::CacheEntry unused;
        return engine.findCachedPairResult (object ("Close"), object ("Organ"), unused);
    };
    // The pass's own workers follow its option; the helpers of the coarse
    // pairs, the window pipelines and the closing checks follow the process's
    // spare-thread limit, moved with it.
    const struct RestoreLimit
    {
        int helpers;
        ~RestoreLimit() { limitSpareThreads (helpers); }
    } restore{ limitSpareThreads (0) };
    // What the pass leaves for playback: each track's alignment and each
    // object's own delay and polarity, by name.
    const auto alignmentByName = [this]
    {
        std::map<juce::String, std::tuple<TrackAlignment, bool, double, std::int32_t>> out;
        const juce::ScopedLock lock (engine.mainLock);
        for (const auto& [track, state] : engine.tracks)
            out[state.name] = { state.alignment, false, 0.0, 0 };
        for (const auto& [region, s] : engine.objects)
            out[s.name] = { TrackAlignment{}, s.hasObjectDelay, s.objectDelay, s.objectPolarity };
        return out;
    };
    runPass (1);
    EXPECT_FALSE (organMeasuredFully());
    std::vector<RobustResult> single;
    std::map<juce::String, std::uint64_t> keys;
    const auto singleAlignment = alignmentByName();
    {
        const juce::ScopedLock lock (engine.mainLock);
        single = engine.pairMatrix;
        for (const auto& [region, s] : engine.objects)
            keys[s.name] = s.contentKey;
    }

    EXPECT_TRUE (linesWith ("in parallel on").empty()) << "one core: no worker threads";
    // One core measures the refinement's pairs ahead too, before the pass
    // walks them in order, so that its regroups read what those of more
    // cores read.
    EXPECT_EQ (linesWith ("full pair(s) measured ahead on the pass thread").size(), 1u);

    // The pairs of an object read what its windows give alone from the
    // pass's feature cache.
    const auto reuseLines = linesWith ("analysis: object windows measured once for their pairs");
    ASSERT_FALSE (reuseLines.empty());
    EXPECT_EQ (reuseLines.back().find ("reused 0"), std::string::npos) << reuseLines.back();

    // The runs below start from nothing; so does one more on one core, to
    // count the regroups they should make.
    forgetEverything();
    const auto regroupsBeforeAgain = regroups;
    runPass (1);
    const auto aloneRegroups = regroups - regroupsBeforeAgain;
    EXPECT_EQ (alignmentByName(), singleAlignment) << "one core, again";

    // Three cores give two workers (one core stays with the engine thread),
    // eight give seven, sixteen the most, eight; on eight the feature cache
    // keeps nothing, so every pair measures its own windows.
    struct Run
    {
        int cores, workers;
        std::size_t featureBudget;
    };
    for (const auto& [cores, workers, featureBudget] :
         { Run{ 3, 2, TrackFeatureCache::defaultBudgetBytes }, Run{ 16, 8, TrackFeatureCache::defaultBudgetBytes }, Run{ 8, 7, 0 } })
    {
        forgetEverything();
        limitSpareThreads (cores - 1);
        engine.trackFeatureCache.setBudgetBytes (featureBudget);
        const auto readLine = "analysis: 9 object(s) read in parallel on " + std::to_string (workers) + " core(s)";
        const auto refineLine = "core(s) (" + std::to_string (cores) + " available)";
        const auto readBefore = linesWith (readLine).size(), refineBefore = linesWith (refineLine).size();
        const auto regroupsBeforeRun = regroups;
        runPass (cores);
        // The workers measured every pair before the pass thread walks them,
        // as the pass thread did alone: the same regroups, each on the same
        // caches.
        EXPECT_EQ (regroups - regroupsBeforeRun, aloneRegroups) << cores << " cores";
        EXPECT_EQ (alignmentByName(), singleAlignment) << cores << " cores";
        EXPECT_EQ (linesWith (readLine).size(), readBefore + 1) << cores << " cores";
        EXPECT_EQ (linesWith (refineLine).size(), refineBefore + 1) << cores << " cores: the full pairs on workers too";
        EXPECT_FALSE (organMeasuredFully()) << cores << " cores";

        const juce::ScopedLock lock (engine.mainLock);
        ASSERT_EQ (engine.pairMatrix.size(), single.size()) << cores << " cores";
        for (size_t i = 0; i < single.size(); ++i)
            EXPECT_EQ (std::memcmp (&engine.pairMatrix[i], &single[i], sizeof (RobustResult)), 0)
                << "cell " << i << ", " << cores << " cores";
        for (const auto& [region, s] : engine.objects)
            EXPECT_EQ (s.contentKey, keys[s.name]) << s.name << ", " << cores << " cores";
        EXPECT_EQ (engine.trackFeatureCache.counts().entries, 0u) << cores << " cores: nothing kept after the pass";
    }
    engine.trackFeatureCache.setBudgetBytes (TrackFeatureCache::defaultBudgetBytes);
}

TEST_F (AnalysisPass, FailedReadsOnSeveralWorkersAreLoggedAndTheOthersGoOn)
{
    addDrumCopies();
    host.faultsOf (sourceIds["Room"]).failReads = true;
    host.setSampleAccess (sourceIds["Under"], false);
    {
        const juce::ScopedLock lock (engine.mainLock);
        object ("Under").samplesAccessible = false;
    }
    // Opening a reader for 'kick 2' throws on whichever thread reads it.
    auto* throwing = object ("kick 2").audioSource;
    engine.services.makeSourceReader = [throwing] (ara::ARAAudioSource* source) -> std::unique_ptr<juce::AudioFormatReader>
    {
        if (source == throwing)
            throw std::runtime_error ("reader refused");
        return std::make_unique<ara::ARAAudioSourceReader> (source);
    };

    runPass (8);

    const auto length = juce::String (object ("Room").length);
    EXPECT_EQ (linesWith ("analysis: 5 object(s) read in parallel on 5 core(s)").size(), 1u);
    EXPECT_EQ (linesWith ("   object load FAILED (host read error) range 0 len " + length.toStdString()).size(), 2u);
    EXPECT_EQ (linesWith ("   object load FAILED (sample access disabled) range 0 len " + length.toStdString()).size(), 1u);
    EXPECT_EQ (linesWith ("   object load EXCEPTION range 0 len " + length.toStdString()).size(), 1u);
    for (const auto* name : { "Room", "Under", "kick 2" })
    {
        EXPECT_FALSE (object (name).loaded) << name;
        EXPECT_TRUE (object (name).waitingForAudio) << name;
    }
    EXPECT_TRUE (object ("Close").loaded);
    EXPECT_TRUE (object ("Kick 10").loaded);
    // The one pair of the two readable tracks was measured.
    EXPECT_NEAR (cell ("Close", "Kick 10").lag, 37.0, 0.5);
    EXPECT_EQ (linesWith ("confident/joined pair(s) of 1;").size(), 1u);
    for (const auto& [name, id] : sourceIds)
        EXPECT_EQ (host.getNumOpenReaders (id), 0) << name;
    EXPECT_FALSE (engine.analysisRunning);
}

TEST_F (AnalysisPass, ASavedResultIsAppliedAtOnceAndVerifiedByReading)
{
    addDrumCopies();
    runPass (1);
    const auto closeKey = object ("Close").contentKey;

    // As a reopened project: every object's measurement came from the
    // saved cache and waits for its check; 'Room' was saved from other audio.
    const std::uint64_t staleKey = 0x5eed;
    {
        const juce::ScopedLock lock (engine.mainLock);
        for (auto& [region, s] : engine.objects)
            s.contentCheckPending = true;
        auto& room = object ("Room");
        room.lastContentKey = staleKey;
        const juce::ScopedLock cacheLock (engine.pairCacheLock);
        engine.pairCache[{ closeKey, staleKey, 0, 60 }] = {};
        engine.pairCache[{ staleKey, closeKey, 0, 60 }] = {};
        engine.pairCache[{ closeKey, 0x77, 0, 60 }] = {};
    }
    const auto regroupsBefore = regroups;
    runPass (1);

    EXPECT_EQ (linesWith ("analysis: saved project result applied at once; its audio is verified by reading (no re-analysis unless it "
                          "changed)")
                   .size(),
               1u);
    EXPECT_EQ (linesWith ("analysis build 2026-12-14-r3-kit10y: 5 object(s) to read, 0 object(s) to re-analyse (others from cache)").size(),
               1u);
    EXPECT_EQ (linesWith ("document: audio for 'Room' does not match the saved analysis \xe2\x80\x94 re-analysing").size(), 1u);
    EXPECT_EQ (linesWith ("does not match the saved analysis").size(), 1u);
    EXPECT_EQ (linesWith ("analysis: incremental \xe2\x80\x94 only new/changed objects, other tracks stay live").size(), 1u);
    // Only the changed object's four pairs were measured again.
    EXPECT_EQ (linesWith ("confident/joined pair(s) of 4;").size(), 1u);
    EXPECT_GE (regroups - regroupsBefore, 3);

    const juce::ScopedLock cacheLock (engine.pairCacheLock);
    EXPECT_EQ (engine.pairCache.count ({ closeKey, staleKey, 0, 60 }), 0u);
    EXPECT_EQ (engine.pairCache.count ({ staleKey, closeKey, 0, 60 }), 0u);
    EXPECT_EQ (engine.pairCache.count ({ closeKey, 0x77, 0, 60 }), 1u);
    for (const auto& [region, s] : engine.objects)
        EXPECT_FALSE (s.contentCheckPending) << s.name;
}

TEST_F (AnalysisPass, NothingToAnalyseSkipsTheCoarsePass)
{
    addDrumCopies();
    runPass (1);
    const auto firstLines = linesWith ("analysis: coarse pass done in ").size();
    runPass (1);
    EXPECT_EQ (linesWith ("analysis build 2026-12-14-r3-kit10y: 0 object(s) to read, 0 object(s) to re-analyse (others from cache)").size(),
               1u);
    EXPECT_EQ (linesWith ("analysis: coarse pass done in ").size(), firstLines);
    EXPECT_NEAR (cell ("Close", "Kick 10").lag, 37.0, 0.5);
    EXPECT_FALSE (engine.analysisRunning);
}

TEST_F (AnalysisPass, AnEmptyDocumentRightAfterARecalculationWaitsUpTo15Seconds)
{
    engine.recalcRequestMs = os::millisecondCounter();
    runPass();
    clock.advanceMs (6000);
    runPass();
    EXPECT_EQ (
        linesWith ("analysis: recalculation asked while the document has no objects yet -> waiting for Samplitude (up to 15 s)").size(),
        1u);
    EXPECT_TRUE (engine.analysisRequested);
    EXPECT_EQ (engine.requestTimeMs, os::millisecondCounter());
    EXPECT_TRUE (linesWith ("analysis build").empty());

    clock.advanceMs (9000);
    runPass();
    EXPECT_EQ (linesWith ("analysis build 2026-12-14-r3-kit10y: 0 object(s) to read, 0 object(s) to re-analyse (others from cache)").size(),
               1u);
    EXPECT_TRUE (engine.analysedOnce);
}

TEST_F (AnalysisPass, TheSampleCacheIsEmptiedWhenAPassThrows)
{
    addDrumCopies();
    engine.services.regroup = [] (AlignmentEngine&) { throw std::runtime_error ("regroup failed"); };
    EXPECT_THROW (runPass (1), std::runtime_error);
    EXPECT_EQ (engine.sampleCache.size(), 0u);
    EXPECT_EQ (engine.trackFeatureCache.counts().entries, 0u);
    EXPECT_FALSE (threadInInstantRegroup);
}

} // namespace
} // namespace kvn

namespace kvn
{
namespace
{
/** The closing stages with stand-ins of the group checks and the spectral stage. */
struct ClosingStages : test::PassTest
{
    ClosingStages()
    {
        const auto& m = test::drumMaterial();
        addTrackWith ("Close", m.drums, m.rate);
        addTrackWith ("Far", testing::delayed (m.drums, 30.0, 0.7), m.rate);
        auto& s = engine.services;
        s.regroup = [this] (AlignmentEngine&) { calls.push_back ("regroup"); };
        s.checkGroupPolarityLowEnd = [this] (AlignmentEngine&)
        {
            calls.push_back ("polarity");
            return polarityChanged;
        };
        s.checkGroupFilterLowEnd = [this] (AlignmentEngine&)
        {
            calls.push_back ("filter");
            return filterChanged;
        };
        s.runSpectralPhaseStage = [this] (AlignmentEngine& e, bool force)
        {
            calls.push_back (force ? "spectral forced" : "spectral");
            if (stopInSpectral)
                e.stopFlag = true;
        };
    }

    /** The calls after the refinement's last rebuild. */
    std::vector<std::string> closingCalls() const
    {
        const auto at = std::find (calls.begin(), calls.end(), "polarity");
        return { at == calls.begin() || at == calls.end() ? calls.begin() : std::prev (at), calls.end() };
    }

    std::vector<std::string> calls;
    bool polarityChanged = false;
    bool filterChanged = false;
    bool stopInSpectral = false;
};

TEST_F (ClosingStages, ChecksRegroupsAndTheSpectralStageInTheirOrder)
{
    runPass();
    EXPECT_EQ (closingCalls(), (std::vector<std::string>{ "regroup", "polarity", "spectral forced", "filter" }));

    polarityChanged = filterChanged = true;
    calls.clear();
    {
        const juce::ScopedLock lock (engine.mainLock);
        object ("Far").movedSinceAnalysis = true;
    }
    runPass();
    // The spectral stage runs twice at most, and a changed polarity regroups once more.
    EXPECT_EQ (closingCalls(),
               (std::vector<std::string>{ "regroup", "polarity", "regroup", "spectral forced", "filter", "spectral forced" }));
    EXPECT_GE (engine.overallProgress.load(), 0.84);
    EXPECT_EQ (engine.passRecord.dynamicSeconds, 0.0);
}

TEST_F (ClosingStages, AStopDuringTheSpectralStageEndsThePassAfterIt)
{
    stopInSpectral = filterChanged = true;
    engine.passRecord.spectralSeconds = 123.0;
    runPass();
    EXPECT_EQ (closingCalls(), (std::vector<std::string>{ "regroup", "polarity", "spectral forced" }));
    EXPECT_EQ (linesWith ("analysis: stop request honoured").size(), 1u);
    EXPECT_EQ (engine.passRecord.spectralSeconds, 123.0);
    EXPECT_FALSE (engine.analysisRunning);
}

} // namespace
} // namespace kvn

namespace kvn
{
namespace
{
struct CutPieceInAPass : test::PassTest
{
};

TEST_F (CutPieceInAPass, APieceOfACutTakesItsFilesPairsAndIsNotAnalysedAgain)
{
    const auto& m = drumMaterial();
    ASSERT_FALSE (m.drums.empty()) << "needs the hydrogen-drumkits package";
    auto& close = addTrackWith ("Close", m.drums, m.rate);
    addTrackWith ("Far", testing::delayed (m.drums, 30.0, 0.7), m.rate);
    runPass();
    const auto fileKey = close.contentKey;
    {
        const juce::ScopedLock lock (engine.pairCacheLock);
        ASSERT_FALSE (engine.pairCache.empty());
    }

    // The first half of the close take, cut out of it where it lies.
    auto& piece = addObject (trackIds["Close"], sourceIds["Close"], 0.0, 5.0, 0.0, "Close A");
    {
        const juce::ScopedLock lock (engine.mainLock);
        piece.cutParentKey = fileKey;
        piece.cutParentPosition = 0;
        piece.cutParentFileStart = 0;
        piece.cutParentFileEnd = close.fileEnd;
    }
    const auto coarseLines = linesWith ("analysis: coarse pass done").size();
    runPass();

    EXPECT_EQ (linesWith ("analysis build 2026-12-14-r3-kit10y: 1 object(s) to read, 1 object(s) to re-analyse (others from cache)").size(),
               1u);
    const auto lines = linesWith ("   cut piece 'Close A': ");
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_NE (lines[0].find ("pair entries taken from its file"), std::string::npos) << lines[0];
    EXPECT_EQ (lines[0].find ("some partner"), std::string::npos) << lines[0];
    EXPECT_EQ (
        linesWith ("analysis: 1 piece(s) of a simple cut keep their file's pairs and spectrum (no pair analysis); 0 object(s) still to "
                   "analyse")
            .size(),
        1u);
    // Nothing was left to measure coarsely.
    EXPECT_EQ (linesWith ("analysis: coarse pass done").size(), coarseLines);

    AlignmentEngine::CacheEntry taken;
    EXPECT_TRUE (engine.findCachedPairResult (object ("Close A"), object ("Far"), taken));
    EXPECT_NEAR (taken.result.lag, 30.0, 0.5);
}

} // namespace
} // namespace kvn
