/*
 * Decides whether a measured correlation lag stands, gives way to a lag from the attacks or the
 * low band, or is merely raised to reliable. Both public entry points end in
 * crossCheckWithAttacksScoredTogether, which gathers candidates, scores them, picks one and then
 * tests its effect on the summed level before changing the result. Scores come from the caller's
 * function or, without one, from the phase fit of the cross spectrum. The decision block is filled
 * along the way, so it describes the outcome even when the check leaves early.
 */
#include "engine/core/AttackCrossCheck.h"

#include "engine/core/SampleRateCheck.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace kvn
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// One lag that competes for the result. The correlation's own lag is put in first, and the later
// steps rely on it being at index 0.
struct Candidate
{
    double lag = 0.0;
    int polarity = 1;
    int source = 0; // 0 correlation, 1 attacks, 2 low band
    double score = 0.0;
};

bool sameSideOfZero (double lag, double reference)
{
    // Zero counts with the negative side: 0 against -5 agrees, 0 against 5 does not.
    return (lag > 0.0) == (reference > 0.0);
}

/** The scores of the candidates, each taken from the first earlier one of
    nearly the same lag and the same polarity when there is one. */
void scoreCandidates (std::vector<Candidate>& candidates, const SpecAccum& spectra, double sampleRate, const PairLagScores* scores)
{
    const bool heardSum = scores != nullptr && *scores;
    std::vector<std::ptrdiff_t> earlierOf (candidates.size(), -1);
    std::vector<LagToScore> own;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        const auto& c = candidates[i];
        const auto end = candidates.begin() + (std::ptrdiff_t) i;
        const auto earlier = std::find_if (candidates.begin(), end,
                                           [&] (const Candidate& e) { return std::abs (e.lag - c.lag) < 3.0 && e.polarity == c.polarity; });
        // Near-equal candidates share one score, so a later one can't win over its neighbour by
        // scoring noise. Lags 100.0 and 102.5 of equal polarity share; 100.0 and 103.0 do not.
        if (earlier != end)
            earlierOf[i] = earlier - candidates.begin();
        else
            own.push_back ({ c.lag, c.polarity });
    }

    std::vector<double> ownScores;
    if (heardSum)
        ownScores = (*scores) (own);
    // Guards the indexing below against a scorer that returns too few values; missing scores count
    // as 0.
    ownScores.resize (own.size(), 0.0);
    if (!heardSum)
        for (size_t j = 0; j < own.size(); ++j)
            ownScores[j] = spectra.frames > 0 ? spectralLagFit (spectra, own[j].lag, sampleRate) : 0.0;

    size_t next = 0;
    // Must run in ascending order: a shared score is read from an earlier candidate, which has to
    // be filled in already.
    for (size_t i = 0; i < candidates.size(); ++i)
        candidates[i].score = earlierOf[i] >= 0 ? candidates[(size_t) earlierOf[i]].score : ownScores[next++];
}
} // namespace

double spectralSumLevelDb (const SpecAccum& spectra, double lag, int polarity, double& correlation)
{
    correlation = 0.0;
    const int t = spectra.transformSize;
    const int last = std::min (t / 2 - 1, (int) spectra.sxy.size() - 1);
    double sumX = 0.0, sumY = 0.0, cross = 0.0;
    for (int k = 1; k <= last; ++k)
    {
        const double phi = twoPi * (double) k * lag / (double) t;
        sumX += spectra.sxx[(size_t) k];
        sumY += spectra.syy[(size_t) k];
        // Turning each bin's phase by the lag and taking the real part gives the cross power the
        // two signals would have once aligned by it.
        cross += (spectra.sxy[(size_t) k] * std::polar (1.0, phi)).real();
    }
    if (sumX <= 0.0 || sumY <= 0.0)
        return 0.0;
    correlation = (polarity < 0 ? -1.0 : 1.0) * cross / std::sqrt (sumX * sumY);
    // Two equal, fully matching signals give 10 log10 (4 / 2), about 3 dB; with polarity -1 they
    // cancel, and the floor of 1e-30 keeps the logarithm finite.
    return 10.0 * std::log10 (std::max (sumX + sumY + 2.0 * (double) polarity * cross, 1e-30) / (sumX + sumY));
}

