#include "engine/grouping/PolarityLowEndCheck.h"
#include "GroupSumFixture.h"

#include <algorithm>

namespace kvn
{
namespace
{
using testing::GroupSumFixture;
using testing::Signals;

TEST (PolarityFlipUndone, Thresholds)
{
    struct Case
    {
        double lowDb, highDb;
        bool undone;
    };
    for (const auto c : { Case{ 0.30, 0.00, true }, Case{ 0.50, -0.40, false }, Case{ 2.00, -1.20, false }, Case{ 2.00, -1.00, true },
                          Case{ 0.29, 5.0, false } })
        EXPECT_EQ (polarityFlipUndone (c.lowDb, c.highDb), c.undone) << c.lowDb << " " << c.highDb;
}

TEST (PolarityLevelsFromMeasure, BandPowersOfSumAndDifference)
{
    constexpr int n = 48000;
    const auto rest = Signals::scaled (Signals::low (n), 2.0f);
    const auto own = Signals::low (n);
    PhaseMeasure m;
    m.addFrames (rest.data(), own.data(), n);
    const auto levels = polarityLevelsFromMeasure (m, 48000.0);
    ASSERT_TRUE (levels.has_value());
    EXPECT_NEAR (levels->lowDb, 10.0 * std::log10 (9.0), 0.01); // |2 + 1|^2 over |2 - 1|^2
    EXPECT_TRUE (levels->flipUndone);

    PhaseMeasure few;
    few.addFrames (rest.data(), own.data(), 8192 + 6 * 2048); // seven frames
    EXPECT_FALSE (polarityLevelsFromMeasure (few, 48000.0).has_value());

    // Enough frames but a band without power: 0 dB and the polarity kept.
    PhaseMeasure silent;
    silent.frames = 8;
    const auto none = polarityLevelsFromMeasure (silent, 48000.0);
    ASSERT_TRUE (none.has_value());
    EXPECT_EQ (none->lowDb, 0.0);
    EXPECT_EQ (none->highDb, 0.0);
    EXPECT_FALSE (none->flipUndone);
}

/** A reference, a second in-phase track and a candidate that the analysis
    flipped; all share one low-frequency signal and have their own highs. */
struct PolarityCheckFixture : GroupSumFixture
{
    // A little over one second, read from 100 samples into each file so that
    // the 32 samples the delay kernel looks back lie inside the file.
    static constexpr int n = 48200;
    static constexpr std::int64_t fileStart = 100;

    void build (bool candidateTrulyInverted)
    {
        const auto low = Signals::low (n);
        reference = addTrack ("Kick In", true);
        addObject (reference, Signals::plus (low, Signals::noise (n, 11)), 0, fileStart);
        other = addTrack ("Kick Out");
        addObject (other, Signals::plus (low, Signals::noise (n, 12)), 0, fileStart);
        candidate = addTrack ("Sub");
        auto own = Signals::plus (low, Signals::noise (n, 13));
        addObject (candidate, candidateTrulyInverted ? Signals::scaled (own, -1.0f) : own, 0, fileStart, 0.0, -1);
        trackMap[candidate].polarity = -1;
    }

