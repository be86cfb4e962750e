#pragma once

#include "editor/shell/StatusStrip.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace kvn
{
class AlignmentEngine;
class KorvaneEditor;
} // namespace kvn

namespace kvn::actions
{

/** Stores a user colour for a track (when the window has a document) and
    shows it at once in every row of the track, without waiting for the next
    snapshot; the window lays itself out and repaints. Message thread. */
void applyTrackColour (KorvaneEditor& editor, const ara::ARARegionSequence* track, std::uint32_t colour);

/** The Group button: the selected tracks (two or more) go into one hand
    group, the first hand group among them (in the host's order) or a new
    one, and come back into the window when they were off; one regroup for
    all; the selection is emptied. Message thread. */
void groupSelectedTracks (KorvaneEditor& editor);

/** A click on a group's bracket: every shown member of the effective group
    stands alone, the first keeping its colour and the others getting colours
    picked clear of it and of the other tracks' colours. Message thread. */
void breakGroupClasp (KorvaneEditor& editor, int group);

/** One track of a snapshot as the group assignment sees it. */
struct GroupSlot
{
    std::int32_t groupSetting = -1;
    std::int32_t shownGroup = -1;
    bool showsInGroup = false;
    bool hidden = false;
};

/** One slot per snapshot track, in snapshot order. */
std::vector<GroupSlot> groupAssignment (const Snapshot& tracks);

/** The group settings with one track automatic (-1), alone (-2) or in its
    partner's group (a new hand group when the partner has none, which the
    partner's shown automatic group joins); hand groups of fewer than two
    tracks dissolve to automatic. Indices outside the vector change nothing. */
std::vector<std::int32_t> withTrackUnlinked (const std::vector<GroupSlot>& slots, int index);
std::vector<std::int32_t> withTrackAlone (const std::vector<GroupSlot>& slots, int index);
std::vector<std::int32_t> withTrackLinked (const std::vector<GroupSlot>& slots, int index, int partnerIndex);

/** Writes a group assignment (one setting per track of a fresh snapshot)
    through the settings changes with one regroup, keeps the partner's colour
    on its group and gives tracks that come apart ("unlink") readable colours
    of their own; logs "user: group change (reason): N track(s) changed". A
    stale assignment (another track count) does nothing. Message thread. */
void applyGroupChange (KorvaneEditor& editor, const std::vector<std::int32_t>& assignment, const ara::ARARegionSequence* partner,
                       const juce::String& reason);

/** A colour for the track clear of the colours the other shown tracks and
    groups show (one per shown group). */
std::uint32_t distinctTrackColour (const Snapshot& tracks, const ara::ARARegionSequence* track);

/** Records a hand link between two tracks for the engine thread, which
    measures the pair when it is not cached and regroups. Message thread;
    takes the main lock. */
void linkPairNow (AlignmentEngine& engine, ara::ARARegionSequence* track, ara::ARARegionSequence* partner);

/** Links the track to the partner by hand (its linkPartner names the
    partner's first object's archive key) and regroups at once from the known
    pairs; nothing when the partner has no object with an archive key.
    Message thread; takes the main lock. */
void alignTrackToTrack (AlignmentEngine& engine, ara::ARARegionSequence* track, ara::ARARegionSequence* partner);

} // namespace kvn::actions
