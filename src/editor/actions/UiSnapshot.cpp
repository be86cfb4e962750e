/*
 * Gives the window its own copy of the engine's status and tracks without waiting for the main
 * lock. When takeUiSnapshot gets the lock, takeFresh copies the tracks, lays queued trims over
 * them, works out progress and live figures and sorts them; the result is also kept in the engine.
 * When the lock is busy, that kept copy is handed out with newer trims and progress. showsInGroup
 * and colourTracksByGroup work on such copies and take no lock.
 */
#include "editor/actions/UiSnapshot.h"

#include "editor/actions/Colours.h"
#include "editor/shell/TrackFacts.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/pass/TrackPairMatrix.h"

#include <algorithm>
#include <map>

namespace kvn::actions
{
namespace
{
/** The placeholder row of an object still waiting for the analysis. */
ObjectRow placeholderRow (const SourceRecord& object)
{
    ObjectRow row;
    // An unknown rate counts as 48000, which avoids a division by zero: position 96000 then starts
    // at 2 s.
    const double rate = object.sampleRate > 0.0 ? object.sampleRate : 48000.0;
    row.name = object.name;
    row.startSeconds = (double) object.position / rate;
    row.lengthSeconds = (double) object.length / rate;
    row.channels = object.channels;
    row.region = object.region;
    row.inPassWork = true;
    return row;
}

void sortRowsByStart (std::vector<ObjectRow>& rows)
{
    std::stable_sort (rows.begin(), rows.end(), [] (const ObjectRow& a, const ObjectRow& b) { return a.startSeconds < b.startSeconds; });
}

/** Lays the queued hand trims over the copies' manual trims. Caller holds trimQueueLock. */
void layQueuedTrims (const AlignmentEngine& engine, Snapshot& tracks)
{
    // A trim waits in the queue while the engine holds the main lock, so the track's own record
    // may still carry the older value. Only the copies are changed here.
    if (engine.queuedTrackTrims.empty())
        return;
    for (auto& [key, t] : tracks)
        if (const auto it = engine.queuedTrackTrims.find (key); it != engine.queuedTrackTrims.end())
            t.settings.manualTrim = it->second;
}

struct FreshCopy
{
    UiStatus status;
    Snapshot tracks;
};

/** The track's progress from its work record, raising the record's shown
    value so the bar never goes back. Caller holds progressLock. */
double workProgress (AlignmentEngine& engine, TrackProgress& record)
{
    // With phaseLow 0.2, phaseHigh 0.8 and 30 of 60 units done, the value is 0.5. If the total
    // then grows to 120, the value falls to 0.35 but 0.5 stays shown. A record without work counts
    // as finished with its phase.
    const double ratio = record.totalWork > 0.0 ? std::min (record.readWorkDone / record.totalWork, 1.0) : 1.0;
    const double value = engine.phaseLow + (engine.phaseHigh - engine.phaseLow) * ratio;
    record.shownProgress = std::max (record.shownProgress, value);
    return std::min (record.shownProgress, 1.0);
}

/** Steps 5.2.3 and 5.2.4: the progress and the rows of a track taking part
    in a running or requested pass. Caller holds mainLock and progressLock. */
void fillPassProgress (AlignmentEngine& engine, ara::ARARegionSequence* key, TrackState& t)
{
    std::vector<const SourceRecord*> objects;
    std::size_t queued = 0;
    for (const auto& [region, object] : engine.objects)
        if (object.track == key)
        {
            objects.push_back (&object);
            if (engine.passWorkSet.count (region) > 0)
                ++queued;
        }
    // While a pass is only requested, its work set is not used: each object of the track counts as
    // queued.
    if (!engine.analysisRunning)
        queued = objects.size();
    // A running pass without work for this track leaves the -1 from takeFresh in place, meaning no
    // progress to show.
    if (engine.analysisRunning && queued == 0)
        return;

    if (queued >= objects.size())
    {
        t.liveProgress = 0.0;
        if (isStereoTrack (t))
            t.lrLiveProgress = 0.0;
        std::stable_sort (objects.begin(), objects.end(),
                          [] (const SourceRecord* a, const SourceRecord* b) { return a->position < b->position; });
        // A differing count means the rows do not match the objects, so placeholders replace them;
        // with equal counts the existing rows stay.
        if (objects.size() != t.rows.size())
        {
            t.rows.clear();
            for (const auto* object : objects)
                t.rows.push_back (placeholderRow (*object));
            t.objectCount = (std::int32_t) objects.size();
        }
        if (const auto it = engine.passRecord.trackProgress.find (key); it != engine.passRecord.trackProgress.end())
        {
            auto& record = it->second;
            t.liveProgress = workProgress (engine, record);
            if (record.stereoWork > 0.0)
                t.lrLiveProgress = std::clamp (record.stereoWorkDone / record.stereoWork, 0.0, 1.0);
            if (record.state > 0)
                t.passPhase = record.state;
        }
        // The first match wins, so a track whose pair is being measured stays at 3 even at full
        // progress. A phase taken from the record survives only if no branch applies, for instance
        // state 3 at progress 0.5 with the audio present.
        if (engine.passRecord.progressTrack == key)
            t.passPhase = 2;
        else if (engine.measuringPairA == key || engine.measuringPairB == key)
            t.passPhase = 3;
        else if (t.audioMissing || t.waitingForHost)
            t.passPhase = 1;
        else if (t.liveProgress >= 0.999)
            t.passPhase = 4;
        else if (t.liveProgress >= 0.0 && t.passPhase == 0)
            t.passPhase = 1;
        return;
    }

    // Only part of the track is in the pass: existing rows stay, the flag marks those being worked
    // on, and the pass progress stays at -1.
    for (auto& row : t.rows)
        row.inPassWork = engine.passWorkSet.count (row.region) > 0;
    for (const auto* object : objects)
        if (engine.passWorkSet.count (object->region) > 0
            && std::none_of (t.rows.begin(), t.rows.end(), [object] (const ObjectRow& r) { return r.region == object->region; }))
            t.rows.push_back (placeholderRow (*object));
    sortRowsByStart (t.rows);
    t.objectCount = (std::int32_t) t.rows.size();
}

/** Step 6: live-listening figures, heard ranges and the stored results. Caller holds mainLock. */
void fillLiveAndResults (const AlignmentEngine& engine, ara::ARARegionSequence* key, TrackState& t)
{
    // The mask comes from the first source that has one: the live session, the engine's heard
    // masks, then the stored live result. The pointer refers into the engine and must not outlive
    // the main lock.
    const araLive::HeardMask* heard = nullptr;
    if (const auto it = engine.liveSessions.find (key); it != engine.liveSessions.end() && it->second != nullptr)
    {
        const auto& session = *it->second;
        t.liveState = session.state;
        t.liveValueC = session.hintStability;
        t.liveLrOnly = session.lrOnly;
        t.liveHeardWindows = session.heardWindows;
        t.liveHeardSeconds = session.heardSeconds;
        t.liveValueB = session.neededSeconds;
        t.liveSpanCount = (std::int32_t) session.spans.size();
        // In state 1 this replaces the pass progress set earlier; a negative fraction leaves that
        // as it was.
        if (t.liveState == 1 && session.heardFraction >= 0.0)
            t.liveProgress = session.heardFraction;
        heard = &session.heard;
    }
    else
    {
        t.liveState = 0;
        t.liveValueC = 0;
    }

    const auto stored = engine.storedResults.find (key);
    if (heard == nullptr)
        if (const auto it = engine.heardMasks.find (key); it != engine.heardMasks.end())
            heard = &it->second;
    if (heard == nullptr && stored != engine.storedResults.end() && stored->second[liveResultSlot].holdsResult)
        heard = &stored->second[liveResultSlot].heard;

    const bool allHeard = heard != nullptr && heard->allHeard;
    const bool anyRanges = heard != nullptr && !heard->ranges.empty();
    t.liveFlagB = !allHeard && (t.liveState == 1 || anyRanges);
    t.rangeList.clear();
    if (heard != nullptr && !allHeard)
        t.rangeList = heard->ranges;
    if (t.liveState != 1 && t.liveFlagB && t.liveHeardSeconds <= 0.0 && t.sampleRate > 0.0)
    {
        // Outside state 1 a missing figure is summed from the ranges: 0 to 48000 and 96000 to
        // 144000 at 48000 Hz make 2 s.
        double samples = 0.0;
        for (const auto& [start, end] : t.rangeList)
            samples += (double) (end - start);
        t.liveHeardSeconds = samples / t.sampleRate;
    }

    if (stored != engine.storedResults.end())
    {
        t.liveFlags[araResultSlot] = t.settings.resultSlot == araResultSlot || stored->second[araResultSlot].holdsResult;
        t.liveFlags[liveResultSlot] = stored->second[liveResultSlot].holdsResult;
        t.liveFlags[attackResultSlot] = stored->second[attackResultSlot].holdsResult;
    }
    else
        t.liveFlags[araResultSlot] = true;
    // Overrides the flag set above when this slot is selected: a track not yet analysed then shows
    // false, even if a stored result exists.
    if (t.settings.resultSlot == araResultSlot)
        t.liveFlags[araResultSlot] = t.analysed;
}

/** Steps 1 to 7, with the main lock held. */
void takeFresh (AlignmentEngine& engine, FreshCopy& out)
{
    auto& status = out.status;
    bool progressBarUp = false;
    {
        const juce::ScopedLock progressLock (engine.progressLock);
        progressBarUp = engine.progressActive;
    }
    status.running = engine.analysisRunning || progressBarUp;
    status.analysisDone = engine.analysisDone;
    status.objectsChanged = engine.documentGrown;
    status.queued = engine.analysisRequested;
    status.statusText = engine.analysisTimeText;
    status.progress = engine.overallProgress.load();
    status.audioWaitTimedOut = engine.audioWaitTimedOut;
    status.reanalysing = (engine.analysisRunning || engine.analysisRequested) && engine.analysedOnce;
    status.spectralStage = engine.phaseCode.load() == 3;
    status.updateRecommended = engine.updateSuggested || engine.settingsNeedAnalysis;

    // No tracks at all counts as waiting, as does a single track without objects or waiting for
    // the host, hidden ones included.
    status.waitingForData = engine.tracks.empty();
    for (const auto& [key, t] : engine.tracks)
    {
        status.switchedOffCount += t.settings.hidden ? 1 : 0;
        status.missingFileCount += t.audioMissing ? 1 : 0;
        if (t.waitingForHost || t.objectCount == 0)
            status.waitingForData = true;
    }

    auto& tracks = out.tracks;
    tracks.reserve (engine.tracks.size());
    for (const auto& [key, t] : engine.tracks)
        tracks.emplace_back (key, t);

    {
        const juce::ScopedLock trimLock (engine.trimQueueLock);
        layQueuedTrims (engine, tracks);
    }

    {
        const juce::ScopedLock progressLock (engine.progressLock);
        const bool passOrRequest = engine.analysisRunning || engine.analysisRequested;
        // The pairs measured before a settings regroup show their progress too.
        const bool pairFilling = engine.phaseCode.load() == 2 && progressBarUp && !engine.analysisRunning;
        for (auto& [key, t] : tracks)
        {
            // Clears the copied values; -1 means no progress. Hidden tracks keep it, whatever pass
            // is running.
            t.liveProgress = -1.0;
            t.lrLiveProgress = -1.0;
            t.passPhase = (t.audioMissing || t.waitingForHost) ? 1 : 0;
            if (t.settings.hidden)
                continue;
            if (passOrRequest)
                fillPassProgress (engine, key, t);
            else if (pairFilling)
                if (const auto it = engine.passRecord.trackProgress.find (key); it != engine.passRecord.trackProgress.end())
                {
                    t.liveProgress = workProgress (engine, it->second);
                    t.passPhase = t.liveProgress >= 0.999 ? 4 : ((engine.measuringPairA == key || engine.measuringPairB == key) ? 3 : 1);
                }
        }
    }

    // Must follow the loop above, which resets liveProgress and would wipe the live session's
    // figure.
    for (auto& [key, t] : tracks)
        fillLiveAndResults (engine, key, t);

    std::stable_sort (tracks.begin(), tracks.end(),
                      [] (const SnapshotTrack& a, const SnapshotTrack& b)
                      { return compareTrackOrder (a.second.name, a.second.orderIndex, b.second.name, b.second.orderIndex); });
}
} // namespace

bool takeUiSnapshot (AlignmentEngine& engine, UiStatus& status, Snapshot& tracks)
{
    FreshCopy fresh;
    bool taken = false;
    {
        // Only tried, so a long hold by the engine costs the window an older picture, not a wait.
        // The lock is released before uiCopyLock is taken.
        const juce::ScopedTryLock lock (engine.mainLock);
        if (lock.isLocked())
        {
            takeFresh (engine, fresh);
            taken = true;
        }
    }

    const juce::ScopedLock copyLock (engine.uiCopyLock);
    if (taken)
    {
        // The kept copy is filled first, because the moves below empty fresh.
        engine.uiStatusCopy = std::make_shared<UiStatus> (fresh.status);
        engine.uiTracks = fresh.tracks;
        status = std::move (fresh.status);
        tracks = std::move (fresh.tracks);
        return true;
    }

    // No fresh copy has been taken so far: the caller's status and tracks stay untouched.
    if (engine.uiStatusCopy == nullptr)
        return false;
    status = *static_cast<const UiStatus*> (engine.uiStatusCopy.get());
    tracks = engine.uiTracks;
    {
        const juce::ScopedLock trimLock (engine.trimQueueLock);
        layQueuedTrims (engine, tracks);
    }
    // Newer than the kept copy, as neither value needs the main lock. busy can raise running but
    // does not clear it.
    status.progress = engine.overallProgress.load();
    if (engine.busy.load())
        status.running = true;
    return true;
}

bool showsInGroup (const TrackState& t) noexcept
{
    if (!t.analysed || t.visibleTracks < 2)
        return false;
    // Without membership from the last regroup, only a hand-made group number (0 or more) can
    // still show the track in a group.
    if (!inGroup (t) && t.settings.group < 0)
        return false;
    // A stereo track with lrState 2 or 3 needs real membership: inside a group it shows there with
    // setting -1, but not with -2. A hand-made group 3 is not enough while inGroup is false.
    return !isStereoTrack (t) || (t.lrState != 2 && t.lrState != 3) || (inGroup (t) && t.settings.group != -2);
}

void colourTracksByGroup (Snapshot& tracks)
{
    // Indices are sorted instead of the tracks, so the list keeps its order while groups are
    // numbered by orderIndex.
    std::vector<std::size_t> order (tracks.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort (order.begin(), order.end(),
                      [&tracks] (std::size_t a, std::size_t b) { return tracks[a].second.orderIndex < tracks[b].second.orderIndex; });

    std::vector<std::vector<std::size_t>> displayGroups;
    std::map<std::int32_t, std::size_t> groupIndex;
    for (const auto i : order)
    {
        const auto& t = tracks[i].second;
        if (showsInGroup (t))
        {
            // emplace keeps an existing entry, so opened is true just for a group's first track.
            // If tracks 0 and 2 show in group 5 and track 1 in none, the display groups are {0, 2}
            // and {1}.
            const auto [it, opened] = groupIndex.emplace (groupOf (t), displayGroups.size());
            if (opened)
                displayGroups.emplace_back();
            displayGroups[it->second].push_back (i);
        }
        else
            displayGroups.push_back ({ i });
    }

    // The first track by orderIndex with a colour of its own decides for its display group; 0
    // means none. The break leaves only the inner loop.
    std::vector<GroupColourEntry> entries (displayGroups.size());
    for (std::size_t g = 0; g < displayGroups.size(); ++g)
        for (const auto i : displayGroups[g])
            if (tracks[i].second.settings.colour != 0)
            {
                entries[g].preset = tracks[i].second.settings.colour;
                break;
            }
    const auto colours = assignGroupColours (entries);
    for (std::size_t g = 0; g < displayGroups.size(); ++g)
        for (const auto i : displayGroups[g])
            tracks[i].second.shownColour = colours[g];
}

} // namespace kvn::actions
