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
    /** Times an entry was stored or given out to be written through the
        map's own calls (operator[], at, the insertions and emplacements).
        An entry changed through an iterator is not counted here: whoever
        changes one so raises the engine's pairCacheEdits. */
    std::uint64_t writes() const noexcept { return writeCount; }

    PairCacheEntry& operator[] (const key_type& key) { return ++writeCount, Base::operator[] (key); }
    PairCacheEntry& operator[] (key_type&& key) { return ++writeCount, Base::operator[] (std::move (key)); }
    PairCacheEntry& at (const key_type& key) { return ++writeCount, Base::at (key); }
    const PairCacheEntry& at (const key_type& key) const { return Base::at (key); }
    template <typename... Args>
    auto insert (Args&&... args)
    {
        return ++writeCount, Base::insert (std::forward<Args> (args)...);
    }
    auto insert (const typename Base::value_type& value) { return ++writeCount, Base::insert (value); }
    template <typename... Args>
    auto insert_or_assign (Args&&... args)
    {
        return ++writeCount, Base::insert_or_assign (std::forward<Args> (args)...);
    }
    template <typename... Args>
    auto try_emplace (Args&&... args)
    {
        return ++writeCount, Base::try_emplace (std::forward<Args> (args)...);
    }
    template <typename... Args>
    auto emplace (Args&&... args)
    {
        return ++writeCount, Base::emplace (std::forward<Args> (args)...);
    }
    template <typename... Args>
    auto emplace_hint (Args&&... args)
    {
        return ++writeCount, Base::emplace_hint (std::forward<Args> (args)...);
    }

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
    std::uint64_t writeCount = 0;
};

} // namespace kvn
