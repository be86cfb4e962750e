/*
 * Rebuilds the engine's object and track maps from the host's document. walkDocument fills a
 * WalkState beside the live model: classifyRegion decides each region's record, then sequences
 * without a held region get an empty entry, and old records are carried over or dropped. Only then
 * are the new maps swapped into the engine, the pair matrix pruned to match, and a regroup or an
 * analysis requested. Records of regions that no renderer holds are parked in engine.objectsCopy,
 * from where a later walk restores them with their analysis.
 */
#include "ara/DocumentWalk.h"

#include "ara/ObjectClassification.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/SourceReadingState.h"
#include "engine/core/TrackStateRules.h"
#include "platform/ara/ARAModelObjects.h"
#include "platform/os/Clock.h"
#include "shell/Log.h"

#include <algorithm>
#include <vector>

namespace kvn
{
namespace
{
// Compared with >=, so the timeout shows at exactly 15 s; the window below is compared with > and
// still includes its last millisecond.
constexpr std::uint32_t audioWaitLimitMs = 15000;
constexpr std::uint32_t automaticAnalysisWindowMs = 30000;

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The host may give no name; the text "Track" then stands in.
juce::String sequenceName (const ara::ARARegionSequence& sequence)
{
    return ara::convertOptionalARAString (sequence.getName(), "Track");
}

/** The walk's entry for a sequence: the engine's record of it when there is
    one, else a new one, named and ordered as the host says. */
TrackState& trackEntry (WalkState& walk, const AlignmentEngine& engine, ara::ARARegionSequence* sequence)
{
    auto it = walk.newTracks.find (sequence);
    if (it != walk.newTracks.end())
        return it->second;

    const auto known = engine.tracks.find (sequence);
    // Starts from a copy of the engine's record, so what earlier analyses stored on the track
    // survives the walk. Name and order are then overwritten, because the host may have changed
    // them.
    auto& state = walk.newTracks[sequence] = known != engine.tracks.end() ? known->second : TrackState{};
    state.name = sequenceName (*sequence);
    state.orderIndex = sequence->getOrderIndex();
    return state;
}

// A rate of 0 gives 0 s instead of a division by zero.
double secondsOf (std::int64_t samples, double rate)
{
    return rate > 0.0 ? (double) samples / rate : 0.0;
}

// Turns one region of the document into its next record in walk.newObjects. It reads
// engine.objects but does not change it, so the old model stays whole until the swap at the end of
// walkDocument.
void classifyRegion (WalkState& walk, AlignmentEngine& engine, ara::ARARegionSequence* sequence, ara::ARAPlaybackRegion* region,
                     std::uint32_t nowMs)
{
    // Without an isRegionLive callback every region counts as held.
    const bool held = !engine.isRegionLive || engine.isRegionLive (region);
    if (!held)
    {
        ++walk.notHeldCount;
        walk.notHeldRegions.insert (region);
        const auto it = engine.objects.find (region);
        if (it != engine.objects.end())
        {
            // Parks a copy of the record. The original leaves the model when the maps are swapped,
            // since this region gets no entry in newObjects. A later walk finds the region no
            // longer in engine.objects and does not count it as parked again.
            engine.objectsCopy[region] = it->second;
            ++walk.parkedCount;
        }
        return;
    }
    walk.liveSequences.insert (sequence);

    std::optional<SourceRecord> known;
    // The live record goes first; a parked one is used only when the model has none. Taking it out
    // of objectsCopy ends its parking, and the restore counts as a change of the document.
    if (const auto it = engine.objects.find (region); it != engine.objects.end())
        known = it->second;
    else if (const auto parked = engine.objectsCopy.find (region); parked != engine.objectsCopy.end())
    {
        known = parked->second;
        engine.objectsCopy.erase (parked);
        ++walk.restoredCount;
        walk.documentChanged = true;
    }

    auto host = readHostRegion (*region);
    host.track = sequence;

    ClassificationContext context;
    context.objectCache = &engine.objectCache;
    context.thumbnails = &engine.thumbnails;
    context.restoredObjectTrims = &engine.restoredObjectTrims;
    context.objects = &engine.objects;
    // The mark is set by audioSourceSamplesChanged and tells the classification that this source's
    // samples are no longer those measured before.
    context.contentChanged = host.audioSource != nullptr && engine.contentChangedSources.count (host.audioSource) > 0;
    context.readPending = engine.analysisRunning || engine.analysisRequested;
    context.nowMs = nowMs;

    auto decided = classifyObject (known, host, context);
    for (const auto& line : decided.logLines)
        logLine (line);
    // Only counted here; walkDocument reports all takeovers in one line.
    if (decided.cacheTakeover)
        ++engine.cacheTakeoversSinceReport;
    walk.newWork = walk.newWork || decided.newWork;
    walk.documentChanged = walk.documentChanged || decided.documentChanged;

    // Must be asked before trackEntry, which creates the entry and would make the count 1. The
    // first classified region of a track sets the track's sample rate; later ones leave it alone.
    const bool firstOfTrack = walk.newTracks.count (sequence) == 0;
    auto& track = trackEntry (walk, engine, sequence);
    if (firstOfTrack)
        track.sampleRate = decided.record.sampleRate;
    walk.newObjects[region] = std::move (decided.record);
}

/** The summary's listing of one track and its objects, by position. */
juce::String trackListing (const TrackState& state, ara::ARARegionSequence* track,
                           const std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects)
{
    // Points into the caller's map, which does not change while the text is built. The stable sort
    // keeps objects with equal positions in map order.
    std::vector<const SourceRecord*> own;
    for (const auto& [region, s] : objects)
        if (s.track == track)
            own.push_back (&s);
    std::stable_sort (own.begin(), own.end(), [] (auto* a, auto* b) { return a->position < b->position; });

    auto text = "track '" + state.name + "' objects: " + juce::String (state.objectCount);
    int number = 0;
    for (const auto* s : own)
        text << "\n      object " << ++number << " '" << s->name << "' start " << juce::String (secondsOf (s->position, s->sampleRate), 3)
             << " s len " << juce::String (secondsOf (s->length, s->sampleRate), 3) << " s ch " << s->channels << " src " << s->sourceId;
    return text;
}

void wakeEngine (AlignmentEngine& engine)
{
    startEngineThreadIfStopped (engine);
    engine.notify();
    engine.triggerAsyncUpdate();
}
} // namespace

bool analysisLongSinceFinished (const AlignmentEngine& engine, std::uint32_t nowMs) noexcept
{
    // An end time of 0 means that none has been noted. The unsigned difference stays right when
    // the millisecond counter wraps: an end at 4294960000 and a now of 25000 give 7296 + 25000 =
    // 32296 ms, which is over the limit.
    return engine.analysedOnce && engine.firstAnalysisEndMs != 0
           && (std::uint32_t) (nowMs - engine.firstAnalysisEndMs) > automaticAnalysisWindowMs;
}

void startEngineThreadIfStopped (AlignmentEngine& engine)
{
    if (juce::Thread::getCurrentThreadId() == engine.getThreadId() || engine.isThreadRunning())
        return;
    engine.startThread (juce::Thread::Priority::low);
}

void pruneRemovedTracks (AlignmentEngine& engine)
{
    std::vector<ara::ARARegionSequence*> kept;
    // The old matrix index of each kept track, used to find its cells again.
    std::vector<std::size_t> oldIndex;
    const auto n = engine.matrixTracks.size();
    for (std::size_t i = 0; i < n; ++i)
        if (engine.tracks.count (engine.matrixTracks[i]) > 0)
        {
            kept.push_back (engine.matrixTracks[i]);
            oldIndex.push_back (i);
        }
    // The kept tracks are a subset in the old order, so an equal size means that no track is gone.
    if (kept.size() == n)
        return;

    // With tracks A, B, C and B removed, oldIndex is 0, 2. The new cell for C against A, at 1 * 2
    // + 0 = 2, then comes from the old cell 2 * 3 + 0 = 6.
    const auto m = kept.size();
    std::vector<RobustResult> matrix (m * m);
    // A matrix that does not match its track list (never filled) gives
    // default cells rather than reads past its end.
    if (engine.pairMatrix.size() == n * n)
        for (std::size_t j = 0; j < m; ++j)
            for (std::size_t k = 0; k < m; ++k)
                matrix[j * m + k] = engine.pairMatrix[oldIndex[j] * n + oldIndex[k]];
    // Matrix and track list are replaced together and before the regroup, so the regroup works
    // with indices that fit.
    engine.pairMatrix = std::move (matrix);
    engine.matrixTracks = std::move (kept);

    if (engine.services.regroup)
    {
        // This runs inside a host notification or a walk on the message
        // thread: the regroup works from the pairs already measured and never
        // reads audio here.
        const bool wasInstant = threadInInstantRegroup;
        // The earlier value is put back on both ways out, so a call made while the flag is already
        // set does not clear it for its caller.
        threadInInstantRegroup = true;
        try
        {
            engine.services.regroup (engine);
        }
        catch (...)
        {
            threadInInstantRegroup = wasInstant;
            throw;
        }
        threadInInstantRegroup = wasInstant;
    }
    logLine ("pruned removed track(s) from results; " + juce::String ((int) m) + " remain");
}

void walkDocument (AlignmentEngine& engine, ara::ARADocument& document, bool verbose, bool confirmEmpty)
{
    const juce::ScopedLock lock (engine.mainLock);
    const auto nowMs = os::millisecondCounter();
    WalkState walk;

    const auto& sequences = document.getRegionSequences();
    // Includes regions that no renderer holds. The set later decides which unmatched and parked
    // records may stay.
    for (auto* sequence : sequences)
        for (auto* region : sequence->getPlaybackRegions())
            walk.reachableRegions.insert (region);

    for (auto* sequence : sequences)
        for (auto* region : sequence->getPlaybackRegions())
            classifyRegion (walk, engine, sequence, region, nowMs);

    // Sequences without a held region. Only a real change of the track's
    // entry counts as a change of the document: an empty sequence must not
    // make every rescan look like an edit.
    for (auto* sequence : sequences)
    {
        if (walk.newTracks.count (sequence) > 0)
            continue;
        // Compared with the engine's old entry, because trackEntry already returns one with the
        // new name and order. A track that was already empty and waiting, with the same name and
        // order, counts as unchanged.
        const auto known = engine.tracks.find (sequence);
        const bool changed = known == engine.tracks.end() || known->second.objectCount != 0 || !known->second.waitingForHost
                             || known->second.name != sequenceName (*sequence) || known->second.orderIndex != sequence->getOrderIndex();
        auto& state = trackEntry (walk, engine, sequence);
        state.rows.clear();
        state.objectCount = 0;
        state.stereoObjectCount = 0;
        state.waitingForHost = true;
        state.audioMissing = false;
        walk.documentChanged = walk.documentChanged || changed;
    }

    // Every sequence has an entry by now, so newTracks is empty only when the document has no
    // sequences. Returning here leaves the model and the contentChangedSources marks for the next
    // walk.
    if (walk.newTracks.empty() && !engine.tracks.empty() && !confirmEmpty)
    {
        engine.emptyWalkPending = true;
        logLine (utf8 ("document: empty walk (0 sequences) while ") + juce::String ((int) engine.tracks.size())
                 + utf8 (" track(s) are still live — ignored (not a removal); analysis keeps running"));
        wakeEngine (engine);
        return;
    }
    engine.emptyWalkPending = false;

    // Records the walk did not meet stay, so that a host that shows its
    // document in pieces loses nothing, but only while their region is still
    // in the document: a record of a destroyed region would name freed host
    // objects to every later read.
    if (!confirmEmpty)
    {
        for (const auto& [region, record] : engine.objects)
        {
            if (walk.newObjects.count (region) > 0)
                continue;
            walk.documentChanged = true;
            // A region that is not held already has its record parked, so it must not stay in the
            // model as well.
            if (walk.notHeldRegions.count (region) > 0 || walk.reachableRegions.count (region) == 0)
                continue;
            walk.newObjects[region] = record;
            if (record.track != nullptr && walk.newTracks.count (record.track) == 0)
            {
                const auto known = engine.tracks.find (record.track);
                walk.newTracks[record.track] = known != engine.tracks.end() ? known->second : TrackState{};
            }
        }
        // Tracks missing from the document are not kept: only their
        // sequences' records would be, and those are gone with the sequences.
        for (const auto& [track, state] : engine.tracks)
            if (walk.newTracks.count (track) == 0)
                walk.documentChanged = true;
    }
    // A parked record must not outlive its region: a new region at the same address would be taken
    // for the old one and given its analysis.
    for (auto it = engine.objectsCopy.begin(); it != engine.objectsCopy.end();)
        it = walk.reachableRegions.count (it->first) == 0 ? engine.objectsCopy.erase (it) : std::next (it);

    // Cleared only after all regions are classified, because several regions can share one source
    // and each needs to see the mark.
    engine.contentChangedSources.clear();

    // Comes before the loop below, which tests objectCount.
    recountTrackObjects (walk.newTracks, walk.newObjects, false);

    for (auto& [track, state] : walk.newTracks)
    {
        // Tracks are hidden only while some other sequence has a held region. When no renderer
        // holds anything, no track is hidden and the window does not go empty.
        const bool hidden = !walk.liveSequences.empty() && walk.liveSequences.count (track) == 0 && state.objectCount == 0;
        if (hidden != state.pluginLeft)
            logLine ("track '" + state.name + "': "
                     + (hidden ? "plug-in no longer on this track -> hidden from the window" : "plug-in back on this track -> shown"));
        state.pluginLeft = hidden;
    }

    bool anyWaiting = false;
    for (auto& [region, s] : walk.newObjects)
        if (s.waitingForAudio)
        {
            anyWaiting = true;
            noteWaitingForAudio (s, nowMs);
        }
    // Resetting the start time gives the next wait its full 15 s.
    if (!anyWaiting)
    {
        engine.audioWaitSinceMs = 0;
        engine.audioWaitTimedOut = false;
    }
    else
    {
        // Zero means that no wait is running. The first walk that meets a waiting object sets the
        // start and later walks keep it: with a start at 40000 ms, a walk at 54999 does nothing
        // yet and one at 55000 reports the timeout.
        if (engine.audioWaitSinceMs == 0)
            engine.audioWaitSinceMs = nowMs;
        if ((std::uint32_t) (nowMs - engine.audioWaitSinceMs) >= audioWaitLimitMs)
        {
            engine.audioWaitTimedOut = true;
            for (auto& [track, state] : walk.newTracks)
                if (state.audioMissing || state.waitingForHost)
                    state.waitTimedOut = true;
            logLine (utf8 ("document: still waiting for audio after 15 s — showing timeout, recalc is available"));
        }
    }

    // Taken before the swap; afterwards walk.newObjects holds the old model.
    const auto objectsBefore = engine.objects.size();
    engine.objects.swap (walk.newObjects);
    engine.tracks.swap (walk.newTracks);
    const auto objectsAfter = engine.objects.size();

    // Must follow the swap, since it checks the matrix against engine.tracks.
    pruneRemovedTracks (engine);

    const bool countChanged = objectsBefore != objectsAfter;
    // Without new audio to measure, regrouping the known pairs is enough. The size comparison also
    // notices objects that a confirmed empty walk removed, for which the loop over unmatched
    // records is skipped.
    if ((countChanged || walk.documentChanged) && !walk.newWork)
    {
        engine.settingsRegroupRequested = true;
        engine.walkRequestedRegroup = true;
    }

    if (engine.cacheTakeoversSinceReport > 0)
    {
        logLine ("document: " + juce::String (engine.cacheTakeoversSinceReport)
                 + " new region(s) carry known audio (same source + range: moved/copied) -> no reading, pairs from cache");
        engine.cacheTakeoversSinceReport = 0;
    }

    if (countChanged || walk.documentChanged || verbose)
    {
        if (walk.notHeldCount > 0)
        {
            auto line = "document: " + juce::String (walk.notHeldCount)
                        + " object(s) in the ARA document have no playback renderer (deleted/undo) -> ignored";
            // Parked objects are part of the not-held count: with 3 not held and 1 parked, the
            // other 2 had no record in the model at this walk.
            if (walk.parkedCount > 0)
                line << " (" << walk.parkedCount << " taken out of the window and the analysis, state kept)";
            logLine (line);
        }
        if (walk.restoredCount > 0)
            logLine ("document: " + juce::String (walk.restoredCount)
                     + " object(s) have their playback renderer back -> restored with their analysis");

        auto summary = "document changed: " + juce::String ((int) engine.tracks.size()) + " track(s) ";
        for (const auto& [track, state] : engine.tracks)
            summary << "'" << state.name << "'#" << state.orderIndex << " ";
        summary << ", " << (int) engine.objects.size() << " object(s)"
                << (walk.newWork ? " -> incremental analysis in 1 s (only new/changed objects)" : " (removal only: pruned, no reanalysis)");
        logLine (summary);

        for (const auto& [track, state] : engine.tracks)
            logLine (trackListing (state, track, engine.objects));

        if (walk.newWork)
        {
            // Makes the same choice as audioSourceSamplesChanged: a late change only sets
            // documentGrown, an earlier one requests an analysis. modelChangeCount rises either
            // way.
            if (analysisLongSinceFinished (engine, nowMs))
            {
                engine.documentGrown = true;
                ++engine.modelChangeCount;
                logLine ("document grown after the analysis -> NOT analysed automatically; the window asks to update the analysis");
            }
            else
            {
                engine.requestTimeMs = nowMs;
                engine.analysisRequested = true;
                ++engine.modelChangeCount;
            }
        }
    }

    wakeEngine (engine);
}

} // namespace kvn
