#pragma once

#include "engine/core/StoredTrackResult.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

namespace kvn
{

/** The engine members that the stored-result operations work on. The engine
    builds one over its own maps; tests build one over local maps. Every
    operation below is called with the engine's main lock held. */
struct ResultSetModel
{
    std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects;
    std::map<ara::ARARegionSequence*, TrackState>& tracks;
    std::vector<ara::ARARegionSequence*>& matrixTracks;
    std::vector<RobustResult>& pairMatrix;
    std::map<ara::ARARegionSequence*, StoredResultSlots>& storedResults;
    /** Suffix by which glued rows are recognised, in the interface language
        (the Russian text when the translation table has none). */
    juce::String gluedSuffix = juce::String::fromUTF8 (" · склеено");
    /** Where the "results: " lines go; logLine when empty. */
    std::function<void (const juce::String&)> log;
};

/** The track's three slots, created empty the first time. */
StoredResultSlots& storedResultsFor (ResultSetModel& model, ara::ARARegionSequence* track);

/** The track's result in force as a stored record: a copy of its record (not
    marked as running a compare pass), the number of rows with a result graph,
    holdsResult from analysed, and copies of its object records. The heard
    mask and status text stay empty. A track the model does not hold gives a
    default record. */
StoredTrackResult captureTrackResult (const ResultSetModel& model, ara::ARARegionSequence* track);

/** Saves the result in force into the slot it belongs to and installs the
    chosen slot. False, with nothing changed, for a track the model does not
    hold or a slot outside 0..2; false after a "results: no stored " line for
    an empty slot, unless the slot is 0 and araFallback is set (the result in
    force is then marked as the ARA result). */
bool switchResultSet (ResultSetModel& model, ara::ARARegionSequence* track, std::int32_t slot, bool araFallback);

/** Puts a stored result into the model without disturbing the track's
    identity, grouping, settings, live state and status, the rows' identity
    and the objects' identity, placement check, thumbnails and reading state.
    Stored object records are installed only over objects that still exist
    with the same source, placement, channels and rate, and (unless
    anyContent) the same content key. Logs a "results: '" line when text is
    given. Does nothing for a track the model does not hold. */
void installTrackResult (ResultSetModel& model, ara::ARARegionSequence* track, const StoredTrackResult& stored, const char* text,
                         bool anyContent);

/** Deep copies of the track map, the object map, the track list and the pair
    matrix. */
ModelBackup saveModelBackup (const ResultSetModel& model);

/** Puts every backed-up track that still exists back to its backed-up result
    (objects of any content), taking back its result-slot choice, grouping,
    hand reference, partner name and visible-track count, while every other
    setting and the objects' reading state keep their present values. The
    track list and pair matrix come back only when the number of tracks did
    not change. Logs a line when text is given. */
void revertToPreviousResults (ResultSetModel& model, const ModelBackup& backup, const char* text);

/** After a regrouping: every track other than liveTrack whose chosen slot is
    not 0 gets that slot's result again (objects of the same content only);
    a track whose chosen slot holds nothing, or is not a slot at all, goes
    back to slot 0 with its alternate-result flag cleared. */
void reinstallChosenResults (ResultSetModel& model, ara::ARARegionSequence* liveTrack);

/** Refills the spectral block of every object row of every track from its
    object record. */
void relabelGluedRows (ResultSetModel& model);

} // namespace kvn
