#include "GroupSumFixture.h"
#include "dsp/BesselI0.h"
#include "dsp/PhaseFir.h"

#include <limits>
#include <random>
#include <set>

namespace kvn
{
namespace
{
using testing::GroupSumFixture;
using testing::Signals;

TEST (GroupSumWindows, LengthRules)
{
    constexpr std::int64_t r = 48000, p = 1000;
    EXPECT_TRUE (groupSumWindows (p, r - 1, 48000.0).empty());
    EXPECT_EQ (groupSumWindows (p, 5 * r, 48000.0), (std::vector<GroupWindow>{ { p, 5 * r } }));
    EXPECT_EQ (groupSumWindows (p, 9 * r, 48000.0), (std::vector<GroupWindow>{ { p + 2 * r, 5 * r } }));

    const auto minute = groupSumWindows (p, 60 * r, 48000.0);
    ASSERT_EQ (minute.size(), 12u);
    EXPECT_EQ (minute.front().start, p);
    EXPECT_EQ (minute.back().start + minute.back().length, p + 60 * r);
    EXPECT_EQ (groupSumWindows (p, 600 * r, 48000.0).size(), 12u);

    // Two windows' worth: the first at the start, the last at the end.
    const auto two = groupSumWindows (0, 11 * r, 48000.0);
    EXPECT_EQ (two, (std::vector<GroupWindow>{ { 0, 5 * r }, { 6 * r, 5 * r } }));
}

TEST (GroupSumWindows, RatesWithoutAWindowLengthGiveNone)
{
    for (const double rate :
         { 0.0, 0.5, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300 })
        EXPECT_TRUE (groupSumWindows (0, 1'000'000, rate).empty()) << rate;
    EXPECT_EQ (groupSumWindows (0, 3, 1.0).size(), 1u);
}

TEST (FractionalDelayKernel, WholeAndFractionalShifts)
{
    const auto whole = makeFractionalDelayKernel (3.0);
    EXPECT_EQ (whole.whole, -3);
    for (size_t t = 0; t < 64; ++t)
        EXPECT_EQ (whole.taps[t], t == 31 ? 1.0 : 0.0);

    const auto half = makeFractionalDelayKernel (-2.25); // e = 2.25: k 2, f 0.25
    EXPECT_EQ (half.whole, 2);
    const double x = -0.25; // tap 31
    EXPECT_NEAR (half.taps[31],
                 std::sin (std::numbers::pi * x) / (std::numbers::pi * x) * besselI0 (8.0 * std::sqrt (1.0 - x * x / 1024.0))
                     / 427.56411572180474,
                 1e-12);
    double sum = 0.0;
    for (const double tap : half.taps)
        sum += tap;
    EXPECT_NEAR (sum, 1.0, 1e-3);

    // A slow sine shifted by 0.5 samples lands on the sine's own values there.
    const double d = 0.5;
    const auto kernel = makeFractionalDelayKernel (d);
    std::vector<float> in (1000 + 64);
    const auto base = kernel.whole; // in[i] is the signal at (i - 32 - whole)
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) std::sin (0.05 * ((double) i - 32.0 - (double) base));
    std::vector<float> out (1000);
    applyFractionalDelay (kernel, in.data(), -1, out);
    for (size_t j = 100; j < 900; j += 37)
        EXPECT_NEAR (out[j], -std::sin (0.05 * ((double) j + d)), 2e-4) << j;
}

TEST (FractionalDelayKernel, EveryOutputIsTheSumOfItsTapsInOrder)
{
    // Outputs are computed several at a time; each must still be the plain
    // sum over the taps in order, to the bit, at any length and either sign.
    std::mt19937 random (5);
    std::normal_distribution<float> noise;
    const auto kernel = makeFractionalDelayKernel (-7.37);
    for (const size_t length : { 0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 1003u })
        for (const int polarity : { 1, -1 })
        {
            std::vector<float> in (length + 64);
            for (auto& v : in)
                v = noise (random);
            std::vector<float> out (length);
            applyFractionalDelay (kernel, in.data(), polarity, out);
            for (size_t j = 0; j < length; ++j)
            {
                double sum = 0.0;
                for (size_t t = 0; t < 64; ++t)
                    sum += (double) in[j + 63 - t] * kernel.taps[t];
                ASSERT_EQ (out[j], (float) (polarity * sum)) << length << " output " << j;
            }
        }
}

TEST_F (GroupSumFixture, ReadAlignedMemberShiftsFlipsAndStaysSilentWhereItMust)
{
    auto* t = addTrack ("Kick");
    const auto samples = Signals::noise (20000, 1);
    addObject (t, samples, 1000, 500, 3.0, -1);
    const auto members = collectGroupMembers (model(), 0);
    ASSERT_EQ (members.size(), 1u);

    // Timeline s + j at delay 3 is file sample s + j + 3 - 1000 + 500.
    std::vector<float> out;
    readAlignedMember (members[0], 2000, 4000, false, out);
    ASSERT_EQ (out.size(), 4000u);
    for (const int j : { 0, 1, 777, 3999 })
        EXPECT_EQ (out[(size_t) j], -samples[(size_t) (2000 + j + 3 - 500)]) << j;

    // A window reaching past the object is not covered; one needing samples
    // before the file's start stays silent rather than shifted partially.
    readAlignedMember (members[0], 17000, 4000, false, out);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; }));

    auto early = members[0];
    early.objects[0].objectDelay = -600.0;
    readAlignedMember (early, 1000, 2000, false, out);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; }));

    // Without a final delay the object plays as it lies; the object's exact span covers the window.
    auto plain = members[0];
    plain.objects[0].hasObjectDelay = false;
    readAlignedMember (plain, 1000, 19500, false, out);
    EXPECT_EQ (out[0], samples[500]);
    EXPECT_EQ (out[19499], samples[19999]);

    // The filter shift counts only for the filter check and only with a filter.
    auto shifted = members[0];
    shifted.objects[0].spectralDelayAdd = 2.0;
    readAlignedMember (shifted, 2000, 100, true, out);
    EXPECT_EQ (out[0], -samples[2000 + 3 - 500]);
    auto fir = std::make_shared<PhaseFir>();
    fir->taps.assign (PhaseFir::tapCount, 0.0f);
    shifted.objects[0].fir0 = fir;
    readAlignedMember (shifted, 2000, 100, true, out);
    EXPECT_EQ (out[0], -samples[2000 + 5 - 500]);
    // A filter whose cross correction was dropped is heard without the shift.
    shifted.objects[0].correctionAmount0 = 0.0;
    readAlignedMember (shifted, 2000, 100, true, out);
    EXPECT_EQ (out[0], -samples[2000 + 3 - 500]);

    // A host that withdrew sample access gives a reader that is not valid: silence.
    host.setSampleAccess (sourceIds[members[0].objects[0].audioSource], false);
    readAlignedMember (members[0], 2000, 4000, false, out);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; }));
}

