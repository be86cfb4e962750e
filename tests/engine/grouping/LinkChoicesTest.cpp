/*
 * Checks how a chosen delay, polarity and optional via track are written into a track and its
 * objects, how a chain is picked from weighted candidates, and how candidates are sorted. The
 * fixture keeps one linked track, and each link() call passes it on in a fresh context. Repeated
 * calls within a test therefore build on what earlier ones wrote, and some expectations depend on
 * that.
 */
#include "engine/grouping/LinkChoices.h"
#include "GroupingTestSupport.h"
#include "platform/os/AppDataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace kvn
{
namespace
{
using testing::cell;
using testing::emptyMatrix;
using testing::setPair;

// Made-up addresses that serve only as distinct keys and must not be dereferenced. Adding 1 keeps
// index 0 from becoming a null pointer: 0 gives 0x100, 1 gives 0x200.
ara::ARARegionSequence* trackPtr (int i)
{
    return reinterpret_cast<ara::ARARegionSequence*> ((std::uintptr_t) (0x100 * (i + 1)));
}

/** Three tracks; track 1 is the one being linked, with two objects. */
struct LinkFixture : ::testing::Test
{
    LinkFixture()
    {
        for (int i = 0; i < 3; ++i)
        {
            trackList.push_back (trackPtr (i));
            trackMap[trackPtr (i)].name = juce::String ("Track ") + juce::String (i);
        }
        trackMap.erase (trackPtr (2)); // a via track without a record
        // Track 1 is the second index of this cell and the first of the next, so a link through
        // track 0 reads the stored lag as it is and one through track 2 must turn its sign.
        setPair (matrix, 3, 0, 1, cell (4.0, 0.5, 10.0, -1));
        setPair (matrix, 3, 1, 2, cell (-2.5, 0.5, 10.0, 0));
        // The linked track is this separate record, not the map's entry for index 1, which is
        // named Track 1. The log lines therefore say Snare.
        track.name = "Snare";
        // Lag 9.0 differs from every delay the tests link with, so a lag that was not replaced
        // shows up. Similarity 0.6 marks the values that are carried over to the objects.
        track.refPair = cell (9.0, 0.6, 20.0, 1, 2);
        track.refPair.weak = 0;
        objects = { &first, &second };
    }

    // Returns the log line. A via of -1 means a direct link.
    juce::String link (double delay, int polarity, int via, const char* reason = "moderate direct pair")
    {
        TrackLinkContext context{ track, 1, trackList, trackMap, matrix, objects };
        return applyTrackLink (context, delay, polarity, via, reason);
    }

    ~LinkFixture() override
    {
        std::error_code error;
        std::filesystem::remove_all (appFolder, error);
    }

    // Tests of one process share this path and run one after another, each removing it at the end.
    // The process id keeps parallel runs apart.
    std::filesystem::path appFolder = std::filesystem::temp_directory_path() / ("kvn-grouping-link-test-" + std::to_string (::getpid()));
    os::ScopedAppDataFolder appData{ appFolder };
    std::vector<ara::ARARegionSequence*> trackList;
    std::map<ara::ARARegionSequence*, TrackState> trackMap;
    PairMatrix matrix = emptyMatrix (3);
    TrackState track;
    SourceRecord first, second;
    std::vector<SourceRecord*> objects;
};

TEST_F (LinkFixture, InPhaseLinkKeepsTheMeasuredDelayButNoFinalShift)
{
    const auto line = link (0.2, 1, -1);
    EXPECT_EQ (line, "   track 'Snare' moderate direct pair -> 0.20 smp");
    EXPECT_TRUE (track.inPhase);
    EXPECT_TRUE (track.shiftMeasured);
    EXPECT_DOUBLE_EQ (track.alignment.delay, 0.2);
    EXPECT_DOUBLE_EQ (track.minObjectShift, 0.2);
    EXPECT_DOUBLE_EQ (track.maxObjectShift, 0.2);
    EXPECT_EQ (track.trackValueObjects, 2);
    for (const auto* o : objects)
    {
        // The track records 0.2 as measured, yet its objects get no shift to play with. Their
        // reference result still takes the linked lag, and the similarity comes from refPair.
        EXPECT_FALSE (o->hasObjectDelay);
        EXPECT_DOUBLE_EQ (o->objectDelay, 0.0);
        EXPECT_DOUBLE_EQ (o->refResult.lag, 0.2);
        EXPECT_DOUBLE_EQ (o->refResult.similarity, 0.6);
    }
}

TEST_F (LinkFixture, InvertedLinkIsNotInPhase)
{
    // The same 0.2 samples as in the in-phase test, but turned over: the sign alone makes the
    // objects carry a final delay and polarity.
    link (0.2, -1, -1);
    EXPECT_FALSE (track.inPhase);
    EXPECT_EQ (track.alignment.polarity, -1);
    EXPECT_TRUE (first.hasObjectDelay);
    EXPECT_DOUBLE_EQ (first.objectDelay, 0.2);
    EXPECT_EQ (first.objectPolarity, -1);

    link (1.0, 0, -1); // polarity 0 counts as +1
    EXPECT_EQ (track.polarity, 1);
}

TEST_F (LinkFixture, ViaTrackFieldsAndTheLogLine)
{
    // The delay is printed with two decimals, so -3.456 reads -3.46, and the via track appears
    // under its name from the map.
    EXPECT_EQ (link (-3.456, 1, 0, "moderate chain"), "   track 'Snare' moderate chain -> -3.46 smp via 'Track 0'");
    EXPECT_TRUE (track.handLinked);
    EXPECT_EQ (track.alignment.via, 0);
    EXPECT_EQ (track.linkTrack, trackPtr (0));
    EXPECT_DOUBLE_EQ (track.linkDelay, 4.0); // cell (0, 1): track 1 relative to track 0
    EXPECT_EQ (track.linkPolarity, -1);

    // Own index, -1 and the track count leave the via fields; the earlier via is still logged.
    for (const int via : { 1, -1, 3 })
        EXPECT_EQ (link (1.0, 1, via), "   track 'Snare' moderate direct pair -> 1.00 smp via 'Track 0'") << via;
    EXPECT_EQ (track.linkTrack, trackPtr (0));

    // A via track without a record gives an empty label; polarity 0 in the cell reads as +1.
    link (1.0, 1, 2);
    EXPECT_EQ (track.linkName, "");
    // The stored cell (1, 2) holds -2.5 for track 2 relative to track 1. Seen from track 2 the
    // sign turns, giving 2.5.
    EXPECT_DOUBLE_EQ (track.linkDelay, 2.5);
    EXPECT_EQ (track.linkPolarity, 1);
}

TEST_F (LinkFixture, AnUnmeasuredReferencePairIsCarriedAsDerivedNotAsAMeasurement)
{
    // A fresh result has no frames and a weak value other than 0, unlike the fixture's refPair.
    track.refPair = RobustResult{};
    // The second object starts with values of its own, so the checks below can tell which ones the
    // link leaves alone.
    second.excludedFromFilePool = true;
    second.objectDelay = 7.0;
    second.hasObjectDelay = true;
    second.refResult = cell (7.0, 0.1, 1.0);

    link (5.0, 1, -1);
    // No window count or verdict is invented for a pair nobody measured.
    EXPECT_EQ (first.refResult.frames, 0);
    EXPECT_NE (first.refResult.verdict, 2);
    EXPECT_NE (first.refResult.weak, 0);
    EXPECT_TRUE (first.refDerived);
    EXPECT_DOUBLE_EQ (first.refResult.lag, 5.0);
    EXPECT_TRUE (first.hasObjectDelay);
    EXPECT_DOUBLE_EQ (first.objectDelay, 5.0);
    EXPECT_FALSE (second.refDerived);

    // An excluded object loses only its flag: the old delay and lag of 7.0 remain, and it isn't
    // counted in trackValueObjects.
    EXPECT_FALSE (second.hasObjectDelay);
    EXPECT_DOUBLE_EQ (second.objectDelay, 7.0);
    EXPECT_DOUBLE_EQ (second.refResult.lag, 7.0);
    EXPECT_EQ (track.trackValueObjects, 1);
}

TEST (PickBestChain, DistancesFromThePairMatrix)
{
    // From track 0, track 2 lies 2 samples away and track 1 lies 9. The near candidate is cut from
    // 1.0 to 0.1, so the one via track 1 wins with 0.2. In the last case nothing is cut: 1.0 and
    // 0.8 are close while the delays 5 and 30 differ, so no chain is found.
    auto m = emptyMatrix (3);
    setPair (m, 3, 0, 1, cell (9.0, 0.5, 10.0));
    setPair (m, 3, 0, 2, cell (-2.0, 0.5, 10.0));
    const std::vector<LinkCandidate> candidates{ { 5.0, 1, 2, 1, 1.0, { 2 } }, { 30.0, 1, 1, 1, 0.2, { 1 } } };

    const auto chain = pickBestChain (0, candidates, 3, m);
    ASSERT_TRUE (chain.found); // 1.0 x 0.1 = 0.1 < 0.2, and 0.1 >= 0.14 fails: no disagreement
    EXPECT_EQ (chain.via, 1);
    EXPECT_EQ (pickBestNeighbourPath (0, candidates, 3, m).via, 1);

    // A bad target index reads every distance as 0: no discount, and the two disagree.
    EXPECT_FALSE (pickBestChain (7, { { 5.0, 1, 2, 1, 1.0, {} }, { 30.0, 1, 1, 1, 0.8, {} } }, 3, m).found);
}

TEST (SortLinkCandidates, ScoreThenIndices)
{
    // Highest score first, then track index, then reference index: (5, 5), (0, 1), (0, 3), (1, 2).
    // The tie rules make the order of equal scores independent of the input.
    std::vector<FileMatchCandidate> c{ { 1, 2, 0.0, 1, 0.5 }, { 0, 3, 0.0, 1, 0.5 }, { 0, 1, 0.0, 1, 0.5 }, { 5, 5, 0.0, 1, 0.9 } };
    sortLinkCandidates (c);
    EXPECT_EQ (c[0].trackFileIndex, 5);
    EXPECT_EQ (c[1].referenceFileIndex, 1);
    EXPECT_EQ (c[2].referenceFileIndex, 3);
    EXPECT_EQ (c[3].trackFileIndex, 1);

    // Sorted by signed value, not by size: -1 comes before 2 and 3.
    std::vector<WeightedDelay> d{ { 3.0 }, { -1.0 }, { 2.0 } };
    sortWeightedDelays (d);
    EXPECT_DOUBLE_EQ (d[0].delay, -1.0);
    EXPECT_DOUBLE_EQ (d[2].delay, 3.0);
}

} // namespace
} // namespace kvn
