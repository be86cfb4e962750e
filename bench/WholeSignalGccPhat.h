#pragma once

// The whole-signal GCC-PHAT that the benchmarks hold the analysis against:
// both signals whole, real transforms at the shortest length that holds a
// +-20 ms circular correlation without wrapping.

#include "dsp/Fft.h"

#include <cmath>
#include <complex>
#include <vector>

namespace kvn::bench
{

/** The shortest transform length that holds a +-range correlation of n samples. */
inline size_t gccPhatLength (size_t n, long range)
{
    size_t length = 4;
    while (length < n + (size_t) range + 1)
        length <<= 1;
    return length;
}

/** The strongest lag of the phase transform within +-range samples
    (positive: y later): one transform of x + i*y (both real spectra at
    once), the whitened cross spectrum of the half spectrum, one real
    inverse. z and the other buffers are scratch, reused between calls. */
inline long wholeSignalGccPhatLag (const float* x, const float* y, size_t n, long range, std::vector<std::complex<double>>& z,
                                   std::vector<std::complex<double>>& half, std::vector<double>& correlation)
{
    const size_t length = gccPhatLength (n, range);
    z.assign (length, {});
    for (size_t i = 0; i < n; ++i)
        z[i] = { (double) x[i], (double) y[i] };
    fftInPlace (z.data(), length, false);

    half.resize (length / 2 + 1);
    for (size_t k = 0; k <= length / 2; ++k)
    {
        std::complex<double> a, b;
        splitTwoRealSpectra (z.data(), length, k, a, b);
        const auto cross = std::conj (a) * b;
        const double magnitude = std::abs (cross);
        half[k] = magnitude > 0.0 ? cross / magnitude : std::complex<double>();
    }
    correlation.resize (length);
    inverseFftRealOutput (half.data(), length, correlation.data());

    long best = 0;
    double bestValue = -1.0;
    for (long j = -range; j <= range; ++j)
    {
        const double v = std::abs (correlation[(size_t) ((j + (long) length) % (long) length)]);
        if (v > bestValue)
        {
            bestValue = v;
            best = j;
        }
    }
    return best;
}

} // namespace kvn::bench