// An aligned stereo object sounds in its group as it plays: the other channel
// moved onto the meeting one by the left/right shift and sign (here the
// right microphone hears the left 40 samples late and turned over, so the
// two meet exactly), not as the comb of their mean as recorded.
TEST_F (GroupSumFixture, AnAlignedStereoMemberIsReadWithItsChannelsPlacedAsTheyPlay)
{
    auto* t = addTrack ("Overheads");
    const auto left = Signals::noise (20000, 3);
    std::vector<float> right (left.size(), 0.0f);
    for (size_t i = 40; i < right.size(); ++i)
        right[i] = -left[i - 40];
    auto& o = addObject (t, { left, right }, 1000, 500, 3.0, 1);
    o.lrAnalysed = true;
    o.lrState = 3;
    o.lrResult.lag = 40.0;
    o.lrResult.polarity = -1;

    struct Case
    {
        int referenceChannel;
        bool alignLR;
        bool bypass;
    };
    for (const auto c : { Case{ 1, true, false }, Case{ 2, true, false }, Case{ 1, false, false }, Case{ 1, true, true } })
    {
        auto& state = trackMap[t];
        state.lrReferenceChannel = c.referenceChannel;
        state.settings.alignLR = c.alignLR;
        state.settings.bypass = c.bypass;
        const auto members = collectGroupMembers (model(), 0);
        ASSERT_EQ (members.size(), 1u);
        std::vector<float> out;
        readAlignedMember (members[0], 2000, 4000, false, out);
        ASSERT_EQ (out.size(), 4000u);
        // Timeline s + j at delay 3 is file sample s + j + 3 - 1000 + 500.
        for (const int j : { 0, 1, 777, 3999 })
        {
            const auto at = (size_t) (2000 + j + 3 - 500);
            const float expected = !c.alignLR || c.bypass ? 0.5f * (left[at] + right[at]) : c.referenceChannel == 1 ? left[at] : right[at];
            EXPECT_NEAR (out[(size_t) j], expected, 1e-6f) << "reference " << c.referenceChannel << " align " << c.alignLR << " at " << j;
        }
    }
}

