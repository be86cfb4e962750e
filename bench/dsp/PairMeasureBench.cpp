/*
 * Times the measurement of a track pair in three parts: adding signals to the accumulator,
 * searching its correlation peak, and the windowed measure from choosing windows to the finished
 * result. All three use synthetic noise pairs made before the timed loop.
 */
#include "dsp/PairAnalysisState.h"
#include "dsp/SpecAccum.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double rate = 48000.0;

/** Noise and a copy 12 samples later with some independent noise. */
struct SignalPair
{
    explicit SignalPair (double seconds)
    {
        const auto n = (size_t) (seconds * rate);
        std::mt19937 rng (2);
        std::normal_distribution<float> dist (0.0f, 0.1f);
        x.resize (n);
        y.resize (n);
        for (auto& s : x)
            s = dist (rng);
        // The first 12 samples of y have no source in x and hold only the added noise; from there
        // y[12] carries x[0]. That noise has a deviation of 0.3 * 0.1 = 0.03 against 0.1 for the
        // copy.
        for (size_t i = 0; i < n; ++i)
            y[i] = (i >= 12 ? x[i - 12] : 0.0f) + 0.3f * dist (rng);
    }

    std::vector<float> x, y;
};
} // namespace

static void BM_SpecAccumAddSignals10s (benchmark::State& state)
{
    const SignalPair pair (10.0);
    for (auto _ : state)
    {
        kvn::SpecAccum accum;
        accum.addSignals (pair.x.data(), pair.y.data(), pair.x.size());
        benchmark::DoNotOptimize (accum.frames);
    }
}
BENCHMARK (BM_SpecAccumAddSignals10s)->Unit (benchmark::kMillisecond);

static void BM_PeakSearchFullInterpolation (benchmark::State& state)
{
    const SignalPair pair (2.0);
    kvn::SpecAccum accum;
    // Filled once outside the loop, so only the search is timed.
    accum.addSignals (pair.x.data(), pair.y.data(), pair.x.size());
    for (auto _ : state)
        benchmark::DoNotOptimize (accum.findCorrelationPeak (rate, 80.0, 8000.0, -1e9, 1e9));
}
BENCHMARK (BM_PeakSearchFullInterpolation)->Unit (benchmark::kMillisecond);

// Windows chosen as object loading does (one second minimum), every window
// added, then the whole measure.
static void BM_PairMeasure30s (benchmark::State& state)
{
    const SignalPair pair (30.0);
    for (auto _ : state)
    {
        // New for each iteration, so windows of earlier iterations don't add up. Both signals are
        // read at the same window start, which leaves the 12-sample delay between them intact.
        kvn::PairAnalysisState analysis;
        for (const auto& w : kvn::chooseAnalysisWindows (0, (int64_t) pair.x.size(), rate))
            analysis.addWindow (pair.x.data() + w.windowStart, pair.y.data() + w.windowStart, (size_t) w.windowLength, rate);
        kvn::RobustResult result;
        analysis.finish (result, rate);
        benchmark::DoNotOptimize (result.lag);
    }
}
BENCHMARK (BM_PairMeasure30s)->Unit (benchmark::kMillisecond);
