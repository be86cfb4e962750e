// The group folder rows kept in step with the tracks, the document's solos
// and the muted set they publish.

#include "editor/shell/KorvaneEditor.h"

#include "ara/DocumentController.h"
#include "editor/shell/FrameTrackRow.h"
#include "editor/shell/Theme.h"
#include "editor/shell/TrackFacts.h"
#include "platform/os/Clock.h"

#include <algorithm>

namespace kvn
{

void KorvaneEditor::syncFoldGroups (const Snapshot& tracks, const ara::ARARegionSequence* keepOpen, const GroupMembers* hiddenGroups)
{
    const auto& services = EditorServices::installed();
    FolderLooks looks;
    looks.trackColour = [] (const TrackState& t) { return trackColour (t); };
    looks.groupColour = [] (const TrackState& t) { return groupColour (t); };
    looks.displayName = services.nameForDisplay;
    groupFacts = countGroups (tracks, keepOpen, looks, state.pendingHandGroup, state.pendingHandGroupId);

    auto& fold = state.fold;
    fold.groupTrackCounts.clear();
    fold.handGroups.clear();
    for (const auto& [g, facts] : groupFacts)
    {
        fold.groupTrackCounts[g] = facts.count;
        if (facts.hand)
            fold.handGroups.insert (g);
    }

    auto& document = *state.document;
    for (const auto& [g, facts] : groupFacts)
    {
        if (!facts.shown())
        {
            fold.foldedGroups.erase (g);
            state.seenGroups.erase (g);
            continue;
        }
        // A new group starts closed unless it holds the focus or was just made by hand.
        if (state.seenGroups.insert (g).second && !facts.containsFocus && g != state.pendingHandGroupId)
            fold.foldedGroups.insert (g);
        auto& folder = folderRows[g];
        if (folder == nullptr)
        {
            folder = services.makeFolderRow ? services.makeFolderRow() : nullptr;
            if (folder == nullptr)
                folder = std::make_unique<FrameFolderRow>();
            folder->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            rowContent.addAndMakeVisible (*folder);
            if (services.wireFolderRow)
                services.wireFolderRow (*this, *folder, g);
        }
        folder->ordinal = groupOrdinal (groupFacts, g);
        folder->spectrumSwitchVisible = facts.visibleMember;
        folder->spectrumSwitchOn = facts.litMember;
        folder->soloLit = document.soloGroups.count (g) > 0;
        folder->allOff = !facts.activeMember;
        folder->groupId = g;
        folder->trackCount = facts.count;
        folder->referenceName = facts.referenceName;
        folder->colour = facts.colour;
        folder->soloColour = juce::Colour (facts.colour);
        if (!folder->isRenaming())
            folder->groupName = facts.name;
        folder->memberColours = facts.memberColours;
        folder->expanded = fold.foldedGroups.count (g) == 0;
        folder->setVisible (true);
        if (g == state.pendingHandGroupId)
        {
            state.pendingHandGroup = -1;
            state.pendingHandGroupId = -1000;
            fold.foldedGroups.erase (g);
            folder->expanded = true;
            // The window's own tick opens the name, so nothing waits past the window's life.
            state.renameGroupId = g;
            state.renameAtMs = os::highResolutionMilliseconds() + 250.0;
        }
        folder->folderChanged();
    }
    for (auto it = folderRows.begin(); it != folderRows.end();)
    {
        const auto facts = groupFacts.find (it->first);
        if (facts != groupFacts.end() && facts->second.shown())
        {
            ++it;
            continue;
        }
        state.seenGroups.erase (it->first);
        fold.foldedGroups.erase (it->first);
        it->second->setVisible (false);
        it = folderRows.erase (it);
    }

    std::set<int> folderGroups;
    for (const auto& [g, folder] : folderRows)
        folderGroups.insert (g);
    // A group that lost its folder row loses its solo; while a pass is shown
    // every group only hides its row, and its solo stays.
    if (hiddenGroups == nullptr)
        for (auto it = document.soloGroups.begin(); it != document.soloGroups.end();)
            it = folderGroups.count (*it) == 0 ? document.soloGroups.erase (it) : std::next (it);
    // Solos taken over from the document's last window arrive before this
    // window has rows: they are kept while their tracks are in the snapshot.
    pruneSoloTracks (document.soloTracks, tracks);
    const auto muted = hiddenGroups == nullptr ? mutedBySolo (tracks, document.soloTracks, document.soloGroups, folderGroups)
                                               : mutedBySoloWhileHidden (tracks, document.soloTracks, document.soloGroups, *hiddenGroups);

    if (documentController == nullptr)
        return;
    documentController->engine.savedSoloGroups = { document.soloGroups.begin(), document.soloGroups.end() };
    documentController->engine.savedSoloTracks = document.soloTracks;
    // The record is the document's: whichever of its windows sees the
    // solos change publishes the mute, once.
    if (muted != document.lastMutedTracks)
    {
        document.lastMutedTracks = muted;
        std::set<ara::ARARegionSequence*> silenced;
        for (const auto* key : muted)
            silenced.insert (const_cast<ara::ARARegionSequence*> (key));
        documentController->setMutedTracks (std::move (silenced));
    }
}

} // namespace kvn
