#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kvn::os
{

/** A read-write lock whose read side is only ever tried, for audio threads:
    a try is one atomic add (and one subtract when a writer is in), never
    allocates, never spins and never sleeps, however many threads read at
    once. Writers wait: for each other (a mutex) and for the readers inside
    to leave (yielding). A writer may enter again and may take the read side
    while it writes; a thread that holds the read side must not enter the
    write side.

    Any thread may try the read side; the write side is for threads that may
    wait (the message thread). */
class RealtimeReadWriteLock
{
public:
    RealtimeReadWriteLock() = default;
    RealtimeReadWriteLock (const RealtimeReadWriteLock&) = delete;
    RealtimeReadWriteLock& operator= (const RealtimeReadWriteLock&) = delete;

    /** True when the read side was taken (no writer in, or the caller is the writer). */
    bool tryEnterRead() const noexcept;
    /** Leaves a read side that tryEnterRead took. */
    void exitRead() const noexcept;

    /** Waits until no other writer and no reader is in. */
    void enterWrite();
    void exitWrite();

    /** Readers inside now (for tests). */
    int getNumReaders() const noexcept { return (int) (state.load() & ~writerBit); }

private:
    static constexpr std::uint32_t writerBit = 0x80000000u;

    bool isWriter() const noexcept { return writer.load (std::memory_order_relaxed) == std::this_thread::get_id(); }

    mutable std::atomic<std::uint32_t> state{ 0 };
    std::atomic<std::thread::id> writer{};
    /** The writer's own nesting and its reads inside; the writer thread only. */
    int writeDepth = 0;
    mutable int writerReads = 0;
    std::mutex writers;
};

} // namespace kvn::os
