// Stereo regions at 48 kHz played through the real playback renderer in
// 256-sample blocks, with a fractional delay and a 2049-tap phase filter on
// both channels: one track offline and in real time, eight tracks on eight
// threads at once, tracks played at the pace of an audio device through
// regions longer than the read-ahead ring while their parameters change; and
// the phase filter alone, partitioned against direct.

#include "dsp/PhaseFir.h"
#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/host/AraHost.h"
#include "platform/ara/host/BoundInstanceProcessor.h"
#include "render/PartitionedConvolver.h"
#include "render/PlaybackRenderer.h"
#include "render/RenderParams.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace kvn;

class BenchFactoryConfig : public ara::FactoryConfigFor<DocumentController>
{
public:
    const char* getFactoryID() const noexcept override { return "com.dranmoore.korvane.bench.render"; }
    const char* getPlugInName() const noexcept override { return "korvane"; }
    const char* getManufacturerName() const noexcept override { return "Dranmoore"; }
    const char* getInformationURL() const noexcept override { return ""; }
    const char* getVersion() const noexcept override { return "1.0.1"; }
    const char* getDocumentArchiveID() const noexcept override { return "com.dranmoore.korvane.bench.render.1"; }
};

/** Prepares its renderer for real-time or offline blocks as the host's
    settings say; the benchmark drives the renderer's blocks itself. */
class BenchProcessor : public ara::host::BoundInstanceProcessor
{
public:
    BenchProcessor()
        : BoundInstanceProcessor ("bench")
    {
    }
    void prepareToPlay (double rate, int block) override
    {
        prepareToPlayForARA (rate, block, 2, getProcessingPrecision(),
                             isNonRealtime() ? ara::ARARenderer::AlwaysNonRealtime::yes : ara::ARARenderer::AlwaysNonRealtime::no);
    }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

std::shared_ptr<const PhaseFir> randomFir (unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, 0.02f);
    auto fir = std::make_shared<PhaseFir>();
    fir->taps.resize ((size_t) PhaseFir::tapCount);
    for (auto& t : fir->taps)
        t = dist (rng);
    fir->taps[(size_t) PhaseFir::centreTap] = 1.0f;
    return fir;
}

constexpr double rate = 48000.0;
constexpr int block = 256;

/** The ids of the process's threads. */
std::set<std::string> threadIds()
{
    std::set<std::string> ids;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task", error))
        ids.insert (task.path().filename().string());
    return ids;
}

/** CPU time so far of these threads of the process, in seconds (from the
    first figure of each one's schedstat: nanoseconds spent running). */
double threadsCpuSeconds (const std::set<std::string>& ids)
{
    double seconds = 0.0;
    for (const auto& id : ids)
    {
        std::ifstream schedstat ("/proc/self/task/" + id + "/schedstat");
        double nanoseconds = 0.0;
        if (schedstat >> nanoseconds)
            seconds += 1e-9 * nanoseconds;
    }
    return seconds;
}

/** Stereo tracks of noise, one region each (three seconds unless asked
    otherwise), played through their own renderers with a fractional delay
    and a 2049-tap phase filter on both channels. In real time every track's
    file is read through its head cache and ring, whose first four seconds
    are filled before the blocks start: a region of three seconds the ring
    holds whole, so every block is the real-time path without a miss; a
    longer one has the read-ahead thread refill the ring as it plays. */
