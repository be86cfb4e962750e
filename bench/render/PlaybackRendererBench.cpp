// One stereo region at 48 kHz played through the real playback renderer in
// 256-sample blocks, with a fractional delay and a 2049-tap phase filter on
// both channels; and the phase filter alone, partitioned against direct.

#include "dsp/PhaseFir.h"
#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/host/AraHost.h"
#include "platform/ara/host/BoundInstanceProcessor.h"
#include "render/PartitionedConvolver.h"
#include "render/PlaybackRenderer.h"
#include "render/RenderParams.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <random>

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

/** Prepares its renderer for offline blocks; the benchmark drives the
    renderer's blocks itself. */
class BenchProcessor : public ara::host::BoundInstanceProcessor
{
public:
    BenchProcessor()
        : BoundInstanceProcessor ("bench")
    {
    }
    void prepareToPlay (double rate, int block) override
    {
        prepareToPlayForARA (rate, block, 2, getProcessingPrecision(), ara::ARARenderer::AlwaysNonRealtime::yes);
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

void BM_PlaybackRendererStereoDelayAndFilter (benchmark::State& state)
{
    static const BenchFactoryConfig config;
    static const ara::PlugInEntry entry (config);
    installPlaybackRendering();
    ara::host::AraHost host (*entry.getFactory());
    host.createDocumentController ("Bench");
    auto& controller = *host.getSpecialisation<DocumentController>();
    controller.engine.stopEngineThread();
    controller.engine.quietPeriodMs = std::numeric_limits<std::uint32_t>::max();

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const int seconds = 20;
    juce::AudioBuffer<float> samples (2, (int) rate * seconds);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples.getNumSamples(); ++i)
            samples.setSample (c, i, dist (rng));
    const auto source = host.addAudioSource ("noise", samples, rate, "noise-id");
    const auto mod = host.addAudioModification (source);
    const auto track = host.addTrack ("Track");
    const auto region = host.addPlaybackRegion (mod, track, { 0.0, (double) seconds, 0.0 }, "noise");
    const auto instance = host.addInstance (std::make_unique<BenchProcessor>(), ara::kARAPlaybackRendererRole, track);
    host.assignTrackToInstance (instance, track);
    host.prepare ({ rate, block, false });

    RegionRenderParams p;
    p.delay0 = 12.37;
    p.delay1 = 9.81;
    p.polarity1 = -1;
    p.fir0 = randomFir (1);
    p.fir1 = randomFir (2);
    {
        const juce::ScopedLock lock (controller.engine.mainLock);
        controller.engine.renderSnapshot[host.getPlugInRegion (region)] = p;
        controller.engine.renderFrozen = true;
    }

    auto* renderer = host.getExtension (instance).getPlaybackRenderer<PlaybackRenderer>();
    juce::AudioBuffer<float> buffer (2, block);
    const auto hostSignal = host.renderTrackMix (track, 0, samples.getNumSamples());
    std::int64_t position = 0;
    for (auto _ : state)
    {
        if (position + block > samples.getNumSamples() - block)
            position = 0;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, hostSignal, c, (int) position, block);
        juce::AudioPlayHead::PositionInfo info;
        info.setTimeInSamples (position);
        info.setIsPlaying (true);
        renderer->processBlock (buffer, juce::AudioProcessor::Realtime::no, info);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
        position += block;
    }
    renderer->drainMessages();
    // The share of one core one stereo track takes: block time over block duration.
    state.counters["core_percent"] =
        benchmark::Counter ((double) block / rate / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    host.teardown();
}
BENCHMARK (BM_PlaybackRendererStereoDelayAndFilter)->Unit (benchmark::kMicrosecond);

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
