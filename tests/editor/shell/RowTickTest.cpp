#include "editor/shell/RowTick.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvn
{
namespace
{

TEST (RowTick, MeterLevelIsASixtyDecibelScale)
{
    struct Case
    {
        float peak, level;
    };
    for (const auto& c : { Case{ 1.0f, 1.0f }, Case{ 2.0f, 1.0f }, Case{ 0.1f, 2.0f / 3.0f }, Case{ 0.001f, 0.0f }, Case{ 0.00001f, 0.0f },
                           Case{ 0.0f, 0.0f }, Case{ -0.5f, 0.0f } })
        EXPECT_NEAR (meterLevelFromPeak (c.peak), c.level, 1e-5f) << c.peak;
    // A peak just above the floor reads 0 after the clamp, not a negative level.
    EXPECT_EQ (meterLevelFromPeak (0.00002f), 0.0f);
    EXPECT_FALSE (std::isnan (meterLevelFromPeak (std::nanf (""))));
}

TEST (RowTick, ShownMeterFollowsALouderLevelAtOnceAndFallsToZeroAfter83Ticks)
{
    EXPECT_EQ (meterFallBack (0.2f, 0.7f), 0.7f);
    float shown = 1.0f;
    int ticks = 0;
    while (shown > 0.0f && ticks < 1000)
    {
        const float before = shown;
        shown = meterFallBack (shown, 0.0f);
        ++ticks;
        if (shown > 0.0f)
        {
            EXPECT_NEAR (shown, before * std::exp (-1.0f / 12.0f), 1e-6f);
        }
    }
    EXPECT_EQ (ticks, 83);
    EXPECT_EQ (shown, 0.0f);
}

TEST (RowTick, LiveGlowEasesWithItsTimeConstantsAndStallsCountAsAQuarterSecond)
{
    // The first step of a live session counts as 1/30 s.
    auto step = stepGlow (0.0f, 0.0f, 0.0, false, true, 1.0f, 100.0);
    EXPECT_NEAR (step.value, 1.0f - std::exp (-(1.0f / 30.0f) / 0.02f), 1e-5f);
    EXPECT_NEAR (step.shown, 0.04f + 0.96f * step.value, 1e-6f);
    EXPECT_EQ (step.at, 100.0);
    EXPECT_TRUE (step.repaint);

    // Falling uses 0.22 s; a stall of one second counts as 0.25 s.
    step = stepGlow (1.0f, 1.0f, 100.0, false, true, 0.0f, 101.0);
    EXPECT_NEAR (step.value, std::exp (-0.25f / 0.22f), 1e-5f);

    // A tiny change owes no repaint; a dirty row does.
    step = stepGlow (0.5f, 0.04f + 0.96f * 0.5f, 100.0, false, true, 0.5f, 100.016);
    EXPECT_FALSE (step.repaint);
    EXPECT_TRUE (stepGlow (0.5f, 0.04f + 0.96f * 0.5f, 100.0, true, true, 0.5f, 100.016).repaint);

    // Outside a session the glow is off, and going off repaints once.
    step = stepGlow (0.3f, 0.33f, 100.0, false, false, 1.0f, 100.016);
    EXPECT_EQ (step.value, 0.0f);
    EXPECT_EQ (step.shown, 0.0f);
    EXPECT_TRUE (step.repaint);
    EXPECT_FALSE (stepGlow (0.0f, 0.0f, 100.0, false, false, 1.0f, 100.032).repaint);
}

TEST (RowTick, AFlashRisesTo1At018SecondsAndEndsAtOneSecond)
{
    struct Case
    {
        double elapsed;
        float amount;
        bool running;
    };
    for (const auto& c : { Case{ 0.0, 0.0f, true }, Case{ 0.09, 0.5f, true }, Case{ 0.18, 1.0f, true }, Case{ 0.59, 0.5f, true },
                           Case{ 0.999, 0.00122f, true }, Case{ 1.0, 0.0f, false }, Case{ 5.0, 0.0f, false } })
    {
        const auto step = stepFlash (50.0, 0.3f, 50.0 + c.elapsed);
        EXPECT_NEAR (step.amount, c.amount, 1e-3f) << c.elapsed;
        EXPECT_EQ (step.startedAt > 0.0, c.running) << c.elapsed;
        EXPECT_TRUE (step.repaint);
    }
    // No flash: a left-over amount is cleared once, then nothing is repainted.
    EXPECT_TRUE (stepFlash (0.0, 0.2f, 10.0).repaint);
    EXPECT_FALSE (stepFlash (0.0, 0.0f, 10.0).repaint);
}

} // namespace
} // namespace kvn
