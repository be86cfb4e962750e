#include "engine/core/AlignmentEngine.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/PairCaches.h"
#include "engine/regroup/Regroup.h"
#include "platform/os/AppDataFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace
{
using namespace kvn;

template <typename T, int Count>
T* standIn (int index)
{
    static char anchors[Count];
    return reinterpret_cast<T*> (&anchors[index]);
}

RobustResult measured (double lag, double sim, double sharp)
{
    RobustResult r;
    r.lag = lag;
    r.similarity = sim;
    r.sharpness = sharp;
    r.frames = 40;
    r.windows = 30;
    r.strongWindows = 20;
    r.verdict = 2;
    r.weak = 0;
    r.confidence = 0.9;
    r.lagSpread = 0.5;
    return r;
}

/** The 20 ms envelope scan a pair measurement keeps beside its result. */
LagScan keptEnvelopeScan()
{
    LagScan scan;
    scan.scores.assign (241, 0.1);
    scan.windowLags.assign (8, 0);
    scan.windows = 8;
    return scan;
}

/** A project of 32 tracks in four groups of eight and 200 objects: every
    track plays two files in three or four pieces of ten seconds each, every
    pair of tracks of a group is measured, and so is every pair of their
    objects that overlap, with the window records and envelope scan a
    measurement keeps. */
void buildProject (AlignmentEngine& engine)
{
    constexpr int trackCount = 32, objectCount = 200, rate = 48000;
    constexpr std::int64_t pieceLength = 10 * rate;
    std::vector<double> trackDelay (trackCount);
    for (int t = 0; t < trackCount; ++t)
    {
        auto* track = standIn<ara::ARARegionSequence, trackCount> (t);
        engine.matrixTracks.push_back (track);
        auto& state = engine.tracks[track];
        state.name = (t % 8 == 0 ? "Overhead " : "Tom ") + juce::String (t);
        state.settings.group = t / 8;
        trackDelay[(size_t) t] = t % 8 == 0 ? 0.0 : 3.0 * (t % 8) + 0.25 * (t / 8);
    }

    std::vector<std::vector<SourceRecord*>> objectsOf (trackCount);
    for (int k = 0; k < objectCount; ++k)
    {
        const int t = k % trackCount;
        const int piece = k / trackCount;
        const int file = 2 * t + (piece >= 3 ? 1 : 0);
        auto* region = standIn<ara::ARAPlaybackRegion, objectCount> (k);
        auto& o = engine.objects[region];
        o.region = region;
        o.track = engine.matrixTracks[(size_t) t];
        o.audioSource = standIn<ara::ARAAudioSource, 2 * trackCount> (file);
        o.sourceId = "file-" + juce::String (file);
        o.name = "piece " + juce::String (k);
        o.position = piece * pieceLength;
        o.fileStart = (piece % 3) * pieceLength;
        o.length = pieceLength;
        o.fileEnd = o.fileStart + o.length;
        o.sampleRate = rate;
        o.loaded = true;
        o.contentKey = 1000u + (std::uint64_t) k;
        objectsOf[(size_t) t].push_back (&o);
    }

    const auto n = (size_t) trackCount;
    engine.pairMatrix.assign (n * n, RobustResult{});
    const auto scan = keptEnvelopeScan();
    for (int i = 0; i < trackCount; ++i)
        for (int j = i + 1; j < trackCount; ++j)
        {
            if (i / 8 != j / 8)
                continue;
            const double lag = trackDelay[(size_t) j] - trackDelay[(size_t) i];
            engine.pairMatrix[(size_t) i * n + (size_t) j] = measured (lag, 0.7, 18.0);
            for (auto* a : objectsOf[(size_t) i])
                for (auto* b : objectsOf[(size_t) j])
                {
                    if (a->position != b->position)
                        continue;
                    AlignmentEngine::CacheEntry entry{ measured (lag, 0.7, 18.0), {}, scan, {}, {}, {} };
                    for (int w = 0; w < 10; ++w)
                        entry.windows.push_back ({ (double) (a->position + w * rate), GccPeak{ -lag, 1, {}, 0.7, 18.0, 4, {} } });
                    engine.pairCache[fullPairKey (*a, *b)] = entry;
                    engine.pairCache[fullPairKey (*b, *a)] = mirrorCacheEntry (entry);
                }
        }
}

// One regroup of the whole project from known pairs, as a settings change runs it.
void BM_RegroupThirtyTwoTracks (benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("kvn-bench-" + std::to_string (::getpid()));
    const os::ScopedAppDataFolder appData (folder);
    {
        AlignmentEngine engine;
        buildProject (engine);
        for (auto _ : state)
            regroupFromKnownPairs (engine);
        int grouped = 0, placed = 0;
        for (const auto& [track, s] : engine.tracks)
            grouped += s.alignment.inGroup ? 1 : 0;
        for (const auto& [region, o] : engine.objects)
            placed += o.hasObjectDelay ? 1 : 0;
        state.counters["grouped tracks"] = grouped;
        state.counters["placed objects"] = placed;
    }
    std::filesystem::remove_all (folder);
}
BENCHMARK (BM_RegroupThirtyTwoTracks)->Unit (benchmark::kMillisecond);

/** An edited session: every track plays one take of its own file, cut in
    place into `pieces` pieces of six seconds (the cuts at the same song
    positions on every track, as a cut across all tracks makes them), and
    no pair is confident: every pair of tracks and every pair of their
    pieces that overlap is measured as ambiguous, with the window records and
    envelope scan a measurement keeps. */
void buildEditedSession (AlignmentEngine& engine, int trackCount, int pieces)
{
    constexpr int maxTracks = 32, maxPieces = 100, rate = 48000;
    constexpr std::int64_t pieceLength = 6 * rate;
    trackCount = std::min (trackCount, maxTracks);
    pieces = std::min (pieces, maxPieces);
    std::vector<std::vector<SourceRecord*>> objectsOf ((size_t) trackCount);
    for (int t = 0; t < trackCount; ++t)
    {
        auto* track = standIn<ara::ARARegionSequence, maxTracks> (t);
        engine.matrixTracks.push_back (track);
        engine.tracks[track].name = "Mic " + juce::String (t);
        for (int k = 0; k < pieces; ++k)
        {
            auto* region = standIn<ara::ARAPlaybackRegion, maxTracks * maxPieces> (t * maxPieces + k);
            auto& o = engine.objects[region];
            o.region = region;
            o.track = track;
            o.audioSource = standIn<ara::ARAAudioSource, maxTracks> (t);
            o.sourceId = "take-" + juce::String (t);
            o.name = "take " + juce::String (t) + " piece " + juce::String (k);
            o.position = k * pieceLength;
            o.fileStart = k * pieceLength;
            o.length = pieceLength;
            o.fileEnd = o.fileStart + o.length;
            o.sampleRate = rate;
            o.loaded = true;
            o.contentKey = 100000u + (std::uint64_t) (t * maxPieces + k);
            objectsOf[(size_t) t].push_back (&o);
        }
    }

    auto ambiguous = [] (double lag)
    {
        auto r = measured (lag, 0.3, 5.0);
        r.verdict = 1;
        r.strongWindows = 0;
        r.confidence = 0.2;
        r.lagSpread = 40.0;
        return r;
    };
    const auto n = (size_t) trackCount;
    engine.pairMatrix.assign (n * n, RobustResult{});
    const auto scan = keptEnvelopeScan();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
        {
            const double lag = 7.0 * (double) (j - i);
            engine.pairMatrix[i * n + j] = ambiguous (lag);
            for (int k = 0; k < pieces; ++k)
            {
                const auto& a = *objectsOf[i][(size_t) k];
                const auto& b = *objectsOf[j][(size_t) k];
                AlignmentEngine::CacheEntry entry{ ambiguous (lag), {}, scan, {}, {}, {} };
                for (int w = 0; w < 10; ++w)
                    entry.windows.push_back ({ (double) (a.position + w * rate / 2), GccPeak{ -lag, 1, {}, 0.3, 5.0, 4, {} } });
                engine.pairCache[fullPairKey (a, b)] = entry;
                engine.pairCache[fullPairKey (b, a)] = mirrorCacheEntry (entry);
            }
        }
}

/** Piece k of track t of an edited session. */
const SourceRecord& pieceOf (const AlignmentEngine& engine, int t, int k)
{
    for (const auto& [region, o] : engine.objects)
        if (o.track == engine.matrixTracks[(size_t) t] && o.position == k * 6 * 48000)
            return o;
    return engine.objects.begin()->second;
}

/** Stores the measurement of (a, b) as the pair work stores one. */
void storePair (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, const AlignmentEngine::CacheEntry& entry)
{
    {
        const juce::ScopedLock lock (engine.pairCacheLock);
        engine.pairCache[fullPairKey (a, b)] = entry;
        ++engine.pairCacheEdits;
    }
    engine.cachePairResult (a, b, entry, false);
}

// One regroup of an edited session from known pairs (argument: tracks).
void BM_RegroupEditedSession (benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("kvn-bench-" + std::to_string (::getpid()));
    const os::ScopedAppDataFolder appData (folder);
    {
        AlignmentEngine engine;
        buildEditedSession (engine, (int) state.range (0), 100);
        for (auto _ : state)
            regroupFromKnownPairs (engine);
        int grouped = 0;
        for (const auto& [track, s] : engine.tracks)
            grouped += s.alignment.inGroup ? 1 : 0;
        state.counters["grouped tracks"] = grouped;
    }
    std::filesystem::remove_all (folder);
}
BENCHMARK (BM_RegroupEditedSession)->Arg (16)->Arg (32)->Unit (benchmark::kMillisecond);

/** Regroups of an edited session of state.range (0) tracks, each after one
    object pair of two tracks in the middle of the list was stored as the
    pair work stores it: the same pair of pieces in the middle of the take
    measured again, or with newPairs a pair of pieces no measurement holds
    yet (the first piece against one that follows its partner), one more
    for each regroup. */
void regroupAfterStoringAPair (benchmark::State& state, bool newPairs)
{
    const auto folder = std::filesystem::temp_directory_path() / ("kvn-bench-" + std::to_string (::getpid()));
    const os::ScopedAppDataFolder appData (folder);
    {
        AlignmentEngine engine;
        buildEditedSession (engine, (int) state.range (0), 100);
        const int count = (int) engine.matrixTracks.size();
        const auto& a = pieceOf (engine, count / 3, 50);
        AlignmentEngine::CacheEntry stored;
        {
            const juce::ScopedLock lock (engine.pairCacheLock);
            stored = engine.pairCache.at (fullPairKey (a, pieceOf (engine, 2 * count / 3, 50)));
        }
        int next = newPairs ? 51 : 50;
        for (auto _ : state)
        {
            storePair (engine, a, pieceOf (engine, 2 * count / 3, next), stored);
            if (newPairs)
                next = next < 99 ? next + 1 : 51;
            regroupFromKnownPairs (engine);
        }
    }
    std::filesystem::remove_all (folder);
}

// The same regroup after one object pair was measured and stored again
// (argument: tracks): what the regroup before it derived from the other
// pairs holds still.
void BM_RegroupEditedSessionAfterAPairStored (benchmark::State& state)
{
    regroupAfterStoringAPair (state, false);
}
BENCHMARK (BM_RegroupEditedSessionAfterAPairStored)->Arg (32)->Unit (benchmark::kMillisecond);

// The same after an object pair measured for the first time was stored
// (argument: tracks): the caches gain an entry, which the index of their
// entries between the regroup's objects takes in.
void BM_RegroupEditedSessionAfterANewPairStored (benchmark::State& state)
{
    regroupAfterStoringAPair (state, true);
}
BENCHMARK (BM_RegroupEditedSessionAfterANewPairStored)->Arg (32)->Unit (benchmark::kMillisecond);
} // namespace
