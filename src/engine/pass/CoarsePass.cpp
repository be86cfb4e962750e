/*
 * Measures the object pairs of different tracks cheaply, from at most four windows of one second
 * per object. runCoarseStage copies the objects under mainLock, reads and transforms their windows
 * side by side into CoarseStores, and measures the pairs from those stores alone. Each measurement
 * gives both directions, which are cached in a fixed order before the track pair matrix is rebuilt
 * from them. Helper threads write only to their own slot of a list sized beforehand, and the
 * shared progress and caches have locks of their own. The stores must outlive the measuring, as
 * the pairs hold pointers into them.
 */
#include "engine/pass/CoarsePass.h"

#include "dsp/EnvelopeCompare.h"
#include "dsp/Fft.h"
#include "dsp/SpecAccum.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/EnginePairWork.h"
#include "engine/core/EngineProgress.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/ModelSourceReader.h"
#include "engine/core/PairCaches.h"
#include "engine/core/PairFilling.h"
#include "engine/core/SpareThreads.h"
#include "engine/grouping/PairCells.h"
#include "engine/pass/PassContext.h"
#include "engine/pass/StopHandling.h"
#include "engine/pass/TrackPairMatrix.h"
#include "platform/os/Clock.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace kvn
{

std::vector<CoarseWindow> spreadWindows (std::int64_t startA, std::int64_t lengthA, std::int64_t startB, std::int64_t lengthB,
                                         double windowLength)
{
    const auto start = std::max (startA, startB);
    const auto end = std::min (startA + lengthA, startB + lengthB);
    const auto common = end - start;
    const auto L = (std::int64_t) windowLength;
    // Spans that do not overlap give a negative length and end here too, as does an overlap
    // shorter than one window.
    if (L <= 0 || common < L)
        return {};
    if (common == L)
        return { { start, common } };
    // Room for one whole window but not two: it is centred. With L 48000 and an overlap of 72000
    // it starts 12000 in.
    if (common / L == 1)
        return { { start + (common - L) / 2, L } };

    // At least two windows fit here, so n - 1 below is never 0. The first window starts at the
    // start of the overlap and the last ends at its end: L 100 in 1000 gives starts 0, 300, 600
    // and 900, and L 100 in 250 gives 0 and 150.
    const auto n = std::min<std::int64_t> (common / L, 4);
    std::vector<CoarseWindow> windows;
    for (std::int64_t i = 0; i < n; ++i)
        windows.push_back ({ start + i * (common - L) / (n - 1), L });
    return windows;
}

namespace
{
// Both directions and the check of single windows use these same settings, so their similarity and
// sharpness can be held against fixed limits.
SpecSettings coarseSettings()
{
    SpecSettings s;
    s.fftSize = coarseFrameSize;
    s.lowHz = 80.0;
    s.highHz = 8000.0;
    s.maxLagMs = 20.0;
    s.interpolation = 4;
    s.minRms = 1e-4;
    return s;
}

const std::vector<double>& hannWindow()
{
    // Built once, on first use. C++ makes that initialisation thread-safe, which matters because
    // the helper threads call this at the same time.
    static const std::vector<double> window = []
    {
        std::vector<double> w ((size_t) coarseFrameSize);
        // Dividing by the frame size and not by one less gives the periodic Hann shape, whose
        // copies half a frame apart add up to 1. That fits the hop in coarseFrames.
        for (size_t k = 0; k < w.size(); ++k)
            w[k] = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) k / (double) coarseFrameSize);
        return w;
    }();
    return window;
}

