/*
 * Times two measures on the same kind of synthetic input, with the number of conditioners as the
 * benchmark argument. The frames are made once before the timed loop. Each iteration then builds a
 * new measure, feeds it the frames and asks for its result, so construction and the final step
 * count in the time as well.
 */
#include "dsp/ConditionedCorrelation.h"
#include "dsp/SeparatedCorrelation.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace kvn;

namespace
{
constexpr int frameLength = 8192;
constexpr int framesAdded = 64;

/** Noise frames of a close track, its reference and `conditioners` other close tracks. */
struct Frames
{
    explicit Frames (int conditioners)
        : others ((size_t) conditioners)
    {
        // The fixed seed gives the same samples on every run, and drawing all signals in turn from
        // one generator keeps them different from each other.
        std::mt19937 rng (7);
        std::normal_distribution<float> dist;
        const auto fill = [&] (std::vector<float>& v)
        {
            v.resize ((size_t) frameLength);
            for (auto& s : v)
                s = dist (rng);
        };
        fill (x);
        fill (y);
        for (auto& o : others)
            fill (o);
        // Taken only once every vector has its final size, since a later resize could move the
        // samples and leave these pointers dangling.
        for (const auto& o : others)
            pointers.push_back (o.data());
    }

    std::vector<float> x, y;
    std::vector<std::vector<float>> others;
    std::vector<const float*> pointers;
};
} // namespace

// A link of a large session: 48 other close tracks, all sounding.
static void BM_ConditionedFrames (benchmark::State& state)
{
    const auto conditioners = (int) state.range (0);
    const Frames frames (conditioners);
    const std::vector<bool> active ((size_t) conditioners, true);
    for (auto _ : state)
    {
        ConditionedCorrelation measure (conditioners, 48000.0);
        // The same 8192 samples are added 64 times, so the loop repeats the work of a frame
        // without needing 64 frames of input.
        for (int f = 0; f < framesAdded; ++f)
            measure.addFrame (frames.x.data(), frames.y.data(), frames.pointers, active);
        benchmark::DoNotOptimize (measure.curves());
    }
    state.SetItemsProcessed (state.iterations() * framesAdded);
}
BENCHMARK (BM_ConditionedFrames)->Arg (12)->Arg (48)->Unit (benchmark::kMillisecond);

static void BM_SeparatedTrainingFrames (benchmark::State& state)
{
    const auto conditioners = (int) state.range (0);
    const Frames frames (conditioners);
    for (auto _ : state)
    {
        SeparatedCorrelation separated (conditioners, 48000.0);
        for (int f = 0; f < framesAdded; ++f)
            separated.addTrainingFrame (frames.x.data(), frames.y.data(), frames.pointers);
        benchmark::DoNotOptimize (separated.learn());
    }
    state.SetItemsProcessed (state.iterations() * framesAdded);
}
BENCHMARK (BM_SeparatedTrainingFrames)->Arg (12)->Arg (48)->Unit (benchmark::kMillisecond);
