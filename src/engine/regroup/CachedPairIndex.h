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

/** The full and live pair caches' entries between the objects of one
    regroup, indexed by dense content-key numbers, so that the regroup's many
    look-ups of measured object pairs cost a hash and a short search instead
    of tree look-ups among every measurement the document holds. Holds
    pointers into the caches: it answers only while neither cache has lost or
    gained an entry since it was made (checked under pairCacheLock on every
    look-up); after that, and for objects it does not know, the engine's own
    look-up answers. Either way the answer is the engine's. Owned by one
    regroup call, under the main lock. */
class CachedPairIndex
{
public:
    /** Indexes the entries between the given content keys (any order,
        repeats allowed) in one walk over the caches, and puts each key's
        partner keys in every pair cache into memo exactly as
        appendCachedPartnerKeys lists them. Takes pairCacheLock. */
    void build (AlignmentEngine& engine, std::vector<std::uint64_t> keys, PartnerKeyMemo& memo);

    /** AlignmentEngine::findCachedPairMeasurement, answered from the index
        while it holds. Caller holds mainLock; takes pairCacheLock. */
    bool findMeasurement (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, RobustResult& out,
                          OwnHitPair* ownHits = nullptr);

    /** The same look-up handing the entry found to take (entry, mirrored)
        instead of copying it: mirrored when it is the entry of (b, a).
        take runs under pairCacheLock and must not keep the entry. Caller
        holds mainLock. */
    template <typename Take>
    bool visitMeasurement (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, Take&& take)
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
        PairCacheEntry copy;
        if (!engine.findCachedPairMeasurement (a, b, copy.result, &copy.ownHits))
            return false;
        take (copy, false);
        return true;
    }

    /** visitMeasurement for a run of pairs in order: pairAt (i) gives the
        i-th pair (a, b) as two pointers, take (i, entry, mirrored) receives
        its entry. Each entry is fetched a few pairs ahead of its look-up,
        since the entries lie far apart in memory. */
    template <typename PairAt, typename Take>
    void visitRun (AlignmentEngine& engine, std::size_t count, PairAt&& pairAt, Take&& take)
    {
        constexpr std::size_t ahead = 8;
        for (std::size_t i = 0; i < std::min (ahead, count); ++i)
            prefetch (*pairAt (i).first, *pairAt (i).second);
        for (std::size_t i = 0; i < count; ++i)
        {
            if (i + ahead < count)
                prefetch (*pairAt (i + ahead).first, *pairAt (i + ahead).second);
            const auto [a, b] = pairAt (i);
            visitMeasurement (engine, *a, *b, [&] (const PairCacheEntry& entry, bool mirrored) { take (i, entry, mirrored); });
        }
    }

    /** Starts fetching the memory of the entry the index holds for (a, b),
        so that a later look-up of a run of pairs does not wait for each
        entry in turn. Touches nothing; no lock needed. Caller holds mainLock. */
    void prefetch (const SourceRecord& a, const SourceRecord& b) const noexcept;

    /** Whether the index still answers (the caches kept their entries). Caller holds pairCacheLock. */
    bool holds (const AlignmentEngine& engine) const noexcept;

private:
    /** The entries of one ordered pair of keys at one distance. */
    struct Entry
    {
        std::uint32_t partner = 0;
        std::int64_t distance = 0;
        /** Full cache: the entry with the smallest window key; live cache: the entry. */
        const PairCacheEntry* first = nullptr;
        /** Full cache: the entry with window key 60, if any. */
        const PairCacheEntry* window60 = nullptr;
    };
    /** The entries of each first key, by partner number and distance. */
    struct Table
    {
        std::vector<std::uint32_t> start;
        std::vector<Entry> entries;

        const Entry* find (std::uint32_t first, std::uint32_t partner, std::int64_t distance) const noexcept;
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
    bool answer (const AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, Found& found);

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
    std::uint64_t fullRemovals = 0, liveRemovals = 0;
    std::size_t fullSize = 0, liveSize = 0;
};

} // namespace kvn
