/*
 * Applies single host events straight to the engine's maps, ahead of the next document walk.
 * Removals erase records from engine.objects and engine.objectsCopy, drop the track once nothing
 * is left on it, and let pruneRemovedTracks cut the pair matrix. Changed samples or returning
 * access reset the affected records and raise an analysis request through requestAnalysis, or only
 * set documentGrown when the first analysis is long over. The maps are read and edited under
 * mainLock.
 */
#include "ara/DocumentEdits.h"

#include "ara/DocumentWalk.h"
#include "engine/core/SourceReadingState.h"
#include "platform/ara/ARAModelObjects.h"
#include "platform/os/Clock.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvn
{
namespace
{
// The log texts contain a long dash, which is not ASCII. JUCE's plain char constructor of String
// expects ASCII, so the bytes are handed over as UTF-8.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** A row shows the object when it carries its name and starts within 1 ms of it. */
bool rowShowsObject (const ObjectRow& row, const SourceRecord& s)
{
    // A record without a sample rate counts as starting at 0. Position 96000 at 48000 Hz starts at
    // 2.0 s: a row at 2.0005 s matches, one at 2.002 s does not.
    const auto start = s.sampleRate > 0.0 ? (double) s.position / s.sampleRate : 0.0;
    return row.name == s.name && std::abs (row.startSeconds - start) < 0.001;
}

// Callers hold mainLock, so the four fields change as one. The retry count starts again from 0 for
// the new request.
void requestAnalysis (AlignmentEngine& engine, std::uint32_t nowMs)
{
    engine.requestTimeMs = nowMs;
    engine.analysisRequested = true;
    engine.analysisAtRest = false;
    engine.readRetryPasses = 0;
}
} // namespace

void removeObject (AlignmentEngine& engine, ara::ARAPlaybackRegion* region)
{
    const juce::ScopedLock lock (engine.mainLock);
    // A region that no renderer holds has its record parked in objectsCopy only, so this erase
    // runs even when engine.objects does not know the region. Otherwise classifyRegion could
    // restore the record later.
    engine.objectsCopy.erase (region);

    const auto it = engine.objects.find (region);
    if (it != engine.objects.end())
    {
        // A copy, because the map entry is erased below while its track is still needed.
        const auto removed = it->second;
        auto* track = removed.track;
        if (const auto t = engine.tracks.find (track); t != engine.tracks.end())
        {
            auto& rows = t->second.rows;
            rows.erase (std::remove_if (rows.begin(), rows.end(), [&] (const ObjectRow& row) { return rowShowsObject (row, removed); }),
                        rows.end());
        }
        engine.objects.erase (it);

        // Runs after the erase, so the removed object does not count as a remaining one.
        const bool trackStillHasObjects =
            std::any_of (engine.objects.begin(), engine.objects.end(), [track] (const auto& entry) { return entry.second.track == track; });
        juce::String suffix;
        if (!trackStillHasObjects)
        {
            engine.tracks.erase (track);
            suffix = " (track removed)";
        }
        else if (const auto t = engine.tracks.find (track); t != engine.tracks.end())
            --t->second.objectCount;

        logLine ("object removed by host" + suffix);
        pruneRemovedTracks (engine);
    }
    engine.triggerAsyncUpdate();
}

void removeObjectsOfSource (AlignmentEngine& engine, ara::ARAAudioSource* source)
{
    // removeObject erases from engine.objects, which would invalidate an iterator over that map,
    // so the regions are collected first. A region that is gone by its turn does no harm:
    // removeObject then finds nothing to erase.
    std::vector<ara::ARAPlaybackRegion*> regions;
    {
        const juce::ScopedLock lock (engine.mainLock);
        for (const auto& [region, s] : engine.objects)
            if (s.audioSource == source)
                regions.push_back (region);
    }
    for (auto* region : regions)
        removeObject (engine, region);
}

void removeTrack (AlignmentEngine& engine, ara::ARARegionSequence* sequence)
{
    const juce::ScopedLock lock (engine.mainLock);
    const auto onTrack = [sequence] (const auto& entry) { return entry.second.track == sequence; };
    std::erase_if (engine.objects, onTrack);
    std::erase_if (engine.objectsCopy, onTrack);

    // For an unknown track nothing is logged or pruned, but the update below is still triggered.
    if (engine.tracks.erase (sequence) > 0)
    {
        logLine ("track removed by host");
        pruneRemovedTracks (engine);
    }
    engine.triggerAsyncUpdate();
}

void audioSourceSamplesChanged (AlignmentEngine& engine, ara::ARAAudioSource* source)
{
    if (source == nullptr)
        return;

    const juce::ScopedLock lock (engine.mainLock);
    const auto nowMs = os::millisecondCounter();
    // classifyRegion reads this mark at the next walk, and a completed walk clears it.
    engine.contentChangedSources.insert (source);

    int count = 0;
    for (auto& [region, s] : engine.objects)
    {
        if (s.audioSource != source)
            continue;
        s.movedSinceAnalysis = false;
        s.loaded = false;
        s.readComplete = false;
        ++s.editCount;
        s.waitingForAudio = false;
        s.keptWhileOffline = false;
        // The cache is keyed by source and file range, not by content. The new audio has the same
        // key, so old measurements would be found for it.
        engine.objectCache.erase (SourceSpanKey{ s.sourceId.toStdString(), s.fileStart, s.fileEnd });
        ++count;
    }
    // The committed file delays of this source describe audio that is gone:
    // a cut piece of the new audio must not keep them.
    const auto sourceId = juce::String::fromUTF8 (source->getPersistentID());
    for (auto it = engine.committedFileDelayRecords.begin(); it != engine.committedFileDelayRecords.end();)
        it = it->first.fileKey == sourceId ? engine.committedFileDelayRecords.erase (it) : std::next (it);
    ++engine.modelChangeCount;

    // If the first analysis ended at 100000 ms, a change at 130000 still starts one automatically,
    // while a change at 130001 only sets documentGrown.
    if (analysisLongSinceFinished (engine, nowMs))
    {
        engine.documentGrown = true;
        logLine ("document: audio changed after the analysis -> not analysed automatically (red note in the window)");
    }
    else
        requestAnalysis (engine, nowMs);

    logLine (utf8 ("document: audio source content changed — ") + juce::String (count)
             + " object(s) will be re-read (saved cache not trusted)");

    engine.notify();
    engine.triggerAsyncUpdate();
    startEngineThreadIfStopped (engine);
}

void audioSourceAccessChanged (AlignmentEngine& engine, ara::ARAAudioSource* source, bool enable)
{
    if (source == nullptr)
        return;

    const juce::ScopedLock lock (engine.mainLock);
    const auto nowMs = os::millisecondCounter();
    engine.emptyWalkPending = false;

    int objects = 0, kept = 0;
    for (auto& [region, s] : engine.objects)
    {
        if (s.audioSource != source)
            continue;
        ++objects;
        if (enable)
        {
            // Counted before grantSampleAccess, so the test sees the record as it was while
            // offline.
            if (s.keptWhileOffline && s.loaded && s.readComplete)
                ++kept;
            grantSampleAccess (s);
        }
        else
        {
            if (s.loaded && s.readComplete)
                ++kept;
            withdrawSampleAccess (s, nowMs);
        }
    }

    // With 3 objects of which 2 were kept, one must be read and an analysis is requested. With all
    // 3 kept, or no object of this source at all, nothing is requested.
    if (enable && kept < objects)
    {
        ++engine.modelChangeCount;
        requestAnalysis (engine, nowMs);
        engine.audioWaitTimedOut = false;
    }

    const char* suffix = kept == objects && objects > 0 ? " — host offline/online only: analysis kept, nothing re-read"
                         : enable                       ? " — will re-read and verify"
                                                        : " — file not found, others not blocked";
    logLine (juce::String ("document: sample access ") + (enable ? "enabled" : "disabled") + " for " + juce::String (objects) + " object(s)"
             + utf8 (suffix));

    engine.notify();
    engine.triggerAsyncUpdate();
    if (enable)
        startEngineThreadIfStopped (engine);
}

} // namespace kvn
