/*
 * Checks how getRegionRenderParams turns the state of an AlignmentEngine into the values one
 * region is played with, and how makePolaritySigns combines the sign choices. The fixture enters
 * one object and one track into the engine's maps; each test then edits those entries and asks
 * again through get(). The last test calls the function directly as well, because there the return
 * value matters: it is false while another thread holds the engine's lock. The region and track
 * pointers are made-up addresses used as map keys.
 */
#include "render/RenderParams.h"

#include "dsp/PhaseFir.h"

#include <gtest/gtest.h>

namespace kvn::test
{
namespace
{
/** A bare engine with one object on one track; keys stand in for the host's objects. */
class RenderParamsTest : public ::testing::Test
{
protected:
    RenderParamsTest()
    {
        object.track = track;
        object.region = region;
        object.channels = 1;
        engine.objects[region] = object;
        engine.tracks[track] = state;
    }

    // The maps hold their own records, filled from the members object and state in the
    // constructor. A test must therefore edit through o() and t(); a change to the members
    // afterwards does not reach the engine.
    SourceRecord& o() { return engine.objects.at (region); }
    TrackState& t() { return engine.tracks.at (track); }
    /** Makes the track a grouped, shifted non-reference track whose object has its own delay. */
    void aligned (double objectDelay, int objectPolarity = 1)
    {
        t().alignment.inGroup = true;
        t().alignment.isReference = false;
        t().shiftMeasured = true;
        o().hasObjectDelay = true;
        o().objectDelay = objectDelay;
        o().objectPolarity = objectPolarity;
    }
    // Starts from a fresh result on each call, so nothing is left over from an earlier query. The
    // expectation does not stop the test: after a failure the caller goes on with whatever p
    // holds.
    RegionRenderParams get()
    {
        RegionRenderParams p;
        EXPECT_TRUE (getRegionRenderParams (engine, region, p));
        return p;
    }

