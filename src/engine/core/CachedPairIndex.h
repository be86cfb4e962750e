#pragma once

#include "dsp/OwnHits.h"
#include "dsp/RobustResult.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/PairFilling.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kvn
{

/** The full and live pair caches' entries between the objects of a
    regroup, indexed by dense content-key numbers, so that the regroup's many
    look-ups of measured object pairs cost a hash and a short search instead
    of tree look-ups among every measurement the document holds. Holds
    pointers into the caches: it answers only while neither cache has lost or
    gained an entry since it was made (checked under pairCacheLock on every
    look-up); after that, and for objects it does not know, the engine's own
    look-up answers. Either way the answer is the engine's.

    The engine keeps one between instant regroups (a settings change or a
    window action regroups a model whose measurements did not change), so
    that only a regroup after the caches or the objects changed walks the
    caches again. Used under the engine's main lock only. */
/** What a look-up of an object pair reads of each object, copied out of
    its record: a run of look-ups then reads a few bytes in a row instead of
    fetching every record (several kilobytes each, far apart). */
struct PairSide
{
    const SourceRecord* object = nullptr;
    std::uint64_t contentKey = 0;
    std::int64_t position = 0;
    const ara::ARARegionSequence* track = nullptr;

    static PairSide of (const SourceRecord& o) noexcept { return { &o, o.contentKey, o.position, o.track }; }
};

class CachedPairIndex
{
public:
    /** What the caller of a run of look-ups reads of each entry, so that only
        that is fetched ahead: the whole result, or its head and the own-hit
        record. */
    enum class Reads
    {
        result,
        ownHits
    };

    /** Makes the index answer for the given content keys (any order,
        repeats allowed): indexes the entries between them in one walk over
        the caches, and puts each key's partner keys in every pair cache into
        partnerKeys() exactly as appendCachedPartnerKeys lists them. Walks
        nothing when the index already holds exactly these keys and no pair
        cache it reads (full, earlier, live, coarse) lost or gained an entry
        since it was made: an entry replaced in place keeps its node, and its
        pair, so both the pointers and the partner keys still hold. Where
        the caches only gained or rewrote entries since, it takes those from
        the caches' change logs instead of walking the caches again. Caller
        holds mainLock; takes pairCacheLock. */
    void refresh (AlignmentEngine& engine, std::vector<std::uint64_t> keys);

    /** The partner keys of the indexed content keys, as refresh left them;
        callers may add the keys of other objects (they are dropped by the
        next walk). Caller holds mainLock. */
    PartnerKeyMemo& partnerKeys() noexcept { return memo; }

    /** AlignmentEngine::findCachedPairMeasurement, answered from the index
        while it holds. Caller holds mainLock; takes pairCacheLock. */
    bool findMeasurement (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, RobustResult& out,
                          OwnHitPair* ownHits = nullptr);

    /** The same look-up handing the entry found to take (entry, mirrored)
        instead of copying it: mirrored when it is the entry of (b, a).
        take runs under pairCacheLock and must not keep the entry; where the
        index cannot answer, take gets a whole copy of the entry the engine's
        own look-up finds (already the right way round). Caller holds mainLock. */
    template <typename Take>
    bool visitMeasurement (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, Take&& take)
    {
        return visitMeasurement (engine, PairSide::of (a), PairSide::of (b), take);
    }

    /** visitMeasurement of a pair given by its sides. */
    template <typename Take>
    bool visitMeasurement (AlignmentEngine& engine, const PairSide& a, const PairSide& b, Take&& take)
    {
        {
            const juce::ScopedLock lock (engine.pairCacheLock);
            Found found;
            if (answer (engine, a, b, found))
            {
                if (found.entry == nullptr)
                    return false;
                take (*found.entry, found.mirrored);
                return true;
            }
        }
        // The whole entry, mirrored where it is the reverse order's: a taker
        // may read any part of it (the result, the own hits, the scan).
        PairCacheEntry copy;
        if (!engine.findCachedPairResult (*a.object, *b.object, copy))
            return false;
        take (copy, false);
        return true;
    }

    /** visitMeasurement for a run of pairs in order: pairAt (i) gives the
        i-th pair (a, b) as two pointers to records or to PairSides, take (i, entry, mirrored) receives
        its entry (under pairCacheLock, as for visitMeasurement). Each entry
        is fetched a few pairs ahead of its look-up, since the entries lie far
        apart in memory, and the lock is taken once for the pairs the index
        answers. Caller holds mainLock. */
    template <typename PairAt, typename Take>
    void visitRun (AlignmentEngine& engine, std::size_t count, PairAt&& pairAt, Take&& take, Reads reads = Reads::result)
    {
        // Two steps ahead: the index's slot of a pair first, then the cache
        // entry that slot points to.
        constexpr std::size_t ahead = 8, slotAhead = 16;
        const auto sidesAt = [&pairAt] (std::size_t p)
        {
            const auto [a, b] = pairAt (p);
            return std::pair<PairSide, PairSide> (sideOf (*a), sideOf (*b));
        };
        for (std::size_t i = 0; i < std::min (slotAhead, count); ++i)
            prefetchSlot (sidesAt (i));
        for (std::size_t i = 0; i < std::min (ahead, count); ++i)
            prefetch (sidesAt (i), reads);
        std::size_t i = 0;
        while (i < count)
        {
            {
                const juce::ScopedLock lock (engine.pairCacheLock);
                for (; i < count; ++i)
                {
                    if (i + slotAhead < count)
                        prefetchSlot (sidesAt (i + slotAhead));
                    if (i + ahead < count)
                        prefetch (sidesAt (i + ahead), reads);
                    const auto [a, b] = sidesAt (i);
                    Found found;
                    if (!answer (engine, a, b, found))
                        break;
                    if (found.entry != nullptr)
                        take (i, *found.entry, found.mirrored);
                }
            }
            if (i == count)
                break;
            // The engine's own look-up takes its locks itself, outside pairCacheLock.
            const auto [a, b] = sidesAt (i);
            visitMeasurement (engine, a, b, [&] (const PairCacheEntry& entry, bool mirrored) { take (i, entry, mirrored); });
            ++i;
        }
    }

    /** Starts fetching the memory of the entry the index holds for (a, b),
        so that a later look-up of a run of pairs does not wait for each
        entry in turn. Reads only the index itself; no lock needed. Caller
        holds mainLock. */
    void prefetch (const std::pair<PairSide, PairSide>& pair, Reads reads) const noexcept;
    /** The step before prefetch: starts fetching the index's own slot of
        (a, b), so that prefetch finds it at hand. Caller holds mainLock. */
    void prefetchSlot (const std::pair<PairSide, PairSide>& pair) const noexcept;

    /** Whether the index still answers (the caches kept their entries). Caller holds pairCacheLock. */
    bool holds (const AlignmentEngine& engine) const noexcept;

private:
    /** The entries of one ordered pair of keys at one distance. */
    struct Entry
    {
        std::uint32_t owner = 0;
        std::uint32_t partner = 0;
        std::int64_t distance = 0;
        /** Full cache: the entry with the smallest window key; live cache:
            the entry. Null in a free slot. */
        const PairCacheEntry* first = nullptr;
        /** Full cache: the entry with window key 60, if any. */
        const PairCacheEntry* window60 = nullptr;
    };
    /** The entries by (owner number, partner number, distance): open
        addressing with linear probing, a power of two of slots at most two
        thirds full, so that a look-up costs one fetch from memory, and that
        one can be started ahead of it. */
    struct Table
    {
        std::vector<Entry> slots;
        std::size_t mask = 0;

        std::size_t used = 0;

        /** Makes the table of these entries (each triple once). */
        void assign (const std::vector<Entry>& entries);
        /** Puts the entry in place of the one of its triple, or adds it. */
        void put (const Entry& entry);
        std::size_t slotOf (std::uint32_t owner, std::uint32_t partner, std::int64_t distance) const noexcept;
        const Entry* find (std::uint32_t owner, std::uint32_t partner, std::int64_t distance) const noexcept;
    };

    bool numberOf (std::uint64_t key, std::uint32_t& number) const noexcept;
    std::size_t slotOf (std::uint64_t key) const noexcept;

    /** What the index says of a pair: its entry (null when the caches hold
        none) and whether that is the entry of the reverse order. */
    struct Found
    {
        const PairCacheEntry* entry = nullptr;
        bool mirrored = false;
    };
    /** The index's answer for (a, b) into found; false when the index cannot
        answer (the engine must). Caller holds mainLock and pairCacheLock. */
    bool answer (const AlignmentEngine& engine, const PairSide& a, const PairSide& b, Found& found);

    static PairSide sideOf (const SourceRecord& o) noexcept { return PairSide::of (o); }
    static const PairSide& sideOf (const PairSide& side) noexcept { return side; }

    /** The number of each indexed key, open addressing with linear probing
        (a power of two of slots, at most half full; number + 1, 0 free). */
    struct Slot
    {
        std::uint64_t key = 0;
        std::uint32_t numberPlusOne = 0;
    };
    std::vector<Slot> numbers;
    std::size_t slotMask = 0;
    Table full, live;
    bool built = false;
    /** The indexed keys, sorted, once each; key k has number k. */
    std::vector<std::uint64_t> indexedKeys;
    PartnerKeyMemo memo;
    /** Brings a built index of the same keys up to caches that gained or
        rewrote entries since it was made, from the caches' change logs:
        false (nothing done) where an entry was removed or a log does not
        reach back. Caller holds pairCacheLock. */
    bool catchUp (const AlignmentEngine& engine);

    /** Removals, size and change mark of the full, earlier, live and coarse
        cache when the index was made or last caught up. */
    struct CacheMark
    {
        std::uint64_t removals = 0;
        std::size_t size = 0;
        std::uint64_t changes = 0;
    };
    CacheMark fullMark, earlierMark, liveMark, coarseMark;
};

} // namespace kvn
