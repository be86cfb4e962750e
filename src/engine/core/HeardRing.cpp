#include "engine/core/HeardRing.h"

namespace kvn
{

bool HeardRing::push (const HeardEntry& entry) noexcept
{
    auto write = writeCount.load (std::memory_order_relaxed);
    for (;;)
    {
        // The read count only grows, so a stale value can only make the ring
        // look fuller than it is: an entry may be dropped, never overwritten.
        const auto read = readCount.load (std::memory_order_acquire);
        if (write - read > capacity - 1)
        {
            droppedCount.fetch_add (1, std::memory_order_relaxed);
            return false;
        }
        if (writeCount.compare_exchange_weak (write, write + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            break;
    }

    auto& slot = slots[write & (capacity - 1)];
    slot.position.store (entry.position, std::memory_order_relaxed);
    slot.blockLength.store (entry.blockLength, std::memory_order_relaxed);
    slot.sampleRate.store (entry.sampleRate, std::memory_order_relaxed);
    slot.sequence.store (write + 1, std::memory_order_release);
    return true;
}

} // namespace kvn
