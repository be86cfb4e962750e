#include "dsp/Fft.h"

#include <benchmark/benchmark.h>

#include <random>

#if KVN_BENCH_FFTW
#include <fftw3.h>
#endif

namespace
{
std::vector<std::complex<double>> randomData (size_t n)
{
    std::mt19937 rng (1);
    std::normal_distribution<double> dist;
    std::vector<std::complex<double>> v (n);
    for (auto& c : v)
        c = { dist (rng), 0.0 };
    return v;
}

#if KVN_BENCH_FFTW
/** Times an in-place FFTW plan over `bins` complex values, made by
    makePlan (buffer); the buffer is filled afresh before each run, as the
    plan's output overwrites it. */
template <typename MakePlan>
void runFftw (benchmark::State& state, size_t bins, MakePlan&& makePlan)
{
    const auto input = randomData (bins);
    auto* buffer = fftw_alloc_complex (bins);
    auto plan = makePlan (buffer);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (size_t i = 0; i < bins; ++i)
        {
            buffer[i][0] = input[i].real();
            buffer[i][1] = input[i].imag();
        }
        state.ResumeTiming();
        fftw_execute (plan);
        benchmark::DoNotOptimize (buffer);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan (plan);
    fftw_free (buffer);
}
#endif
} // namespace

// 16384 points: one frame of the accumulator; 262144: one upsampled peak search.
static void BM_FftOwn (benchmark::State& state)
{
    const auto input = randomData ((size_t) state.range (0));
    auto data = input;
    for (auto _ : state)
    {
        // Fresh input each time: repeated transforms in place would overflow.
        state.PauseTiming();
        data = input;
        state.ResumeTiming();
        kvn::fftInPlace (data, false);
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_FftOwn)->Arg (16384)->Arg (65536)->Arg (131072)->Arg (262144)->Unit (benchmark::kMicrosecond);

// One frame of the accumulator: 8192 values zero-padded to 16384. Arg 0:
// the padding cleared and the whole transform run; arg 1: the transform
// that takes the upper half as zeros.
static void BM_PaddedFrame (benchmark::State& state)
{
    constexpr size_t n = 16384;
    const auto frame = randomData (n / 2);
    std::vector<std::complex<double>> data (n);
    for (auto _ : state)
    {
        std::copy (frame.begin(), frame.end(), data.begin());
        if (state.range (0) == 0)
        {
            std::fill (data.begin() + (long) (n / 2), data.end(), std::complex<double>());
            kvn::fftInPlace (data.data(), n, false);
        }
        else
        {
            kvn::forwardFftOfLowerHalf (data.data(), n);
        }
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_PaddedFrame)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

#if KVN_BENCH_FFTW
static void BM_FftFftw (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    runFftw (state, (size_t) n, [n] (fftw_complex* buffer) { return fftw_plan_dft_1d (n, buffer, buffer, FFTW_FORWARD, FFTW_MEASURE); });
}
BENCHMARK (BM_FftFftw)->Arg (16384)->Arg (65536)->Arg (131072)->Arg (262144)->Unit (benchmark::kMicrosecond);
#endif

// The real-output inverse of the upsampled peak search: 262144 samples from
// one complex transform of 131072 points.
static void BM_RealInverseOwn (benchmark::State& state)
{
    const auto n = (size_t) state.range (0);
    const auto input = randomData (n / 2 + 1);
    auto data = input;
    for (auto _ : state)
    {
        state.PauseTiming();
        data = input;
        state.ResumeTiming();
        kvn::inverseFftRealOutput (data.data(), n, reinterpret_cast<double*> (data.data()));
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_RealInverseOwn)->Arg (262144)->Unit (benchmark::kMicrosecond);

// The peak search's inverse: 2732 bins set (to 8 kHz of 16384-point frames
// at 48 kHz) of a 262144-sample correlation. Arg 0: the spectrum cleared and
// the whole inverse run; arg 1: the inverse that reads the set bins alone.
static void BM_BandInverse (benchmark::State& state)
{
    constexpr size_t n = 262144, bins = 2732;
    const auto band = randomData (bins);
    std::vector<std::complex<double>> data (n / 2 + 1);
    for (auto _ : state)
    {
        if (state.range (0) == 0)
        {
            data.assign (n / 2 + 1, {});
            std::copy (band.begin(), band.end(), data.begin());
            kvn::inverseFftRealOutput (data.data(), n, reinterpret_cast<double*> (data.data()));
        }
        else
        {
            std::copy (band.begin(), band.end(), data.begin());
            kvn::inverseFftRealOutputOfLowBins (data.data(), bins, n, reinterpret_cast<double*> (data.data()));
        }
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_BandInverse)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

#if KVN_BENCH_FFTW
static void BM_RealInverseFftw (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    runFftw (state, (size_t) n / 2 + 1,
             [n] (fftw_complex* buffer) { return fftw_plan_dft_c2r_1d (n, buffer, reinterpret_cast<double*> (buffer), FFTW_MEASURE); });
}
BENCHMARK (BM_RealInverseFftw)->Arg (262144)->Unit (benchmark::kMicrosecond);
#endif
