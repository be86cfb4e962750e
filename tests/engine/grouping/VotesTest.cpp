/*
 * Checks how lists of votes are reduced to one delay, one median or one order, with expected
 * values small enough to work out by hand. Two of the majority tests start from votes of equal
 * weight and confidence and then raise single fields to show which one decides. The other tests
 * spell out their own input, and no test shares state with another.
 */
#include "engine/grouping/Votes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kvn
{
namespace
{
// The fields are delay, weight, confidence and polarity, so only the delays differ until a test
// changes a vote.
std::vector<DelayVote> votesAt (std::initializer_list<double> delays)
{
    std::vector<DelayVote> votes;
    for (const double d : delays)
        votes.push_back ({ d, 1.0, 1.0, 1 });
    return votes;
}

TEST (MajorityDelay, Examples)
{
    // One vote is too few to decide: the count is 0, not 1.
    const auto none = majorityDelay (votesAt ({ 5.0 }));
    EXPECT_FALSE (none.ok);
    EXPECT_EQ (none.count, 0);
    EXPECT_EQ (none.polarity, 1);
    EXPECT_STREQ (none.reason, "");

    // -100 joins the others with its sign flipped. Positive wins two to one, and the mean is (100
    // + 101 + 100) / 3.
    const auto mirrored = majorityDelay (votesAt ({ 100.0, 101.0, -100.0 }));
    EXPECT_TRUE (mirrored.ok);
    EXPECT_EQ (mirrored.count, 3);
    EXPECT_STREQ (mirrored.reason, "count majority");
    EXPECT_NEAR (mirrored.delay, 100.0 + 1.0 / 3.0, 1e-9);

    // This close to zero, opposite signs are not folded together: 10 and -10 stay apart with one
    // vote each.
    const auto small = majorityDelay (votesAt ({ 10.0, -10.0 }));
    EXPECT_FALSE (small.ok);
    EXPECT_EQ (small.count, 1);
    EXPECT_DOUBLE_EQ (small.delay, 10.0);

    const auto tie = majorityDelay (votesAt ({ 30.0, -30.0 }));
    EXPECT_TRUE (tie.tie);
    EXPECT_STREQ (tie.reason, "tie, equal confidence, kept the positive sign");
    EXPECT_DOUBLE_EQ (tie.delay, 30.0);

    auto negativeStronger = votesAt ({ 30.0, -30.0 });
    negativeStronger[1].confidence = 5.0;
    const auto neg = majorityDelay (negativeStronger);
    EXPECT_STREQ (neg.reason, "tie on count, negative confidence higher");
    EXPECT_FALSE (neg.tie);
    EXPECT_LT (neg.delay, 0.0);

    // Only the weight is raised here, yet the reason speaks of confidence: weight counts in that
    // comparison too.
    auto positiveStronger = votesAt ({ 30.0, -30.0 });
    positiveStronger[0].weight = 3.0;
    EXPECT_STREQ (majorityDelay (positiveStronger).reason, "tie on count, positive confidence higher");
}

TEST (MajorityDelay, ShareAndWeights)
{
    // Ten votes near 0 carry 40 % of the weight; one far vote carries 60 %.
    auto votes = votesAt ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 });
    for (auto& v : votes)
        v.weight = 0.4;
    votes.push_back ({ 500.0, 6.0, 1.0, 1 });
    const auto r = majorityDelay (votes);
    EXPECT_EQ (r.count, 1);
    EXPECT_FALSE (r.ok);

    // Without the far vote dominating by confidence, the cluster of ten wins at 40 %.
    votes.back().weight = 6.0;
    votes.back().confidence = 0.0;
    for (auto& v : votes)
        v.confidence = v.delay < 100 ? 10.0 : 1.0;
    // Confidence picks the cluster, but the share is of weight alone: 4 / (4 + 6) = 0.4, too
    // little for ok.
    const auto r2 = majorityDelay (votes);
    EXPECT_EQ (r2.count, 10);
    EXPECT_NEAR (r2.share, 0.4, 1e-12);
    EXPECT_FALSE (r2.ok);

    EXPECT_FALSE (majorityDelay ({ { 1.0, 0.0, 1.0, 1 }, { 2.0, -1.0, 1.0, 1 } }).ok); // no positive weight
}

TEST (MajorityDelay, PolarityFollowsConfidenceWeightedSum)
{
    std::vector<DelayVote> votes{ { 5.0, 1.0, 1.0, -1 }, { 6.0, 1.0, 3.0, -1 }, { 5.5, 1.0, 1.0, 1 } };
    // The polarity sum is -1 - 3 + 1 = -3, hence -1.
    const auto r = majorityDelay (votes);
    EXPECT_EQ (r.polarity, -1);
    EXPECT_EQ (r.count, 3);
    // Median by confidence: 5 (1), 5.5 (1), 6 (3): half of 5 is reached at 6; mean within 2 of it.
    EXPECT_NEAR (r.delay, (5.0 + 5.5 + 6.0 * 3.0) / 5.0, 1e-12);
}

TEST (WeightedMedianByPolarity, HeavierPolarityAndFullRange)
{
    // Positive weighs 1 + 2 = 3 and negative 4, so the median is taken from 7 alone. Count and
    // range still cover both signs: 7 - 1 = 6.
    std::vector<PolarityVote> votes{ { 1.0, 1, 1.0 }, { 2.0, 1, 2.0 }, { 7.0, -1, 4.0 } };
    const auto r = weightedMedianByPolarity (std::move (votes));
    EXPECT_TRUE (r.ok);
    EXPECT_EQ (r.polarity, -1);
    EXPECT_DOUBLE_EQ (r.median, 7.0);
    EXPECT_EQ (r.count, 3);
    EXPECT_DOUBLE_EQ (r.range, 6.0);
    EXPECT_TRUE (votes.empty());

    // The zero weight and the infinite value are dropped. Polarity 0 stays in: the median of 3, 5
    // and 9 is 5.
    std::vector<PolarityVote> ignored{
        { 100.0, 1, 0.0 }, { std::numeric_limits<double>::infinity(), 1, 5.0 }, { 3.0, 1, 1.0 }, { 5.0, 0, 1.0 }, { 9.0, 1, 1.0 }
    };
    const auto q = weightedMedianByPolarity (std::move (ignored));
    EXPECT_EQ (q.count, 3);
    EXPECT_DOUBLE_EQ (q.range, 6.0);
    EXPECT_DOUBLE_EQ (q.median, 5.0);
    EXPECT_EQ (q.polarity, 1);

    EXPECT_FALSE (weightedMedianByPolarity ({}).ok);
}

TEST (SortDelayEntries, KeyDescendingThenDelay)
{
    struct Entry
    {
        std::int32_t key;
        double delay;
    };
    // Expected order as key/delay: 2/4, 2/5, 1/-1, 1/3.
    std::vector<Entry> entries{ { 1, 3.0 }, { 2, 5.0 }, { 1, -1.0 }, { 2, 4.0 } };
    sortDelayEntries (entries);
    EXPECT_EQ (entries[0].key, 2);
    EXPECT_DOUBLE_EQ (entries[0].delay, 4.0);
    EXPECT_DOUBLE_EQ (entries[2].delay, -1.0);
}

} // namespace
} // namespace kvn
