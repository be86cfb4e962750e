#pragma once

#include "editor/shell/StatusStrip.h"

#include <juce_core/juce_core.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace kvn
{

// The rules of the group folder rows and of solo: which groups get a folder
// row and what it shows, and which tracks solo silences. Plain functions of
// the window's ordered snapshot; the window applies them to its rows.

/** What a group's folder row shows, gathered from its counted tracks. */
struct GroupFacts
{
    int count = 0;
    /** A member's settings name a hand group. */
    bool hand = false;
    /** The track whose group must stay open is a member. */
    bool containsFocus = false;
    juce::String referenceName;
    /** Smallest order index of the members. */
    std::int32_t firstOrder = INT32_MAX;
    /** A member is neither switched off nor the reference; such a member has its spectrum lamp on. */
    bool visibleMember = false, litMember = false;
    /** A member is neither switched off nor bypassed. */
    bool activeMember = false;
    /** The stored group name: the reference's, else the first named member's. */
    juce::String name;
    bool nameFromReference = false;
    std::uint32_t colour = 0;
    std::vector<std::uint32_t> memberColours;

    /** The group gets a folder row: two or more tracks, or a hand group. */
    bool shown() const noexcept { return count >= 2 || hand; }
};

/** How the folder rows name and colour a group. */
struct FolderLooks
{
    std::function<std::uint32_t (const TrackState&)> trackColour, groupColour;
    std::function<juce::String (const juce::String&)> displayName;
};

/** The groups of the snapshot with their facts, by effective group. A track
    counts when it qualifies as grouped. pendingHandGroup: the hand group the
    user just made (-1 none); pendingHandGroupId receives its group id. */
std::map<int, GroupFacts> countGroups (const Snapshot& tracks, const ara::ARARegionSequence* keepOpen, const FolderLooks& looks,
                                       int pendingHandGroup, int& pendingHandGroupId);

/** Shown groups whose first track comes before the group's own. */
int groupOrdinal (const std::map<int, GroupFacts>& groups, int group);

/** Drops from the track solos every track the snapshot no longer holds (so
    solos taken over from an earlier window stay while their tracks exist). */
void pruneSoloTracks (std::set<const ara::ARARegionSequence*>& soloTracks, const Snapshot& tracks);

/** The track's own solo button shows: a stereo-file track that is not a
    counted member of a group with a folder row, and any track whose own
    solo is on (soloOn), so that a solo which silences the other tracks
    always shows where it can be lifted. */
bool trackSoloShown (const TrackState& track, const std::set<int>& folderGroups, bool soloOn);

/** The tracks solo silences: with any solo on, every track that is neither
    soloed itself nor a member (with a result) of a soloed group with a folder
    row; with no solo, none. */
std::set<const ara::ARARegionSequence*> mutedBySolo (const Snapshot& tracks, const std::set<const ara::ARARegionSequence*>& soloTracks,
                                                     const std::set<int>& soloGroups, const std::set<int>& folderGroups);

/** The members of the groups that get a folder row, by track: the group of
    every counted track of a shown group. */
using GroupMembers = std::map<const ara::ARARegionSequence*, int>;
GroupMembers folderMembers (const Snapshot& tracks);

/** The tracks solo silences while the view hides the groups (a pass is
    shown): as above, with the groups' members as the engine last had them. */
std::set<const ara::ARARegionSequence*> mutedBySoloWhileHidden (const Snapshot& tracks,
                                                                const std::set<const ara::ARARegionSequence*>& soloTracks,
                                                                const std::set<int>& soloGroups, const GroupMembers& members);

} // namespace kvn
