/*
 * Pins how combinePairResults merges the results of several element pairs into one. The tests
 * build lists with element(), change single fields and check which elements were selected and how
 * their fields were merged. Selection comes first: mid-side decisions with enough frames decide
 * most fields, otherwise a reliable subset (verdict 2) with enough frames is summarised alone,
 * otherwise the whole list is. Means, weighted lag quantiles, votes and maxima are then taken over
 * that selection.
 */
#include "dsp/CombinePairResults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kvn
{
namespace
{

// Fields not set here keep RobustResult's defaults. weak follows the verdict, so a test that needs
// a weak reliable element must set it afterwards.
RobustResult element (double lag, int frames, int verdict, double similarity = 0.5, double sharpness = 10.0)
{
    RobustResult r;
    r.lag = lag;
    r.frames = frames;
    r.verdict = verdict;
    r.similarity = similarity;
    r.sharpness = sharpness;
    r.windows = 2;
    r.strongWindows = 1;
    r.confidence = 0.8;
    r.weak = verdict == 2 ? 0 : 1;
    return r;
}

bool sameBytes (const RobustResult& a, const RobustResult& b)
{
    // Covers fields that no test names, including ones added later. memcmp also sees padding and
    // tells 0.0 from -0.0, so it suits results expected to be unchanged copies or defaults.
    return std::memcmp (&a, &b, sizeof (RobustResult)) == 0;
}

TEST (CombinePairResults, EmptyListIsUnmeasuredButUncertain)
{
    const auto r = combinePairResults ({});
    RobustResult expected;
    expected.verdict = 1;
    EXPECT_TRUE (sameBytes (r, expected));
    EXPECT_EQ (r.frames, 0);
    EXPECT_EQ (r.weak, 1);
}

TEST (CombinePairResults, OneElementIsReturnedUnchanged)
{
    auto one = element (3.5, 40, 0);
    // A spread recomputed from a single lag would be 0, so a surviving 7.0 shows that the element
    // bypasses the merging.
    one.lagSpread = 7.0;
    one.midSideMark = 1;
    one.bandCount = 2;
    one.attackBlock.crossChecked = 1;
    EXPECT_TRUE (sameBytes (combinePairResults ({ one }), one));
}

TEST (CombinePairResults, AllZeroFramesGiveTheEmptyResultNotNaN)
{
    // With no frames at all, frame-weighted means would divide by zero. The element with verdict 2
    // does not make the result reliable either.
    const auto r = combinePairResults ({ element (1.0, 0, 2), element (2.0, 0, 1), element (3.0, 0, 0) });
    EXPECT_EQ (r.frames, 0);
    EXPECT_EQ (r.verdict, 1);
    EXPECT_EQ (r.similarity, 0.0);
    EXPECT_EQ (r.confidence, 0.0);
    EXPECT_FALSE (std::isnan (r.sharpness));
    EXPECT_EQ (r.lag, 0.0);
}

TEST (CombinePairResults, ReliableSubsetCarryingEnoughFramesIsSummarisedAlone)
{
    std::vector<RobustResult> list{ element (10.0, 100, 2, 0.6, 20.0), element (10.5, 100, 2, 0.4, 20.0) };
    // These carry 400 of the 600 frames, leaving the reliable pair a third, which is enough. Were
    // they included, the mean similarity would be (60 + 40 + 8 * 5) / 600 = 0.23 instead of 0.5.
    for (int i = 0; i < 8; ++i)
        list.push_back (element (-50.0 + i, 50, 1, 0.1, 3.0));
    // Only one of the two is confirmed, and that is enough for the result.
    list[0].confirmed = 1;

    const auto r = combinePairResults (list);
    EXPECT_EQ (r.verdict, 2);
    EXPECT_EQ (r.reason, 3);
    EXPECT_EQ (r.frames, 200);
    EXPECT_EQ (r.windows, 4);
    EXPECT_EQ (r.strongWindows, 2);
    EXPECT_EQ (r.confirmed, 1);
    EXPECT_NEAR (r.similarity, 0.5, 1e-12);
    EXPECT_NEAR (r.sharpness, 20.0, 1e-12);
    EXPECT_EQ (r.lag, 10.0); // first lag where the running weight reaches half
    EXPECT_NEAR (r.lagSpread, 0.5, 1e-12);
    EXPECT_EQ (r.weak, 0);
    // The spread of 0.5 samples lowers the mean confidence: 0.8 / 1.125 = 0.711.
    EXPECT_NEAR (r.confidence, 0.8 / (1.0 + 0.25 * 0.5), 1e-12);
    EXPECT_EQ (r.refineBand, -1);
    EXPECT_EQ (r.attackSide.cost, 1.0);
}

TEST (CombinePairResults, ReliableSubsetWithTooFewFramesIsIgnoredAsAGroup)
{
    struct Case
    {
        double similarity, sharpness;
        int verdict;
    };
    for (const auto& c : { Case{ 0.35, 9.0, 2 }, Case{ 0.35, 5.0, 1 }, Case{ 0.2, 5.0, 1 }, Case{ 0.2, 3.0, 0 }, Case{ 0.1, 20.0, 0 } })
    {
        // The reliable element has 10 of 130 frames, about 8 percent, so the verdict must come
        // from the means over the whole list. All elements share similarity and sharpness, which
        // makes those means equal to the case's values under any weighting.
        std::vector<RobustResult> list{ element (0.0, 10, 2, c.similarity, c.sharpness) };
        for (int i = 0; i < 4; ++i)
            list.push_back (element (1.0, 30, 1, c.similarity, c.sharpness));

        const auto r = combinePairResults (list);
        EXPECT_EQ (r.reason, 0);
        EXPECT_EQ (r.verdict, c.verdict) << c.similarity << " " << c.sharpness;
        EXPECT_EQ (r.frames, 130);
        EXPECT_EQ (r.weak, c.verdict == 2 ? 0 : 1);
    }
}

TEST (CombinePairResults, WeightedLagQuantilesAndSpread)
{
    // Weights frames x sharpness: 1, 1, 1, 1 with zero weight elements ahead.
    std::vector<RobustResult> list{ element (4.0, 10, 2), element (1.0, 10, 2), element (3.0, 10, 2), element (2.0, 10, 2) };
    // Each weight is 10 * 10 = 100. In order of lag the running sum reaches 100 at lag 1, 200 at 2
    // and 300 at 3, the quarter, half and three quarters of 400. A spread of exactly 2 is not yet
    // weak.
    auto r = combinePairResults (list);
    EXPECT_EQ (r.lag, 2.0);
    EXPECT_EQ (r.lagSpread, 2.0); // q75 3, q25 1
    EXPECT_EQ (r.weak, 0);

    // Adds weight 500 for a total of 900: the quarter, 225, is reached at lag 3, while the half,
    // 450, and three quarters, 675, are reached only at lag 9.
    list.push_back (element (9.0, 50, 2));
    r = combinePairResults (list);
    EXPECT_EQ (r.lag, 9.0);
    EXPECT_EQ (r.lagSpread, 9.0 - 3.0);
    EXPECT_EQ (r.weak, 1) << "a spread above 2 samples is weak even when reliable";
    EXPECT_EQ (r.verdict, 2);

    // Without any weight every quantile is the smallest lag.
    r = combinePairResults ({ element (5.0, 10, 1, 0.5, 0.0), element (-3.0, 10, 1, 0.5, 0.0) });
    EXPECT_EQ (r.lag, -3.0);
    EXPECT_EQ (r.lagSpread, 0.0);
}

TEST (CombinePairResults, PolarityVoteAndAllWeakReliableElements)
{
    auto a = element (0.0, 10, 2);
    auto b = element (0.0, 10, 2);
    b.polarity = -1;
    EXPECT_EQ (combinePairResults ({ a, b }).polarity, 1) << "a tie gives +1";
    // One frame more decides the vote, so elements are weighted and not just counted.
    b.frames = 11;
    EXPECT_EQ (combinePairResults ({ a, b }).polarity, -1);

    a.weak = b.weak = 1;
    EXPECT_EQ (combinePairResults ({ a, b }).weak, 1);
    b.weak = 0;
    EXPECT_EQ (combinePairResults ({ a, b }).weak, 0);
}

TEST (CombinePairResults, MidSideDecisionsWithEnoughFramesOverrideEverything)
{
    auto ms1 = element (0.5, 60, 1, 0.9, 30.0);
    // Either mark makes an element a mid-side decision: reason 7 here, midSideMark on ms2.
    // Together they hold 120 of 320 frames, 0.375 and so above the 0.3 needed.
    ms1.reason = 7;
    auto ms2 = element (1.5, 60, 0, 0.7, 10.0);
    ms2.midSideMark = 1;
    ms2.polarity = -1;
    // Pulls the mean confidence of the two down to 0.45, below the 0.5 the result must still
    // reach.
    ms2.confidence = 0.1;
    std::vector<RobustResult> list{ element (20.0, 100, 2), element (21.0, 100, 2), ms1, ms2 };

    auto r = combinePairResults (list);
    EXPECT_EQ (r.reason, 7);
    EXPECT_EQ (r.verdict, 2);
    EXPECT_EQ (r.confirmed, 1);
    EXPECT_EQ (r.weak, 0);
    EXPECT_EQ (r.lagSpread, 0.0);
    // The mean of 0.5 and 1.5. A quantile weighted by frames x sharpness, 1800 against 600, would
    // give 0.5 instead.
    EXPECT_NEAR (r.lag, 1.0, 1e-12);
    EXPECT_EQ (r.polarity, 1) << "a tie gives +1";
    EXPECT_NEAR (r.similarity, 0.8, 1e-12);
    EXPECT_NEAR (r.midSideSimilarity, 0.8, 1e-12);
    EXPECT_NEAR (r.sharpness, 20.0, 1e-12);
    EXPECT_GE (r.confidence, 0.5);
    EXPECT_EQ (r.frames, 200) << "frames stay those of the reliable subset";

    ms1.frames = ms2.frames = 20; // 40 of 240 frames: below 0.3
    list = { element (20.0, 100, 2), element (21.0, 100, 2), ms1, ms2 };
    r = combinePairResults (list);
    EXPECT_EQ (r.reason, 3);
    EXPECT_EQ (r.midSideSimilarity, 0.0);
}

TEST (CombinePairResults, EnvelopeBlockOverTheSelection)
{
    auto a = element (0.0, 10, 2);
    a.envValid = 1;
    a.envMeanCorrelation = 0.6;
    a.envLag = 10.0;
    a.envMaxPeakRatio = 1.5;
    a.envMaxBandsAgreeing = 2;
    auto b = element (0.0, 10, 2);
    b.envValid = 1;
    b.envMeanCorrelation = -0.2;
    b.envLag = 50.0;
    b.envMaxPeakRatio = 2.5;
    b.envMaxBandsAgreeing = 1;
    const auto c = element (0.0, 10, 2);

    // c has no valid envelope and stays out of the mean: (0.6 - 0.2) / 2 = 0.2, not 0.13. The lag
    // is a's own, not the mean of 30, and the two maxima come from different elements.
    auto r = combinePairResults ({ a, b, c });
    EXPECT_EQ (r.envValid, 1);
    EXPECT_NEAR (r.envMeanCorrelation, 0.2, 1e-12);
    EXPECT_NEAR (r.envLag, 10.0, 1e-12);
    EXPECT_EQ (r.envMaxPeakRatio, 2.5);
    EXPECT_EQ (r.envMaxBandsAgreeing, 2);

    r = combinePairResults ({ c, c });
    EXPECT_EQ (r.envValid, 0);
    EXPECT_EQ (r.envMaxPeakRatio, 0.0);
}

} // namespace
} // namespace kvn
