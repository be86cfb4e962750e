#include "engine/core/TrackFeatureCache.h"

namespace kvn
{

TrackFeatureCache::TrackFeatureCache (std::size_t budgetBytes)
    : budget (budgetBytes)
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
            useOrder.splice (useOrder.begin(), useOrder, it->second.useAt);
            running = it->second.features;
            ++reused;
            ++it->second.reads;
            // The last expected read: the entry has done its work. One
            // still being measured goes when its measurement is done.
            if (it->second.bytes > 0 && allReadsServed (key, it->second))
                erase (it);
        }
        else
        {
            serial = ++nextSerial;
            useOrder.push_front (key);
            entries.emplace (key, Entry{ promise.get_future().share(), 0, serial, useOrder.begin(), 1 });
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
    promise.set_value (made);

    const std::lock_guard<std::mutex> guard (lock);
    const auto it = entries.find (key);
    if (it == entries.end() || it->second.serial != serial)
        return made; // cleared or evicted meanwhile
    const auto size = made != nullptr ? made->sizeBytes() : 0;
    if (made == nullptr || size > budget || allReadsServed (key, it->second))
    {
        erase (it);
        return made;
    }
    it->second.bytes = size;
    bytes += size;
    evictToBudget();
    return made;
}

void TrackFeatureCache::expectReads (std::uint64_t contentKey, int reads)
{
    const std::lock_guard<std::mutex> guard (lock);
    expectedReads[contentKey] = reads;
}

void TrackFeatureCache::forgetExpectedReads()
{
    const std::lock_guard<std::mutex> guard (lock);
    expectedReads.clear();
}

void TrackFeatureCache::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    entries.clear();
    useOrder.clear();
    expectedReads.clear();
    bytes = 0;
    measured = reused = 0;
}

bool TrackFeatureCache::allReadsServed (const Key& key, const Entry& entry) const
{
    const auto it = expectedReads.find (key.contentKey);
    return it != expectedReads.end() && entry.reads >= it->second;
}

void TrackFeatureCache::erase (std::map<Key, Entry>::iterator it)
{
    bytes -= it->second.bytes;
    useOrder.erase (it->second.useAt);
    entries.erase (it);
}

void TrackFeatureCache::setBudgetBytes (std::size_t budgetBytes)
{
    const std::lock_guard<std::mutex> guard (lock);
    budget = budgetBytes;
    evictToBudget();
}

TrackFeatureCache::Counts TrackFeatureCache::counts() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return { measured, reused, entries.size(), bytes };
}

void TrackFeatureCache::evictToBudget()
{
    while (bytes > budget && !useOrder.empty())
    {
        erase (entries.find (useOrder.back()));
    }
}

} // namespace kvn
