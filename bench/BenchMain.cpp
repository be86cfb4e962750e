#include "platform/os/Clock.h"

#include <benchmark/benchmark.h>

// The clock is read on every engine turn and every render block.
static void BM_HighResolutionTicks (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (kvn::os::highResolutionTicks());
}
BENCHMARK (BM_HighResolutionTicks);

BENCHMARK_MAIN();
