#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace kvn
{

struct PhaseFir;

/** Filters the audio thread lets go of, kept until the message thread frees
    them: the audio thread moves a pointer in (no lock, no allocation, never
    the last release), the message thread empties the slots. */
class RetireQueue
{
public:
    static constexpr std::uint32_t capacity = 512;

    /** Audio thread. False when full: the caller must keep the pointer. */
    bool push (std::shared_ptr<const PhaseFir>& fir) noexcept
    {
        const auto write = writeCount.load (std::memory_order_relaxed);
        if (write - readCount.load (std::memory_order_acquire) >= capacity)
            return false;
        slots[write % capacity] = std::move (fir);
        writeCount.store (write + 1, std::memory_order_release);
        return true;
    }

    /** Slots free for pushes. Audio thread. */
    std::uint32_t room() const noexcept
    {
        return capacity - (writeCount.load (std::memory_order_relaxed) - readCount.load (std::memory_order_acquire));
    }

    /** Frees everything pushed so far. Message thread; returns the count. */
    int drain()
    {
        int count = 0;
        for (;;)
        {
            const auto read = readCount.load (std::memory_order_relaxed);
            if (read == writeCount.load (std::memory_order_acquire))
                return count;
            slots[read % capacity].reset();
            readCount.store (read + 1, std::memory_order_release);
            ++count;
        }
    }

private:
    std::array<std::shared_ptr<const PhaseFir>, capacity> slots;
    std::atomic<std::uint32_t> writeCount{ 0 };
    std::atomic<std::uint32_t> readCount{ 0 };
};

} // namespace kvn
