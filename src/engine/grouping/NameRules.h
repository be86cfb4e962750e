#pragma once

#include "engine/core/SourceRecord.h"
#include "engine/core/TrackState.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvn
{

/** Instrument classes that track names reveal. */
enum InstrumentClass : std::int32_t
{
    instrumentNone = 0, ///< also room and ambience microphones
    instrumentDrums = 1,
    instrumentBass = 2,
    instrumentKeys = 3,
    instrumentHarmonica = 4,
    instrumentGuitar = 5,
    instrumentVocals = 6,
    instrumentSynth = 7,
    instrumentStrings = 8,
    instrumentWinds = 9
};

// Names are UTF-8 bytes. Lower-casing touches only ASCII A-Z; Russian words
// are matched as written, in their lower-case and capitalised forms. All of
// these are pure and callable from any thread.

/** The instrument class of a track name (first matching keyword row wins). */
std::int32_t classifyTrackName (std::string name);

/** Whether a track name names a direct input: the instrument's own signal,
    taken before any amplifier or room ("Bass DI", "gtr-direct", "BassDI",
    "D.I."). Such a track hears no acoustic source. */
bool namesDirectInput (std::string name);

/** Whether `other` holds, as a whole word, a word of the direct input's name
    other than the DI's own ("di", "direct") and numbers: the instrument the
    engineer typed for both ("BS DI" and "BS AMP"). */
bool sharesInstrumentWord (std::string directInput, std::string other);

/** A track's preference as group reference from its name: 2 a left or plain
    overhead, 1 a right overhead, 0 nothing known, -1 a room or ambience. */
std::int32_t referencePriorityFromName (std::string name);

/** The side a file name names: 'L', 'R', '1', '2', or 0 when none. */
std::int32_t sideFromFileName (std::string name);

/** The name trimmed of blanks and line ends; "T: 12" becomes "T12". */
std::string normalizeTrackName (std::string name);

/** The label of a track in link texts, from its name and the name of its
    first object (the first by position, then by key; empty when none). */
std::string trackPathLabel (const std::string& trackName, const std::string& firstObjectName);

/** The same on the framework's strings. */
juce::String trackPathLabel (const juce::String& trackName, const juce::String& firstObjectName);

/** The label of track t of the engine's track list: its record's name with
    the name of its first loaded object (by position, then key). Both names
    are empty for an index outside the list or a track without a record.
    Under the engine's main lock. */
juce::String trackPathLabel (int t, const std::vector<ara::ARARegionSequence*>& trackList,
                             const std::map<ara::ARARegionSequence*, TrackState>& trackMap,
                             const std::map<ara::ARAPlaybackRegion*, SourceRecord>& objectMap);

} // namespace kvn
