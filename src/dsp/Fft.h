#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvn
{

/** The first of `data`'s values that starts on a cache line, where a
    transform reads and writes it fastest: at most three values in (16
    bytes each), so a buffer that carries a frame this way holds three
    values more than the frame. */
inline std::complex<double>* firstOnACacheLine (std::complex<double>* data) noexcept
{
    const auto past = (reinterpret_cast<std::uintptr_t> (data) & 63) / sizeof (std::complex<double>);
    return past == 0 ? data : data + (4 - past);
}

/** Transforms `data` in place with a radix-4 FFT (one radix-2 stage for odd
    powers of two).

    The length must be a power of two; any other length, and a length below
    2, is left unchanged.
    Forward uses the kernel e^(-2*pi*i*n*k/L), inverse e^(+2*pi*i*n*k/L);
    neither direction scales. Up to 2^20 points the passes are self-sorting
    and go between the data and a scratch buffer of the calling thread (on
    AVX2 processors two values per register, rounded exactly as with SSE2);
    longer transforms run in place after a bit reversal. Twiddles come from
    tables built once per length on first use (under a lock, then read
    without one). Any thread; allocates only on the first transform of a
    length, and on a thread's first transform of a larger length.
*/
void fftInPlace (std::vector<std::complex<double>>& data, bool inverse);

/** The same transform on `length` contiguous values (a power of two). */
void fftInPlace (std::complex<double>* data, size_t length, bool inverse);

/** fftInPlace (forward) of `length` values whose upper half (from
    length/2 on) is zero: that half is not read and need not be cleared (it
    may hold anything, a transform's output included). The result is that
    of fftInPlace of the zero-padded values to the bit. Any thread. */
void forwardFftOfLowerHalf (std::complex<double>* data, size_t length);

/** The real signal of `length` samples (a power of two, at least 4) whose
    spectrum has bins 0..length/2 in `halfSpectrum` and is Hermitian beyond:
    out[n] = sum over all k of C[k] e^(+2*pi*i*n*k/L), unscaled, as the real
    part of an inverse fftInPlace of the whole spectrum. Costs one complex
    transform of length/2. `halfSpectrum` (length/2 + 1 values) is used as
    scratch; `out` receives `length` values and may be the spectrum's own
    memory (reinterpret_cast<double*> (halfSpectrum)). Any thread. */
void inverseFftRealOutput (std::complex<double>* halfSpectrum, size_t length, double* out);

/** inverseFftRealOutput of a spectrum whose bins from `bins` on are zero:
    only bins 0..bins-1 of `halfSpectrum` are read (the rest may hold
    anything), and the output is that of inverseFftRealOutput of the whole
    half spectrum with those zeros, value for value (a zero may differ in
    its sign). Where bins <= length/16 the first pass skips the zeros and
    nothing clears them; otherwise they are written and the whole inverse
    runs. `halfSpectrum` (length/2 + 1 values) is scratch; `out` as
    there. Any thread. */
void inverseFftRealOutputOfLowBins (std::complex<double>* halfSpectrum, size_t bins, size_t length, double* out);

/** The spectra of two real signals x and y from the transform Z of x + i*y
    (length `length`, 0 <= k < length): X[k] = (Z[k] + conj Z[-k]) / 2,
    Y[k] = (Z[k] - conj Z[-k]) / 2i. */
inline void splitTwoRealSpectra (const std::complex<double>* z, size_t length, size_t k, std::complex<double>& x, std::complex<double>& y)
{
    const auto a = z[k], b = std::conj (z[k == 0 ? 0 : length - k]);
    x = { 0.5 * (a.real() + b.real()), 0.5 * (a.imag() + b.imag()) };
    y = { 0.5 * (a.imag() - b.imag()), -0.5 * (a.real() - b.real()) };
}

} // namespace kvn
