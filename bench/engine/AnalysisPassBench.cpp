// The whole analysis pass of a project of eight three-minute tracks (a
// recorded drum kit heard by eight microphones: delayed, inverted and
// filtered copies with another player bleeding in), run through the
// product's document controller on the host simulation: the time per track
// pair, the CPU time of the whole process and the peak memory of each run.
#include "../../tests/dsp/TestSignals.h"
#include "ara/DocumentController.h"
#include "engine/core/SourceReadingState.h"
#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/host/AraHost.h"
#include "platform/os/AppDataFolder.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace
{
using namespace kvn;

class PassBenchFactoryConfig : public ara::FactoryConfigFor<DocumentController>
{
public:
    const char* getFactoryID() const noexcept override { return "com.dranmoore.korvane.bench.pass"; }
    const char* getPlugInName() const noexcept override { return "korvane"; }
    const char* getManufacturerName() const noexcept override { return "Dranmoore"; }
    const char* getInformationURL() const noexcept override { return ""; }
    const char* getVersion() const noexcept override { return "1.0.1"; }
    const char* getDocumentArchiveID() const noexcept override { return "com.dranmoore.korvane.bench.pass.1"; }
};

const ara::ARAFactory& passBenchFactory()
{
    static const PassBenchFactoryConfig config;
    static const ara::PlugInEntry entry (config);
    return *entry.getFactory();
}

constexpr double rate = 48000.0;
constexpr int trackCount = 8;

/** Three minutes of a rock beat from the kit's hits and an agogo line. */
void drumsAndAgogo (std::vector<float>& drums, std::vector<float>& agogo)
{
    const std::string kit = "/usr/share/hydrogen/data/drumkits/ForzeeStereo/";
    const auto kick = testing::readWav (kit + "Kick-2.wav");
    const auto snare = testing::readWav (kit + "Snare-2.wav");
    const auto hat = testing::readWav (kit + "HiHatClosed-1.wav");
    const auto bell = testing::readWav (kit + "AgogoLow-2.wav");
    drums.assign ((size_t) (180.0 * rate), 0.0f);
    agogo.assign (drums.size(), 0.0f);
    if (kick.channels.empty() || snare.channels.empty() || hat.channels.empty() || bell.channels.empty())
        return;
    const auto add = [] (std::vector<float>& out, const testing::WavFile& hit, double seconds, float gain)
    {
        const auto start = (size_t) std::llround (seconds * rate);
        for (size_t i = 0; i < hit.channels[0].size() && start + i < out.size(); ++i)
            out[start + i] += gain * hit.channels[0][i];
    };
    for (int step = 0; step * 0.25 < 180.0; ++step)
    {
        const double t = step * 0.25;
        add (drums, hat, t, 0.3f + 0.05f * (float) (step % 4));
        if (step % 4 == 0)
            add (drums, kick, t, 0.8f);
        if (step % 4 == 2)
            add (drums, snare, t, 0.7f);
        if (step % 5 == 3)
            add (agogo, bell, t + 0.09, 0.6f);
    }
}

/** One microphone: the drums d samples late, with polarity, a one-pole
    low-pass and some agogo. */
juce::AudioBuffer<float> microphone (const std::vector<float>& drums, const std::vector<float>& agogo, int delay, float gain,
                                     double cornerHz, float bleed)
{
    juce::AudioBuffer<float> out (1, (int) drums.size());
    const double a = cornerHz > 0.0 ? std::exp (-2.0 * M_PI * cornerHz / rate) : 0.0;
    double state = 0.0;
    auto* y = out.getWritePointer (0);
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const int j = i - delay;
        const double x = j >= 0 && j < (int) drums.size() ? gain * drums[(size_t) j] : 0.0;
        state = (1.0 - a) * x + a * state;
        y[i] = (float) state + bleed * agogo[(size_t) i];
    }
    return out;
}

