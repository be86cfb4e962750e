#pragma once

#include "dsp/Fft.h"
#include "dsp/PhaseFir.h"
#include "dsp/PhaseMeasure.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace kvn::testing
{

/** Samples that give exactly `frames` frames of a phase measure. */
inline size_t samplesForFrames (int frames)
{
    return (size_t) PhaseMeasure::fftSize + (size_t) (frames - 1) * PhaseMeasure::hop;
}

/** The signal through the first-order all-pass (c + z^-1) / (1 + c z^-1). */
inline std::vector<float> firstOrderAllPass (const std::vector<float>& x, double c)
{
    std::vector<float> out (x.size());
    double xPrev = 0.0, yPrev = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double y = c * x[i] + xPrev - c * yPrev;
        xPrev = x[i];
        yPrev = y;
        out[i] = (float) y;
    }
    return out;
}

/** The correction that brings the all-pass output back: minus its phase at bin k. */
inline double allPassCorrection (double c, int k)
{
    const auto z = std::polar (1.0, -2.0 * std::numbers::pi * k / PhaseMeasure::fftSize);
    return -std::arg ((c + z) / (1.0 + c * z));
}

inline PhaseMeasure measureOf (const std::vector<float>& first, const std::vector<float>& second)
{
    PhaseMeasure m;
    m.addFrames (first.data(), second.data(), (int64_t) std::min (first.size(), second.size()));
    return m;
}

/** y filtered by the phase filter as the renderer applies it (time 0 at tap
    1024, no latency), by fast convolution. */
inline std::vector<float> applyFir (const PhaseFir& fir, const std::vector<float>& y)
{
    size_t length = 1;
    while (length < y.size() + fir.taps.size())
        length <<= 1;

    std::vector<std::complex<double>> a (length), b (length);
    for (size_t i = 0; i < y.size(); ++i)
        a[i] = y[i];
    for (size_t j = 0; j < fir.taps.size(); ++j)
        b[j] = fir.taps[j];
    fftInPlace (a, false);
    fftInPlace (b, false);
    for (size_t k = 0; k < length; ++k)
        a[k] *= b[k];
    fftInPlace (a, true);

    std::vector<float> out (y.size());
    for (size_t i = 0; i < y.size(); ++i)
        out[i] = (float) (a[i + (size_t) PhaseFir::centreTap].real() / (double) length);
    return out;
}

inline double wrappedDifference (double a, double b)
{
    return std::remainder (a - b, 2.0 * std::numbers::pi);
}

} // namespace kvn::testing
