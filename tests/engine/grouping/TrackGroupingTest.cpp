#include "engine/grouping/TrackGrouping.h"
#include "GroupingTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using testing::cell;
using testing::heads;
using testing::setPair;

/** A grouping matrix being built for n tracks. */
struct Pairs
{
    explicit Pairs (int tracks)
        : n (tracks)
        , cells ((size_t) (tracks * tracks))
    {
    }

    Pairs& set (int i, int j, double lag, double sim, double sharp, int polarity = 1)
    {
        setPair (cells, n, i, j, cell (lag, sim, sharp, polarity));
        return *this;
    }
    std::vector<PairResult> get() const { return heads (cells); }

    int n;
    std::vector<RobustResult> cells;
};

std::vector<TrackAlignment> group (const Pairs& p, std::vector<std::int32_t> preset = {}, std::vector<bool> forced = {},
                                   std::vector<std::int32_t> priority = {})
{
    return groupTracks (p.n, p.get(), GroupingSettings{}, preset, forced, p.get(), priority);
}

TEST (GroupTracks, EmptyAndSingleTrack)
{
    EXPECT_TRUE (groupTracks (0, {}, {}, {}, {}, {}, {}).empty());
    const auto one = group (Pairs (1));
    ASSERT_EQ (one.size(), 1u);
    EXPECT_TRUE (one[0].isReference);
    EXPECT_FALSE (one[0].inGroup);
    EXPECT_EQ (one[0].group, 0);
}

TEST (GroupTracks, DirectLinksGroupAndTakeTheBetterMeasurement)
{
    Pairs allowed (3);
    allowed.set (0, 1, 12.0, 0.6, 20.0, -1).set (1, 2, 0.0, 0.01, 0.5);
    Pairs measured = allowed;
    measured.set (0, 1, 12.5, 0.7, 20.0, -1);

    const auto a = groupTracks (3, allowed.get(), {}, {}, {}, measured.get(), {});
    EXPECT_EQ (a[0].group, 0);
    EXPECT_EQ (a[1].group, 0);
    EXPECT_EQ (a[2].group, 1);
    EXPECT_TRUE (a[2].isReference);
    EXPECT_FALSE (a[2].inGroup);

    // Equal counts and sums: the lower index is the reference.
    EXPECT_TRUE (a[0].isReference);
    EXPECT_DOUBLE_EQ (a[0].quality, 1.0);
    EXPECT_DOUBLE_EQ (a[1].delay, 12.5);
    EXPECT_EQ (a[1].polarity, -1);
    EXPECT_DOUBLE_EQ (a[1].quality, 0.7);
    EXPECT_EQ (a[1].via, -1);
}

TEST (GroupTracks, PresetGroups)
{
    Pairs p (3);
    p.set (0, 1, 5.0, 0.8, 30.0).set (0, 2, 5.0, 0.8, 30.0).set (1, 2, 0.0, 0.8, 30.0);

    // Hand groups 0 and 0 join without a measured pair; 0 and 1 or 0 and auto never do.
    Pairs unmeasured (2);
    const auto together = group (unmeasured, { 0, 0 });
    EXPECT_EQ (together[0].group, together[1].group);
    EXPECT_TRUE (together[1].inGroup);
    EXPECT_DOUBLE_EQ (together[1].delay, 0.0);
    EXPECT_EQ (together[1].polarity, 1);
    EXPECT_DOUBLE_EQ (together[1].quality, 0.0);
    EXPECT_EQ (together[1].via, -1);

    const auto apart = group (p, { 0, 1, -1 });
    EXPECT_NE (apart[0].group, apart[1].group);
    EXPECT_NE (apart[0].group, apart[2].group);
    EXPECT_NE (apart[1].group, apart[2].group);

    // A preset list of the wrong length counts as empty: the pairs decide.
    const auto wrongLength = group (p, { 0, 1 });
    EXPECT_EQ (wrongLength[0].group, wrongLength[2].group);
    EXPECT_EQ (wrongLength[1].group, wrongLength[2].group);
}

