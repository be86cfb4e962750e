/*
 * Moves the engine's cached measurements into one byte blob and back. Saving copies the records
 * out under the engine's locks and then serialises the copies; loading parses the bytes into plain
 * records first, so a damaged blob is refused before any cache is touched. Results travel as raw
 * struct images, which is why flags, codes, non-finite numbers and padding are normalised after
 * reading. Writer and parser must agree on field order and on the order of the three trailers,
 * whose images are matched to pairs by position and not by key.
 */
#include "ara/CacheBlock.h"

#include "ara/ArchiveCodec.h"
#include "engine/core/AlignmentEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace kvn::archive
{
namespace
{
using namespace cacheBlock;

// Keeps the lowest bit only, so a stored 3 becomes 1 while a stored 2 becomes 0.
std::uint8_t bit (std::uint8_t b) noexcept
{
    return b & 1u;
}

void fin (double& x, double fallback = 0.0) noexcept
{
    if (!std::isfinite (x))
        x = fallback;
}

void fin (float& x) noexcept
{
    if (!std::isfinite (x))
        x = 0.0f;
}

// Any value other than -1, 0 included, becomes 1, so the result is one of two values.
std::int32_t sign (std::int32_t p) noexcept
{
    return p == -1 ? -1 : 1;
}

// The frame count is left as read; a caller that depends on its range has to bound it, as
// parseCacheBlob does for the one-source peaks.
void normalisePeak (GccPeak& p) noexcept
{
    fin (p.lag);
    fin (p.similarity);
    fin (p.sharpness);
    p.polarity = sign (p.polarity);
    std::memset (p.padding0, 0, sizeof (p.padding0));
    std::memset (p.padding1, 0, sizeof (p.padding1));
}

/** Reads a stored result image of h bytes over a default result. */
bool getResult (ByteCursor& cursor, std::int32_t h, RobustResult& out)
{
    // An image written with a shorter struct fills only the first h bytes, so the fields behind
    // them keep their defaults: with h = 200, the copy leaves everything from byte 200 on alone. h
    // must not exceed sizeof (RobustResult), which the header check in parseCacheBlob ensures.
    out = RobustResult{};
    if (!cursor.getBytes (&out, (std::size_t) h))
        return false;
    normaliseResult (out);
    return true;
}

// Dividing the remaining bytes avoids the overflow that multiplying a stored count could cause:
// with 100 bytes left and 48 per element, a count of 2 passes and 3 fails. After success the
// caller may size a list from count and read that many elements of bytesEach.
bool getCount (ByteCursor& cursor, std::int64_t limit, std::size_t bytesEach, std::int64_t& count)
{
    // A count is capped by its limit and by the bytes that remain, before anything is sized from it.
    return cursor.getInt64 (count) && count >= 0 && count <= limit
           && (bytesEach == 0 || (std::uint64_t) count <= cursor.remaining() / bytesEach);
}

/** An own-hit side read from outside made sound. */
void normaliseOwnHitSide (OwnHitSide& s) noexcept
{
    s.valid = bit (s.valid);
    s.standsOut = bit (s.standsOut);
    s.hitsAgree = bit (s.hitsAgree);
    s.nextCycleAsHigh = bit (s.nextCycleAsHigh);
    if (!std::isfinite (s.lobeRatio) || s.lobeRatio < 0.0f)
        s.lobeRatio = 0.0f;
    s.hits = std::max (s.hits, 0);
    s.polarity = sign (s.polarity);
    // A non-finite lag becomes 0 here, before the range test below; a finite one beyond a million,
    // such as 2.0e6, resets the whole side and not just its lag.
    fin (s.lag);
    fin (s.peakRatio);
    fin (s.prominenceDb);
    fin (s.heardDb);
    fin (s.weightedHz);
    // A lag the measurement can never give (beyond a second at any rate) is no lag.
    if (std::abs (s.lag) > 1.0e6)
        s = OwnHitSide{};
}

void appendResult (ByteWriter& w, const RobustResult& r)
{
    // Results are plain data with explicit zero padding: the image is deterministic.
    w.appendBytes (&r, sizeof (RobustResult));
}
} // namespace

void normaliseResult (RobustResult& r) noexcept
{
    // Supplies the fallbacks of the two attack-side costs, which return to the struct's own
    // initial values; the other non-finite numbers become 0.
    const RobustResult defaults;
    // The cast relies on RobustResult starting with the same fields in the same order as GccPeak,
    // so a change to the head of either struct must be made in both.
    normalisePeak (*reinterpret_cast<GccPeak*> (&r)); // the first 40 bytes are the pair head
    fin (r.lagSpread);
    fin (r.confidence);
    r.weak = bit (r.weak);
    // A code outside its range falls back to 0 and is not clamped to the nearest end: a stored
    // verdict of 7 becomes 0, not 2.
    r.verdict = r.verdict >= 0 && r.verdict <= 2 ? r.verdict : 0;
    r.confirmed = bit (r.confirmed);
    r.reason = r.reason >= 0 && r.reason <= 9 ? r.reason : 0;
    fin (r.clusterLag);
    fin (r.clusterShare);
    fin (r.nearZeroShare);
    r.researched = bit (r.researched);
    r.envScan.ok = bit (r.envScan.ok);
    r.envScan.confident = bit (r.envScan.confident);
    fin (r.envScan.lag);
    fin (r.envScan.zScore);
    fin (r.envScan.share);
    std::memset (r.envScan.padding0, 0, sizeof (r.envScan.padding0));
    std::memset (r.envScan.padding1, 0, sizeof (r.envScan.padding1));
    r.envelopeOverride = bit (r.envelopeOverride);
    r.farLagDemoted = bit (r.farLagDemoted);
    r.midSideMark = bit (r.midSideMark);
    fin (r.midSideSimilarity);
    fin (r.midSideSharpness);
    fin (r.dominance);
    fin (r.nearZeroSharpness);
    fin (r.imbalance);
    fin (r.lagBeforeEnvelopeCheck);
    normalisePeak (r.beforeMidSide);
    r.verdictBeforeMidSide = r.verdictBeforeMidSide >= 0 && r.verdictBeforeMidSide <= 2 ? r.verdictBeforeMidSide : 0;
    fin (r.lagBeforeFineSearch);
    r.attackSide.valid = bit (r.attackSide.valid);
    r.attackSide.sure = bit (r.attackSide.sure);
    fin (r.attackSide.lag);
    fin (r.attackSide.cost, defaults.attackSide.cost);
    fin (r.attackSide.oppositeCost, defaults.attackSide.oppositeCost);
    r.envValid = bit (r.envValid);
    fin (r.envMeanCorrelation);
    fin (r.envLag);
    fin (r.envMaxPeakRatio);
    // -1 is a legal value here and also the fallback, unlike the codes above, which start at 0.
    r.refineBand = r.refineBand >= -1 && r.refineBand <= 2 ? r.refineBand : -1;
    fin (r.refineLowHz);
    fin (r.refineHighHz);
    r.bandCount = r.bandCount >= 0 && r.bandCount <= 3 ? r.bandCount : 0;
    // Runs over the whole array whatever bandCount says, because the image holds all of its
    // elements.
    for (auto& b : r.bands)
    {
        fin (b.lag);
        fin (b.similarity);
        fin (b.sharpness);
        fin (b.lowHz);
        fin (b.highHz);
        // A band may have polarity 0, so sign, which would turn 0 into 1, is not used.
        b.polarity = b.polarity >= -1 && b.polarity <= 1 ? b.polarity : 0;
    }
    auto& a = r.attackBlock;
    for (auto* flag :
         { &a.crossChecked, &a.attacksSure, &a.timeFromAttacks, &a.fineGcc, &a.gccConfirmed, &a.scoredByHeardSum, &a.timeFromLowBand })
        *flag = bit (*flag);
    for (auto* value : { &a.attackMedianLag, &a.attackMad, &a.gccLag, &a.sumDryDb, &a.sumGccDb, &a.sumChosenDb, &a.scoreGcc,
                         &a.scoreAttacks, &a.scoreLowBand, &a.lowBandLag })
        fin (*value);

    // Every padding byte goes back to zero, so images stay deterministic.
    std::memset (r.padding0, 0, sizeof (r.padding0));
    std::memset (r.padding1, 0, sizeof (r.padding1));
    std::memset (r.padding2, 0, sizeof (r.padding2));
    std::memset (r.padding3, 0, sizeof (r.padding3));
    std::memset (r.padding4, 0, sizeof (r.padding4));
    std::memset (r.padding5, 0, sizeof (r.padding5));
    std::memset (r.padding6, 0, sizeof (r.padding6));
    std::memset (r.padding7, 0, sizeof (r.padding7));
    std::memset (r.padding8, 0, sizeof (r.padding8));
    std::memset (r.padding9, 0, sizeof (r.padding9));
    std::memset (r.padding10, 0, sizeof (r.padding10));
    std::memset (r.padding11, 0, sizeof (r.padding11));
    std::memset (r.attackSide.padding0, 0, sizeof (r.attackSide.padding0));
    a.padding0 = 0;
}

//==============================================================================
CacheRecords collectCacheRecords (AlignmentEngine& engine, const std::function<bool (const std::string&)>& includeSource)
{
    // Live objects go in before the object cache. emplace leaves an existing key alone, so when
    // both hold the same span the live measurement wins.
    CacheRecords records;
    {
        // Records go out in the order of their span keys, never in the order
        // of the regions' addresses, so equal states give equal archives.
        std::map<SourceSpanKey, ObjectCacheEntry> collected;
        const juce::ScopedLock lock (engine.mainLock);
        for (const auto& [region, s] : engine.objects)
        {
            // An object whose samples are not completely read has no finished measurement to
            // store, and a cached entry of the same span can then take its place.
            if (!s.readComplete)
                continue;
            ObjectCacheEntry e;
            e.sourceId = s.sourceId.toStdString();
            if (includeSource && !includeSource (e.sourceId))
                continue;
            e.fileStart = s.fileStart;
            e.fileEnd = s.fileEnd;
            e.cacheIdentity = s.contentKey;
            e.channels = s.channels;
            // A live object has one left/right measurement, so both result images of the record
            // are filled from it.
            e.loadResult = s.lrMeasured;
            e.measurement = s.lrMeasured;
            e.loadFlag = s.lrAnalysed;
            e.multichannelMidSide = s.lrMidSideUnanalysed;
            // The key is complete before the map moves e into its node, since std::move by itself
            // moves nothing; the source ID is therefore still intact when the key copies it.
            collected.emplace (SourceSpanKey{ e.sourceId, e.fileStart, e.fileEnd }, std::move (e));
        }
        for (const auto& [key, e] : engine.objectCache)
            if (!includeSource || includeSource (key.sourceId))
                collected.emplace (key, e);
        for (auto& [key, e] : collected)
            records.objects.push_back (std::move (e));
    }
    // Pair keys hold content keys and a distance but no source ID, so the filter has nothing to
    // test them against.
    if (includeSource)
        return records;

    const juce::ScopedLock lock (engine.pairCacheLock);
    for (const auto& [key, entry] : engine.pairCache)
        records.pairs.push_back ({ key, entry });
    // A coarse key has no window key, so coarseKind fills that field and marks the record;
    // installCacheRecords uses it to send the entry back to the coarse cache.
    for (const auto& [key, entry] : engine.coarsePairCache)
        records.pairs.push_back ({ FullPairKey{ key.contentKeyA, key.contentKeyB, key.distance, coarseKind }, entry });
    return records;
}

std::vector<std::uint8_t> buildCacheBlob (const CacheRecords& records)
{
    // parseCacheBlob reads these fields in exactly this order. Storing the result size lets a
    // later reader accept images shorter than its own struct.
    ByteWriter w;
    w.appendInt32 (magic);
    w.appendInt32 (version);
    w.appendInt32 (resultSize);
    w.appendInt32 (layoutWord);
    w.appendInt64 ((std::int64_t) records.objects.size());
    for (const auto& o : records.objects)
    {
        w.appendInt64 ((std::int64_t) o.sourceId.size());
        w.appendBytes (o.sourceId.data(), o.sourceId.size());
        w.appendInt64 (o.fileStart);
        w.appendInt64 (o.fileEnd);
        w.appendUInt64 (o.cacheIdentity);
        w.appendInt32 (o.channels);
        appendResult (w, o.loadResult);
        appendResult (w, o.measurement);
        w.bytes.push_back (o.loadFlag ? 1 : 0);
        w.bytes.push_back (o.multichannelMidSide ? 1 : 0);
    }
    w.appendInt64 ((std::int64_t) records.pairs.size());
    for (const auto& [key, e] : records.pairs)
    {
        w.appendUInt64 (key.contentKeyA);
        w.appendUInt64 (key.contentKeyB);
        w.appendInt64 (key.distance);
        w.appendInt32 (key.windowKey);
        appendResult (w, e.result);
        w.appendInt64 ((std::int64_t) e.windows.size());
        for (const auto& win : e.windows)
        {
            // Each window takes 8 + 8 + 4 + 4 + 8 + 8 + 4 + 4 = 48 bytes. The two zero words stand
            // where the struct has padding, because the parser copies the 48 bytes straight over a
            // window in memory.
            w.appendDouble (win.centre);
            w.appendDouble (win.peak.lag);
            w.appendInt32 (win.peak.polarity);
            w.appendInt32 (0);
            w.appendDouble (win.peak.similarity);
            w.appendDouble (win.peak.sharpness);
            w.appendInt32 (win.peak.frames);
            w.appendInt32 (0);
        }
        w.appendInt32 (e.envelopeScan.halfWidth);
        w.appendInt32 (e.envelopeScan.windows);
        w.appendInt64 ((std::int64_t) e.envelopeScan.scores.size());
        for (auto score : e.envelopeScan.scores)
            w.appendDouble (score);
        w.appendInt64 ((std::int64_t) e.envelopeScan.windowLags.size());
        for (auto lag : e.envelopeScan.windowLags)
            w.appendInt32 (lag);
    }
    // Without pairs no trailer is written, so an empty set of records gives 16 header bytes and
    // two 8-byte counts, the 32 of emptyBlobBytes.
    if (!records.pairs.empty())
    {
        w.appendInt32 (ownHitTag);
        w.appendInt64 ((std::int64_t) records.pairs.size());
        // The images carry no key: image i belongs to pair record i, so this loop must walk the
        // pairs in the same order as the one above. The next two trailers follow the same rule.
        for (const auto& [key, e] : records.pairs)
            w.appendBytes (&e.ownHits, sizeof (OwnHitPair));
        w.appendInt32 (latestHitTag);
        w.appendInt64 ((std::int64_t) records.pairs.size());
        for (const auto& [key, e] : records.pairs)
            w.appendBytes (&e.latestHits, sizeof (OwnHitPair));
        w.appendInt32 (oneSourceTag);
        w.appendInt64 ((std::int64_t) records.pairs.size());
        for (const auto& [key, e] : records.pairs)
            w.appendBytes (&e.oneSource, sizeof (GccPeak));
    }
    // bytes is a member of a local object, which a plain return would copy; the explicit move
    // hands over the buffer.
    return std::move (w.bytes);
}

std::optional<CacheRecords> parseCacheBlob (const std::uint8_t* data, std::size_t size)
{
    ByteCursor c (data, size);
    std::int32_t m = 0, v = 0, h = 0, layout = 0;
    std::int64_t objectCount = 0;
    // 24 bytes are the header and the object count. An image size above resultSize is refused
    // because it would not fit into RobustResult; one between 200 and resultSize is read over
    // defaults.
    if (size < 24 || !c.getInt32 (m) || !c.getInt32 (v) || !c.getInt32 (h) || !c.getInt32 (layout) || m != magic || v != version
        || h < smallestResultSize || h > resultSize || layout != layoutWord)
        return std::nullopt;

    // The smallest object record: key length, range, identity, channels, two images and two flags.
    const auto objectBytes = (std::size_t) (8 + 8 + 8 + 8 + 4 + 2 * h + 2);
    // With h = 200 the smallest record takes 438 bytes, so 4380 remaining bytes allow at most 10
    // objects.
    if (!getCount (c, maxObjects, objectBytes, objectCount))
        return std::nullopt;

    CacheRecords out;
    for (std::int64_t i = 0; i < objectCount; ++i)
    {
        std::int64_t keyLength = 0;
        // An empty key is accepted. The length is checked against the remaining bytes because the
        // next lines read the characters directly from the cursor's memory.
        if (!c.getInt64 (keyLength) || keyLength < 0 || (std::uint64_t) keyLength > c.remaining())
            return std::nullopt;
        ObjectCacheEntry e;
        e.sourceId.assign (reinterpret_cast<const char*> (c.data()), (std::size_t) keyLength);
        c.skip ((std::size_t) keyLength);
        std::uint8_t flags[2]{};
        if (!c.getInt64 (e.fileStart) || !c.getInt64 (e.fileEnd) || !c.getUInt64 (e.cacheIdentity) || !c.getInt32 (e.channels)
            || !getResult (c, h, e.loadResult) || !getResult (c, h, e.measurement) || !c.getBytes (flags, 2))
            return std::nullopt;
        e.loadFlag = bit (flags[0]) != 0;
        e.multichannelMidSide = bit (flags[1]) != 0;

        // Records that are left out from here on have already been read in full, so the cursor
        // stands at the next record and the blob still counts as sound.
        const bool midSide = e.loadResult.midSideMark != 0 || e.measurement.midSideMark != 0 || e.multichannelMidSide;
        // Applies only to images shorter than the current struct: a loaded two-channel object with
        // a lag of -12.5 is dropped, one with exactly 12.0 stays.
        const bool oldStereoShift = h < resultSize && e.channels == 2 && e.loadFlag && std::abs (e.measurement.lag) > 12.0;
        if (!midSide && !oldStereoShift)
            out.objects.push_back (std::move (e));
    }

    std::int64_t pairCount = 0;
    const auto pairBytes = (std::size_t) (8 + 8 + 8 + 4 + h + 8 + 4 + 4 + 8 + 8);
    // The minimum is a pair with no windows, scores or lags: 260 bytes when h is 200.
    if (!getCount (c, maxPairs, pairBytes, pairCount))
        return std::nullopt;
    // The record index of every kept pair, for the own-hit trailer.
    std::vector<std::int64_t> keptIndex;
    for (std::int64_t i = 0; i < pairCount; ++i)
    {
        CachedPairRecord p;
        std::int64_t windowCount = 0, scoreCount = 0, lagCount = 0;
        if (!c.getUInt64 (p.key.contentKeyA) || !c.getUInt64 (p.key.contentKeyB) || !c.getInt64 (p.key.distance)
            || !c.getInt32 (p.key.windowKey) || !getResult (c, h, p.entry.result) || !getCount (c, maxWindows, 48, windowCount))
            return std::nullopt;
        p.entry.windows.resize ((std::size_t) windowCount);
        for (auto& win : p.entry.windows)
        {
            // The result needs no check, because getCount has made sure that 48 bytes per window
            // remain. The copy depends on the window's memory layout matching the order in which
            // buildCacheBlob writes it.
            c.getBytes (&win, 48);
            fin (win.centre);
            normalisePeak (win.peak);
        }
        auto& scan = p.entry.envelopeScan;
        if (!c.getInt32 (scan.halfWidth) || !c.getInt32 (scan.windows) || !getCount (c, maxScores, 8, scoreCount))
            return std::nullopt;
        scan.scores.resize ((std::size_t) scoreCount);
        for (auto& score : scan.scores)
        {
            c.getDouble (score);
            fin (score);
        }
        if (!getCount (c, maxScores, 4, lagCount))
            return std::nullopt;
        scan.windowLags.resize ((std::size_t) lagCount);
        for (auto& lag : scan.windowLags)
            c.getInt32 (lag);
        // The scan's users size buffers from its half width: one the engine
        // never makes (negative or beyond a million) is no scan at all.
        if (scan.halfWidth < 0 || scan.halfWidth > 1000000 || scan.windows < 0)
            scan = LagScan{};

        const auto& r = p.entry.result;
        // From a shorter image, a weak result survives only with reason 7; images of full size
        // skip this test.
        if (h < resultSize && r.weak != 0 && r.reason != 7)
            continue;
        // Verdict 1 with dominance 0 is dropped, while verdict 1 with dominance 0.3 is kept; a
        // mid/side mark excludes the pair in either case.
        if (r.midSideMark == 0 && (r.verdict == 2 || r.dominance != 0.0))
        {
            out.pairs.push_back (std::move (p));
            // Must grow together with out.pairs. If record 1 of 0 to 3 is dropped, this holds 0,
            // 2, 3, and out.pairs[1] later takes trailer image 2.
            keptIndex.push_back (i);
        }
    }

    // A blob that ends after its pair records was written before pairs were
    // measured on their own hits. A trailer is taken whole and only when it
    // speaks of exactly the records read; one that is cut or speaks of other
    // records marks a damaged blob.
    if (c.remaining() == 0)
        return out;
    // The same holds for the trailer of the latest hits after it, which
    // blobs written before that measurement end without.
    const auto readTrailer = [&] (std::int32_t expected, OwnHitPair PairCacheEntry::*member)
    {
        std::int32_t tag = 0;
        std::int64_t count = 0;
        // The count is compared with the records read, not with those kept, since the writer
        // stores an image for every record.
        if (!c.getInt32 (tag) || tag != expected || !getCount (c, maxPairs, sizeof (OwnHitPair), count) || count != pairCount)
            return false;
        // The whole list is read before any pair is changed.
        std::vector<OwnHitPair> own ((std::size_t) count);
        for (auto& o : own)
            if (!c.getBytes (&o, sizeof (OwnHitPair)))
                return false;
        for (std::size_t k = 0; k < keptIndex.size(); ++k)
        {
            auto o = own[(std::size_t) keptIndex[k]];
            normaliseOwnHitSide (o.onFirst);
            normaliseOwnHitSide (o.onSecond);
            out.pairs[k].entry.*member = o;
        }
        return true;
    };
    if (!readTrailer (ownHitTag, &PairCacheEntry::ownHits))
        return std::nullopt;
    if (c.remaining() == 0)
        return out;
    if (!readTrailer (latestHitTag, &PairCacheEntry::latestHits))
        return std::nullopt;
    // Blobs written before pairs were measured as one source end here.
    if (c.remaining() == 0)
        return out;
    // Read separately from readTrailer because its images are single peaks, not own-hit pairs.
    // Bytes after this trailer are not looked at.
    std::int32_t tag = 0;
    std::int64_t count = 0;
    if (!c.getInt32 (tag) || tag != oneSourceTag || !getCount (c, maxPairs, sizeof (GccPeak), count) || count != pairCount)
        return std::nullopt;
    std::vector<GccPeak> oneSource ((std::size_t) count);
    for (auto& peak : oneSource)
        if (!c.getBytes (&peak, sizeof (GccPeak)))
            return std::nullopt;
    for (std::size_t k = 0; k < keptIndex.size(); ++k)
    {
        auto peak = oneSource[(std::size_t) keptIndex[k]];
        normalisePeak (peak);
        // normalisePeak does not touch the frame count, so a negative one is raised to 0 here.
        peak.frames = std::max (peak.frames, 0);
        out.pairs[k].entry.oneSource = peak;
    }
    return out;
}

void installCacheRecords (AlignmentEngine& engine, CacheRecords records)
{
    {
        // Entries whose keys are not among the records stay in the cache. The lock is released
        // before pairCacheLock is taken, so the two are not held together.
        const juce::ScopedLock lock (engine.mainLock);
        for (auto& o : records.objects)
        {
            SourceSpanKey key{ o.sourceId, o.fileStart, o.fileEnd };
            engine.objectCache[std::move (key)] = std::move (o);
        }
    }
    const juce::ScopedLock lock (engine.pairCacheLock);
    for (auto& [key, entry] : records.pairs)
    {
        // Undoes the widening done in collectCacheRecords: the marker is dropped and the remaining
        // three fields form the coarse key.
        if (key.windowKey == coarseKind)
            engine.coarsePairCache[LivePairKey{ key.contentKeyA, key.contentKeyB, key.distance }] = std::move (entry);
        else
            engine.pairCache[key] = std::move (entry);
        // Counts each installed pair, replaced or new, while pairCacheLock is still held.
        ++engine.pairCacheEdits;
    }
}

} // namespace kvn::archive
