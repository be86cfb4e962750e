/*
 * Advances the level meters, the live glow and the row flash by one step; the caller stores the
 * returned values and passes them in again on the next tick.
 */
#include "editor/shell/RowTick.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

float meterLevelFromPeak (float peak) noexcept
{
    // Written as a negation so that a NaN peak also reads 0. A peak of 0.1 is -20 dB and gives
    // 0.667.
    if (!(peak > 0.00001f))
        return 0.0f;
    return std::clamp ((20.0f * std::log10 (peak) + 60.0f) / 60.0f, 0.0f, 1.0f);
}

float meterFallBack (float shown, float level) noexcept
{
    if (level > shown)
        return level;
    const float fallen = shown * 0.9200444f;
    return fallen < 0.001f ? 0.0f : fallen;
}

GlowStep stepGlow (float value, float shown, double at, bool dirty, bool live, float meterLevel, double nowSeconds) noexcept
{
    const double dt = std::clamp (at > 0.0 ? nowSeconds - at : 1.0 / 30.0, 0.0, 0.25);
    GlowStep step;
    step.at = nowSeconds;
    if (live)
    {
        const float target = std::clamp (meterLevel, 0.0f, 1.0f);
        const double timeConstant = target > value ? 0.02 : 0.22;
        step.value = value + (target - value) * (float) (1.0 - std::exp (-dt / timeConstant));
        step.shown = 0.04f + 0.96f * step.value;
    }
    // Changes too small to see are not repainted, but reaching exactly 0 is, so that no faint glow
    // stays behind.
    step.repaint = std::abs (step.shown - shown) > 0.008f || (step.shown == 0.0f && shown != 0.0f) || dirty;
    return step;
}

FlashStep stepFlash (double startedAt, float amount, double nowSeconds) noexcept
{
    FlashStep step;
    if (startedAt > 0.0)
    {
        const double x = std::clamp (nowSeconds - startedAt, 0.0, 1.0);
        step.repaint = true;
        // Amount and start time are 0 here while repaint is set, which wipes the last trace of the
        // flash.
        if (x >= 1.0)
            return step;
        step.startedAt = startedAt;
        if (x < 0.18)
        {
            const double u = x / 0.18;
            step.amount = (float) ((3.0 - 2.0 * u) * u * u);
        }
        else
            step.amount = (float) (1.0 - (x - 0.18) / 0.82);
        return step;
    }
    step.repaint = amount != 0.0f;
    return step;
}

} // namespace kvn
