#pragma once

#include "dsp/AttackLagAccumulator.h"
#include "dsp/RobustResult.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kvn
{

/** The outcome of judging an ARA lag by the attacks of an object pair. */
struct AttackCheckResult
{
    uint8_t accepted = 0; ///< the attack lag replaces ARA's
    uint8_t fineGcc = 0;  ///< a correlation search around the attack lag confirmed and refined it
    uint8_t keptAra = 0;  ///< ARA's lag stays: it agrees with the attacks or ARA is sure
    double lag = 0.0;     ///< ARA's lag, or the attack lag when accepted, samples
    int32_t polarity = 0; ///< ARA's polarity, or the chosen one when accepted
    double seconds = 0.0; ///< seconds of material compared
    AttackLagStats stats;
    AttackLagDecision decision;
    double dryDb = 0.0;    ///< sum level gain without any shift
    double araDb = 0.0;    ///< sum level gain with ARA's shift
    double chosenDb = 0.0; ///< sum level gain with the lag finally chosen
    std::string text;      ///< verdict in Russian (UTF-8), an interface source text
};

/** How loud the sum of x and y is with y advanced by `lag` samples (any
    fraction, by a 64-tap Kaiser-windowed sinc) and multiplied by the sign of
    `polarity`: the gain of sum(x + p)^2 over sum(x^2 + p^2) in dB (about +3
    for equal coherent signals, 0 for unrelated ones, strongly negative for
    cancellation) and the normalised correlation. Both are 0 for fewer than
    256 samples, a missing signal or a non-finite lag. Any thread. */
void fractionalDelaySumLevel (const float* x, const float* y, size_t length, double lag, int polarity, double& gainDb, double& correlation);

/** Judges the lag that ARA reading produced for an object pair by the pair's
    attacks: keeps it when it agrees with them or ARA is sure of its peak,
    otherwise replaces it by the attack lag (refined by a narrow correlation
    search) when that passes the sum-level test. `first` and `second` hold
    the two objects' windows in the same order. With `useAra` false ARA's lag
    and polarity take no part; its similarity, verdict and weak flag are read
    in any case. Worker threads; allocates. */
void checkPairByAttacks (AttackCheckResult& result, const std::vector<std::vector<float>>& first,
                         const std::vector<std::vector<float>>& second, double sampleRate, const RobustResult& ara, bool useAra);

} // namespace kvn