class RenderSession
{
public:
    RenderSession (int tracks, bool realtime, int lengthSeconds = 3)
        : length ((int) rate * lengthSeconds)
    {
        installPlaybackRendering();
        host.createDocumentController ("Bench");
        auto& controller = *host.getSpecialisation<DocumentController>();
        controller.engine.stopEngineThread();
        controller.engine.quietPeriodMs = std::numeric_limits<std::uint32_t>::max();

        std::mt19937 rng (3);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int t = 0; t < tracks; ++t)
        {
            juce::AudioBuffer<float> samples (2, length);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    samples.setSample (c, i, dist (rng));
            const auto source = host.addAudioSource ("noise", samples, rate, "noise-" + juce::String (t));
            const auto mod = host.addAudioModification (source);
            const auto track = host.addTrack ("Track " + juce::String (t));
            regions.push_back (host.addPlaybackRegion (mod, track, { 0.0, (double) length / rate, 0.0 }, "noise"));
            const auto instance = host.addInstance (std::make_unique<BenchProcessor>(), ara::kARAPlaybackRendererRole, track);
            host.assignTrackToInstance (instance, track);
            hostSignals.push_back (host.renderTrackMix (track, 0, length));
            instances.push_back (instance);
            sources.push_back (source);
        }
        // The parameters are in force before the prepare, so every block
        // plays them even when a renderer's try of the engine's lock finds
        // another renderer in it.
        RegionRenderParams p;
        p.delay0 = 12.37;
        p.delay1 = 9.81;
        p.polarity1 = -1;
        p.fir0 = randomFir (1);
        p.fir1 = randomFir (2);
        {
            const juce::ScopedLock lock (controller.engine.mainLock);
            for (const auto r : regions)
                controller.engine.renderSnapshot[host.getPlugInRegion (r)] = p;
            controller.engine.renderFrozen = true;
        }
        const auto threadsBefore = threadIds();
        host.prepare ({ rate, block, realtime });
        // The threads the prepare starts, but for the timer thread, are the
        // renderers' read-ahead threads. Their name is longer than the system
        // takes, so it cannot tell them.
        for (const auto& id : threadIds())
        {
            std::ifstream comm ("/proc/self/task/" + id + "/comm");
            std::string name;
            std::getline (comm, name);
            if (threadsBefore.count (id) == 0 && name != "JUCE Timer")
                readAheadThreads.insert (id);
        }
        for (size_t t = 0; t < instances.size(); ++t)
        {
            renderers.push_back (host.getExtension (instances[t]).getPlaybackRenderer<PlaybackRenderer>());
            if (realtime)
                if (auto* cache = renderers.back()->getHeadCache (host.getPlugInSource (sources[t])))
                {
                    const auto until = juce::Time::getMillisecondCounter() + 20000;
                    const auto first = std::min (length, (int) rate * 4);
                    while (!cache->getRing().holds (0, first) && juce::Time::getMillisecondCounter() < until)
                        host.runMessageLoop (1, false);
                    filled = filled && cache->getRing().holds (0, first);
                    rings.push_back (&cache->getRing());
                }
        }
        buffers.resize (instances.size());
        for (auto& b : buffers)
            b.setSize (2, block);
        positions.assign (instances.size(), 0);
        this->realtime = realtime;
    }
    ~RenderSession()
    {
        for (auto* r : renderers)
            r->drainMessages();
        host.teardown();
    }

    /** One block of one track, from its host signal in place. */
    void renderBlock (size_t track)
    {
        auto& position = positions[track];
        if (position + block > length)
            position = 0;
        auto& buffer = buffers[track];
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, hostSignals[track], c, (int) position, block);
        juce::AudioPlayHead::PositionInfo info;
        info.setTimeInSamples (position);
        info.setIsPlaying (true);
        renderers[track]->processBlock (buffer, realtime ? juce::AudioProcessor::Realtime::yes : juce::AudioProcessor::Realtime::no, info);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
        position += block;
    }

    int readMisses() const
    {
        int misses = 0;
        for (auto* r : renderers)
            misses += r->getCounters().readMisses;
        return misses;
    }

    /** The ids of the renderers' read-ahead threads (real time). */
    const std::set<std::string>& readAheadThreadIds() const { return readAheadThreads; }

    /** Blocks of 8192 samples the read-ahead threads have read into the rings. */
    int ringBlocksRead() const
    {
        int blocks = 0;
        for (auto* ring : rings)
            blocks += ring->getBlocksRead();
        return blocks;
    }

    /** New parameters for every region, as an analysis publishes them: a
        delay, polarity and phase filters of their own for each round (each
        crossfaded over 40 ms by the renderers). Then the message thread's
        work: the renderers' queued lines written and retired filters freed. */
    void changeParameters (int round)
    {
        auto& controller = *host.getSpecialisation<DocumentController>();
        RegionRenderParams p;
        p.delay0 = 12.37 + 0.25 * (round % 7);
        p.delay1 = 9.81 - 0.5 * (round % 3);
        p.polarity1 = round % 2 == 0 ? -1 : 1;
        p.fir0 = randomFir ((unsigned) (2 * round + 11));
        p.fir1 = randomFir ((unsigned) (2 * round + 12));
        {
            const juce::ScopedLock lock (controller.engine.mainLock);
            for (const auto r : regions)
                controller.engine.renderSnapshot[host.getPlugInRegion (r)] = p;
        }
        for (auto* r : renderers)
            r->drainMessages();
    }

    size_t size() const { return renderers.size(); }
    /** Whether every ring held its whole region before the blocks started. */
    bool isFilled() const { return filled; }

