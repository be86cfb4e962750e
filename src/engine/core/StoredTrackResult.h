#pragma once

#include "dsp/HeardMask.h"
#include "dsp/RobustResult.h"
#include "engine/core/AraForward.h"
#include "engine/core/SourceRecord.h"
#include "engine/core/TrackState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace kvn
{

/** Result slots of a track: the normal analysis, a live-listening compare
    pass, and the check of the ARA result against attack timing. The numbers
    are the ones stored in settings, menus and the archive. */
enum ResultSlot : std::int32_t
{
    araResultSlot = 0,
    liveResultSlot = 1,
    attackResultSlot = 2
};

/** Number of result slots per track. */
inline constexpr int resultSlotCount = 3;

/** True for a slot number 0..2. Slot numbers from the archive or the window
    go through this before they index anything. */
constexpr bool isValidResultSlot (std::int32_t slot) noexcept
{
    return slot >= 0 && slot < resultSlotCount;
}

/** One stored alternative result of a track: its record (with rows) and the
    records of its objects at capture, the material it was measured on and
    the status text the track shows while the slot is chosen. A plain value
    record; owned by the engine's stored result map under its main lock. */
struct StoredTrackResult
{
    /** The track's record at capture, with its rows. */
    TrackState trackState;
    /** Copies of the track's object records at capture, by region. */
    std::map<ara::ARAPlaybackRegion*, SourceRecord> storedObjects;
    /** Rows of trackState that carry a result graph. */
    std::int32_t graphRows = 0;
    /** The slot holds a result. */
    bool holdsResult = false;
    /** The material the result was measured on. */
    araLive::HeardMask heard;
    /** Status text the track shows while this slot is chosen. */
    juce::String statusText;
};

/** The three result slots of one track, indexed by slot number. */
using StoredResultSlots = std::array<StoredTrackResult, resultSlotCount>;

/** A complete copy of the parts of the model that a pass changes, so that a
    compare pass can put the model back afterwards. */
struct ModelBackup
{
    std::map<ara::ARARegionSequence*, TrackState> tracks;
    std::map<ara::ARAPlaybackRegion*, SourceRecord> objects;
    std::vector<ara::ARARegionSequence*> matrixTracks;
    std::vector<RobustResult> pairMatrix;
};

} // namespace kvn