TEST (GroupTracks, WeakMeasuredPairNeedsAFurtherPartner)
{
    // 0-1 fails the minimums but is a confident partner (sim 0.35, sharp 3).
    Pairs p (3);
    p.set (0, 1, 0.0, 0.35, 3.0);
    auto a = group (p);
    EXPECT_NE (a[0].group, a[1].group);

    p.set (1, 2, 0.0, 0.2, 4.0); // a second confident partner of track 1 (not a good link)
    a = group (p);
    EXPECT_EQ (a[0].group, a[1].group);
    EXPECT_EQ (a[1].group, a[2].group);
}

TEST (GroupTracks, ForcedAndPriorityReferences)
{
    Pairs p (4);
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            p.set (i, j, 0.0, 0.5, 10.0);

    const auto forced = group (p, {}, { false, true, false, true });
    EXPECT_TRUE (forced[3].isReference);
    EXPECT_FALSE (forced[1].isReference);

    // A wrong-length forced list counts as empty.
    EXPECT_TRUE (group (p, {}, { true })[0].isReference);

    // The only priority-2 track with a good link wins whatever the counts.
    p.set (0, 3, 0.0, 0.1, 1.0).set (1, 3, 0.0, 0.1, 1.0);
    const auto prioritised = group (p, {}, {}, { 0, 0, 1, 2 });
    EXPECT_TRUE (prioritised[3].isReference);

    // A room is not the reference while a non-negative member has a good link.
    Pairs rooms (3);
    rooms.set (0, 1, 0.0, 0.9, 40.0).set (0, 2, 0.0, 0.9, 40.0).set (1, 2, 0.0, 0.4, 8.0);
    const auto r = group (rooms, {}, {}, { -1, 0, 0 });
    EXPECT_FALSE (r[0].isReference);
    EXPECT_TRUE (r[1].isReference);
}

TEST (GroupTracks, TiesFallToTheEarlierTrackOrTheSmallerDelay)
{
    // Three tracks linked alike: equal count, a and b. Track 1 lies 3 samples
    // before track 0, so it wins on the delay; at 0.4 samples the lower index wins.
    for (const auto& [lag, reference] : { std::pair{ -3.0, 1 }, std::pair{ -0.4, 0 } })
    {
        Pairs p (3);
        p.set (0, 1, lag, 0.5, 10.0).set (0, 2, 0.0, 0.5, 10.0).set (1, 2, -lag, 0.5, 10.0);
        const auto a = group (p);
        EXPECT_TRUE (a[(size_t) reference].isReference) << lag;
    }
}

TEST (GroupTracks, OneHopLinkAndItsDisagreementRule)
{
    // 0 is the reference (by hand); 3 reaches it only through 1 or 2.
    auto build = [] (double secondLag)
    {
        Pairs p (4);
        p.set (0, 1, 10.0, 0.9, 40.0).set (0, 2, 20.0, 0.9, 40.0).set (1, 2, 10.0, 0.9, 40.0);
        p.set (1, 3, 5.0, 0.9, 40.0);               // via 1: 15
        p.set (2, 3, secondLag - 20.0, 0.65, 40.0); // via 2: secondLag (score 0.72 of via 1)
        return p;
    };

    const std::vector<bool> forced{ true, false, false, false };
    const auto agree = group (build (31.0), {}, forced); // 16 samples apart: the first is taken
    EXPECT_EQ (agree[3].via, 1);
    EXPECT_DOUBLE_EQ (agree[3].delay, 15.0);
    EXPECT_EQ (agree[3].path, (std::vector<std::int32_t>{ 1 }));

    // 20 apart: no one-hop answer; the two-hop ways disagree the same way.
    const auto disagree = group (build (35.0), {}, forced);
    EXPECT_EQ (disagree[3].via, -1);
    EXPECT_DOUBLE_EQ (disagree[3].delay, 0.0);
    EXPECT_DOUBLE_EQ (disagree[3].quality, 0.0);
}

