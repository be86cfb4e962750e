/*
 * Prepares what one regroup works on: the objects indexed by track and file, the cached pair
 * measurements reached through that index, and the regroup's own copy of the pair matrix. The
 * object index has to be built first, because the pair sweep and the kept results read it. The
 * engine's kept pair index and kept results are touched only while threadInInstantRegroup is set.
 * The three phases at the end depend on their order: pending settings must reach the track records
 * before the matrix copy and the preset groups read them, and the copy sizes the pair heads that
 * the preset step fills.
 */
#include "engine/regroup/RegroupFrame.h"

#include "engine/core/EngineThreadFlags.h"
#include "engine/core/PairCaches.h"
#include "engine/core/PairFilling.h"
#include "engine/grouping/ObjectOrder.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

namespace kvn
{

// The records are held by pointer, but each piece also copies its position, length and file start.
// An object moved or removed after this needs a new build, or the sweep would still look at its
// old place.
void RegroupObjectIndex::build (std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects)
{
    byTrack.clear();
    loadedBySource.clear();
    piecesBySource.clear();
    for (auto& [region, o] : objects)
    {
        if (o.track == nullptr)
            continue;
        byTrack[o.track].push_back (&o);
        if (o.loaded)
        {
            auto& pieces = piecesBySource[o.audioSource];
            // The size is read before the object is appended below, so order is the piece's index
            // in loadedBySource: the third loaded piece of a file gets 2.
            pieces.byStart.push_back ({ &o, o.position, o.position + o.length, loadedBySource[o.audioSource].size(), PairSide::of (o),
                                        o.region, o.fileStart - o.position });
            pieces.longest = std::max (pieces.longest, o.length);
            loadedBySource[o.audioSource].push_back (&o);
        }
    }
    // The sweep's binary search needs ascending starts. Order breaks ties, since std::sort alone
    // leaves pieces with equal starts in no fixed order.
    for (auto& [source, pieces] : piecesBySource)
        std::sort (pieces.byStart.begin(), pieces.byStart.end(),
                   [] (const Piece& x, const Piece& y) { return std::tie (x.start, x.order) < std::tie (y.start, y.order); });
    loadedByTrack.clear();
    for (const auto& [track, list] : byTrack)
    {
        // The entry is made before any object is tested, so a track whose objects are all unloaded
        // maps to an empty list.
        auto& loaded = loadedByTrack[track];
        for (auto* o : list)
            if (o->loaded)
                loaded.push_back (o);
        sortByStartThenName (loaded);
    }
}

const std::vector<SourceRecord*>& RegroupObjectIndex::loadedObjectsOf (ara::ARARegionSequence* track) const
{
    // Shared empty list, so that a reference can be returned for an unknown track too.
    static const std::vector<SourceRecord*> none;
    const auto found = loadedByTrack.find (track);
    return found != loadedByTrack.end() ? found->second : none;
}

// Works in two steps: the sweep gathers the matching pieces, then one run over the pair index
// looks them all up. The matches point into byStart, so the index must not be rebuilt in between.
// A file without loaded pieces leaves out empty.
void RegroupObjectIndex::collectObjectPairs (AlignmentEngine& engine, CachedPairIndex& pairs, const SourceRecord& a, const SourceRecord& b,
                                             std::vector<ObjectPairCell>& out) const
{
    out.clear();
    const auto firsts = piecesBySource.find (a.audioSource);
    const auto seconds = piecesBySource.find (b.audioSource);
    if (firsts == piecesBySource.end() || seconds == piecesBySource.end())
        return;

    // A sweep over both files' pieces by song start: for each first piece,
    // only the second pieces that can overlap it are looked at (those that
    // start before it ends and no longer ago than the longest piece), so an
    // edited take of many pieces costs its overlaps, not the square of its
    // pieces.
    const auto wantedOffset = (b.fileStart - b.position) - (a.fileStart - a.position);
    const auto& others = seconds->second.byStart;
    struct Match
    {
        std::size_t firstOrder, secondOrder;
        const Piece* first;
        const Piece* second;
    };
    std::vector<Match> matches;
    for (const auto& p : firsts->second.byStart)
    {
        // With p at 1000 to 5000 and a longest second piece of 3000, the search begins at start
        // -2000. Anything earlier ends before 1000, and the loop stops at the first piece starting
        // at 5000 or later.
        const auto from = std::lower_bound (others.begin(), others.end(), p.start - seconds->second.longest,
                                            [] (const Piece& q, std::int64_t start) { return q.start < start; });
        for (auto q = from; q != others.end() && q->start < p.end; ++q)
        {
            // The search bounds starts only, so a short piece that ended before p begins can still
            // turn up here; the overlap test drops it. Pieces on one track are no pair, even when
            // they come from the two files.
            if (q->side.track == p.side.track || std::max (p.start, q->start) >= std::min (p.end, q->end))
                continue;
            // Both offsets are file start minus song position. With p at -1000 and q at -400 the
            // difference is 600, which passes for a wanted offset of 599, 600 or 601.
            const auto offset = q->fileOffset - p.fileOffset;
            if (std::abs ((double) (offset - wantedOffset)) > 1.0)
                continue;
            matches.push_back ({ p.order, q->order, &p, &*q });
        }
    }
    // The cells in object-map order of both files, as the pairs combine.
    std::sort (matches.begin(), matches.end(),
               [] (const Match& x, const Match& y)
               { return std::tie (x.firstOrder, x.secondOrder) < std::tie (y.firstOrder, y.secondOrder); });
    pairs.visitRun (
        engine, matches.size(), [&matches] (std::size_t i) { return std::pair (&matches[i].first->side, &matches[i].second->side); },
        [&] (std::size_t i, const PairCacheEntry& entry, bool mirrored)
        {
            const auto& m = matches[i];
            // An entry without frames holds no measurement, so it gives no cell.
            if (entry.result.frames <= 0)
                return;
            // The second file's region goes first in the cell. The flag is set as soon as either
            // piece lies on another track than a or b.
            out.push_back (
                { m.second->region, m.first->region, m.first->side.track != a.track || m.second->side.track != b.track, entry.result });
            // The entry is stored the other way round, so the copy in out is turned; the cache
            // entry itself stays as it is.
            if (mirrored)
                mirrorPairResult (out.back().cell);
        });
}

OverlapIndex::OverlapIndex (const std::vector<SourceRecord*>& objects)
{
    byStart.reserve (objects.size());
    for (std::size_t k = 0; k < objects.size(); ++k)
    {
        const auto* o = objects[k];
        // The order is the object's position in the caller's list, which is what overlapping
        // returns.
        byStart.push_back ({ o->position, o->position + o->length, k });
        longest = std::max (longest, o->length);
    }
    std::sort (byStart.begin(), byStart.end(),
               [] (const Entry& x, const Entry& y) { return std::tie (x.start, x.order) < std::tie (y.start, y.order); });
}

const std::vector<std::size_t>& OverlapIndex::overlapping (const SourceRecord& o)
{
    found.clear();
    const auto start = o.position, end = o.position + o.length;
    // Nothing that starts more than the longest object earlier can reach o.
    auto q = std::lower_bound (byStart.begin(), byStart.end(), start - longest,
                               [] (const Entry& e, std::int64_t from) { return e.start < from; });
    // Objects that only touch o are left out: one ending at 1000 shares no sample with an o
    // starting at 1000. An object of zero length overlaps nothing.
    for (; q != byStart.end() && q->start < end; ++q)
        if (std::max (start, q->start) < std::min (end, q->end))
            found.push_back (q->order);
    // The hits were found by song start; sorting the positions restores the list order promised to
    // the caller.
    std::sort (found.begin(), found.end());
    return found;
}

// Groups the objects by content key, reads each key's partner keys from the caches under the lock,
// and then pairs up the objects outside it. Objects with equal content share one key, so a single
// cached pair can link several objects on several tracks.
KnownPartners::KnownPartners (AlignmentEngine& engine, const std::vector<std::vector<SourceRecord*>>& objectsOf, PartnerKeyMemo* memo)
{
    std::unordered_map<std::uint64_t, std::vector<std::pair<int, std::size_t>>> byKey;
    partners.resize (objectsOf.size());
    for (std::size_t t = 0; t < objectsOf.size(); ++t)
    {
        partners[t].resize (objectsOf[t].size());
        for (std::size_t k = 0; k < objectsOf[t].size(); ++k)
            byKey[objectsOf[t][k]->contentKey].push_back ({ (int) t, k });
    }

    // Every cached pair whose first key is one of ours, either way round:
    // each key's objects with each of its partner keys once.
    using Objects = std::vector<std::pair<int, std::size_t>>;
    // Points at the object lists inside byKey, which must therefore not change until the pairs are
    // expanded below.
    std::vector<std::pair<const Objects*, std::uint64_t>> keyPairs;
    {
        std::vector<std::uint64_t> partnerKeys;
        const juce::ScopedLock lock (engine.pairCacheLock);
        for (const auto& [key, objects] : byKey)
        {
            // The partner list comes either from the scratch vector, refilled for each key, or
            // from the memo, where only a key met for the first time is read from the caches.
            const auto* partners = &partnerKeys;
            if (memo == nullptr)
            {
                partnerKeys.clear();
                appendCachedPartnerKeys (engine, key, partnerKeys);
            }
            else if (const auto [found, inserted] = memo->partnersOf.try_emplace (key); inserted)
            {
                appendCachedPartnerKeys (engine, key, found->second);
                partners = &found->second;
            }
            else
            {
                partners = &found->second;
            }
            const auto from = keyPairs.size();
            for (const auto partner : *partners)
                keyPairs.push_back ({ &objects, partner });
            const auto bySecond = [] (const auto& x, const auto& y) { return x.second < y.second; };
            const auto sameSecond = [] (const auto& x, const auto& y) { return x.second == y.second; };
            // Only the part added for this key is sorted and made unique, so a partner found more
            // than once counts once while the earlier keys' entries stay untouched.
            std::sort (keyPairs.begin() + (std::ptrdiff_t) from, keyPairs.end(), bySecond);
            keyPairs.erase (std::unique (keyPairs.begin() + (std::ptrdiff_t) from, keyPairs.end(), sameSecond), keyPairs.end());
        }
    }

    for (const auto& [firstObjects, second] : keyPairs)
    {
        // A partner key may belong to an object outside these lists; it is dropped here, not in
        // the memo, so the memo stays usable for other lists.
        const auto found = byKey.find (second);
        if (found == byKey.end())
            continue;
        for (const auto& [t, k] : *firstObjects)
            for (const auto& other : found->second)
                if (other.first != t)
                {
                    // Entered in both directions, so a question from either object finds the
                    // other. A pair reached from both of its keys is entered twice, which the pass
                    // below removes.
                    partners[(size_t) t][k].push_back (other);
                    partners[(size_t) other.first][other.second].push_back ({ t, k });
                }
    }
    for (auto& track : partners)
        for (auto& list : track)
        {
            std::sort (list.begin(), list.end());
            list.erase (std::unique (list.begin(), list.end()), list.end());
        }
}

std::vector<std::size_t> KnownPartners::partnersOn (int t, std::size_t k, int u) const
{
    std::vector<std::size_t> out;
    if (t < 0 || (size_t) t >= partners.size() || k >= partners[(size_t) t].size())
        return out;
    const auto& list = partners[(size_t) t][k];
    // The list is sorted by track, then position, so (u, 0) finds the first partner on u. From
    // (1,4), (2,0), (2,3), (5,1), track 2 gives 0 and 3.
    for (auto it = std::lower_bound (list.begin(), list.end(), std::pair<int, std::size_t> (u, 0)); it != list.end() && it->first == u;
         ++it)
        out.push_back (it->second);
    return out;
}

bool ObjectPairWalk::collect (const RegroupObjectIndex& index, AlignmentEngine& engine, CachedPairIndex& pairs, const SourceRecord& a,
                              const SourceRecord& b, std::vector<ObjectPairCell>& out)
{
    const auto offset = (b.fileStart - b.position) - (a.fileStart - a.position);
    // The key is directional and the offset is compared exactly. False means already collected,
    // while true with an empty out means that nothing was found.
    if (!collected.insert ({ a.audioSource, b.audioSource, a.track, b.track, offset }).second)
    {
        out.clear();
        return false;
    }
    index.collectObjectPairs (engine, pairs, a, b, out);
    return true;
}

namespace
{
// The engine's index is created on first use and outlives the call, so later instant regroups only
// have to refresh it.
CachedPairIndex& pairIndexOf (AlignmentEngine& engine, CachedPairIndex& unbuilt)
{
    if (!threadInInstantRegroup)
        return unbuilt;
    if (engine.knownPairIndex == nullptr)
        engine.knownPairIndex = std::make_unique<CachedPairIndex>();
    return *engine.knownPairIndex;
}
} // namespace

RegroupFrame::RegroupFrame (AlignmentEngine& e)
    : engine (e)
    , pairIndex (pairIndexOf (e, unbuiltIndex))
{
}

PartnerKeyMemo* RegroupFrame::partnerKeyMemo()
{
    // A regroup inside a pass measures pairs as it goes: no memo there.
    return threadInInstantRegroup ? &pairIndex.partnerKeys() : nullptr;
}

namespace
{
// Records what this regroup's results depend on, and lists the cached pairs changed since the kept
// basis. An unset changedPairs means the changes are unknown; an empty list means that none
// changed.
KeptRegroupResults::Basis basisOf (const RegroupFrame& f, const KeptRegroupResults& kept,
                                   std::optional<std::vector<KeptRegroupResults::ChangedPair>>& changedPairs)
{
    KeptRegroupResults::Basis basis;
    basis.tracks.assign (f.trackList.begin(), f.trackList.end());
    // Every loaded object counts, also those on tracks outside the list: the
    // object pairs of a file are gathered from wherever its pieces lie.
    for (const auto& [track, objects] : f.index.loadedByTrack)
        for (const auto* o : objects)
            basis.objects.push_back ({ o, o->region, o->track, o->audioSource, o->position, o->fileStart, o->length, o->contentKey });
    const auto& engine = f.engine;
    basis.heardLiveTrack = engine.liveTrack != nullptr && !engine.liveMask.allHeard ? engine.liveTrack : nullptr;

    const juce::ScopedLock lock (engine.pairCacheLock);
    // The order of these marks is fixed: the visits below match each cache to its mark by
    // position. Marks and changes are read under one hold of the lock, so no change made under it
    // can fall between them.
    basis.cacheMarks = { engine.pairCache.changeMark(), engine.earlierPairCache.changeMark(), engine.livePairCache.changeMark(),
                         engine.coarsePairCache.changeMark() };
    changedPairs.reset();
    if (!kept.holds)
        return basis;
    std::vector<KeptRegroupResults::ChangedPair> changed;
    const auto add = [&changed] (const auto& key) { changed.emplace_back (key.contentKeyA, key.contentKeyB); };
    // One cache that cannot list its changes is enough to leave changedPairs unset, since a
    // partial list would hide changes.
    if (engine.pairCache.visitChangesSince (kept.basis.cacheMarks[0], add)
        && engine.earlierPairCache.visitChangesSince (kept.basis.cacheMarks[1], add)
        && engine.livePairCache.visitChangesSince (kept.basis.cacheMarks[2], add)
        && engine.coarsePairCache.visitChangesSince (kept.basis.cacheMarks[3], add))
        changedPairs = std::move (changed);
    return basis;
}
} // namespace

void RegroupFrame::indexCachedPairs()
{
    // Returning here leaves kept null, which tells the later phases that no results are kept.
    if (!threadInInstantRegroup)
        return;
    std::vector<std::uint64_t> keys;
    for (const auto& [source, objects] : index.loadedBySource)
        for (const auto* o : objects)
            keys.push_back (o->contentKey);
    pairIndex.refresh (engine, std::move (keys));

    // The basis is taken before this regroup's own look-ups: a mirror one of
    // them stores is a change the next regroup finds.
    if (engine.keptRegroupResults == nullptr)
        engine.keptRegroupResults = std::make_unique<KeptRegroupResults>();
    kept = engine.keptRegroupResults.get();
    std::optional<std::vector<KeptRegroupResults::ChangedPair>> changedPairs;
    auto basis = basisOf (*this, *kept, changedPairs);
    // A null pointer passes on that the changes are unknown.
    kept->carryOver (std::move (basis), changedPairs ? &*changedPairs : nullptr);
}

TrackState* RegroupFrame::stateOf (int t) const
{
    if (t < 0 || t >= trackCount)
        return nullptr;
    // Looks up with find, so asking for a track without a record does not create one.
    const auto found = engine.tracks.find (trackList[(size_t) t]);
    return found != engine.tracks.end() ? &found->second : nullptr;
}

juce::String RegroupFrame::nameOf (int t) const
{
    const auto* s = stateOf (t);
    return s != nullptr ? s->name : juce::String();
}

void RegroupFrame::logTreeLineOnce (const juce::String& line) const
{
    if (engine.groupChecks.rememberTreeLine (line))
        logLine (line);
}

int RegroupFrame::indexOf (ara::ARARegionSequence* track) const
{
    for (int t = 0; t < trackCount; ++t)
        if (trackList[(size_t) t] == track)
            return t;
    return -1;
}

void TrackPass::rebuildOwnDelays()
{
    // Both lists are filled together, so equal positions belong to the same object.
    ownDelays.clear();
    ownPolarities.clear();
    for (const auto* o : trackObjects)
        if (o->refConfident)
        {
            ownDelays.push_back (o->refResult.lag);
            ownPolarities.push_back (o->refResult.polarity);
        }
}

bool holdsMidSideDecision (const RobustResult& r) noexcept
{
    // The pair measure marks its Mid/Side decision by its reason code and
    // keeps the plain peak; a combination of such results carries the mark.
    return r.reason == 7 || r.midSideMark != 0;
}

void undoMidSideDecision (RobustResult& r) noexcept
{
    if (!holdsMidSideDecision (r))
        return;
    // With a saved plain peak its values come back; without one the present values stay and only
    // the verdict is lowered to 1, which also makes the result weak below.
    if (r.beforeMidSide.frames > 0)
    {
        const auto plain = r.beforeMidSide;
        r.lag = plain.lag;
        r.polarity = plain.polarity;
        r.similarity = plain.similarity;
        r.sharpness = plain.sharpness;
        r.frames = plain.frames;
        r.verdict = r.verdictBeforeMidSide;
    }
    else
    {
        r.verdict = 1;
    }
    // Both marks must go, as either one alone makes holdsMidSideDecision true. After this a second
    // call changes nothing.
    r.midSideMark = 0;
    r.reason = 0;
    // The decision set the confirmation; without it nothing confirmed the plain peak.
    r.confirmed = 0;
    r.weak = r.verdict != 2 || r.sharpness < 10.0 ? 1 : 0;
    // Recomputed from the values now in force. Sharpness 9 and similarity 0.5 give 0.5 times 0.75,
    // so 0.375; sharpness up to 4 or similarity up to 0.2 gives 0.
    r.confidence = std::clamp ((r.sharpness - 4.0) / 10.0, 0.0, 1.0) * std::clamp ((r.similarity - 0.2) / 0.4, 0.0, 1.0);
}

void mergePendingSettings (RegroupFrame& f)
{
    auto& engine = f.engine;
    if (engine.pendingTrackSettings.empty())
        return;
    // Pending settings are keyed by source, so they wait until an object of that source lies on a
    // track with a record. Entries without such an object stay pending for a later regroup.
    for (const auto& [region, o] : engine.objects)
    {
        const auto pending = engine.pendingTrackSettings.find (o.sourceId);
        if (pending == engine.pendingTrackSettings.end())
            continue;
        const auto track = engine.tracks.find (o.track);
        if (o.track == nullptr || track == engine.tracks.end())
            continue;
        track->second.settings = pending->second;
        // Erased once given, so the first matching object in map order decides the track, and
        // another object of the same source elsewhere does not receive them too.
        engine.pendingTrackSettings.erase (pending);
    }
}

// Rejected Mid/Side decisions are undone in the copy only; the engine's matrix keeps them.
void copyPairMatrix (RegroupFrame& f)
{
    const int n = f.trackCount;
    f.pairResults.assign ((size_t) n * (size_t) n, PairResult{});
    f.cells = f.engine.pairMatrix;

    std::vector<bool> notMidSide ((size_t) n, false);
    for (int t = 0; t < n; ++t)
        if (const auto* s = f.stateOf (t))
            notMidSide[(size_t) t] = s->settings.msRejected;

    for (size_t c = 0; c < f.cells.size(); ++c)
    {
        // Row-major: with 4 tracks, cell 6 is row 1, column 2. A rejection on either track of the
        // pair is enough. The range test covers a matrix whose size does not fit the track list.
        const auto i = c / (size_t) n, j = c % (size_t) n;
        if (i < (size_t) n && j < (size_t) n && (notMidSide[i] || notMidSide[j]))
            undoMidSideDecision (f.cells[c]);
    }
}

void presetGroupsAndPairHeads (RegroupFrame& f)
{
    const int n = f.trackCount;
    f.presetGroup.assign ((size_t) n, -1);
    f.keptAlone.assign ((size_t) n, false);
    f.forcedReference.assign ((size_t) n, false);
    f.tracksWithObjects.clear();
    for (const auto& [region, o] : f.engine.objects)
        if (o.track != nullptr)
            f.tracksWithObjects.insert (o.track);

    std::vector<bool> usable ((size_t) n, false);
    for (int t = 0; t < n; ++t)
    {
        const auto* s = f.stateOf (t);
        const bool hasObjects = f.tracksWithObjects.count (f.trackList[(size_t) t]) != 0;
        if (s == nullptr)
        {
            // A track without a record keeps the defaults: automatic group, not kept alone, not a
            // forced reference. Its pairs count only if it has objects.
            usable[(size_t) t] = hasObjects;
            continue;
        }
        const int group = s->settings.group;
        // A hand-picked reference has no effect while the track is empty or excluded (-2).
        f.forcedReference[(size_t) t] = s->settings.handReference && hasObjects && group != -2;
        if (!hasObjects || group == -2)
        {
            // A group of its own above every hand group number: the grouping
            // never joins it, whatever numbers the user gave other groups.
            f.keptAlone[(size_t) t] = true;
            f.presetGroup[(size_t) t] = -1;
        }
        else
        {
            // Any other negative number is treated as automatic.
            f.presetGroup[(size_t) t] = group < 0 ? -1 : group;
        }
        usable[(size_t) t] = hasObjects && group != -2;
    }

    // Each lone track gets a preset group that no hand group uses: 1000 + t
    // when that number is free, else the next free one. Hand group numbers come
    // from the user and the archive and may be any size.
    std::set<std::int32_t> used (f.presetGroup.begin(), f.presetGroup.end());
    for (int t = 0; t < n; ++t)
    {
        if (!f.keptAlone[(size_t) t])
            continue;
        // If a hand group already uses 1002, lone track 2 moves on to 1003, and a lone track 3
        // then gets 1004. Inserting each number keeps two lone tracks from sharing one.
        std::int32_t g = 1000 + t;
        while (used.count (g) != 0)
            ++g;
        used.insert (g);
        f.presetGroup[(size_t) t] = g;
    }

    // With an incomplete matrix the heads stay at the defaults copyPairMatrix gave them.
    if (!f.cellsComplete())
        return;
    for (size_t c = 0; c < f.cells.size(); ++c)
    {
        const auto i = c / (size_t) n, j = c % (size_t) n;
        f.pairResults[c] = f.cells[c].head();
        // Only the similarity of the head is cleared, to keep empty and excluded tracks out of the
        // grouping; the full cell keeps its measurement for the phases that read pairs there.
        if (!(usable[i] && usable[j]))
            f.pairResults[c].similarity = 0.0;
    }
}

} // namespace kvn
