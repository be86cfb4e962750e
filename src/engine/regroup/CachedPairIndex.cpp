#include "engine/regroup/CachedPairIndex.h"

#include "engine/core/PairCaches.h"

#include <algorithm>

namespace kvn
{

const CachedPairIndex::Entry* CachedPairIndex::Table::find (std::uint32_t first, std::uint32_t partner,
                                                            std::int64_t distance) const noexcept
{
    if ((std::size_t) first + 1 >= start.size())
        return nullptr;
    const auto from = entries.begin() + start[first], to = entries.begin() + start[first + 1];
    const auto it = std::lower_bound (from, to, std::pair (partner, distance),
                                      [] (const Entry& e, const std::pair<std::uint32_t, std::int64_t>& k)
                                      { return std::pair (e.partner, e.distance) < k; });
    return it != to && it->partner == partner && it->distance == distance ? &*it : nullptr;
}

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

void CachedPairIndex::prefetch (const SourceRecord& a, const SourceRecord& b) const noexcept
{
    std::uint32_t na = 0, nb = 0;
    if (!built || !numberOf (a.contentKey, na) || !numberOf (b.contentKey, nb))
        return;
    const auto distance = b.position - a.position;
    const Entry* e = full.find (na, nb, distance);
    if (e == nullptr)
        e = full.find (nb, na, -distance);
    if (e == nullptr)
        return;
    // The result and the own-hit record are what the look-ups read. A
    // prefetch never faults, so an entry gone meanwhile costs nothing.
    const auto* entry = e->window60 != nullptr ? e->window60 : e->first;
    const auto* result = reinterpret_cast<const char*> (&entry->result);
    for (std::size_t offset = 0; offset < sizeof (RobustResult); offset += 64)
        __builtin_prefetch (result + offset);
    __builtin_prefetch (&entry->ownHits);
    __builtin_prefetch (reinterpret_cast<const char*> (&entry->ownHits) + 64);
}

namespace
{
/** Adds a cache's entries to a table in one walk over the cache, and each
    entry's second key to the partners of its first key where partnersOf
    asks for them. The keys are numbered in ascending order, so the entries
    come grouped by first number and sorted by partner number and distance
    within each; entries that differ only by window key become one. */
template <typename Cache, typename Numbered, typename Row>
void fillTable (const Cache& cache, Numbered&& numbered, std::vector<std::uint32_t>& start, std::vector<Row>& entries,
                const std::vector<std::vector<std::uint64_t>*>& partnersOf)
{
    const auto keyCount = partnersOf.size();
    start.assign (keyCount + 1, 0);
    entries.clear();
    std::size_t filled = 0;
    for (const auto& [key, entry] : cache)
    {
        std::uint32_t first = 0, partner = 0;
        if (!numbered (key.contentKeyA, first))
            continue;
        if (auto* partners = partnersOf[first])
            partners->push_back (key.contentKeyB);
        if (!numbered (key.contentKeyB, partner))
            continue;
        while (filled <= first)
            start[filled++] = (std::uint32_t) entries.size();
        const bool sameAsLast =
            start[first] < entries.size() && entries.back().partner == partner && entries.back().distance == key.distance;
        if (!sameAsLast)
            entries.push_back ({ partner, key.distance, &entry, nullptr });
        if constexpr (requires { key.windowKey; })
            if (key.windowKey == 60)
                entries.back().window60 = &entry;
    }
    while (filled <= keyCount)
        start[filled++] = (std::uint32_t) entries.size();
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

void CachedPairIndex::build (AlignmentEngine& engine, std::vector<std::uint64_t> keys, PartnerKeyMemo& memo)
{
    std::sort (keys.begin(), keys.end());
    keys.erase (std::unique (keys.begin(), keys.end()), keys.end());
    std::size_t slots = 16;
    while (slots < 2 * keys.size())
        slots *= 2;
    numbers.assign (slots, Slot{});
    slotMask = slots - 1;
    for (std::size_t k = 0; k < keys.size(); ++k)
    {
        auto s = slotOf (keys[k]);
        while (numbers[s].numberPlusOne != 0)
            s = (s + 1) & slotMask;
        numbers[s] = { keys[k], (std::uint32_t) k + 1 };
    }
    const auto numbered = [this] (std::uint64_t key, std::uint32_t& number) { return numberOf (key, number); };

    // Each key's partners go into the memo in the order appendCachedPartnerKeys
    // gives them: cache by cache (full, earlier, live, coarse), each in key
    // order. Keys the memo knows already stay as they are.
    std::vector<std::vector<std::uint64_t>*> partnersOf (keys.size(), nullptr);
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (const auto [found, inserted] = memo.partnersOf.try_emplace (keys[k]); inserted)
            partnersOf[k] = &found->second;

    const juce::ScopedLock lock (engine.pairCacheLock);
    fillTable (engine.pairCache, numbered, full.start, full.entries, partnersOf);
    addPartners (engine.earlierPairCache, numbered, partnersOf);
    fillTable (engine.livePairCache, numbered, live.start, live.entries, partnersOf);
    addPartners (engine.coarsePairCache, numbered, partnersOf);
    fullRemovals = engine.pairCache.removals();
    fullSize = engine.pairCache.size();
    liveRemovals = engine.livePairCache.removals();
    liveSize = engine.livePairCache.size();
    built = true;
}

bool CachedPairIndex::holds (const AlignmentEngine& engine) const noexcept
{
    return built && engine.pairCache.removals() == fullRemovals && engine.pairCache.size() == fullSize
           && engine.livePairCache.removals() == liveRemovals && engine.livePairCache.size() == liveSize;
}

bool CachedPairIndex::answer (const AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, Found& found)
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
    if (engine.pairHeardLive (a, b))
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
    return take (nullptr, false);
}

bool CachedPairIndex::findMeasurement (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, RobustResult& out,
                                       OwnHitPair* ownHits)
{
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
