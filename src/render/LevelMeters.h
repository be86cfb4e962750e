#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace kvn
{

/** One track's meter level: the track's key (0 = free) and the largest
    output peak its renderers returned since the window last took it. */
struct LevelMeterSlot
{
    std::atomic<std::int64_t> key{ 0 };
    std::atomic<float> peak{ 0.0f };
};

/** The level meters of every track of the process, shared by all playback
    renderers (each raising its tracks' peaks from its own audio thread) and
    the window (taking the peaks every 16 ms). Lock-free: a slot is claimed
    for a key by a compare-exchange from 0 and is never given back; a peak is
    raised by a compare-exchange maximum and taken by an exchange with 0.
    Tracks beyond the 192 slots get no level. */
class LevelMeterBlock
{
public:
    static constexpr int slotCount = 192;

    /** Raises the track's peak to at least peak; false when the key is 0 or
        every slot belongs to other tracks. Any thread, never waits. */
    bool raise (std::int64_t key, float peak) noexcept;

    /** The track's peak since the last take, leaving 0 in its place (the
        slot is claimed as by raise); 0 when the key is 0 or no slot is left.
        Any thread, never waits (the window, every 16 ms). */
    float take (std::int64_t key) noexcept;

    /** The slot of the key, claimed from a free one when needed; null when none is left. */
    LevelMeterSlot* slotOf (std::int64_t key) noexcept;

private:
    std::array<LevelMeterSlot, slotCount> slots;
};

/** The one block of the process. */
LevelMeterBlock& levelMeterBlock() noexcept;

/** The meter key of a track (its region sequence): the pointer's value, 0 for none. */
inline std::int64_t levelMeterKey (const void* track) noexcept
{
    return (std::int64_t) reinterpret_cast<std::intptr_t> (track);
}

} // namespace kvn
