#include "dsp/PhaseFir.h"

#include "dsp/BesselI0.h"
#include "dsp/Fft.h"
#include "dsp/PhaseMath.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace kvn
{

using phasemath::clamp01;
using phasemath::smoothstep;
using phasemath::twoPi;
using phasemath::wrapPhase;

namespace
{
constexpr int fftSize = 8192;
constexpr int binCount = fftSize / 2 + 1;
constexpr int lastBin = binCount - 1; // 4096

size_t circularIndex (int j)
{
    return (size_t) ((j - PhaseFir::centreTap + fftSize) % fftSize);
}

/** The taps placed around time 0 of an 8192-point buffer, transformed. */
std::vector<std::complex<double>> tapsSpectrum (const std::vector<float>& taps)
{
    std::vector<std::complex<double>> buffer ((size_t) fftSize);
    const int count = std::min ((int) taps.size(), PhaseFir::tapCount);
    for (int j = 0; j < count; ++j)
        buffer[circularIndex (j)] = taps[(size_t) j];
    fftInPlace (buffer, false);
    return buffer;
}

/** The neighbourhood weights of smoothTarget at one bin spacing: for each
    bin k that is smoothed, the weights of bins lo..hi and their sum, added
    in the same order as the smoothing adds them. They depend on the bin
    spacing alone, and every filter designed at a rate reads the same ones
    (a cosine and a logarithm for each of about a million bin pairs). */
struct SmoothingWeights
{
    struct Bin
    {
        int lo = 0, hi = -1;
        std::size_t first = 0; ///< index of the weight of bin lo
        double weightSum = 0.0;
    };
    std::vector<Bin> bins; ///< by k; hi < lo where bin k is not smoothed
    std::vector<double> weights;
};

std::shared_ptr<const SmoothingWeights> computeSmoothingWeights (double binHz)
{
    auto table = std::make_shared<SmoothingWeights>();
    table->bins.resize ((size_t) lastBin + 1);
    for (int k = 1; k <= lastBin; ++k)
    {
        const double f = k * binHz;
        const double g = clamp01 ((f - 750.0) / 750.0);
        if (g <= 0.0)
            continue;

        const double r = std::exp2 (g / 12.0);
        int lo = (int) std::ceil (f / r / binHz);
        if (lo < 2)
            lo = 1;
        const int hi = std::min ((int) std::floor (f * r / binHz), lastBin);
        if (hi - lo < 2)
            continue;

        const double logRatio = std::log (r);
        auto& bin = table->bins[(size_t) k];
        bin.lo = lo;
        bin.hi = hi;
        bin.first = table->weights.size();
        for (int j = lo; j <= hi; ++j)
        {
            const double v = 0.5 + 0.5 * std::cos (std::numbers::pi * std::clamp (std::log (j * binHz / f) / logRatio, -1.0, 1.0));
            table->weights.push_back (v);
            bin.weightSum += v;
        }
    }
    return table;
}

/** The weights of one bin spacing, made on its first use; the few latest
    spacings are kept. Any thread. */
std::shared_ptr<const SmoothingWeights> smoothingWeights (double binHz)
{
    static std::mutex lock;
    static std::vector<std::pair<double, std::shared_ptr<const SmoothingWeights>>> kept;
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (const auto& [spacing, table] : kept)
            if (spacing == binHz)
                return table;
    }
    auto table = computeSmoothingWeights (binHz);
    const std::lock_guard<std::mutex> guard (lock);
    if (kept.size() >= 2)
        kept.erase (kept.begin());
    kept.emplace_back (binHz, table);
    return table;
}

/** Replaces each bin above 750 Hz by the soft-scaled mean phase of its
    neighbourhood, one semitone either side from 1500 Hz: a 2049-tap filter
    cannot follow finer detail at high frequencies, and the mean phasor's
    magnitude tells how much of the phase to keep. */
void smoothTarget (std::vector<double>& t, double binHz)
{
    std::vector<std::complex<double>> z ((size_t) binCount);
    for (size_t k = 0; k < z.size(); ++k)
        z[k] = std::polar (1.0, t[k]);

    const auto table = smoothingWeights (binHz);
    auto smoothed = t;
    for (int k = 1; k <= lastBin; ++k)
    {
        const auto& bin = table->bins[(size_t) k];
        if (bin.hi < bin.lo)
            continue;

        const double* v = table->weights.data() + bin.first;
        std::complex<double> sum;
        for (int j = bin.lo; j <= bin.hi; ++j)
            sum += *v++ * z[(size_t) j];
        const double weightSum = bin.weightSum;

        if (weightSum <= 0.0 || std::abs (sum) / weightSum <= 1e-9)
            smoothed[(size_t) k] = 0.0;
        else
            smoothed[(size_t) k] = softScalePhase (std::arg (sum), std::min (1.0, 2.0 * std::abs (sum) / weightSum));
    }
    t = std::move (smoothed);
}
} // namespace

const std::vector<double>& kaiserWindow()
{
    // The shape uses 1025 as half-length so that the end taps stay above zero.
    static const std::vector<double> window = []
    {
        std::vector<double> w ((size_t) PhaseFir::tapCount);
        const double norm = besselI0 (6.0);
        for (int j = 0; j < PhaseFir::tapCount; ++j)
        {
            const double x = (j - PhaseFir::centreTap) / 1025.0;
            w[(size_t) j] = besselI0 (6.0 * std::sqrt (std::max (0.0, 1.0 - x * x))) / norm;
        }
        return w;
    }();
    return window;
}

