#include "engine/core/EnginePairWork.h"

#include "dsp/PairAnalysisState.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/AudioReading.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/ModelSourceReader.h"
#include "engine/core/PairCaches.h"
#include "platform/ara/ARAAudioSourceReader.h"
#include "platform/os/Process.h"
#include "shell/Guard.h"
#include "shell/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <set>
#include <thread>

namespace kvn
{

// The two orders of a pair measured apart agree only to rounding: letting
// whichever stage or worker asks first (or the order the host lists the
// tracks in) choose the order made the alignment follow the number of cores,
// timing and track order in the last digits.
bool measuredAsAsked (const SourceRecord& a, const SourceRecord& b) noexcept
{
    if (a.sampleRate != b.sampleRate)
        return true;
    if (a.contentKey != b.contentKey)
        return a.contentKey < b.contentKey;
    return b.position >= a.position;
}

std::uint64_t channelContentKey (std::uint64_t contentKey, int channel) noexcept
{
    // One channel alone is cached apart from the mean of the channels.
    return channel == 0 ? contentKey : contentKey ^ (0x9e3779b97f4a7c15ull * (std::uint64_t) channel);
}

bool readCachedSamples (AlignmentEngine& engine, std::uint64_t contentKey, juce::AudioFormatReader& reader, std::int64_t start,
                        std::int32_t length, SampleBlock& out, int channel)
{
    if (threadStopFlag != nullptr && threadStopFlag->load())
        return false;

    const SampleCache::Key key{ channelContentKey (contentKey, channel), start, length };
    {
        const juce::ScopedLock lock (engine.sampleCacheLock);
        if (auto hit = engine.sampleCache.find (key); hit != nullptr)
        {
            out = std::move (hit);
            return true;
        }
    }

    if (auto* araReader = dynamic_cast<ara::ARAAudioSourceReader*> (&reader);
        araReader != nullptr && araReader->getAudioSource() == nullptr)
        return false;
    std::vector<float> samples;
    if (channel == 0)
    {
        if (!readBlocks (reader, start, (int) length, &samples, nullptr, nullptr))
            return false;
    }
    else
    {
        std::vector<float> left, right;
        if (reader.numChannels < 2 || !readBlocks (reader, start, (int) length, nullptr, &left, &right))
            return false;
        samples = std::move (channel == 1 ? left : right);
    }

    auto read = std::make_shared<const std::vector<float>> (std::move (samples));
    {
        const juce::ScopedLock lock (engine.sampleCacheLock);
        engine.sampleCache.insert (key, read);
    }
    out = std::move (read);
    return true;
}

bool readCachedSamples (AlignmentEngine& engine, std::uint64_t contentKey, juce::AudioFormatReader& reader, std::int64_t start,
                        std::int32_t length, std::vector<float>& out, int channel)
{
    SampleBlock block;
    if (!readCachedSamples (engine, contentKey, reader, start, length, block, channel))
        return false;
    // Copied outside the lock: the other pair workers' look-ups do not wait for it.
    out.assign (block->begin(), block->end());
    return true;
}

int pairMeasureChannel (AlignmentEngine& engine, const SourceRecord& object)
{
    const auto& lr = object.lrResult;
    if (object.channels != 2 || !object.lrAnalysed || lr.verdict != 2 || lr.weak != 0 || !std::isfinite (lr.lag)
        || (std::abs (lr.lag) <= 0.25 && lr.polarity >= 1))
        return 0;
    std::int32_t byHand = 0;
    {
        const juce::ScopedLock lock (engine.mainLock);
        if (const auto it = engine.tracks.find (object.track); it != engine.tracks.end())
            byHand = it->second.settings.lrReferenceChannel;
    }
    if (byHand == 1 || byHand == 2)
        return byHand;
    return lr.lag >= 0.0 ? 1 : 2;
}

SongWindows commonRangeWindows (const SourceRecord& a, const SourceRecord& b)
{
    SongWindows windows;
    if (!isUsableSampleRate (a.sampleRate))
        return windows;
    const auto start = std::max (a.position, b.position);
    const auto end = std::min (a.position + a.length, b.position + b.length);
    for (const auto& w : chooseAnalysisWindows (start, end, a.sampleRate))
        windows.emplace_back (w.windowStart, w.windowLength);
    return windows;
}

std::unique_ptr<juce::AudioFormatReader> AlignmentEngine::openSourceReader (ara::ARAAudioSource* source)
{
    if (source == nullptr)
        return nullptr;
    if (services.makeSourceReader)
        return services.makeSourceReader (source);
    auto reader = std::make_unique<ara::ARAAudioSourceReader> (source);
    if (!reader->isValid())
        return nullptr;
    return reader;
}

bool AlignmentEngine::pairHeardLive (const Source& a, const Source& b) const noexcept
{
    return pairHeardLive (a.track, b.track);
}

bool AlignmentEngine::pairHeardLive (const ara::ARARegionSequence* trackA, const ara::ARARegionSequence* trackB) const noexcept
{
    return liveTrack != nullptr && !liveMask.allHeard && (trackA == liveTrack || trackB == liveTrack);
}

bool AlignmentEngine::heardWindowsOfPair (const Source& a, const Source& b,
                                          std::vector<std::pair<std::int64_t, std::int64_t>>& windows) const
{
    // The compare pass sets liveTrack and liveMask under mainLock; pair
    // workers read them here, so they read them under it too.
    const juce::ScopedLock lock (mainLock);
    if (!pairHeardLive (a, b))
        return false;
    windows.clear();
    if (!isUsableSampleRate (a.sampleRate))
        return true;

    const auto start = std::max (a.position, b.position);
    const auto end = std::min (a.position + a.length, b.position + b.length);
    windows = splitHeardWindows (start, end, a.sampleRate, liveMask, 720);
    if (end - start < (std::int64_t) a.sampleRate)
        return true;

    const auto grid = chooseAnalysisWindows (start, end, a.sampleRate);
    if (windows.empty())
    {
        for (const auto& w : grid)
            windows.emplace_back (w.windowStart, w.windowLength);
        return true;
    }
    for (const auto& w : grid)
    {
        const bool inside =
            std::any_of (liveMask.ranges.begin(), liveMask.ranges.end(),
                         [&] (const auto& r) { return w.windowStart >= r.first && w.windowStart + w.windowLength <= r.second; });
        if (!inside)
            windows.emplace_back (w.windowStart, w.windowLength);
    }
    return true;
}

namespace
{
/** What measuring a pair needs from the model: its two readers and the
    channel each side is measured on. Opened under mainLock (taken here). */
struct OpenedPair
{
    std::unique_ptr<juce::AudioFormatReader> readerA, readerB;
    int channelA = 0, channelB = 0;
};

OpenedPair openPair (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b)
{
    // a and b may be copies taken before the lock was let go: their readers
    // come from the model, never from the copied source pointers.
    OpenedPair opened;
    opened.readerA = openModelSourceReader (engine, a).reader;
    opened.readerB = openModelSourceReader (engine, b).reader;
    opened.channelA = pairMeasureChannel (engine, a);
    opened.channelB = pairMeasureChannel (engine, b);
    return opened;
}

/** Measures an opened pair; takes no lock of the model. */
live::ObjPairResult measureOpenedPair (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, const SongWindows& windows,
                                       const OpenedPair& opened)
{
    const int channelA = opened.channelA;
    const int channelB = opened.channelB;
    // Cached blocks are handed to the pair as they are, without a copy.
    auto reader = [&engine] (const SourceRecord& s, juce::AudioFormatReader* r, int channel) -> SharedSampleReadFn
    {
        return [&engine, &s, r, channel] (std::int64_t start, std::int32_t length, SampleBlock& out)
        { return r != nullptr && readCachedSamples (engine, s.contentKey, *r, start, length, out, channel); };
    };
    // Keyed as the samples are, so that what a window gives alone is
    // measured once for all the pairs its object is in.
    auto features = [&engine, rate = a.sampleRate] (const SourceRecord& s, int channel) -> WindowFeaturesFn
    {
        const auto key = channelContentKey (s.contentKey, channel);
        return [&engine, key, rate] (std::int64_t start, const std::vector<float>& samples)
        {
            return engine.trackFeatureCache.featuresOf ({ key, start, (std::int32_t) samples.size(), rate }, samples.data(), samples.size());
        };
    };
    const auto featuresA = features (a, channelA);
    const auto featuresB = features (b, channelB);
    return live::analyseObjectPair ({ a.position, a.fileStart, a.length }, { b.position, b.fileStart, b.length }, a.sampleRate, windows,
                                    reader (a, opened.readerA.get(), channelA), reader (b, opened.readerB.get(), channelB), &featuresA,
                                    &featuresB);
}

live::ObjPairResult measurePair (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, const SongWindows& windows)
{
    const auto opened = openPair (engine, a, b);
    return measureOpenedPair (engine, a, b, windows, opened);
}

/** A measurement made while a stop was requested rests on reads that the stop
    failed: it is thrown away and its failures do not count as the host's. */
bool discardStopped (AlignmentEngine& engine)
{
    if (!engine.stopFlag.load())
        return false;
    engine.hostReadFailed.exchange (false);
    return true;
}

bool sameWindows (const SongWindows& x, const SongWindows& y)
{
    return x == y;
}

/** Measures the pair over its common range the one way round that
    measuredAsAsked gives and stores both orders; `out` is the entry of (a, b).
    False when a stop discarded the measurement. */
bool measureFullPair (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, AlignmentEngine::CacheEntry& out)
{
    const bool asAsked = measuredAsAsked (a, b);
    const auto& first = asAsked ? a : b;
    const auto& second = asAsked ? b : a;
    const auto result = measurePair (engine, first, second, commonRangeWindows (first, second));
    // The pair's window buffers were allocated and freed on many threads:
    // what their arenas keep free goes back before the next pair.
    os::releaseFreedMemory();
    if (discardStopped (engine))
        return false;
    engine.storePairResult (out, first, second, result, false, 0);
    if (!asAsked)
        out = mirrorCacheEntry (out);
    return true;
}
} // namespace

bool AlignmentEngine::reuseEarlierPairMeasurement (const Source& a, const Source& b, CacheEntry& out)
{
    CacheEntry entry;
    {
        const juce::ScopedLock lock (pairCacheLock);
        if (const auto it = earlierPairCache.find (fullPairKey (a, b)); it != earlierPairCache.end())
            entry = it->second;
        else if (const auto rev = earlierPairCache.find (fullPairKey (b, a)); rev != earlierPairCache.end())
            entry = mirrorCacheEntry (rev->second);
        else
            return false;
        pairCache[fullPairKey (a, b)] = entry;
        ++pairCacheEdits;
        out = entry;
    }
    cachePairResult (a, b, entry, false);
    logLine ("   pair '" + a.name + "' x '" + b.name + "': taken from this session's earlier full measurement (not read again) -> delay "
             + juce::String (entry.result.lag, 3) + " sim " + juce::String (entry.result.similarity, 3));
    return true;
}

template <typename Take>
void AlignmentEngine::visitAnalysedEntry (const Source& a, const Source& b, Take&& take)
{
    SongWindows heard;
    const bool live = heardWindowsOfPair (a, b, heard);
    const auto liveKey = livePairKey (a, b);
    const auto fullKey = fullPairKey (a, b);
    {
        const juce::ScopedLock lock (pairCacheLock);
        if (live)
        {
            if (const auto it = livePairCache.find (liveKey); it != livePairCache.end())
                return take (it->second);
            if (const auto rev = livePairCache.find (livePairKey (b, a)); rev != livePairCache.end())
            {
                ++pairCacheEdits;
                return take (livePairCache[liveKey] = mirrorCacheEntry (rev->second));
            }
        }
        else
        {
            if (const auto it = pairCache.find (fullKey); it != pairCache.end())
                return take (it->second);
            if (const auto rev = pairCache.find (fullPairKey (b, a)); rev != pairCache.end())
            {
                ++pairCacheEdits;
                return take (pairCache[fullKey] = mirrorCacheEntry (rev->second));
            }
            // Entries restored from an archive may carry another window key.
            if (const auto it = findWithAnyWindowKey (pairCache, a.contentKey, b.contentKey, fullKey.distance); it != pairCache.end())
                return take (it->second);
            if (const auto it = findWithAnyWindowKey (pairCache, b.contentKey, a.contentKey, -fullKey.distance); it != pairCache.end())
            {
                ++pairCacheEdits;
                return take (pairCache[fullKey] = mirrorCacheEntry (it->second));
            }
        }
    }

    CacheEntry out;
    if (!live && reuseEarlierPairMeasurement (a, b, out))
        return take (out);

    if (threadInInstantRegroup)
    {
        const juce::ScopedLock lock (pairCacheLock);
        const auto it = coarsePairCache.find (liveKey);
        return take (it != coarsePairCache.end() ? it->second : CacheEntry{});
    }

    if (!live)
    {
        if (!measureFullPair (*this, a, b, out))
            return take (CacheEntry{});
        return take (out);
    }
    const auto result = measurePair (*this, a, b, heard);
    if (discardStopped (*this))
        return take (CacheEntry{});
    storePairResult (out, a, b, result, live, (std::int32_t) heard.size());
    take (out);
}

AlignmentEngine::CacheEntry AlignmentEngine::analyseEntry (const Source& a, const Source& b)
{
    CacheEntry out;
    visitAnalysedEntry (a, b, [&out] (const CacheEntry& entry) { out = entry; });
    return out;
}

RobustResult AlignmentEngine::analyseEntryResult (const Source& a, const Source& b)
{
    RobustResult out;
    visitAnalysedEntry (a, b, [&out] (const CacheEntry& entry) { out = entry.result; });
    return out;
}

void AlignmentEngine::analyseBoth (const Source& a, const Source& b)
{
    SongWindows wAB, wBA;
    const bool liveAB = heardWindowsOfPair (a, b, wAB);
    const bool liveBA = !liveAB && heardWindowsOfPair (b, a, wBA);

    CacheEntry found;
    if (!liveAB && !liveBA && a.sampleRate == b.sampleRate && !findCachedPairResult (a, b, found) && !findCachedPairResult (b, a, found))
    {
        if (reuseEarlierPairMeasurement (a, b, found))
            return;
        measureFullPair (*this, a, b, found);
        return;
    }

    const bool bothLive = heardWindowsOfPair (a, b, wAB) && heardWindowsOfPair (b, a, wBA);
    if (bothLive && a.sampleRate == b.sampleRate && sameWindows (wAB, wBA))
    {
        bool present = false;
        {
            const juce::ScopedLock lock (pairCacheLock);
            present = livePairCache.count (livePairKey (a, b)) != 0 || livePairCache.count (livePairKey (b, a)) != 0;
        }
        if (!present)
        {
            const auto result = measurePair (*this, a, b, wAB);
            if (!discardStopped (*this))
                storePairResult (found, a, b, result, true, (std::int32_t) wAB.size());
            return;
        }
    }
    analyseEntry (a, b);
}

bool AlignmentEngine::fullPairWouldBeMeasured (const Source& a, const Source& b)
{
    SongWindows heard;
    if (threadInInstantRegroup || heardWindowsOfPair (a, b, heard))
        return false;
    const auto key = fullPairKey (a, b);
    const auto reverse = fullPairKey (b, a);
    const juce::ScopedLock lock (pairCacheLock);
    // The look-ups of analyseEntry, in its order: any of them answers without a measurement.
    return pairCache.count (key) == 0 && pairCache.count (reverse) == 0
           && findWithAnyWindowKey (pairCache, a.contentKey, b.contentKey, key.distance) == pairCache.end()
           && findWithAnyWindowKey (pairCache, b.contentKey, a.contentKey, -key.distance) == pairCache.end()
           && earlierPairCache.count (key) == 0 && earlierPairCache.count (reverse) == 0;
}

int AlignmentEngine::measureFullPairsAhead (const std::vector<std::pair<const Source*, const Source*>>& pairs, int workers)
{
    struct Job
    {
        const Source* first = nullptr;
        const Source* second = nullptr;
        SongWindows windows;
        OpenedPair opened;
        std::optional<live::ObjPairResult> result;
    };
    std::vector<Job> jobs;
    std::set<std::pair<FullPairKey, FullPairKey>> queued;
    for (const auto& [a, b] : pairs)
    {
        if (a == nullptr || b == nullptr || !fullPairWouldBeMeasured (*a, *b))
            continue;
        const bool asAsked = measuredAsAsked (*a, *b);
        const auto* first = asAsked ? a : b;
        const auto* second = asAsked ? b : a;
        // Once measured, a pair answers for either order of its objects.
        if (!queued.insert (std::minmax (fullPairKey (*first, *second), fullPairKey (*second, *first))).second)
            continue;
        jobs.push_back ({ first, second, commonRangeWindows (*first, *second), {}, {} });
    }
    workers = std::min (workers, (int) jobs.size());
    if (workers < 2)
        return 0;

    // Opened here, where mainLock may be held: the workers take no lock of the model.
    for (auto& job : jobs)
        job.opened = openPair (*this, *job.first, *job.second);

    std::atomic<int> next{ 0 };
    const auto work = [this, &jobs, &next]
    {
        const ScopedThreadStopFlag stopScope (&stopFlag);
        for (int i = next.fetch_add (1); i < (int) jobs.size(); i = next.fetch_add (1))
        {
            auto& job = jobs[(size_t) i];
            try
            {
                if (!stopFlag.load())
                    job.result = measureOpenedPair (*this, *job.first, *job.second, job.windows, job.opened);
            }
            catch (const std::exception& e)
            {
                // Left unmeasured: analyseEntry measures it when it is asked.
                logCaughtException ("pair measured ahead", e.what());
            }
            catch (...)
            {
                logCaughtException ("pair measured ahead", "unknown exception");
            }
            os::releaseFreedMemory();
        }
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
    {
        try
        {
            threads.emplace_back (work);
        }
        catch (const std::exception& e)
        {
            logCaughtException ("pair measured ahead", e.what());
            break;
        }
    }
    for (auto& t : threads)
        t.join();
    if (threads.empty())
        return 0;

    // Stored in the list's order, as analyseEntry would have stored them one by one.
    int stored = 0;
    for (auto& job : jobs)
    {
        if (!job.result || discardStopped (*this))
            continue;
        CacheEntry unused;
        storePairResult (unused, *job.first, *job.second, *job.result, false, 0);
        ++stored;
    }
    return stored;
}

} // namespace kvn
