/*
 * Compares besselI0 with reference values at zero, three positive points and -2, allowing each a
 * relative error of 1e-14.
 */
#include "dsp/BesselI0.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{

TEST (BesselI0, KnownValues)
{
    struct Case
    {
        double x, value;
    };
    for (const auto& c : { Case{ 0.0, 1.0 }, Case{ 1.0, 1.2660658777520082 }, Case{ -2.0, 2.2795853023360673 },
                           Case{ 5.0, 27.239871823604442 }, Case{ 8.0, 427.56411572180474 } })
        EXPECT_NEAR (besselI0 (c.x), c.value, 1e-14 * c.value) << c.x;
}

} // namespace
} // namespace kvn
