/*
 * Checks when a doubtful correlation lag is replaced by another candidate, and how that decision
 * is recorded and printed. The spectra come from noise and a copy 20 samples late, so the low-band
 * search has a known answer, while the starting result is given a wrong lag on purpose. Candidates
 * are compared by a score function called one by one, by one that takes them together, or by the
 * spectral fit when there is no score. The outcome goes both into the RobustResult and into its
 * attackBlock, which formatAttackDecision turns into text.
 */
#include "engine/core/AttackCrossCheck.h"

#include "PairTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kvn
{
namespace
{
constexpr double rate = 48000.0;

/** Spectra of noise and its copy 20 samples later. */
SpecAccum delayedPairSpectra()
{
    // Four seconds at 48 kHz. The second signal is the late one, which makes the true lag +20 and
    // not -20.
    const auto x = test::drumLikeNoise (48000 * 4, 21);
    const auto y = test::delayedCopy (x, 20);
    SpecAccum spectra;
    spectra.addSignals (x.data(), y.data(), x.size());
    return spectra;
}

// A result weak enough to be challenged: the cross-check searches for a low-band candidate here,
// but not for the better figures used in GoodOrUnmeasuredResultsAreOnlyRecorded.
RobustResult weakResultAt (double lag)
{
    RobustResult r;
    r.lag = lag;
    r.similarity = 0.45;
    r.frames = 10;
    r.verdict = 1;
    r.weak = 1;
    r.confidence = 0.2;
    return r;
}

TEST (AttackCrossCheck, ALowBandCandidateMustBeatTheCorrelationByTheMargin)
{
    const auto spectra = delayedPairSpectra();
    // With no attack lags collected, the low band is the only rival to the correlation.
    const AttackLagAccumulator noAttacks;
    // The correlation scores -3.0, so the rival leads by 0.04 in the first case and by 0.06 in the
    // second; the required margin lies between them, and being merely better is not enough.
    for (const auto& [otherScore, replaced] : { std::pair{ -2.96, false }, std::pair{ -2.94, true } })
    {
        const PairLagScore score = [otherScore] (double lag, int) { return std::abs (lag - 30.0) < 3.0 ? -3.0 : otherScore; };
        auto r = weakResultAt (30.0);
        crossCheckWithAttacks (r, noAttacks, spectra, rate, &score);
        const auto& b = r.attackBlock;
        EXPECT_EQ (b.crossChecked, 1);
        EXPECT_EQ (b.scoredByHeardSum, 1);
        EXPECT_NEAR (b.lowBandLag, 20.0, 0.5);
        EXPECT_FLOAT_EQ (b.scoreGcc, -3.0f);
        EXPECT_FLOAT_EQ (b.scoreLowBand, (float) otherScore);
        EXPECT_EQ (b.timeFromLowBand, replaced ? 1 : 0) << otherScore;
        if (replaced)
        {
            EXPECT_NEAR (r.lag, 20.0, 0.5);
            EXPECT_EQ (r.verdict, 2);
            EXPECT_EQ (r.weak, 0);
            EXPECT_EQ (r.reason, 9);
            EXPECT_EQ (r.confidence, 0.5);
            EXPECT_GT (b.sumChosenDb, b.sumGccDb);
            EXPECT_NE (formatAttackDecision (b).find ("-> time from the low band |"), std::string::npos);
        }
        else
        {
            EXPECT_EQ (r.lag, 30.0);
            EXPECT_EQ (r.verdict, 1);
        }
    }
}

TEST (AttackCrossCheck, CandidatesScoredTogetherDecideAsScoredOneByOne)
{
    // The low-band candidate lies near 20 samples: a correlation lag within
    // 3 samples of it and of its polarity takes its score instead of a call.
    const auto spectra = delayedPairSpectra();
    // At polarity 1, lag 30 scores -1.0 - 0.15 = -1.15 and lag 20 scores -0.1. At polarity -1 the
    // first term changes sign, so lag 21.5 scores 0.15 - 0.1075 = 0.0425.
    const PairLagScore score = [] (double lag, int polarity) { return polarity * (-0.1 * std::abs (lag - 20.0)) - 0.5 * lag / 100.0; };
    struct Case
    {
        double lag;
        int polarity;
        size_t scored;
    };
    // Lag 21.5 is 1.5 samples from the candidate, so one score serves both, but only at equal
    // polarity; 30 and -300 are too far away and need two.
    for (const auto c : { Case{ 30.0, 1, 2 }, Case{ 21.5, 1, 1 }, Case{ 21.5, -1, 2 }, Case{ -300.0, 1, 2 } })
    {
        std::vector<std::vector<LagToScore>> calls;
        const PairLagScores scores = [&] (const std::vector<LagToScore>& candidates)
        {
            calls.push_back (candidates);
            std::vector<double> out;
            for (const auto& k : candidates)
                out.push_back (score (k.lag, k.polarity));
            return out;
        };
        auto one = weakResultAt (c.lag), together = weakResultAt (c.lag);
        one.polarity = together.polarity = c.polarity;
        crossCheckWithAttacks (one, AttackLagAccumulator{}, spectra, rate, &score);
        crossCheckWithAttacksScoredTogether (together, AttackLagAccumulator{}, spectra, rate, &scores);
        // Stops the test when there was no call, because calls[0] is read next. The correlation's
        // own lag must come first in the list.
        ASSERT_EQ (calls.size(), 1u) << c.lag;
        EXPECT_EQ (calls[0].size(), c.scored) << c.lag;
        EXPECT_EQ (calls[0][0].lag, c.lag);
        EXPECT_EQ (formatAttackDecision (together.attackBlock), formatAttackDecision (one.attackBlock)) << c.lag;
        // Comparing bytes also catches differences that the printed text rounds away. Any padding
        // in the block would be compared too.
        EXPECT_EQ (std::memcmp (&together.attackBlock, &one.attackBlock, sizeof (AttackDecisionBlock)), 0) << c.lag;
        EXPECT_EQ (together.lag, one.lag);
        EXPECT_EQ (together.polarity, one.polarity);
        EXPECT_EQ (together.verdict, one.verdict);
        EXPECT_EQ (together.reason, one.reason);
    }

    // Without scores the spectral fit decides, as with no single score.
    auto fit = weakResultAt (200.0), fitAlone = weakResultAt (200.0);
    // The address is not null but the function behind it is empty; that must lead to the spectral
    // fit just as nullptr does.
    const PairLagScores empty;
    crossCheckWithAttacksScoredTogether (fit, AttackLagAccumulator{}, spectra, rate, &empty);
    crossCheckWithAttacks (fitAlone, AttackLagAccumulator{}, spectra, rate, nullptr);
    EXPECT_EQ (fit.attackBlock.scoredByHeardSum, 0);
    EXPECT_EQ (std::memcmp (&fit.attackBlock, &fitAlone.attackBlock, sizeof (AttackDecisionBlock)), 0);
    EXPECT_EQ (fit.lag, fitAlone.lag);
}

TEST (AttackCrossCheck, WithoutAScoreTheSpectralFitPrefersTheTrueLag)
{
    const auto spectra = delayedPairSpectra();
    EXPECT_GT (spectralLagFit (spectra, 20.0, rate), 0.9);
    // The fit looks at phase within sixth-octave bands, so only a lag far off loses much.
    EXPECT_LT (spectralLagFit (spectra, 200.0, rate), spectralLagFit (spectra, 20.0, rate) - 0.2);
    // A rate no host plays at gives no fit rather than bin numbers past any int.
    for (const double broken : { 1.0e-6, 0.0, -rate })
        EXPECT_EQ (spectralLagFit (spectra, 20.0, broken), 0.0) << broken;

    // The start lies 180 samples off, because the fit hardly tells nearby lags such as 20 and 30
    // apart.
    auto r = weakResultAt (200.0);
    crossCheckWithAttacks (r, AttackLagAccumulator{}, spectra, rate, nullptr);
    EXPECT_EQ (r.attackBlock.scoredByHeardSum, 0);
    EXPECT_EQ (r.attackBlock.timeFromLowBand, 1);
    EXPECT_NEAR (r.lag, 20.0, 0.5);
}

TEST (AttackCrossCheck, GoodOrUnmeasuredResultsAreOnlyRecorded)
{
    const auto spectra = delayedPairSpectra();
    // The lag of 30 is still wrong for these spectra, yet it must stay: good figures alone keep
    // the result from being searched again.
    auto good = weakResultAt (30.0);
    good.similarity = 0.6;
    good.verdict = 2;
    good.weak = 0;
    const auto before = good;
    crossCheckWithAttacks (good, AttackLagAccumulator{}, spectra, rate, nullptr);
    EXPECT_EQ (good.lag, before.lag);
    EXPECT_EQ (good.attackBlock.crossChecked, 1);
    EXPECT_EQ (good.attackBlock.gccLag, 30.0f);
    EXPECT_EQ (good.attackBlock.lowBandLag, 0.0f); // no candidate was searched

    // A default result is marked as checked too, but gains no verdict from it.
    auto unmeasured = RobustResult{};
    crossCheckWithAttacks (unmeasured, AttackLagAccumulator{}, spectra, rate, nullptr);
    EXPECT_EQ (unmeasured.attackBlock.crossChecked, 1);
    EXPECT_EQ (unmeasured.verdict, 0);
}

TEST (FormatAttackDecision, DecisionTextsInTheirOrderOfPrecedence)
{
    struct Case
    {
        AttackDecisionBlock block;
        const char* text;
    };
    // Some blocks carry flags of a lower rank as well, which is what tests the order: confirmed
    // also has timeFromLowBand and lacks crossChecked, and attacks also has attacksSure.
    AttackDecisionBlock confirmed, lowBand, unchecked, attacks, sure, notSure;
    confirmed.gccConfirmed = lowBand.timeFromLowBand = confirmed.timeFromLowBand = 1;
    attacks.crossChecked = sure.crossChecked = notSure.crossChecked = lowBand.crossChecked = 1;
    attacks.timeFromAttacks = 1;
    sure.attacksSure = attacks.attacksSure = 1;
    // The closing bar belongs to the match: without it "GCC kept" would also be found in "GCC kept
    // (attacks not sure)".
    const Case cases[] = {
        { confirmed, "-> GCC confirmed by the attacks |" },
        { lowBand, "-> time from the low band |" },
        { unchecked, "-> not checked |" },
        { attacks, "-> time from the attacks |" },
        { sure, "-> GCC kept |" },
        { notSure, "-> GCC kept (attacks not sure) |" },
    };
    for (const auto& c : cases)
        EXPECT_NE (formatAttackDecision (c.block).find (c.text), std::string::npos) << formatAttackDecision (c.block);

    // The values differ from field to field so that swapped ones would show. 12.25 lies exactly
    // between two decimals and is expected as 12.2, rounded to the even digit; scoreLowBand is
    // left unset and prints as 0.000.
    AttackDecisionBlock full;
    full.crossChecked = full.attacksSure = full.fineGcc = full.timeFromAttacks = full.scoredByHeardSum = 1;
    full.attackLagsUsed = 7;
    full.attackLagsFound = 9;
    full.attackMedianLag = 12.25f;
    full.attackMad = 1.5f;
    full.gccLag = -3.5f;
    full.gccPolarity = -1;
    full.lowBandLag = 2.0f;
    full.lowBandPolarity = 1;
    full.scoreGcc = -1.0f;
    full.scoreAttacks = 2.5f;
    full.sumDryDb = 0.5f;
    full.sumGccDb = 1.25f;
    full.sumChosenDb = 2.75f;
    EXPECT_EQ (formatAttackDecision (full), "attacks 7/9 median 12.2 MAD 1.5 sure | GCC -3.50 pol -1, low band 2.00 pol 1 -> time from the "
                                            "attacks (fine GCC) | heard sum <=1k dB GCC -1.000 attacks 2.500 low 0.000 | sum dry 0.50 "
                                            "GCC 1.25 chosen 2.75 dB");
}

} // namespace
} // namespace kvn
