#pragma once

#include "engine/core/PairCacheEntry.h"

#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvn
{

/** A pair cache: a map from pair key to measurement that counts the times
    entries left it. An index of pointers into the map stays valid for as
    long as removals() and size() are what they were when it was made: a
    node is never moved, an insertion grows the size and everything that
    takes entries out (erase, clear, extract, assignment, swap) counts here.
    Removing through a reference to the plain map (std::erase_if on it, for
    one) bypasses the count, so the cache is never handed on as one to code
    that removes.

    It also keeps a log of the keys it was given to store, write or remove
    through its own calls, so that whoever derived something from some of
    its entries can tell which entries changed since (visitChangesSince);
    whoever changes an entry through an iterator or a reference it kept
    says so with noteChanged. A change that names no entry (clear,
    assignment, swap, a range erased) or one past what the log holds ends
    the log there. Guarded by the lock of whoever keeps the cache. */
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
        other.forgetChanges();
    }

    PairCacheMap& operator= (const PairCacheMap& other)
    {
        Base::operator= (other);
        ++removalCount;
        forgetChanges();
        return *this;
    }
    PairCacheMap& operator= (PairCacheMap&& other) noexcept
    {
        Base::operator= (std::move (other));
        ++removalCount;
        ++other.removalCount;
        forgetChanges();
        other.forgetChanges();
        return *this;
    }

    /** Times entries were taken out (or the whole map replaced). */
    std::uint64_t removals() const noexcept { return removalCount; }
    /** Times an entry was stored or given out to be written through the
        map's own calls (operator[], at, the insertions and emplacements).
        An entry changed through an iterator is not counted here: whoever
        changes one so raises the engine's pairCacheEdits and tells the map
        with noteChanged. */
    std::uint64_t writes() const noexcept { return writeCount; }

    /** The count of changes the log has seen: a mark to hand to
        visitChangesSince later. */
    std::uint64_t changeMark() const noexcept { return changeCount; }
    /** Calls visit (key) for every key stored, written or removed since
        mark was taken, in order, repeats included; false (nothing visited)
        when the log no longer reaches back to mark: a change since then
        named no entry, or more changes came than the log holds. */
    template <typename Visit>
    bool visitChangesSince (std::uint64_t mark, Visit&& visit) const
    {
        if (mark < logStart || mark > changeCount)
            return false;
        for (auto i = (std::size_t) (mark - logStart); i < changeLog.size(); ++i)
            visit (changeLog[i]);
        return true;
    }
    /** Logs a change made to the entry of key through an iterator or a reference. */
    void noteChanged (const key_type& key) { logChange (key); }

    PairCacheEntry& operator[] (const key_type& key) { return ++writeCount, logChange (key), Base::operator[] (key); }
    PairCacheEntry& operator[] (key_type&& key) { return ++writeCount, logChange (key), Base::operator[] (std::move (key)); }
    PairCacheEntry& at (const key_type& key) { return ++writeCount, logChange (key), Base::at (key); }
    const PairCacheEntry& at (const key_type& key) const { return Base::at (key); }
    template <typename... Args>
    auto insert (Args&&... args)
    {
        ++writeCount;
        return logResult (Base::insert (std::forward<Args> (args)...));
    }
    auto insert (const typename Base::value_type& value) { return ++writeCount, logChange (value.first), Base::insert (value); }
    template <typename K, typename... Args>
    auto insert_or_assign (K&& key, Args&&... args)
    {
        ++writeCount;
        return logResult (Base::insert_or_assign (std::forward<K> (key), std::forward<Args> (args)...));
    }
    template <typename K, typename... Args>
    auto try_emplace (K&& key, Args&&... args)
    {
        ++writeCount;
        return logResult (Base::try_emplace (std::forward<K> (key), std::forward<Args> (args)...));
    }
    template <typename... Args>
    auto emplace (Args&&... args)
    {
        ++writeCount;
        return logResult (Base::emplace (std::forward<Args> (args)...));
    }
    template <typename... Args>
    auto emplace_hint (Args&&... args)
    {
        ++writeCount;
        return logResult (Base::emplace_hint (std::forward<Args> (args)...));
    }

    iterator erase (iterator it) { return ++removalCount, logChange (it->first), Base::erase (it); }
    iterator erase (const_iterator it) { return ++removalCount, logChange (it->first), Base::erase (it); }
    iterator erase (const_iterator first, const_iterator last) { return ++removalCount, forgetChanges(), Base::erase (first, last); }
    size_type erase (const key_type& key) { return ++removalCount, logChange (key), Base::erase (key); }
    void clear() noexcept { ++removalCount, forgetChanges(), Base::clear(); }
    typename Base::node_type extract (const_iterator it) { return ++removalCount, logChange (it->first), Base::extract (it); }
    typename Base::node_type extract (const key_type& key) { return ++removalCount, logChange (key), Base::extract (key); }
    void swap (PairCacheMap& other) noexcept
    {
        Base::swap (other);
        ++removalCount;
        ++other.removalCount;
        forgetChanges();
        other.forgetChanges();
    }
    template <typename Other>
    void merge (Other&&) = delete;

private:
    /** The most changes the log keeps: more than a regroup would gain from
        looking at one by one, and few enough to cost nothing beside a
        measurement. */
    static constexpr std::size_t maxLogged = 4096;

    void logChange (const key_type& key) noexcept
    {
        ++changeCount;
        if (changeLog.size() >= maxLogged)
        {
            forgetChangesUpTo (changeCount);
            return;
        }
        try
        {
            changeLog.push_back (key);
        }
        catch (...)
        {
            forgetChangesUpTo (changeCount);
        }
    }
    /** A change that names no entry: the log starts again after it. */
    void forgetChanges() noexcept { forgetChangesUpTo (++changeCount); }
    void forgetChangesUpTo (std::uint64_t last) noexcept
    {
        changeLog.clear();
        logStart = last;
    }
    /** Logs the key of the entry an insertion or emplacement returns. */
    template <typename Result>
    Result logResult (Result&& result)
    {
        if constexpr (std::is_same_v<std::decay_t<Result>, iterator>)
            logChange (result->first);
        else if constexpr (requires { result.first->first; })
            logChange (result.first->first);
        else if constexpr (requires { result.position->first; })
            logChange (result.position->first);
        else
            forgetChanges();
        return std::forward<Result> (result);
    }

    std::uint64_t removalCount = 0;
    std::uint64_t writeCount = 0;
    /** Changes seen; changeLog[k] is change logStart + k + 1. */
    std::uint64_t changeCount = 0;
    std::uint64_t logStart = 0;
    std::vector<key_type> changeLog;
};

} // namespace kvn
