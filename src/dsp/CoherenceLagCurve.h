#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace kvn
{

/** A cross spectrum's phase weighted by its coherence |Sxy|^2 / (Sxx Syy);
    zero where either power is not positive or a value is not finite. */
std::complex<double> coherenceWeightedPhase (std::complex<double> cross, double powerX, double powerY);

/** Reads lags -maxLag..+maxLag of the real correlation whose half spectrum
    (of `length` points, bins 0..length/2) is given, `oversample` points per
    sample, scaled; negative lags come from the end of the circular
    correlation. The spectrum is used as scratch. */
void readLagCurve (std::vector<std::complex<double>>& halfSpectrum, size_t length, int maxLag, int oversample, double scale,
                   std::vector<float>& curve);

} // namespace kvn