private:
    const int length;
    static const ara::ARAFactory& factory()
    {
        static const BenchFactoryConfig config;
        static const ara::PlugInEntry entry (config);
        return *entry.getFactory();
    }

    // The renderers' timers and the read-ahead's reader releases need a message loop.
    juce::ScopedJuceInitialiser_GUI messageManager;
    ara::host::AraHost host{ factory() };
    std::vector<int> regions, instances, sources;
    std::vector<juce::AudioBuffer<float>> hostSignals, buffers;
    std::vector<PlaybackRenderer*> renderers;
    std::vector<const ReadAheadReader*> rings;
    std::set<std::string> readAheadThreads;
    std::vector<std::int64_t> positions;
    bool realtime = false;
    bool filled = true;
};

/** CPU time of the calling thread, in seconds. */
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

/** The share of one core one stereo track takes: block time over block duration. */
benchmark::Counter corePercent (double tracks = 1.0)
{
    return benchmark::Counter (tracks * (double) block / rate / 100.0,
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** Arg 0: offline (the host's reader, waited for), 1: real time (head cache and ring). */
void BM_PlaybackRendererStereoDelayAndFilter (benchmark::State& state)
{
    RenderSession session (1, state.range (0) != 0);
    if (!session.isFilled())
        state.SkipWithError ("the ring did not fill in 20 s");
    for (auto _ : state)
        session.renderBlock (0);
    state.counters["core_percent"] = corePercent();
    state.counters["read_misses"] = session.readMisses();
}
// A fixed count of blocks (16 s of audio): one session per run, not one per
// round of the library's iteration search.
BENCHMARK (BM_PlaybackRendererStereoDelayAndFilter)
    ->Arg (0)
    ->Arg (1)
    ->ArgName ("realtime")
    ->Iterations (3000)
    ->Unit (benchmark::kMicrosecond);

/** Eight tracks on eight audio threads at once; one iteration is one block
    of every track (the threads start together and the round ends with the
    last). core_percent is the round's wall time over the block's duration;
    track_cpu_percent the CPU time one track's block takes while all eight
    play, over the block's duration. */
void BM_EightRenderersInParallel (benchmark::State& state)
{
    RenderSession session (8, state.range (0) != 0);
    if (!session.isFilled())
        state.SkipWithError ("the rings did not fill in 20 s");
    const auto n = (std::ptrdiff_t) session.size();
    std::barrier start (n + 1), done (n + 1);
    std::atomic<bool> stop{ false };
    std::vector<double> cpuSeconds (session.size(), 0.0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < session.size(); ++t)
        threads.emplace_back (
            [&, t]
            {
                for (;;)
                {
                    start.arrive_and_wait();
                    if (stop.load())
                        return;
                    const auto before = threadCpuSeconds();
                    session.renderBlock (t);
                    cpuSeconds[t] += threadCpuSeconds() - before;
                    done.arrive_and_wait();
                }
            });
    for (auto _ : state)
    {
        start.arrive_and_wait();
        done.arrive_and_wait();
    }
    stop = true;
    start.arrive_and_wait();
    for (auto& t : threads)
        t.join();
    double total = 0.0;
    for (const auto s : cpuSeconds)
        total += s;
    state.counters["core_percent"] = corePercent();
    state.counters["track_cpu_percent"] =
        state.iterations() > 0 ? 100.0 * total / ((double) state.iterations() * (double) session.size()) / ((double) block / rate) : 0.0;
    state.counters["read_misses"] = session.readMisses();
}
BENCHMARK (BM_EightRenderersInParallel)
    ->Arg (0)
    ->Arg (1)
    ->ArgName ("realtime")
    ->Iterations (1500)
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime();

/** Arg: tracks. Real-time blocks at the pace of an audio device (each one
    starts when the device would ask for it) on one audio thread, through
    regions of 20 s, longer than the rings' six seconds, so that the
    read-ahead threads refill the rings as the play position moves on; new
    parameters and filters for every region every quarter of a second. One
    iteration is one block of every track. core_percent: the audio thread's
    CPU time per block over the block's duration (the parameter hand-over on
    the message thread not included), track_core_percent that per track;
    read_ahead_cpu_percent: the CPU time of
    the read-ahead threads over the time played, in percent of one core. */
void BM_RealTimePlaybackWithRefillsAndChanges (benchmark::State& state)
{
    const int tracks = (int) state.range (0);
    RenderSession session (tracks, true, 20);
    const auto readAheadThreads = session.readAheadThreadIds();
    if (!session.isFilled())
        state.SkipWithError ("the rings did not fill in 20 s");
    const auto blockDuration = std::chrono::duration<double> ((double) block / rate);
    const int blocksPerChange = (int) std::lround (0.25 * rate / block);
    int changes = 0;
    std::int64_t blocks = 0;
    const auto readAheadBefore = threadsCpuSeconds (readAheadThreads);
    const auto ringBefore = session.ringBlocksRead();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        std::this_thread::sleep_until (start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (blocks * blockDuration));
        for (size_t t = 0; t < session.size(); ++t)
            session.renderBlock (t);
        if (++blocks % blocksPerChange == 0)
        {
            state.PauseTiming();
            session.changeParameters (++changes);
            state.ResumeTiming();
        }
    }
    const double played = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    state.counters["core_percent"] = corePercent();
    state.counters["track_core_percent"] = corePercent ((double) tracks);
    state.counters["read_ahead_cpu_percent"] =
        played > 0.0 ? 100.0 * (threadsCpuSeconds (readAheadThreads) - readAheadBefore) / played : 0.0;
    state.counters["read_ahead_threads"] = (double) readAheadThreads.size();
    state.counters["ring_blocks_read"] = session.ringBlocksRead() - ringBefore;
    state.counters["parameter_changes"] = changes;
    state.counters["read_misses"] = session.readMisses();
}
// 16 s of audio (3000 blocks) in 16 s: one session per run.
BENCHMARK (BM_RealTimePlaybackWithRefillsAndChanges)
    ->Arg (1)
    ->Arg (8)
    ->ArgName ("tracks")
    ->Iterations (3000)
    ->Unit (benchmark::kMicrosecond);

void BM_PhaseFilterPartitioned (benchmark::State& state)
{
    const auto fir = randomFir (5);
    PartitionedConvolver convolver;
    convolver.setFilter (fir->taps.data(), (int) fir->taps.size());
    std::vector<float> x (256, 0.25f), y (256);
    for (auto _ : state)
    {
        convolver.process (x.data(), y.data(), 256);
        benchmark::DoNotOptimize (y[0]);
    }
}
BENCHMARK (BM_PhaseFilterPartitioned)->Unit (benchmark::kMicrosecond);

void BM_PhaseFilterDirect (benchmark::State& state)
{
    const auto fir = randomFir (5);
    std::vector<float> x (256 + 2048, 0.25f), y (256);
    for (auto _ : state)
    {
        directFir (fir->taps.data(), (int) fir->taps.size(), x.data(), 256, y.data());
        benchmark::DoNotOptimize (y[0]);
    }
}
BENCHMARK (BM_PhaseFilterDirect)->Unit (benchmark::kMicrosecond);

} // namespace
