#include "dsp/FrameEnergies.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
TEST (FrameEnergies, EachFrameIsItsOwnSumInSampleOrder)
{
    struct Case
    {
        size_t frameLength, hop, frames;
    };
    // Frame counts below, at and past each group of four, frames that
    // overlap or not, and a length that is not a multiple of four.
    for (const auto& c : { Case{ 8192, 2048, 0 }, Case{ 8192, 2048, 1 }, Case{ 8192, 2048, 3 }, Case{ 8192, 2048, 4 },
                           Case{ 8192, 2048, 7 }, Case{ 8192, 4096, 9 }, Case{ 64, 100, 8 }, Case{ 1030, 517, 6 } })
    {
        const auto signal = testing::noise (c.frameLength + c.hop * (c.frames + 1), 7, 0.3);
        std::vector<double> sums (c.frames + 1, -1.0);
        frameSquareSums (signal.data(), c.frameLength, c.hop, c.frames, sums.data());
        for (size_t f = 0; f < c.frames; ++f)
        {
            double expected = 0.0;
            for (size_t i = 0; i < c.frameLength; ++i)
                expected += (double) signal[f * c.hop + i] * (double) signal[f * c.hop + i];
            EXPECT_EQ (sums[f], expected) << c.frameLength << " " << c.hop << " frame " << f;
        }
        EXPECT_EQ (sums[c.frames], -1.0) << "nothing is written past the frames";
    }
}
} // namespace
} // namespace kvn
