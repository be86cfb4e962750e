/*
 * Hands out window features, measuring outside the lock while other callers for the same window
 * wait on a shared future. A look-up either moves an existing entry to the front of the use order
 * or adds one of zero bytes, which gets its size when the measurement ends. Read counts decide
 * when an entry has done its work, and the pair order decides what goes when the budget is
 * exceeded. Entries, use order and byte total have to change together under the mutex.
 */
#include "engine/core/TrackFeatureCache.h"

#include <algorithm>
#include <limits>

namespace kvn
{

TrackFeatureCache::TrackFeatureCache (std::size_t budgetBytes)
    : baseBudget (budgetBytes)
{
}

std::shared_ptr<const TrackWindowFeatures> TrackFeatureCache::featuresOf (const Key& key, const float* samples, std::size_t count)
{
    std::shared_future<Features> running;
    std::promise<Features> promise;
    std::uint64_t serial = 0;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (const auto it = entries.find (key); it != entries.end())
        {
            // Splicing moves the list node without invalidating useAt. The future is copied before
            // the entry may be erased below, so this caller keeps its result.
            useOrder.splice (useOrder.begin(), useOrder, it->second.useAt);
            running = it->second.features;
            ++reused;
            countRead (key);
            // The last expected read: the entry has done its work. One
            // still being measured goes when its measurement is done.
            if (it->second.bytes > 0 && allReadsServed (key, it->second))
                erase (it);
        }
        else
        {
            // Tells this entry from one made for the same key after a clear, so a measurement that
            // ends late cannot size or erase another thread's entry. For that reason clear()
            // leaves nextSerial alone.
            serial = ++nextSerial;
            // Read more often than its content was said to be: kept by
            // recent use, as content without a count.
            const auto expected = expectedReads.find (key.contentKey);
            // With an expected count of 3, a window evicted after its second read is measured
            // again for the third and handed out without being kept. A fourth read exceeds the
            // count, and its entry is kept by recent use.
            const bool pastCount = expected != expectedReads.end() && countRead (key) > expected->second;
            useOrder.push_front (key);
            entries.emplace (key, Entry{ promise.get_future().share(), 0, serial, useOrder.begin(), pastCount });
            ++measured;
        }
    }
    // Waited for outside the lock: the measuring thread holds no lock either.
    if (running.valid())
        return running.get();

    Features made;
    try
    {
        made = std::make_shared<const TrackWindowFeatures> (measureTrackWindowFeatures (samples, count, key.sampleRate));
    }
    catch (...)
    {
        // Out of memory: the waiting callers and this one measure on their own.
    }
    // Set after a failure too, with null: a promise destroyed unset would make the waiting get()
    // throw.
    promise.set_value (made);

    const std::lock_guard<std::mutex> guard (lock);
    const auto it = entries.find (key);
    if (it == entries.end() || it->second.serial != serial)
        return made; // cleared or evicted meanwhile
    const auto size = made != nullptr ? made->sizeBytes() : 0;
    if (made == nullptr || size > budget() || allReadsServed (key, it->second))
    {
        erase (it);
        return made;
    }
    it->second.bytes = size;
    bytes += size;
    // This may evict the entry just added; made still holds the features for the caller.
    evictToBudget();
    peakBytes = std::max (peakBytes, bytes);
    return made;
}

void TrackFeatureCache::expectReads (std::uint64_t contentKey, int reads)
{
    const std::lock_guard<std::mutex> guard (lock);
    expectedReads[contentKey] = reads;
    // Old look-ups would make the new count look served too early: 3 of them already meet a new
    // count of 2.
    forgetReadsOf (contentKey);
}

void TrackFeatureCache::expectPairs (const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairsInOrder)
{
    // Pairs (A,B), (A,C), (B,C) give A positions 0 and 1, B 0 and 2, C 1 and 2, so each expects
    // two reads. The lists come out ascending, as the binary search in evictionVictim needs.
    std::map<std::uint64_t, std::vector<std::size_t>> positions;
    for (std::size_t i = 0; i < pairsInOrder.size(); ++i)
    {
        const auto [a, b] = pairsInOrder[i];
        positions[a].push_back (i);
        positions[b].push_back (i);
    }
    const std::lock_guard<std::mutex> guard (lock);
    for (const auto& [key, at] : positions)
    {
        expectedReads[key] = (int) at.size();
        forgetReadsOf (key);
    }
    pairPositions = std::move (positions);
    pairsStarted = 0;
}

void TrackFeatureCache::pairStarted (std::size_t index)
{
    const std::lock_guard<std::mutex> guard (lock);
    // The maximum guards against reports out of order: after index 4 the value is 5, and a late
    // index 3 leaves it there.
    pairsStarted = std::max (pairsStarted, index + 1);
}

void TrackFeatureCache::forgetExpectedReads()
{
    const std::lock_guard<std::mutex> guard (lock);
    expectedReads.clear();
    readsServed.clear();
    pairPositions.clear();
    pairsStarted = 0;
}

