/*
 * Keeps a map of samples and a recency list in step: each entry stores its place in the list, so
 * find and insert need not search it, and bytes follows both.
 */
#include "engine/core/SampleCache.h"

namespace kvn
{

SampleCache::SampleCache (std::size_t budgetBytes)
    : budget (budgetBytes)
{
}

std::shared_ptr<const std::vector<float>> SampleCache::find (const Key& key)
{
    const auto it = entries.find (key);
    if (it == entries.end())
        return nullptr;
    // Splicing moves the node without copying it, so the stored useAt stays valid.
    useOrder.splice (useOrder.begin(), useOrder, it->second.useAt);
    return it->second.samples;
}

void SampleCache::insert (const Key& key, std::shared_ptr<const std::vector<float>> samples)
{
    if (samples == nullptr)
        return;
    const std::size_t newBytes = samples->size() * sizeof (float);
    if (auto it = entries.find (key); it != entries.end())
    {
        // The old block goes before the size check, so an oversized replacement leaves the key
        // absent.
        bytes -= it->second.samples->size() * sizeof (float);
        useOrder.erase (it->second.useAt);
        entries.erase (it);
    }
    if (newBytes > budget)
        return;
    useOrder.push_front (key);
    entries.emplace (key, Entry{ std::move (samples), useOrder.begin() });
    bytes += newBytes;
    evictToBudget();
}

void SampleCache::clear() noexcept
{
    entries.clear();
    useOrder.clear();
    bytes = 0;
}

void SampleCache::setBudgetBytes (std::size_t budgetBytes)
{
    budget = budgetBytes;
    evictToBudget();
}

void SampleCache::evictToBudget()
{
    while (bytes > budget && !useOrder.empty())
    {
        // The key is read from the list, so its node is removed last.
        const auto it = entries.find (useOrder.back());
        bytes -= it->second.samples->size() * sizeof (float);
        entries.erase (it);
        useOrder.pop_back();
    }
}

} // namespace kvn
