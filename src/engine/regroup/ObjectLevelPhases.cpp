/*
 * Works out, per object of a track, a delay and polarity against the reference track's objects.
 * measureObjectsAgainstReference fills the pass with both object lists, pairs source files one to
 * one and writes a first refResult into the objects. poolSiblingPieces builds on those lists and
 * results, letting pieces cut from the same file share one value. applyGlobalEnvelope then
 * withdraws confidence from objects that contradict the envelope of the whole track; pooling run
 * after it could set that confidence again. The last two end by rebuilding the pass's list of own
 * delays, and slow measurements go through keptFor so that equal object lists can reuse them.
 */
#include "engine/regroup/RegroupFrame.h"

#include "dsp/CombinePairResults.h"
#include "engine/core/PairCaches.h"
#include "engine/core/PairFilling.h"
#include "engine/grouping/LinkChoices.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kvn
{
namespace
{
// A vector of plain pointers does not convert to a vector of const pointers, so the measuring
// calls need this copy. Order is kept.
std::vector<const SourceRecord*> constList (const std::vector<SourceRecord*>& objects)
{
    return { objects.begin(), objects.end() };
}

// Lists files in order of first appearance. The file matching uses positions in this list as its
// indices, so the order has to stay fixed while candidates refer to it.
std::vector<ara::ARAAudioSource*> distinctFiles (const std::vector<SourceRecord*>& objects)
{
    std::vector<ara::ARAAudioSource*> files;
    for (const auto* o : objects)
        if (std::find (files.begin(), files.end(), o->audioSource) == files.end())
            files.push_back (o->audioSource);
    return files;
}

// Keeps the order of the input list, which matters because the result becomes part of an
// order-sensitive key in keptFor.
std::vector<SourceRecord*> objectsOfFile (const std::vector<SourceRecord*>& objects, ara::ARAAudioSource* file)
{
    std::vector<SourceRecord*> out;
    for (auto* o : objects)
        if (o->audioSource == file)
            out.push_back (o);
    return out;
}

// True when either side has rejected mid/side. The reference state may be null, and then the
// track's own setting decides alone.
bool notMidSide (const RegroupFrame& f, const TrackPass& pass)
{
    const auto* reference = f.stateOf (pass.referenceIndex);
    return pass.state->settings.msRejected || (reference != nullptr && reference->settings.msRejected);
}

// The null pointer marks where the first list ends. Without it, {a} against {b, c} and {a, b}
// against {c} would both give the key a, b, c and share one result.
KeptRegroupResults::ObjectLists listsKey (const std::vector<SourceRecord*>& first, const std::vector<SourceRecord*>& second)
{
    KeptRegroupResults::ObjectLists key (first.begin(), first.end());
    key.push_back (nullptr);
    key.insert (key.end(), second.begin(), second.end());
    return key;
}

/** make(), or what it gave for these lists earlier under the same caches and objects. */
template <typename Value, typename Make>
Value keptFor (std::map<KeptRegroupResults::ObjectLists, Value>* kept, const std::vector<SourceRecord*>& first,
               const std::vector<SourceRecord*>& second, Make&& make)
{
    // With no store to keep results in, make() runs on every call. Otherwise it runs only when the
    // key is not found, and the caller gets a copy, so changing the returned value leaves the kept
    // one as it was.
    if (kept == nullptr)
        return make();
    auto key = listsKey (first, second);
    if (const auto found = kept->find (key); found != kept->end())
        return found->second;
    return kept->emplace (std::move (key), make()).first->second;
}

/** The measurement of the track objects against the reference objects,
    combined and turned into the delay of the track's side against the reference. */
RobustResult combinedAgainstReference (RegroupFrame& f, const TrackPass& pass, const std::vector<SourceRecord*>& mine,
                                       const std::vector<SourceRecord*>& theirs, bool& any)
{
    // Only the raw combination is kept. The mid/side undo, the sign change and the link by own
    // hits depend on the pass and frame, so they are applied afterwards to a copy; keeping their
    // outcome would negate the lag again on the next hit.
    const auto combined = keptFor (f.kept != nullptr ? &f.kept->againstReference : nullptr, mine, theirs,
                                   [&]
                                   {
                                       std::vector<RobustResult> results;
                                       measureObjectPairs (f.engine, results, constList (mine), constList (theirs), f.partnerKeyMemo());
                                       return KeptRegroupResults::Combined{ combinePairResults (results), (int) results.size(), 0 };
                                   });
    any = combined.pairs > 0;
    auto c = combined.result;
    if (notMidSide (f, pass))
        undoMidSideDecision (c);
    // Measured lags are for the track objects against the reference and are stored with the
    // opposite sign from here on: a combined lag of 120 becomes a delay of -120. The pool, the
    // delay points and the envelope turn theirs the same way, so that the values can be compared.
    c.lag = -c.lag;
    if (any)
        linkByOwnHits (f, pass.referenceIndex, pass.t, c);
    return c;
}

// Clears what an earlier run left, so that the later steps do not act on old flags. delayPoints is
// deliberately absent from the list, since measureObjectsAgainstReference still reads it after
// this reset.
void resetObjectResults (SourceRecord& o)
{
    o.refResult = RobustResult{};
    o.refDerived = false;
    o.refConfident = false;
    o.hasObjectDelay = false;
    o.objectDelay = 0.0;
    o.objectPolarity = 1;
    o.ownDisagrees = false;
    o.ownMismatch = false;
    o.valueFromFile = false;
    o.excludedFromFilePool = false;
    o.fileEstimateKnown = false;
    o.delayCurve.reset();
    o.delayPointsFit.clear();
    o.delayVerdict = {};
}

// The one test for a result strong enough to vote or to be handed to other pieces: verdict 2 and
// not weak.
bool confidentResult (const RobustResult& r) noexcept
{
    return r.verdict == 2 && r.weak == 0;
}
/** A file pool's pieces measured against the reference list, with the
    same file's pairs on other tracks, combined. */
KeptRegroupResults::Combined measureFilePool (RegroupFrame& f, const std::vector<SourceRecord*>& poolPieces,
                                              const std::vector<SourceRecord*>& referenceList)
{
    std::vector<RobustResult> poolResults;
    measureObjectPairs (f.engine, poolResults, constList (poolPieces), constList (referenceList), f.partnerKeyMemo());
    int otherTrackPairs = 0;
    // The same pair of another track can be reached from several pieces here. The set lets it into
    // the pool once, so it does not gain weight through the number of pieces that lead to it.
    std::set<std::pair<const void*, const void*>> seen;
    std::vector<ObjectPairCell> cells;
    ObjectPairWalk walk;
    OverlapIndex overlapping (referenceList);
    for (const auto* a : poolPieces)
        for (const auto k : overlapping.overlapping (*a))
        {
            const auto* b = referenceList[k];
            if (!walk.collect (f.index, f.engine, f.pairIndex, *a, *b, cells))
                continue;
            for (const auto& cell : cells)
                if (cell.otherTracks && seen.insert ({ cell.first, cell.second }).second)
                {
                    poolResults.push_back (cell.cell);
                    ++otherTrackPairs;
                }
        }
    // The pair count covers local pairs and those from other tracks; the last number holds only
    // the latter, so the caller can tell whether the pool reaches beyond this track.
    return { combinePairResults (poolResults), (int) poolResults.size(), otherTrackPairs };
}
} // namespace

// Works in two stages. Files are matched first, and objects of a matched file take the file's
// combined result; an object whose file found no partner is measured alone against the whole
// reference list. The pass lists are cleared at the start, so a repeated call does not pile up
// values.
void measureObjectsAgainstReference (RegroupFrame& f, TrackPass& pass)
{
    auto& state = *pass.state;
    pass.ownDelays.clear();
    pass.ownPolarities.clear();
    pass.trackObjects = f.index.loadedObjectsOf (pass.track);
    pass.referenceObjects.clear();
    if (pass.referenceKey != nullptr)
        pass.referenceObjects = f.index.loadedObjectsOf (pass.referenceKey);
    pass.filePairResult.clear();
    pass.matchedReferenceFile.clear();

    if (pass.objectLevelApplies && !pass.trackObjects.empty() && !pass.referenceObjects.empty())
    {
        const auto trackFiles = distinctFiles (pass.trackObjects);
        const auto referenceFiles = distinctFiles (pass.referenceObjects);
        std::map<std::pair<int, int>, RobustResult> fileMatrix;
        std::vector<FileMatchCandidate> candidates;
        for (int i = 0; i < (int) trackFiles.size(); ++i)
            for (int j = 0; j < (int) referenceFiles.size(); ++j)
            {
                bool any = false;
                const auto c = combinedAgainstReference (f, pass, objectsOfFile (pass.trackObjects, trackFiles[(size_t) i]),
                                                         objectsOfFile (pass.referenceObjects, referenceFiles[(size_t) j]), any);
                if (!any || c.frames < 1)
                    continue;
                // Frames, sharpness and similarity multiply, and a negative similarity counts as
                // zero. For 100 frames, sharpness 10 and similarity 0.5 the score is 500; verdict
                // 2 raises it to 5000, and not being weak to 10000. A pair with score 0 never
                // becomes a candidate.
                double score = c.frames * c.sharpness * std::max (c.similarity, 0.0);
                if (c.verdict == 2)
                    score *= 10.0;
                if (c.weak == 0)
                    score *= 2.0;
                if (score > 0.0)
                {
                    fileMatrix[{ i, j }] = c;
                    candidates.push_back ({ i, j, c.lag, c.polarity, score });
                }
            }
        sortLinkCandidates (candidates);
        std::set<int> takenTrack, takenReference;
        // Greedy matching in the sorted order: once a track file or reference file is taken, later
        // candidates that name it are skipped. A file therefore has at most one partner, and some
        // files may end with none.
        for (const auto& c : candidates)
        {
            if (!(c.score > 0.0) || takenTrack.count (c.trackFileIndex) != 0 || takenReference.count (c.referenceFileIndex) != 0)
                continue;
            takenTrack.insert (c.trackFileIndex);
            takenReference.insert (c.referenceFileIndex);
            auto* file = trackFiles[(size_t) c.trackFileIndex];
            pass.filePairResult[file] = fileMatrix[{ c.trackFileIndex, c.referenceFileIndex }];
            pass.matchedReferenceFile[file] = referenceFiles[(size_t) c.referenceFileIndex];
        }
    }

    AlignmentEngine::CacheEntry entry;
    for (auto* o : pass.trackObjects)
    {
        resetObjectResults (*o);
        if (pass.objectLevelApplies)
        {
            if (const auto found = pass.filePairResult.find (o->audioSource); found != pass.filePairResult.end())
            {
                o->refResult = found->second;
            }
            else
            {
                bool any = false;
                o->refResult = combinedAgainstReference (f, pass, { o }, pass.referenceObjects, any);
            }

            if (o->refResult.verdict == 2)
            {
                std::vector<std::pair<double, double>> points;
                for (const auto* r : pass.referenceObjects)
                {
                    // Points come only from pairs the cache already holds; a pair without an entry
                    // is passed over and not measured here.
                    if (!f.engine.findCachedPairResult (*o, *r, entry))
                        continue;
                    // A window has to pass minimum sharpness and similarity and share the object's
                    // polarity, so that noise and opposite-polarity peaks do not bend the curve
                    // fitted through the points. The lag is negated to match refResult.
                    for (const auto& w : entry.windows)
                        if (w.peak.frames >= 1 && w.peak.sharpness >= 6.0 && w.peak.similarity >= 0.3
                            && signOf (w.peak.polarity) == signOf (o->refResult.polarity))
                            points.push_back ({ w.centre, -w.peak.lag });
                }
                // Points the object already carries win if there are at least two, since a single
                // point shows no change over time. Otherwise the windows gathered above are used.
                o->delayPointsFit = o->delayPoints.size() >= 2 ? o->delayPoints : std::move (points);
                o->delayVerdict = {};
                // A verdict of 2 alone gives the object its points, but only a result that is also
                // not weak counts as confident and enters the pass's own delays.
                if (o->refResult.weak == 0)
                {
                    o->refConfident = true;
                    pass.ownDelays.push_back (o->refResult.lag);
                    pass.ownPolarities.push_back (o->refResult.polarity);
                }
            }
        }
        else if (state.handLinked && state.shiftMeasured)
        {
            // For a hand-linked track the objects inherit the track's pair result with its shift
            // and polarity put in. refDerived marks the value as taken over and not measured on
            // the object.
            o->refResult = state.refPair;
            o->refResult.lag = state.shift;
            o->refResult.polarity = state.polarity;
            o->refDerived = true;
            o->hasObjectDelay = !state.inPhase;
            o->objectDelay = state.shift;
            o->objectPolarity = state.polarity;
            // Not counted here: the majority step's first placement puts this
            // object on the track value again and counts it there, once.
        }

        // Stands outside the branches above, so left/right results are counted even when the
        // object level does not apply. The counter is only added to here, never reset.
        if (o->lrAnalysed && confidentResult (o->lrResult))
            ++state.lrMeasuredObjects;
    }
}

// For each source file it finds the pieces that still sit together, measures them as one pool, and
// then lets the pool and a weighted majority correct single pieces. It needs the object lists,
// file matches and refResult values from measureObjectsAgainstReference.
void poolSiblingPieces (RegroupFrame& f, TrackPass& pass)
{
    if (!pass.objectLevelApplies || pass.state->settings.dynamicShift)
        return;

    std::map<ara::ARAAudioSource*, std::vector<SourceRecord*>> filePieces;
    for (auto* o : pass.trackObjects)
        filePieces[o->audioSource].push_back (o);

    for (auto& [file, pieces] : filePieces)
    {
        // A piece with its placement relative to its reference partner. flag is 0 when it agrees
        // with its siblings, 1 when it is off by two samples or more but within the tolerance, and
        // 2 when it is beyond that.
        struct Placed
        {
            SourceRecord* piece = nullptr;
            std::int64_t offset = 0;
            double weight = 0.0;
            int flag = 0;
        };
        std::vector<Placed> placed;
        for (auto* piece : pieces)
        {
            const SourceRecord* partner = nullptr;
            std::int64_t bestOverlap = 0;
            for (const auto* r : pass.referenceObjects)
            {
                const auto overlap =
                    std::min (piece->position + piece->length, r->position + r->length) - std::max (piece->position, r->position);
                // The partner is the reference object with the longest overlap, and the first one
                // wins a tie. A piece that overlaps nothing gets no partner and stays out of the
                // pool.
                if (overlap > bestOverlap)
                {
                    bestOverlap = overlap;
                    partner = r;
                }
            }
            // Position minus fileStart is where the file's beginning would lie on the timeline. A
            // piece at 48000 with fileStart 8000 gives 40000, a partner at 44000 with fileStart
            // 5000 gives 39000, so the offset is 1000. Cutting a file into pieces does not change
            // this number; moving one piece does.
            if (partner != nullptr)
                placed.push_back (
                    { piece, (piece->position - piece->fileStart) - (partner->position - partner->fileStart), (double) piece->length, 0 });
        }
        if (placed.empty())
            continue;

        const double rate = pieces.front()->sampleRate;
        // Twenty milliseconds in samples, 960 at 48000 Hz. An unusable rate gives 0, and then a
        // piece off by two samples or more counts as displaced.
        const auto tolerance = (std::int64_t) std::ceil ((rate > 0.0 && std::isfinite (rate) ? rate : 0.0) * 0.02);
        if (placed.size() >= 2)
        {
            // Finds the offset backed by the most audio, counting neighbours within one sample.
            // Offsets 100, 101 and 400 with lengths 5000, 3000 and 6000 get sums 8000, 8000 and
            // 6000; the tie goes to the smaller offset, 100. At 48000 Hz the flags become 0, 0 and
            // 1.
            std::int64_t modal = placed.front().offset;
            double bestSum = -1.0;
            for (const auto& p : placed)
            {
                double sum = 0.0;
                for (const auto& q : placed)
                    if (std::llabs (q.offset - p.offset) <= 1)
                        sum += q.weight;
                if (sum > bestSum + 1e-9 || (std::abs (sum - bestSum) <= 1e-9 && p.offset < modal))
                {
                    bestSum = sum;
                    modal = p.offset;
                }
            }
            for (auto& p : placed)
            {
                const auto d = std::llabs (p.offset - modal);
                p.flag = d < 2 ? 0 : (d > tolerance ? 2 : 1);
            }
        }

        // The modal offset belongs to one of the placed pieces, so at least one agrees. It serves
        // only as the reference point for the logged difference, which can be a sample away from
        // the distance to the modal offset.
        const Placed* firstAgreeing = nullptr;
        for (const auto& p : placed)
            if (p.flag == 0 && firstAgreeing == nullptr)
                firstAgreeing = &p;

        std::vector<SourceRecord*> poolPieces;
        for (auto& p : placed)
        {
            if (p.flag == 0)
            {
                poolPieces.push_back (p.piece);
                continue;
            }
            const auto d = p.offset - (firstAgreeing != nullptr ? firstAgreeing->offset : 0);
            const double seconds = p.piece->sampleRate > 0.0 ? (double) d / p.piece->sampleRate : 0.0;
            juce::String line = "   object '" + p.piece->name + "' placement differs from its sibling pieces by "
                                + juce::String (seconds, 4) + " s (" + juce::String ((juce::int64) d)
                                + " smp) vs partner -> excluded from file pooling";
            // Both kinds of outlier stay out of the pool, but only a displaced piece loses its
            // confidence. One with flag 1 keeps its own result.
            if (p.flag == 2)
            {
                line << " (DISPLACED beyond search range: no shift)";
                p.piece->excludedFromFilePool = true;
                p.piece->refConfident = false;
            }
            logLine (line);
        }
        if (poolPieces.empty())
            continue;

        // Uses the same reference file the matching chose, so the pool is not mixed with audio
        // from unrelated reference files. Without a match the whole list is used.
        std::vector<SourceRecord*> referenceList = pass.referenceObjects;
        if (const auto matched = pass.matchedReferenceFile.find (file); matched != pass.matchedReferenceFile.end())
            referenceList = objectsOfFile (pass.referenceObjects, matched->second);

        const auto pool = keptFor (f.kept != nullptr ? &f.kept->filePools : nullptr, poolPieces, referenceList,
                                   [&] { return measureFilePool (f, poolPieces, referenceList); });
        const int otherTrackPairs = pool.otherTrackPairs;

        // A single piece with no pair on another track has nothing to pool with and would only
        // repeat its own measurement.
        if ((int) poolPieces.size() + otherTrackPairs < 2)
            continue;
        auto pooled = pool.result;
        pooled.lag = -pooled.lag;
        if (otherTrackPairs >= 1)
            logLine ("   file pool for '" + poolPieces.front()->name + "': " + juce::String ((int) poolPieces.size()) + " piece(s) here + "
                     + juce::String (otherTrackPairs) + " same-file pair(s) on other tracks -> " + juce::String (pooled.lag, 3));

        // A snapshot of a piece's result, taken before the pooled estimate may overwrite
        // refResult. The majority below therefore votes with the values from before pooling, not
        // with copies of the pooled one.
        struct PoolEntry
        {
            double delay = 0.0;
            double weight = 0.0;
            double sharpness = 0.0;
            bool confident = false;
            std::int32_t polarity = 1;
        };
        std::vector<PoolEntry> entries;
        int negative = 0, positive = 0;
        for (const auto* piece : poolPieces)
        {
            const auto& r = piece->refResult;
            // The weight grows with frames and sharpness, both kept from pulling it under 1: 40
            // frames at sharpness 12 weigh 480, an empty result weighs 1.
            const PoolEntry e{ r.lag, std::max (1.0, r.frames * std::max (r.sharpness, 1.0)), r.sharpness, confidentResult (r),
                               signOf (r.polarity) };
            // Polarity is decided by the number of confident, sharp pieces, not by their weight.
            if (e.confident && e.sharpness >= 8.0)
                (e.polarity < 0 ? negative : positive)++;
            entries.push_back (e);
        }

        if (confidentResult (pooled))
            for (auto* piece : poolPieces)
            {
                auto& r = piece->refResult;
                if (r.frames < 1)
                    continue;
                // Recorded before the choice below, so a piece that keeps its own value still
                // carries the similarity and confidence of its file.
                piece->fileEstimateKnown = true;
                piece->fileSimilarity = pooled.similarity;
                piece->fileConfidence = pooled.confidence;
                // A confident piece within 3 samples of the pool keeps its own, finer value.
                if (piece->refConfident && std::abs (r.lag - pooled.lag) <= 3.0)
                    continue;
                // A pooled peak of low sharpness may adjust a piece by up to 50 samples but not
                // move it further. With pooled sharpness 6, an own lag of 100 is not replaced by a
                // pooled 400.
                if (pooled.sharpness < 8.0 && std::abs (r.lag - pooled.lag) > 50.0)
                {
                    logLine ("   object '" + piece->name + "' not pooled, own " + juce::String (r.lag, 3) + ": pooled "
                             + juce::String (pooled.lag, 3) + " has a weak peak (sharp " + juce::String (pooled.sharpness, 1) + ")");
                    continue;
                }
                logLine ("   object '" + piece->name + "' -> pooled estimate of its source file " + juce::String (pooled.lag, 3) + " (own "
                         + juce::String (r.lag, 3) + ", " + juce::String (pool.pairs) + " pair(s))");
                r = pooled;
                piece->valueFromFile = true;
                piece->refConfident = true;
            }

        std::vector<WeightedDelay> used;
        double total = 0.0;
        for (const auto& e : entries)
            if (e.confident && e.sharpness >= 8.0 && e.weight > 0.0)
            {
                used.push_back ({ e.delay, e.weight, 0.0, 0.0 });
                total += e.weight;
            }
        if (used.size() < 2 || total <= 0.0)
            continue;
        sortWeightedDelays (used);
        // Weighted median over the delays in ascending order. Delays 10, 12 and 40 with weights
        // 100, 300 and 200 total 600; the running sum passes 300 at the second, so the majority is
        // 12. A single far-off piece cannot drag it the way it would a mean.
        double majority = used.back().delay, running = 0.0;
        for (const auto& e : used)
        {
            running += e.a;
            if (running >= 0.5 * total)
            {
                majority = e.delay;
                break;
            }
        }
        double near = 0.0;
        for (const auto& e : used)
            if (std::abs (e.delay - majority) <= 8.0)
                near += e.a;
        // The share of weight within 8 samples of the majority. In the example above 10 and 12
        // hold 400 of 600, about 0.67, which is enough; under 0.6 the pieces disagree too much and
        // keep what they have.
        const double share = near / total;
        if (share < 0.6)
            continue;
        logLine ("   file delay '" + poolPieces.front()->name + "': " + juce::String ((int) poolPieces.size()) + " piece(s), majority "
                 + juce::String (majority, 3) + " smp (share " + juce::String (share, 2) + ", confident " + juce::String ((int) used.size())
                 + ")");
        // An equal count, including none on either side, gives positive polarity.
        const std::int32_t filePolarity = positive >= negative ? 1 : -1;
        for (auto* piece : poolPieces)
        {
            auto& r = piece->refResult;
            if (std::abs (r.lag - majority) > 0.05 || signOf (r.polarity) != filePolarity)
                logLine ("   object '" + piece->name + "' own " + juce::String (r.lag, 3) + " pol " + juce::String (signOf (r.polarity))
                         + " -> file " + juce::String (majority, 3) + " pol " + juce::String (filePolarity));
        }
        // Goes over all pooled pieces, also those that did not vote, and replaces a pooled
        // estimate set above. Only lag and polarity change; the other fields of refResult stay.
        // The log loop before it has to run first, as the old values are lost here.
        for (auto* piece : poolPieces)
        {
            piece->refResult.lag = majority;
            piece->refResult.polarity = filePolarity;
            piece->valueFromFile = true;
            piece->refConfident = true;
            piece->fileEstimateKnown = true;
        }
    }
    // Confidence and lags have changed since the first measurement, so the lists filled there are
    // stale until this call.
    pass.rebuildOwnDelays();
}

namespace
{
/** The envelope scans of the track's objects against the reference objects, summed and evaluated. */
LagScanResult summedEnvelope (RegroupFrame& f, const TrackPass& pass)
{
    // Only the pairs a cache names can hold a scan; each is asked in the
    // order of both lists, so the sums add up as they always did. A scan is
    // read where the cache keeps it; only a mirrored one is copied.
    LagScan scan, mirrored;
    const auto partners =
        cachedPartnerPositions (f.engine, constList (pass.trackObjects), constList (pass.referenceObjects), f.partnerKeyMemo());
    std::vector<std::pair<const SourceRecord*, const SourceRecord*>> asked;
    for (std::size_t i = 0; i < pass.trackObjects.size(); ++i)
        for (const auto j : partners[i])
            asked.push_back ({ pass.trackObjects[i], pass.referenceObjects[j] });
    f.pairIndex.visitRun (
        f.engine, asked.size(), [&asked] (std::size_t p) { return asked[p]; },
        [&] (std::size_t, const PairCacheEntry& entry, bool reversed)
        {
            // Reversed means the entry holds the pair the other way round. It is mirrored before
            // adding, because sums only make sense when the scans run in the same direction of
            // lag.
            const LagScan* e = &entry.envelopeScan;
            if (reversed)
            {
                mirrored = entry.envelopeScan;
                mirrorLagScan (mirrored);
                e = &mirrored;
            }
            if (e->scores.empty())
                return;
            // The first scan that is not empty sets the number of lags. A later one of a different
            // size is left out, since its scores would not line up index by index.
            if (scan.scores.empty())
            {
                scan = *e;
            }
            else if (scan.scores.size() == e->scores.size())
            {
                for (size_t k = 0; k < e->scores.size(); ++k)
                    scan.scores[k] += e->scores[k];
                scan.windowLags.insert (scan.windowLags.end(), e->windowLags.begin(), e->windowLags.end());
                scan.windows += e->windows;
            }
        });

    return scan.evaluate();
}
} // namespace

// Uses the envelope of the whole track as a coarse check on the fine delays. It only takes
// confidence away; refResult itself stays untouched.
void applyGlobalEnvelope (RegroupFrame& f, TrackPass& pass)
{
    auto& state = *pass.state;
    if (!pass.objectLevelApplies || state.settings.dynamicShift)
        return;

    const auto result = keptFor (f.kept != nullptr ? &f.kept->envelopes : nullptr, pass.trackObjects, pass.referenceObjects,
                                 [&] { return summedEnvelope (f, pass); });
    // The kept result has the measured sign, so it is turned here into the same sense as
    // refResult.lag. A failed evaluation leaves 0.
    state.envelopeLag = result.ok != 0 ? -result.lag : 0.0;
    state.envelopeConfident = result.confident != 0;

    juce::String line = "   global envelope (track vs ref): ";
    if (result.ok == 0)
        line << "n/a";
    else
        line << juce::String (state.envelopeLag, 1) << " smp, prominence " << juce::String (result.zScore, 2) << ", share "
             << juce::String (result.share, 2)
             << (state.envelopeConfident ? " -> CONCLUSIVE (constrains objects)" : " -> inconclusive (no constraint)");
    logLine (line);

    if (state.envelopeConfident)
        for (auto* o : pass.trackObjects)
        {
            const auto& r = o->refResult;
            // An object is spared if it lies within 24 samples of the envelope, or if its own peak
            // is very sharp with verdict 2. With the envelope at 500, a delay of 530 at sharpness
            // 12 is rejected, and the same delay with verdict 2 at sharpness 25 stays.
            if (!o->refConfident || std::abs (r.lag - state.envelopeLag) <= 24.0 || (r.verdict == 2 && r.sharpness >= 20.0))
                continue;
            o->refConfident = false;
            o->ownDisagrees = true;
            o->ownMismatch = true;
            logLine ("   object '" + o->name + "' fine delay " + juce::String (r.lag, 3) + " disagrees with global envelope "
                     + juce::String (state.envelopeLag, 1) + " -> track value (flagged)");
        }
    // Takes the objects rejected above into account, so it has to follow the loop.
    pass.rebuildOwnDelays();
}

} // namespace kvn