/** Adds the frame pairs of two windows whose raw RMS both reach the minimum. */
void addFrameSpectra (SpecAccum& accum, const std::vector<FrameSpectrum>& x, const std::vector<FrameSpectrum>& y)
{
    const auto n = (size_t) accum.frameSize;
    // Frames are matched by index, and extra frames of the longer window are left out.
    const auto count = std::min (x.size(), y.size());
    for (size_t k = 0; k < count; ++k)
    {
        const auto& fx = x[k];
        const auto& fy = y[k];
        // A frame with another number of bins is skipped, as the loop below reads n + 1 bins of
        // both.
        if (fx.bins.size() != n + 1 || fy.bins.size() != n + 1)
            continue;
        // The energy was summed before the Hann window was applied, so this is the level of the
        // signal itself. A quiet frame adds nothing to the sums and is not counted in frames.
        if (std::sqrt (fx.energy / (double) n) < accum.settings.minRms || std::sqrt (fy.energy / (double) n) < accum.settings.minRms)
            continue;
        for (size_t j = 0; j <= n; ++j)
        {
            const auto& X = fx.bins[j];
            const auto& Y = fy.bins[j];
            // Swapping x and y conjugates this product, which turns the sign of the lag. That is
            // how the same frames serve the backward direction.
            accum.sxy[j] += std::conj (X) * Y;
            accum.sxx[j] += std::norm (X);
            accum.syy[j] += std::norm (Y);
        }
        ++accum.frames;
    }
}

std::int32_t coarseVerdict (const RobustResult& r)
{
    // No usable frames means undecided (1) and not unlike (0), so this has to be tested before the
    // similarity.
    if (r.frames == 0)
        return 1;
    if (r.similarity >= 0.3 && r.sharpness >= 8.0)
        return 2;
    if (r.similarity < 0.15)
        return 0;
    // Reached with a similarity of at least 0.15 that missed verdict 2. Similarity 0.35 with
    // sharpness 5 gives 1, 0.2 with 5 gives 1, and 0.2 with 3 gives 0.
    return r.sharpness >= 4.0 || r.similarity >= 0.3 ? 1 : 0;
}

void finishCoarseResult (PairCacheEntry& out, const SpecAccum& accum, const LagScan& scan, double sampleRate, int counted, int missing)
{
    auto& r = out.result;
    // The entry is reset first, so nothing of an earlier result stays in fields not set below.
    r = RobustResult{};
    // The wide bounds put no practical limit of their own on the lag.
    r.setHead (accum.findCorrelationPeak (sampleRate, accum.settings.lowHz, accum.settings.highHz, -1e9, 1e9));
    r.lagSpread = 0.0;
    r.windows = counted - missing;
    r.confidence = 0.0;
    r.verdict = coarseVerdict (r);
    // The limit here is stricter than the one for the verdict: similarity 0.4 with sharpness 9 has
    // verdict 2 and is still weak. The verdict has to be set before this line.
    r.weak = r.sharpness < 10.0 || r.verdict != 2 ? 1 : 0;
    r.reason = 0;
    r.envScan = scan.evaluate();
    // A coarse result keeps no detail per window, only the pooled envelope scan.
    out.windows.clear();
    out.envelopeScan = scan;
}

// True only when both the samples and the spectra of the window were found; readCoarseWindows
// leaves a null pointer for what is not in the stores.
bool hasWindow (const ObjectWindows& w, size_t i)
{
    return i < w.samples.size() && i < w.spectra.size() && w.samples[i] != nullptr && w.spectra[i] != nullptr;
}
} // namespace

std::vector<FrameSpectrum> coarseFrames (const std::vector<float>& samples)
{
    const auto n = (size_t) coarseFrameSize;
    const auto& window = hannWindow();
    std::vector<FrameSpectrum> frames;
    // Twice the frame length, so that the padding keeps a correlation made from these spectra from
    // wrapping around within the frame's own lags.
    std::vector<std::complex<double>> scratch (2 * n);
    // Frames overlap by half, and a rest shorter than a frame is dropped: 2.5 frame lengths of
    // samples give 4 frames, and fewer samples than one frame give none.
    for (size_t t = 0; t + n <= samples.size(); t += n / 2)
    {
        FrameSpectrum frame;
        // Every value of the frame is written; the zero padding is the upper
        // half, which the transform does not read.
        for (size_t k = 0; k < n; ++k)
        {
            const double x = samples[t + k];
            frame.energy += x * x;
            scratch[k] = x * window[k];
        }
        forwardFftOfLowerHalf (scratch.data(), scratch.size());
        // For real input the bins above n are the conjugates of those below, so n + 1 of the 2n
        // bins hold everything.
        frame.bins.assign (scratch.begin(), scratch.begin() + (long) n + 1);
        frames.push_back (std::move (frame));
    }
    return frames;
}