struct PassProject
{
    PassProject()
        : logFolder (std::filesystem::temp_directory_path() / "kvn-pass-bench")
        , host (passBenchFactory())
    {
        std::vector<float> drums, agogo;
        drumsAndAgogo (drums, agogo);
        host.createDocumentController ("Bench");
        {
            const ara::host::AraHost::ScopedEdit edit (host);
            for (int t = 0; t < trackCount; ++t)
            {
                const auto track = host.addTrack ("Mic " + juce::String (t + 1));
                auto samples = microphone (drums, agogo, 11 * t + (t % 3), t % 3 == 1 ? -0.8f : 0.8f, t % 2 == 1 ? 3000.0 + 500.0 * t : 0.0,
                                           t % 4 == 3 ? 0.15f : 0.0f);
                const auto modification = host.addAudioModification (
                    host.addAudioSource ("mic" + juce::String (t + 1) + ".wav", std::move (samples), rate, "mic-" + juce::String (t + 1)));
                host.addPlaybackRegion (modification, track, { 0.0, 180.0, 0.0 });
            }
        }
        // Passes start only when the benchmark asks for one.
        auto& engine = host.getSpecialisation<DocumentController>()->engine;
        const juce::ScopedLock lock (engine.mainLock);
        // A walk's request waits ten minutes; the benchmark's own (time 0) is due at once.
        engine.quietPeriodMs = 600000;
    }

    /** One pass on the engine thread, asked for as a user does; returns when
        the engine is at rest again. */
    void runPass()
    {
        auto& e = engine();
        {
            const juce::ScopedLock lock (e.mainLock);
            e.analysisRequested = true;
            e.requestTimeMs = 0;
            e.analysedOnce = false;
        }
        if (!e.isThreadRunning())
            e.startThread (juce::Thread::Priority::low);
        e.notify();
        for (;;)
        {
            {
                const juce::ScopedLock lock (e.mainLock);
                if (e.analysedOnce && !e.analysisRunning && !e.analysisRequested && !e.busy.load())
                    return;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    ~PassProject() { host.teardown(); }

    AlignmentEngine& engine() { return host.getSpecialisation<DocumentController>()->engine; }

    /** Every object unread and every cache empty, as in a new project. */
    void forget()
    {
        auto& e = engine();
        const juce::ScopedLock lock (e.mainLock);
        for (auto& [region, s] : e.objects)
        {
            s.loaded = false;
            s.readComplete = false;
            s.lastContentKey = 0;
            resetSpectralForComparePass (s);
        }
        const juce::ScopedLock cacheLock (e.pairCacheLock);
        e.pairCache.clear();
        e.coarsePairCache.clear();
        e.earlierPairCache.clear();
        e.phaseMeasureCache.clear();
        e.spectralDelayCache.clear();
        e.objectCache.clear();
        e.thumbnails.clear();
        e.analysedOnce = false;
    }

    os::ScopedAppDataFolder logFolder;
    ara::host::AraHost host;
};

double statusMegabytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    const std::string name (field);
    for (std::string line; std::getline (status, line);)
        if (line.rfind (name, 0) == 0)
            return std::stod (line.substr (name.size())) / 1024.0;
    return 0.0;
}

/** Starts a new peak: the kernel's high-water mark of the resident memory
    is set back to what is resident now (Linux clear_refs 5). */
void resetPeakResident()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

void BM_AnalysisPassEightTracksOfThreeMinutes (benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    PassProject project;
    double peak = 0.0, peakAboveStart = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        project.forget();
        resetPeakResident();
        const double start = statusMegabytes ("VmRSS:");
        state.ResumeTiming();
        project.runPass();
        state.PauseTiming();
        // The peak of this run alone, not of the process's life.
        const double runPeak = statusMegabytes ("VmHWM:");
        peak = std::max (peak, runPeak);
        peakAboveStart = std::max (peakAboveStart, runPeak - start);
        state.ResumeTiming();
    }
    const double pairs = trackCount * (trackCount - 1) / 2.0;
    state.counters["trackPairs"] = pairs;
    state.counters["secondsPerTrackPair"] =
        benchmark::Counter (pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["runPeakMiB"] = peak;
    state.counters["runPeakAboveStartMiB"] = peakAboveStart;
}
BENCHMARK (BM_AnalysisPassEightTracksOfThreeMinutes)->Unit (benchmark::kSecond)->Iterations (2)->MeasureProcessCPUTime()->UseRealTime();
} // namespace
