#include "engine/grouping/FilterLowEndCheck.h"
#include "GroupSumFixture.h"
#include "engine/core/SpareThreads.h"

#include <cstring>
#include <map>
#include <tuple>

namespace kvn
{
namespace
{
using testing::GroupSumFixture;
using testing::Signals;

TEST (FilterVerdictFromLevels, Thresholds)
{
    struct Case
    {
        double lowDb, highDb;
        bool noFilter, noLow;
    };
    for (const auto c : { Case{ 0.19, 0.19, true, false }, Case{ -0.30, 0.25, false, true }, Case{ -0.50, 0.10, true, false },
                          Case{ 0.10, 0.30, false, false }, Case{ -0.29, 0.25, false, false } })
    {
        const auto v = filterVerdictFromLevels (c.lowDb, c.highDb);
        EXPECT_EQ (v.noFilter, c.noFilter) << c.lowDb << " " << c.highDb;
        EXPECT_EQ (v.noLowCorrection, c.noLow) << c.lowDb << " " << c.highDb;
    }
}

TEST (ApplyFilterVerdict, NoFilterRemovesTheCorrectionAtEveryRate)
{
    FilterCheck verdict;
    verdict.key = 9;
    verdict.noFilter = true;
    // At 96 and 192 kHz a lower edge of 30 kHz would still correct above it:
    // the verdict removes the correction itself, whatever the edge.
    for (const double edge : { 0.0, 150.0, 5000.0 })
    {
        const auto effect = applyFilterVerdict (&verdict, 9, edge);
        EXPECT_FALSE (effect.designFilter) << edge;
    }

    verdict.noFilter = false;
    verdict.noLowCorrection = true;
    EXPECT_TRUE (applyFilterVerdict (&verdict, 9, 150.0).designFilter);
    EXPECT_DOUBLE_EQ (applyFilterVerdict (&verdict, 9, 150.0).lowerEdgeHz, 400.0);
    EXPECT_DOUBLE_EQ (applyFilterVerdict (&verdict, 9, 900.0).lowerEdgeHz, 900.0);

    // A verdict for other settings, or none, changes nothing.
    verdict.noFilter = true;
    EXPECT_TRUE (applyFilterVerdict (&verdict, 10, 150.0).designFilter);
    EXPECT_DOUBLE_EQ (applyFilterVerdict (&verdict, 10, 150.0).lowerEdgeHz, 150.0);
    EXPECT_TRUE (applyFilterVerdict (nullptr, 9, 150.0).designFilter);
}

TEST (FilterRingSpectrum, TapsWrapAroundTheCentre)
{
    PhaseFir fir;
    fir.taps.assign (PhaseFir::tapCount, 0.0f);
    fir.taps[0] = 0.5f;    // 1024 samples early: ring index 7168, never a negative index
    fir.taps[1029] = 1.0f; // 5 samples late
    const auto h = filterRingSpectrum (fir);
    ASSERT_EQ (h.size(), 4097u);
    const auto reference = firSpectrum (fir);
    for (const int k : { 0, 1, 17, 1000, 4096 })
    {
        EXPECT_NEAR (h[(size_t) k].real(), reference[(size_t) k].real(), 1e-9) << k;
        EXPECT_NEAR (h[(size_t) k].imag(), reference[(size_t) k].imag(), 1e-9) << k;
    }
    EXPECT_TRUE (filterRingSpectrum (PhaseFir{}).empty());
}

std::shared_ptr<PhaseFir> gainFilter (float gain)
{
    auto fir = std::make_shared<PhaseFir>();
    fir->taps.assign (PhaseFir::tapCount, 0.0f);
    fir->taps[PhaseFir::centreTap] = gain;
    return fir;
}

/** A reference and a filtered track of one group. The reference carries a low
    part and a high part; the filtered track's file has the low part and the
    high part inverted, so an inverting filter gains the highs and costs the lows. */
struct FilterCheckFixture : GroupSumFixture
{
    // A little over one second, read from 100 samples into each file so that
    // the 32 samples the delay kernel looks back lie inside the file.
    static constexpr int n = 48200;
    static constexpr std::int64_t fileStart = 100;