void readCoarseWindows (const CoarseStores& stores, const SourceRecord& object, std::int64_t position, std::int64_t length,
                        std::vector<const std::vector<float>*>& samples, std::vector<const std::vector<FrameSpectrum>*>& spectra)
{
    // Giving the same span twice yields the object's own windows. readObjectWindows makes the same
    // call, and the two must stay alike, or the keys built here would not be found.
    const auto windows = spreadWindows (position, length, position, length, object.sampleRate);
    samples.assign (windows.size(), nullptr);
    spectra.assign (windows.size(), nullptr);
    for (size_t i = 0; i < windows.size(); ++i)
    {
        // Turns a place on the timeline into one in the file: a window at 150000 of an object at
        // 100000 whose audio starts at 20000 in the file gets 70000.
        const WindowKey key{ object.contentKey, windows[i].start - object.position + object.fileStart, (std::int32_t) windows[i].length };
        // The lists point into the stores and copy nothing, so they are valid only while the
        // stores keep these entries.
        if (const auto it = stores.windowSamples.find (key); it != stores.windowSamples.end())
            samples[i] = &it->second;
        if (const auto it = stores.windowSpectra.find (key); it != stores.windowSpectra.end())
            spectra[i] = &it->second;
    }
}

std::pair<PairCacheEntry, PairCacheEntry> measureCoarsePair (double sampleRate, const ObjectWindows& a, const ObjectWindows& b)
{
    const auto settings = coarseSettings();
    // The two directions are summed separately from the same windows, so one pass over the samples
    // fills both cache entries.
    SpecAccum forward (settings), backward (settings);
    LagScan forwardScan, backwardScan;
    int counted = 0, missing = 0, strong = 0, validEnvelopes = 0, maxAgreeing = 0;
    double correlationSum = 0.0, lagSum = 0.0, weightSum = 0.0, maxPeakRatio = 0.0;

    const auto n = std::min (a.samples.size(), b.samples.size());
    for (size_t i = 0; i < n; ++i)
    {
        // Counted before the check for missing windows; finishCoarseResult subtracts those, so 4
        // counted with 1 missing reports 3 windows.
        ++counted;
        if (!hasWindow (a, i) || !hasWindow (b, i))
        {
            ++missing;
            continue;
        }
        const auto& xs = *a.samples[i];
        const auto& ys = *b.samples[i];
        addFrameSpectra (forward, *a.spectra[i], *b.spectra[i]);
        addFrameSpectra (backward, *b.spectra[i], *a.spectra[i]);

        // One count for both signals: the windows of objects of different
        // rates differ in length, and no read may run past the shorter one.
        const auto count = std::min (xs.size(), ys.size());
        accumulateEnvelopeLags (forwardScan, xs.data(), ys.data(), count, sampleRate, 20.0);
        accumulateEnvelopeLags (backwardScan, ys.data(), xs.data(), count, sampleRate, 20.0);

        const auto env = compareEnvelopes (xs.data(), ys.data(), count, sampleRate);
        if (env.ok != 0)
        {
            ++validEnvelopes;
            correlationSum += env.correlation;
            maxPeakRatio = std::max (maxPeakRatio, env.peakRatio);
            maxAgreeing = std::max (maxAgreeing, (int) env.bandsAgreeing);
            // A negative correlation gets no say in the lag but still enters the mean correlation.
            // Lags 10 and 20 with correlations 0.8 and 0.2 give (8 + 4) / 1 = 12.
            const auto weight = std::max (env.correlation, 0.0);
            lagSum += weight * env.lagSamples;
            weightSum += weight;
        }

        // A fresh accumulator for this window alone: the pooled sums cannot tell whether several
        // windows agree or one carries the result.
        SpecAccum single (settings);
        addFrameSpectra (single, *a.spectra[i], *b.spectra[i]);
        const auto peak = single.findCorrelationPeak (sampleRate, settings.lowHz, settings.highHz, -1e9, 1e9);
        if (peak.similarity >= 0.3 && peak.sharpness >= 6.0)
            ++strong;
    }

    std::pair<PairCacheEntry, PairCacheEntry> out;
    finishCoarseResult (out.first, forward, forwardScan, sampleRate, counted, missing);
    finishCoarseResult (out.second, backward, backwardScan, sampleRate, counted, missing);

    // With no positive correlation there is nothing to divide by, and the lag is 0.
    const double envelopeLag = weightSum > 0.0 ? lagSum / weightSum : 0.0;
    for (auto* r : { &out.first.result, &out.second.result })
    {
        r->strongWindows = strong;
        r->envValid = validEnvelopes > 0 ? 1 : 0;
        r->envMeanCorrelation = validEnvelopes > 0 ? correlationSum / validEnvelopes : 0.0;
        // The envelopes are compared once, from a to b, so the backward result takes the negated
        // lag. The other envelope values have no direction and are shared.
        r->envLag = validEnvelopes > 0 ? (r == &out.first.result ? envelopeLag : -envelopeLag) : 0.0;
        r->envMaxPeakRatio = validEnvelopes > 0 ? maxPeakRatio : 0.0;
        r->envMaxBandsAgreeing = validEnvelopes > 0 ? maxAgreeing : 0;
    }
    return out;
}