double spectralLagFit (const SpecAccum& spectra, double lag, double sampleRate)
{
    // The sixth root of two, so six bands make an octave. The last band starts at 3840 Hz and is
    // cut at 4000.
    constexpr double ratio = 1.122462048309373;
    // Bin numbers below are ints: only a real audio rate keeps them in range.
    if (!isUsableSampleRate (sampleRate))
        return 0.0;
    const int t = spectra.transformSize;
    const int last = std::min (t / 2 - 1, (int) spectra.sxy.size() - 1);
    double coherent = 0.0, magnitude = 0.0;
    for (double f = 60.0;; f *= ratio)
    {
        const double high = std::min (f * ratio, 4000.0);
        // Low bands can hold no bin at all and then add nothing: with 4096 points at 48000 Hz, the
        // band from 60 to 67.3 Hz gives k0 = 6 and k1 = 5.
        const int k0 = std::max ((int) std::ceil (f * t / sampleRate), 1);
        const int k1 = std::min ((int) std::floor (high * t / sampleRate), last);
        std::complex<double> bandSum;
        for (int k = k0; k <= k1; ++k)
        {
            const auto z = spectra.sxy[(size_t) k] * std::polar (1.0, twoPi * (double) k * lag / (double) t);
            bandSum += z;
            magnitude += std::abs (z);
        }
        // The magnitude is taken per band, so a phase offset common to a whole band costs nothing,
        // nor does inverted polarity; only phases that spread inside a band lower the fit. The
        // divisor does not depend on the lag, which makes fits of different lags comparable.
        coherent += std::abs (bandSum);
        if (f * ratio >= 4000.0)
            break;
    }
    return magnitude > 0.0 ? coherent / magnitude : 0.0;
}

void crossCheckWithAttacks (RobustResult& result, const AttackLagAccumulator& attacks, const SpecAccum& spectra, double sampleRate,
                            const PairLagScore* score)
{
    if (score == nullptr || !*score)
    {
        crossCheckWithAttacksScoredTogether (result, attacks, spectra, sampleRate, nullptr);
        return;
    }
    // Adapts the single scorer to the batch form. The pointer is captured as it is, which holds
    // because the adapter is used only during this call.
    const PairLagScores eachAlone = [score] (const std::vector<LagToScore>& candidates)
    {
        std::vector<double> out;
        for (const auto& c : candidates)
            out.push_back ((*score) (c.lag, c.polarity));
        return out;
    };
    crossCheckWithAttacksScoredTogether (result, attacks, spectra, sampleRate, &eachAlone);
}

