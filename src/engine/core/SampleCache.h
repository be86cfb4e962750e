#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace kvn
{

/** Samples read for the pair work, keyed by content so that copies of the
    same material share entries, and bounded in bytes: when an insert takes
    the cache past its budget the least recently used entries go first. A
    block larger than the whole budget is not kept. No lock of its own: the
    engine guards it with its sample-cache lock, never held across a read. */
class SampleCache
{
public:
    /** Content key of the object, start in its audio source and length, samples. */
    struct Key
    {
        std::uint64_t contentKey = 0;
        std::int64_t start = 0;
        std::int32_t length = 0;

        bool operator<(const Key& o) const noexcept
        {
            return std::tie (contentKey, start, length) < std::tie (o.contentKey, o.start, o.length);
        }
    };

    /** 256 MiB: a few hundred five-second windows at 48 kHz. */
    static constexpr std::size_t defaultBudgetBytes = std::size_t (256) << 20;

    explicit SampleCache (std::size_t budgetBytes = defaultBudgetBytes);

    /** The shared, unchanging samples of an entry, marked most recently
        used; null when the key is absent. Holding the pointer keeps the
        samples alive after an eviction, so the caller reads them after it
        has released its lock. */
    std::shared_ptr<const std::vector<float>> find (const Key& key);

    /** Adds or replaces the entry, then evicts least recently used entries
        until the cache is within its budget. */
    void insert (const Key& key, std::shared_ptr<const std::vector<float>> samples);

    /** Drops every entry (after a pass, so the memory does not outlive it). */
    void clear() noexcept;

    /** Changes the budget, evicting at once when the cache is now too large. */
    void setBudgetBytes (std::size_t budgetBytes);

    std::size_t sizeBytes() const noexcept { return bytes; }
    std::size_t budgetBytes() const noexcept { return budget; }
    std::size_t size() const noexcept { return entries.size(); }
    bool contains (const Key& key) const { return entries.count (key) != 0; }

private:
    struct Entry
    {
        std::shared_ptr<const std::vector<float>> samples;
        std::list<Key>::iterator useAt;
    };

    void evictToBudget();

    std::map<Key, Entry> entries;
    /** Most recently used first. */
    std::list<Key> useOrder;
    std::size_t bytes = 0;
    std::size_t budget;
};

} // namespace kvn
