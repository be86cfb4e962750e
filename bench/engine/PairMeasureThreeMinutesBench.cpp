/*
 * Times the engine's windowed pair measurement on a synthetic drum pair against GCC-PHAT
 * yardsticks that transform both signals whole. The pair is built once, on first use, and shared
 * read-only by the benchmarks, which skip with an error when its samples could not be loaded.
 * Setup such as window choice and transform planning stays outside the timed loops. Each benchmark
 * reports the lag it found as a counter, so that a fast but wrong run shows.
 */
#include "../../tests/dsp/TestSignals.h"
#include "../WholeSignalGccPhat.h"
#include "dsp/Fft.h"
#include "engine/core/ObjectPairAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <map>
#include <string>

#if KVN_BENCH_FFTW
#include <fftw3.h>
#endif

namespace
{
constexpr double rate = 48000.0;

using Signal = std::vector<float>;

/** Three minutes of a recorded rock beat (Debian's hydrogen-drumkits) and a
    second microphone's copy of it: 37 samples later, inverted, darker, with
    another player's agogo bleeding in. Empty when the kit is missing. */
struct ThreeMinutePair
{
    // Returning early on a missing or wrong-rate hit leaves x and y empty, which is what the
    // benchmarks test for.
    ThreeMinutePair()
    {
        const std::string kit = "/usr/share/hydrogen/data/drumkits/ForzeeStereo/";
        std::map<std::string, Signal> hits;
        for (const auto* name : { "Kick-2", "Kick-3", "Snare-2", "HiHatClosed-1", "HiHatClosed-2", "AgogoLow-2" })
        {
            const auto wav = kvn::testing::readWav (kit + name + ".wav");
            if (wav.sampleRate != rate || wav.channels.empty())
                return;
            hits[name] = wav.channels[0];
        }

        const auto add = [] (Signal& mix, const Signal& hit, double seconds, float gain)
        {
            const auto start = (size_t) std::llround (seconds * rate);
            // The second condition cuts hits off at the end of the mix. The last bar starts at
            // 178.25 s, so its eighth hi-hat falls at 180.0 s, sample 8640000, which equals the
            // mix size, and adds nothing.
            for (size_t i = 0; i < hit.size() && start + i < mix.size(); ++i)
                mix[start + i] += gain * hit[i];
        };

        const double beat = 0.5;
        x.assign ((size_t) (180.0 * rate), 0.0f);
        Signal agogo (x.size(), 0.0f);
        for (int bar = 0; bar < 90; ++bar)
        {
            const double t0 = 0.25 + bar * 4 * beat;
            const float accent = 0.85f + 0.05f * (float) (bar % 4);
            add (x, hits[bar % 2 ? "Kick-2" : "Kick-3"], t0, accent);
            add (x, hits["Kick-2"], t0 + 2.5 * beat, 0.8f);
            add (x, hits["Snare-2"], t0 + beat, 0.9f);
            // This hit comes 0, 7 or 14 ms late in turn, so successive bars are not exact repeats
            // of each other.
            add (x, hits["Snare-2"], t0 + 3 * beat + 0.007 * (bar % 3), accent);
            for (int e = 0; e < 8; ++e)
                add (x, hits[e % 2 ? "HiHatClosed-1" : "HiHatClosed-2"], t0 + e * 0.5 * beat, e % 2 ? 0.45f : 0.7f);
            // The agogo goes into its own buffer because only y gets it; x must not contain the
            // bleed.
            for (int e = 0; e < 3; ++e)
                add (agogo, hits["AgogoLow-2"], t0 + 0.75 * beat + e * 1.25 * beat, 0.8f);
        }

        y.assign (x.size(), 0.0f);
        float state = 0.0f;
        // Starting at 37 keeps i - 37 from wrapping below zero; the first 37 samples of y stay
        // silent.
        for (size_t i = 37; i < x.size(); ++i)
        {
            // One-pole low-pass: an impulse comes out as 0.5, 0.25, 0.125 and so on. It delays low
            // frequencies by about one sample on top of the 37.
            state += 0.5f * (x[i - 37] - state);
            y[i] = -0.8f * state + 0.1f * agogo[i];
        }
    }

    Signal x, y;
};

const ThreeMinutePair& material()
{
    static const ThreeMinutePair pair;
    return pair;
}

// The returned reader holds a reference, so the signal must outlive it. A request outside the
// signal returns false and leaves out untouched.
auto readerOf (const Signal& s)
{
    return [&s] (std::int64_t start, std::int32_t length, std::vector<float>& out)
    {
        if (start < 0 || start + length > (std::int64_t) s.size())
            return false;
        out.assign (s.begin() + start, s.begin() + start + length);
        return true;
    };
}

/** The strongest lag of the phase transform of the whole cross spectrum
    within +-20 ms, in whole samples (positive: y later). */
long wholeSignalPhatLag (const std::vector<std::complex<double>>& cross, size_t length)
{
    const auto range = (long) std::ceil (0.02 * rate);
    long best = 0;
    // Starting below any magnitude lets the first lag win even on silence; as ties keep the
    // earlier lag, an all-zero input gives -960.
    double bestValue = -1.0;
    for (long j = -range; j <= range; ++j)
    {
        // The input is the correlation already transformed back to time, where negative lags wrap
        // to the end: j = -1 reads index length - 1. The magnitude is compared because an inverted
        // copy gives a negative peak.
        const double v = std::abs (cross[(size_t) ((j + (long) length) % (long) length)].real());
        if (v > bestValue)
        {
            bestValue = v;
            best = j;
        }
    }
    return best;
}
} // namespace

