/*
 * Keeps pair measurements so that a pair can be looked up in either object order. Storing writes
 * the entry under (a, b) and a mirrored copy under (b, a); lookups go through visitCachedPair,
 * which picks the cache and tells its callback whether the entry has to be mirrored. The live and
 * the full cache share pairCacheLock and the pairCacheEdits counter. The log text for a measured
 * pair is built here too.
 */
#include "engine/core/PairCaches.h"

#include "engine/core/AlignmentEngine.h"
#include "engine/core/OwnHitDecision.h"
#include "engine/core/SourceRecord.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvn
{

// Rewrites a result for the swapped object order: a delay of 12.5 samples of one object against
// the other is -12.5 the other way round. Only lags change sign; similarity, polarity and verdict
// stay. A lag field added to the result has to be negated here as well, or reversed lookups return
// it with the wrong sign.
void mirrorPairResult (RobustResult& r) noexcept
{
    r.lag = -r.lag;
    r.envScan.lag = -r.envScan.lag;
    r.beforeMidSide.lag = -r.beforeMidSide.lag;
    // The clamp limits the loop to three bands whatever the stored count says.
    const int bands = std::clamp (r.bandCount, 0, 3);
    for (int i = 0; i < bands; ++i)
        r.bands[i].lag = -r.bands[i].lag;
    r.attackBlock.attackMedianLag = -r.attackBlock.attackMedianLag;
    r.attackBlock.gccLag = -r.attackBlock.gccLag;
    r.attackBlock.lowBandLag = -r.attackBlock.lowBandLag;
}

void mirrorLagScan (LagScan& scan)
{
    // Reversing the order stands for negating the lag, which holds for scores laid out evenly
    // around lag zero: of five scores for -2 to 2, the one at index 3 (lag 1) moves to index 1
    // (lag -1).
    std::reverse (scan.scores.begin(), scan.scores.end());
    for (auto& lag : scan.windowLags)
        lag = -lag;
}

PairCacheEntry mirrorCacheEntry (const PairCacheEntry& entry)
{
    PairCacheEntry m = entry;
    mirrorPairResult (m.result);
    for (auto& w : m.windows)
        w.peak.lag = -w.peak.lag;
    mirrorLagScan (m.envelopeScan);
    // Each side's hits belong to one object, so the sides are mirrored as a pair and not just by a
    // sign.
    m.ownHits = entry.ownHits.mirrored();
    m.latestHits = entry.latestHits.mirrored();
    m.oneSource.lag = -m.oneSource.lag;
    return m;
}

// The first matching test names the pair, so one with 0.5 s of overlap and failed reads is
// reported as having no overlap.
const char* pairVerdictText (const live::ObjPairResult& r)
{
    if (r.overlapSeconds < 1.0)
        return "no overlap (<1 s)";
    if (r.readFailures > 0)
        return "host read failures";
    if (r.result.frames == 0)
        return "silent";
    switch (r.result.verdict)
    {
        case 2:
            return r.result.weak != 0 ? "same source, weak peak" : "ok";
        case 1:
            return "ambiguous";
        default:
            return "unrelated";
    }
}

namespace
{
// A computed fraction as a whole percentage; a value no int holds (or NaN)
// is clamped rather than cast, which would be undefined.
int percentForLog (double fraction)
{
    const double percent = std::nearbyint (fraction * 100.0);
    // Infinity and NaN both print as 0; the clamp below would not stop a NaN.
    if (!std::isfinite (percent))
        return 0;
    return (int) std::clamp (percent, -1.0e9, 1.0e9);
}
} // namespace

juce::String pairLogLine (const SourceRecord& a, const SourceRecord& b, const live::ObjPairResult& r)
{
    const auto& res = r.result;
    auto seconds = [] (const SourceRecord& s) { return juce::String ((double) s.position / s.sampleRate, 3); };
    juce::String line = "   pair '" + a.name + "'@" + seconds (a) + " x '" + b.name + "'@" + seconds (b);
    line << ": overlap " << juce::String (r.overlapSeconds, 2) << " s, windows " << r.windowsTried << " read-fail " << r.readFailures
         << " confident " << r.confidentWindows;
    if (res.confirmed != 0)
        line << " consistent(even/odd)";
    if (res.reason == 2)
        line << " [window-majority]";
    else if (res.reason == 1)
        line << " [accepted by consistency]";
    line << " -> delay " << juce::String (res.lag, 3) << " sim " << juce::String (res.similarity, 3) << " sharp "
         << juce::String (res.sharpness, 1) << " [" << pairVerdictText (r) << "]";
    if (res.attackBlock.crossChecked != 0)
        line << " | " << juce::String (formatAttackDecision (res.attackBlock));
    line << ownHitLogText (res, r.ownHits, a.name, b.name);
    // Ties of the percentage go to the even neighbour, as printf rounds.
    line << " (M/S check: dominance " << percentForLog (res.dominance) << " %";
    if (res.midSideSimilarity > 0.0)
        line << ", sum/diff coherence " << juce::String (res.midSideSimilarity, 2) << " baseline " << juce::String (res.imbalance, 2)
             << " sharp " << juce::String (res.midSideSharpness, 1);
    line << " -> not M/S)";
    return line;
}

std::map<FullPairKey, PairCacheEntry>::const_iterator findWithAnyWindowKey (const std::map<FullPairKey, PairCacheEntry>& cache,
                                                                            std::uint64_t contentKeyA, std::uint64_t contentKeyB,
                                                                            std::int64_t distance)
{
    // The window key is compared last, so its smallest value leads to the first entry of this pair
    // and distance, if there is one. The result points into the map: the caller keeps the cache
    // locked while using it.
    const auto it = cache.lower_bound ({ contentKeyA, contentKeyB, distance, std::numeric_limits<std::int32_t>::min() });
    if (it != cache.end() && it->first.contentKeyA == contentKeyA && it->first.contentKeyB == contentKeyB && it->first.distance == distance)
        return it;
    return cache.end();
}

FullPairKey fullPairKey (const SourceRecord& a, const SourceRecord& b)
{
    // The distance is relative, so moving both objects by the same amount keeps the key. With a at
    // 1000 and b at 1480 it is 480, and -480 for the reversed pair.
    return { a.contentKey, b.contentKey, b.position - a.position, 60 };
}

LivePairKey livePairKey (const SourceRecord& a, const SourceRecord& b)
{
    return { a.contentKey, b.contentKey, b.position - a.position };
}

// Hands the first entry found to take, with true when it was measured in the reverse order. The
// callback runs under pairCacheLock and gets a reference into the map, so it copies what it needs.
// Returns false, without calling take, when neither cache knows the pair.
template <typename Take>
bool AlignmentEngine::visitCachedPair (const Source& a, const Source& b, Take&& take)
{
    SongWindows unused;
    const bool live = heardWindowsOfPair (a, b, unused);
    const auto liveKey = livePairKey (a, b);
    const auto reverseLiveKey = livePairKey (b, a);
    const auto distance = b.position - a.position;
    const juce::ScopedLock lock (pairCacheLock);
    // The live entry comes first only while heardWindowsOfPair reports true; otherwise the full
    // cache is preferred and live entries are the last resort.
    if (live)
        if (const auto it = livePairCache.find (liveKey); it != livePairCache.end())
            return (take (it->second, false), true);
    if (const auto it = pairCache.find (fullPairKey (a, b)); it != pairCache.end())
        return (take (it->second, false), true);
    if (const auto it = findWithAnyWindowKey (pairCache, a.contentKey, b.contentKey, distance); it != pairCache.end())
        return (take (it->second, false), true);
    // The reversed pair lies at the negated distance. This finds an entry whose mirrored copy was
    // not stored.
    if (const auto it = findWithAnyWindowKey (pairCache, b.contentKey, a.contentKey, -distance); it != pairCache.end())
        return (take (it->second, true), true);
    if (const auto it = livePairCache.find (liveKey); it != livePairCache.end())
        return (take (it->second, false), true);
    if (const auto it = livePairCache.find (reverseLiveKey); it != livePairCache.end())
        return (take (it->second, true), true);
    return false;
}

// On a miss out is left untouched, as in the two narrower lookups below, which spare the copy of
// the window list.
bool AlignmentEngine::findCachedPairResult (const Source& a, const Source& b, CacheEntry& out)
{
    return visitCachedPair (a, b, [&out] (const CacheEntry& entry, bool mirrored) { out = mirrored ? mirrorCacheEntry (entry) : entry; });
}

bool AlignmentEngine::findCachedPairMeasurement (const Source& a, const Source& b, RobustResult& out, OwnHitPair* ownHits)
{
    return visitCachedPair (a, b,
                            [&out, ownHits] (const CacheEntry& entry, bool mirrored)
                            {
                                out = entry.result;
                                if (mirrored)
                                    mirrorPairResult (out);
                                if (ownHits != nullptr)
                                    *ownHits = mirrored ? entry.ownHits.mirrored() : entry.ownHits;
                            });
}

bool AlignmentEngine::findCachedEnvelopeScan (const Source& a, const Source& b, LagScan& out)
{
    return visitCachedPair (a, b,
                            [&out] (const CacheEntry& entry, bool mirrored)
                            {
                                out = entry.envelopeScan;
                                if (mirrored)
                                    mirrorLagScan (out);
                            });
}

void AlignmentEngine::cachePairResult (const Source& a, const Source& b, const CacheEntry& entry, bool live)
{
    // Built before the lock is taken, to hold the lock for the insertion alone.
    auto mirror = mirrorCacheEntry (entry);
    const juce::ScopedLock lock (pairCacheLock);
    // try_emplace leaves an entry already held under the reverse key as it is, and the edit
    // counter then stays put. Two objects with equal content keys at distance 0 have one key for
    // both orders, so the mirror does not replace the entry just stored.
    const bool inserted = live ? livePairCache.try_emplace (livePairKey (b, a), std::move (mirror)).second
                               : pairCache.try_emplace (fullPairKey (b, a), std::move (mirror)).second;
    pairCacheEdits += inserted ? 1 : 0;
}

void AlignmentEngine::storePairResult (CacheEntry& out, const Source& a, const Source& b, const live::ObjPairResult& r, bool live,
                                       std::int32_t heardWindows)
{
    // The caller gets the entry even when it is not cached further down.
    out = r.cacheEntry();
    if (r.overlapSeconds >= 1.0)
        logLine (pairLogLine (a, b, r));

    // Live entries are stored whatever readFailures says; only the full cache refuses a
    // measurement with failed reads.
    if (live)
    {
        {
            const juce::ScopedLock lock (pairCacheLock);
            livePairCache[livePairKey (a, b)] = out;
            ++pairCacheEdits;
            logLine ("      (live: " + juce::String (heardWindows) + " heard window(s) of this pair)");
        }
        cachePairResult (a, b, out, true);
        return;
    }
    if (r.readFailures > 0)
    {
        // A measurement with holes is not kept: the pass that reads this flag
        // measures the pair again once the host delivers.
        hostReadFailed.exchange (true);
        return;
    }
    {
        // The block releases the lock before cachePairResult takes it for the mirror, so another
        // thread can briefly see one order without the other.
        const juce::ScopedLock lock (pairCacheLock);
        pairCache[fullPairKey (a, b)] = out;
        ++pairCacheEdits;
    }
    cachePairResult (a, b, out, false);
}

} // namespace kvn
