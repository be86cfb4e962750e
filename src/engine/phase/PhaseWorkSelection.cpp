/*
 * Decides which objects need a new phase measurement and describes each as a work item with copied
 * records, shift, polarity and key. selectWorkItems walks the loaded objects under the caller's
 * main lock; an object may give a cross item, a left/right item, both or neither. An item is left
 * out when the key stored in the object already matches, either for its own identity or for that
 * of the object it was cut from. Where no cross measurement is possible, a report key replaces the
 * cross result, which also keeps the log line from repeating.
 */
#include "engine/phase/PhaseStageSteps.h"

#include "shell/Log.h"

namespace kvn::phase
{

namespace
{
bool liveResultShown (const TrackState& t)
{
    return t.settings.altResultShown && t.settings.resultSlot == 1;
}

bool flipUndone (const AlignmentEngine& engine, ara::ARARegionSequence* track)
{
    const auto it = engine.groupChecks.polarityChecks.find (track);
    return it != engine.groupChecks.polarityChecks.end() && it->second.flipUndone;
}

/** Resets an object's cross result with a report line, once per report kind. */
void reportNoCross (SourceRecord& o, std::uint64_t report, const juce::String& text)
{
    if (o.spectralKey0 == report)
        return;
    logLine ("   spectral phase '" + o.name + "': " + text);
    clearCrossResult (o);
    // Set after the clearing, so that the marker is what remains in the key.
    o.spectralKey0 = report;
}

// An object that fails this test is passed over in silence: its stored cross result is neither
// cleared nor reported.
bool hasCrossTrackRole (const TrackState& t, const SourceRecord& o)
{
    const auto& s = t.settings;
    return !s.bypass && !s.hidden && !liveResultShown (t) && t.alignment.inGroup && !t.alignment.isReference && t.shiftMeasured
           && o.hasObjectDelay;
}

/** The cross item of o, or nothing (with its report when there is no reference object). */
void addCrossItem (AlignmentEngine& engine, ara::ARAPlaybackRegion* region, SourceRecord& o, const TrackState& t,
                   std::vector<PhaseWorkItem>& items)
{
    auto* const groupReference = groupReferenceOf (engine, t.alignment.group);
    ara::ARARegionSequence* referenceTrack = nullptr;
    enum class Kind
    {
        secondary,
        nearer,
        group
    } kind = Kind::group;
    // A secondary reference goes before a closer group member, and that before the group
    // reference. A choice equal to the group reference falls through, so that its shift comes from
    // the object's own delay.
    if (t.secondaryReference.set && t.secondaryReference.track != nullptr && t.secondaryReference.track != groupReference)
    {
        referenceTrack = t.secondaryReference.track;
        kind = Kind::secondary;
    }
    else if (t.closerGroupMember != nullptr && t.closerGroupMember != groupReference)
    {
        referenceTrack = t.closerGroupMember;
        kind = Kind::nearer;
    }
    else
    {
        referenceTrack = groupReference;
    }

    const SourceRecord* reference = nullptr;
    if (referenceTrack != nullptr)
    {
        // The object with the longest overlap wins, and the first one met wins a tie. Below 2 s,
        // which is 88200 samples at 44.1 kHz, none is taken.
        std::int64_t best = 0;
        for (const auto& [r, candidate] : engine.objects)
        {
            if (candidate.track != referenceTrack || !candidate.loaded)
                continue;
            const auto overlap = overlapOf (o, candidate);
            if (overlap > best)
            {
                best = overlap;
                reference = &candidate;
            }
        }
        if (best < (std::int64_t) (2.0 * o.sampleRate))
            reference = nullptr;
    }
    if (reference == nullptr)
    {
        reportNoCross (o, noOverlapReport,
                       juce::String ("no overlap >= 2 s with a ") + (kind == Kind::secondary ? "secondary-reference" : "reference")
                           + " object -> no correction");
        return;
    }

    const auto& r = *reference;
    // This is the placement against the group reference, the zero point of the delays; the other
    // kinds adjust or replace it below.
    double shift = t.objectsWithoutOwnShift ? 0.0 : o.objectDelay;
    std::int32_t polarity = t.objectsWithoutOwnShift ? 1 : o.objectPolarity;
    // Both objects are placed against the group reference, so their difference places them against
    // each other: delays of 100 and 30 give a shift of 70, and the polarities multiply.
    if (kind == Kind::nearer && r.hasObjectDelay)
    {
        shift -= r.objectDelay;
        polarity *= r.objectPolarity;
    }
    else if (kind == Kind::secondary)
    {
        // A secondary reference normally brings its own shift and polarity for the pair. After an
        // undone flip on either track they are rebuilt from the two objects, provided the
        // reference object has a delay.
        if ((flipUndone (engine, o.track) || flipUndone (engine, referenceTrack)) && r.hasObjectDelay)
        {
            shift = o.objectDelay - r.objectDelay;
            polarity = r.objectPolarity * o.objectPolarity;
        }
        else
        {
            shift = t.secondaryReference.shift;
            polarity = t.secondaryReference.polarity;
        }
    }

    // The renderer moves one channel of an aligned stereo object onto the
    // other: the correction is measured on the channels as they play, not on
    // their mean as recorded (which a lag between them turns into a comb).
    LrPlacement placement;
    if (!t.settings.bypass && t.settings.alignLR && o.channels == 2 && o.lrState == 3)
    {
        // The lag changes sign with the moved channel: a lag of 4 gives +4 on the right channel
        // when the left is the reference, and -4 on the left channel otherwise.
        const bool leftReference = t.lrReferenceChannel == 1;
        placement.movedChannel = leftReference ? 1 : 2;
        placement.readLaterSamples = leftReference ? o.lrResult.lag : -o.lrResult.lag;
        placement.sign = o.lrResult.polarity < 0 ? -1 : 1;
    }
    // The placement is part of the key, so switching the left/right alignment on or off asks for a
    // new measurement.
    const auto key = withLrPlacement (crossKey (currentIdentity (o), r, shift, polarity), placement);
    const auto before = previousIdentity (o);
    // The second test lets a cut piece keep the curve measured before the cut; identity 0 means
    // there was no such object.
    if (o.spectralKey0 == key
        || (before.identity != 0 && withLrPlacement (crossKey (before, r, shift, polarity), placement) == o.spectralKey0))
        return;
    // Measure key and selection key start out equal; tryNearerMic may later change the first. The
    // values must follow the field order of PhaseWorkItem.
    items.push_back ({ region, o, r, shift, polarity, key, false, 0, key, placement });
}

void addLrItem (ara::ARAPlaybackRegion* region, const SourceRecord& o, const TrackState& t, std::vector<PhaseWorkItem>& items)
{
    if (t.settings.bypass || t.settings.hidden || o.channels != 2 || !o.lrAnalysed || (o.lrState != 2 && o.lrState != 3) || o.lrVerdictOpen)
        return;
    // In state 3 the channels are measured with the found lag and polarity applied, in state 2 as
    // recorded, with shift 0 and polarity 1.
    const bool aligned = o.lrState == 3;
    const double shift = aligned ? o.lrResult.lag : 0.0;
    const std::int32_t polarity = aligned ? o.lrResult.polarity : 1;
    const std::int32_t channel = t.lrReferenceChannel;
    // The timeline position is not in this key, so moving the object does not ask for a new
    // left/right measurement.
    const auto key = lrKey (currentIdentity (o).identity, shift, polarity, channel);
    const auto before = previousIdentity (o);
    if (o.spectralKey1 == key || (before.identity != 0 && lrKey (before.identity, shift, polarity, channel) == o.spectralKey1))
        return;
    // The object stands in as its own reference; measureLeftRight takes both channels from
    // item.object.
    items.push_back ({ region, o, o, shift, polarity, key, true, channel, key });
}
} // namespace

// Null when the group has no reference track, which addCrossItem then reports like a missing
// overlap.
ara::ARARegionSequence* groupReferenceOf (const AlignmentEngine& engine, std::int32_t group)
{
    ara::ARARegionSequence* reference = nullptr;
    for (const auto& [track, state] : engine.tracks)
        if (state.alignment.inGroup && state.alignment.isReference && state.alignment.group == group)
            reference = track;
    return reference;
}

std::vector<PhaseWorkItem> selectWorkItems (AlignmentEngine& engine)
{
    std::vector<PhaseWorkItem> items;
    for (auto& [region, o] : engine.objects)
    {
        const auto t = engine.tracks.find (o.track);
        if (t == engine.tracks.end() || !o.loaded)
            continue;
        // Tested before the track's role, so a Mid/Side object gets its report even on a track
        // that would have no cross item.
        if (isMidSide (o))
            reportNoCross (o, midSideReport, "Mid/Side pair -> no spectral phase correction (M and S are not compared)");
        else if (hasCrossTrackRole (t->second, o))
            addCrossItem (engine, region, o, t->second, items);
        // Independent of the cross branch: an object on the reference track can still have its two
        // channels compared.
        addLrItem (region, o, t->second, items);
    }
    return items;
}

} // namespace kvn::phase
