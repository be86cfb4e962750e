/*
 * Checks two filters against results known in advance. FractionalDelay gets a single impulse, so
 * its output shows the kernel itself and where it lands. PartitionedConvolver gets noise in blocks
 * of uneven length and must match directFir run over the whole stream at once.
 */
#include "render/FractionalDelay.h"
#include "render/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kvn::test
{
namespace
{
// The fixed seed gives the same samples on each run, so a failure can be repeated.
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

TEST (FractionalDelay, WholeDelaysShiftExactlyAndHalfDelaysAreSymmetric)
{
    // An impulse at source position 100; output n reads x[n - N - 32 + j].
    std::vector<float> x (400, 0.0f);
    x[100] = 1.0f;

    const FractionalDelay three (3.0);
    std::vector<float> out (200);
    // The window passed starts at source position 0 - 3 - 32 for output 0.
    std::vector<float> window (264, 0.0f);
    // 264 samples cover the 200 outputs plus 32 on either side for the kernel. Positions before
    // the source's start are filled with silence.
    for (int j = 0; j < 264; ++j)
    {
        const int s = j - 35;
        window[(size_t) j] = s >= 0 ? x[(size_t) s] : 0.0f;
    }
    // The impulse at 100 comes out at 100 + 3 = 103, turned over by the gain of -1, with exact
    // zeros elsewhere.
    three.apply (window.data(), 200, -1.0, out.data());
    for (int n = 0; n < 200; ++n)
        ASSERT_EQ (out[(size_t) n], n == 103 ? -1.0f : 0.0f) << n;

    const FractionalDelay half (2.5);
    for (int j = 0; j < 264; ++j)
    {
        // The whole part of 2.5 is 2, so the window starts at 0 - 2 - 32 = -34.
        const int s = j - 34;
        window[(size_t) j] = s >= 0 ? x[(size_t) s] : 0.0f;
    }
    half.apply (window.data(), 200, 1.0, out.data());
    // The impulse now lands at 102.5, so outputs 102 and 103 mirror each other, as do 102 - k and
    // 103 + k.
    EXPECT_FLOAT_EQ (out[102], out[103]);
    for (int k = 1; k < 30; ++k)
        EXPECT_NEAR (out[(size_t) (102 - k)], out[(size_t) (103 + k)], 1e-7) << k;
    EXPECT_GT (out[102], 0.6f);
}

TEST (FractionalDelay, KernelIsTheKaiserWindowedSinc)
{
    EXPECT_DOUBLE_EQ (FractionalDelay::kernelAt (0.0), 1.0);
    // Zeros at whole offsets are what let a whole delay shift without smearing.
    EXPECT_NEAR (FractionalDelay::kernelAt (1.0), 0.0, 1e-15);
    EXPECT_EQ (FractionalDelay::kernelAt (32.0), 0.0);
    // Half a sample off: sinc(0.5) times the window just off centre.
    EXPECT_NEAR (FractionalDelay::kernelAt (0.5), 0.63603857, 1e-6);
}

TEST (PartitionedConvolver, MatchesTheDirectFormForAnyBlockLengths)
{
    struct Case
    {
        int taps;
        std::vector<int> blocks;
    };
    // Blocks run from 1 sample to 4096, and filters from a single tap to 2049.
    const Case cases[] = {
        { 2049, { 256, 256, 256, 256 } }, { 2049, { 1, 7, 300, 1000, 33, 4096 } }, { 300, { 100, 513 } }, { 1, { 50, 50 } }
    };
    for (const auto& k : cases)
    {
        const auto taps = noise (k.taps, 7u);
        int total = 0;
        for (auto b : k.blocks)
            total += b;
        const auto x = noise (total, 11u);

        PartitionedConvolver convolver;
        convolver.setFilter (taps.data(), k.taps);
        std::vector<float> out ((size_t) total);
        int at = 0;
        for (auto b : k.blocks)
        {
            // One convolver takes all the blocks in turn, so its state has to carry over from each
            // to the next.
            convolver.process (x.data() + at, out.data() + at, b);
            at += b;
        }

        // Direct form on the same stream with the convolver's latency.
        const int lead = k.taps - 1 + convolver.latency();
        // Of the leading zeros, taps - 1 are the silence before the stream and the rest delay it
        // by the latency.
        std::vector<float> padded ((size_t) (lead + total), 0.0f);
        std::copy (x.begin(), x.end(), padded.begin() + lead);
        std::vector<float> direct ((size_t) total);
        directFir (taps.data(), k.taps, padded.data(), total, direct.data());
        // The tolerance grows with the root of the filter length: 2e-4 for one tap, about 9e-3 for
        // 2049.
        for (int i = 0; i < total; ++i)
            ASSERT_NEAR (out[(size_t) i], direct[(size_t) i], 2e-4 * std::sqrt ((double) k.taps)) << k.taps << " " << i;
    }
}

} // namespace
} // namespace kvn::test