TEST_F (GroupSumFixture, FractionalShiftThroughTheHostMatchesTheKernel)
{
    auto* t = addTrack ("Snare");
    const auto samples = Signals::noise (6000, 2);
    addObject (t, samples, 0, 0, 10.3, 1);
    const auto members = collectGroupMembers (model(), 0);

    std::vector<float> out;
    readAlignedMember (members[0], 1000, 500, false, out);
    const auto kernel = makeFractionalDelayKernel (10.3);
    const auto q = 1000 - 32 - kernel.whole;
    std::vector<float> expected (500);
    applyFractionalDelay (kernel, samples.data() + q, 1, expected);
    for (size_t j = 0; j < 500; ++j)
        ASSERT_EQ (out[j], expected[j]) << j;
}

TEST_F (GroupSumFixture, MembersAreGroupedVisibleTracksWithUsableObjects)
{
    auto* a = addTrack ("A", true);
    auto* b = addTrack ("B");
    auto* hidden = addTrack ("Hidden");
    auto* other = addTrack ("Other", false, 1);
    auto* unread = addTrack ("Unread");
    addTrack ("Empty");
    for (auto* t : { a, b, hidden, other, unread })
        addObject (t, Signals::noise (1000, 3));
    trackMap[hidden].settings.hidden = true;
    for (auto& [region, o] : objectMap)
        if (o.track == unread)
            o.loaded = false;
    trackMap[b].settings.bypass = true; // bypassed tracks are members like any other

    const auto members = collectGroupMembers (model(), 0);
    std::set<ara::ARARegionSequence*> tracks;
    for (const auto& m : members)
        tracks.insert (m.track);
    EXPECT_EQ (tracks, (std::set<ara::ARARegionSequence*>{ a, b }));
}

TEST_F (GroupSumFixture, MembersAtAnotherSampleRateAreLeftOutAndLogged)
{
    auto* a = addTrack ("Ref", true);
    auto* b = addTrack ("Room44");
    auto* c = addTrack ("Mixed");
    addObject (a, Signals::noise (1000, 4));
    addObject (b, Signals::noise (1000, 5), 0, 0, 0.0, 1, 44100.0);
    addObject (c, Signals::noise (1000, 6));
    addObject (c, Signals::noise (1000, 7), 2000, 0, 0.0, 1, 44100.0);

    auto members = collectGroupMembers (model(), 0);
    ASSERT_EQ (members.size(), 3u);
    const auto newIndex = leaveOutOtherSampleRates (members, 48000.0, trackMap);
    ASSERT_EQ (members.size(), 2u);
    for (const auto& m : members)
    {
        EXPECT_NE (m.track, b);
        for (const auto& o : m.objects)
            EXPECT_EQ (o.sampleRate, 48000.0);
    }
    EXPECT_EQ (std::count (newIndex.begin(), newIndex.end(), -1), 1);
    EXPECT_EQ (countInLog ("   group sum: 1 object(s) of 'Room44' left out: sample rate 44100 Hz, group 48000 Hz"), 1);
    EXPECT_EQ (countInLog ("   group sum: 1 object(s) of 'Mixed' left out"), 1);
}

TEST_F (GroupSumFixture, HeardWindowsReplaceTheGroupWindows)
{
    auto* t = addTrack ("Vox");
    auto& o = addObject (t, Signals::noise (100, 8));
    o.length = 48000 * 60;
    auto m = model();
    EXPECT_EQ (groupSumWindows (m, o).size(), 12u);

    ara::ARARegionSequence* askedFor = nullptr;
    m.limitToHeardWindows = [&] (std::vector<GroupWindow>, ara::ARARegionSequence* track, std::int64_t, std::int64_t end, double)
    {
        askedFor = track;
        return std::vector<GroupWindow>{ { 0, end / 2 } };
    };
    EXPECT_EQ (groupSumWindows (m, o), (std::vector<GroupWindow>{ { 0, 48000 * 30 } }));
    EXPECT_EQ (askedFor, t);
}

} // namespace
} // namespace kvn
