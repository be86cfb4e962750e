#pragma once

#include "dsp/SpecAccum.h"

#include <cmath>
#include <random>
#include <vector>

namespace kvn::testing
{

/** A share of the bins whose cross-spectrum phase belongs to one lag. */
struct Path
{
    double lag = 0.0;
    double fraction = 0.0;
    int polarity = 1;
};

/** Accumulated spectra made directly in the frequency domain: every bin has
    the given coherence (so the similarity is exactly `similarity`); a
    fraction of the bins carries the phase of each path, the rest a random
    phase. Fewer coherent bins make a blunter correlation peak, which gives
    the measure's rules inputs of known similarity and sharpness. */
inline SpecAccum synthSpectra (const std::vector<Path>& paths, double similarity, unsigned seed, int frames = 20, double firstLevel = 1.0,
                               double secondLevel = 1.0)
{
    SpecAccum a;
    a.frames = frames;
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    const int n = a.frameSize;

    for (int k = 0; k <= n; ++k)
    {
        a.sxx[(size_t) k] = firstLevel;
        a.syy[(size_t) k] = secondLevel;
        double pick = uniform (rng);
        double phase = 2.0 * M_PI * uniform (rng);
        for (const auto& p : paths)
        {
            if (pick < p.fraction)
            {
                phase = -2.0 * M_PI * k / (2.0 * n) * p.lag + (p.polarity < 0 ? M_PI : 0.0);
                break;
            }
            pick -= p.fraction;
        }
        a.sxy[(size_t) k] = std::polar (std::sqrt (similarity * firstLevel * secondLevel), phase);
    }
    return a;
}

/** A window peak as a window's own accumulator would report it. */
inline GccPeak windowPeak (double lag, double similarity, double sharpness, int frames = 10, int polarity = 1)
{
    GccPeak p;
    p.lag = lag;
    p.similarity = similarity;
    p.sharpness = sharpness;
    p.frames = frames;
    p.polarity = polarity;
    return p;
}

} // namespace kvn::testing
