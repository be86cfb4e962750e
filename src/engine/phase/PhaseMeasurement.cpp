/*
 * Measures how an object's phase runs against a reference over windows of their common timeline,
 * giving a curve and the accumulated measure behind it. measureItem leads: it looks up the item's
 * key in the shared cache, otherwise runs the left/right or the cross measurement and stores the
 * result, then may let a weak cross item switch to another object of its group. Both measurements
 * delay one side through a fractional kernel and add window pairs to one PhaseMeasure. The main
 * lock is held only while model state is scanned or copied, and the stop flag is polled before
 * each window.
 */
#include "engine/phase/PhaseStageSteps.h"

#include "dsp/PhaseCurveMeasurement.h"
#include "engine/core/AudioReading.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/ModelSourceReader.h"
#include "engine/core/SpareThreads.h"
#include "engine/grouping/GroupSum.h"
#include "shell/Log.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kvn::phase
{

namespace
{
bool stopRequested (const AlignmentEngine& engine)
{
    return engine.stopFlag.load();
}

/** A reader made only while the object is still in the model with the audio
    it was copied with, never from the copied source pointer alone (the host
    may have destroyed that source). */
std::unique_ptr<juce::AudioFormatReader> openReader (AlignmentEngine& engine, const SourceRecord& o)
{
    return openModelSourceReader (engine, o).reader;
}

// An empty heard list means the mask left nothing usable, so the given windows are kept and the
// measurement still has material.
std::vector<MeasureWindow> preferHeardWindows (const std::vector<MeasureWindow>& heard, const std::vector<MeasureWindow>& given)
{
    return heard.empty() ? given : heard;
}

// The shared pointer is copied under the lock, so the measure stays alive for the caller even if
// the cache entry is replaced afterwards. Null means the key is not cached.
std::shared_ptr<const PhaseMeasure> cachedMeasure (AlignmentEngine& engine, std::uint64_t key)
{
    const juce::ScopedLock lock (engine.pairCacheLock);
    const auto it = engine.phaseMeasureCache.find (key);
    return it != engine.phaseMeasureCache.end() ? it->second : nullptr;
}

// Success here means that the measuring ran; whether the curve can be used is told by its own
// valid flag. The curve has to be computed before the measure is moved into the result.
ItemMeasurement fromMeasure (std::shared_ptr<const PhaseMeasure> measure, double rate)
{
    ItemMeasurement m;
    m.curve = measurePhaseCurve (*measure, rate);
    m.secondCurve = m.curve;
    m.measure = std::move (measure);
    m.success = true;
    return m;
}

/** The two channels of a stereo object measured against each other. */
ItemMeasurement measureLeftRight (AlignmentEngine& engine, const PhaseWorkItem& item)
{
    const auto& o = item.object;
    const auto reader = openReader (engine, o);
    if (reader == nullptr)
        return {};

    // The sign follows the channel that gets delayed. With a shift of 5 and reference channel 1, x
    // is -5 and the right channel goes through a kernel of 5; with the other reference the left
    // channel goes through a kernel of -5.
    const double x = item.lrReferenceChannel == 1 ? -item.shift : item.shift;
    const auto kernel = makeFractionalDelayKernel (-x);
    const bool leftIsReference = item.lrReferenceChannel == 1;

    auto windows = measureWindows (o.position, o.position + o.length, o.sampleRate);
    windows = limitToHeardWindows (engine, o.track, std::move (windows), o.position, o.position + o.length, o.sampleRate);

    PhaseMeasure measure;
    std::vector<float> left, right, out;
    for (const auto& w : windows)
    {
        if (stopRequested (engine))
            return {};
        // Timeline to file position: a window at 96000 in an object placed at 48000 with file
        // start 1000 begins at file sample 49000.
        const auto s = w.start - o.position + o.fileStart;
        // The delayed side needs 32 samples of margin before the window and 64 more than its
        // length in all. With s = 49000 and a whole delay of 10, t is 48958, and the single read
        // runs from 48958 to 49022 plus the window length, covering both channels.
        const auto t = s - kernel.whole - 32;
        const auto from = std::min (s, t);
        const auto to = std::max (s + w.length, t + w.length + 64);
        // A window whose margin would begin before the file is left out, not padded; the other
        // windows still count.
        if (from < 0)
            continue;
        // A short read is skipped too, because the pointers below index up to the end of the
        // requested span.
        if (!readBlocks (*reader, from, (int) (to - from), nullptr, &left, &right) || (std::int64_t) left.size() < to - from)
            continue;
        const auto& reference = leftIsReference ? left : right;
        const auto& shifted = leftIsReference ? right : left;
        out.assign ((size_t) w.length, 0.0f);
        applyFractionalDelay (kernel, shifted.data() + (t - from), item.polarity, out);
        measure.addFrames (reference.data() + (s - from), out.data(), w.length);
    }
    // Catches a stop that came during the last window. The empty result has success false, so
    // measureItem does not cache it.
    if (stopRequested (engine))
        return {};
    return fromMeasure (std::make_shared<const PhaseMeasure> (std::move (measure)), o.sampleRate);
}

// A possible replacement reference with the shift and polarity the object has relative to it. The
// record is a copy, so it can be used after the main lock is released.
struct NearerMicCandidate
{
    std::int32_t polarity = 1;
    double shift = 0.0;
    SourceRecord candidate;
};

/** A weak cross item tries the other objects of its group that overlap it. */
void tryNearerMic (AlignmentEngine& engine, PhaseWorkItem& item, ItemMeasurement& m)
{
    // These are references into the item, so r0 changes as soon as item.reference is assigned at
    // the end.
    const auto& o = item.object;
    const auto& r0 = item.reference;
    const double c0 = m.curve.meanCoherence;

    std::vector<NearerMicCandidate> candidates;
    {
        // The lock covers only the collecting. The trials take the main lock themselves in
        // limitToHeardWindows, on helper threads, so holding it while waiting for them could block
        // for good.
        const juce::ScopedLock lock (engine.mainLock);
        const auto own = engine.tracks.find (o.track);
        const std::int32_t group = own != engine.tracks.end() ? own->second.alignment.group : -1;
        auto* const groupReference = groupReferenceOf (engine, group);
        for (const auto& [region, c] : engine.objects)
        {
            if (!c.loaded || c.track == o.track)
                continue;
            // The reference already tried is recognised by source, position and file start, since
            // the item holds a copy and not the model's own object.
            if (c.audioSource == r0.audioSource && c.position == r0.position && c.fileStart == r0.fileStart)
                continue;
            const auto t = engine.tracks.find (c.track);
            if (t == engine.tracks.end() || t->second.alignment.group != group || !t->second.alignment.inGroup)
                continue;
            if (overlapOf (c, o) < (std::int64_t) (2.0 * o.sampleRate))
                continue;
            // The shift is a difference of delays, so a candidate needs a delay of its own; only
            // the group reference may go without, as the zero point.
            if (c.track != groupReference && !c.hasObjectDelay)
                continue;
            NearerMicCandidate n;
            if (c.hasObjectDelay)
            {
                // Delays of 120 for the object and 45 for the candidate give a shift of 75.
                // Polarities multiply, so two inverted objects give 1, and a candidate polarity of
                // 0 counts as 1.
                n.shift = o.objectDelay - c.objectDelay;
                n.polarity = o.objectPolarity == 0 ? 1 : o.objectPolarity * (c.objectPolarity == 0 ? 1 : c.objectPolarity);
            }
            else
            {
                n.shift = o.objectDelay;
                n.polarity = o.objectPolarity;
            }
            n.candidate = c;
            candidates.push_back (std::move (n));
        }
    }
    // The choice below keeps the earlier of two equal scores, so this order, not the map's,
    // decides ties.
    std::sort (candidates.begin(), candidates.end(),
               [] (const NearerMicCandidate& a, const NearerMicCandidate& b) { return objectOrderLess (a.candidate, b.candidate); });

    // Measured side by side, each candidate into its own slot; chosen in
    // candidate order afterwards, as one after another would choose.
    std::vector<std::optional<ItemMeasurement>> trials (candidates.size());
    runOnSpareThreadsLikeThisThread (candidates.size(),
                                     [&] (std::size_t k)
                                     {
                                         // A slot left empty by a stop or a failed measurement is
                                         // passed over in the choice.
                                         if (stopRequested (engine))
                                             return;
                                         const auto& n = candidates[k];
                                         ItemMeasurement trial;
                                         trial.curve = emptyCurve();
                                         trial.secondCurve = emptyCurve();
                                         // The item's left/right placement is passed on unchanged,
                                         // because the object's channels play the same way
                                         // whichever mic they are compared with.
                                         if (measureObjectPhase (engine, o, n.candidate, n.shift, n.polarity, trial.curve,
                                                                 trial.secondCurve, &trial.measure, item.lrPlacement))
                                             trials[k] = std::move (trial);
                                     });

    const NearerMicCandidate* choice = nullptr;
    ItemMeasurement chosen;
    double score = -1.0;
    for (std::size_t k = 0; k < candidates.size(); ++k)
    {
        if (stopRequested (engine))
            break;
        if (!trials[k])
            continue;
        const auto& n = candidates[k];
        auto& trial = *trials[k];
        // The 1000 lifts valid curves above invalid ones. A valid curve with 1.5 dB gain and
        // coherence 0.4 scores 1001.9, an invalid one with coherence 0.9 only 0.9; among valid
        // curves gain and coherence add up.
        const double s = (trial.curve.valid ? trial.curve.gainDb + 1000.0 : 0.0) + trial.curve.meanCoherence;
        if (s > score + 1e-12)
        {
            score = s;
            choice = &n;
            chosen = std::move (trial);
            chosen.success = true;
        }
    }

    // The new mic must have a valid curve and clearly beat the old coherence: from 0.10 it needs
    // 0.20, from 0.25 it needs 0.30. Otherwise item and m stay untouched.
    if (choice == nullptr || score <= 0.0 || !chosen.curve.valid || chosen.curve.meanCoherence < std::max (c0 + 0.05, 0.2))
        return;

    // Logged before the item is changed, while r0 still names the old reference.
    logLine ("   spectral phase '" + o.name + "': vs '" + r0.name + "' too weak (coherence " + fixed (c0, 2)
             + ") -> using nearer coherent mic '" + choice->candidate.name + "' (coherence " + fixed (chosen.curve.meanCoherence, 2)
             + ", gain " + fixed (chosen.curve.gainDb, 2) + " dB)");
    m = std::move (chosen);
    item.reference = choice->candidate;
    item.shift = choice->shift;
    item.polarity = choice->polarity;
    // The measure key has to follow the new reference, shift and polarity, as it names the pair
    // behind m.measure. The selection key keeps the value addCrossItem gave it.
    item.measureKey = withLrPlacement (crossKey (currentIdentity (o), item.reference, item.shift, item.polarity), item.lrPlacement);
}
} // namespace

// A failed reference read ends the whole measurement, while an object window that starts before
// the file or cannot be read is only skipped. True can therefore come with few or no windows
// added, and callers must check the curve's valid flag. The outputs are written only on success.
bool measureObjectPhase (AlignmentEngine& engine, const SourceRecord& object, const SourceRecord& reference, double shift,
                         std::int32_t polarity, PhaseCurve& curve, PhaseCurve& secondCurve, std::shared_ptr<const PhaseMeasure>* measureOut,
                         const LrPlacement& placement)
{
    const auto objectReader = openReader (engine, object);
    const auto referenceReader = objectReader != nullptr ? openReader (engine, reference) : nullptr;
    if (objectReader == nullptr || referenceReader == nullptr)
        return false;

    const auto kernel = makeFractionalDelayKernel (shift);
    const bool placed = placement.movedChannel != 0 && object.channels == 2;
    // Both delays are joined in one kernel, so the moved channel is interpolated once: a shift of
    // 10 and a placement of 3 give 13.
    const auto movedKernel = makeFractionalDelayKernel (shift + placement.readLaterSamples);
    const auto a = std::max (object.position, reference.position);
    const auto b = std::min (object.position + object.length, reference.position + reference.length);
    auto windows = measureWindows (a, b, object.sampleRate);
    windows = limitToHeardWindows (engine, object.track, std::move (windows), a, b, object.sampleRate);

    PhaseMeasure measure;
    std::vector<float> referenceSamples, objectSamples, out, left, right, moved;
    for (const auto& w : windows)
    {
        if (stopRequested (engine))
            return false;
        if (!readBlocks (*referenceReader, w.start - reference.position + reference.fileStart, (int) w.length, &referenceSamples, nullptr,
                         nullptr))
            return false;
        const auto start = w.start - object.position + object.fileStart;
        const auto t = start - kernel.whole - 32;
        if (t < 0)
            continue;
        out.assign ((size_t) w.length, 0.0f);
        if (!placed)
        {
            if (!readBlocks (*objectReader, t, (int) w.length + 64, &objectSamples, nullptr, nullptr))
                continue;
            applyFractionalDelay (kernel, objectSamples.data(), polarity, out);
        }
        else
        {
            // Each channel through its own delay, then their mean.
            const auto tm = start - movedKernel.whole - 32;
            // One read has to cover both channels' spans. With start 1000 and whole delays of 10
            // and 13, t is 958 and tm is 955, so it runs from 955 to 1022 plus the window length.
            const auto from = std::min (t, tm);
            const auto to = std::max (t, tm) + w.length + 64;
            if (tm < 0 || !readBlocks (*objectReader, from, (int) (to - from), nullptr, &left, &right)
                || (std::int64_t) left.size() < to - from)
                continue;
            const auto& fixedChannel = placement.movedChannel == 1 ? left : right;
            const auto& movedChannel = placement.movedChannel == 1 ? right : left;
            moved.assign ((size_t) w.length, 0.0f);
            applyFractionalDelay (kernel, fixedChannel.data() + (t - from), polarity, out);
            applyFractionalDelay (movedKernel, movedChannel.data() + (tm - from), polarity * placement.sign, moved);
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = 0.5f * (out[i] + moved[i]);
        }
        measure.addFrames (referenceSamples.data(), out.data(), w.length);
    }

    curve = measurePhaseCurve (measure, object.sampleRate);
    secondCurve = curve;
    if (measureOut != nullptr)
        *measureOut = std::make_shared<const PhaseMeasure> (std::move (measure));
    return true;
}

// Only the live track with a partial mask is limited. The mask is copied under the lock and the
// splitting is done after its release.
std::vector<MeasureWindow> limitToHeardWindows (AlignmentEngine& engine, ara::ARARegionSequence* track, std::vector<MeasureWindow> windows,
                                                std::int64_t start, std::int64_t end, double rate)
{
    araLive::HeardMask mask;
    {
        const juce::ScopedLock lock (engine.mainLock);
        if (engine.liveTrack == nullptr || track != engine.liveTrack || engine.liveMask.allHeard)
            return windows;
        mask = engine.liveMask;
    }
    std::vector<MeasureWindow> heard;
    if (end > start && rate > 0.0)
    {
        // These windows are cut afresh from the heard parts of the range, so they need not be
        // among the given ones.
        for (const auto& [s, length] : splitHeardWindows (start, end, rate, mask, 120))
            heard.push_back ({ s, length });
        return preferHeardWindows (heard, windows);
    }
    // Without a usable range the given windows are filtered: one must lie wholly inside a single
    // heard range. For a range of 0 to 1000, a window at 800 of length 300 is dropped. The break
    // keeps overlapping ranges from adding a window twice.
    for (const auto& w : windows)
        for (const auto& [rs, re] : mask.ranges)
            if (rs <= w.start && w.start + w.length <= re)
            {
                heard.push_back (w);
                break;
            }
    return preferHeardWindows (heard, windows);
}

void runOnSpareThreadsLikeThisThread (std::size_t count, const std::function<void (std::size_t)>& job)
{
    // Both flags are read here, on the calling thread, because inside the job they would be the
    // helper's own.
    const auto* stop = threadStopFlag;
    const bool cacheOnly = threadInInstantRegroup;
    runOnSpareThreads (count,
                       [&] (std::size_t i)
                       {
                           const ScopedThreadStopFlag stopScope (stop);
                           const bool wasCacheOnly = std::exchange (threadInInstantRegroup, cacheOnly);
                           // The destructor puts the thread's former value back even if the job
                           // throws, so later work on that thread does not inherit the cache-only
                           // mode.
                           const struct Restore
                           {
                               bool value;
                               ~Restore() { threadInInstantRegroup = value; }
                           } restore{ wasCacheOnly };
                           job (i);
                       });
}

// A failure is not cached, so a later call measures again. A cached weak measure goes through the
// nearer mic attempt anew, since the cache holds the original pair under its original key.
ItemMeasurement measureItem (AlignmentEngine& engine, PhaseWorkItem& item)
{
    ItemMeasurement m;
    m.curve = emptyCurve();
    m.secondCurve = emptyCurve();
    if (auto cached = cachedMeasure (engine, item.measureKey))
        m = fromMeasure (std::move (cached), item.object.sampleRate);
    else
    {
        if (item.isLeftRight)
            m = measureLeftRight (engine, item);
        else
            m.success =
                measureObjectPhase (engine, item.object, item.reference, item.shift, item.polarity, m.curve, m.secondCurve, &m.measure,
                                    item.lrPlacement);
        if (!m.success)
        {
            // A failed measurement may have returned default-built curves, so they are replaced by
            // the defined empty ones.
            m.curve = emptyCurve();
            m.secondCurve = emptyCurve();
            m.measure = nullptr;
            return m;
        }
        // Taken only after the slow measuring, and released with this block before tryNearerMic
        // runs.
        const juce::ScopedLock lock (engine.pairCacheLock);
        engine.phaseMeasureCache[item.measureKey] = m.measure;
    }
    // Both signs of weakness are required: an invalid curve with coherence 0.35 stays with its
    // reference.
    if (!item.isLeftRight && !m.curve.valid && m.curve.meanCoherence < 0.3 && !stopRequested (engine))
        tryNearerMic (engine, item, m);
    return m;
}

} // namespace kvn::phase
