/*
 * Turns one host region and what the engine remembers of it into a refreshed record and a verdict
 * for the next analysis pass. readHostRegion reduces the ARA objects to plain values;
 * classifyObject then works on a copy of the known record in a fixed order: host values, restored
 * trim, cache look-up, cut parent, verdict, flags. The order matters because later steps read what
 * earlier ones wrote, such as the loaded flag set by the cache look-up. The maps behind the
 * context are not written; the caller gets the result in the returned value.
 */
#include "ara/ObjectClassification.h"

#include "engine/core/SourceReadingState.h"
#include "platform/ara/ARAModelObjects.h"

#include <cmath>
#include <limits>

namespace kvn
{

// Halves round upwards, also below zero: 2.5 samples give 3 and -2.5 give -2. The range checks
// come before the cast because converting an out-of-range double to an integer is undefined.
std::int64_t secondsToSamples (double seconds, double sampleRate) noexcept
{
    const auto samples = std::floor (seconds * sampleRate + 0.5);
    if (!std::isfinite (samples))
        return 0;
    // 2^63 itself is out of range; the largest double below it is not.
    constexpr auto limit = 9.2233720368547748e18;
    if (samples >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (samples <= -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t> (samples);
}

HostRegionValues readHostRegion (ara::ARAPlaybackRegion& region)
{
    HostRegionValues v;
    v.region = &region;
    v.track = region.getRegionSequence();

    // Either link may be null. The defaults of HostRegionValues then stand (48000 Hz, one channel,
    // no sample access, empty key), and the times below are still converted, at that default rate.
    auto* modification = region.getAudioModification();
    auto* source = modification != nullptr ? modification->getAudioSource() : nullptr;
    v.audioSource = source;

    juce::String sourceName;
    if (source != nullptr)
    {
        v.key = juce::String (juce::CharPointer_UTF8 (source->getPersistentID()));
        sourceName = ara::convertOptionalARAString (source->getName());
        v.sampleRate = source->getSampleRate();
        v.channels = source->getChannelCount();
        v.samplesAccessible = source->isSampleAccessEnabled();
    }
    v.name = ara::convertOptionalARAString (region.getName(), sourceName);

    const auto rate = v.sampleRate;
    v.position = secondsToSamples (region.getStartInPlaybackTime(), rate);
    v.fileStart = secondsToSamples (region.getStartInAudioModificationTime(), rate);
    // The end is rounded from the summed seconds, not from the rounded start plus a rounded
    // length. A start of 1.4 samples and a duration of 1.4 end at 2.8, which becomes 3; separate
    // rounding would give 2.
    v.fileEnd = secondsToSamples (region.getStartInAudioModificationTime() + region.getDurationInAudioModificationTime(), rate);
    return v;
}

juce::String restoredTrimLine (const juce::String& name, double trim)
{
    return "document: '" + name + "' hand trim of the object restored: " + juce::String (trim, 3) + " smp";
}

namespace
{
/** The restored trim with the largest overlap of the object's range; the earlier entry wins a tie. */
const AlignmentEngine::RestoredObjectTrim* bestRestoredTrim (const std::vector<AlignmentEngine::RestoredObjectTrim>& trims,
                                                             const SourceRecord& s)
{
    const auto key = s.sourceId.toStdString();
    const AlignmentEngine::RestoredObjectTrim* best = nullptr;
    // Starting at 0 with a strict comparison leaves out trims that merely touch the object or miss
    // it. For an object at 100 to 200, a trim of 0 to 150 overlaps by 50 and one of 120 to 300 by
    // 80, so the second is taken.
    std::int64_t bestOverlap = 0;
    for (const auto& t : trims)
    {
        if (t.sourceId != key)
            continue;
        const auto overlap = std::min (t.fileEnd, s.fileEnd) - std::max (t.fileStart, s.fileStart);
        if (overlap > bestOverlap)
        {
            bestOverlap = overlap;
            best = &t;
        }
    }
    return best;
}

// Leaves readComplete alone, so loaded can be true while the samples are still unread. The verdict
// in classifyObject depends on telling these two states apart.
void takeCachedMeasurement (SourceRecord& s, const ObjectCacheEntry& entry)
{
    s.loaded = true;
    s.contentKey = entry.cacheIdentity;
    s.lrResult = entry.measurement;
    s.lrAnalysed = entry.loadFlag;
    s.lrMidSideUnanalysed = entry.multichannelMidSide;
}

void markWaiting (SourceRecord& s, std::uint32_t nowMs)
{
    s.waitingForAudio = true;
    s.loaded = false;
    noteWaitingForAudio (s, nowMs);
}
} // namespace

ClassifiedObject classifyObject (const std::optional<SourceRecord>& known, const HostRegionValues& host,
                                 const ClassificationContext& context)
{
    ClassifiedObject out;
    auto& s = out.record;
    const bool isNew = !known.has_value();
    if (known)
        s = *known;
    else
    {
        out.newWork = true;
        out.documentChanged = true;
    }

    // Refresh from the host, noting what the comparisons below need.
    const auto before = s;
    s.audioSource = host.audioSource;
    s.region = host.region;
    s.sourceId = host.key;
    s.name = host.name;
    s.sampleRate = host.sampleRate;
    s.channels = host.channels;
    s.samplesAccessible = host.samplesAccessible;
    s.track = host.track;
    s.fileStart = host.fileStart;
    s.fileEnd = host.fileEnd;
    s.position = host.position;
    s.length = host.fileEnd - host.fileStart;

    const bool rangeChanged = !isNew && (s.fileStart != before.fileStart || s.fileEnd != before.fileEnd);
    const bool placementChanged = !isNew && (s.track != before.track || s.position != before.position);
    // A read under way of the old audio or span must not be stored.
    if (!isNew && (rangeChanged || s.audioSource != before.audioSource || s.sampleRate != before.sampleRate || context.contentChanged))
        ++s.editCount;

    // Offered to new objects alone, so a later walk cannot replace a trim that was changed since.
    if (isNew && context.restoredObjectTrims != nullptr && !context.restoredObjectTrims->empty())
        if (const auto* trim = bestRestoredTrim (*context.restoredObjectTrims, s))
        {
            s.ownTrim = true;
            s.trim = (float) trim->trim;
            out.logLines.push_back (restoredTrimLine (s.name, trim->trim));
        }

    const ObjectCacheEntry* hit = nullptr;
    // The key needs the same source and both file ends, so an object trimmed by one sample needs
    // an entry of its own. The channel count is compared separately because it is not part of the
    // key.
    if (!s.loaded && context.objectCache != nullptr)
    {
        const SourceSpanKey spanKey{ s.sourceId.toStdString(), s.fileStart, s.fileEnd };
        const auto it = context.objectCache->find (spanKey);
        if (it != context.objectCache->end() && it->second.channels == s.channels)
        {
            hit = &it->second;
            s.lastContentKey = hit->cacheIdentity;
            if (context.thumbnails != nullptr)
            {
                const auto thumb = context.thumbnails->find (spanKey);
                if (thumb != context.thumbnails->end())
                {
                    s.thumbPeaks = thumb->second.thumbPeaks;
                    s.thumbRms = thumb->second.thumbRms;
                }
            }
            // Samples that are already read need no new pass, so the measurement is adopted at
            // once and the verdict can reach keep. With access but unread samples, hit is just
            // remembered for the readAgain case.
            if (s.samplesAccessible && s.readComplete)
            {
                takeCachedMeasurement (s, *hit);
                out.cacheTakeover = true;
            }
            else if (!s.samplesAccessible)
            {
                s.waitingForAudio = true;
                noteWaitingForAudio (s, context.nowMs);
            }
        }
    }

    const bool contentChanged = context.contentChanged;

    // A piece of a simple cut keeps the analysis of its file; only its samples are read.
    bool piece = false;
    const auto pieceBefore = s.cutParentKey;
    if (!contentChanged && isNew && context.objects != nullptr)
    {
        for (const auto& [region, parent] : *context.objects)
            if (s.audioSource != nullptr && isSimpleCutPiece (s, parent))
            {
                inheritFromCutParent (s, parent);
                piece = true;
                break;
            }
    }
    else if (!contentChanged && !isNew && s.track == before.track && rangeChanged && s.audioSource != nullptr)
    {
        // A known object trimmed on its own track is compared with its earlier record: what it was
        // before the trim stands in for the parent.
        if (isSimpleCutPiece (s, before))
            if (const auto p = cutParentPlacement (before))
            {
                s.cutParentKey = p->key;
                s.cutParentPosition = p->position;
                s.cutParentFileStart = p->fileStart;
                s.cutParentFileEnd = p->fileEnd;
                piece = true;
            }
    }
    if (piece && s.cutParentKey != pieceBefore)
        out.logLines.push_back (cutPieceLine (s));

    if (!piece && s.cutParentKey != 0 && (contentChanged || (!isNew && (rangeChanged || placementChanged))))
        s.cutParentKey = 0;

    // The decision, tests in order.
    auto outcome = ObjectOutcome::keep;
    bool decided = false;
    // A finished analysis kept through a loss of access survives as long as nothing about the
    // object changed, even if the samples are still out of reach. Changed audio overrides this; a
    // move or trim with access restored goes on to the ordinary tests below.
    if (s.keptWhileOffline && s.loaded && s.readComplete)
    {
        decided = true;
        if (contentChanged)
            outcome = s.samplesAccessible ? ObjectOutcome::readAgain : ObjectOutcome::waitForAudio;
        else if (!rangeChanged && !placementChanged)
        {
            if (s.samplesAccessible)
            {
                s.waitingForAudio = false;
                s.keptWhileOffline = false;
                s.waitingSinceMs = 0;
            }
            outcome = ObjectOutcome::keep;
        }
        else if (!s.samplesAccessible)
            outcome = ObjectOutcome::waitForAudio;
        else
            decided = false;
    }
    else if (!s.samplesAccessible)
    {
        decided = true;
        outcome = ObjectOutcome::waitForAudio;
    }
    else if (contentChanged)
    {
        decided = true;
        outcome = ObjectOutcome::readAgain;
    }

    // Walked again while its read is still to come (a later notification of
    // the same edit, a renderer registering): the coming read covers it, and
    // asking for another pass would make the result depend on when the walk
    // came.
    if (!decided && !isNew && context.readPending && !before.loaded && before.samplesAccessible && !rangeChanged && !placementChanged
        && !s.waitingForAudio)
    {
        decided = true;
        outcome = ObjectOutcome::keep;
    }

    if (!decided)
    {
        // A known object that shows a cached measurement has loaded true but readComplete false.
        // If it had access before and kept its range, it passes both read tests and is judged by
        // placement, so repeated walks do not request the same read again.
        if (!s.readComplete && (isNew || !before.samplesAccessible))
            outcome = ObjectOutcome::readAgain;
        else if (!s.loaded || rangeChanged)
            outcome = ObjectOutcome::readAgain;
        else if (!placementChanged)
            outcome = ObjectOutcome::keep;
        else if (s.analysedPlacementKnown && s.position == s.analysedPosition && s.track == s.analysedTrack
                 && s.fileStart == s.analysedFileStart && s.fileEnd == s.analysedFileEnd)
            outcome = ObjectOutcome::backWhereAnalysed;
        else
            outcome = ObjectOutcome::analyseAgain;
    }

    out.outcome = outcome;
    switch (outcome)
    {
        case ObjectOutcome::keep:
            break;
        case ObjectOutcome::waitForAudio:
            markWaiting (s, context.nowMs);
            out.documentChanged = true;
            break;
        case ObjectOutcome::readAgain:
            s.loaded = false;
            s.readComplete = false;
            s.movedSinceAnalysis = false;
            s.waitingForAudio = false;
            s.contentCheckPending = false;
            out.newWork = true;
            out.documentChanged = true;
            // The cached measurement is shown until the pass has read the
            // samples and checked them against it.
            if (hit != nullptr && !contentChanged && hit->cacheIdentity != 0)
            {
                // readComplete stays false, so the samples are still due to be read, and
                // contentCheckPending marks the shown values as unconfirmed. Changed audio skips
                // this step, since the cached values may describe the old samples.
                takeCachedMeasurement (s, *hit);
                s.contentCheckPending = true;
            }
            break;
        case ObjectOutcome::analyseAgain:
            // The analysed placement is left as it was so that a return can be recognised:
            // analysed at 48000 and moved to 96000 gives analyseAgain; back at 48000 on the same
            // track with the same file range, before another analysis, gives backWhereAnalysed.
            s.movedSinceAnalysis = true;
            out.newWork = true;
            out.documentChanged = true;
            break;
        case ObjectOutcome::backWhereAnalysed:
            if (s.movedSinceAnalysis)
                out.logLines.push_back (backWhereAnalysedLine (s));
            s.movedSinceAnalysis = false;
            out.documentChanged = true;
            break;
    }
    return out;
}

} // namespace kvn
