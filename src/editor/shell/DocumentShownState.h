#pragma once

#include "engine/core/AraForward.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace kvn
{

class DocumentController;

/** One track's level meter as the document's windows show it: the level of
    the last peak taken (0..1) and the falling shown value. */
struct ShownMeter
{
    float level = 0.0f;
    float shown = 0.0f;
};

/** What every window of one document shows alike and edits together: the
    solos, the muted set they published to the document's renderers and the
    meter levels shown. A host may open a window on each of several plug-in
    instances of one document; all of them hold the same record, so a solo
    made in one lights in the other and the mute follows the solos whichever
    window opens or closes first. It lives while a window of the document is
    open (the solos outlive it in the engine's saved copies). Message thread. */
struct DocumentShownState
{
    /** Groups whose solo is on. */
    std::set<int> soloGroups;
    /** Tracks whose own solo is on. */
    std::set<const ara::ARARegionSequence*> soloTracks;
    /** The muted set last handed to the document's renderers. */
    std::set<const ara::ARARegionSequence*> lastMutedTracks;
    /** Counts the solo switches: a window that has seen fewer refreshes at once. */
    std::uint32_t soloEdits = 0;

    /** The shown meters by track. */
    std::map<const ara::ARARegionSequence*, ShownMeter> meters;
    /** Counts the meter takes: a window whose last tick saw the current
        count takes the renderers' new peaks, any other only shows what the
        last take left, so no window takes the peaks from under another. */
    std::uint32_t meterTakes = 0;

    /** Switches a track's solo; true when it is now on. */
    bool switchTrackSolo (const ara::ARARegionSequence* track);
    /** Switches a group's solo; true when it is now on. */
    bool switchGroupSolo (int group);
};

/** The shown state of a document's windows: the record its other open
    windows hold, else a new one that takes over the solos the document's
    engine kept from its last window. Null document: a record of the
    caller's own. Message thread. */
std::shared_ptr<DocumentShownState> shownStateOf (DocumentController* document);

} // namespace kvn