std::vector<std::complex<double>> firSpectrum (const PhaseFir& fir)
{
    auto spectrum = tapsSpectrum (fir.taps);
    spectrum.resize ((size_t) binCount);
    return spectrum;
}

void repairPhaseBins (std::vector<double>& t, std::vector<int> bins, int radius)
{
    const int n = (int) t.size();
    std::erase_if (bins, [n] (int k) { return k < 0 || k >= n; });
    if (bins.empty() || n <= 2)
        return;

    const int a = std::max (radius, 1);
    std::sort (bins.begin(), bins.end());
    bins.erase (std::unique (bins.begin(), bins.end()), bins.end());

    std::vector<double> unwrapped ((size_t) n);
    unwrapped[0] = t[0];
    for (size_t k = 1; k < (size_t) n; ++k)
        unwrapped[k] = unwrapped[k - 1] + wrapPhase (t[k] - t[k - 1]);

    for (size_t i = 0; i < bins.size();)
    {
        size_t last = i;
        while (last + 1 < bins.size() && bins[last + 1] <= bins[last] + 2 * a + 1)
            ++last;

        const int s = std::max (bins[i], 2);
        const int e = std::max (bins[last], s);
        const int lower = std::max (s - a - 1, 1);
        const int upper = std::min (e + a, n - 1);
        const double turnsBelow = std::round (unwrapped[(size_t) (s - 1)] / twoPi);
        const double turnsAbove = std::round (unwrapped[(size_t) e] / twoPi);

        for (int k = lower; k <= upper; ++k)
        {
            const auto u = [&] (double distance) { return smoothstep (clamp01 (distance / a)); };
            if (k < s)
            {
                const double w = u (s - 1 - k);
                t[(size_t) k] = wrapPhase (w * unwrapped[(size_t) k] + (1.0 - w) * turnsBelow * twoPi);
            }
            else if (k < e)
            {
                t[(size_t) k] = 0.0;
            }
            else
            {
                const double w = u (k - e);
                t[(size_t) k] = wrapPhase (w * unwrapped[(size_t) k] + (1.0 - w) * turnsAbove * twoPi);
            }
        }

        i = last + 1;
    }
}

std::shared_ptr<PhaseFir> phaseToFirTaps (const std::vector<double>& t)
{
    std::vector<std::complex<double>> desired ((size_t) fftSize);
    desired[0] = 1.0;
    desired[(size_t) lastBin] = 1.0;
    for (size_t k = 1; k < (size_t) lastBin; ++k)
    {
        desired[k] = std::polar (1.0, k < t.size() ? t[k] : 0.0);
        desired[(size_t) fftSize - k] = std::conj (desired[k]);
    }

    const auto& window = kaiserWindow();
    auto fir = std::make_shared<PhaseFir>();
    fir->taps.assign ((size_t) PhaseFir::tapCount, 0.0f);

    auto working = desired;
    std::vector<std::complex<double>> h;
    for (int iteration = 0; iteration < 4; ++iteration)
    {
        h = working;
        fftInPlace (h, true);
        for (int j = 0; j < PhaseFir::tapCount; ++j)
            fir->taps[(size_t) j] = (float) (h[circularIndex (j)].real() / fftSize * window[(size_t) j]);

        if (iteration == 3)
            break;

        // The window bends the magnitude away from 1; the corrections pile
        // up in the working spectrum so that the next round pulls it back.
        const auto response = tapsSpectrum (fir->taps);
        for (size_t m = 0; m < (size_t) fftSize; ++m)
            working[m] *= std::min (2.0, std::max (0.5, 1.0 / std::max (std::abs (response[m]), 1e-6)));
    }

    return fir;
}

std::shared_ptr<PhaseFir> designPhaseFir (const PhaseCurve& curve, double amount)
{
    if (!(amount > 0.0) || !curve.valid)
        return nullptr;

    std::vector<double> target ((size_t) binCount, 0.0);
    const int last = std::min (lastBin, (int) curve.phase.size() - 1);
    for (int k = 1; k <= last; ++k)
    {
        // A stored curve may carry a broken value; it must not poison every tap.
        const double p = curve.phase[(size_t) k] * amount;
        target[(size_t) k] = std::isfinite (p) ? wrapPhase (p) : 0.0;
    }

    const double binHz = curve.sampleRate / fftSize;
    if (binHz > 0.0 && std::isfinite (binHz))
        smoothTarget (target, binHz);

    std::vector<int> jumps;
    for (int k = 2; k <= lastBin; ++k)
        if (std::abs (wrapPhase (target[(size_t) k] - target[(size_t) k - 1])) > std::numbers::pi / 2.0)
            jumps.push_back (k);
    repairPhaseBins (target, jumps, 3);

    auto fir = phaseToFirTaps (target);

    for (int pass = 0; pass < 2; ++pass)
    {
        const auto response = firSpectrum (*fir);
        std::vector<int> sagging;
        for (int k = 2; k <= lastBin; ++k)
            if (std::abs (response[(size_t) k]) < 0.85)
                sagging.push_back (k);
        if (sagging.empty())
            break;

        repairPhaseBins (target, sagging, 4);
        fir = phaseToFirTaps (target);
    }

    return fir;
}

} // namespace kvn
