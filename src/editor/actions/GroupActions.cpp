/*
 * Carries out the user's grouping commands: grouping a selection, breaking a group up, linking and
 * unlinking tracks, and recolouring them to match. The link and unlink helpers are pure: they take
 * one GroupSlot per track and return one group setting per track in the same order, which
 * applyGroupChange then writes to the engine by index. In these settings 0 and above is a group
 * made by hand, -1 automatic and -2 standing alone. Editor commands work from a fresh snapshot and
 * do nothing without one, while the two pair functions at the end work on the engine directly
 * under its main lock.
 */
#include "editor/actions/GroupActions.h"

#include "editor/actions/Colours.h"
#include "editor/actions/SettingsChange.h"
#include "editor/actions/UiSnapshot.h"
#include "editor/actions/WindowAccess.h"
#include "editor/shell/TrackFacts.h"
#include "engine/core/AlignmentEngine.h"
#include "shell/Log.h"

#include <algorithm>
#include <map>
#include <set>

namespace kvn::actions
{
namespace
{
/** A fresh snapshot of the window's engine; false without a document or when the engine was busy before any copy. */
bool freshSnapshot (KorvaneEditor& editor, Snapshot& tracks)
{
    auto* engine = engineOf (editor);
    UiStatus status;
    return engine != nullptr && takeUiSnapshot (*engine, status, tracks);
}

std::uint32_t shownOrOwnColour (const TrackState& t) noexcept
{
    // The shown colour wins over the track's own setting; 0 comes back only when both are 0.
    return t.shownColour != 0 ? t.shownColour : t.settings.colour;
}

bool isSelected (const WindowState& state, const ara::ARARegionSequence* key)
{
    return std::find (state.selectedTracks.begin(), state.selectedTracks.end(), key) != state.selectedTracks.end();
}

/** Hand groups held by fewer than two tracks go back to automatic. */
void dissolveLoneHandGroups (std::vector<std::int32_t>& settings)
{
    // Counts are complete before anything is rewritten, so the result does not depend on track
    // order: 3, 3, 5, -1 becomes 3, 3, -1, -1.
    std::map<std::int32_t, int> counts;
    for (const auto g : settings)
        if (g >= 0)
            ++counts[g];
    for (auto& g : settings)
        if (g >= 0 && counts[g] < 2)
            g = -1;
}

std::vector<std::int32_t> settingsOf (const std::vector<GroupSlot>& slots)
{
    std::vector<std::int32_t> out;
    out.reserve (slots.size());
    for (const auto& s : slots)
        out.push_back (s.groupSetting);
    return out;
}

bool inside (const std::vector<GroupSlot>& slots, int index) noexcept
{
    return index >= 0 && index < (int) slots.size();
}
} // namespace

void applyTrackColour (KorvaneEditor& editor, const ara::ARARegionSequence* track, std::uint32_t colour)
{
    if (auto* engine = engineOf (editor))
        setTrackColour (*engine, engineKey (track), colour);

    // The rows hold their own copy of the track, so the colour is written there as well and shows
    // without a new snapshot. Rows of other tracks are left alone.
    auto recolour = [track, colour] (auto& row)
    {
        if (row.trackKey != track)
            return;
        row.track.shownColour = colour;
        row.track.settings.colour = colour;
        row.repaint();
    };
    forEachRow<TrackRowView> (editor, recolour);
    forEachRow<SpecRowView> (editor, recolour);
    forEachRow<ObjectStripView> (editor, recolour);
    editor.resized();
    editor.repaint();
}

void groupSelectedTracks (KorvaneEditor& editor)
{
    auto* engine = engineOf (editor);
    auto& state = editor.getState();
    Snapshot tracks;
    if (engine == nullptr || state.selectedTracks.size() < 2 || !freshSnapshot (editor, tracks))
        return;

    // The first selected track in snapshot order that has a hand group decides, and the others
    // join it along with the members it already has. If none has one, the new id is one above the
    // largest in use: settings -1, 2 and 5 give 6, and all -1 gives 0.
    int target = -1;
    for (const auto& [key, t] : tracks)
        if (isSelected (state, key) && t.settings.group >= 0)
        {
            target = t.settings.group;
            break;
        }
    if (target < 0)
    {
        int largest = -1;
        for (const auto& [key, t] : tracks)
            largest = std::max (largest, (int) t.settings.group);
        target = largest + 1;
    }

    {
        const SettingsChangeScope scope (*engine);
        for (const auto& [key, t] : tracks)
            if (isSelected (state, key))
                changeTrackSettings (*engine, engineKey (key),
                                     [target] (TrackSettings& s)
                                     {
                                         s.group = target;
                                         // A hidden track that gets grouped becomes visible again.
                                         s.hidden = false;
                                     });
    }
    // The count is read here because the next call clears the selection.
    logLine ("user: grouped " + juce::String ((int) state.selectedTracks.size()) + " track(s) by hand (group " + juce::String (target)
             + ")");
    clearSelection (editor);
    state.rowSignature.clear();
}

void breakGroupClasp (KorvaneEditor& editor, int group)
{
    auto* engine = engineOf (editor);
    Snapshot tracks;
    if (engine == nullptr || !freshSnapshot (editor, tracks))
        return;
    // Has to run before the loop below reads the shown colours from this snapshot.
    colourTracksByGroup (tracks);

    // Points into tracks, which must therefore not grow or be reordered until the loop over
    // members is done.
    std::vector<const SnapshotTrack*> members;
    std::vector<std::uint32_t> inUse;
    for (const auto& entry : tracks)
    {
        const auto& t = entry.second;
        if (t.analysed && inGroup (t) && groupOf (t) == group && !t.settings.hidden)
            members.push_back (&entry);
        else if (const auto c = shownOrOwnColour (t); c != 0)
            inUse.push_back (c);
    }

    {
        const SettingsChangeScope scope (*engine);
        std::uint32_t firstColour = 0;
        for (std::size_t m = 0; m < members.size(); ++m)
        {
            const auto& [key, t] = *members[m];
            changeTrackSettings (*engine, engineKey (key),
                                 [] (TrackSettings& s)
                                 {
                                     s.group = -2;
                                     s.handReference = false;
                                 });

            const auto c = shownOrOwnColour (t);
            // The first member keeps its colour, and the others are picked around it. Each pick
            // joins inUse, so with three members the third avoids both the first and the second.
            if (m == 0)
            {
                firstColour = c;
                if (c != 0)
                {
                    applyTrackColour (editor, key, c);
                    inUse.push_back (c);
                }
                continue;
            }
            const auto picked = pickDistinctColour (firstColour != 0 ? firstColour : groupPalette()[0], inUse);
            applyTrackColour (editor, key, picked);
            inUse.push_back (picked);
        }
    }
    logLine ("user: group clasp broken by hand -> " + juce::String ((int) members.size())
             + " track(s) stand alone, unique colours (none switched off)");
    editor.getState().rowSignature.clear();
}

// Slot i belongs to tracks[i]; the indices given to the withTrack functions and the assignment
// they return rely on that order.
std::vector<GroupSlot> groupAssignment (const Snapshot& tracks)
{
    std::vector<GroupSlot> slots;
    slots.reserve (tracks.size());
    for (const auto& [key, t] : tracks)
        slots.push_back ({ t.settings.group, groupOf (t), showsInGroup (t), t.settings.hidden });
    return slots;
}

// The track goes back to automatic, and a partner left by itself follows: 2, 2 with index 0
// becomes -1, -1. An index out of range changes no track directly, but lone hand groups are still
// dissolved.
std::vector<std::int32_t> withTrackUnlinked (const std::vector<GroupSlot>& slots, int index)
{
    auto out = settingsOf (slots);
    if (inside (slots, index))
        out[(std::size_t) index] = -1;
    dissolveLoneHandGroups (out);
    return out;
}

// Unlike unlinking, this keeps the track out of automatic groups as well: 2, 2 with index 0
// becomes -2, -1.
std::vector<std::int32_t> withTrackAlone (const std::vector<GroupSlot>& slots, int index)
{
    auto out = settingsOf (slots);
    if (inside (slots, index))
        out[(std::size_t) index] = -2;
    dissolveLoneHandGroups (out);
    return out;
}

std::vector<std::int32_t> withTrackLinked (const std::vector<GroupSlot>& slots, int index, int partnerIndex)
{
    auto out = settingsOf (slots);
    if (inside (slots, index) && inside (slots, partnerIndex) && index != partnerIndex)
    {
        const auto& partner = slots[(std::size_t) partnerIndex];
        auto g = partner.groupSetting;
        // A partner without a hand group needs a new one, and the tracks showing in its automatic
        // group come along so that the group is not torn apart. If B and C show together and the
        // largest setting is 1, linking A to B sets all three to 2. Hidden tracks and those set to
        // -2 are not drawn in this way.
        if (g < 0)
        {
            g = *std::max_element (out.begin(), out.end()) + 1;
            // Matters when every setting is -2, where the largest plus one would be -1, the
            // automatic value.
            g = std::max (g, 0);
            if (partner.showsInGroup)
                for (std::size_t i = 0; i < slots.size(); ++i)
                    if ((int) i != index && slots[i].groupSetting == -1 && slots[i].showsInGroup && !slots[i].hidden
                        && slots[i].shownGroup == partner.shownGroup)
                        out[i] = g;
        }
        out[(std::size_t) partnerIndex] = g;
        out[(std::size_t) index] = g;
    }
    // The track may have left a single member behind: 3, 3, -1 with track 0 linked to track 2
    // becomes 4, 3, 4 and then 4, -1, 4.
    dissolveLoneHandGroups (out);
    return out;
}

std::uint32_t distinctTrackColour (const Snapshot& tracks, const ara::ARARegionSequence* track)
{
    std::uint32_t c = 0;
    std::vector<std::uint32_t> inUse;
    std::set<std::int32_t> groupsMet;
    for (const auto& [key, t] : tracks)
    {
        if (key == track)
        {
            c = shownOrOwnColour (t);
            continue;
        }
        // A group adds its colour once, through the first member met; later members are skipped.
        if (showsInGroup (t) && !groupsMet.insert (groupOf (t)).second)
            continue;
        if (const auto colour = shownOrOwnColour (t); colour != 0)
            inUse.push_back (colour);
    }
    // A track without any colour still needs a base for the search, so the first palette colour
    // stands in.
    if (c == 0)
        c = groupPalette()[0];
    return pickDistinctColour (c, inUse);
}

// Entry i of the assignment is applied to tracks[i] of a new snapshot, and a differing track count
// cancels the whole change. The reason is more than log text: "link" lets a hand reference survive
// and "unlink" hands out new colours.
void applyGroupChange (KorvaneEditor& editor, const std::vector<std::int32_t>& assignment, const ara::ARARegionSequence* partner,
                       const juce::String& reason)
{
    auto* engine = engineOf (editor);
    Snapshot tracks;
    if (engine == nullptr || !freshSnapshot (editor, tracks) || tracks.size() != assignment.size())
        return;
    colourTracksByGroup (tracks);

    std::uint32_t partnerColour = 0;
    std::int32_t partnerSetting = -1;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (partner != nullptr && tracks[i].first == partner)
        {
            partnerColour = tracks[i].second.shownColour;
            partnerSetting = assignment[i];
        }

    // Counts the hand references each group would hold after the change, among unchanged tracks
    // too.
    std::map<std::int32_t, int> handReferences;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (assignment[i] >= 0 && tracks[i].second.settings.handReference)
            ++handReferences[assignment[i]];

    int changed = 0;
    {
        const SettingsChangeScope scope (*engine);
        for (std::size_t i = 0; i < tracks.size(); ++i)
        {
            const auto& [key, t] = tracks[i];
            if (assignment[i] == t.settings.group)
                continue;
            const auto g = assignment[i];
            // A track that changes group stays the reference only if it would be the only one
            // there. If it joins a group whose own reference stays put, the count is 2 and the
            // newcomer gives its mark up.
            const bool keepsReference = reason == "link" && g >= 0 && t.settings.handReference && handReferences[g] == 1;
            changeTrackSettings (*engine, engineKey (key),
                                 [g, keepsReference] (TrackSettings& s)
                                 {
                                     s.group = g;
                                     s.handReference = keepsReference;
                                 });
            ++changed;
        }

        // Covers the whole target group, including tracks whose setting did not change, so that
        // partner and newcomers share one colour.
        if (partnerSetting >= 0 && partnerColour != 0)
            for (std::size_t i = 0; i < tracks.size(); ++i)
                if (assignment[i] == partnerSetting)
                    applyTrackColour (editor, tracks[i].first, partnerColour);

        if (reason == "unlink")
        {
            std::vector<std::uint32_t> givenOut;
            for (std::size_t i = 0; i < tracks.size(); ++i)
            {
                const auto& [key, t] = tracks[i];
                // Only tracks that leave a group, made by hand or shown automatically with at
                // least two visible tracks, get a new colour; one that was already alone keeps its
                // own.
                const bool wasInGroup = t.settings.group >= 0 || (t.analysed && t.visibleTracks >= 2 && inGroup (t));
                if (assignment[i] != -2 || t.settings.group == -2 || !wasInGroup)
                    continue;
                // The snapshot does not know the colours given out in this loop, so two leaving
                // tracks could get the same one; givenOut is there to catch that. The limit 9074
                // is the same test as coloursTooClose.
                auto candidate = distinctTrackColour (tracks, key);
                for (const auto given : givenOut)
                    if (colourDistance (candidate, given) <= 9074)
                        candidate = pickDistinctColour (candidate, givenOut);
                givenOut.push_back (candidate);
                applyTrackColour (editor, key, candidate);
            }
        }
    }
    logLine ("user: group change (" + reason + "): " + juce::String (changed) + " track(s) changed");

    auto& state = editor.getState();
    if (!state.selectedTracks.empty())
        clearSelection (editor);
    state.rowSignature.clear();
}

void linkPairNow (AlignmentEngine& engine, ara::ARARegionSequence* track, ara::ARARegionSequence* partner)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        if (track == partner || engine.tracks.count (track) == 0 || engine.tracks.count (partner) == 0)
            return;
        // The pair joins the ones the next pass refines; the settings
        // regroup of the engine thread measures it first when it is missing.
        engine.forcedRefinePairs.insert (std::minmax (track, partner));
        engine.settingsRegroupRequested = true;
    }
    logLine ("link: pair measured if not cached, groups re-derived at once");
    // Called after the lock is released, with the pair and the request flag already in place.
    engine.notify();
}

