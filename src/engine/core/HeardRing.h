#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace kvn
{

/** One play position reported by a playback renderer: where a block started
    (samples), how long it was (samples) and at which sample rate it played. */
struct HeardEntry
{
    std::int64_t position = 0;
    std::int32_t blockLength = 0;
    double sampleRate = 48000.0;
};

/** The 128-entry ring through which the playback renderers tell the live
    pump what was heard. Every renderer (one per plug-in instance, each on its
    own audio thread) writes without a lock; one reader drains it.

    A writer claims the next write index by compare-exchange while fewer than
    128 entries are unread, fills the claimed slot and then publishes the
    slot's sequence number, so entries are complete before the reader may
    take them and two writers never share a slot. When the ring is full an
    entry is dropped; an entry is never overwritten before it was read. */
class HeardRing
{
public:
    static constexpr std::uint32_t capacity = 128;

    /** Adds an entry unless the ring is full; true when it was taken.
        Any thread, audio threads included: no lock, no allocation. */
    bool push (const HeardEntry& entry) noexcept;

    /** Hands every entry that is complete to visit, oldest first, and stops
        at the first claimed slot whose writer has not finished yet (it is
        taken by the next drain). One reader at a time (the live pump is the
        ring's only reader). Returns the number of entries handed on. */
    template <typename Visitor>
    int drain (Visitor&& visit)
    {
        int count = 0;
        for (;;)
        {
            const auto read = readCount.load (std::memory_order_relaxed);
            auto& slot = slots[read & (capacity - 1)];
            if (slot.sequence.load (std::memory_order_acquire) != read + 1)
                return count;
            const HeardEntry entry{ slot.position.load (std::memory_order_relaxed), slot.blockLength.load (std::memory_order_relaxed),
                                    slot.sampleRate.load (std::memory_order_relaxed) };
            readCount.store (read + 1, std::memory_order_release);
            visit (entry);
            ++count;
        }
    }

    /** Free-running counts of claimed and of drained entries. Any thread. */
    std::uint32_t writeCountNow() const noexcept { return writeCount.load(); }
    std::uint32_t readCountNow() const noexcept { return readCount.load(); }
    /** Free-running count of entries refused because the ring was full. Any thread. */
    std::uint32_t droppedCountNow() const noexcept { return droppedCount.load(); }

private:
    struct Slot
    {
        /** index + 1 once the entry with that free-running index is complete. */
        std::atomic<std::uint32_t> sequence{ 0 };
        std::atomic<std::int64_t> position{ 0 };
        std::atomic<std::int32_t> blockLength{ 0 };
        std::atomic<double> sampleRate{ 48000.0 };
    };

    std::array<Slot, capacity> slots;
    std::atomic<std::uint32_t> writeCount{ 0 };
    std::atomic<std::uint32_t> readCount{ 0 };
    std::atomic<std::uint32_t> droppedCount{ 0 };
};

} // namespace kvn
