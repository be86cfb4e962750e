/*
 * Decides whether a time offset measured from attacks should replace the one ARA proposed for two
 * recordings. The pair's windows feed an attack accumulator one by one and are also joined into
 * two flat signals, on which candidate lags are compared by the level of the summed signals. The
 * verdict falls through a fixed chain of early returns, so each later test may rely on the earlier
 * ones having passed. Until the last step the result holds ARA's lag and polarity.
 */
#include "dsp/AttackCheck.h"

#include "dsp/BesselI0.h"
#include "dsp/PairAnalysisState.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvn
{

namespace
{
constexpr int kernelTaps = 64;
constexpr int kernelCentre = 31;
constexpr double besselI0At8 = 427.56411572180474;

const char* const noMaterialText = "нет материала";
const char* const araMatchesText = "сдвиг ARA уже совпадает с ударами";
const char* const araSureText = "ARA уверен в своём пике";
const char* const checkFailedText = "время по ударам не прошло проверку";
const char* const byAttacksText = "по ударам";

bool positive (double v)
{
    return v > 0.0;
}
} // namespace

// Interpolates y at i + lag for each i, taking samples outside the signal as zero, and gathers the
// energies and the cross product in one pass.
void fractionalDelaySumLevel (const float* x, const float* y, size_t length, double lag, int polarity, double& gainDb, double& correlation)
{
    gainDb = 0.0;
    correlation = 0.0;
    if (x == nullptr || y == nullptr || length < 256 || !std::isfinite (lag))
        return;

    const auto n = (int64_t) length;
    // A shift beyond the signal leaves nothing of y either way; bounding it
    // keeps the integer part representable.
    const double advance = std::clamp (-lag, -(double) (n + kernelTaps), (double) (n + kernelTaps));
    const double whole = std::floor (advance);
    // Floor keeps the fraction in [0, 1) for negative values too: lag 2.25 gives advance -2.25,
    // shift -3 and fraction 0.75, so the kernel is centred on y[i + 2.25].
    const auto shift = (int64_t) whole;
    const double fraction = advance - whole;

    double kernel[kernelTaps]{};
    // A whole-sample lag needs no interpolation: the single unit tap copies y exactly, so lag 0
    // measures the untouched sum.
    if (fraction == 0.0)
    {
        kernel[kernelCentre] = 1.0;
    }
    else
    {
        for (int i = 0; i < kernelTaps; ++i)
        {
            const double c = (i - kernelCentre) - fraction;
            const double sinc = std::abs (c) < 1e-12 ? 1.0 : std::sin (std::numbers::pi * c) / (std::numbers::pi * c);
            const double r = c / 32.0;
            kernel[i] = std::abs (r) < 1.0 ? sinc * besselI0 (8.0 * std::sqrt (1.0 - r * r)) / besselI0At8 : 0.0;
        }
    }

    const double sign = polarity < 0 ? -1.0 : 1.0;
    double sxx = 0.0, spp = 0.0, sxp = 0.0, sumSquares = 0.0;
    for (int64_t i = 0; i < n; ++i)
    {
        double p = 0.0;
        // Tap 31 reads y[i - shift], which is why the kernel's centre is added back here.
        const int64_t base = i + kernelCentre - shift;
        for (int j = 0; j < kernelTaps; ++j)
        {
            const int64_t at = base - j;
            if (at >= 0 && at < n)
                p += kernel[j] * y[at];
        }
        p *= sign;

        const double xi = x[i];
        sxx += xi * xi;
        spp += p * p;
        sxp += xi * p;
        sumSquares += (xi + p) * (xi + p);
    }

    const double root = std::sqrt (sxx * spp);
    correlation = root > 1e-12 ? sxp / root : 0.0;
    const double separate = sxx + spp;
    // With sxx = spp = sxp = 1 the sum holds 4 against 2, or 3.01 dB. The floor keeps the
    // logarithm finite when the signals cancel completely.
    gainDb = separate > 1e-30 ? 10.0 * std::log10 (std::max (1e-30, sumSquares) / separate) : 0.0;
}

void checkPairByAttacks (AttackCheckResult& result, const std::vector<std::vector<float>>& first,
                         const std::vector<std::vector<float>>& second, double rate, const RobustResult& ara, bool useAra)
{
    result = {};
    result.lag = ara.lag;
    result.polarity = ara.polarity;

    AttackLagAccumulator acc;
    std::vector<float> flatFirst, flatSecond;
    for (size_t i = 0; i < std::min (first.size(), second.size()); ++i)
    {
        const size_t n = std::min (first[i].size(), second[i].size());
        if (n == 0)
            continue;
        // Attacks are sought inside each window, so a seam between joined windows can't pass for
        // one. Windows under a second add no attacks but still count in the level comparison.
        accumulateAttackLags (acc, first[i].data(), second[i].data(), n, rate);
        flatFirst.insert (flatFirst.end(), first[i].begin(), first[i].begin() + (ptrdiff_t) n);
        flatSecond.insert (flatSecond.end(), second[i].begin(), second[i].begin() + (ptrdiff_t) n);
    }

    const size_t length = flatFirst.size();
    result.seconds = rate > 0.0 ? (double) length / rate : 0.0;
    if (length < 256)
    {
        result.text = noMaterialText;
        return;
    }

    const auto gainAt = [&] (double lag, int polarity, double* correlationOut = nullptr)
    {
        double gain = 0.0, correlation = 0.0;
        fractionalDelaySumLevel (flatFirst.data(), flatSecond.data(), length, lag, polarity, gain, correlation);
        if (correlationOut != nullptr)
            *correlationOut = correlation;
        return gain;
    };

    result.decision = decideAttackLag (acc);
    // The statistics depend on the decision: once it is sure, only lags on its side enter the
    // median.
    result.stats = attackLagStats (acc, result.decision);
    result.dryDb = gainAt (0.0, 1);
    result.araDb = useAra ? gainAt (ara.lag, ara.polarity) : result.dryDb;
    result.chosenDb = result.araDb;

    const auto& stats = result.stats;
    if (!stats.sure)
    {
        result.text = "по ударам нет уверенного времени (" + std::to_string (stats.used) + " удар.)";
        return;
    }

    // The sides must match even for close values: ARA at -10 and a median of 40 differ by only 50,
    // yet disagree. With a median of 200 and a mad of 30 the tolerance is 90, so 280 agrees and
    // 300 does not.
    const bool agree =
        useAra && positive (ara.lag) == positive (stats.median) && std::abs (ara.lag - stats.median) <= std::max (3.0 * stats.mad, 60.0);
    if (agree || (useAra && !ara.weak && ara.similarity >= 0.6))
    {
        result.keptAra = 1;
        result.text = agree ? araMatchesText : araSureText;
        return;
    }

    if (ara.similarity < 0.3)
    {
        result.text = checkFailedText;
        return;
    }

    double candidate = stats.median;
    // Attack lags come from squared levels and carry no sign, so an inversion can only be taken
    // over from ARA.
    const int polarity = ara.verdict == 2 && !ara.weak ? (ara.polarity < 0 ? -1 : 1) : 1;

    // A narrow correlation search around the attack lag refines it when the
    // correlation agrees on side and polarity with a clear peak.
    PairAnalysisState state;
    // The lower bound of 1 keeps the loop advancing. A remainder shorter than five seconds is left
    // out, and shorter material keeps the plain median.
    const auto windowLength = (size_t) std::max<int64_t> ((int64_t) (5.0 * rate), 1);
    for (size_t start = 0; start + windowLength <= length; start += windowLength)
        state.addWindow (flatFirst.data() + start, flatSecond.data() + start, windowLength, rate);

    if (state.allWindows.frames > 0)
    {
        const auto& band = state.allWindows.settings;
        const auto peak = state.allWindows.findCorrelationPeak (rate, band.lowHz, band.highHz, candidate - 24.0, candidate + 24.0);
        // A peak within a sample of the search edge is refused, as the true maximum may lie
        // outside: around 200 the search covers 176 to 224 but accepts only between 177 and 223.
        if (peak.frames > 0 && peak.sharpness >= 3.5 && peak.lag > candidate - 23.0 && peak.lag < candidate + 23.0
            && positive (peak.lag) == positive (candidate) && peak.polarity == polarity)
        {
            result.fineGcc = 1;
            candidate = peak.lag;
        }
    }

    double correlation = 0.0;
    const double gain = gainAt (candidate, polarity, &correlation);
    // The correlation already includes the polarity, so a clearly negative value means the chosen
    // shift cancels. A loss of up to 1.5 dB against the unshifted sum is tolerated.
    if (correlation < -0.15 || gain < result.dryDb - 1.5)
    {
        result.text = checkFailedText;
        return;
    }

    result.accepted = 1;
    result.lag = candidate;
    result.polarity = polarity;
    result.chosenDb = gain;
    result.text = byAttacksText;
}

} // namespace kvn
