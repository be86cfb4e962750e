/*
 * Puts a saved live-listening result in force by writing one delay, polarity and phase curve into
 * a track's summary, its objects and its rows, so that all three agree. giveBackOldLiveResults
 * handles one track per round: it captures the present result, designs a filter from the saved
 * curve, calls the plain or the left/right restore function and captures again. The captures must
 * enclose the restore, which overwrites the state they read. Objects are filled before rows,
 * because the rows are completed from their object records.
 */
#include "engine/pass/OldLiveResults.h"

#include "dsp/PhaseFir.h"
#include "engine/core/AlignmentEngine.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <cmath>

namespace kvn
{
namespace
{
// The limit is a quarter sample, inclusive: polarity 1 with lag -0.25 is in phase, lag 0.3 is not.
// Zero or negative polarity never is.
bool inPhase (const RobustResult& r) noexcept
{
    return r.polarity > 0 && std::abs (r.lag) <= 0.25;
}

// A null filter and one without taps count alike, so callers may pass no filter at all.
bool hasTaps (const std::shared_ptr<const PhaseFir>& filter) noexcept
{
    return filter != nullptr && !filter->taps.empty();
}

// Gives 1 when a correction can be shown, 3 when the curve has no usable bins, and 2 when it has
// some but the filter or a valid curve is lacking.
std::int32_t shownPhaseState (const PhaseCurve& curve, const std::shared_ptr<const PhaseFir>& filter) noexcept
{
    if (hasTaps (filter) && curve.valid)
        return 1;
    return curve.usableBins <= 0 ? 3 : 2;
}

/** The row's object on the track, or null. */
const SourceRecord* rowObject (const AlignmentEngine& engine, ara::ARARegionSequence* track, const ObjectRow& row)
{
    // The track is compared as well, because the region may be known but belong to another track.
    // The pointer refers into engine.objects and lasts only while that entry does.
    const auto it = engine.objects.find (row.region);
    return it != engine.objects.end() && it->second.track == track ? &it->second : nullptr;
}
} // namespace

void restoreOldLiveResult (AlignmentEngine& engine, ara::ARARegionSequence* track, const RobustResult& result, const PhaseCurve& curve,
                           std::shared_ptr<const PhaseFir> filter)
{
    const auto it = engine.tracks.find (track);
    if (it == engine.tracks.end())
        return;
    auto& t = it->second;
    t.refPair = result;
    t.shiftMeasured = true;
    t.shift = result.lag;
    t.polarity = result.polarity;
    t.objectConfidence = result.confidence;
    // Every object gets the same lag, so the range of object shifts shrinks to one value.
    t.minObjectShift = t.maxObjectShift = result.lag;
    // All rows count as following the track value; this matches the cleared hasObjectDelay and
    // ownShift flags below.
    t.trackValueObjects = (std::int32_t) t.rows.size();
    t.ownDelayObjects = 0;
    t.inPhase = inPhase (result);
    t.analysed = true;
    t.liveProgress = -1.0;

    for (auto& [region, s] : engine.objects)
    {
        if (s.track != track)
            continue;
        s.refResult = result;
        s.refConfident = false;
        s.hasObjectDelay = false;
        s.objectDelay = result.lag;
        s.objectPolarity = result.polarity;
        s.curve0 = curve;
        s.spectralKey0 = 2;
        s.borrowBlock0 = 0;
        // Dropped together with measure0AsMeasured, so that no measurement of the replaced result
        // stays beside the restored curve.
        s.measure0.reset();
        // Both channels, and all objects of the track, share the one filter instance.
        s.fir0 = filter;
        s.fir1 = filter;
        s.correctionAmount0 = 1.0;
        // No spectral correction but the one installed here.
        s.spectralShift0 = 0.0;
        s.donorKey0 = 0;
        s.measure0AsMeasured.reset();
    }

    // Runs after the object loop, since fillRowFromResult reads the object record that was just
    // restored.
    for (auto& row : t.rows)
    {
        row.objectResult = result;
        row.shownShift = result.lag;
        row.shownPolarity = result.polarity;
        row.ownShift = false;
        row.hasResult = true;
        if (const auto* s = rowObject (engine, track, row))
            fillRowFromResult (*s, row);
        // Bands already in the row are kept. Only an empty set is computed, at the full amount
        // 1.0, and an invalid curve leaves it empty.
        if (row.phaseBands0.empty() && curve.valid)
            row.phaseBands0 = phaseBandDisplay (curve, 1.0);
        row.curveShown0 = hasTaps (filter) && curve.valid;
        row.phaseState0 = shownPhaseState (curve, filter);
    }
    logLine ("live-in-ara: old saved live result on '" + t.name + "' delay " + juce::String (result.lag, 3) + " smp pol "
             + juce::String (result.polarity));
}

void restoreOldLiveResultLR (AlignmentEngine& engine, ara::ARARegionSequence* track, const RobustResult& result, const PhaseCurve& curve,
                             std::shared_ptr<const PhaseFir> filter, int channelCode)
{
    const auto it = engine.tracks.find (track);
    if (it == engine.tracks.end())
        return;
    auto& t = it->second;
    // One state serves the track, its objects and its rows: lag 0.1 with polarity 1 gives 2, lag
    // 12 gives 3.
    const std::int32_t state = inPhase (result) ? 2 : 3;
    t.lrValid = true;
    t.analysed = true;
    t.liveProgress = -1.0;
    t.lrShift = result.lag;
    t.lrPolarity = result.polarity;
    t.lrState = state;
    t.lrReferenceChannel = channelCode == 2 ? 2 : 1;
    // Comes from the track's present setting, not from channelCode, so a reference found
    // automatically is not marked as chosen by hand.
    t.lrReferenceByHand = t.settings.lrReferenceChannel != 0;

    // The corrected channel is the one that is not the reference.
    const int corrected = channelCode == 2 ? 1 : 2;
    for (auto& [region, s] : engine.objects)
    {
        // Objects that are not stereo have no left/right relation and keep their data; the row
        // loop skips them likewise.
        if (s.track != track || s.channels != 2)
            continue;
        s.lrMeasured = result;
        s.lrResult = result;
        s.lrAnalysed = true;
        s.curve1 = curve;
        s.spectralKey1 = 2;
        s.lrState = state;
        s.lrInPhaseRestored = state == 2;
        s.curveSign = corrected;
        // Only the corrected channel gets the filter and the other is cleared: channelCode 2 makes
        // channel 1 the corrected one, so fir0 is set and fir1 is null.
        s.fir0 = corrected == 1 ? filter : nullptr;
        s.fir1 = corrected == 2 ? filter : nullptr;
        // The amount is zero without taps or a valid curve, so it agrees with curveShown1 in the
        // rows.
        s.correctionAmount1 = hasTaps (filter) && curve.valid ? 1.0 : 0.0;
        s.ownCorrection1 = false;
        s.borrowBlock1 = 0;
        s.measure1.reset();
    }

    for (auto& row : t.rows)
    {
        if (row.channels != 2)
            continue;
        row.lrResult = result;
        row.lrRowResultValid = true;
        row.lrState = state;
        row.lrRowInPhase = state == 2;
        row.hasResult = true;
        if (const auto* s = rowObject (engine, track, row))
            fillRowFromResult (*s, row);
        if (row.phaseBands1.empty() && curve.valid)
            row.phaseBands1 = phaseBandDisplay (curve, 1.0);
        row.curveShown1 = hasTaps (filter) && curve.valid;
        row.phaseState1 = shownPhaseState (curve, filter);
    }
    logLine ("live-in-ara: old saved L/R live result on '" + t.name + "' delay " + juce::String (result.lag, 3) + " smp");
}

void giveBackOldLiveResults (AlignmentEngine& engine)
{
    auto model = engine.resultSetModel();
    for (int round = 0; round < 64 && !engine.savedLiveRecords.empty(); ++round)
    {
        const SourceRecord* first = nullptr;
        // A record is usable only if some object has its source id and lies on a known track. When
        // no such object is left, the rounds end.
        for (const auto& [region, s] : engine.objects)
            if (engine.savedLiveRecords.count (s.sourceId) != 0 && engine.tracks.count (s.track) != 0)
            {
                first = &s;
                break;
            }
        if (first == nullptr)
            break;

        // Copied, because the erase below removes the map entry.
        const auto record = engine.savedLiveRecords.at (first->sourceId);
        auto* track = first->track;
        size_t removed = 0;
        // All objects of the track give up their records, so the track is handled once. With three
        // saved objects, the first one found supplies the result and all three records go.
        for (const auto& [region, s] : engine.objects)
            if (s.track == track)
                removed += engine.savedLiveRecords.erase (s.sourceId);

        if (record.hasResult && (record.liveFlagA || record.liveFlagB))
        {
            auto& slots = storedResultsFor (model, track);
            // Must come before the restore, or the pass's own result would be lost.
            slots[araResultSlot] = captureTrackResult (model, track);
            // Stays null for an invalid curve; delay and polarity are restored all the same.
            std::shared_ptr<const PhaseFir> filter;
            if (record.curve.valid)
                filter = designPhaseFir (record.curve, 1.0);
            if (record.leftRight)
            {
                const auto& state = engine.tracks.at (track);
                const int setting = state.settings.lrReferenceChannel;
                // A setting of 1 or 2 decides directly. Otherwise the sign of the track's current
                // lrShift does: -3.5 makes the right channel the reference, 0.0 the left. It is
                // read before the restore overwrites lrShift.
                const bool rightIsReference = setting == 1 || setting == 2 ? setting == 2 : state.lrShift < 0.0;
                restoreOldLiveResultLR (engine, track, record.result, record.curve, filter, rightIsReference ? 2 : 1);
            }
            else
            {
                restoreOldLiveResult (engine, track, record.result, record.curve, filter);
            }
            slots[liveResultSlot] = captureTrackResult (model, track);
            slots[liveResultSlot].statusText = translate ("живой анализ (из проекта)");
            engine.tracks.at (track).settings.resultSlot = liveResultSlot;
        }
        // Without an erased record the next round would find the same object again.
        if (removed == 0)
            break;
    }
    engine.savedLiveRecords.clear();
}

} // namespace kvn
