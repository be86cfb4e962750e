/*
 * Loads spans of simulated audio sources through the engine and checks what comes back: left/right
 * lag, content key, spectrum, peaks, measured points and the log lines of each step. The fixture
 * presets some outputs with marker values, so a test can tell an output the load left alone from
 * one it wrote. Other tests call the window and sample rate functions directly with odd lengths
 * and rates. Log counts add up over all loads in one test, so the order of the loads matters to
 * the expected numbers.
 */
#include "engine/core/ObjectLoading.h"

#include "engine/core/ComparePass.h"
#include "engine/core/ObjectRow.h"
#include "engine/core/SampleRateCheck.h"

#include "PairTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace kvn
{
namespace
{
using test::bufferOf;
using test::delayedCopy;
using test::drumLikeNoise;

class ObjectLoading : public test::HostEngineTest
{
protected:
    int track = host.addTrack ("Overheads");

    struct Loaded
    {
        bool ok = false;
        RobustResult lr;
        bool stereo = false;
        std::uint64_t key = 0;
        std::shared_ptr<const SpecAccum> spec;
        std::vector<std::pair<double, double>> points;
        std::vector<float> peaks, rms;
    };

    // Starts from a fresh Loaded on each call, so nothing carries over from an earlier load except
    // the log and the engine's own state. The lag of 777 and the key of 5 are markers that survive
    // where loadObject does not write them.
    Loaded loadSpan (int sourceId, std::int64_t start, std::int64_t length, const araLive::HeardMask* mask = nullptr,
                     std::int64_t maskOffset = 0)
    {
        Loaded l;
        l.lr.lag = 777.0; // marks "untouched"
        l.key = 5;
        l.ok = engine.loadObject (host.getPlugInSource (sourceId), start, length, host.getSourceSampleRate (sourceId), l.lr, l.stereo,
                                  l.key, l.spec, &l.points, &l.peaks, &l.rms, mask, maskOffset);
        return l;
    }
};

TEST_F (ObjectLoading, AStereoFileWithAKnownLeftRightLag)
{
    const auto left = drumLikeNoise (48000 * 12, 4);
    // The right channel is the left one inverted and 12 samples late, which gives the expected lag
    // of +12 and polarity of -1.
    const int source = addSource ("oh.wav", bufferOf ({ left, delayedCopy (left, 12, -1.0f) }));
    const auto l = loadSpan (source, 0, 48000 * 12);
    ASSERT_TRUE (l.ok);
    EXPECT_TRUE (l.stereo);
    EXPECT_NEAR (l.lr.lag, 12.0, 0.25);
    EXPECT_EQ (l.lr.polarity, -1);
    EXPECT_EQ (l.lr.verdict, 2);
    EXPECT_EQ (l.lr.attackBlock.crossChecked, 1);
    EXPECT_EQ (l.lr.attackSide.valid, 1);
    ASSERT_NE (l.spec, nullptr);
    EXPECT_GT (l.spec->frames, 0);
    ASSERT_EQ (l.points.size(), 2u); // two five-second windows, at 0 s and ending at 12 s
    // The first value of a point is the centre of its window: 240000 / 2 = 120000 for the window
    // that starts at 0.
    EXPECT_EQ (l.points[0].first, 120000.0);
    EXPECT_NEAR (l.points[1].second, 12.0, 0.5);
    EXPECT_EQ (l.peaks.size(), 256u);
    EXPECT_EQ (l.rms.size(), 256u);
    EXPECT_EQ (logLinesWith ("   load: range 0+576000, reader ch 2, windows 2"), 1u);
    EXPECT_EQ (logLinesWith ("   load: audio read, L/R analysis stereo"), 1u);
    EXPECT_EQ (logLinesWith ("   load: L/R time attacks "), 1u);
    EXPECT_EQ (logLinesWith ("   load: L/R attack side: "), 1u);
    EXPECT_EQ (logLinesWith ("   load: done"), 1u);
}

TEST_F (ObjectLoading, TheContentKeyFollowsTheAnalysedSamplesOnly)
{
    const auto a = drumLikeNoise (48000 * 6, 7);
    auto b = a;
    // Six seconds are 288000 samples, so the centred window of 240000 runs from 24000 to 264000.
    // Sample 0 is outside it; sample 144000, changed in c, is inside.
    b[0] += 0.25f; // outside the one centred window of a 6 s object
    auto c = a;
    c[48000 * 3] += 0.25f;
    const int sa = addSource ("a.wav", bufferOf ({ a })), sb = addSource ("b.wav", bufferOf ({ b })),
              sc = addSource ("c.wav", bufferOf ({ c }));
    const auto ka = loadSpan (sa, 0, 48000 * 6).key;
    EXPECT_EQ (loadSpan (sb, 0, 48000 * 6).key, ka);
    EXPECT_NE (loadSpan (sc, 0, 48000 * 6).key, ka);
    // One sample less changes the key too: the length seeds it, and the centred window moves as
    // well.
    EXPECT_NE (loadSpan (sa, 0, 48000 * 6 - 1).key, ka);

    const auto window = std::vector<float> (a.begin() + 24000, a.begin() + 24000 + 240000);
    // Rebuilds the key by hand: seeded with the object's length, then folded over the window's
    // samples. A change to either step, or to the choice of window, breaks this equality.
    EXPECT_EQ (ka, foldContentKey (startContentKey (48000 * 6), window.data(), window.size()));
}

TEST_F (ObjectLoading, RangesAreClampedToTheSource)
{
    const int source = addSource ("mono.wav", bufferOf ({ drumLikeNoise (48000 * 3, 2) }));
    const auto before = loadSpan (source, -24000, 96000);
    EXPECT_TRUE (before.ok);
    // The end stays where it was while the start moves to 0: -24000 + 96000 = 72000, so the length
    // shrinks to 72000.
    EXPECT_EQ (logLinesWith ("   load: range clamped -24000+96000 -> 0+72000"), 1u);
    EXPECT_NE (before.key, 5u);

    const auto after = loadSpan (source, 48000 * 4, 48000);
    EXPECT_FALSE (after.ok);
    // A start past the end is pulled back to the source's length, 144000, which leaves nothing to
    // read. The load then fails before it writes the key, which keeps its marker.
    EXPECT_EQ (logLinesWith ("   load: range clamped 192000+48000 -> 144000+0"), 1u);
    EXPECT_EQ (logLinesWith ("   load: empty range"), 1u);
    EXPECT_EQ (after.key, 5u);
    EXPECT_FALSE (after.stereo);
}

TEST_F (ObjectLoading, AMonoObjectLeavesTheLeftRightOutputsAlone)
{
    const int source = addSource ("mono.wav", bufferOf ({ drumLikeNoise (48000 * 2, 3) }));
    const auto l = loadSpan (source, 0, 48000 * 2);
    ASSERT_TRUE (l.ok);
    EXPECT_FALSE (l.stereo);
    // A mono source is a successful load with no left/right result, so callers can't take ok as a
    // sign that the lag was set.
    EXPECT_EQ (l.lr.lag, 777.0);
    EXPECT_EQ (l.spec, nullptr);
    EXPECT_EQ (logLinesWith ("   load: audio read, L/R analysis none"), 1u);
}

TEST_F (ObjectLoading, AShortStereoObjectIsReadWholeAndMeasuredOnTheSourceAroundIt)
{
    const auto left = drumLikeNoise (48000 * 10, 8);
    const int source = addSource ("short.wav", bufferOf ({ left, delayedCopy (left, -9) }));
    // Half a second is too short for a window of its own. The lag is taken from 8.50 s of the
    // source instead, which includes audio outside the object, while the peaks are still filled.
    const auto l = loadSpan (source, 48000 * 5, 24000);
    ASSERT_TRUE (l.ok);
    EXPECT_EQ (l.peaks.size(), 256u);
    EXPECT_EQ (logLinesWith ("windows 0"), 1u);
    EXPECT_EQ (logLinesWith ("   load: short object (0.50 s): L/R measured on the source file around it 8.50 s -> delay -9.0"), 1u);
    EXPECT_NEAR (l.lr.lag, -9.0, 0.25);
    // Points come from the object's own windows, and it has none, even though a lag was found.
    EXPECT_TRUE (l.points.empty());
    EXPECT_EQ (l.lr.attackSide.valid, 1);
}

TEST_F (ObjectLoading, LongObjectsGetSixtyWindowsAndHeardMasksRestrictThem)
{
    const double rate = 8000.0;
    const int source = host.addAudioSource ("long.wav", bufferOf ({ std::vector<float> (8000 * 400, 0.25f) }), rate, "long-id");
    EXPECT_TRUE (loadSpan (source, 0, 8000 * 400).ok);
    // Eighty windows of five seconds would fit into 400 s, so the count of 60 shows the upper
    // limit and not the length.
    EXPECT_EQ (logLinesWith ("   load: range 0+3200000, reader ch 1, windows 60"), 1u);

    araLive::HeardMask nothing;
    // The heard range is 1000 samples long, while one five-second window at 8 kHz takes 40000, so
    // none of the four windows qualifies. The load still succeeds, but with empty peaks.
    nothing.ranges = { { 0, 1000 } };
    const auto l = loadSpan (source, 0, 8000 * 20, &nothing, 100000);
    EXPECT_TRUE (l.ok);
    EXPECT_TRUE (l.peaks.empty());
    EXPECT_EQ (logLinesWith ("   load: heard windows 0/4"), 1u);
}

TEST_F (ObjectLoading, ReadFailuresAndStopsEndTheLoad)
{
    const int source = addSource ("oh.wav", bufferOf ({ drumLikeNoise (48000 * 8, 5) }));
    host.faultsOf (source).failReads = true;
    EXPECT_FALSE (loadSpan (source, 0, 48000 * 8).ok);
    // Eight seconds are 384000 samples, so the one centred window starts at (384000 - 240000) / 2
    // = 72000.
    EXPECT_EQ (logLinesWith ("   load: read FAILED at 72000+240000"), 1u);

    host.faultsOf (source).failReads = false;
    engine.stopFlag = true;
    const auto stopped = loadSpan (source, 0, 48000 * 8);
    engine.stopFlag = false;
    EXPECT_FALSE (stopped.ok);
    // Still the one line from the failed read above: a load ended by the stop flag returns false
    // without logging a read failure.
    EXPECT_EQ (logLinesWith ("   load: read FAILED"), 1u);
    EXPECT_EQ (logLinesWith ("   load: done"), 0u);

    host.setSampleAccess (source, false);
    EXPECT_FALSE (loadSpan (source, 0, 48000 * 8).ok);
    EXPECT_EQ (logLinesWith ("access 0)"), 1u);
    EXPECT_EQ (logLinesWith ("   load: reader INVALID"), 1u);
}

TEST (ObjectAnalysisWindows, FollowTheObjectLength)
{
    const double rate = 48000.0;
    EXPECT_TRUE (objectAnalysisWindows (47999, rate).empty());
    EXPECT_EQ (objectAnalysisWindows (240000, rate), (SongWindows{ { 0, 240000 } }));
    // Seven seconds leave 96000 samples over, split evenly, so the window starts at 48000.
    EXPECT_EQ (objectAnalysisWindows (336000, rate), (SongWindows{ { 48000, 240000 } }));
    const auto w = objectAnalysisWindows (48000 * 400, rate);
    ASSERT_EQ (w.size(), 60u);
    // With the count at its limit, the windows still reach from the first sample of the object to
    // its last.
    EXPECT_EQ (w.front().first, 0);
    EXPECT_EQ (w.back().first + w.back().second, 48000 * 400);

    // A rate the host got wrong gives no windows at all, never one over everything.
    EXPECT_TRUE (objectAnalysisWindows (48000 * 400, 0.0).empty());
    EXPECT_TRUE (objectAnalysisWindows (48000 * 400, std::numeric_limits<double>::quiet_NaN()).empty());
}

TEST (SampleRateCheck, OnlyARealAudioRateGivesWindowsBinsOrALoad)
{
    // The host's rate is outside input: below 1 kHz one window would hold
    // billions of samples and bin numbers would overflow their integers.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double rate;
        bool usable;
    } cases[] = { { 0.0, false },   { -48000.0, false }, { nan, false },  { inf, false },        { 1.0e-6, false }, { 999.999, false },
                  { 1000.0, true }, { 48000.0, true },   { 1.0e6, true }, { 1.000001e6, false }, { 1.0e7, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (isUsableSampleRate (c.rate), c.usable);
        // More samples than a 32-bit int can count, so positions must stay 64-bit while each
        // window's length still fits an int.
        const auto length = std::int64_t (3'000'000'000);
        EXPECT_EQ (!objectAnalysisWindows (length, c.rate).empty(), c.usable);
        EXPECT_EQ (!attackComparisonWindows (0, length, c.rate).empty(), c.usable);

        // Every window fits the int the reads take.
        for (const auto& [start, n] : objectAnalysisWindows (length, c.rate))
            EXPECT_LE (n, (std::int64_t) std::numeric_limits<int>::max());

        PhaseCurve curve;
        curve.phase.assign (4097, 1.0);
        curve.sampleRate = c.rate;
        curve.valid = true;
        const auto bands = phaseBandDisplay (curve, 1.0);
        // The curve has the same non-zero phase in every bin, so a usable rate shows at least one
        // non-zero band. With a refused rate all bands stay 0.
        EXPECT_EQ (std::any_of (bands.begin(), bands.end(), [] (float b) { return b != 0.0f; }), c.usable);
    }
}

TEST_F (ObjectLoading, AnObjectWhoseSourceHasATinyRateIsNotLoaded)
{
    const int source = addSource ("slow.wav", bufferOf ({ drumLikeNoise (48000, 2) }));
    // The rate given here is an argument of the load and differs from the source's own 48 kHz, so
    // it is the argument that must be checked. The optional outputs are null.
    for (const double rate : { 1.0e-6, 999.0, 2.0e6 })
    {
        RobustResult lr;
        bool stereo = false;
        std::uint64_t key = 0;
        std::shared_ptr<const SpecAccum> spec;
        EXPECT_FALSE (
            engine.loadObject (host.getPlugInSource (source), 0, 48000, rate, lr, stereo, key, spec, nullptr, nullptr, nullptr, nullptr, 0))
            << rate;
    }
}

} // namespace
} // namespace kvn
