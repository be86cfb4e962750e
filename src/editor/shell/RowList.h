#pragma once

#include "editor/shell/StatusStrip.h"

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <set>
#include <vector>

namespace kvn
{

/** The fold state of a window's list: tracks per group, groups with a hand
    group member, collapsed groups. Per window; message thread. */
struct FoldState
{
    std::map<int, int> groupTrackCounts;
    std::set<int> handGroups;
    std::set<int> foldedGroups;
};

/** The track's row is folded away under its collapsed group folder row. */
bool isTrackRowHidden (const TrackState& track, const FoldState& fold);

/** The track qualifies for a group folder and its group has one (the
    folder row is placed above its first member). */
bool hasGroupFolder (const TrackState& track, const FoldState& fold);

/** Whether a spectrum row wants to be open: never for a track folded shut,
    one whose spectra stay closed or one folded into its group's folder;
    otherwise kind 0 when the track has an object row to show, kind 1 when it
    has only left/right rows. */
bool spectrumOpenWish (int kind, const TrackState& track, bool collapsed, bool spectraClosed, const FoldState& fold, bool hasShownObjectRow,
                       bool lrRowsOnly);

/** The display order's comparator over indices into a snapshot: tracks the
    user dragged first, in their dragged order, then the rest by order key. */
struct RowOrderLess
{
    const std::vector<const ara::ARARegionSequence*>& manualTrackOrder;
    const Snapshot& tracks;

    bool operator() (std::size_t i, std::size_t j) const;

private:
    std::int64_t rank (std::size_t k) const;
};

/** Puts the snapshot into the window's display order: sorted by the
    user's order, with the members of a group gathered behind the first of
    them. The final order follows the user's drag order. */
void orderForDisplay (Snapshot& tracks, const std::vector<const ara::ARARegionSequence*>& manualTrackOrder);

/** The signature of the row list's shape: the busy mark, the groups with
    their sizes and fold state, and per track its key, object rows, stereo
    and real-group-reference marks. The list is rebuilt when it changes. */
juce::String rowSignature (bool busyView, const FoldState& fold, const Snapshot& tracks);

/** The names of hand groups 0..7: the group's reference track (else its
    first track) in guillemets with its place in the list, empty when the
    hand group has no track. */
std::array<juce::String, 8> handGroupNames (const Snapshot& tracks);

/** The recalculate icon's status text while a pass is shown: the whole
    percent rounded half to even, none at 100 % or below 0. */
juce::String recalculatingText (double passProgress);

/** A reference's followers for its row: the other members of its group (in
    the tracks' order), ", "-joined; empty for a track that is not a group's
    reference. */
juce::String followerNames (const Snapshot& tracks, std::size_t index);

/** Gives every track copy the number of tracks of its group (tracks in a
    group with the same effective group; 0 for a track in no group), which
    the window's group rules read. */
void countGroupSizes (Snapshot& tracks);

/** A wheel trim on its way has arrived: the trim now shown for its object
    (the object row whose object or glued piece it is; none left: arrived) or,
    for the whole track (object null), the track's manual trim equals it. */
bool wheelTrimShown (const TrackState& track, const void* object, double trimSamples);

} // namespace kvn
