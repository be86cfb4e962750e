/*
 * Answers look-ups of measured object pairs from hash tables that point into the engine's full and
 * live pair caches. refresh numbers the content keys, then keeps the index, catches up from the
 * change logs or walks the four caches again, and fills the partner-key memo on the way. answer
 * turns both content keys into numbers and searches by owner, partner and distance. The tables
 * hold bare pointers to cache entries, so removal counts and sizes compared under pairCacheLock
 * decide whether they may still be followed.
 */
#include "engine/core/CachedPairIndex.h"

#include "engine/core/PairCaches.h"
#include "engine/core/PairFilling.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace kvn
{

void CachedPairIndex::Table::assign (const std::vector<Entry>& entries)
{
    // Doubles until the entries fill at most two thirds: 10 entries fit 16 slots (32 >= 30), 11
    // need 32 (32 < 33). The free slots left over are what ends the probing loops, and a power of
    // two lets the mask replace a modulo.
    std::size_t size = 16;
    while (2 * size < 3 * entries.size())
        size *= 2;
    slots.assign (size, Entry{});
    mask = size - 1;
    used = entries.size();
    for (const auto& e : entries)
    {
        auto s = slotOf (e.owner, e.partner, e.distance);
        while (slots[s].first != nullptr)
            s = (s + 1) & mask;
        slots[s] = e;
    }
}

void CachedPairIndex::Table::put (const Entry& entry)
{
    // Checked before looking for the triple, so replacing an entry in a table at its limit
    // rebuilds it too. With 16 slots and 10 used, 3 x 11 = 33 exceeds 32: a new triple moves to 32
    // slots, a replaced one is laid out again in 16.
    if (slots.empty() || 3 * (used + 1) > 2 * slots.size())
    {
        // Grown past two thirds: made again, larger, from what it holds.
        std::vector<Entry> entries;
        entries.reserve (used + 1);
        for (const auto& e : slots)
            if (e.first != nullptr && !(e.owner == entry.owner && e.partner == entry.partner && e.distance == entry.distance))
                entries.push_back (e);
        entries.push_back (entry);
        assign (entries);
        return;
    }
    auto s = slotOf (entry.owner, entry.partner, entry.distance);
    for (; slots[s].first != nullptr; s = (s + 1) & mask)
        if (slots[s].owner == entry.owner && slots[s].partner == entry.partner && slots[s].distance == entry.distance)
        {
            slots[s] = entry;
            return;
        }
    slots[s] = entry;
    ++used;
}

std::size_t CachedPairIndex::Table::slotOf (std::uint32_t owner, std::uint32_t partner, std::int64_t distance) const noexcept
{
    // A multiply carries nothing to lower bits, so the owner, placed in the upper half, affects
    // bit 32 and above. The shift by 29 folds those bits down to where the mask reads them;
    // without it pairs differing in owner alone would start at the same slot.
    auto h = ((std::uint64_t) owner << 32 | partner) * 0x9e3779b97f4a7c15ull;
    h ^= (std::uint64_t) distance * 0xc2b2ae3d27d4eb4full;
    return (std::size_t) (h ^ (h >> 29)) & mask;
}

const CachedPairIndex::Entry* CachedPairIndex::Table::find (std::uint32_t owner, std::uint32_t partner,
                                                            std::int64_t distance) const noexcept
{
    if (slots.empty())
        return nullptr;
    for (auto s = slotOf (owner, partner, distance);; s = (s + 1) & mask)
    {
        const auto& e = slots[s];
        if (e.first == nullptr)
            return nullptr;
        if (e.owner == owner && e.partner == partner && e.distance == distance)
            return &e;
    }
}

// Drops the lowest 17 bits of the product, since those depend on the lowest bits of the key alone.
std::size_t CachedPairIndex::slotOf (std::uint64_t key) const noexcept
{
    // Content keys are hashes already; the multiply spreads any that are not.
    return (std::size_t) ((key * 0x9e3779b97f4a7c15ull) >> 17) & slotMask;
}

bool CachedPairIndex::numberOf (std::uint64_t key, std::uint32_t& number) const noexcept
{
    if (numbers.empty())
        return false;
    for (auto s = slotOf (key);; s = (s + 1) & slotMask)
    {
        // A free slot is told by numberPlusOne, not by the key, so a content key of 0 can be
        // indexed too. The smallest key is stored as 1 and read back as number 0.
        const auto& slot = numbers[s];
        if (slot.numberPlusOne == 0)
            return false;
        if (slot.key == key)
        {
            number = slot.numberPlusOne - 1;
            return true;
        }
    }
}

void CachedPairIndex::prefetchSlot (const std::pair<PairSide, PairSide>& pair) const noexcept
{
    const auto& [a, b] = pair;
    std::uint32_t na = 0, nb = 0;
    if (!built || full.slots.empty() || !numberOf (a.contentKey, na) || !numberOf (b.contentKey, nb))
        return;
    __builtin_prefetch (&full.slots[full.slotOf (na, nb, b.position - a.position)]);
}

void CachedPairIndex::prefetch (const std::pair<PairSide, PairSide>& pair, Reads reads) const noexcept
{
    const auto& [a, b] = pair;
    std::uint32_t na = 0, nb = 0;
    if (!built || !numberOf (a.contentKey, na) || !numberOf (b.contentKey, nb))
        return;
    // Swapping the pair turns the sign of the distance: with a at 1000 and b at 1480 the entry of
    // (a, b) lies under 480, that of (b, a) under -480.
    const auto distance = b.position - a.position;
    const Entry* e = full.find (na, nb, distance);
    if (e == nullptr)
        e = full.find (nb, na, -distance);
    if (e == nullptr)
        return;
    // A prefetch never faults, so an entry gone meanwhile costs nothing.
    const auto* entry = e->window60 != nullptr ? e->window60 : e->first;
    // Takes addresses inside the entry without reading it, which matters because this may run
    // without pairCacheLock. The entry chosen just above is the one answer would hand out from the
    // full cache.
    const auto* result = reinterpret_cast<const char*> (&entry->result);
    const auto resultBytes = reads == Reads::result ? sizeof (RobustResult) : sizeof (PairResult);
    for (std::size_t offset = 0; offset < resultBytes; offset += 64)
        __builtin_prefetch (result + offset);
    __builtin_prefetch (&entry->ownHits);
    __builtin_prefetch (reinterpret_cast<const char*> (&entry->ownHits) + 64);
}

namespace
{
/** Collects a cache's entries between numbered keys in one walk over the
    cache, and adds each entry's second key to the partners of its first key
    where partnersOf asks for them. The map walks its keys in order, so the
    entries that differ only by window key come one after another and become
    one, with the smallest window key first. */
template <typename Cache, typename Numbered, typename Row>
void collectEntries (const Cache& cache, Numbered&& numbered, std::vector<Row>& entries,
                     const std::vector<std::vector<std::uint64_t>*>& partnersOf)
{
    entries.clear();
    for (const auto& [key, entry] : cache)
    {
        std::uint32_t first = 0, partner = 0;
        if (!numbered (key.contentKeyA, first))
            continue;
        // Recorded before the partner is tested, so keys outside the index are listed too, and a
        // partner measured at several distances or windows appears once per entry.
        if (auto* partners = partnersOf[first])
            partners->push_back (key.contentKeyB);
        if (!numbered (key.contentKeyB, partner))
            continue;
        // Looks at the last row alone, which is enough because the map keeps entries of one pair
        // and distance together. Window keys 30, 60 and 90 give one row: first points to the entry
        // of 30, window60 to that of 60.
        const bool sameAsLast = !entries.empty() && entries.back().owner == first && entries.back().partner == partner
                                && entries.back().distance == key.distance;
        if (!sameAsLast)
            entries.push_back ({ first, partner, key.distance, &entry, nullptr });
        // Asked of the key's type, not of the binding, which clang before 16
        // does not let a requires-expression name.
        using Key = std::remove_cvref_t<decltype (key)>;
        if constexpr (requires (const Key& k) { k.windowKey; })
            if (key.windowKey == 60)
                entries.back().window60 = &entry;
    }
}

/** Adds each entry's second key to the partners of its first key where partnersOf asks for them. */
template <typename Cache, typename Numbered>
void addPartners (const Cache& cache, Numbered&& numbered, const std::vector<std::vector<std::uint64_t>*>& partnersOf)
{
    for (const auto& [key, entry] : cache)
    {
        std::uint32_t first = 0;
        if (numbered (key.contentKeyA, first) && partnersOf[first] != nullptr)
            partnersOf[first]->push_back (key.contentKeyB);
    }
}
} // namespace

void CachedPairIndex::refresh (AlignmentEngine& engine, std::vector<std::uint64_t> keys)
{
    // Sorting and dropping repeats makes equal sets compare equal to indexedKeys and gives each
    // key its position as number: {9, 4, 9} becomes {4, 9}, numbered 0 and 1.
    std::sort (keys.begin(), keys.end());
    keys.erase (std::unique (keys.begin(), keys.end()), keys.end());
    const auto markOf = [] (const auto& cache) { return CacheMark{ cache.removals(), cache.size(), cache.changeMark() }; };
    // changes is left out, as an entry rewritten in place keeps its address. Removals are needed
    // beside the size: one entry lost and one gained leaves the size unchanged.
    const auto same = [] (const CacheMark& x, const CacheMark& y) { return x.removals == y.removals && x.size == y.size; };

    const juce::ScopedLock lock (engine.pairCacheLock);
    if (built && keys == indexedKeys && same (markOf (engine.pairCache), fullMark) && same (markOf (engine.earlierPairCache), earlierMark)
        && same (markOf (engine.livePairCache), liveMark) && same (markOf (engine.coarsePairCache), coarseMark))
        return;
    if (built && keys == indexedKeys && catchUp (engine))
        return;

    // Stays off until the rebuild is complete; should an allocation throw halfway, answer sends
    // callers to the engine instead of reading half-made tables.
    built = false;
    indexedKeys = std::move (keys);
    std::size_t slots = 16;
    while (slots < 2 * indexedKeys.size())
        slots *= 2;
    numbers.assign (slots, Slot{});
    slotMask = slots - 1;
    for (std::size_t k = 0; k < indexedKeys.size(); ++k)
    {
        auto s = slotOf (indexedKeys[k]);
        while (numbers[s].numberPlusOne != 0)
            s = (s + 1) & slotMask;
        numbers[s] = { indexedKeys[k], (std::uint32_t) k + 1 };
    }
    const auto numbered = [this] (std::uint64_t key, std::uint32_t& number) { return numberOf (key, number); };

    // Each key's partners go into the memo in the order appendCachedPartnerKeys
    // gives them: cache by cache (full, earlier, live, coarse), each in key order.
    memo.partnersOf.clear();
    std::vector<std::vector<std::uint64_t>*> partnersOf (indexedKeys.size(), nullptr);
    // Creates a list even for a key without partners, so catchUp can find it later. The pointers
    // are kept while more keys go in, so the memo's container must not move its elements as it
    // grows.
    for (std::size_t k = 0; k < indexedKeys.size(); ++k)
        partnersOf[k] = &memo.partnersOf[indexedKeys[k]];

    std::vector<Entry> entries;
    collectEntries (engine.pairCache, numbered, entries, partnersOf);
    full.assign (entries);
    addPartners (engine.earlierPairCache, numbered, partnersOf);
    collectEntries (engine.livePairCache, numbered, entries, partnersOf);
    live.assign (entries);
    addPartners (engine.coarsePairCache, numbered, partnersOf);
    fullMark = markOf (engine.pairCache);
    earlierMark = markOf (engine.earlierPairCache);
    liveMark = markOf (engine.livePairCache);
    coarseMark = markOf (engine.coarsePairCache);
    built = true;
}

bool CachedPairIndex::catchUp (const AlignmentEngine& engine)
{
    // Without removals every entry the index points to is still there.
    if (engine.pairCache.removals() != fullMark.removals || engine.earlierPairCache.removals() != earlierMark.removals
        || engine.livePairCache.removals() != liveMark.removals || engine.coarsePairCache.removals() != coarseMark.removals)
        return false;
    // Changes from all four logs are gathered into local lists first. Nothing in the index is
    // touched until the last log has answered, so after a false refresh can still walk the caches.
    std::vector<FullPairKey> fullKeys;
    std::vector<LivePairKey> liveKeys;
    std::vector<std::uint64_t> firstKeys;
    const auto addFull = [&] (const FullPairKey& key)
    {
        fullKeys.push_back (key);
        firstKeys.push_back (key.contentKeyA);
    };
    const auto addFirst = [&] (const auto& key) { firstKeys.push_back (key.contentKeyA); };
    const auto addLive = [&] (const LivePairKey& key)
    {
        liveKeys.push_back (key);
        firstKeys.push_back (key.contentKeyA);
    };
    if (!engine.pairCache.visitChangesSince (fullMark.changes, addFull)
        || !engine.earlierPairCache.visitChangesSince (earlierMark.changes, addFirst)
        || !engine.livePairCache.visitChangesSince (liveMark.changes, addLive)
        || !engine.coarsePairCache.visitChangesSince (coarseMark.changes, addFirst))
        return false;

    // Each changed pair's entries as the walk in refresh collects them: the
    // full cache's entries of one pair and distance become one, the one with
    // the smallest window key first.
    for (const auto& key : fullKeys)
    {
        Entry e;
        if (!numberOf (key.contentKeyA, e.owner) || !numberOf (key.contentKeyB, e.partner))
            continue;
        e.distance = key.distance;
        // Starting at the lowest window key relies on that key coming last in the map's order. The
        // whole group is read again even when one window changed, because put replaces the row as
        // a whole.
        for (auto it = engine.pairCache.lower_bound (
                 { key.contentKeyA, key.contentKeyB, key.distance, std::numeric_limits<std::int32_t>::min() });
             it != engine.pairCache.end() && it->first.contentKeyA == key.contentKeyA && it->first.contentKeyB == key.contentKeyB
             && it->first.distance == key.distance;
             ++it)
        {
            if (e.first == nullptr)
                e.first = &it->second;
            if (it->first.windowKey == 60)
                e.window60 = &it->second;
        }
        if (e.first != nullptr)
            full.put (e);
    }
    for (const auto& key : liveKeys)
    {
        Entry e;
        if (!numberOf (key.contentKeyA, e.owner) || !numberOf (key.contentKeyB, e.partner))
            continue;
        e.distance = key.distance;
        if (const auto it = engine.livePairCache.find (key); it != engine.livePairCache.end())
        {
            e.first = &it->second;
            live.put (e);
        }
    }
    // The partner keys of every key whose entries changed, listed again.
    std::sort (firstKeys.begin(), firstKeys.end());
    firstKeys.erase (std::unique (firstKeys.begin(), firstKeys.end()), firstKeys.end());
    for (const auto key : firstKeys)
        if (const auto found = memo.partnersOf.find (key); found != memo.partnersOf.end())
        {
            // Made afresh because the list runs cache by cache: a partner new in the full cache
            // belongs before those of the other caches, not at the end.
            found->second.clear();
            appendCachedPartnerKeys (engine, key, found->second);
        }

    const auto markOf = [] (const auto& cache) { return CacheMark{ cache.removals(), cache.size(), cache.changeMark() }; };
    fullMark = markOf (engine.pairCache);
    earlierMark = markOf (engine.earlierPairCache);
    liveMark = markOf (engine.livePairCache);
    coarseMark = markOf (engine.coarsePairCache);
    return true;
}

// Compares the full and live caches alone, because answer reads no others; changes in the earlier
// or coarse cache affect the partner lists, which refresh brings up to date.
bool CachedPairIndex::holds (const AlignmentEngine& engine) const noexcept
{
    return built && engine.pairCache.removals() == fullMark.removals && engine.pairCache.size() == fullMark.size
           && engine.livePairCache.removals() == liveMark.removals && engine.livePairCache.size() == liveMark.size;
}

bool CachedPairIndex::answer (const AlignmentEngine& engine, const PairSide& a, const PairSide& b, Found& found)
{
    std::uint32_t na = 0, nb = 0;
    if (!built || !numberOf (a.contentKey, na) || !numberOf (b.contentKey, nb))
        return false;
    if (!holds (engine))
    {
        // The caches changed under the index: the engine answers from now on.
        built = false;
        return false;
    }
    const auto take = [&found] (const PairCacheEntry* entry, bool mirrored)
    {
        found = { entry, mirrored };
        return true;
    };
    // The engine's order of look-ups: the live entry first while the pair
    // is heard live, the full entry (window key 60, else any), the full
    // entry of the reverse order, then the live entries of both orders.
    const auto distance = b.position - a.position;
    if (engine.pairHeardLive (a.track, b.track))
        if (const auto* e = live.find (na, nb, distance))
            return take (e->first, false);
    if (const auto* e = full.find (na, nb, distance))
        return take (e->window60 != nullptr ? e->window60 : e->first, false);
    if (const auto* e = full.find (nb, na, -distance))
        return take (e->first, true);
    if (const auto* e = live.find (na, nb, distance))
        return take (e->first, false);
    if (const auto* e = live.find (nb, na, -distance))
        return take (e->first, true);
    // Still an answer: a null entry says that the caches hold nothing for the pair, which spares
    // the caller the engine's look-up.
    return take (nullptr, false);
}

bool CachedPairIndex::findMeasurement (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, RobustResult& out,
                                       OwnHitPair* ownHits)
{
    // The copies are made inside the callback because entry may point into the cache, where it may
    // be read only under pairCacheLock. With no measurement found, out and ownHits are left as
    // they were.
    return visitMeasurement (engine, a, b,
                             [&out, ownHits] (const PairCacheEntry& entry, bool mirrored)
                             {
                                 out = entry.result;
                                 if (mirrored)
                                     mirrorPairResult (out);
                                 if (ownHits != nullptr)
                                     *ownHits = mirrored ? entry.ownHits.mirrored() : entry.ownHits;
                             });
}

} // namespace kvn
