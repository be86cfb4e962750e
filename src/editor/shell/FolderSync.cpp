/*
 * Decides, from the window's ordered snapshot, which groups get a folder row, what that row shows
 * and which tracks solo silences. countGroups gathers the facts into a map keyed by effective
 * group, and groupOrdinal reads that finished map. Solo has two routes: mutedBySolo tests the
 * groups of the current snapshot, while mutedBySoloWhileHidden trusts a member map of the kind
 * folderMembers builds. No state is kept here between calls, so the caller owns the solo sets and
 * passes them in each time.
 */
#include "editor/shell/FolderSync.h"

#include "editor/shell/TrackFacts.h"

#include <algorithm>

namespace kvn
{

std::map<int, GroupFacts> countGroups (const Snapshot& tracks, const ara::ARARegionSequence* keepOpen, const FolderLooks& looks,
                                       int pendingHandGroup, int& pendingHandGroupId)
{
    std::map<int, GroupFacts> groups;
    for (const auto& [key, t] : tracks)
    {
        if (!qualifiesAsGrouped (t))
            continue;
        auto& g = groups[groupOf (t)];
        ++g.count;
        const auto& s = t.settings;
        if (s.group >= 0)
        {
            g.hand = true;
            // The match is on the group stored in the settings, but the id handed back is the
            // effective group. With no match pendingHandGroupId keeps the caller's value, and -1
            // can't match because s.group is at least 0 here.
            if (s.group == pendingHandGroup)
                pendingHandGroupId = groupOf (t);
        }
        if (key == keepOpen)
            g.containsFocus = true;
        if (isReference (t))
            g.referenceName = looks.displayName ? looks.displayName (t.name) : t.name.trim();
        g.firstOrder = std::min (g.firstOrder, t.orderIndex);
        if (!s.hidden && !isReference (t))
        {
            // litMember is set only beside visibleMember, so a lit hidden track or a lit reference
            // does not light the folder's lamp.
            g.visibleMember = true;
            g.litMember = g.litMember || !s.spectrumOff;
        }
        // Unlike the test above, the reference counts here too.
        if (!s.hidden && !s.bypass)
            g.activeMember = true;
        // The first named member sets the name, and a named reference replaces it once. Members
        // named A, B (the reference) and C in that order give A, then B, and C is ignored.
        if (s.groupName.isNotEmpty() && (g.name.isEmpty() || (isReference (t) && !g.nameFromReference)))
        {
            g.name = s.groupName;
            g.nameFromReference = isReference (t);
        }
        const auto own = looks.trackColour ? looks.trackColour (t) : s.colour;
        const auto group = looks.groupColour ? looks.groupColour (t) : 0u;
        // A group colour with a zero top byte (alpha) counts as none, so the track's own colour is
        // used. Each counted track overwrites the last, so the final one in snapshot order
        // decides.
        g.colour = (group >> 24) != 0 ? group : own;
        g.memberColours.push_back (own);
    }
    return groups;
}

int groupOrdinal (const std::map<int, GroupFacts>& groups, int group)
{
    const auto found = groups.find (group);
    // An unknown group gets 0, the same answer as the first shown group.
    if (found == groups.end())
        return 0;
    // The strict comparison keeps a group from counting itself: shown groups starting at orders 0,
    // 4 and 7 get 0, 1 and 2.
    return (int) std::count_if (groups.begin(), groups.end(),
                                [&] (const auto& g) { return g.second.shown() && g.second.firstOrder < found->second.firstOrder; });
}

void pruneSoloTracks (std::set<const ara::ARARegionSequence*>& soloTracks, const Snapshot& tracks)
{
    // erase returns the next valid iterator, so the loop advances by itself only when nothing was
    // erased.
    for (auto it = soloTracks.begin(); it != soloTracks.end();)
        if (std::none_of (tracks.begin(), tracks.end(), [&] (const SnapshotTrack& t) { return t.first == *it; }))
            it = soloTracks.erase (it);
        else
            ++it;
}

bool trackSoloShown (const TrackState& t, const std::set<int>& folderGroups, bool soloOn)
{
    return soloOn || (isStereoTrack (t) && !(hasResult (t) && inGroup (t) && folderGroups.count (groupOf (t)) > 0));
}

std::set<const ara::ARARegionSequence*> mutedBySolo (const Snapshot& tracks, const std::set<const ara::ARARegionSequence*>& soloTracks,
                                                     const std::set<int>& soloGroups, const std::set<int>& folderGroups)
{
    std::set<const ara::ARARegionSequence*> muted;
    // Without this return, empty solo sets would spare no track and the loop would mute them all.
    if (soloTracks.empty() && soloGroups.empty())
        return muted;
    for (const auto& [key, t] : tracks)
    {
        const bool inSoloGroup = hasResult (t) && inGroup (t) && soloGroups.count (groupOf (t)) > 0 && folderGroups.count (groupOf (t)) > 0;
        if (soloTracks.count (key) == 0 && !inSoloGroup)
            muted.insert (key);
    }
    return muted;
}

GroupMembers folderMembers (const Snapshot& tracks)
{
    // Counting needs its own pass: the first track of a pair would otherwise be judged while its
    // group's count is still 1. The test below is the same rule as GroupFacts::shown.
    std::map<int, int> counts;
    std::set<int> handMade;
    for (const auto& [key, t] : tracks)
        if (qualifiesAsGrouped (t))
        {
            ++counts[groupOf (t)];
            if (t.settings.group >= 0)
                handMade.insert (groupOf (t));
        }
    GroupMembers members;
    for (const auto& [key, t] : tracks)
        if (qualifiesAsGrouped (t) && (counts[groupOf (t)] >= 2 || handMade.count (groupOf (t)) > 0))
            members[key] = groupOf (t);
    return members;
}

std::set<const ara::ARARegionSequence*> mutedBySoloWhileHidden (const Snapshot& tracks,
                                                                const std::set<const ara::ARARegionSequence*>& soloTracks,
                                                                const std::set<int>& soloGroups, const GroupMembers& members)
{
    std::set<const ara::ARARegionSequence*> muted;
    if (soloTracks.empty() && soloGroups.empty())
        return muted;
    for (const auto& [key, t] : tracks)
    {
        // The group comes from the map alone, so a track missing there is spared only by its own
        // solo.
        const auto member = members.find (key);
        const bool inSoloGroup = member != members.end() && soloGroups.count (member->second) > 0;
        if (soloTracks.count (key) == 0 && !inSoloGroup)
            muted.insert (key);
    }
    return muted;
}

} // namespace kvn
