#include "PairBaselines.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kvn::tools
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** The correlation between samples, by a Kaiser-windowed sinc over 32
    values on each side of `at` (lags -maxLag .. maxLag held from index 0). */
double interpolated (const std::vector<double>& r, double at)
{
    constexpr int half = 32;
    const double beta = 8.0, norm = std::cyl_bessel_i (0.0, beta);
    const auto centre = (long) std::floor (at);
    double sum = 0.0, weights = 0.0;
    for (long k = centre - half + 1; k <= centre + half; ++k)
    {
        if (k < 0 || k >= (long) r.size())
            continue;
        const double t = at - (double) k, u = t / (half + 1);
        const double sinc = std::abs (t) < 1e-12 ? 1.0 : std::sin (pi * t) / (pi * t);
        const double w = sinc * std::cyl_bessel_i (0.0, beta * std::sqrt (std::max (0.0, 1.0 - u * u))) / norm;
        sum += r[(size_t) k] * w;
        weights += w;
    }
    // The windowed weights sum to one only at whole samples; between them the
    // small difference would ripple a broad (low-frequency) peak enough to
    // pull its top onto a whole sample, so the weights are normalised.
    return weights != 0.0 ? sum / weights : sum;
}

/** The peak of lags -maxLag .. maxLag (index i is lag i - maxLag). */
BaselineEstimate peakOf (const std::vector<double>& r, int maxLag)
{
    size_t best = 0;
    for (size_t i = 1; i < r.size(); ++i)
        if (std::abs (r[i]) > std::abs (r[best]))
            best = i;
    const double sign = r[best] < 0.0 ? -1.0 : 1.0;
    // The interpolated peak lies within half a sample of the best sample, and
    // the correlation is smooth there: a golden-section search finds it.
    double low = (double) best - 0.75, high = (double) best + 0.75;
    const double g = 0.5 * (std::sqrt (5.0) - 1.0);
    double a = high - g * (high - low), b = low + g * (high - low);
    double fa = sign * interpolated (r, a), fb = sign * interpolated (r, b);
    for (int i = 0; i < 40; ++i)
    {
        if (fa > fb)
        {
            high = b;
            b = a;
            fb = fa;
            a = high - g * (high - low);
            fa = sign * interpolated (r, a);
        }
        else
        {
            low = a;
            a = b;
            fa = fb;
            b = low + g * (high - low);
            fb = sign * interpolated (r, b);
        }
    }
    return { 0.5 * (low + high) - (double) maxLag, sign < 0.0 ? -1 : 1 };
}
} // namespace

PairBaselines measurePairBaselines (const std::vector<float>& reference, const std::vector<float>& x, int maxLagSamples)
{
    const auto maxLag = (size_t) std::max (1, maxLagSamples);
    size_t size = 64;
    while (size < std::max (reference.size(), x.size()) + maxLag + 1)
        size *= 2;
    // Both real signals in one complex transform: the reference as the real
    // part, x as the imaginary one.
    std::vector<std::complex<double>> z (size);
    for (size_t i = 0; i < reference.size(); ++i)
        z[i].real (reference[i]);
    for (size_t i = 0; i < x.size(); ++i)
        z[i].imag (x[i]);
    fftInPlace (z, false);
    const size_t bins = size / 2 + 1;
    std::vector<std::complex<double>> plain (bins), whitened (bins);
    double largest = 0.0;
    for (size_t k = 0; k < bins; ++k)
    {
        std::complex<double> r, y;
        splitTwoRealSpectra (z.data(), size, k, r, y);
        plain[k] = std::conj (r) * y; // its inverse peaks at the lag by which x is later
        largest = std::max (largest, std::abs (plain[k]));
    }
    // Bins with no energy in either signal are left out of the whitening
    // instead of being raised to full weight.
    for (size_t k = 0; k < bins; ++k)
    {
        const double m = std::abs (plain[k]);
        whitened[k] = m > 1e-12 * largest ? plain[k] / m : 0.0;
    }
    z.clear();
    z.shrink_to_fit();

    auto lags = [&] (std::vector<std::complex<double>>& spectrum)
    {
        std::vector<double> full (size);
        inverseFftRealOutput (spectrum.data(), size, full.data());
        std::vector<double> r (2 * maxLag + 1);
        for (size_t i = 0; i <= 2 * maxLag; ++i)
        {
            const long lag = (long) i - (long) maxLag;
            r[i] = full[(size_t) (lag < 0 ? (long) size + lag : lag)];
        }
        return r;
    };
    PairBaselines result;
    result.crossCorrelation = peakOf (lags (plain), (int) maxLag);
    result.gccPhat = peakOf (lags (whitened), (int) maxLag);
    return result;
}

} // namespace kvn::tools
