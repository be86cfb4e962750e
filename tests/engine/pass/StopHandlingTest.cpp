/*
 * Stops an analysis pass in the middle and checks which parts of the engine's state come back. The
 * StopInStage cases first let a full pass finish, then prepare a recalculation by hand, and a
 * callback in the simulated host raises the stop while the second pass reads audio. The
 * expectations split into those shared by the three kinds of stop and those where a user stop, a
 * newer request and a thread exit differ. The StopOperations tests call the restoring steps
 * directly on hand-made records, holding mainLock around them.
 */
#include "PassTestSupport.h"

#include "../core/RecordTestSupport.h"
#include "engine/pass/StopHandling.h"

#include <cstring>

namespace kvn
{
namespace
{
using testing::delayed;

// SetUp matches these against the progress state of the track "Close": 2 for read, 3 for coarse.
enum class Stage
{
    read,
    coarse
};

enum class Kind
{
    user,
    newerRequest,
    exit
};

struct StopCase
{
    Stage stage;
    Kind kind;
};

// Builds the readable suffix of the test name: { Stage::coarse, Kind::exit } gives "ExitInCoarse".
std::string caseName (const ::testing::TestParamInfo<StopCase>& info)
{
    // Both arrays are indexed by enumerator value, so their order has to follow the enums; a new
    // enumerator needs its string at the same place.
    const char* stages[] = { "Read", "Coarse" };
    const char* kinds[] = { "User", "NewerRequest", "Exit" };
    return std::string (kinds[(int) info.param.kind]) + "In" + stages[(int) info.param.stage];
}

/** A finished pass over three tracks, then a recalculation of the first
    one: its object is to be read again, one of its pairs was set aside and
    its object was marked for re-reading. The second pass is stopped from the
    host's reading thread while the chosen stage reads. */
struct StopInStage
    : test::PassTest
    , ::testing::WithParamInterface<StopCase>
{
    void SetUp() override
    {
        const auto& m = test::drumMaterial();
        ASSERT_FALSE (m.drums.empty()) << "needs the hydrogen-drumkits package";
        addTrackWith ("Close", m.drums, m.rate);
        addTrackWith ("Far", delayed (m.drums, 37.0, 0.7), m.rate);
        addTrackWith ("Under", delayed (m.drums, -20.0, -0.8), m.rate);
        // The first pass runs before the callback is installed, so it finishes and leaves a matrix
        // and coarse results to compare with.
        runPass (1);

        const juce::ScopedLock lock (engine.mainLock);
        matrixBefore = engine.pairMatrix;
        tracksBefore = engine.matrixTracks;
        coarseBefore = engine.coarsePairCache.size();
        auto& close = object ("Close");
        // Clearing loaded makes the second pass read this object again, which gives the callback a
        // read to fire on. The region goes into markedForReread as well, because that set is what
        // a user stop walks to declare objects read again.
        close.loaded = false;
        engine.markedForReread.insert (close.region);
        // A recognisable value: after a user stop it has to turn up in pairCache under the same
        // key.
        engine.setAsidePairCache[setAsideKey].result.lag = 4.25;
        engine.analysisDone = false;
        // Puts the request 2500 ms into the past, which the log line of a user stop reports as
        // "asked 2.5 s ago".
        engine.stopRequestMs = os::millisecondCounter() - 2500;
        // The matrix after the first pass, changed, so that a revert shows.
        engine.pairMatrix[1].lag = 999.0;
        // The snapshot was copied before the change above, so it needs the same 999.0; otherwise
        // matrixAsBefore would fail even after a correct revert.
        matrixBefore[1].lag = 999.0;

        host.faultsOf (sourceIds["Close"]).onRead = [this] (std::int64_t, std::int64_t)
        {
            // The state is copied out in a scope of its own, so progressLock is released before
            // the stop is raised.
            int state = 0;
            {
                const juce::ScopedLock progress (engine.progressLock);
                state = engine.passRecord.trackProgress[object ("Close").track].state;
            }
            const bool inStage = state == (GetParam().stage == Stage::read ? 2 : 3);
            // The order of the two tests matters: fired is exchanged only once the stage matches,
            // so reads in another stage do not use up the single shot. Later reads in the right
            // stage find it already true and return.
            if (!inStage || fired.exchange (true))
                return;
            // An exit goes through the thread's own exit signal and leaves stopFlag alone, hence
            // the early return.
            if (GetParam().kind == Kind::exit)
            {
                engine.signalThreadShouldExit();
                return;
            }
            // Set before stopFlag, so that whoever sees stopFlag raised can already tell a newer
            // request from a user stop.
            if (GetParam().kind == Kind::newerRequest)
                engine.stopForNewRequest = true;
            engine.stopFlag = true;
        };
    }

    // The sizes are compared before memcmp, which would otherwise read past the end of a shorter
    // matrix. Comparing bytes accepts the old results themselves, not recomputed ones that merely
    // come close.
    bool matrixAsBefore()
    {
        const juce::ScopedLock lock (engine.mainLock);
        return engine.matrixTracks == tracksBefore && engine.pairMatrix.size() == matrixBefore.size()
               && std::memcmp (engine.pairMatrix.data(), matrixBefore.data(), matrixBefore.size() * sizeof (RobustResult)) == 0;
    }

    const FullPairKey setAsideKey{ 0xabc, 0xdef, 12, 60 };
    std::vector<RobustResult> matrixBefore;
    std::vector<ara::ARARegionSequence*> tracksBefore;
    size_t coarseBefore = 0;
    // Atomic because the host's reading thread sets it and the test thread checks it after the
    // pass.
    std::atomic<bool> fired{ false };
};

TEST_P (StopInStage, EndsThePassAndLeavesTheModelAsTheStopAsks)
{
    // The first pass has already logged a completed coarse stage, so the checks compare with
    // counts taken here instead of with zero.
    const auto regroupsBefore = regroups;
    const auto coarseLines = linesWith ("analysis: coarse pass done").size();
    runPass (1);
    // Without this, a callback that did not fire would leave the checks below judging a pass that
    // ran to its end.
    ASSERT_TRUE (fired.load());

    // No stop finishes a stage: the coarse pass never completes.
    EXPECT_EQ (linesWith ("analysis: coarse pass done").size(), coarseLines);
    EXPECT_EQ (regroups, regroupsBefore);
    EXPECT_FALSE (engine.analysisRunning);
    EXPECT_TRUE (engine.passWorkSet.empty());
    // A flag left raised would carry over into the next pass.
    EXPECT_FALSE (engine.stopFlag.load());
    EXPECT_EQ (engine.sampleCache.size(), 0u);
    // A stop during a pair leaves its earlier coarse results as they were.
    EXPECT_EQ (engine.coarsePairCache.size(), coarseBefore);

    // A user stop goes back to the earlier results, a newer request keeps its preparations for the
    // pass that follows, and an exit returns the set-aside pair and lifts the freeze without
    // logging a return to previous results.
    switch (GetParam().kind)
    {
        case Kind::user:
            EXPECT_EQ (linesWith ("analysis: stop request honoured (asked 2.5 s ago)").size(), 1u);
            EXPECT_EQ (linesWith ("results: analysis stopped by the user -> every track back to its previous result").size(), 1u);
            EXPECT_EQ (linesWith ("pairs: 1 cached pair result(s) restored after the stop").size(), 1u);
            // The object is still unread when the stop falls in the read stage, so it is kept as
            // read and counted. By the coarse stage it has been read again, and the line must be
            // absent.
            EXPECT_EQ (linesWith ("objects: 1 object(s) a stopped recalc had marked are kept as read (not read again)").size(),
                       GetParam().stage == Stage::read ? 1u : 0u);
            EXPECT_TRUE (matrixAsBefore());
            EXPECT_TRUE (object ("Close").loaded);
            EXPECT_EQ (engine.pairCache.at (setAsideKey).result.lag, 4.25);
            EXPECT_TRUE (engine.setAsidePairCache.empty());
            EXPECT_TRUE (engine.markedForReread.empty());
            EXPECT_TRUE (engine.analysisDone);
            EXPECT_FALSE (engine.analysisRequested);
            EXPECT_EQ (engine.overallProgress.load(), 1.0);
            EXPECT_FALSE (engine.progressCarriesOver.load());
            EXPECT_FALSE (engine.renderFrozen.load());
            EXPECT_EQ (engine.recalcRequestMs, 0u);
            // Compares with the counter as read now, so the clock must not advance between the
            // honoured stop and this check.
            EXPECT_EQ (engine.stopHonouredMs.load(), os::millisecondCounter());
            EXPECT_TRUE (engine.passRecord.trackProgress.empty());
            break;
        case Kind::newerRequest:
            EXPECT_EQ (linesWith ("analysis: stopped for the newer request; the new analysis starts now (what was published so far keeps "
                                  "playing)")
                           .size(),
                       1u);
            EXPECT_TRUE (linesWith ("every track back to its previous result").empty());
            // The request stands again with its time at 0, while rendering stays frozen and the
            // progress carries over into the new analysis.
            EXPECT_TRUE (engine.analysisRequested);
            EXPECT_EQ (engine.requestTimeMs, 0u);
            EXPECT_TRUE (engine.renderFrozen.load());
            EXPECT_TRUE (engine.progressCarriesOver.load());
            EXPECT_FALSE (engine.stopForNewRequest.load());
            // What the request prepared is left for the new pass.
            EXPECT_EQ (engine.setAsidePairCache.size(), 1u);
            EXPECT_EQ (engine.markedForReread.size(), 1u);
            break;
        case Kind::exit:
            EXPECT_EQ (linesWith ("analysis interrupted before the end; waiting flags cleared").size(), 1u);
            EXPECT_EQ (linesWith ("pairs: 1 cached pair result(s) restored after the stop").size(), 1u);
            EXPECT_FALSE (engine.renderFrozen.load());
            EXPECT_TRUE (engine.setAsidePairCache.empty());
            EXPECT_TRUE (linesWith ("every track back to its previous result").empty());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P (AnalysisPass, StopInStage,
                          ::testing::Values (StopCase{ Stage::read, Kind::user }, StopCase{ Stage::read, Kind::newerRequest },
                                             StopCase{ Stage::read, Kind::exit }, StopCase{ Stage::coarse, Kind::user },
                                             StopCase{ Stage::coarse, Kind::newerRequest }, StopCase{ Stage::coarse, Kind::exit }),
                          caseName);

struct StopOperations : test::PassTest
{
};

// With no flag raised and nothing set aside or marked, the restoring steps must not even log a
// count of zero; the prefixes "pairs: " and "objects: " would reveal one.
TEST_F (StopOperations, AStopBeforeAnyPassStartsCostsNothingAndRestoresNothing)
{
    PassContext ctx (engine, {});
    EXPECT_FALSE (checkStopRequest (ctx));
    EXPECT_FALSE (ctx.interrupted);

    const juce::ScopedLock lock (engine.mainLock);
    restoreCachedPairsAfterStop (engine);
    keepMarkedObjectsAsRead (engine);
    restoreResultSetsAfterStop (engine);
    EXPECT_TRUE (linesWith ("pairs: ").empty());
    EXPECT_TRUE (linesWith ("objects: ").empty());
}

// The key in both caches keeps its new lag 1.0 instead of the set-aside 7.0. The other key has no
// new result, so its 8.0 moves back, and the log counts one restored pair, not two.
TEST_F (StopOperations, AMeasuredAgainPairKeepsItsNewResult)
{
    const juce::ScopedLock lock (engine.mainLock);
    const FullPairKey again{ 1, 2, 3, 60 }, other{ 4, 5, 6, 60 };
    engine.pairCache[again].result.lag = 1.0;
    engine.setAsidePairCache[again].result.lag = 7.0;
    engine.setAsidePairCache[other].result.lag = 8.0;
    restoreCachedPairsAfterStop (engine);
    EXPECT_EQ (engine.pairCache.at (again).result.lag, 1.0);
    EXPECT_EQ (engine.pairCache.at (other).result.lag, 8.0);
    EXPECT_EQ (linesWith ("pairs: 1 cached pair result(s) restored after the stop").size(), 1u);
}

TEST_F (StopOperations, OnlyMarkedObjectsThatHoldEarlierDataCountAsReadAgain)
{
    struct Case
    {
        std::uint64_t key;
        bool waiting;
        bool kept;
    };
    // Key 7 without waiting is kept; key 0 means there is no earlier data to fall back on, and an
    // object still waiting for audio is not kept even with key 7.
    const Case cases[] = { { 7, false, true }, { 0, false, false }, { 7, true, false } };
    const auto& m = test::drumMaterial();
    ASSERT_FALSE (m.drums.empty());
    // These pointers are held while further tracks are added, so the records must stay where they
    // are.
    std::vector<SourceRecord*> objects;
    for (int i = 0; i < 3; ++i)
        objects.push_back (&addTrackWith ("T" + juce::String (i), std::vector<float> (48000, 0.0f)));

    const juce::ScopedLock lock (engine.mainLock);
    for (size_t i = 0; i < 3; ++i)
    {
        objects[i]->contentKey = cases[i].key;
        objects[i]->waitingForAudio = cases[i].waiting;
        engine.markedForReread.insert (objects[i]->region);
    }
    // A marked region that belongs to none of the three objects must not be counted, yet it has to
    // leave the set too.
    engine.markedForReread.insert (test::fakeRegion (30));
    keepMarkedObjectsAsRead (engine);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (objects[i]->loaded, cases[i].kept) << i;
    EXPECT_TRUE (engine.markedForReread.empty());
    EXPECT_EQ (linesWith ("objects: 1 object(s) a stopped recalc had marked are kept as read (not read again)").size(), 1u);
}

} // namespace
} // namespace kvn
