#pragma once

#include <vector>

namespace kvn::tools
{

/** One whole-signal estimate of how much later x is than a reference. */
struct BaselineEstimate
{
    /** Samples, positive when x is later: x(n) ~ polarity * reference(n - lagSamples). */
    double lagSamples = 0.0;
    /** The sign of the correlation's peak. */
    int polarity = 1;
};

/** The two textbook measurements of a pair, from one real transform of the
    whole signals: plain cross-correlation and GCC-PHAT (the cross spectrum
    whitened to unit magnitude). Each takes the strongest peak (by magnitude)
    within +-maxLagSamples, refined between samples by band-limited (windowed
    sinc) interpolation of the correlation around it. Any thread. */
struct PairBaselines
{
    BaselineEstimate crossCorrelation, gccPhat;
};

PairBaselines measurePairBaselines (const std::vector<float>& reference, const std::vector<float>& x, int maxLagSamples);

} // namespace kvn::tools
