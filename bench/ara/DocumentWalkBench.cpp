// The document walk holds the engine's main lock on the message thread while
// the renderers and the window only try it: how long a walk of a large
// project takes, unchanged and with the regroup a removed track causes.
#include "ara/DocumentController.h"
#include "ara/DocumentWalk.h"
#include "engine/core/SourceReadingState.h"
#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/host/AraHost.h"
#include "platform/os/AppDataFolder.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <filesystem>
#include <limits>
#include <memory>

namespace
{
using namespace kvn;

class BenchFactoryConfig : public ara::FactoryConfigFor<DocumentController>
{
public:
    const char* getFactoryID() const noexcept override { return "com.dranmoore.korvane.bench.walk"; }
    const char* getPlugInName() const noexcept override { return "korvane"; }
    const char* getManufacturerName() const noexcept override { return "Dranmoore"; }
    const char* getInformationURL() const noexcept override { return ""; }
    const char* getVersion() const noexcept override { return "1.0.1"; }
    const char* getDocumentArchiveID() const noexcept override { return "com.dranmoore.korvane.bench.walk.1"; }
};

const ara::ARAFactory& benchFactory()
{
    static const BenchFactoryConfig config;
    static const ara::PlugInEntry entry (config);
    return *entry.getFactory();
}

/** 32 tracks of 16 s stereo files with 200 regions between them (6 or 7 a
    track), every object read, with its thumbnail, as after a first pass. */
struct Project
{
    Project()
        : logFolder (std::filesystem::temp_directory_path() / "kvn-walk-bench")
        , host (benchFactory())
    {
        host.createDocumentController ("Bench");
        {
            const ara::host::AraHost::ScopedEdit edit (host);
            int regions = 0;
            for (int t = 0; t < trackCount; ++t)
            {
                const auto track = host.addTrack ("Track " + juce::String (t + 1));
                juce::AudioBuffer<float> samples (2, 48000 * 16);
                samples.clear();
                const auto modification =
                    host.addAudioModification (host.addAudioSource ("take" + juce::String (t) + ".wav", std::move (samples), 48000.0));
                const int count = t < regionCount % trackCount ? regionCount / trackCount + 1 : regionCount / trackCount;
                for (int r = 0; r < count; ++r, ++regions)
                    host.addPlaybackRegion (modification, track, { 2.0 * r, 2.0, 2.0 * r });
            }
        }

        controller = host.getSpecialisation<DocumentController>();
        auto& engine = controller->engine;
        engine.stopEngineThread();
        engine.services = EngineServices{};
        installEngineServices (engine);
        engine.services.runAnalysisPass = nullptr;
        engine.quietPeriodMs = std::numeric_limits<std::uint32_t>::max();

        const juce::ScopedLock lock (engine.mainLock);
        std::uint64_t key = 1;
        for (auto& [region, s] : engine.objects)
        {
            ObjectReadOutcome read;
            read.contentKey = key++;
            read.thumbPeaks.assign (256, 0.5f);
            read.thumbRms.assign (256, 0.25f);
            applySuccessfulRead (s, std::move (read));
            markAnalysisPassEnded (s);
        }
        for (auto& [track, state] : engine.tracks)
            engine.matrixTracks.push_back (track);
        const auto n = engine.matrixTracks.size();
        engine.pairMatrix.assign (n * n, RobustResult{});
        walkDocument (engine, *controller->getDocument(), false, false);
    }

    ~Project() { host.teardown(); }

    static constexpr int trackCount = 32;
    static constexpr int regionCount = 200;

    os::ScopedAppDataFolder logFolder;
    ara::host::AraHost host;
    DocumentController* controller = nullptr;
};

Project& project()
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static Project p;
    return p;
}

void BM_WalkUnchangedDocument (benchmark::State& state)
{
    auto& p = project();
    auto& engine = p.controller->engine;
    for (auto _ : state)
        walkDocument (engine, *p.controller->getDocument(), false, false);
    state.counters["objects"] = (double) engine.objects.size();
    state.counters["tracks"] = (double) engine.tracks.size();
}
BENCHMARK (BM_WalkUnchangedDocument)->Unit (benchmark::kMillisecond);

// A track gone from the results makes the walk cut the pair matrix and
// regroup from the known pairs (every pair of the 32 tracks measured), all
// under the main lock.
void BM_WalkWithRegroupOfKnownPairs (benchmark::State& state)
{
    auto& p = project();
    auto& engine = p.controller->engine;
    auto* gone = reinterpret_cast<ara::ARARegionSequence*> (&p);
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            const juce::ScopedLock lock (engine.mainLock);
            if (engine.matrixTracks.size() == (std::size_t) Project::trackCount)
                engine.matrixTracks.push_back (gone);
            const auto n = engine.matrixTracks.size();
            engine.pairMatrix.assign (n * n, RobustResult{});
            // Every track pair measured: one group of similar tracks a few samples apart.
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = i + 1; j < n; ++j)
                {
                    auto& cell = engine.pairMatrix[i * n + j];
                    cell.lag = (double) j - (double) i;
                    cell.similarity = 0.6;
                    cell.sharpness = 12.0;
                    cell.frames = 40;
                    cell.weak = 0;
                    cell.verdict = 2;
                }
        }
        state.ResumeTiming();
        walkDocument (engine, *p.controller->getDocument(), false, false);
    }
}
BENCHMARK (BM_WalkWithRegroupOfKnownPairs)->Unit (benchmark::kMillisecond);
} // namespace
