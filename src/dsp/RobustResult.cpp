/*
 * Gives a weak pair measurement a second chance: the band where the first signal has most power is
 * searched for a correlation peak, and a strong enough peak replaces the whole record. Every early
 * return leaves the record as it was. An accepted result passes isReliable, so a repeated call
 * changes nothing.
 */
#include "dsp/RobustResult.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

PairResult RobustResult::head() const
{
    PairResult peak;
    peak.lag = lag;
    peak.polarity = polarity;
    peak.similarity = similarity;
    peak.sharpness = sharpness;
    peak.frames = frames;
    return peak;
}

void RobustResult::setHead (const GccPeak& peak)
{
    lag = peak.lag;
    polarity = peak.polarity;
    similarity = peak.similarity;
    sharpness = peak.sharpness;
    frames = peak.frames;
}

static bool isReliable (const RobustResult& r)
{
    return r.verdict == 2 && r.weak == 0 && r.frames > 0;
}

void RobustResult::refineByStrongestBand (const SpecAccum& spectra, double sampleRate)
{
    if (isReliable (*this) || frames < 1 || (similarity < 0.1 && sharpness < 5.0))
        return;

    // The negated comparison also turns away a NaN rate.
    if (!(sampleRate > 0.0) || spectra.frames <= 0)
        return;

    static constexpr double edges[] = { 15.0, 80.0, 200.0, 500.0, 1000.0, 2000.0, 8000.0 };
    double power[6] = {};

    const double binHz = sampleRate / (double) spectra.transformSize;
    for (size_t k = 1; k < spectra.sxx.size(); ++k)
    {
        const double hz = (double) k * binHz;
        for (int band = 0; band < 6; ++band)
            if (hz >= edges[band] && hz < edges[band + 1])
                power[band] += spectra.sxx[k];
    }

    // Band 2 wins a tie with band 0 and the others must be strictly stronger, so all-zero power
    // picks 200 to 500 Hz.
    int chosen = power[2] >= power[0] ? 2 : 0;
    for (int band : { 1, 3, 4, 5 })
        if (power[band] > power[chosen])
            chosen = band;

    // Widened by a factor of 1.25 at each end within 40 to 8000 Hz: band 0 (15 to 80) becomes 40
    // to 100.
    const double lowHz = std::max (edges[chosen] / 1.25, 40.0);
    const double highHz = std::min (1.25 * edges[chosen + 1], 8000.0);

    // The search reads only the spectra, so the band edges go to the search
    // directly rather than through a copied accumulator with changed settings.
    const auto peak = spectra.findCorrelationPeak (sampleRate, lowHz, highHz, -1e9, 1e9);

    if (peak.frames <= 0 || peak.similarity < 0.3 || peak.sharpness < 8.0)
        return;

    // A fresh record resets the cluster, mid/side and attack fields; whatever must survive has to
    // be copied here.
    RobustResult refined;
    refined.setHead (peak);
    refined.windows = windows;
    refined.envScan = envScan;
    refined.envValid = envValid;
    refined.envMeanCorrelation = envMeanCorrelation;
    refined.envLag = envLag;
    refined.envMaxPeakRatio = envMaxPeakRatio;
    refined.envMaxBandsAgreeing = envMaxBandsAgreeing;

    refined.lagSpread = 0.0;
    // The weakest accepted peak (0.3 and 8.0) gives 0.25 * 0.4 = 0.1; full confidence takes
    // similarity 0.6 and sharpness 14.
    refined.confidence = std::clamp ((peak.similarity - 0.2) / 0.4, 0.0, 1.0) * std::clamp ((peak.sharpness - 4.0) / 10.0, 0.0, 1.0);
    refined.weak = 0;
    refined.verdict = 2;
    refined.strongWindows = 0;
    refined.confirmed = 0;
    refined.reason = 9;
    refined.refineBand = chosen;
    refined.refineLowHz = lowHz;
    refined.refineHighHz = highHz;
    *this = refined;
}

} // namespace kvn
