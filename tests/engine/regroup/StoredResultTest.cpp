#include "RegroupTestSupport.h"

#include "../../shell/FailingAllocations.h"
#include "engine/core/StoredResultSets.h"

#include <new>

namespace kvn::test
{
namespace
{
constexpr std::int64_t second = 48000;

/** The overhead (reference) and a vox 6 samples late in one hand group; the
    vox has two objects of their own files, both measured against the
    overhead's object. */
class StoredVox : public RegroupFixture
{
public:
    StoredVox()
    {
        overhead = addTrack ("Overhead", 0);
        vox = addTrack ("Vox", 0);
        auto& reference = addObject (overhead, 0, "oh", 0, 60 * second);
        verse = &addObject (vox, 1, "verse", 0, 10 * second);
        chorus = &addObject (vox, 2, "chorus", 20 * second, 10 * second);
        cacheObjectPair (*verse, reference, cell (-6.0));
        cacheObjectPair (*chorus, reference, cell (-6.0));
        setPair (overhead, vox, cell (6.0));
        track (vox).analysed = true;
        regroupNow();
    }

    /** The vox's present result as a stored live result in which it shows a
        shift of 42 and its objects carry a spectral delay of their own. */
    StoredTrackResult liveResult()
    {
        auto stored = captureTrackResult (engine.resultSetModel(), trackKey (vox));
        stored.trackState.shift = 42.0;
        for (auto& [region, o] : stored.storedObjects)
        {
            o.objectDelay = 42.0;
            o.spectralDelay = 7.0;
            o.useSpectralDelay = true;
            o.correctionAmount0 = 0.5;
        }
        return stored;
    }

    int overhead = -1, vox = -1;
    SourceRecord* verse = nullptr;
    SourceRecord* chorus = nullptr;
};

TEST_F (StoredVox, ResultSetsSwitchAndRevertAroundARegroup)
{
    auto model = engine.resultSetModel();
    ASSERT_DOUBLE_EQ (track (vox).shift, 6.0);
    engine.storedResults[trackKey (vox)][liveResultSlot] = liveResult();

    // The live result chosen: a regroup puts it back over the fresh one.
    ASSERT_TRUE (switchResultSet (model, trackKey (vox), liveResultSlot, false));
    EXPECT_DOUBLE_EQ (track (vox).shift, 42.0);
    regroupNow();
    EXPECT_EQ (track (vox).settings.resultSlot, liveResultSlot);
    EXPECT_DOUBLE_EQ (track (vox).shift, 42.0);
    EXPECT_DOUBLE_EQ (verse->objectDelay, 42.0);
    EXPECT_DOUBLE_EQ (chorus->spectralDelay, 7.0);

    // Back to the analysis: its own result is shown, and a regroup keeps it.
    ASSERT_TRUE (switchResultSet (model, trackKey (vox), araResultSlot, false));
    EXPECT_DOUBLE_EQ (track (vox).shift, 6.0);
    regroupNow();
    EXPECT_EQ (track (vox).settings.resultSlot, araResultSlot);
    EXPECT_DOUBLE_EQ (track (vox).shift, 6.0);
    EXPECT_DOUBLE_EQ (verse->objectDelay, 6.0);
    // The live result left the slot it belongs to unchanged.
    EXPECT_DOUBLE_EQ (engine.storedResults[trackKey (vox)][liveResultSlot].trackState.shift, 42.0);

    // A pass that regrouped with other pairs is taken back whole.
    const auto backup = saveModelBackup (model);
    setPair (overhead, vox, cell (20.0));
    cacheObjectPair (*verse, engine.objects.at (regionKey (0)), cell (-20.0));
    cacheObjectPair (*chorus, engine.objects.at (regionKey (0)), cell (-20.0));
    regroupNow();
    ASSERT_DOUBLE_EQ (track (vox).shift, 20.0);
    revertToPreviousResults (model, backup, nullptr);
    EXPECT_DOUBLE_EQ (track (vox).shift, 6.0);
    EXPECT_DOUBLE_EQ (chorus->objectDelay, 6.0);
    EXPECT_EQ (track (vox).rows.size(), 2u);
}

TEST_F (StoredVox, AChosenResultThatFailsToGoBackInLeavesTheModelAsItWas)
{
    engine.storedResults[trackKey (vox)][liveResultSlot] = liveResult();
    track (vox).settings.resultSlot = liveResultSlot;
    track (vox).settings.altResultShown = true;
    const auto objectsBefore = engine.objects;
    const auto tracksBefore = engine.tracks;
    auto* const verseRegion = verse->region;
    auto* const chorusRegion = chorus->region;

    // Every allocation of the regroup fails in turn, until one regroup runs through.
    int failures = 0;
    for (int n = 0;; ++n)
    {
        engine.objects = objectsBefore;
        engine.tracks = tracksBefore;
        bool threw = false;
        {
            const juce::ScopedLock lock (engine.mainLock);
            threadInInstantRegroup = true;
            kvn::testing::failAllocationAfter (n);
            try
            {
                regroup (engine);
            }
            catch (const std::bad_alloc&)
            {
                threw = true;
            }
            const bool fired = kvn::testing::disarmAllocationFailure();
            threadInInstantRegroup = false;
            if (!fired)
                break;
        }
        if (!threw)
            continue; // the failure was absorbed on the way (a log line lost)
        ++failures;
        for (const auto& [region, before] : objectsBefore)
        {
            const auto& o = engine.objects.at (region);
            ASSERT_EQ (o.objectDelay, before.objectDelay) << o.name << " after allocation " << n;
            ASSERT_EQ (o.hasObjectDelay, before.hasObjectDelay) << o.name << " after allocation " << n;
            ASSERT_EQ (o.spectralDelay, before.spectralDelay) << o.name << " after allocation " << n;
            ASSERT_EQ (o.useSpectralDelay, before.useSpectralDelay) << o.name << " after allocation " << n;
            ASSERT_EQ (o.correctionAmount0, before.correctionAmount0) << o.name << " after allocation " << n;
        }
        for (const auto& [key, before] : tracksBefore)
        {
            const auto& s = engine.tracks.at (key);
            ASSERT_EQ (s.shift, before.shift) << s.name << " after allocation " << n;
            ASSERT_EQ (s.settings.resultSlot, before.settings.resultSlot) << s.name << " after allocation " << n;
            ASSERT_EQ (s.rows.size(), before.rows.size()) << s.name << " after allocation " << n;
        }
    }
    EXPECT_GT (failures, 10);

    // The regroup that ran through put the live result back (the records
    // are looked up again: assigning the maps may reuse their nodes).
    EXPECT_DOUBLE_EQ (track (vox).shift, 42.0);
    for (auto* region : { verseRegion, chorusRegion })
    {
        EXPECT_DOUBLE_EQ (engine.objects.at (region).spectralDelay, 7.0);
        EXPECT_DOUBLE_EQ (engine.objects.at (region).objectDelay, 42.0);
    }
}

} // namespace
} // namespace kvn::test
