// korvane-yardstick FILE.wav ...: the plainest whole-signal alignment of a
// session, as a user would write it, as a yardstick for the analysis: the
// first channel of every file transformed once (FFTW's single-precision real
// transform at the smallest fast length that holds a +-20 ms correlation
// without wrapping), then for every pair of files the whitened cross
// spectrum and one real inverse, on one thread. Prints each pair's lag and
// the process's CPU seconds and peak memory.
#include "../tests/dsp/TestSignals.h"
#include "WholeSignalGccPhat.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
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
    size_t longest = 0;
    for (const auto& s : signals)
        longest = std::max (longest, s.size());
    // The shorter files are read as continuing in silence.
    kvn::bench::SessionGccPhat gcc (longest, range);
    for (const auto& s : signals)
        gcc.add (s.data(), s.size());
    const auto files = signals.size();
    signals.clear();
    signals.shrink_to_fit();
    int pairs = 0;
    for (size_t a = 0; a < files; ++a)
        for (size_t b = a + 1; b < files; ++b)
        {
            std::printf ("pair %s %s lag %ld\n", argv[a + 1], argv[b + 1], gcc.lagOf (a, b));
            ++pairs;
        }
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    std::printf ("yardstick: %d pair(s), transform length %zu, cpu %.2f s, peak %.0f MiB\n", pairs, gcc.transformLength(),
                 cpuSeconds() - start, (double) usage.ru_maxrss / 1024.0);
    return 0;
}
