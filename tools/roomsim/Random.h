#pragma once

#include "roomsim/DetMath.h"

#include <cstdint>
#include <vector>

namespace kvn::tools::roomsim
{

/** splitmix64: turns any 64-bit value into a well mixed one (seeding and hashing). */
inline std::uint64_t mix64 (std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

/** Combines a seed with a tag into the seed of an independent stream. */
inline std::uint64_t mixSeed (std::uint64_t seed, std::uint64_t tag)
{
    return mix64 (seed ^ mix64 (tag + 0x632be59bd9b4e019ull));
}

/** xoshiro256**: the simulator's only source of randomness, identical on every platform. */
class Random
{
public:
    explicit Random (std::uint64_t seed)
    {
        std::uint64_t x = seed;
        for (auto& word : state)
        {
            x = mix64 (x);
            word = x;
        }
    }

    std::uint64_t next()
    {
        const auto result = rotl (state[1] * 5, 7) * 9;
        const auto t = state[1] << 17;
        state[2] ^= state[0];
        state[3] ^= state[1];
        state[1] ^= state[2];
        state[0] ^= state[3];
        state[2] ^= t;
        state[3] = rotl (state[3], 45);
        return result;
    }

    /** Uniform in [0, 1). */
    double uniform() { return (double) (next() >> 11) * 0x1.0p-53; }

    /** Uniform in [low, high). */
    double range (double low, double high) { return low + (high - low) * uniform(); }

    /** Uniform whole number in [low, high], both included. */
    int integer (int low, int high)
    {
        const auto span = (std::uint64_t) (high - low + 1);
        return low + (int) (next() % span);
    }

    bool chance (double probability) { return uniform() < probability; }

    /** Standard normal value (Box-Muller on the deterministic maths). */
    double gaussian()
    {
        const double u1 = 1.0 - uniform();
        const double u2 = uniform();
        return detSqrt (-2.0 * detLog (u1)) * detCos (2.0 * detPi * u2);
    }

    /** Uniform in [-1, 1). */
    double bipolar() { return 2.0 * uniform() - 1.0; }

    template <typename T>
    const T& pick (const std::vector<T>& items)
    {
        return items[(std::size_t) integer (0, (int) items.size() - 1)];
    }

    /** Index chosen with probability proportional to its weight. */
    int weighted (const std::vector<double>& weights)
    {
        double total = 0.0;
        for (auto w : weights)
            total += w;
        double u = uniform() * total;
        for (std::size_t i = 0; i < weights.size(); ++i)
        {
            if (u < weights[i])
                return (int) i;
            u -= weights[i];
        }
        return (int) weights.size() - 1;
    }

private:
    static std::uint64_t rotl (std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::uint64_t state[4]{};
};

} // namespace kvn::tools::roomsim