TEST (GroupTracks, TwoHopsAndNoPathBelowFiveMembers)
{
    // Chain 0 - 1 - 2 - 3 with hand groups so that the chain forms one group.
    Pairs p (4);
    p.set (0, 1, 1.0, 0.9, 40.0, -1).set (1, 2, 2.0, 0.8, 40.0).set (2, 3, 3.0, 0.7, 40.0, -1);
    const auto a = group (p, { 0, 0, 0, 0 }, { true, false, false, false });
    EXPECT_TRUE (a[0].isReference);
    EXPECT_EQ (a[2].via, 1);
    EXPECT_DOUBLE_EQ (a[2].delay, 3.0);
    EXPECT_EQ (a[2].polarity, -1);
    EXPECT_EQ (a[3].via, 2);
    EXPECT_EQ (a[3].path, (std::vector<std::int32_t>{ 2, 1 }));
    EXPECT_DOUBLE_EQ (a[3].delay, 6.0);
    EXPECT_EQ (a[3].polarity, 1);

    // Four members, the last one tied only to a track that is not tied to the rest.
    Pairs apart (4);
    apart.set (0, 1, 1.0, 0.9, 40.0).set (2, 3, 1.0, 0.9, 40.0);
    const auto b = group (apart, { 0, 0, 0, 0 }, { true, false, false, false });
    EXPECT_TRUE (b[3].inGroup);
    EXPECT_DOUBLE_EQ (b[3].delay, 0.0);
    EXPECT_EQ (b[3].polarity, 1);
    EXPECT_EQ (b[3].via, -1);
    EXPECT_DOUBLE_EQ (b[3].quality, 0.0);
}

TEST (GroupTracks, ShortestPathsInLargerGroups)
{
    // A chain of six: 0-1-2-3-4-5, each 1 sample later; the end is four tracks away.
    Pairs p (6);
    for (int i = 0; i < 5; ++i)
        p.set (i, i + 1, 1.0, 0.9, 40.0);
    std::vector<bool> forced (6, false);
    forced[0] = true;
    const auto a = group (p, std::vector<std::int32_t> (6, 0), forced);
    EXPECT_EQ (a[4].path, (std::vector<std::int32_t>{ 3, 2, 1 }));
    EXPECT_DOUBLE_EQ (a[4].delay, 4.0);
    EXPECT_EQ (a[5].path, (std::vector<std::int32_t>{ 4, 3, 2, 1 }));
    EXPECT_DOUBLE_EQ (a[5].delay, 5.0);
    EXPECT_EQ (a[5].via, 4);
}

TEST (PickBestGroupPath, ViaAtTheTargetIsDiscountedWhenAnotherIsFar)
{
    // Target 0; track 1 lies 9 samples from it, track 2 lies 2 samples from it.
    Pairs p (3);
    p.set (0, 1, 9.0, 0.5, 10.0).set (0, 2, 2.0, 0.5, 10.0);
    std::vector<LinkCandidate> candidates{ { 5.0, 1, 1, 1, 0.5, { 1 } }, { 6.0, 1, 2, 1, 1.0, { 2 } } };
    const auto choice = pickBestGroupPath (0, candidates, 3, p.get());
    ASSERT_TRUE (choice.found);
    EXPECT_EQ (choice.via, 1); // 1.0 x 0.1 falls below 0.5

    EXPECT_FALSE (pickBestGroupPath (0, {}, 3, p.get()).found);

    // Equal scores: the lower via first.
    std::vector<LinkCandidate> tied{ { 5.0, 1, 2, 1, 0.5, { 2 } }, { 5.0, 1, 1, 1, 0.5, { 1 } } };
    std::vector<LinkCandidate> sorted = tied;
    sortLinkCandidatesByScore (sorted);
    EXPECT_EQ (sorted[0].via, 1);
}

} // namespace
} // namespace kvn
