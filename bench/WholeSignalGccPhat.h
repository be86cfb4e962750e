#pragma once

// The whole-signal GCC-PHAT that the benchmarks hold the analysis against.
//
// SessionGccPhat is the session yardstick as a user would write it: every
// signal whole, transformed once with FFTW's single-precision real transform
// at the smallest fast length (factors 2, 3, 5 and 7) that holds a +-range
// circular correlation without wrapping, and for every pair only the
// whitened cross spectrum and one real inverse.
//
// wholeSignalGccPhatLag is the same measure of one pair with the module's own
// double-precision transform (power-of-two length, both spectra from one
// complex transform), for the pair benchmark that compares the transforms.

#include "dsp/Fft.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#if __has_include(<fftw3.h>) && KVN_YARDSTICK_FFTW
#include <fftw3.h>
#endif

namespace kvn::bench
{

/** The shortest power-of-two transform length that holds a +-range correlation of n samples. */
inline size_t gccPhatLength (size_t n, long range)
{
    size_t length = 4;
    while (length < n + (size_t) range + 1)
        length <<= 1;
    return length;
}

/** The smallest length of at least `minimum` whose only prime factors are 2,
    3, 5 and 7 (the lengths FFTW transforms fastest), even so that the real
    transform's half spectrum ends on the Nyquist bin. */
inline size_t fastTransformLength (size_t minimum)
{
    for (size_t length = std::max<size_t> (minimum, 2);; ++length)
    {
        if (length % 2 != 0)
            continue;
        size_t rest = length;
        for (const size_t factor : { 2, 3, 5, 7 })
            while (rest % factor == 0)
                rest /= factor;
        if (rest == 1)
            return length;
    }
}

/** The lag of the largest magnitude within +-range of a circular
    correlation of `length` points. */
template <typename Value>
long strongestLag (const Value* correlation, size_t length, long range)
{
    long best = 0;
    Value bestValue = -1;
    for (long j = -range; j <= range; ++j)
    {
        const Value v = std::abs (correlation[(size_t) ((j + (long) length) % (long) length)]);
        if (v > bestValue)
        {
            bestValue = v;
            best = j;
        }
    }
    return best;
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

    return strongestLag (correlation.data(), length, range);
}

#if __has_include(<fftw3.h>) && KVN_YARDSTICK_FFTW
/** All pairs of a set of signals of one length: each signal's half spectrum
    is computed once (add) and kept, and lagOf whitens the cross spectrum of
    two of them and finds the strongest lag with one real inverse. One
    thread; the spectra take (length / 2 + 1) * 8 bytes per signal. */
class SessionGccPhat
{
public:
    SessionGccPhat (size_t samples, long rangeSamples)
        : range (rangeSamples)
        , length (fastTransformLength (samples + (size_t) rangeSamples + 1))
        , half (length / 2 + 1)
    {
        real = fftwf_alloc_real (length);
        cross = fftwf_alloc_complex (half);
        forward = fftwf_plan_dft_r2c_1d ((int) length, real, cross, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d ((int) length, cross, real, FFTW_ESTIMATE);
    }

    ~SessionGccPhat()
    {
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
        for (auto* s : spectra)
            fftwf_free (s);
        fftwf_free (real);
        fftwf_free (cross);
    }

    SessionGccPhat (const SessionGccPhat&) = delete;
    SessionGccPhat& operator= (const SessionGccPhat&) = delete;

    size_t transformLength() const { return length; }

    /** Transforms one signal (up to `samples` of it; a shorter one continues
        in silence) and keeps its half spectrum. */
    void add (const float* signal, size_t n)
    {
        std::fill (real, real + length, 0.0f);
        std::copy (signal, signal + std::min (n, length), real);
        auto* spectrum = fftwf_alloc_complex (half);
        fftwf_execute_dft_r2c (forward, real, spectrum);
        spectra.push_back (spectrum);
    }

    /** The strongest lag of signal b against signal a within +-range (positive: b later). */
    long lagOf (size_t a, size_t b)
    {
        const auto* x = spectra[a];
        const auto* y = spectra[b];
        for (size_t k = 0; k < half; ++k)
        {
            // conj (X) * Y, whitened
            const float re = x[k][0] * y[k][0] + x[k][1] * y[k][1];
            const float im = x[k][0] * y[k][1] - x[k][1] * y[k][0];
            const float magnitude = std::sqrt (re * re + im * im);
            cross[k][0] = magnitude > 0.0f ? re / magnitude : 0.0f;
            cross[k][1] = magnitude > 0.0f ? im / magnitude : 0.0f;
        }
        fftwf_execute_dft_c2r (inverse, cross, real);
        return strongestLag (real, length, range);
    }

private:
    long range;
    size_t length, half;
    float* real = nullptr;
    fftwf_complex* cross = nullptr;
    fftwf_plan forward{}, inverse{};
    std::vector<fftwf_complex*> spectra;
};
#endif

} // namespace kvn::bench
