#pragma once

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

inline bool allZero (const float* s, int n)
{
    for (int i = 0; i < n; ++i)
        if (s[i] != 0.0f)
            return false;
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