void alignTrackToTrack (AlignmentEngine& engine, ara::ARARegionSequence* track, ara::ARARegionSequence* partner)
{
    juce::String trackName, partnerName;
    {
        const juce::ScopedLock lock (engine.mainLock);
        const auto t = engine.tracks.find (track);
        const auto p = engine.tracks.find (partner);
        if (track == partner || t == engine.tracks.end() || p == engine.tracks.end())
            return;
        // The link is stored as a source id, not a pointer, taken from the partner's first object
        // that has one. Without such an object the function returns before anything has changed.
        juce::String linkKey;
        for (const auto& [region, object] : engine.objects)
            if (object.track == partner && object.sourceId.isNotEmpty())
            {
                linkKey = object.sourceId;
                break;
            }
        if (linkKey.isEmpty())
            return;
        t->second.settings.linkPartner = linkKey;
        engine.forcedRefinePairs.insert (std::minmax (track, partner));
        // The stop flag is cleared only while no analysis runs, so a stop already asked of a
        // running one stays in force.
        if (!engine.analysisRunning)
            engine.stopFlag = false;
        regroupFromKnownPairsNow (engine, "instant regroup");
        engine.settingsRegroupRequested = true;
        engine.triggerAsyncUpdate();
        // The names are copied under the lock because the log line is written after it is
        // released, when the iterators may no longer be used.
        trackName = t->second.name;
        partnerName = p->second.name;
    }
    logLine ("user: align track '" + trackName + "' to '" + partnerName
             + "' (hand link): this pair is measured now if not cached, then applied; nothing else is re-analysed");
    engine.notify();
}

} // namespace kvn::actions
