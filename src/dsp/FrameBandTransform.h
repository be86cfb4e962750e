#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace kvn
{

/** Products of the per-bin sums written out: std::complex's operator*
    checks every result for infinities, which costs more than the arithmetic
    in these loops. */
namespace binmath
{
inline double squared (std::complex<double> a)
{
    return a.real() * a.real() + a.imag() * a.imag();
}

/** conj(a) * b */
inline std::complex<double> conjTimes (std::complex<double> a, std::complex<double> b)
{
    return { a.real() * b.real() + a.imag() * b.imag(), a.real() * b.imag() - a.imag() * b.real() };
}

inline std::complex<double> times (std::complex<double> a, std::complex<double> b)
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

/** The position of (a, b), a <= b, in an upper triangle stored row by row. */
inline int upperIndex (int a, int b, int channels)
{
    return a * channels - a * (a - 1) / 2 + (b - a);
}

/** Frames whose spectra wait to be added to the per-bin sums together: the
    sums of many channels outgrow the caches by far, and so are read and
    written once for all of those frames. Each sum still takes its frames one
    by one, in the order they came. */
constexpr int framesPerPass = 4;

inline bool allZero (const float* s, int n)
{
    for (int i = 0; i < n; ++i)
        if (s[i] != 0.0f)
            return false;
    return true;
}

/** The Cholesky factor L L^H of an m x m Hermitian matrix with `loading`
    added to its diagonal, into `lower` (row by row, m a row). The matrix is
    read through `entry (r, c)` for r <= c only. False where the factor
    breaks down (a pivot not positive or not finite). */
template <typename Entry>
bool choleskyFactor (int m, double loading, Entry&& entry, std::complex<double>* lower)
{
    for (int c = 0; c < m; ++c)
    {
        double pivot = entry (c, c).real() + loading;
        for (int p = 0; p < c; ++p)
            pivot -= squared (lower[c * m + p]);
        if (!(pivot > 0.0) || !std::isfinite (pivot))
            return false;
        const double root = std::sqrt (pivot);
        lower[c * m + c] = root;
        for (int r = c + 1; r < m; ++r)
        {
            auto v = std::conj (entry (c, r));
            for (int p = 0; p < c; ++p)
                v -= times (lower[r * m + p], std::conj (lower[c * m + p]));
            lower[r * m + c] = v / root;
        }
    }
    return true;
}
} // namespace binmath

/** Band spectra of frames: periodic Hann windows of `frameSize` samples,
    zero-padded to the power of two at least twice as long (so lags shorter
    than a frame do not wrap), the bins from lowHz to highHz (clipped below
    Nyquist). Two real frames share one complex transform. One thread at a
    time (the transform is scratch). */
class FrameBandTransform
{
public:
    FrameBandTransform (int frameSize, double lowHz, double highHz, double rate);

    /** Writes the band spectra of frames a and b (null: silence) into
        `spectra`, bin by bin with `channels` values a bin, at channelA and
        channelB (-1: b is not written). */
    void pair (const float* a, const float* b, int channelA, int channelB, int channels, std::complex<double>* spectra);

    int frameSize() const noexcept { return length; }
    int transformSize() const noexcept { return padded; }
    int lowBin() const noexcept { return low; }
    int bandCount() const noexcept { return high - low + 1; }

private:
    int length = 2;
    int padded = 4;
    int low = 1;
    int high = 0;
    std::vector<double> window;
    std::vector<std::complex<double>> transform;
};

} // namespace kvn
