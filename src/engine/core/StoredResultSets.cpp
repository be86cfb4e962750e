/*
 * Moves measured results between a track's three stored slots and the engine's maps, and back from
 * a whole-model backup. Saving copies the track's record and its object records into a
 * StoredTrackResult. Installing merges such a record into the present one at three levels, first
 * the track record, then its rows, then its objects, and a helper for each level decides which
 * fields stay as they are now. Switching, reverting and reinstalling all go through
 * installTrackResult and then set the slot choice or grouping themselves, because the install
 * leaves those alone. Rows are refilled last, since they read from the object records.
 */
#include "engine/core/StoredResultSets.h"

#include "shell/Log.h"

#include <utility>

namespace kvn
{

namespace
{
void writeLog (const ResultSetModel& model, const juce::String& line)
{
    if (model.log)
        model.log (line);
    else
        logLine (line);
}

const char* slotWord (std::int32_t slot)
{
    switch (slot)
    {
        case araResultSlot:
            return "ARA";
        case liveResultSlot:
            return "live";
        default:
            return "ARA+attacks";
    }
}

// The text goes to installTrackResult, which decodes it as UTF-8 and puts it after the track name
// in the log line.
const char* switchText (std::int32_t slot)
{
    switch (slot)
    {
        case araResultSlot:
            return "switched to the stored ARA result";
        case liveResultSlot:
            return "switched to the stored live result";
        default:
            return "switched to ARA with attacks";
    }
}

// Counted once when a result is captured and again after an install, so that the log line can set
// the two numbers side by side.
int countGraphRows (const std::vector<ObjectRow>& rows)
{
    int n = 0;
    for (const auto& r : rows)
        if (rowCarriesResultGraph (r))
            ++n;
    return n;
}

// The fields that describe the track rather than its result: who and where it
// is, how it is grouped and set up, its live and compare state, and what the
// last document walk found. A stored result never overrides them.
void keepTrackDescription (TrackState& installed, const TrackState& present)
{
    // installed arrives as a copy of the stored record, so a field missing from this list comes
    // back from the slot. A new TrackState field that describes the track has to be added here, or
    // an install overwrites it with an old value.
    installed.name = present.name;
    installed.orderIndex = present.orderIndex;
    installed.objectCount = present.objectCount;
    installed.stereoObjectCount = present.stereoObjectCount;
    installed.alignment = present.alignment;
    installed.referenceByHand = present.referenceByHand;
    installed.settings = present.settings;
    installed.sampleRate = present.sampleRate;
    installed.visibleTracks = present.visibleTracks;
    installed.partnerName = present.partnerName;
    installed.liveProgress = present.liveProgress;
    installed.lrLiveProgress = present.lrLiveProgress;
    installed.liveState = present.liveState;
    installed.liveLrOnly = present.liveLrOnly;
    installed.statusText = present.statusText;
    installed.liveFlags = present.liveFlags;
    installed.liveHeardWindows = present.liveHeardWindows;
    installed.liveSpanCount = present.liveSpanCount;
    installed.compareRunning = present.compareRunning;
    installed.liveHeardSeconds = present.liveHeardSeconds;
    installed.liveValueB = present.liveValueB;
    // The present rows stay as a list, so rows that appeared or went since the capture are right;
    // installTrackResult then brings in the stored results row by row.
    installed.rows = present.rows;

    // A stored record's walk findings are as old as the record: a file that
    // went missing since, or a host that has not delivered, must still show.
    installed.audioMissing = present.audioMissing;
    installed.waitTimedOut = present.waitTimedOut;
    installed.waitingForHost = present.waitingForHost;
    installed.pluginLeft = present.pluginLeft;
}

// A stored row brings its result; the present row keeps what identifies the
// object and what the host did to it since (access, waiting, glued pieces).
void installRow (ObjectRow& present, const ObjectRow& stored)
{
    // Works on a copy because the stored row must remain usable for a later install. The present
    // row's strings and vectors can be moved out, as the last line replaces that row as a whole.
    auto row = stored;
    row.name = std::move (present.name);
    row.sourceId = std::move (present.sourceId);
    row.startSeconds = present.startSeconds;
    row.lengthSeconds = present.lengthSeconds;
    row.channels = present.channels;
    row.fileStart = present.fileStart;
    row.fileEnd = present.fileEnd;
    row.thumbPeaks = std::move (present.thumbPeaks);
    row.thumbRms = std::move (present.thumbRms);
    row.region = present.region;
    row.inPassWork = present.inPassWork;
    row.pieceCount = present.pieceCount;
    row.gluedPieces = std::move (present.gluedPieces);
    row.samplesAccessible = present.samplesAccessible;
    row.waitingForAudio = present.waitingForAudio;
    row.audioWaitTimedOut = present.audioWaitTimedOut;
    present = std::move (row);
}

// anyContent waives the content key alone. An object moved by one sample since the capture, or now
// of another length, is refused either way and keeps its present record.
bool storedObjectFits (const SourceRecord& stored, const SourceRecord& present, bool anyContent)
{
    return (anyContent || stored.contentKey == present.contentKey) && stored.audioSource == present.audioSource
           && stored.position == present.position && stored.fileStart == present.fileStart && stored.length == present.length
           && stored.channels == present.channels && stored.sampleRate == present.sampleRate;
}

// The reading state says whether the object's present audio has been read; a
// stored record's copy of it may be older than a host change (access
// withdrawn, content changed) and would hide that change from the next pass.
void installObject (SourceRecord& present, const SourceRecord& stored)
{
    // Fields not named below come from the stored record. contentKey stays the present one, which
    // matters when anyContent let a record of other content through: the object must still be
    // known by the audio it has now.
    auto s = stored;
    s.sourceId = present.sourceId;
    s.name = present.name;
    s.audioSource = present.audioSource;
    s.region = present.region;
    s.track = present.track;
    s.thumbPeaks = std::move (present.thumbPeaks);
    s.thumbRms = std::move (present.thumbRms);
    s.movedSinceAnalysis = present.movedSinceAnalysis;

    s.samplesAccessible = present.samplesAccessible;
    s.loaded = present.loaded;
    s.readComplete = present.readComplete;
    s.waitingForAudio = present.waitingForAudio;
    s.keptWhileOffline = present.keptWhileOffline;
    s.contentCheckPending = present.contentCheckPending;
    s.contentKey = present.contentKey;
    s.lastContentKey = present.lastContentKey;
    s.waitingSinceMs = present.waitingSinceMs;
    s.loadedSource = present.loadedSource;

    present = std::move (s);
}

// A row for which no object record is found keeps the values it has.
void refillRows (ResultSetModel& model, ara::ARARegionSequence* track, std::vector<ObjectRow>& rows)
{
    for (auto& row : rows)
        if (const auto* source = findRowSource (std::as_const (model.objects), track, row, model.gluedSuffix))
            fillRowFromResult (*source, row);
}
} // namespace

StoredResultSlots& storedResultsFor (ResultSetModel& model, ara::ARARegionSequence* track)
{
    return model.storedResults[track];
}

StoredTrackResult captureTrackResult (const ResultSetModel& model, ara::ARARegionSequence* track)
{
    StoredTrackResult r;

    const auto it = model.tracks.find (track);
    if (it == model.tracks.end())
        return r;

    r.trackState = it->second;
    r.graphRows = countGraphRows (r.trackState.rows);
    r.holdsResult = r.trackState.analysed;
    r.trackState.compareRunning = false;

    for (const auto& [region, source] : model.objects)
        if (source.track == track)
            r.storedObjects.emplace (region, source);

    return r;
}

bool switchResultSet (ResultSetModel& model, ara::ARARegionSequence* track, std::int32_t slot, bool araFallback)
{
    const auto it = model.tracks.find (track);
    if (it == model.tracks.end() || !isValidResultSlot (slot))
        return false;

    auto& slots = storedResultsFor (model, track);
    const auto current = it->second.settings.resultSlot;

    // An empty slot passes only as the ARA slot with araFallback. Nothing is installed then: the
    // figures in force stay, are saved to the slot being left if they were analysed, and the track
    // is marked as showing the ARA slot.
    if (!slots[(size_t) slot].holdsResult && !(slot == araResultSlot && araFallback))
    {
        writeLog (model, juce::String ("results: no stored ") + slotWord (slot) + " result for '" + it->second.name + "'");
        return false;
    }

    // The result being left goes back into the slot it belongs to. A chosen
    // slot outside 0..2 (a damaged archive) names no slot to keep it in.
    if (current != slot && it->second.analysed && isValidResultSlot (current))
    {
        // captureTrackResult leaves heard and statusText empty, so both are carried over from the
        // slot's old record before it is replaced.
        auto& left = slots[(size_t) current];
        auto captured = captureTrackResult (model, track);
        captured.heard = left.heard;
        captured.statusText = left.statusText;
        left = std::move (captured);
    }

    // The save above wrote to a different slot, as it runs only when current differs from slot, so
    // chosen still holds what was stored there.
    const auto& chosen = slots[(size_t) slot];
    if (chosen.holdsResult)
        installTrackResult (model, track, chosen, switchText (slot), false);

    auto& state = it->second;
    // The install kept the present settings and status text, so the new choice has to be entered
    // here.
    state.settings.resultSlot = slot;
    state.settings.altResultShown = slot != araResultSlot;
    state.settings.attackResultShown = false;
    state.statusText = slot != araResultSlot ? chosen.statusText : juce::String();
    return true;
}

void installTrackResult (ResultSetModel& model, ara::ARARegionSequence* track, const StoredTrackResult& stored, const char* text,
                         bool anyContent)
{
    const auto it = model.tracks.find (track);
    if (it == model.tracks.end())
        return;

    auto& present = it->second;
    // The record is copied, as the slot keeps its own, and the present fields are read into the
    // copy before the move overwrites them.
    auto installed = stored.trackState;
    keepTrackDescription (installed, present);
    present = std::move (installed);

    int rowsReplaced = 0;
    // Rows are paired by region, and the first stored match wins. A present row without a stored
    // partner is not counted and keeps its result until the refill below.
    for (auto& row : present.rows)
    {
        for (const auto& storedRow : stored.trackState.rows)
        {
            if (storedRow.region == row.region)
            {
                installRow (row, storedRow);
                ++rowsReplaced;
                break;
            }
        }
    }

    int objectsInstalled = 0;
    for (const auto& [region, storedObject] : stored.storedObjects)
    {
        // Looks up without inserting, so a region deleted since the capture does not come back as
        // an object.
        const auto found = model.objects.find (region);
        if (found != model.objects.end() && storedObjectFits (storedObject, found->second, anyContent))
        {
            installObject (found->second, storedObject);
            ++objectsInstalled;
        }
    }

    // Must follow the object installs, since the rows are filled from model.objects. Where a
    // stored object was refused, its row is refilled from the present object instead.
    refillRows (model, track, present.rows);

    // A count such as 3/4 object filters means that one of four stored objects was gone or no
    // longer fitted.
    if (text != nullptr)
        writeLog (model, "results: '" + present.name + "' " + juce::String::fromUTF8 (text) + ": " + juce::String (objectsInstalled) + "/"
                             + juce::String ((int) stored.storedObjects.size()) + " object filter(s), " + juce::String (rowsReplaced)
                             + " object row(s), " + juce::String (countGraphRows (present.rows)) + " with a graph (held "
                             + juce::String (stored.graphRows) + "), shift " + juce::String (present.shift, 3) + " smp");
}

ModelBackup saveModelBackup (const ResultSetModel& model)
{
    return ModelBackup{ model.tracks, model.objects, model.matrixTracks, model.pairMatrix };
}

void revertToPreviousResults (ResultSetModel& model, const ModelBackup& backup, const char* text)
{
    for (const auto& [track, backedUp] : backup.tracks)
    {
        const auto it = model.tracks.find (track);
        if (it == model.tracks.end())
            continue;

        // Wraps the backup in the form installTrackResult takes. graphRows can stay unset because
        // only the log line reads it, and the null text below suppresses that line.
        StoredTrackResult previous;
        previous.trackState = backedUp;
        previous.holdsResult = true;
        for (const auto& [region, source] : backup.objects)
            if (source.track == track)
                previous.storedObjects.emplace (region, source);

        installTrackResult (model, track, previous, nullptr, true);

        // These fields are among those the install keeps at their present values, so they are
        // taken from the backup one by one. The reference stays valid because the install assigns
        // to the map's element in place.
        auto& present = it->second;
        present.settings.altResultShown = backedUp.settings.altResultShown;
        present.settings.resultSlot = backedUp.settings.resultSlot;
        present.alignment = backedUp.alignment;
        present.referenceByHand = backedUp.referenceByHand;
        present.partnerName = backedUp.partnerName;
        present.visibleTracks = backedUp.visibleTracks;
    }

    // A pair matrix of another size belongs to another track list; putting it
    // back would leave the matrix and the tracks out of step.
    if (model.matrixTracks.size() == backup.matrixTracks.size())
    {
        model.matrixTracks = backup.matrixTracks;
        model.pairMatrix = backup.pairMatrix;
    }

    if (text != nullptr)
        writeLog (model, "results: " + juce::String::fromUTF8 (text) + " -> every track back to its previous result");
}

void reinstallChosenResults (ResultSetModel& model, ara::ARARegionSequence* liveTrack)
{
    for (auto& [track, state] : model.tracks)
    {
        const auto chosen = state.settings.resultSlot;
        if (track == liveTrack || chosen == araResultSlot)
            continue;

        // Uses find rather than storedResultsFor, so a track without slots does not gain an empty
        // set. The slot number is checked before it serves as an index.
        const auto slots = model.storedResults.find (track);
        if (isValidResultSlot (chosen) && slots != model.storedResults.end() && slots->second[(size_t) chosen].holdsResult)
        {
            installTrackResult (model, track, slots->second[(size_t) chosen], nullptr, false);
            continue;
        }

        // Only the choice is reset; the result in force and its rows are left as they are.
        state.settings.resultSlot = araResultSlot;
        state.settings.altResultShown = false;
    }
}

void relabelGluedRows (ResultSetModel& model)
{
    // Rows are matched with the suffix the model holds at the time of the call.
    for (auto& [track, state] : model.tracks)
        refillRows (model, track, state.rows);
}

} // namespace kvn
