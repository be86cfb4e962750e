#pragma once

#include "dsp/TrackWindowFeatures.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace kvn
{

/** What a pair measurement computes from one track's window alone
    (TrackWindowFeatures), measured once per analysis and read by every pair
    the track is in. Keyed like the sample cache (content, start in the audio
    source, length) and by the rate, so copies of the same material share
    entries. A window asked for while another thread measures it waits for
    that measurement instead of making its own.

    Bounded in bytes: when a finished measurement takes the cache past its
    budget the entries read furthest ahead go first where the order of the
    pairs to come is known (expectPairs), else the least recently used ones
    (at 48 kHz a 5 s window
    holds 1.2 to 1.6 MB, more where it has many hits, so the default keeps
    250 to 320 windows, more while a large session's pairs run
    (budgetForSession): those that the
    pairs running side by side share, and many of those that the pairs
    started next read again; measuring a window again costs far more than
    keeping it). A window larger than the
    budget is measured and handed out but not kept. Entries handed out stay
    alive for their holders after an eviction.

    Any thread. One mutex of its own guards the entries, the read counts
    and the pair order; it is taken after
    any engine lock, never held while measuring, and no other lock is taken
    under it. */
class TrackFeatureCache
{
public:
    struct Key
    {
        std::uint64_t contentKey = 0; ///< content key of the samples (channel included)
        std::int64_t start = 0;       ///< first sample in the audio source
        std::int32_t length = 0;      ///< samples
        double sampleRate = 0.0;

        bool operator<(const Key& o) const noexcept
        {
            return std::tie (contentKey, start, length, sampleRate) < std::tie (o.contentKey, o.start, o.length, o.sampleRate);
        }
    };

    /** 384 MiB: 250 to 320 five-second windows at 48 kHz. */
    static constexpr std::size_t defaultBudgetBytes = std::size_t (384) << 20;

    explicit TrackFeatureCache (std::size_t budgetBytes = defaultBudgetBytes);

    /** The features of the `count` samples at `samples`, which are the samples
        of `key`: taken from the cache, or measured here (or by the thread
        already measuring them) and kept. Null only when the measurement
        failed (out of memory); the caller then measures on its own. */
    std::shared_ptr<const TrackWindowFeatures> featuresOf (const Key& key, const float* samples, std::size_t count);

    /** Says that each window of `contentKey` (channel included, as in Key)
        will be asked for `reads` times from now on, once by each pair that
        is still to read it: an entry goes as soon as its last read is
        served, and the windows of content that no further pair reads are
        handed out without being kept, so that the budget holds the windows
        that pairs share. Replaces an earlier count of the key; content
        without one is kept by recent use alone. A wrong count costs only
        time (a window measured again or kept until evicted), never a
        result. Any thread. */
    void expectReads (std::uint64_t contentKey, int reads);

    /** Says which pairs read their windows from now on, in the order they
        start (pairStarted): the two content keys (channel included, as in
        Key) of each, each pair reading every window of both once. Sets the
        expected reads of those keys as expectReads does, and when the
        budget is full the window whose next read lies furthest ahead goes
        first: of content whose started pairs have all read it, the one
        whose next pair starts last, its later windows first (a pair reads
        its windows from first to last); a window that a started pair is
        still to read goes only where nothing else is left. A cyclic walk
        over more windows than the budget holds thus keeps most of them
        instead of dropping each just before it is read again. Content the
        order does not name goes before any it names, by recent use. A
        wrong order costs only time, never a result. Any thread. */
    void expectPairs (const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairsInOrder);

    /** Says that the pair at `index` of the order given to expectPairs is
        starting to read (the pairs before it have started). Any thread. */
    void pairStarted (std::size_t index);

    /** Forgets every expected read count and pair order; the entries stay.
        Any thread. */
    void forgetExpectedReads();

    /** Drops every entry and every expected read count (after a pass, so
        the memory does not outlive it). Measurements under way finish for
        their callers and are not kept. */
    void clear();

    /** Changes the budget, evicting at once when the cache is now too large. */
    void setBudgetBytes (std::size_t budgetBytes);

    /** What a session of `objects` objects adds to the budget while its pairs
        run: nothing up to 32 objects, 20 MiB for each object beyond, at most
        640 MiB (64 objects and more; the default budget then holds some 700
        five-second windows at 48 kHz, against 250 to 320). A large session
        is given more memory, and its pairs share each window among more
        partners: with room for about four objects' windows a session of 64
        measured each window six times. */
    static std::size_t sessionBudgetBytes (std::size_t objects) noexcept;

    /** Adds sessionBudgetBytes (objects) to the budget set by the
        constructor or setBudgetBytes, in place of what an earlier call
        added; 0 takes it away again, evicting at once when the cache is
        then too large. Any thread. */
    void budgetForSession (std::size_t objects);

    /** About how many objects' windows the budget holds at once, the last of
        them in part, where each object's windows hold `samplesPerObject`
        samples in all: an estimate made before anything is measured (the
        features of a window hold about 6.5 bytes per sample, most of it the
        high band's float per sample). At least 1. Any thread. */
    std::size_t objectsKept (std::int64_t samplesPerObject) const;

    struct Counts
    {
        std::size_t measured = 0; ///< windows measured since the last clear
        std::size_t reused = 0;   ///< look-ups answered by an earlier or running measurement
        std::size_t entries = 0;
        std::size_t bytes = 0;
        std::size_t peakBytes = 0; ///< the most the kept entries held since the last clear
    };

    Counts counts() const;

private:
    using Features = std::shared_ptr<const TrackWindowFeatures>;

    struct Entry
    {
        std::shared_future<Features> features;
        std::size_t bytes = 0; ///< 0 while it is being measured
        std::uint64_t serial = 0;
        std::list<Key>::iterator useAt;
        /** Measured again after all the reads its content was said to
            have: kept by recent use alone. */
        bool pastCount = false;
    };

    void evictToBudget();
    /** The entry to evict first (lock held); end() when none holds bytes. */
    std::map<Key, Entry>::iterator evictionVictim();
    /** Counts a look-up of a key whose content has an expected read count
        and returns its look-ups so far; 0 for other content (lock held). */
    int countRead (const Key& key);
    int readsOf (const Key& key) const;
    /** Drops the look-ups counted of a content's windows (lock held). */
    void forgetReadsOf (std::uint64_t contentKey);
    /** True when the entry's reads are all served (lock held). */
    bool allReadsServed (const Key& key, const Entry& entry) const;
    void erase (std::map<Key, Entry>::iterator it);

    mutable std::mutex lock;
    std::map<Key, Entry> entries;
    std::list<Key> useOrder; ///< most recently used first
    std::size_t bytes = 0;
    std::size_t peakBytes = 0; ///< the most `bytes` held after an eviction, since the last clear
    std::size_t baseBudget;        ///< set by the constructor or setBudgetBytes
    std::size_t sessionBudget = 0; ///< added by budgetForSession
    /** The budget in force. Under `lock`. */
    std::size_t budget() const noexcept { return baseBudget + sessionBudget; }
    std::uint64_t nextSerial = 0;
    std::size_t measured = 0, reused = 0;
    std::map<std::uint64_t, int> expectedReads; ///< reads of each window, by content key
    /** Look-ups served of each window whose content has an expected count,
        the measuring ones included: kept apart from the entries, so that a
        window measured again after an eviction still goes after its last
        expected read. */
    std::map<Key, int> readsServed;
    /** Positions in the pair order that read each content key, ascending. */
    std::map<std::uint64_t, std::vector<std::size_t>> pairPositions;
    std::size_t pairsStarted = 0; ///< pairs of the order started so far
};

} // namespace kvn
