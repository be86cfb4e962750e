#include "../../tests/dsp/TestSignals.h"
#include "dsp/OwnHits.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr std::size_t length = 240000; // one 5 s window of a pair measurement

/** A close microphone's window (decaying hits every 0.25 s over a floor)
    and a far one hearing it 40 samples later among noise of its own. */
struct HitWindow
{
    HitWindow()
        : x (kvn::testing::noise (length, 51, 0.002))
        , y (kvn::testing::noise (length, 52, 0.01))
    {
        const auto burst = kvn::testing::noise (length, 53, 0.5);
        for (std::size_t start = 3000; start + 6000 < length; start += 12000)
            for (std::size_t i = 0; i < 6000; ++i)
                x[start + i] += (float) (burst[start + i] * std::exp (-(double) i / 900.0));
        for (std::size_t i = 40; i < length; ++i)
            y[i] += 0.4f * x[i - 40];
    }

    std::vector<float> x, y;
};

const HitWindow& hitWindow()
{
    static const HitWindow w;
    return w;
}
} // namespace

/** Both sides of the window, each finding its hits on levels it measures itself. */
static void BM_OwnHitWindowMeasuringLevels (benchmark::State& state)
{
    const auto& w = hitWindow();
    for (auto _ : state)
        benchmark::DoNotOptimize (kvn::measureOwnHitWindow (w.x.data(), w.y.data(), length, rate));
}
BENCHMARK (BM_OwnHitWindowMeasuringLevels)->Unit (benchmark::kMillisecond);

/** The same with each signal's levels measured beforehand, as a track's window features give them to all its pairs. */
static void BM_OwnHitWindowFromTrackLevels (benchmark::State& state)
{
    const auto& w = hitWindow();
    const auto levelsX = kvn::measureOwnHitLevels (w.x.data(), length, rate);
    const auto levelsY = kvn::measureOwnHitLevels (w.y.data(), length, rate);
    for (auto _ : state)
        benchmark::DoNotOptimize (kvn::measureOwnHitWindow (w.x.data(), w.y.data(), length, rate, &levelsX, &levelsY));
}
BENCHMARK (BM_OwnHitWindowFromTrackLevels)->Unit (benchmark::kMillisecond);
