/*
 * Keeps one shared record per document and switches the solos in it. The map holds weak pointers,
 * so the windows' shared pointers alone keep a record alive.
 */
#include "editor/shell/DocumentShownState.h"

#include "ara/DocumentController.h"

#include <juce_events/juce_events.h>

namespace kvn
{

namespace
{
/** The records of the documents that have an open window. */
std::map<const DocumentController*, std::weak_ptr<DocumentShownState>>& shownStates()
{
    static std::map<const DocumentController*, std::weak_ptr<DocumentShownState>> states;
    return states;
}
} // namespace

bool DocumentShownState::switchTrackSolo (const ara::ARARegionSequence* track)
{
    // The insert fails when the solo is already on, which makes this the switch-off.
    const bool on = soloTracks.insert (track).second;
    if (!on)
        soloTracks.erase (track);
    ++soloEdits;
    return on;
}

bool DocumentShownState::switchGroupSolo (int group)
{
    const bool on = soloGroups.insert (group).second;
    if (!on)
        soloGroups.erase (group);
    ++soloEdits;
    return on;
}

std::shared_ptr<DocumentShownState> shownStateOf (DocumentController* document)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (document == nullptr)
        return std::make_shared<DocumentShownState>();
    auto& states = shownStates();
    // Drops records whose last window has closed, so the map doesn't grow with every document
    // opened.
    for (auto it = states.begin(); it != states.end();)
        it = it->second.expired() ? states.erase (it) : std::next (it);
    if (auto held = states[document].lock())
        return held;
    auto fresh = std::make_shared<DocumentShownState>();
    const auto& engine = document->engine;
    // Only the solos carry over; the muted set, meters and counters start afresh.
    fresh->soloGroups = { engine.savedSoloGroups.begin(), engine.savedSoloGroups.end() };
    fresh->soloTracks = engine.savedSoloTracks;
    states[document] = fresh;
    return fresh;
}

} // namespace kvn
