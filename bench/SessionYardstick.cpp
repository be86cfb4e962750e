// korvane-yardstick FILE.wav ...: the plainest whole-signal alignment of a
// session, as a yardstick for the analysis: for every pair of files a
// GCC-PHAT over the whole of both first channels with real transforms (one
// transform of x + i*y at the shortest length that holds a +-20 ms
// correlation without wrapping, the whitened cross spectrum, one real
// inverse), on one thread. Prints each pair's lag and the process's CPU
// seconds and peak memory.
#include "../tests/dsp/TestSignals.h"
#include "WholeSignalGccPhat.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace
{
double cpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1e-6 * (double) t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

} // namespace

int main (int argc, char** argv)
{
    std::vector<std::vector<float>> signals;
    double rate = 0.0;
    for (int i = 1; i < argc; ++i)
    {
        auto wav = kvn::testing::readWav (argv[i]);
        if (wav.channels.empty())
        {
            std::fprintf (stderr, "cannot read %s (16- or 24-bit PCM or 32-bit float WAV)\n", argv[i]);
            return 2;
        }
        rate = wav.sampleRate;
        signals.push_back (std::move (wav.channels[0]));
    }
    if (signals.size() < 2)
    {
        std::fprintf (stderr, "usage: korvane-yardstick FILE.wav FILE.wav [FILE.wav ...]\n");
        return 2;
    }

    const double start = cpuSeconds();
    const auto range = (long) std::ceil (0.02 * rate);
    std::vector<std::complex<double>> z, half;
    std::vector<double> correlation;
    int pairs = 0;
    for (size_t a = 0; a < signals.size(); ++a)
        for (size_t b = a + 1; b < signals.size(); ++b)
        {
            // The shorter file is read as continuing in silence.
            auto x = signals[a], y = signals[b];
            const auto n = std::max (x.size(), y.size());
            x.resize (n, 0.0f);
            y.resize (n, 0.0f);
            const auto lag = kvn::bench::wholeSignalGccPhatLag (x.data(), y.data(), n, range, z, half, correlation);
            std::printf ("pair %s %s lag %ld\n", argv[a + 1], argv[b + 1], lag);
            ++pairs;
        }
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    std::printf ("yardstick: %d pair(s), cpu %.2f s, peak %.0f MiB\n", pairs, cpuSeconds() - start, (double) usage.ru_maxrss / 1024.0);
    return 0;
}