    ara::ARARegionSequence* reference = nullptr;
    ara::ARARegionSequence* other = nullptr;
    ara::ARARegionSequence* candidate = nullptr;
};

TEST_F (PolarityCheckFixture, AFlipThatLosesLowEndIsUndoneOnce)
{
    build (false);
    auto m = model();
    EXPECT_TRUE (checkGroupPolarityLowEnd (m));

    ASSERT_EQ (state.polarityChecks.count (candidate), 1u);
    const auto& memo = state.polarityChecks[candidate];
    EXPECT_TRUE (memo.flipUndone);
    EXPECT_GT (memo.lowDb, 5.0);
    EXPECT_GT (memo.highDb, -1.0);
    EXPECT_EQ (memo.key, polarityCheckKey (m, candidate, reference));
    EXPECT_EQ (memo.loggedKey, 0u);
    EXPECT_EQ (state.polarityChecks.size(), 1u); // only the flipped track is judged
    EXPECT_EQ (countInLog ("   low-end check 'Sub' in the sum of its group (3 tracks): +1 vs -1 = 40-400 Hz "), 1);
    EXPECT_EQ (countInLog ("dB -> polarity +1 (flip undone)"), 1);

    // Unchanged inputs: nothing judged, nothing logged.
    EXPECT_FALSE (checkGroupPolarityLowEnd (m));
    EXPECT_EQ (countInLog ("low-end check"), 1);

    // A new track delay changes the key: judged again; the earlier undo makes the result true.
    trackMap[candidate].shift = 0.001;
    EXPECT_TRUE (checkGroupPolarityLowEnd (m));
    EXPECT_EQ (countInLog ("low-end check"), 2);
}

TEST_F (PolarityCheckFixture, ATrulyInvertedTrackKeepsItsPolarity)
{
    build (true);
    auto m = model();
    EXPECT_FALSE (checkGroupPolarityLowEnd (m));
    EXPECT_FALSE (state.polarityChecks[candidate].flipUndone);
    EXPECT_LT (state.polarityChecks[candidate].lowDb, -5.0);
    EXPECT_EQ (countInLog ("dB -> analysis polarity kept"), 1);

    // An earlier undo that no longer holds still asks for a regroup.
    state.polarityChecks[candidate].flipUndone = true;
    state.polarityChecks[candidate].key = 0;
    EXPECT_TRUE (checkGroupPolarityLowEnd (m));
    EXPECT_FALSE (state.polarityChecks[candidate].flipUndone);
}

TEST_F (PolarityCheckFixture, TracksThatAreNeverJudged)
{
    build (false);
    auto m = model();
    auto& s = trackMap[candidate];

    for (const auto change : { 0, 1, 2, 3, 4, 5, 6, 7, 8 })
    {
        auto saved = s;
        switch (change)
        {
            case 0:
                s.settings.polarityChoice = -1;
                break;
            case 1:
                s.settings.bypass = true;
                break;
            case 2:
                s.settings.hidden = true;
                break;
            case 3:
                s.alignment.isReference = true;
                break;
            case 4:
                s.shiftMeasured = false;
                break;
            case 5:
                // Its polarity was measured on its own instrument; the low
                // end of the sum is the others' bleed in it.
                s.closeMicrophone = true;
                break;
            case 6:
                // It hangs on another microphone of its source by a pair
                // that hears that source nearly alone (a snare bottom on
                // its top).
                s.secondaryReference.set = true;
                s.secondaryReference.track = other;
                s.refPair.frames = 40;
                s.refPair.similarity = 0.9;
                break;
            case 7:
                // It hangs on the close microphone of the instrument its own
                // hits are, by a pair that also hears much of the rest (a
                // snare bottom on its top at similarity 0.76).
                s.secondaryReference.set = true;
                s.secondaryReference.track = other;
                s.refPair.frames = 40;
                s.refPair.similarity = 0.76;
                s.hungOnOwnInstrument = true;
                break;
            default:
                s.polarity = 1;
                for (auto& [region, o] : objectMap)
                    if (o.track == candidate)
                        o.objectPolarity = 1;
                break;
        }
        EXPECT_FALSE (checkGroupPolarityLowEnd (m)) << change;
        EXPECT_TRUE (state.polarityChecks.empty()) << change;
        s = saved;
        for (auto& [region, o] : objectMap)
            if (o.track == candidate)
                o.objectPolarity = -1;
    }

    // A group of one member is not judged: the others leave the group.
    trackMap[reference].settings.hidden = true;
    trackMap[other].alignment.group = 5;
    EXPECT_FALSE (checkGroupPolarityLowEnd (m));
    EXPECT_TRUE (state.polarityChecks.empty());
    EXPECT_EQ (countInLog ("low-end check"), 0);
}

TEST_F (PolarityCheckFixture, BypassedMembersStillSoundAndATwoTrackGroupIsJudged)
{
    build (false);
    trackMap[other].settings.bypass = true;
    auto m = model();
    EXPECT_TRUE (checkGroupPolarityLowEnd (m));
    EXPECT_EQ (countInLog ("in the sum of its group (3 tracks)"), 1);

    trackMap[other].settings.hidden = true;
    trackMap[candidate].shift = 1.0;
    EXPECT_TRUE (checkGroupPolarityLowEnd (m));
    EXPECT_EQ (countInLog ("in the sum of its group (2 tracks)"), 1);
}

TEST_F (PolarityCheckFixture, TooShortOrStoppedGivesNoVerdict)
{
    build (false);
    auto m = model();
    stop = true;
    EXPECT_FALSE (checkGroupPolarityLowEnd (m));
    EXPECT_TRUE (state.polarityChecks.empty());

    stop = false;
    for (auto& [region, o] : objectMap)
        o.length = 40000; // below one second at 48 kHz: no windows
    EXPECT_FALSE (checkGroupPolarityLowEnd (m));
    EXPECT_TRUE (state.polarityChecks.empty());
    EXPECT_EQ (countInLog ("low-end check"), 0);
}

TEST_F (PolarityCheckFixture, AStopDuringTheLastWindowGivesNoVerdictAndTheTrackIsJudgedLater)
{
    build (false);
    auto m = model();
    // The object is one window long: the stop arrives while its members are read.
    auto* candidateSource = std::find_if (objectMap.begin(), objectMap.end(), [this] (const auto& e) { return e.second.track == candidate; })
                                ->second.audioSource;
    host.faultsOf (sourceIds[candidateSource]).onRead = [this] (std::int64_t, std::int64_t) { stop = true; };
    EXPECT_FALSE (checkGroupPolarityLowEnd (m));
    EXPECT_TRUE (state.polarityChecks.empty());
    EXPECT_EQ (countInLog ("low-end check"), 0);

    host.faultsOf (sourceIds[candidateSource]).onRead = nullptr;
    stop = false;
    EXPECT_TRUE (checkGroupPolarityLowEnd (m));
    EXPECT_TRUE (state.polarityChecks[candidate].flipUndone);
}

TEST_F (PolarityCheckFixture, KeyFollowsReferenceDelayAndObjects)
{
    build (false);
    auto m = model();
    const auto k = polarityCheckKey (m, candidate, reference);
    EXPECT_NE (k, 0u);
    EXPECT_NE (k, polarityCheckKey (m, candidate, other));
    trackMap[candidate].shift = 0.0004; // rounds to the same thousandth
    EXPECT_EQ (k, polarityCheckKey (m, candidate, reference));
    trackMap[candidate].shift = 0.002;
    EXPECT_NE (k, polarityCheckKey (m, candidate, reference));
    trackMap[candidate].shift = 0.0;
    for (auto& [region, o] : objectMap)
        if (o.track == reference)
            o.fileStart += 1; // the reference's object moved inside its file
    EXPECT_NE (k, polarityCheckKey (m, candidate, reference));
}

} // namespace
} // namespace kvn
