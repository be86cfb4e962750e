/*
 * Settles the lag and polarity at which two signals match and how far the answer can be trusted.
 * measurePairSimilarity starts from the strongest correlation peak of all windows and passes one
 * RobustResult through a chain of stages, which may move its lag, change its verdict and record in
 * `reason` the rule that decided. The order matters because later stages read what earlier ones
 * left: the envelope check spares lags chosen under reasons 5 and 6, and the mid/side test needs
 * the spectral figures. Confidence follows the last verdict change, and phase refinement comes
 * after it.
 */
#include "dsp/PairSimilarity.h"

#include "dsp/WeightedLags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace kvn
{
namespace
{
// Passed as both bounds, it leaves a lag search unrestricted.
constexpr double anyLag = 1e9;

// The inputs the stages share. They are held by reference, so a Measure must not outlive the
// arguments it was built from.
struct Measure
{
    const SpecAccum& all;
    double sampleRate;
    const std::vector<GccPeak>& peaks;

    // Takes the band from the accumulator being searched, so the halves and the mid/side spectra
    // are searched over their own settings.
    GccPeak search (const SpecAccum& accum, double minLag, double maxLag) const
    {
        return accum.findCorrelationPeak (sampleRate, accum.settings.lowHz, accum.settings.highHz, minLag, maxLag);
    }

    // Searches one band of all windows at any lag; bandPeaks scans with interpolation 1 and
    // measures the winning bands again with 0.
    GccPeak searchBand (double lowHz, double highHz, int interpolation) const
    {
        return all.findCorrelationPeak (sampleRate, lowHz, highHz, -anyLag, anyLag, interpolation);
    }
};

// A zero frame count marks a peak that found nothing, whose lag and polarity must not be used.
bool hasFrames (const GccPeak& p)
{
    return p.frames > 0;
}

/** Takes a narrow re-search's lag, polarity and sharpness while the
    similarity and frame count of the whole measurement stay. A search whose
    range held no lag has found nothing and changes nothing. */
bool takeLagKeepingSimilarity (RobustResult& r, const GccPeak& p)
{
    if (!hasFrames (p))
        return false;

    r.lag = p.lag;
    r.polarity = p.polarity;
    r.sharpness = p.sharpness;
    return true;
}

// Tries each window's lag as the centre of a cluster of all windows within 3 samples and keeps the
// heaviest, weighing by similarity times sharpness. Lags 10, 11 and 40 with weights 4, 4 and 2
// give a cluster at 10.5 with 2 windows and a share of 8 / 10 = 0.8.
void findWindowCluster (RobustResult& r, const std::vector<GccPeak>& peaks)
{
    double total = 0.0;
    for (const auto& p : peaks)
        if (hasFrames (p))
            total += p.similarity * p.sharpness;

    double bestWeight = 0.0, bestMean = 0.0;
    int bestCount = 0;

    for (const auto& s : peaks)
    {
        if (!hasFrames (s))
            continue;

        double weight = 0.0, weightedLag = 0.0;
        int count = 0;
        for (const auto& t : peaks)
        {
            // The centre window passes this test too, so a cluster counts at least one window.
            if (hasFrames (t) && std::abs (t.lag - s.lag) <= 3.0)
            {
                const double w = t.similarity * t.sharpness;
                weight += w;
                weightedLag += t.lag * w;
                ++count;
            }
        }

        // A cluster without weight has no weighted mean; its own lag stands in.
        const double mean = weight > 0.0 ? weightedLag / weight : s.lag;

        // Weights within 1e-12 count as equal; the tie then goes to the new centre only if its lag
        // lies below the mean held so far.
        if (weight > bestWeight + 1e-12 || (std::abs (weight - bestWeight) <= 1e-12 && bestMean > s.lag))
        {
            bestWeight = weight;
            bestMean = mean;
            bestCount = count;
        }
    }

    r.clusterLag = bestMean;
    r.clusterWindows = bestCount;
    r.clusterShare = total > 0.0 ? bestWeight / total : 0.0;
}

// A strong window needs a sharper peak than windowConsensus asks of its own good windows, 8
// against 6.
bool isStrong (const GccPeak& p)
{
    return hasFrames (p) && p.similarity >= 0.3 && p.sharpness >= 8.0;
}

struct LagQuantiles
{
    double q25 = 0.0, median = 0.0, q75 = 0.0;
    size_t count = 0;
};

// Takes the list by value because it sorts it. The count lets the caller tell a real spread from
// one of fewer than two lags.
LagQuantiles quantilesOf (std::vector<WeightedLag> lags)
{
    LagQuantiles q;
    q.count = lags.size();
    sortByLag (lags);
    double total = 0.0;
    for (const auto& l : lags)
        total += l.weight;
    q.q25 = weightedQuantile (lags, total, 0.25);
    q.median = weightedQuantile (lags, total, 0.5);
    q.q75 = weightedQuantile (lags, total, 0.75);
    return q;
}

// Strong windows of either polarity are counted, but the spread uses just those that share
// r.polarity, so the polarity must be settled before this runs. The spread is the distance between
// the weighted quartiles, and 0 with fewer than two such windows.
void countStrongWindows (RobustResult& r, const std::vector<GccPeak>& peaks)
{
    std::vector<WeightedLag> lags;
    r.strongWindows = 0;
    for (const auto& p : peaks)
    {
        if (!isStrong (p))
            continue;
        ++r.strongWindows;
        // Weighing by frames lets a longer window count for more than a short one of equal
        // sharpness.
        if (p.polarity == r.polarity)
            lags.push_back ({ p.lag, (double) p.frames * p.sharpness });
    }

    const auto q = quantilesOf (std::move (lags));
    r.lagSpread = q.count < 2 ? 0.0 : q.q75 - q.q25;
}

// Measures the even and the odd windows apart and confirms the lag if both show it. With r.lag at
// 100.0, halves at 100.4 and 99.6 agree: they are 0.8 apart and the even one is 0.4 from the
// result.
void checkHalves (RobustResult& r, const Measure& m, const SpecAccum& even, const SpecAccum& odd)
{
    // After a re-search around the window cluster the halves are held to the same neighbourhood;
    // an open search could return the stronger peak that was just left.
    const double lo = r.researched != 0 ? r.lag - 3.0 : -anyLag;
    const double hi = r.researched != 0 ? r.lag + 3.0 : anyLag;
    const auto e = m.search (even, lo, hi);
    const auto o = m.search (odd, lo, hi);

    const bool agree = hasFrames (e) && hasFrames (o) && std::abs (e.lag - o.lag) <= 1.0 && std::abs (r.lag - e.lag) <= 1.0
                       && e.polarity == o.polarity && e.sharpness >= 4.0 && o.sharpness >= 4.0;

    r.confirmed = agree && r.similarity >= 0.12 ? 1 : 0;
    // Confirmation can lift a verdict to 2, but halves that disagree do not lower one that stands.
    if (r.confirmed != 0 && r.verdict != 2)
    {
        r.verdict = 2;
        r.reason = 1;
    }
}

/** True when the near-zero rule decided the lag. */
bool checkNearZero (RobustResult& r, const Measure& m)
{
    int nearCount = 0;
    double nearSharpness = 0.0, allSharpness = 0.0;
    for (const auto& p : m.peaks)
    {
        if (!hasFrames (p))
            continue;
        allSharpness += p.sharpness;
        if (std::abs (p.lag) <= 5.0)
        {
            ++nearCount;
            nearSharpness += p.sharpness;
        }
    }
    r.nearZeroShare = allSharpness != 0.0 ? nearSharpness / allSharpness : 0.0;

    // Three windows of sharpness 10 near zero and one of 30 elsewhere give a share of 30 / 60 =
    // 0.5, which is enough. A lag already within 5 samples needs no rescue and is left alone.
    if (nearCount >= 3 && r.nearZeroShare >= 0.4 && r.similarity >= 0.05 && std::abs (r.lag) > 5.0)
    {
        if (takeLagKeepingSimilarity (r, m.search (m.all, -5.0, 5.0)))
        {
            r.verdict = 2;
            r.reason = 6;
            r.confirmed = 1;
            return true;
        }
    }
    return false;
}

// Accepts a peak within 3 samples of zero that is not the strongest overall, provided all windows
// and both halves show it with one polarity.
void narrowResearch (RobustResult& r, const Measure& m, const SpecAccum& even, const SpecAccum& odd)
{
    // The caller has checked just that both halves exist, so empty ones are turned away here.
    if (even.frames <= 0 || odd.frames <= 0 || r.similarity < 0.1)
        return;

    const auto a = m.search (m.all, -3.0, 3.0);
    const auto b = m.search (even, -3.0, 3.0);
    const auto c = m.search (odd, -3.0, 3.0);
    const auto d = m.search (m.all, -anyLag, anyLag);

    // The near peak must reach 3.5 and 60 percent of the best sharpness at any lag: against 10 it
    // needs 6, against 5 the floor of 3.5 applies. Taking the lag stands last in the chain, so r
    // is untouched unless all the tests before it hold.
    if (a.sharpness >= 3.5 && a.sharpness >= 0.6 * d.sharpness && b.sharpness >= 3.0 && c.sharpness >= 3.0
        && std::abs (b.lag - c.lag) <= 1.0 && b.polarity == c.polarity && c.polarity == a.polarity && takeLagKeepingSimilarity (r, a))
    {
        r.verdict = 2;
        r.reason = 5;
        r.confirmed = 1;
    }
}

// Builds a result from the windows' own peaks when most of them are strong though the summed
// spectra gave no firm verdict.
void windowConsensus (RobustResult& r, const std::vector<GccPeak>& peaks)
{
    std::vector<const GccPeak*> candidates, good;
    for (const auto& p : peaks)
    {
        if (!hasFrames (p))
            continue;
        candidates.push_back (&p);
        if (p.similarity >= 0.3 && p.sharpness >= 6.0)
            good.push_back (&p);
    }
    // The good windows stand for the whole if there are at least three and they make up a quarter:
    // 3 of 12 are enough, 3 of 13 are not, and then all windows with frames stay.
    if (good.size() > 2 && 4 * good.size() >= candidates.size())
        candidates = good;

    double frameSum = 0.0, similaritySum = 0.0, sharpnessSum = 0.0, polaritySum = 0.0;
    std::vector<WeightedLag> lags;
    for (const auto* p : candidates)
    {
        const double f = p->frames;
        frameSum += f;
        similaritySum += f * p->similarity;
        sharpnessSum += f * p->sharpness;
        // Each window votes for its polarity with its sharpness times its frames; a tie counts as
        // positive.
        polaritySum += p->polarity * p->sharpness * f;
        lags.push_back ({ p->lag, f * p->sharpness });
    }

    if (frameSum <= 0.0)
        return; // verdict 1: the consensus never replaces anything then

    const double similarity = similaritySum / frameSum, sharpness = sharpnessSum / frameSum;
    const auto q = quantilesOf (std::move (lags));
    const double spread = q.q75 - q.q25;

    // The averages must earn verdict 2 by themselves, and the middle half of the lag weight must
    // lie within 1.5 samples.
    if (verdictFor (similarity, sharpness) != 2 || spread > 1.5)
        return;

    // Starts from a fresh result, so whatever is not copied below, the cluster figures among it,
    // returns to its default before the later stages read it.
    RobustResult consensus;
    consensus.lag = q.median;
    consensus.polarity = polaritySum >= 0.0 ? 1 : -1;
    consensus.similarity = similarity;
    consensus.sharpness = sharpness;
    consensus.frames = (int32_t) frameSum;
    consensus.lagSpread = spread;
    consensus.verdict = 2;
    consensus.reason = 2;
    consensus.windows = (int32_t) peaks.size();
    consensus.strongWindows = r.strongWindows;
    consensus.confirmed = r.confirmed;
    r = consensus;
}

// Sets the lag against the 20 ms envelope scan. A confident scan can move it to the scan's
// neighbourhood; without one, a distant and blunt lag loses its verdict.
void envelopeCheck (RobustResult& r, const Measure& m, const LagScanResult* scan20)
{
    r.lagBeforeEnvelopeCheck = r.lag;
    if (scan20 != nullptr)
        r.envScan = *scan20;

    const bool agree = r.clusterShare >= 0.4 && std::abs (r.lag - r.clusterLag) <= 3.0 && std::abs (r.lag) <= 48.0;
    const bool confidentScan = scan20 != nullptr && scan20->confident != 0;

    // The scan overrides just a lag that the window cluster does not back, that no near-zero rule
    // chose and that lies more than 20 samples off. A verdict of 2 with sharpness 20 or more also
    // stands.
    if (confidentScan && !agree && r.reason != 5 && r.reason != 6 && std::abs (r.lag - scan20->lag) > 20.0
        && !(r.verdict == 2 && r.sharpness >= 20.0))
    {
        if (takeLagKeepingSimilarity (r, m.search (m.all, scan20->lag - 20.0, scan20->lag + 20.0)))
        {
            r.envelopeOverride = 1;
            r.researched = 1;
            // The halves confirmed the lag that was just given up, so that confirmation no longer
            // applies. The verdict below joins the old similarity with the new sharpness.
            r.confirmed = 0;
            r.verdict = r.similarity >= 0.1 && r.sharpness >= 6.0 ? 2 : 1;
        }
    }
    else if (!confidentScan && r.verdict == 2)
    {
        if (std::abs (r.lag) > 48.0 && r.sharpness < 8.0 && r.confirmed == 0)
        {
            r.verdict = 1;
            r.farLagDemoted = 1;
        }
    }
}

// Compares the two power spectra bin by bin. Bins of power (4, 1) and (1, 1) give a dominance of 5
// / 7 = 0.71 and an imbalance of (0.36 * 2 + 0 * 1) / 3 = 0.24.
void spectralFigures (RobustResult& r, const Measure& m)
{
    const auto& a = m.all;
    const auto bins = bandBins (a, m.sampleRate, a.settings.lowHz, a.settings.highHz);

    double first = 0.0, second = 0.0, total = 0.0, weighted = 0.0, weights = 0.0;
    for (int k = bins.lowBin; k <= bins.highBin; ++k)
    {
        const double sx = a.sxx[(size_t) k], sy = a.syy[(size_t) k];
        const double p = sx + sy;
        if (sx >= 2.0 * sy)
            first += p;
        if (sy >= 2.0 * sx)
            second += p;
        total += p;

        if (p > 0.0)
        {
            // The tiny term keeps the weights above zero when no bin holds both signals; the
            // imbalance then comes out as 1 instead of dividing by zero.
            const double w = std::sqrt (sx * sy) + 1e-30;
            const double d = (sx - sy) / p;
            weighted += d * d * w;
            weights += w;
        }
    }

    r.dominance = total != 0.0 ? std::max (first, second) / total : 0.0;
    r.imbalance = weights > 0.0 ? weighted / weights : 0.0;
    r.nearZeroSharpness = m.search (a, -2.0, 2.0).sharpness;
}

// Prefers a peak within 2 samples of zero that is nearly as similar as the best one: 0.77 near
// zero replaces 0.80 at lag 40, since 0.95 * 0.80 = 0.76.
GccPeak midSidePeak (const Measure& m, const SpecAccum& midSide)
{
    auto peak = m.search (midSide, -anyLag, anyLag);
    if (std::abs (peak.lag) > 2.0)
    {
        const auto nearZero = m.search (midSide, -2.0, 2.0);
        if (nearZero.similarity >= 0.95 * peak.similarity)
            peak = nearZero;
    }
    return peak;
}

void writeMidSideDebugLine (const RobustResult& r, const GccPeak& ms, const LagScanResult* scan20, const LagScanResult* scan60)
{
    // envOk and the 60 ms scan feed this line alone and have no effect on the result.
    const bool envOk = scan20 != nullptr && scan20->confident != 0 ? true : (scan60 != nullptr && scan60->zScore >= 4.0);
    char line[256];
    std::snprintf (line, sizeof (line), "MSDBG sim %.3f msSim %.3f msSharp %.1f msLag %.2f dom %.2f triv %.3f zero %.2f envOk %d\n",
                   r.similarity, ms.similarity, ms.sharpness, ms.lag, r.dominance, r.imbalance, r.nearZeroSharpness, envOk ? 1 : 0);
    std::cerr << line << std::flush;
}

/** The similarity the sum and difference of two signals that share nothing
    show at lag zero, in the units of a correlation peak's similarity: per
    bin their cross spectrum is Sxx - Syy against powers of Sxx + Syy each,
    a coherence of d^2 with d = (Sxx - Syy) / (Sxx + Syy), weighted by the
    bin's power. Where one signal dominates the loud bins and the two are
    level only in quiet ones, this lies far above the imbalance, which
    weighs the bins where both are heard. */
double unrelatedMidSideSimilarity (const Measure& m)
{
    const auto& a = m.all;
    const auto bins = bandBins (a, m.sampleRate, a.settings.lowHz, a.settings.highHz);
    double weighted = 0.0, total = 0.0;
    for (int k = bins.lowBin; k <= bins.highBin; ++k)
    {
        const double sx = a.sxx[(size_t) k], sy = a.syy[(size_t) k];
        const double p = sx + sy;
        // Bins where one signal is silent are left out. Bins of power (100, 1) and (1, 1) give
        // 0.94 here against an imbalance of 0.87, because the loud bin weighs by its full power.
        if (!(sx > 0.0 && sy > 0.0))
            continue;
        const double d = (sx - sy) / p;
        weighted += d * d * p;
        total += p;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

void midSideDecision (RobustResult& r, const Measure& m, const GccPeak& ms)
{
    r.midSideSimilarity = ms.similarity;
    r.midSideSharpness = ms.sharpness;

    // The sum and difference must cohere clearly more than they would for
    // two signals that share nothing at these levels: a bass DI beside a
    // gated conga microphone, 20 dB apart in their loud bins, gave 0.86
    // against 0.62 of imbalance and 0.86 of that level.
    const double margin = ms.similarity - std::max (r.imbalance, unrelatedMidSideSimilarity (m));
    // The second route serves pairs without any strong window: a margin of 0.03 is enough there,
    // but the peak must be sharper, 25 instead of 12, and within half a sample of zero.
    const bool decide = (ms.similarity >= 0.4 && margin >= 0.09 && ms.sharpness >= 12.0 && std::abs (ms.lag) <= 2.0)
                        || (r.strongWindows == 0 && r.sharpness < 8.0 && ms.similarity >= 0.4 && margin >= 0.03 && ms.sharpness >= 25.0
                            && std::abs (ms.lag) <= 0.5);
    if (!decide)
        return;

    // The sum and difference of two tracks at different levels are coherent
    // at lag zero even when the tracks share nothing (two close microphones
    // that hear each other's drums only as bleed), so the decision needs a
    // peak of the pair's own correlation near zero. A maximum on the edge of
    // the near-zero range (the correlation still rising beyond it) or one
    // below the mean correlation over all lags is no peak.
    const auto nearZero = m.search (m.all, -2.0, 2.0);
    if (hasFrames (nearZero) && (std::abs (nearZero.lag) >= 2.0 - 1e-9 || nearZero.sharpness < 1.0))
        return;

    // The figures the decision replaces are kept before they are overwritten.
    r.beforeMidSide = r.head();
    r.verdictBeforeMidSide = r.verdict;
    r.similarity = ms.similarity;
    r.sharpness = ms.sharpness;
    if (hasFrames (nearZero))
    {
        r.lag = nearZero.lag;
        r.polarity = nearZero.polarity;
    }
    r.verdict = 2;
    r.reason = 7;
    r.confirmed = 1;
    // The envelope stage's marks are cleared because this decision takes the place of its outcome.
    r.envelopeOverride = 0;
    r.farLagDemoted = 0;
}

// Similarity 0.4 and sharpness 9 each score 0.5, so their product is 0.25; a lag spread of 4
// halves it to 0.125, and a confirmed result is raised to 0.5. The reasons below can raise the
// confidence further but not lower it.
void confidenceAndWeakness (RobustResult& r)
{
    const double s = std::clamp ((r.similarity - 0.2) / 0.4, 0.0, 1.0);
    const double h = std::clamp ((r.sharpness - 4.0) / 10.0, 0.0, 1.0);
    r.confidence = std::max (r.confirmed != 0 ? 0.5 : 0.0, s * h / (1.0 + 0.25 * r.lagSpread));

    switch (r.reason)
    {
        case 4:
            r.confidence = std::max (r.confidence, std::min (1.5 * r.clusterShare, 1.0));
            break;
        case 5:
            r.confidence = std::max (r.confidence, 0.5);
            break;
        case 6:
            r.confidence = std::max (r.confidence, std::min (r.nearZeroShare, 1.0));
            break;
        case 7:
            r.confidence = std::max (r.confidence, 0.9);
            break;
        default:
            break;
    }

    const bool ruleBacked = r.reason == 2 || r.reason == 4 || r.reason == 5 || r.reason == 6 || r.reason == 7;
    // A blunt peak with verdict 2 is weak unless the halves or one of the listed rules support it.
    r.weak = r.verdict != 2 || (r.sharpness < 10.0 && r.confirmed == 0 && !ruleBacked) ? 1 : 0;
}

// Tries 21 lags in steps of 0.05 up to half a sample either side and keeps the one that best fits
// the cross-spectrum phase.
void fineLagByPhase (RobustResult& r, const Measure& m)
{
    r.lagBeforeFineSearch = r.lag;
    const double base = phaseAgreementAtLag (m.all, m.sampleRate, r.lag, r.polarity);

    double bestValue = -std::numeric_limits<double>::infinity(), bestLag = r.lag;
    for (int k = -10; k <= 10; ++k)
    {
        const double candidate = r.lag + 0.05 * k;
        const double value = phaseAgreementAtLag (m.all, m.sampleRate, candidate, r.polarity);
        if (value > bestValue + 1e-6)
        {
            bestValue = value;
            bestLag = candidate;
        }
    }

    // A best value at either end means the agreement may still be rising outside the range, so the
    // lag stays. This also covers an agreement that cannot be computed: all candidates are then
    // equal, and the first, at -0.5, is rejected here.
    if (std::abs (bestLag - r.lag) < 0.499999999 && bestValue >= base + 0.02)
        r.lag = bestLag;
}

// Fills the next slot without a bounds check, so callers keep bandCount below 3. Kind 1 is the
// whole band, 2 the low band and 3 the middle band.
void addBand (RobustResult& r, const GccPeak& p, double lowHz, double highHz, int kind)
{
    auto& band = r.bands[r.bandCount++];
    band.lag = (float) p.lag;
    band.similarity = (float) p.similarity;
    band.sharpness = (float) p.sharpness;
    band.lowHz = (float) lowHz;
    band.highHz = (float) highHz;
    band.polarity = p.polarity;
    band.kind = kind;
}

// Reports up to three bands: the first unrestricted peak, not the lag finally chosen, then the
// best low band and the best middle band.
void bandPeaks (RobustResult& r, const Measure& m, const GccPeak& firstPeak)
{
    r.bandCount = 0;
    if (!(m.sampleRate > 0.0) || m.all.frames <= 0)
        return;

    if (hasFrames (firstPeak))
        addBand (r, firstPeak, m.all.settings.lowHz, m.all.settings.highHz, 1);

    static constexpr double splits[] = { 160, 180, 200, 225, 250, 280, 315, 355, 400, 450, 500, 560, 630, 710, 800 };
    // Scores start at -1 so that a band scoring 0 can still be picked; ties keep the band tried
    // first.
    double bestLowScore = -1.0, bestMidScore = -1.0, lowTop = 0.0, midLow = 0.0, midTop = 0.0;
    const auto score = [] (const GccPeak& p) { return p.similarity * p.sharpness; };

    for (double s : splits)
    {
        // The low band only competes from 200 Hz up, so narrower ones are not searched.
        if (s >= 200.0)
        {
            const double value = score (m.searchBand (40.0, s, 1));
            if (value > bestLowScore)
            {
                bestLowScore = value;
                lowTop = s;
            }
        }

        for (double top : { 1000.0, 2000.0 })
        {
            // A middle band spans at least an octave: a split at 500 Hz may end at 1000 Hz, one at
            // 560 Hz only at 2000 Hz.
            if (2.0 * s > top)
                continue;
            const double value = score (m.searchBand (s, top, 1));
            if (value > bestMidScore)
            {
                bestMidScore = value;
                midLow = s;
                midTop = top;
            }
        }
    }

    if (lowTop > 0.0)
    {
        const auto p = m.searchBand (40.0, lowTop, 0);
        if (r.bandCount < 3 && hasFrames (p))
            addBand (r, p, 40.0, lowTop, 2);
    }
    if (midLow > 0.0)
    {
        const auto p = m.searchBand (midLow, midTop, 0);
        if (r.bandCount < 3 && hasFrames (p))
            addBand (r, p, midLow, midTop, 3);
    }
}

} // namespace

double phaseAgreementAtLag (const SpecAccum& accum, double sampleRate, double lag, int polarity)
{
    // Finite and far below any real agreement, so callers can compare it like an ordinary value.
    constexpr double unavailable = -1e300;
    if (accum.frames <= 0 || accum.transformSize < 4 || !(sampleRate > 0.0))
        return unavailable;

    const auto bins = bandBins (accum, sampleRate, accum.settings.lowHz, accum.settings.highHz);
    const double omegaStep = 2.0 * M_PI / (double) accum.transformSize;
    double sum = 0.0, weights = 0.0;

    for (int k = bins.lowBin; k <= bins.highBin; ++k)
    {
        const double sx = accum.sxx[(size_t) k], sy = accum.syy[(size_t) k];
        // Negating the cross spectrum turns an inverted pair upright, so both polarities are
        // scored by the same formula.
        const auto cross = polarity < 0 ? -accum.sxy[(size_t) k] : accum.sxy[(size_t) k];
        const double magnitude = std::abs (cross);
        if (!(sx > 0.0 && sy > 0.0 && magnitude > 0.0))
            continue;

        const double coherence = std::min (1.0, magnitude * magnitude / (sx * sy));
        const double weight = coherence * std::sqrt (sx * sy);
        // A lag turns bin k by 2 pi k lag / N, which cancels the cross phase when it fits. With N
        // = 1024, bin 64 and a phase of -pi/2, lag 4 adds pi/2 and scores 1, while lag 0 scores 0.
        sum += weight * std::cos (std::arg (cross) + omegaStep * k * lag);
        weights += weight;
    }

    return weights > 0.0 ? sum / weights : unavailable;
}

void measurePairSimilarity (RobustResult& result, const SpecAccum& allWindows, double sampleRate, const std::vector<GccPeak>& windowPeaks,
                            const SpecAccum* evenWindows, const SpecAccum* oddWindows, const LagScanResult* scan20Result,
                            const SpecAccum* midSide, const LagScanResult* scan60Result)
{
    const Measure m{ allWindows, sampleRate, windowPeaks };
    RobustResult r;

    const auto firstPeak = m.search (allWindows, -anyLag, anyLag);
    r.setHead (firstPeak);
    r.windows = (int32_t) windowPeaks.size();
    // Without frames there is no peak for the stages to work on, so the result carries little more
    // than the window count.
    if (r.frames == 0)
    {
        result = r;
        return;
    }

    findWindowCluster (r, windowPeaks);
    const double clusterDistance = std::abs (r.lag - r.clusterLag);
    // A cluster with a quarter of the weight that lies far from the peak gets its own search: a
    // peak at 120 with a cluster at 12.4 is searched again from 9.4 to 15.4. Unlike the later
    // re-searches, this one replaces the similarity as well.
    if (r.clusterShare >= 0.25 && clusterDistance > 3.0)
    {
        const auto p = m.search (allWindows, r.clusterLag - 3.0, r.clusterLag + 3.0);
        if (hasFrames (p))
        {
            r.setHead (p);
            r.windows = (int32_t) windowPeaks.size();
            r.researched = 1;
        }
    }
    else if (r.clusterShare >= 0.5 && r.clusterWindows >= 12 && clusterDistance > 0.15 && clusterDistance <= 3.0)
    {
        // Close to the peak, the mean of many windows refines the lag, and the other figures stay.
        r.lag = r.clusterLag;
    }

    countStrongWindows (r, windowPeaks);
    r.verdict = verdictFor (r.similarity, r.sharpness);

    const bool halves = evenWindows != nullptr && oddWindows != nullptr;
    if (halves && evenWindows->frames > 0 && oddWindows->frames > 0)
        checkHalves (r, m, *evenWindows, *oddWindows);

    if (r.verdict != 2 && r.clusterWindows >= 5 && r.clusterShare >= 0.3 && r.similarity >= 0.25)
    {
        r.verdict = 2;
        r.reason = 4;
    }

    if (!checkNearZero (r, m))
    {
        // `halves` guards the two dereferences, since either pointer may be null.
        if (halves && r.verdict != 2)
            narrowResearch (r, m, *evenWindows, *oddWindows);

        if (r.verdict != 2 && r.strongWindows > 2 && 2 * r.strongWindows >= r.windows)
            windowConsensus (r, windowPeaks);
    }

    envelopeCheck (r, m, scan20Result);
    spectralFigures (r, m);

    if (midSide != nullptr && midSide->frames > 0)
    {
        const bool debug = std::getenv ("KVN_DEBUG_MS") != nullptr;
        // The mid/side test is kept for pairs where one signal holds most of the power and the lag
        // is undecided, or decided away from zero on a blunt or faint peak.
        const bool applies = r.similarity >= 0.05 && r.dominance >= 0.85
                             && (r.verdict != 2 || (std::abs (r.lag) > 2.0 && (r.sharpness < 8.0 || r.similarity < 0.3)));

        if (debug || applies)
        {
            const auto ms = midSidePeak (m, *midSide);
            if (debug)
                writeMidSideDebugLine (r, ms, scan20Result, scan60Result);
            if (applies)
                midSideDecision (r, m, ms);
        }
    }

    confidenceAndWeakness (r);

    // A mid/side decision keeps the lag of its near-zero search, without refinement or band peaks.
    if (r.reason != 7)
    {
        fineLagByPhase (r, m);
        bandPeaks (r, m, firstPeak);
    }

    result = r;
}

} // namespace kvn