void storeCoarseResult (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, const PairCacheEntry& entry)
{
    const juce::ScopedLock lock (engine.pairCacheLock);
    // The key depends on the order of a and b, which is why runCoarseStage calls this once for
    // each direction. An older entry for the same order is replaced.
    engine.coarsePairCache.insert_or_assign (livePairKey (a, b), entry);
    ++engine.pairCacheEdits;
}

void buildObjectRoster (PassContext& ctx)
{
    auto& engine = ctx.engine;
    ctx.objectRoster.clear();
    // Remembers the tracks already handled, so the second loop below adds only those the matrix
    // order did not name.
    std::set<ara::ARARegionSequence*> placed;
    const auto add = [&] (ara::ARARegionSequence* track)
    {
        if (track == nullptr || !placed.insert (track).second)
            return;
        // The records are copied, because the coarse stage goes on using them after mainLock has
        // been released.
        std::vector<SourceRecord> list;
        for (const auto* o : collectTrackObjects (engine.objects, track))
            list.push_back (*o);
        // A track with no objects gets no entry, so users of the roster can count on at least one
        // object per track.
        if (!list.empty())
            ctx.objectRoster.emplace_back (track, std::move (list));
    };
    for (auto* track : tracksInMatrixOrder (engine))
        add (track);
    // An object whose track the engine does not list yet goes last.
    for (const auto& [region, source] : engine.objects)
        if (source.loaded)
            add (source.track);
}

