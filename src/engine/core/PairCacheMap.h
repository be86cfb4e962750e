#pragma once

#include "engine/core/PairCacheEntry.h"

#include <cstdint>
#include <map>
#include <utility>

namespace kvn
{

/** A pair cache: a map from pair key to measurement that counts the times
    entries left it. An index of pointers into the map stays valid for as
    long as removals() and size() are what they were when it was made: a
    node is never moved, an insertion grows the size and everything that
    takes entries out (erase, clear, extract, assignment, swap) counts here.
    Removing through a reference to the plain map (std::erase_if on it, for
    one) bypasses the count, so the cache is never handed on as one to code
    that removes. Guarded by the lock of whoever keeps the cache. */
template <typename Key>
class PairCacheMap : public std::map<Key, PairCacheEntry>
{
public:
    using Base = std::map<Key, PairCacheEntry>;
    using typename Base::const_iterator;
    using typename Base::iterator;
    using typename Base::key_type;
    using typename Base::size_type;

    PairCacheMap() = default;
    PairCacheMap (const PairCacheMap& other)
        : Base (other)
    {
    }
    PairCacheMap (PairCacheMap&& other) noexcept
        : Base (std::move (other))
    {
        ++other.removalCount;
    }

    PairCacheMap& operator= (const PairCacheMap& other)
    {
        Base::operator= (other);
        ++removalCount;
        return *this;
    }
    PairCacheMap& operator= (PairCacheMap&& other) noexcept
    {
        Base::operator= (std::move (other));
        ++removalCount;
        ++other.removalCount;
        return *this;
    }

    /** Times entries were taken out (or the whole map replaced). */
    std::uint64_t removals() const noexcept { return removalCount; }

    iterator erase (iterator it) { return ++removalCount, Base::erase (it); }
    iterator erase (const_iterator it) { return ++removalCount, Base::erase (it); }
    iterator erase (const_iterator first, const_iterator last) { return ++removalCount, Base::erase (first, last); }
    size_type erase (const key_type& key) { return ++removalCount, Base::erase (key); }
    void clear() noexcept { ++removalCount, Base::clear(); }
    typename Base::node_type extract (const_iterator it) { return ++removalCount, Base::extract (it); }
    typename Base::node_type extract (const key_type& key) { return ++removalCount, Base::extract (key); }
    void swap (PairCacheMap& other) noexcept
    {
        Base::swap (other);
        ++removalCount;
        ++other.removalCount;
    }
    template <typename Other>
    void merge (Other&&) = delete;

private:
    std::uint64_t removalCount = 0;
};

} // namespace kvn