    SourceRecord& build (float filterGain)
    {
        const auto low = Signals::low (n);
        const auto high = Signals::noise (n, 21);
        reference = addTrack ("Gtr A", true);
        addObject (reference, Signals::plus (low, high), 0, fileStart);
        filtered = addTrack ("Gtr B");
        auto& o = addObject (filtered, Signals::plus (low, high, -1.0f), 0, fileStart);
        o.fir0 = gainFilter (filterGain);
        o.correctionAmount0 = 1.0;
        return o;
    }

    ara::ARARegionSequence* reference = nullptr;
    ara::ARARegionSequence* filtered = nullptr;
};

TEST_F (FilterCheckFixture, AFilterThatCostsTheLowEndLosesItsLowCorrection)
{
    build (-1.0f);
    auto m = model();
    EXPECT_TRUE (checkGroupFilterLowEnd (m));
    const auto& memo = state.filterChecks[filtered];
    EXPECT_TRUE (memo.noLowCorrection);
    EXPECT_FALSE (memo.noFilter);
    EXPECT_LT (memo.lowDb, -3.0);
    EXPECT_GT (memo.highDb, 3.0);
    EXPECT_EQ (memo.key, 42u);
    EXPECT_EQ (countInLog ("   spectral low-end check 'Gtr B' in the sum of its group (2 tracks): with vs without its filter = 40-400 Hz "),
               1);
    EXPECT_EQ (countInLog ("dB -> no correction below 400 Hz"), 1);

    // Judged on these settings already: nothing again.
    EXPECT_FALSE (checkGroupFilterLowEnd (m));
    EXPECT_EQ (countInLog ("spectral low-end check"), 1);
}

TEST_F (FilterCheckFixture, AStopDuringTheLastWindowGivesNoVerdictAndTheTrackIsJudgedLater)
{
    auto& o = build (-1.0f);
    auto m = model();
    host.faultsOf (sourceIds[o.audioSource]).onRead = [this] (std::int64_t, std::int64_t) { stop = true; };
    EXPECT_FALSE (checkGroupFilterLowEnd (m));
    EXPECT_TRUE (state.filterChecks.empty());

    host.faultsOf (sourceIds[o.audioSource]).onRead = nullptr;
    stop = false;
    EXPECT_TRUE (checkGroupFilterLowEnd (m));
    EXPECT_TRUE (state.filterChecks[filtered].noLowCorrection);
}

TEST_F (FilterCheckFixture, AFilterWithoutGainIsDropped)
{
    build (1.0f); // identity: no gain anywhere
    auto m = model();
    EXPECT_TRUE (checkGroupFilterLowEnd (m));
    EXPECT_TRUE (state.filterChecks[filtered].noFilter);
    EXPECT_EQ (countInLog ("dB -> no filter (no gain for the group)"), 1);
}

/** A reference and a second track whose file is `sign` times the reference's
    material plus a little of its own, with an inverting filter. */
void buildInvertedPair (FilterCheckFixture& f, float sign)
{
    const auto material = Signals::plus (Signals::low (FilterCheckFixture::n), Signals::noise (FilterCheckFixture::n, 22));
    f.reference = f.addTrack ("Ref", true);
    f.addObject (f.reference, material, 0, FilterCheckFixture::fileStart);
    f.filtered = f.addTrack ("Inv");
    auto& o = f.addObject (f.filtered, Signals::plus (Signals::scaled (material, sign), Signals::noise (FilterCheckFixture::n, 24, 0.02f)),
                           0, FilterCheckFixture::fileStart);
    o.fir0 = gainFilter (-1.0f);
    o.correctionAmount0 = 1.0;
}

TEST_F (FilterCheckFixture, AFilterThatLosesEverywhereIsDropped)
{
    buildInvertedPair (*this, 1.0f);
    auto m = model();
    EXPECT_TRUE (checkGroupFilterLowEnd (m));
    EXPECT_TRUE (state.filterChecks[filtered].noFilter);
    EXPECT_LT (state.filterChecks[filtered].lowDb, -3.0);
    EXPECT_LT (state.filterChecks[filtered].highDb, -3.0);
}

TEST_F (FilterCheckFixture, AFilterThatHelpsIsKeptAndAnEarlierOverrideStillReports)
{
    // The file inverted against the reference: the inverting filter gains everywhere.
    buildInvertedPair (*this, -1.0f);
    state.filterChecks[filtered] = { 7, true, false, 0.0, 0.0 }; // an override for older settings
    auto m = model();
    EXPECT_TRUE (checkGroupFilterLowEnd (m));
    EXPECT_FALSE (state.filterChecks[filtered].noFilter);
    EXPECT_FALSE (state.filterChecks[filtered].noLowCorrection);
    EXPECT_EQ (countInLog ("dB -> filter kept as is"), 1);
}

TEST_F (FilterCheckFixture, TracksAndGroupsThatAreNotJudged)
{
    auto& o = build (-1.0f);
    auto m = model();

    // No applying filter: an amount of 0.
    o.correctionAmount0 = 0.0;
    EXPECT_FALSE (checkGroupFilterLowEnd (m));
    o.correctionAmount0 = 1.0;

    // Bypassed: never judged.
    trackMap[filtered].settings.bypass = true;
    EXPECT_FALSE (checkGroupFilterLowEnd (m));
    trackMap[filtered].settings.bypass = false;

    // The reference is not judged; nor is a track whose link is not set.
    trackMap[filtered].shiftMeasured = false;
    EXPECT_FALSE (checkGroupFilterLowEnd (m));
    trackMap[filtered].shiftMeasured = true;

    // Windows shorter than one frame give fewer than 8 frames: nothing.
    for (auto& [region, object] : objectMap)
        object.length = 48000 - 1;
    EXPECT_FALSE (checkGroupFilterLowEnd (m));
    EXPECT_TRUE (state.filterChecks.empty());
    EXPECT_EQ (countInLog ("spectral low-end check"), 0);
}

TEST_F (FilterCheckFixture, ABypassedMemberEntersUnshiftedAndUnfiltered)
{
    build (-1.0f);
    auto* third = addTrack ("Gtr C");
    auto& o = addObject (third, Signals::noise (n, 23), 0, fileStart, 400.0, -1);
    o.fir0 = gainFilter (-1.0f);
    o.correctionAmount0 = 1.0;
    trackMap[third].settings.bypass = true;

    auto m = model();
    EXPECT_TRUE (checkGroupFilterLowEnd (m));
    EXPECT_EQ (state.filterChecks.count (third), 0u);
    EXPECT_TRUE (state.filterChecks[filtered].noLowCorrection);
    EXPECT_EQ (countInLog ("in the sum of its group (3 tracks)"), 1);
}

TEST_F (FilterCheckFixture, SeveralFilteredMembersAreJudgedAlikeOnAnyNumberOfThreads)
{
    // Four filtered members beside the reference, each with its own gain:
    // their sums are made side by side, each in frame order, and must come
    // out to the bit as on one thread.
    build (-1.0f);
    for (const auto& [name, gain, seed] : { std::tuple{ "Gtr C", 0.5f, 31 }, { "Gtr D", -0.7f, 32 }, { "Gtr E", 2.0f, 33 } })
    {
        auto& o = addObject (addTrack (name), Signals::plus (Signals::low (n), Signals::noise (n, seed)), 0, fileStart);
        o.fir0 = gainFilter (gain);
        o.correctionAmount0 = 1.0;
    }
    const struct RestoreLimit
    {
        int helpers;
        ~RestoreLimit() { limitSpareThreads (helpers); }
    } restore{ limitSpareThreads (0) };

    std::map<ara::ARARegionSequence*, FilterCheck> single;
    for (const int helpers : { 0, 1, 7 })
    {
        limitSpareThreads (helpers);
        state.filterChecks.clear();
        auto m = model();
        EXPECT_TRUE (checkGroupFilterLowEnd (m)) << helpers;
        ASSERT_EQ (state.filterChecks.size(), 4u) << helpers;
        if (helpers == 0)
            single = state.filterChecks;
        for (const auto& [track, memo] : state.filterChecks)
        {
            EXPECT_EQ (std::memcmp (&memo.lowDb, &single[track].lowDb, sizeof (double)), 0) << helpers;
            EXPECT_EQ (std::memcmp (&memo.highDb, &single[track].highDb, sizeof (double)), 0) << helpers;
            EXPECT_EQ (memo.noFilter, single[track].noFilter) << helpers;
            EXPECT_EQ (memo.noLowCorrection, single[track].noLowCorrection) << helpers;
        }
    }
}

} // namespace
} // namespace kvn
