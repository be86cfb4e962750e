/*
 * Decides which track rows the list shows and in which order, and builds the texts that depend on
 * the whole snapshot. The folder rules in hasGroupFolder are the base for isTrackRowHidden and,
 * through it, for spectrumOpenWish, so placing and hiding rows cannot disagree. orderForDisplay
 * rearranges the snapshot itself, and positions or indices taken before it no longer match
 * afterwards. countGroupSizes fills the groupSize field that the side bars and the alignment
 * counts read, so it has to run before them.
 */
#include "editor/shell/RowList.h"

#include "editor/shell/TrackFacts.h"
#include "shell/Language.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <map>
#include <numeric>

namespace kvn
{

bool hasGroupFolder (const TrackState& t, const FoldState& fold)
{
    if (!qualifiesAsGrouped (t))
        return false;
    const int g = groupOf (t);
    const auto count = fold.groupTrackCounts.find (g);
    // A hand group gets a folder even with a single track; any other group needs two.
    return (count != fold.groupTrackCounts.end() && count->second >= 2) || fold.handGroups.count (g) > 0;
}

bool isTrackRowHidden (const TrackState& t, const FoldState& fold)
{
    // The folder test comes first, so a group number left in foldedGroups cannot hide tracks once
    // the group has lost its folder and there is no row to unfold it with.
    return hasGroupFolder (t, fold) && fold.foldedGroups.count (groupOf (t)) > 0;
}

bool spectrumOpenWish (int kind, const TrackState& t, bool collapsed, bool spectraClosed, const FoldState& fold, bool hasShownObjectRow,
                       bool lrRowsOnly)
{
    if (collapsed || spectraClosed || isTrackRowHidden (t, fold))
        return false;
    // Any kind other than 0 is treated as the left/right spectrum.
    return kind == 0 ? hasShownObjectRow : lrRowsOnly;
}

std::int64_t RowOrderLess::rank (std::size_t k) const
{
    const auto orderKey = (std::int64_t) tracks[k].second.orderIndex;
    if (manualTrackOrder.empty())
        return orderKey;
    const auto found = std::find (manualTrackOrder.begin(), manualTrackOrder.end(), tracks[k].first);
    // The offset puts tracks that were never dragged behind the dragged ones: the third dragged
    // track ranks 2, an undragged one with order index 5 ranks 100005. Among themselves they keep
    // their order index.
    if (found == manualTrackOrder.end())
        return orderKey + 100000;
    return (std::int64_t) (found - manualTrackOrder.begin());
}

bool RowOrderLess::operator() (std::size_t i, std::size_t j) const
{
    const auto ri = rank (i), rj = rank (j);
    if (ri != rj)
        return ri < rj;
    // Tracks equal in rank and order index compare false both ways, as a strict weak ordering
    // requires; the stable sort then leaves them in snapshot order.
    return tracks[i].second.orderIndex < tracks[j].second.orderIndex;
}

void orderForDisplay (Snapshot& tracks, const std::vector<const ara::ARARegionSequence*>& manualTrackOrder)
{
    // Indices are sorted rather than the tracks, because the comparator holds a reference to the
    // snapshot and reads it throughout. The tracks may be moved only once the order is complete.
    std::vector<std::size_t> sorted (tracks.size());
    std::iota (sorted.begin(), sorted.end(), std::size_t (0));
    std::stable_sort (sorted.begin(), sorted.end(), RowOrderLess{ manualTrackOrder, tracks });

    std::vector<bool> placed (tracks.size(), false);
    std::vector<std::size_t> order;
    order.reserve (tracks.size());
    for (std::size_t a = 0; a < sorted.size(); ++a)
    {
        const auto i = sorted[a];
        if (placed[i])
            continue;
        placed[i] = true;
        order.push_back (i);
        const auto& ti = tracks[i].second;
        if (!qualifiesAsGrouped (ti))
            continue;
        // Pulls later members up behind the first one: A (group 1), B (none), C (group 1) becomes
        // A, C, B. Starting at a + 1 is enough, since everything earlier is already placed, and
        // the placed flag ensures that each track is moved exactly once.
        for (std::size_t b = a + 1; b < sorted.size(); ++b)
        {
            const auto j = sorted[b];
            if (!placed[j] && qualifiesAsGrouped (tracks[j].second) && groupOf (tracks[j].second) == groupOf (ti))
            {
                placed[j] = true;
                order.push_back (j);
            }
        }
    }
    Snapshot result;
    result.reserve (tracks.size());
    for (auto i : order)
        result.push_back (std::move (tracks[i]));
    // The gathered order is final: a further sort by order key alone would
    // undo the user's drag order, which the list is to keep.
    tracks = std::move (result);
}

juce::String rowSignature (bool busyView, const FoldState& fold, const Snapshot& tracks)
{
    juce::String s;
    if (busyView)
        s << "A;";
    // The map iterates in group order, so equal states give equal text; a folded group 3 with two
    // tracks adds "F3:2c;".
    for (const auto& [group, count] : fold.groupTrackCounts)
        s << "F" << group << ":" << count << (fold.foldedGroups.count (group) > 0 ? "c" : "o") << ";";
    // Tracks are added in snapshot order, so reordering changes the signature too, while a rename
    // does not.
    for (const auto& [key, t] : tracks)
        s << juce::String::toHexString ((juce::int64) (juce::pointer_sized_uint) key) << (int) t.rows.size()
          << (isStereoTrack (t) ? "s" : "m") << (isRealGroupReference (t) ? "R" : "") << ";";
    return s;
}

std::array<juce::String, 8> handGroupNames (const Snapshot& tracks)
{
    std::array<juce::String, 8> names;
    for (int h = 0; h < 8; ++h)
    {
        int found = -1;
        for (int i = 0; i < (int) tracks.size() && found < 0; ++i)
            if (tracks[(size_t) i].second.settings.group == h && isReference (tracks[(size_t) i].second))
                found = i;
        // Runs only if no reference was found, and takes the first track assigned to the hand
        // group. The place shown later is this index plus one, so it matches the list only for a
        // snapshot already in display order.
        for (int i = 0; i < (int) tracks.size() && found < 0; ++i)
            if (tracks[(size_t) i].second.settings.group == h)
                found = i;
        if (found >= 0)
            names[(size_t) h] =
                juce::String::fromUTF8 ("«") + tracks[(size_t) found].second.name + translate ("» (трек ") + juce::String (found + 1) + ")";
    }
    return names;
}

juce::String recalculatingText (double p)
{
    // A NaN fails both comparisons and gets the text without a number. nearbyint follows the
    // current rounding mode, by default half to even, so 0.125 shows 12 and 0.375 shows 38.
    if (p >= 0.0 && p < 1.0)
        return translate ("Идёт пересчёт… ") + juce::String ((int) std::nearbyint (p * 100.0)) + " %";
    return translate ("Идёт пересчёт…");
}

juce::String followerNames (const Snapshot& tracks, std::size_t index)
{
    const auto& reference = tracks[index].second;
    juce::StringArray names;
    // The index must be valid, as it is not checked. Further references in the same group are left
    // out as well, not just this one.
    if (inGroup (reference) && isReference (reference))
        for (const auto& [key, t] : tracks)
            if (inGroup (t) && !isReference (t) && groupOf (t) == groupOf (reference))
                names.add (t.name);
    return names.joinIntoString (", ");
}

void countGroupSizes (Snapshot& tracks)
{
    std::map<std::int32_t, std::int32_t> sizes;
    for (const auto& [key, t] : tracks)
        if (inGroup (t))
            ++sizes[groupOf (t)];
    // Needs its own pass, because a group's size is known only after all tracks are counted. Sizes
    // are overwritten, so repeated calls do not add up.
    for (auto& [key, t] : tracks)
        t.groupSize = inGroup (t) ? sizes[groupOf (t)] : 0;
}

bool wheelTrimShown (const TrackState& track, const void* object, double trimSamples)
{
    // Starting from the requested trim makes a vanished object count as arrived: if no row
    // matches, the final comparison is of equal values. The object pointer is only compared, never
    // dereferenced.
    float shown = (float) trimSamples;
    if (object == nullptr)
        shown = track.settings.manualTrim;
    else
        for (const auto& row : track.rows)
            if (row.region == object
                || std::any_of (row.gluedPieces.begin(), row.gluedPieces.end(), [&] (const GluedPiece& p) { return p.region == object; }))
            {
                shown = row.shownTrim;
                break;
            }
    // Both sides are floats, so narrowing the requested double cannot keep the trim from matching.
    return std::abs (shown - (float) trimSamples) < 0.001f;
}

} // namespace kvn
