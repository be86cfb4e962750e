#include "dsp/FrameBandTransform.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

FrameBandTransform::FrameBandTransform (int frameSize, double lowHz, double highHz, double rate)
    : length (std::max (frameSize, 2))
{
    // A frame length that is not a power of two is padded further, to the
    // next length the transform takes.
    padded = 2;
    while (padded < 2 * length)
        padded *= 2;

    const int lastBin = padded / 2 - 1;
    if (rate > 0.0 && std::isfinite (rate))
    {
        const double lowest = std::max (1.0, std::ceil (lowHz * padded / rate));
        const double highest = std::min ((double) lastBin, std::floor (std::min (highHz, 0.5 * rate) * padded / rate));
        if (lowest <= highest)
        {
            low = (int) lowest;
            high = (int) highest;
        }
    }

    window.resize ((size_t) length);
    for (int i = 0; i < length; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) length);
    // Room to start the frame on a cache line, where its transform runs fastest.
    transform.assign ((size_t) padded + 3, {});
}

void FrameBandTransform::pair (const float* a, const float* b, int channelA, int channelB, int channels, std::complex<double>* spectra)
{
    auto* frame = firstOnACacheLine (transform.data());
    for (int i = 0; i < length; ++i)
    {
        const double w = window[(size_t) i];
        frame[i] = { a != nullptr ? (double) a[i] * w : 0.0, b != nullptr ? (double) b[i] * w : 0.0 };
    }
    // Of the zero padding only what lies below the upper half is written:
    // the transform does not read that half.
    std::fill (frame + length, frame + padded / 2, std::complex<double>());
    forwardFftOfLowerHalf (frame, (size_t) padded);

    for (int j = 0; j < bandCount(); ++j)
    {
        std::complex<double> first, second;
        splitTwoRealSpectra (frame, (size_t) padded, (size_t) (low + j), first, second);
        auto* v = spectra + (size_t) j * (size_t) channels;
        v[channelA] = first;
        if (channelB >= 0)
            v[channelB] = second;
    }
}

} // namespace kvn
