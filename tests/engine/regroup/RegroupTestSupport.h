#pragma once

#include "engine/core/AlignmentEngine.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/PairCaches.h"
#include "engine/regroup/Regroup.h"
#include "shell/Language.h"
#include "shell/TemporaryAppData.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kvn::test
{

/** Distinct addresses standing in for the host's objects: the engine only
    compares the pointers. */
template <typename T, int Count>
T* standIn (int index)
{
    static char anchors[Count];
    return reinterpret_cast<T*> (&anchors[(std::size_t) index]);
}

/** A pair measurement: lag (samples, of the second against the first),
    similarity, sharpness, polarity; verdict 2 and not weak unless changed. */
inline RobustResult cell (double lag, double sim = 0.8, double sharp = 20.0, int polarity = 1)
{
    RobustResult r;
    r.lag = lag;
    r.polarity = polarity;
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

/** The same measurement, weak (verdict 1) with a few strong windows. */
inline RobustResult weakCell (double lag, double sim, double sharp, int polarity = 1, int strongWindows = 5)
{
    auto r = cell (lag, sim, sharp, polarity);
    r.verdict = 1;
    r.weak = 1;
    r.strongWindows = strongWindows;
    r.confidence = 0.2;
    return r;
}

/** An engine whose tracks, objects, pair matrix and pair caches a test sets
    up directly (no audio); regroups run as instant regroups, so nothing is
    ever measured. The log goes to a temporary folder. */
class RegroupFixture : public kvn::testing::TemporaryAppData
{
public:
    RegroupFixture()
        : wasEnglish (englishUi.exchange (true))
    {
    }

    ~RegroupFixture() override { englishUi = wasEnglish; }

    static ara::ARARegionSequence* trackKey (int i) { return standIn<ara::ARARegionSequence, 64> (i); }
    static ara::ARAPlaybackRegion* regionKey (int i) { return standIn<ara::ARAPlaybackRegion, 1024> (i); }
    static ara::ARAAudioSource* sourceKey (int i) { return standIn<ara::ARAAudioSource, 1024> (i); }

    /** A track at the end of the track list; returns its index. */
    int addTrack (const juce::String& name, int group = -1)
    {
        const int t = (int) engine.matrixTracks.size();
        engine.matrixTracks.push_back (trackKey (t));
        auto& state = engine.tracks[trackKey (t)];
        state.name = name;
        state.settings.group = group;
        return t;
    }

    TrackState& track (int t) { return engine.tracks[trackKey (t)]; }

    /** A track at the end of the track list with one object playing a file
        of its own (numbered as the track); returns its index. */
    int addTrackWithObject (const juce::String& name, const juce::String& objectName)
    {
        const int t = addTrack (name);
        addObject (t, t, objectName);
        return t;
    }

    /** A loaded object of track t playing file `file` from fileStart, at a
        position in the song (samples, 48 kHz). */
    SourceRecord& addObject (int t, int file, const juce::String& name, std::int64_t position = 0, std::int64_t length = 480000,
                             std::int64_t fileStart = 0)
    {
        const int index = objectCount++;
        auto& o = engine.objects[regionKey (index)];
        o.region = regionKey (index);
        o.track = trackKey (t);
        o.audioSource = sourceKey (file);
        o.sourceId = "file-" + juce::String (file);
        o.name = name;
        o.position = position;
        o.length = length;
        o.fileStart = fileStart;
        o.fileEnd = fileStart + length;
        o.sampleRate = 48000.0;
        o.loaded = true;
        o.contentKey = 1000u + (std::uint64_t) index;
        return o;
    }

    /** The pair of tracks (i, j) as track j measured against track i. */
    void setPair (int i, int j, RobustResult r)
    {
        if (i > j)
        {
            std::swap (i, j);
            r.lag = -r.lag;
            for (auto& band : r.bands)
                band.lag = -band.lag;
            r.attackBlock.gccLag = -r.attackBlock.gccLag;
            r.attackBlock.attackMedianLag = -r.attackBlock.attackMedianLag;
            r.attackBlock.lowBandLag = -r.attackBlock.lowBandLag;
        }
        pairs[{ i, j }] = r;
    }

    /** A cached measurement of object b against object a (and its mirror). */
    void cacheObjectPair (const SourceRecord& a, const SourceRecord& b, const RobustResult& r, const std::vector<PairWindow>& windows = {},
                          const LagScan& scan = {}, const GccPeak& oneSource = {})
    {
        AlignmentEngine::CacheEntry entry{ r, windows, scan, {}, {}, oneSource };
        const juce::ScopedLock lock (engine.pairCacheLock);
        engine.pairCache[fullPairKey (a, b)] = entry;
        engine.pairCache[fullPairKey (b, a)] = mirrorCacheEntry (entry);
    }

    /** Writes the pair matrix of the set pairs and runs one regroup from known pairs. */
    void regroupNow()
    {
        const auto n = engine.matrixTracks.size();
        engine.pairMatrix.assign (n * n, RobustResult{});
        for (const auto& [ij, r] : pairs)
            engine.pairMatrix[(size_t) ij.first * n + (size_t) ij.second] = r;
        threadInInstantRegroup = true;
        struct Clear
        {
            ~Clear() { threadInInstantRegroup = false; }
        } clear;
        const juce::ScopedLock lock (engine.mainLock);
        regroup (engine);
    }

    /** Forgets every track, object, pair and cached measurement. */
    void clearModel()
    {
        engine.matrixTracks.clear();
        engine.tracks.clear();
        engine.objects.clear();
        engine.pairCache.clear();
        pairs.clear();
        objectCount = 0;
    }

    /** Lines of the log since the test began that contain the text. */
    std::size_t logCount (const std::string& text) const
    {
        std::istringstream lines (logText());
        std::size_t found = 0;
        for (std::string line; std::getline (lines, line);)
            found += line.find (text) != std::string::npos ? 1 : 0;
        return found;
    }

    /** The first log line that contains the text, or empty. */
    std::string logLineWith (const std::string& text) const
    {
        std::istringstream lines (logText());
        for (std::string line; std::getline (lines, line);)
            if (line.find (text) != std::string::npos)
            {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
        return {};
    }

    bool wasEnglish;
    AlignmentEngine engine;
    std::map<std::pair<int, int>, RobustResult> pairs;
    int objectCount = 0;
};

} // namespace kvn::test