namespace
{
/** One object's windows, read and transformed. */
struct ObjectWindowReads
{
    struct Window
    {
        WindowKey key;
        std::vector<float> samples;
        std::vector<FrameSpectrum> spectra;
    };
    std::vector<Window> windows;
};

/** Reads and transforms one object's windows. */
ObjectWindowReads readObjectWindows (AlignmentEngine& engine, const SourceRecord& object)
{
    ObjectWindowReads out;
    // The roster is a copy: the host may have removed the object (and
    // destroyed its source) or changed its audio since it was taken.
    const auto reader = openModelSourceReader (engine, object).reader;
    const int channel = pairMeasureChannel (engine, object);
    for (const auto& w : spreadWindows (object.position, object.length, object.position, object.length, object.sampleRate))
    {
        const WindowKey key{ object.contentKey, w.start - object.position + object.fileStart, (std::int32_t) w.length };
        std::vector<float> samples;
        // A window that cannot be read is left out and not treated as silence; the pair
        // measurement later counts it as missing.
        if (reader == nullptr || !readCachedSamples (engine, object.contentKey, *reader, key.start, key.length, samples, channel))
            continue;
        auto spectra = coarseFrames (samples);
        out.windows.push_back ({ key, std::move (samples), std::move (spectra) });
    }
    return out;
}

/** Reads every object of the roster side by side and keeps the windows in
    the stores in roster order; false when a stop or exit cut the reads short. */
bool readAllObjectWindows (PassContext& ctx, CoarseStores& stores)
{
    auto& engine = ctx.engine;
    // These pointers lead into the roster of the context, which must not change until the reads
    // are done.
    std::vector<std::pair<ara::ARARegionSequence*, const SourceRecord*>> objects;
    for (const auto& [track, list] : ctx.objectRoster)
        for (const auto& object : list)
            objects.emplace_back (track, &object);

    // One slot per object, made before the threads start: each call writes its own slot, so no
    // lock is needed.
    std::vector<ObjectWindowReads> reads (objects.size());
    // Fetched on this thread and handed to the helpers, which would otherwise see their own flag
    // and not this one.
    const auto* stop = threadStopFlag;
    runOnSpareThreads (objects.size(),
                       [&] (std::size_t i)
                       {
                           // Reads on a helper stop as they would on this thread.
                           const ScopedThreadStopFlag stopScope (stop);
                           if (engine.stopFlag.load() || engine.threadShouldExit())
                               return;
                           reads[i] = readObjectWindows (engine, *objects[i].second);
                           addProgressWork (engine, objects[i].first, 1.0);
                       });
    // Checked before anything is stored, so a read cut short leaves the stores empty.
    if (passMustEnd (ctx))
        return false;

    // Done on this thread after all reads. Objects sharing the same audio can have equal keys, and
    // the fixed order makes the same one win each time.
    for (auto& read : reads)
        for (auto& w : read.windows)
        {
            stores.windowSpectra.insert_or_assign (w.key, std::move (w.spectra));
            stores.windowSamples.insert_or_assign (w.key, std::move (w.samples));
        }
    return true;
}

void setPairProgress (AlignmentEngine& engine, ara::ARARegionSequence* x, ara::ARARegionSequence* y)
{
    // Called from the helper threads side by side, so the measuring pair and the track states
    // change together under this lock.
    const juce::ScopedLock lock (engine.progressLock);
    engine.measuringPairA = x;
    engine.measuringPairB = y;
    engine.passRecord.trackProgress[y].state = 3;
    engine.passRecord.trackProgress[x].state = 3;
}
} // namespace