// One pair of 3-minute tracks measured the way the engine measures it: every
// analysis window of the common range, the attack cross-check and its sum
// scores. CPU time of all threads.
static void BM_PairMeasureThreeMinutes (benchmark::State& state)
{
    const auto& pair = material();
    if (pair.x.empty())
    {
        state.SkipWithError ("needs the hydrogen-drumkits package");
        return;
    }
    kvn::SongWindows windows;
    for (const auto& w : kvn::chooseAnalysisWindows (0, (std::int64_t) pair.x.size(), rate))
        windows.emplace_back (w.windowStart, w.windowLength);
    const kvn::live::ObjSpan span{ 0, 0, (std::int64_t) pair.x.size() };
    for (auto _ : state)
    {
        const auto r = kvn::live::analyseObjectPairAtk (span, span, rate, windows, readerOf (pair.x), readerOf (pair.y));
        benchmark::DoNotOptimize (r.result.lag);
        state.counters["lag"] = r.result.lag;
    }
}
// The iteration count is fixed at two, so the library does not search for one with these long
// runs.
BENCHMARK (BM_PairMeasureThreeMinutes)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations (2);

static size_t yardstickLength (size_t n)
{
    return kvn::bench::gccPhatLength (n, (long) std::ceil (0.02 * rate));
}

// The yardstick: a plain GCC-PHAT over the whole of both signals with real
// transforms at the shortest length the +-20 ms search needs, with the
// module's own transform.
static void BM_WholeSignalGccPhatOwnFft (benchmark::State& state)
{
    const auto& pair = material();
    if (pair.x.empty())
    {
        state.SkipWithError ("needs the hydrogen-drumkits package");
        return;
    }
    std::vector<std::complex<double>> z, half;
    std::vector<double> correlation;
    for (auto _ : state)
    {
        state.counters["lag"] = (double) kvn::bench::wholeSignalGccPhatLag (pair.x.data(), pair.y.data(), pair.x.size(),
                                                                            (long) std::ceil (0.02 * rate), z, half, correlation);
        state.counters["points"] = (double) correlation.size();
    }
}
BENCHMARK (BM_WholeSignalGccPhatOwnFft)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations (2);

#if KVN_BENCH_FFTW
// The same GCC-PHAT with FFTW's real transforms at the same length.
static void BM_WholeSignalGccPhatFftw (benchmark::State& state)
{
    const auto& pair = material();
    if (pair.x.empty())
    {
        state.SkipWithError ("needs the hydrogen-drumkits package");
        return;
    }
    const int length = (int) yardstickLength (pair.x.size());
    auto* real = fftw_alloc_real ((size_t) length);
    auto* spectrumX = fftw_alloc_complex ((size_t) length / 2 + 1);
    auto* spectrumY = fftw_alloc_complex ((size_t) length / 2 + 1);
    // Plans are tied to these arrays. Both forward plans read the same real buffer, and the
    // inverse writes its result there.
    auto forwardX = fftw_plan_dft_r2c_1d (length, real, spectrumX, FFTW_ESTIMATE);
    auto forwardY = fftw_plan_dft_r2c_1d (length, real, spectrumY, FFTW_ESTIMATE);
    auto inverse = fftw_plan_dft_c2r_1d (length, spectrumX, real, FFTW_ESTIMATE);
    std::vector<std::complex<double>> correlation ((size_t) length);
    for (auto _ : state)
    {
        for (const auto& [signal, plan] : { std::pair{ &pair.x, forwardX }, std::pair{ &pair.y, forwardY } })
        {
            // Clears the zero padding as well as the signal part, since the previous inverse
            // transform left its output in this buffer.
            std::fill (real, real + length, 0.0);
            for (size_t i = 0; i < signal->size(); ++i)
                real[i] = (*signal)[i];
            fftw_execute (plan);
        }
        for (int k = 0; k <= length / 2; ++k)
        {
            const std::complex<double> a (spectrumX[k][0], spectrumX[k][1]), b (spectrumY[k][0], spectrumY[k][1]);
            // Conjugating the first spectrum puts the peak at a positive lag when y is later.
            const auto cross = std::conj (a) * b;
            const double magnitude = std::abs (cross);
            // A bin with no energy becomes zero; dividing by its magnitude would give NaN and
            // spread through the whole inverse.
            const auto g = magnitude > 0.0 ? cross / magnitude : std::complex<double>();
            spectrumX[k][0] = g.real();
            spectrumX[k][1] = g.imag();
        }
        // FFTW does not normalise, so the values are larger by a factor of length, which leaves
        // the position of the peak unchanged. The transform may overwrite spectrumX, which the
        // next iteration fills anew.
        fftw_execute (inverse);
        const auto range = (int) std::ceil (0.02 * rate);
        // Copies only the 1921 lags from -960 to 960 that the peak search reads.
        for (int j = -range; j <= range; ++j)
            correlation[(size_t) ((j + length) % length)] = real[(j + length) % length];
        state.counters["lag"] = (double) wholeSignalPhatLag (correlation, (size_t) length);
    }
    fftw_destroy_plan (forwardX);
    fftw_destroy_plan (forwardY);
    fftw_destroy_plan (inverse);
    fftw_free (real);
    fftw_free (spectrumX);
    fftw_free (spectrumY);
}
BENCHMARK (BM_WholeSignalGccPhatFftw)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations (2);
#endif
