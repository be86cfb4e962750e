/*
 * Splits a time range into analysis windows and turns one signal pair's windows into a single
 * result. Each window is measured on its own, without touching the accumulated state;
 * addMeasuredWindow then folds the measurement into running sums, and finish reads those sums
 * without changing them. Windows must be added one at a time, since the order decides which half
 * each spectrum joins.
 */
#include "dsp/PairAnalysisState.h"

#include "dsp/EnvelopeCompare.h"
#include "dsp/PairSimilarity.h"

#include <algorithm>

namespace kvn
{

std::vector<AnalysisWindow> chooseAnalysisWindows (int64_t start, int64_t end, double minimumLength)
{
    const int64_t length = end - start;
    const auto w = (int64_t) (5.0 * minimumLength);

    // The second test matters when minimumLength is below 1: it truncates to 0, and an empty range
    // would otherwise pass.
    if (length < (int64_t) minimumLength || length <= 0)
        return {};

    if (w >= length)
        return { { start, length } };

    // A window length below one sample would give no material; treat it as
    // one window over everything.
    if (w <= 0)
        return { { start, length } };

    // Between one and two window lengths there is room for one window, centred: length 300 with w
    // 200 starts 50 in.
    if (length / w == 1)
        return { { start + (length - w) / 2, w } };

    // At least 2 here, so the division by count - 1 below is defined.
    const int64_t count = std::min<int64_t> (length / w, 60);
    std::vector<AnalysisWindow> windows;
    windows.reserve ((size_t) count);
    // Spreads the starts so that the first window begins at start and the last ends at end: length
    // 1100 with w 200 gives five windows, at 0, 225, 450, 675 and 900.
    for (int64_t i = 0; i < count; ++i)
        windows.push_back ({ start + i * (length - w) / (count - 1), w });
    return windows;
}

PairAnalysisState::PairAnalysisState() = default;

namespace
{
// Shared by both overloads, which differ only in the envelope step they pass in. That step reads
// hasSignals, so the flag is set before it runs.
template <typename Envelopes>
PairWindowMeasurement measureWindow (const float* x, const float* y, size_t count, double sampleRate, Envelopes&& envelopes)
{
    PairWindowMeasurement m;
    m.window.addSignalsWithSumAndDifference (x, y, count, m.sumAndDifference);
    m.hasSignals = x != nullptr && y != nullptr;
    envelopes (m);
    m.peak = m.window.findCorrelationPeak (sampleRate, m.window.settings.lowHz, m.window.settings.highHz, -1e9, 1e9);

    // Only the sums are merged later; the frame scratch is not kept.
    // (swapped, not assigned {}, which would keep the capacity).
    decltype (m.window.scratchX)().swap (m.window.scratchX);
    decltype (m.sumAndDifference.scratchX)().swap (m.sumAndDifference.scratchX);
    return m;
}
} // namespace

PairWindowMeasurement measurePairWindow (const float* x, const float* y, size_t count, double sampleRate)
{
    return measureWindow (x, y, count, sampleRate,
                          [&] (PairWindowMeasurement& m)
                          {
                              if (m.hasSignals)
                                  m.envelopeLags = measureEnvelopeLags (x, y, count, sampleRate, 60.0, 20.0);
                              m.envelopes = compareEnvelopes (x, y, count, sampleRate);
                          });
}

// Takes the envelope inputs from features already computed per track; x and y are still needed for
// the spectral sums. Without both signals, the envelope results keep their defaults.
PairWindowMeasurement measurePairWindow (const float* x, const float* y, size_t count, double sampleRate, const TrackWindowFeatures& fx,
                                         const TrackWindowFeatures& fy)
{
    return measureWindow (x, y, count, sampleRate,
                          [&] (PairWindowMeasurement& m)
                          {
                              if (m.hasSignals)
                                  m.envelopeLags =
                                      measureEnvelopeLags (fx.normalisedDifference, fy.normalisedDifference, count, sampleRate, 60.0, 20.0);
                              if (m.hasSignals)
                                  m.envelopes = compareEnvelopeLevels (fx.levels, fy.levels, sampleRate);
                          });
}

GccPeak PairAnalysisState::addWindow (const float* x, const float* y, size_t count, double sampleRate)
{
    return addMeasuredWindow (measurePairWindow (x, y, count, sampleRate), sampleRate);
}

GccPeak PairAnalysisState::addMeasuredWindow (const PairWindowMeasurement& m, double sampleRate)
{
    if (m.hasSignals)
    {
        midSide.merge (m.sumAndDifference);
        addEnvelopeLags (scan60, 60.0, scan20, 20.0, m.envelopeLags, sampleRate);
    }

    const auto& envelopes = m.envelopes;
    if (envelopes.ok != 0)
    {
        ++envWindows;
        sumEnvCorrelation += envelopes.correlation;
        maxEnvPeakRatio = std::max (maxEnvPeakRatio, envelopes.peakRatio);
        maxBandsAgreeing = std::max (maxBandsAgreeing, envelopes.bandsAgreeing);

        if (envelopes.correlation >= 0.62 && (envelopes.peakRatio >= 1.12 || envelopes.bandsAgreeing >= 2))
            ++envConfidentWindows;
        if (envelopes.correlation < 0.28)
            ++envWeakWindows;

        // A negative correlation lowers the mean but gets no say in the lag. Lags 10 and 40 at
        // correlations 0.8 and 0.2 average to (8 + 8) / 1.0 = 16.
        const double c = std::max (envelopes.correlation, 0.0);
        sumEnvLagWeighted += envelopes.lagSamples * c;
        sumEnvWeight += c;
    }

    allWindows.merge (m.window);
    // The count before this window's peak is stored gives its index, so the first window goes to
    // the even half; storing the peak earlier would swap the halves.
    if (windowPeaks.size() % 2 == 0)
        evenWindows.merge (m.window);
    else
        oddWindows.merge (m.window);

    windowPeaks.push_back (m.peak);
    return m.peak;
}

void PairAnalysisState::finish (RobustResult& out, double sampleRate) const
{
    const auto result20 = scan20.evaluate();
    const auto result60 = scan60.evaluate();

    measurePairSimilarity (out, allWindows, sampleRate, windowPeaks, &evenWindows, &oddWindows, &result20, &midSide, &result60);

    out.envMeanCorrelation = 0.0;
    out.envLag = 0.0;
    out.envMaxPeakRatio = 0.0;
    out.envMaxBandsAgreeing = 0;
    out.envValid = envWindows > 0 ? 1 : 0;

    if (envWindows > 0)
    {
        out.envMeanCorrelation = sumEnvCorrelation / envWindows;
        // The weight is zero when no window correlated above zero; the lag then stays 0 instead of
        // dividing by zero.
        out.envLag = sumEnvWeight > 0.0 ? sumEnvLagWeighted / sumEnvWeight : 0.0;
        out.envMaxPeakRatio = maxEnvPeakRatio;
        out.envMaxBandsAgreeing = maxBandsAgreeing;
    }
}

void deletePairAnalysisState (PairAnalysisState* state)
{
    delete state;
}

} // namespace kvn