    AlignmentEngine engine;
    ara::ARAPlaybackRegion* region = reinterpret_cast<ara::ARAPlaybackRegion*> (0x1000);
    ara::ARARegionSequence* track = reinterpret_cast<ara::ARARegionSequence*> (0x2000);
    SourceRecord object;
    TrackState state;
};

TEST_F (RenderParamsTest, GlobalBypassHiddenAndReferenceTracksPlayTheDefaults)
{
    // The delay and the inverted polarity both differ from the defaults, so a zero delay or a
    // polarity of 1 below shows that they were left out.
    aligned (-37.0, -1);
    engine.globalBypass = true;
    auto p = get();
    EXPECT_TRUE (p.alignmentOff);
    EXPECT_EQ (p.delay0, 0.0);
    engine.globalBypass = false;

    t().settings.hidden = true;
    p = get();
    EXPECT_TRUE (p.excluded);
    EXPECT_EQ (p.polarity0, 1);
    t().settings.hidden = false;

    t().alignment.isReference = true;
    o().channels = 2;
    p = get();
    EXPECT_EQ (p.lrMode, 2);
    EXPECT_EQ (p.delay0, 0.0);
    EXPECT_EQ (p.polarity0, 1);
}

TEST_F (RenderParamsTest, ObjectDelayPolarityTrimAndBypass)
{
    aligned (-37.0, -1);
    auto p = get();
    // The delay played is the object's delay with its sign turned: -37 gives 37, on both channels.
    EXPECT_EQ (p.delay0, 37.0);
    EXPECT_EQ (p.delay1, 37.0);
    EXPECT_EQ (p.polarity0, -1);
    EXPECT_EQ (p.polarity1, -1);

    // A hand trim is limited to 20 ms of the track's rate (960 samples at 1000 Hz and below).
    o().hasObjectDelay = false;
    // The object's delay is switched off first so that the trim alone shows. It too changes sign:
    // 2000 is limited to 960 and plays as -960.
    t().settings.manualTrim = 2000.0f;
    EXPECT_EQ (get().delay0, -960.0);
    t().sampleRate = 96000.0;
    EXPECT_EQ (get().delay0, -1920.0);
    t().sampleRate = 800.0;
    EXPECT_EQ (get().delay0, -960.0);

    // A bypassed track plays unshifted and unfiltered whatever its analysis says.
    o().hasObjectDelay = true;
    // The filter is there so that the null pointer expected below proves the bypass dropped it.
    o().fir0 = std::make_shared<PhaseFir>();
    t().settings.bypass = true;
    p = get();
    EXPECT_EQ (p.delay0, 0.0);
    EXPECT_EQ (p.polarity0, 1);
    EXPECT_EQ (p.fir0, nullptr);
}

TEST_F (RenderParamsTest, PolaritySigns)
{
    struct Case
    {
        int object, choice, lr, placement, invert;
        std::array<std::int32_t, 3> expected;
    };
    // A choice other than 0 replaces the object's sign, as in the first two rows. With placement 2
    // the left/right sign and invert 1 land on the third entry and leave the first alone; with
    // placement 1 the left/right sign lands on the second.
    const Case cases[] = {
        { 1, -1, 1, 0, 0, { -1, -1, -1 } }, { -1, 1, 1, 0, 0, { 1, 1, 1 } },   { -1, 0, 1, 0, 0, { -1, -1, -1 } },
        { 1, 0, -1, 1, 0, { 1, -1, 1 } },   { 1, 0, -1, 2, 0, { 1, 1, -1 } },  { 1, 0, 1, 0, 2, { 1, -1, 1 } },
        { 1, 0, 1, 2, 1, { 1, 1, -1 } },    { -1, 0, 1, 0, 1, { 1, -1, -1 } },
    };
    for (const auto& k : cases)
        EXPECT_EQ (makePolaritySigns (k.object, k.choice, k.lr, k.placement, k.invert), k.expected)
            << k.object << " " << k.choice << " " << k.lr << " " << k.placement << " " << k.invert;
}

TEST_F (RenderParamsTest, LeftRightShiftGoesOnTheChannelThatIsNotTheReference)
{
    aligned (-10.0);
    o().channels = 2;
    o().lrState = 3;
    o().lrResult.lag = 3.5;
    t().settings.alignLR = true;
    t().lrReferenceChannel = 1;
    auto p = get();
    EXPECT_EQ (p.lrMode, 1);
    EXPECT_EQ (p.delay0, 10.0);
    // Reference channel 1 keeps 10, and channel 2 plays at 10 - 3.5 = 6.5. The huge overrideDelay0
    // means that no override is set.
    EXPECT_EQ (p.delay1, 6.5);
    EXPECT_GT (p.overrideDelay0, 1e8);

    t().lrReferenceChannel = 2;
    p = get();
    EXPECT_EQ (p.delay1, 10.0);
    // With the roles swapped, the lag is added to the first channel instead: 10 + 3.5 = 13.5. It
    // travels in the override, which effectiveDelay0 prefers.
    EXPECT_EQ (p.overrideDelay0, 13.5);
    EXPECT_EQ (effectiveDelay0 (p), 13.5);
}

TEST_F (RenderParamsTest, FiltersPlayAtTheTrimTheyWereDesignedFor)
{
    o().ownTrim = true;
    o().trim = 50.0f;
    o().fir0 = std::make_shared<PhaseFir>();
    o().useSpectralDelay = true;
    o().spectralDelay = 12.0;
    auto p = get();
    // While the filter plays, the spectral delay of 12 counts instead of the trim of 50; without
    // the filter the trim comes back.
    EXPECT_EQ (p.delay0, -12.0);
    EXPECT_EQ (p.fir0, o().fir0);

    t().settings.spectrumOff = true;
    p = get();
    EXPECT_EQ (p.delay0, -50.0);
    EXPECT_EQ (p.fir0, nullptr);
}

TEST_F (RenderParamsTest, BusyEngineFrozenCopyAndUnknownRegions)
{
    RegionRenderParams p;
    p.delay0 = 99.0;
    std::thread holder;
    {
        juce::WaitableEvent locked, release;
        // The lock has to be held by another thread, because a juce::CriticalSection lets its own
        // thread enter again.
        holder = std::thread (
            [&]
            {
                const juce::ScopedLock lock (engine.mainLock);
                locked.signal();
                release.wait();
            });
        locked.wait();
        EXPECT_FALSE (getRegionRenderParams (engine, region, p));
        EXPECT_EQ (p.delay0, 99.0);
        engine.globalBypass = true;
        // The global bypass is answered even while the lock is held.
        EXPECT_TRUE (getRegionRenderParams (engine, region, p));
        EXPECT_TRUE (p.alignmentOff);
        engine.globalBypass = false;
        // The release must come before the join, or the holder would wait forever. Joining inside
        // the block keeps both events alive until the thread has finished with them.
        release.signal();
        holder.join();
    }

    RegionRenderParams frozen;
    frozen.delay0 = 5.0;
    frozen.alignmentOff = true;
    engine.renderSnapshot[region] = frozen;
    engine.renderFrozen = true;
    p = get();
    EXPECT_EQ (p.delay0, 5.0);
    // The frozen delay is returned, but not the frozen alignmentOff: with the global bypass off it
    // reads false.
    EXPECT_FALSE (p.alignmentOff);
    auto* other = reinterpret_cast<ara::ARAPlaybackRegion*> (0x3000);
    // A region that is not in the frozen copy counts as excluded and still succeeds; once the copy
    // is no longer in use, the same region fails.
    EXPECT_TRUE (getRegionRenderParams (engine, other, p));
    EXPECT_TRUE (p.excluded);
    engine.renderFrozen = false;
    EXPECT_FALSE (getRegionRenderParams (engine, other, p));
}

} // namespace
} // namespace kvn::test
