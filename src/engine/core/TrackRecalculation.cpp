/*
 * Prepares the model so that the next analysis works on one track afresh, and rebuilds the
 * snapshot of render parameters. recalculateTrack tells a running pass to stop, resets the track's
 * readings and pair results under the main lock, and raises the request in the same locked block,
 * so that a thread taking the lock does not meet a half-made reset. The service call, log line and
 * notification follow once that block has ended.
 */
#include "engine/core/AlignmentEngine.h"

#include "platform/os/Clock.h"
#include "shell/Log.h"

namespace kvn
{
namespace
{
/** An object whose reading looks incomplete: not read, no content key, no
    thumbnail, or stereo without its L/R measurement. */
bool looksSuspicious (const SourceRecord& source) noexcept
{
    return !source.loaded || source.contentKey == 0 || source.thumbPeaks.empty() || (source.channels == 2 && !source.lrAnalysed);
}
} // namespace

void recalculateTrack (AlignmentEngine& engine, ara::ARARegionSequence* track)
{
    juce::String names;
    int reread = 0;
    {
        const juce::ScopedLock lock (engine.mainLock);
        if (engine.analysisRunning)
        {
            engine.stopForNewRequest = true;
            engine.stopFlag = true;
            logLine ("user: recalculate track while an analysis runs -> that pass stops now and the new one starts at once");
        }

        const auto trackIt = engine.tracks.find (track);
        if (trackIt == engine.tracks.end())
            return;

        // The chosen pairs that touch this track are added to those already forced, which stay.
        if (engine.services.selectRefinePairs)
            for (const auto& pair : engine.services.selectRefinePairs (engine))
                if (pair.first == track || pair.second == track)
                    engine.forcedRefinePairs.insert (pair);

        std::set<std::uint64_t> contentKeys;
        for (auto& [region, source] : engine.objects)
        {
            if (source.track != track)
                continue;
            contentKeys.insert (source.contentKey);
            if (source.samplesAccessible && looksSuspicious (source))
            {
                // Marks only an object that counted as read, so the test has to come before loaded
                // is cleared below.
                if (source.loaded && source.contentKey != 0)
                    engine.markedForReread.insert (region);
                source.loaded = false;
                engine.objectCache.erase (SourceSpanKey{ source.sourceId.toStdString(), source.fileStart, source.fileEnd });
                ++reread;
            }
        }

        {
            const juce::ScopedLock cacheLock (engine.pairCacheLock);
            for (auto it = engine.pairCache.begin(); it != engine.pairCache.end();)
            {
                // Matched by content, not by track: pairs of another track that holds the same
                // material are set aside as well.
                if (contentKeys.count (it->first.contentKeyA) != 0 || contentKeys.count (it->first.contentKeyB) != 0)
                {
                    // The result is moved aside rather than dropped, and replaces an older one set
                    // aside under the same key.
                    engine.setAsidePairCache.insert_or_assign (it->first, std::move (it->second));
                    it = engine.pairCache.erase (it);
                    ++engine.pairCacheEdits;
                }
                else
                {
                    ++it;
                }
            }
        }

        // Copied while the lock is held, because the log line below runs after its release, when
        // trackIt may no longer be valid.
        names = "'" + trackIt->second.name + "'";

        for (auto it = engine.trackFileRecords.begin(); it != engine.trackFileRecords.end();)
            it = it->first.track == track ? engine.trackFileRecords.erase (it) : std::next (it);

        engine.recalcRequestMs = os::millisecondCounter();

        // Covers all the track's objects, so one that keeps its reading still loses its spectral
        // keys and delay values.
        for (auto& [region, source] : engine.objects)
        {
            if (source.track != track)
                continue;
            source.spectralKey0 = 0;
            source.spectralKey1 = 0;
            source.settingsApplied = false;
            source.cutParentKey = 0;
            source.spectralDelayAdd = 0.0;
            source.spectralDelayBasis.reset();
        }

        engine.documentGrown = false;
        engine.settingsNeedAnalysis = false;
        engine.analysisDone = false;
        engine.analysisRequested = true;
        engine.requestTimeMs = 0;
        engine.overallProgress = 0.0;
        engine.readRetryPasses = 0;
    }

    if (engine.services.prepareTracksForRecalc)
        engine.services.prepareTracksForRecalc (engine, { track });

    logLine ("user: recalculate TRACK " + names + " (1 track(s), " + juce::String (reread)
             + " object(s) re-read (changed or suspicious), its pairs compared again; other tracks from cache)");
    engine.recalcObjectCount = reread;
    engine.notify();
}

// Starts from an empty snapshot, so a region whose parameters cannot be had is absent rather than
// left with old values; without the service the snapshot stays empty. No lock is taken here, so
// the caller has to see to it that engine.objects does not change during the walk.
void refreshRenderSnapshot (AlignmentEngine& engine)
{
    engine.renderFrozen = false;
    engine.renderSnapshot.clear();
    if (!engine.services.getRegionRenderParams)
        return;
    for (const auto& [region, source] : engine.objects)
    {
        RegionRenderParams params;
        if (engine.services.getRegionRenderParams (engine, region, params))
            engine.renderSnapshot.insert_or_assign (region, params);
    }
}

} // namespace kvn
