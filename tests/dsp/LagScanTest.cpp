#include "dsp/LagScan.h"
#include "dsp/EnvelopeMath.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using testing::delayed;
using testing::noise;

constexpr double rate = 48000.0;

/** Noise with a burst every 0.3 s, so that the envelopes have attacks. */
std::vector<float> bursts (size_t count, unsigned seed)
{
    auto x = noise (count, seed);
    for (size_t i = 0; i < count; ++i)
        x[i] *= (float) (0.1 + std::exp (-(double) (i % 14400) / 600.0));
    return x;
}

TEST (LagScan, ScoresAreThePlainCorrelationSumsOfTheEnvelopesAtEveryLag)
{
    // Windows of several lengths, among them ones too short for the wide grid.
    const auto x = bursts (240000, 1);
    const auto y = delayed (x, 150.0, -0.5);
    for (size_t count : { 240000u, 48000u, 8000u, 3000u })
    {
        LagScan wide, narrow, alone;
        accumulateEnvelopeLags (wide, 60.0, narrow, 20.0, x.data(), y.data(), count, rate);
        accumulateEnvelopeLags (alone, x.data(), y.data(), count, rate, 20.0);

        auto ex = diffEnvelope (x.data(), count), ey = diffEnvelope (y.data(), count);
        normaliseEnvelope (ex);
        normaliseEnvelope (ey);
        for (const auto* scan : { &wide, &narrow, &alone })
        {
            const bool fits = count / 8 >= (size_t) (4 * scan->halfWidth);
            EXPECT_EQ (scan->windows, fits ? 1 : 0) << count;
            ASSERT_EQ (scan->scores.size(), (size_t) (2 * scan->halfWidth + 1));
            for (int i = -scan->halfWidth; i <= scan->halfWidth; ++i)
                EXPECT_NEAR (scan->scores[(size_t) (i + scan->halfWidth)], fits ? envelopeCorrelationAt (ex, ey, i) : 0.0, 1e-12)
                    << count << " lag " << i;
        }
        // The narrow scan of the pair of scans is the scan on its own.
        EXPECT_EQ (narrow.scores, alone.scores) << count;
        EXPECT_EQ (narrow.windowLags, alone.windowLags) << count;
    }
}

} // namespace
} // namespace kvn
