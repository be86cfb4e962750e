/*
 * Gives each track key one slot holding the largest peak raised since it was last taken. Both
 * raise and take go through slotOf, so whichever comes first claims the slot.
 */
#include "render/LevelMeters.h"

namespace kvn
{

LevelMeterSlot* LevelMeterBlock::slotOf (std::int64_t key) noexcept
{
    if (key == 0)
        return nullptr;
    for (;;)
    {
        LevelMeterSlot* freeSlot = nullptr;
        for (auto& slot : slots)
        {
            const auto k = slot.key.load (std::memory_order_acquire);
            if (k == key)
                return &slot;
            if (k == 0 && freeSlot == nullptr)
                freeSlot = &slot;
        }
        if (freeSlot == nullptr)
            return nullptr;
        std::int64_t expected = 0;
        if (freeSlot->key.compare_exchange_strong (expected, key, std::memory_order_acq_rel))
            return freeSlot;
        // The failed exchange left the winner's key in expected. If another thread claimed this
        // slot for the same key, both share it.
        if (expected == key)
            return freeSlot;
        // Another track took the free slot first: look again from the start.
    }
}

bool LevelMeterBlock::raise (std::int64_t key, float peak) noexcept
{
    auto* slot = slotOf (key);
    if (slot == nullptr)
        return false;
    auto seen = slot->peak.load (std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once the stored peak is at least as large.
    // A NaN peak compares false and is not stored.
    while (peak > seen && !slot->peak.compare_exchange_weak (seen, peak, std::memory_order_relaxed))
    {
    }
    return true;
}

float LevelMeterBlock::take (std::int64_t key) noexcept
{
    auto* slot = slotOf (key);
    return slot != nullptr ? slot->peak.exchange (0.0f, std::memory_order_relaxed) : 0.0f;
}

LevelMeterBlock& levelMeterBlock() noexcept
{
    static LevelMeterBlock block;
    return block;
}

} // namespace kvn
