/*
 * Turns cross spectra into lag curves: one function reduces a bin to its phase weighted by
 * coherence, the other transforms a half spectrum made of such bins and copies out the lags around
 * zero.
 */
#include "dsp/CoherenceLagCurve.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

std::complex<double> coherenceWeightedPhase (std::complex<double> cross, double powerX, double powerY)
{
    const double product = powerX * powerY;
    const double magnitude = std::abs (cross);
    // The negated comparison also turns NaN powers away.
    if (!(powerX > 0.0 && powerY > 0.0 && magnitude > 0.0) || !std::isfinite (product) || !std::isfinite (magnitude))
        return {};
    const double coherence = std::clamp (magnitude * magnitude / product, 0.0, 1.0);
    // A cross value of 3+4i with powers 10 and 10 has coherence 25 / 100, so the result is
    // 0.15+0.2i, of length 0.25.
    return cross * (coherence / magnitude);
}

void readLagCurve (std::vector<std::complex<double>>& halfSpectrum, size_t length, int maxLag, int oversample, double scale,
                   std::vector<float>& curve)
{
    // The real output overlays the spectrum: length / 2 + 1 complex bins hold length + 2 doubles.
    auto* correlation = reinterpret_cast<double*> (halfSpectrum.data());
    inverseFftRealOutput (halfSpectrum.data(), length, correlation);

    const long centre = (long) maxLag * oversample;
    curve.resize ((size_t) (2 * centre + 1));
    for (long i = 0; i <= 2 * centre; ++i)
    {
        // Negative lags sit at the end of the circular correlation.
        const long n = i - centre;
        curve[(size_t) i] = (float) (correlation[n >= 0 ? n : n + (long) length] * scale);
    }
}

} // namespace kvn