void crossCheckWithAttacksScoredTogether (RobustResult& result, const AttackLagAccumulator& attacks, const SpecAccum& spectra,
                                          double sampleRate, const PairLagScores* scores)
{
    auto& block = result.attackBlock;
    // Cleared before any early return, so no values of a previous check remain, and the attack
    // statistics are recorded even when nothing is decided.
    block = AttackDecisionBlock{};
    block.crossChecked = 1;

    const auto decision = decideAttackLag (attacks);
    const auto stats = attackLagStats (attacks, decision);
    block.attackLagsFound = stats.total;
    block.attackLagsUsed = stats.used;
    block.attackMedianLag = (float) stats.median;
    block.attackMad = (float) stats.mad;
    block.attacksSure = stats.sure;
    block.gccLag = (float) result.lag;
    block.gccPolarity = result.polarity;

    if (result.frames == 0 || result.similarity < 0.3 || spectra.frames <= 0)
        return;
    // A reliable result is left alone only from a similarity of 0.6 up; at 0.5 it still has to
    // compete, though its polarity is then also expected of the attack candidate.
    const bool good = result.verdict == 2 && result.weak == 0;
    if (result.similarity >= 0.6 && good)
        return;

    std::vector<Candidate> candidates;
    candidates.push_back ({ result.lag, result.polarity, 0, 0.0 });

    const double m = stats.median;
    if (block.attacksSure != 0)
    {
        const int expected = good ? result.polarity : 1;
        const auto fine = spectra.findCorrelationPeak (sampleRate, spectra.settings.lowHz, spectra.settings.highHz, m - 24.0, m + 24.0, 0);
        double lag = m;
        // The fine peak replaces the median only when it is sharp, lies inside the search range by
        // more than a sample, and agrees in side and polarity. For a median of 200 the search
        // covers 176 to 224, and a peak at 223.5 is refused because it may be just the edge of a
        // slope. Otherwise the median itself competes.
        if (fine.sharpness >= 3.5 && fine.lag > m - 23.0 && fine.lag < m + 23.0 && sameSideOfZero (fine.lag, m)
            && fine.polarity == expected)
        {
            block.fineGcc = 1;
            lag = fine.lag;
        }
        candidates.push_back ({ lag, expected, 1, 0.0 });
    }

    const auto low = spectra.findCorrelationPeak (sampleRate, 40.0, 1000.0, -1e9, 1e9, 0);
    block.lowBandLag = (float) low.lag;
    block.lowBandPolarity = low.polarity;
    if (low.sharpness >= 4.0 && low.similarity >= 0.2)
        candidates.push_back ({ low.lag, low.polarity, 2, 0.0 });

    const bool heardSum = scores != nullptr && *scores;
    block.scoredByHeardSum = heardSum ? 1 : 0;
    // The two kinds of score have different scales, a level in dB against a fit from 0 to 1, so
    // each needs its own margin.
    const double margin = heardSum ? 0.05 : 0.005;
    scoreCandidates (candidates, spectra, sampleRate, scores);

    block.scoreGcc = (float) candidates[0].score;
    for (const auto& c : candidates)
    {
        if (c.source == 1)
            block.scoreAttacks = (float) c.score;
        else if (c.source == 2)
            block.scoreLowBand = (float) c.score;
    }

    const Candidate* best = &candidates[0];
    // Each candidate must beat the current best by more than the margin, so ties keep the earlier
    // one. With fits 0.800, 0.804 and 0.808 the second fails against 0.805 but the third passes.
    for (size_t i = 1; i < candidates.size(); ++i)
        if (candidates[i].score > best->score + margin)
            best = &candidates[i];

    if (best != &candidates[0])
    {
        double unused = 0.0, chosenCorrelation = 0.0;
        const double dry = spectralSumLevelDb (spectra, 0.0, 1, unused);
        const double gcc = spectralSumLevelDb (spectra, result.lag, result.polarity, unused);
        const double chosen = spectralSumLevelDb (spectra, best->lag, best->polarity, chosenCorrelation);
        block.sumDryDb = (float) dry;
        block.sumGccDb = (float) gcc;
        block.sumChosenDb = (float) chosen;
        // A better score alone is not enough: with a dry level of 1.0 dB a chosen level of -0.4
        // passes and -0.6 is refused. On refusal the result stays as measured and the function
        // still returns, without trying the confirmation below.
        const bool anti = chosenCorrelation < -0.15;
        if (!anti && chosen >= dry - 1.5)
        {
            result.lag = best->lag;
            result.lagBeforeFineSearch = best->lag;
            result.polarity = best->polarity;
            result.verdict = 2;
            result.weak = 0;
            result.confidence = std::max (result.confidence, 0.5);
            result.reason = best->source == 1 ? 8 : 9;
            (best->source == 1 ? block.timeFromAttacks : block.timeFromLowBand) = 1;
        }
        return;
    }

    if (block.attacksSure != 0)
    {
        // The spread of the attack lags widens the tolerance, but 30 samples is the least: a MAD
        // of 10 gives 30, a MAD of 40 gives 60. Only the reliability is raised here; the lag
        // itself stays.
        const double tolerance = std::max (1.5 * stats.mad, 30.0);
        if (std::abs (result.lag - m) <= tolerance && sameSideOfZero (result.lag, m) && !good && result.polarity == 1)
        {
            result.verdict = 2;
            result.weak = 0;
            result.confidence = std::max (result.confidence, 0.5);
            block.gccConfirmed = 1;
        }
    }
}

std::string formatAttackDecision (const AttackDecisionBlock& block)
{
    // The first matching condition names the decision. "GCC kept" also covers checks that ended
    // early and candidates refused for their sum level.
    const char* decision = block.gccConfirmed != 0      ? "GCC confirmed by the attacks"
                           : block.timeFromLowBand != 0 ? "time from the low band"
                           : block.crossChecked == 0    ? "not checked"
                           : block.timeFromAttacks != 0 ? "time from the attacks"
                           : block.attacksSure != 0     ? "GCC kept"
                                                        : "GCC kept (attacks not sure)";
    char text[420];
    std::snprintf (text, sizeof (text),
                   "attacks %d/%d median %.1f MAD %.1f %s | GCC %.2f pol %d, low band %.2f pol %d -> %s%s | %s GCC %.3f attacks %.3f "
                   "low %.3f | sum dry %.2f GCC %.2f chosen %.2f dB",
                   block.attackLagsUsed, block.attackLagsFound, (double) block.attackMedianLag, (double) block.attackMad,
                   block.attacksSure != 0 ? "sure" : "not sure", (double) block.gccLag, block.gccPolarity, (double) block.lowBandLag,
                   block.lowBandPolarity, decision, block.fineGcc != 0 ? " (fine GCC)" : "",
                   block.scoredByHeardSum != 0 ? "heard sum <=1k dB" : "fit", (double) block.scoreGcc, (double) block.scoreAttacks,
                   (double) block.scoreLowBand, (double) block.sumDryDb, (double) block.sumGccDb, (double) block.sumChosenDb);
    return text;
}

} // namespace kvn