void TrackFeatureCache::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    entries.clear();
    useOrder.clear();
    expectedReads.clear();
    readsServed.clear();
    pairPositions.clear();
    pairsStarted = 0;
    bytes = peakBytes = 0;
    measured = reused = 0;
}

int TrackFeatureCache::countRead (const Key& key)
{
    if (expectedReads.count (key.contentKey) == 0)
        return 0;
    return ++readsServed[key];
}

void TrackFeatureCache::forgetReadsOf (std::uint64_t contentKey)
{
    // The smallest key this content can have. Keys sort by content first, so its windows follow
    // from here without a gap.
    const Key first{ contentKey, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int32_t>::min(),
                     -std::numeric_limits<double>::infinity() };
    auto it = readsServed.lower_bound (first);
    while (it != readsServed.end() && it->first.contentKey == contentKey)
        it = readsServed.erase (it);
}

int TrackFeatureCache::readsOf (const Key& key) const
{
    const auto it = readsServed.find (key);
    return it != readsServed.end() ? it->second : 0;
}

bool TrackFeatureCache::allReadsServed (const Key& key, const Entry& entry) const
{
    const auto it = expectedReads.find (key.contentKey);
    // An entry past its count is left out, or it would be erased at once instead of kept by recent
    // use.
    return !entry.pastCount && it != expectedReads.end() && readsOf (key) >= it->second;
}

void TrackFeatureCache::erase (std::map<Key, Entry>::iterator it)
{
    bytes -= it->second.bytes;
    // The list node goes first, because its iterator lives in the entry destroyed next.
    useOrder.erase (it->second.useAt);
    entries.erase (it);
}

void TrackFeatureCache::setBudgetBytes (std::size_t budgetBytes)
{
    const std::lock_guard<std::mutex> guard (lock);
    baseBudget = budgetBytes;
    evictToBudget();
}

std::size_t TrackFeatureCache::sessionBudgetBytes (std::size_t objects) noexcept
{
    constexpr std::size_t fromObjects = 32, toObjects = 64, perObject = std::size_t (20) << 20;
    // Clamping first keeps the unsigned difference from wrapping below 32 objects. For 40 objects
    // the result is 8 x 20 = 160 MiB.
    return perObject * (std::clamp (objects, fromObjects, toObjects) - fromObjects);
}

void TrackFeatureCache::budgetForSession (std::size_t objects)
{
    const std::lock_guard<std::mutex> guard (lock);
    sessionBudget = sessionBudgetBytes (objects);
    evictToBudget();
}

std::size_t TrackFeatureCache::objectsKept (std::int64_t samplesPerObject) const
{
    // At least one byte, to avoid dividing by zero. 240000 samples make 1560000 bytes, and the
    // default budget of 402653184 bytes divided by that, rounded up, gives 259.
    const auto perObject = std::max<std::size_t> ((std::size_t) (6.5 * (double) std::max<std::int64_t> (samplesPerObject, 0)), 1);
    const std::lock_guard<std::mutex> guard (lock);
    return std::max<std::size_t> ((budget() + perObject - 1) / perObject, 1);
}

TrackFeatureCache::Counts TrackFeatureCache::counts() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return { measured, reused, entries.size(), bytes, peakBytes };
}

std::map<TrackFeatureCache::Key, TrackFeatureCache::Entry>::iterator TrackFeatureCache::evictionVictim()
{
    // Content the pair order does not name, least recently used first.
    for (auto key = useOrder.rbegin(); key != useOrder.rend(); ++key)
        if (const auto it = entries.find (*key);
            it->second.bytes > 0 && (it->second.pastCount || pairPositions.count (key->contentKey) == 0))
            return it;

    // Then the entry read furthest ahead. Ranked by (a started pair is still
    // to read it, where its next pair starts, start): the largest goes.
    constexpr auto never = std::numeric_limits<std::size_t>::max();
    auto victim = entries.end();
    std::tuple<bool, std::size_t, std::int64_t> victimRank{};
    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        if (it->second.bytes == 0)
            continue;
        // This find cannot miss: the loop above has already returned any finished entry whose
        // content has no positions.
        const auto& at = pairPositions.find (it->first.contentKey)->second;
        // Positions 0, 2 and 5 with three pairs started give 2 here. A window read once is still
        // awaited and ranks low; one read twice has its next read at 5 and goes sooner.
        const auto started = (std::size_t) (std::lower_bound (at.begin(), at.end(), pairsStarted) - at.begin());
        const bool stillToRead = readsOf (it->first) < (int) started;
        const auto next = stillToRead ? 0 : started < at.size() ? at[started] : never;
        const auto rank = std::make_tuple (!stillToRead, next, it->first.start);
        if (victim == entries.end() || rank > victimRank)
        {
            victim = it;
            victimRank = rank;
        }
    }
    return victim;
}

void TrackFeatureCache::evictToBudget()
{
    while (bytes > budget())
    {
        const auto victim = evictionVictim();
        // Entries still being measured hold no bytes and are not offered as victims, so the end
        // iterator has to be caught before the erase.
        if (victim == entries.end())
            break;
        erase (victim);
    }
}

} // namespace kvn
