/*
 * Merges several measurements of one track pair into a single record. The reliable measurements,
 * or all of them when the reliable ones carry too few frames, form a selection from which
 * frame-weighted means, a polarity vote, a median lag and a verdict are taken. Mid/side decisions
 * may then overwrite that outcome, and the envelope figures are added last from the same
 * selection.
 */
#include "dsp/CombinePairResults.h"

#include "dsp/WeightedLags.h"

#include <algorithm>

namespace kvn
{

static RobustResult emptyCombination()
{
    RobustResult r;
    r.verdict = 1;
    return r;
}

static bool isMidSideDecision (const RobustResult& r)
{
    return r.reason == 7 || r.midSideMark != 0;
}

// Averages the correlation over all valid envelopes, but weights the lag by correlation clipped at
// zero. Correlations 0.6 and -0.2 give a mean of 0.2, while the lag comes from the first one
// alone.
static void combineEnvelopes (RobustResult& out, const std::vector<const RobustResult*>& selection)
{
    int count = 0;
    double correlationSum = 0.0, lagSum = 0.0, weightSum = 0.0;
    for (const auto* r : selection)
    {
        if (r->envValid == 0)
            continue;
        ++count;
        correlationSum += r->envMeanCorrelation;
        const double c = std::max (r->envMeanCorrelation, 0.0);
        lagSum += c * r->envLag;
        weightSum += c;
        out.envMaxPeakRatio = std::max (out.envMaxPeakRatio, r->envMaxPeakRatio);
        out.envMaxBandsAgreeing = std::max (out.envMaxBandsAgreeing, r->envMaxBandsAgreeing);
    }

    if (count == 0)
    {
        out.envMaxPeakRatio = 0.0;
        out.envMaxBandsAgreeing = 0;
        return;
    }

    out.envValid = 1;
    out.envMeanCorrelation = correlationSum / count;
    // With no positive correlation there is no weight to divide by, and the lag stays 0.
    out.envLag = weightSum != 0.0 ? lagSum / weightSum : 0.0;
}

// Looks at every result rather than the selection, so mid/side decisions count even where the
// selection left them out. Below the frame threshold the record stays as it was.
static void applyMidSideOverride (RobustResult& out, const std::vector<RobustResult>& results, double totalFrames)
{
    double e = 0.0, lag = 0.0, polarity = 0.0, similarity = 0.0, sharpness = 0.0;
    for (const auto& r : results)
    {
        if (!isMidSideDecision (r))
            continue;
        const double f = r.frames;
        e += f;
        lag += f * r.lag;
        polarity += f * r.polarity;
        similarity += f * r.similarity;
        sharpness += f * r.sharpness;
    }

    // The first condition prevents a division by zero when no frames were counted, where the
    // second alone would hold as 0 >= 0.
    if (!(e > 0.0 && e >= 0.3 * totalFrames))
        return;

    out.lag = lag / e;
    out.polarity = polarity < 0.0 ? -1 : 1;
    out.similarity = similarity / e;
    out.sharpness = sharpness / e;
    out.midSideSimilarity = out.similarity;
    out.confidence = std::max (0.5, out.confidence);
    out.verdict = 2;
    out.reason = 7;
    out.confirmed = 1;
    out.weak = 0;
    out.lagSpread = 0.0;
}

RobustResult combinePairResults (const std::vector<RobustResult>& results)
{
    if (results.empty())
        return emptyCombination();

    // A single result skips everything below, the mid/side override included.
    if (results.size() == 1)
        return results.front();

    double totalFrames = 0.0, reliableFrames = 0.0;
    std::vector<const RobustResult*> selection;
    for (const auto& r : results)
    {
        totalFrames += r.frames;
        if (r.verdict == 2)
        {
            // These pointers refer to the caller's list, which stays unchanged for the whole call.
            selection.push_back (&r);
            reliableFrames += r.frames;
        }
    }

    // With 100 frames in total, 30 reliable ones are enough and 29 are not, in which case every
    // measurement is summarised.
    const bool reliableUsed = !selection.empty() && reliableFrames >= 0.3 * totalFrames;
    if (!reliableUsed)
    {
        selection.clear();
        for (const auto& r : results)
            selection.push_back (&r);
    }

    RobustResult out;
    double frameSum = 0.0, similaritySum = 0.0, sharpnessSum = 0.0, confidenceSum = 0.0, polaritySum = 0.0;
    int64_t windows = 0, strongWindows = 0;
    std::vector<WeightedLag> lags;

    for (const auto* r : selection)
    {
        const double f = r->frames;
        frameSum += f;
        windows += r->windows;
        strongWindows += r->strongWindows;
        if (r->confirmed != 0)
            out.confirmed = 1;
        similaritySum += f * r->similarity;
        sharpnessSum += f * r->sharpness;
        confidenceSum += f * r->confidence;
        // Sharpness joins the frames as the weight here, as it does for the lag, so blurred
        // measurements have little say in the sign. A tied vote gives polarity 1.
        polaritySum += f * r->sharpness * r->polarity;
        lags.push_back ({ r->lag, f * r->sharpness });
    }

    // Measurements without frames carry no figures to average: the pair stays
    // unmeasured rather than taking means of nothing.
    if (frameSum <= 0.0)
        return emptyCombination();

    // The sums are kept in wider types and capped, so a long list cannot overflow the 32-bit
    // fields.
    out.frames = (int32_t) std::min (frameSum, 2147483647.0);
    out.windows = (int32_t) std::min<int64_t> (windows, 2147483647);
    out.strongWindows = (int32_t) std::min<int64_t> (strongWindows, 2147483647);
    out.similarity = similaritySum / frameSum;
    out.sharpness = sharpnessSum / frameSum;
    out.polarity = polaritySum < 0.0 ? -1 : 1;

    double weightTotal = 0.0;
    for (const auto& l : lags)
        weightTotal += l.weight;
    sortByLag (lags);
    out.lag = weightedQuantile (lags, weightTotal, 0.5);

    // One measurement has no spread between lags, so it passes on its own.
    if (selection.size() == 1)
        out.lagSpread = selection.front()->lagSpread;
    else
        out.lagSpread = std::max (0.0, weightedQuantile (lags, weightTotal, 0.75) - weightedQuantile (lags, weightTotal, 0.25));

    if (reliableUsed)
    {
        out.verdict = 2;
        out.reason = 3;
    }
    else
    {
        out.reason = 0;
        out.verdict = verdictFor (out.similarity, out.sharpness);
    }

    // Starting from reliableUsed keeps this false in the fallback case, where the verdict alone
    // decides.
    bool allReliableWeak = reliableUsed;
    if (reliableUsed)
        for (const auto* r : selection)
            allReliableWeak = allReliableWeak && r->weak != 0;

    out.weak = out.verdict != 2 || out.lagSpread > 2.0 || allReliableWeak ? 1 : 0;
    // The spread lowers the mean confidence: a spread of 4 samples divides it by 2.
    out.confidence = (confidenceSum / frameSum) / (1.0 + 0.25 * out.lagSpread);

    // This has to follow the ordinary figures, because it replaces lag, verdict, weak and spread
    // and raises the confidence computed above to at least 0.5.
    applyMidSideOverride (out, results, totalFrames);
    combineEnvelopes (out, selection);
    return out;
}

} // namespace kvn