bool runCoarseStage (PassContext& ctx)
{
    auto& engine = ctx.engine;
    const double startMs = os::highResolutionMilliseconds();
    {
        // The roster is made before the early return below, so the context has it even when no
        // object needs analysis.
        const juce::ScopedLock lock (engine.mainLock);
        buildObjectRoster (ctx);
    }
    tellPassStage (engine, PassStage::coarse);
    if (ctx.toAnalyse.empty())
        return true;

    // One changed object is enough to measure a pair again; pairs of two unchanged objects keep
    // their cached result.
    const auto measured = [&ctx] (const SourceRecord& a, const SourceRecord& b)
    { return ctx.toAnalyse.count (a.region) != 0 || ctx.toAnalyse.count (b.region) != 0; };

    std::map<const void*, double> weights;
    {
        const juce::ScopedLock lock (engine.progressLock);
        for (auto& [track, record] : engine.passRecord.trackProgress)
            record.state = 3;
        engine.passRecord.progressTrack = nullptr;
    }
    // One unit per object read and one per measured pair for both of its tracks, the same amounts
    // the workers report. Two objects against three, all measured, give 2 + 6 = 8 and 3 + 6 = 9.
    for (auto x = ctx.objectRoster.begin(); x != ctx.objectRoster.end(); ++x)
    {
        weights[x->first] += (double) x->second.size();
        for (auto y = std::next (x); y != ctx.objectRoster.end(); ++y)
            for (const auto& a : x->second)
                for (const auto& b : y->second)
                    if (measured (a, b))
                    {
                        weights[x->first] += 1.0;
                        weights[y->first] += 1.0;
                    }
    }
    enterProgressPhase (engine, 0.10, 0.33, weights);

    CoarseStores stores;
    if (!readAllObjectWindows (ctx, stores))
        return false;
    ctx.markStep ("coarse windows");
    if (checkStopRequest (ctx))
        return false;

    // The pairs in their fixed order; each is measured from the stores alone
    // (no host reading), so they are measured side by side and their results
    // stored afterwards in that order: the outcome does not depend on how
    // many threads there were.
    struct CoarseJob
    {
        ara::ARARegionSequence* trackA = nullptr;
        ara::ARARegionSequence* trackB = nullptr;
        const SourceRecord* a = nullptr;
        const SourceRecord* b = nullptr;
        // Stays empty when a stop kept the job from running, which the storing loop below tests.
        std::optional<std::pair<PairCacheEntry, PairCacheEntry>> measured;
    };
    // Each pair is measured the one way round measuredAsAsked gives, its
    // other order the backward half of that measurement: the two halves
    // agree only to rounding, and which of two tracks comes first in the
    // roster is no property of the pair.
    std::vector<CoarseJob> jobs;
    for (auto x = ctx.objectRoster.begin(); x != ctx.objectRoster.end(); ++x)
        for (auto y = std::next (x); y != ctx.objectRoster.end(); ++y)
            for (const auto& a : x->second)
                for (const auto& b : y->second)
                    if (measured (a, b))
                    {
                        // Tracks and objects are swapped together, so that trackA remains the
                        // track of a.
                        if (measuredAsAsked (a, b))
                            jobs.push_back ({ x->first, y->first, &a, &b, std::nullopt });
                        else
                            jobs.push_back ({ y->first, x->first, &b, &a, std::nullopt });
                    }

    if (passMustEnd (ctx))
        return false;
    runOnSpareThreads (jobs.size(),
                       [&] (std::size_t i)
                       {
                           auto& job = jobs[i];
                           if (engine.stopFlag.load() || engine.threadShouldExit())
                               return;
                           setPairProgress (engine, job.trackA, job.trackB);
                           ObjectWindows wa, wb;
                           // The stores are only read while the jobs run, so the threads can share
                           // them without a lock.
                           readCoarseWindows (stores, *job.a, job.a->position, job.a->length, wa.samples, wa.spectra);
                           readCoarseWindows (stores, *job.b, job.b->position, job.b->length, wb.samples, wb.spectra);
                           job.measured = measureCoarsePair (job.a->sampleRate, wa, wb);
                           addProgressWork (engine, job.trackA, 1.0);
                           addProgressWork (engine, job.trackB, 1.0);
                       });
    ctx.markStep ("coarse pairs");
    // The results hold nothing of the stores; the regroup below measures
    // full pairs, whose samples and features fill their own caches, so the
    // coarse windows (some 6 MB per object) go before it starts.
    stores = CoarseStores{};

    int pairs = 0, confident = 0;
    for (const auto& job : jobs)
    {
        if (passMustEnd (ctx))
            return false;
        // A job without a result is passed over and the cache entry of its pair is left as it was,
        // unless a stop request ends the stage here.
        if (engine.stopFlag.load() || !job.measured)
        {
            engine.hostReadFailed = false;
            if (checkStopRequest (ctx))
                return false;
            continue;
        }
        const auto& [forward, backward] = *job.measured;
        // Each half is stored under its own order of the two objects, so a later lookup finds the
        // right sign of the lag whichever way it asks.
        storeCoarseResult (engine, *job.a, *job.b, forward);
        storeCoarseResult (engine, *job.b, *job.a, backward);

        ++pairs;
        const auto& r = forward.result;
        // Only the forward half is judged, so a pair counts once. It counts when the verdict is
        // firm or when isConfidentPair accepts it.
        if ((r.verdict == 2 && r.weak == 0 && r.frames > 0) || isConfidentPair (r))
            ++confident;
    }

    {
        // The rebuild waits until every result is in the cache, so the groups come from the
        // complete set and not from part of it.
        const juce::ScopedLock lock (engine.mainLock);
        rebuildTrackPairMatrix (engine, true);
        engine.triggerAsyncUpdate();
    }
    ctx.markStep ("coarse regroup");
    logLine ("analysis: coarse pass done in " + juce::String ((os::highResolutionMilliseconds() - startMs) / 1000.0, 2) + " s "
             + juce::String::fromUTF8 ("\xe2\x80\x94") + " " + juce::String (confident) + " confident/joined pair(s) of "
             + juce::String (pairs) + "; groups and delays applied, cheap all-pairs done, full refinement is track-to-reference only");
    // A stop raised during the rebuild is still honoured here, before the refinement starts.
    return !checkStopRequest (ctx);
}

} // namespace kvn
