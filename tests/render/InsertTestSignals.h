#pragma once

#include "dsp/TestSignals.h"
#include "render/StereoInsert.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kvn::testing
{

/** A take of drum-like hits: decaying noise bursts over a decaying low tone,
    at uneven spacing and levels, over a faint noise floor. Deterministic per
    seed. */
inline std::vector<float> drumTake (double rate, double seconds, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    std::normal_distribution<double> gauss (0.0, 1.0);

    const auto count = (size_t) (seconds * rate);
    std::vector<float> out (count);
    for (auto& s : out)
        s = (float) (1.0e-3 * gauss (rng));

    for (double at = 0.05; at < seconds; at += 0.12 + 0.28 * uniform (rng))
    {
        const double level = 0.3 + 0.6 * uniform (rng);
        const double toneHz = 60.0 + 120.0 * uniform (rng);
        const double noiseTau = 0.01 + 0.03 * uniform (rng);
        const auto start = (size_t) (at * rate);
        const auto length = (size_t) (0.35 * rate);
        for (size_t i = 0; i < length && start + i < count; ++i)
        {
            const double t = (double) i / rate;
            const double burst = gauss (rng) * std::exp (-t / noiseTau);
            const double tone = std::sin (2.0 * M_PI * toneHz * t) * std::exp (-t / 0.08);
            out[start + i] += (float) (level * (0.6 * burst + 0.5 * tone));
        }
    }
    return out;
}

/** Feeds two channels into a listening insert the way an audio side would,
    in blocks, with a turn of the insert's loop between blocks (which keeps
    room in the capture and runs the running measurement). */
inline void feedCapture (StereoInsert& insert, const std::vector<float>& first, const std::vector<float>& second, int blockSize = 8192)
{
    const auto count = (std::int64_t) std::min (first.size(), second.size());
    insert.turn();
    for (std::int64_t at = 0; at < count; at += blockSize)
    {
        const auto n = (int) std::min<std::int64_t> (blockSize, count - at);
        insert.writeCapture (first.data() + at, second.data() + at, n);
        if ((at / blockSize) % 16 == 15)
            insert.turn();
    }
}

} // namespace kvn::testing
