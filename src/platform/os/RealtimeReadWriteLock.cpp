#include "platform/os/RealtimeReadWriteLock.h"

namespace kvn::os
{

bool RealtimeReadWriteLock::tryEnterRead() const noexcept
{
    if (isWriter())
    {
        ++writerReads;
        return true;
    }
    // Count in first, then look: a writer that set its bit meanwhile waits
    // for this count to go again, so a reader never waits for a writer.
    if ((state.fetch_add (1, std::memory_order_acquire) & writerBit) == 0)
        return true;
    state.fetch_sub (1, std::memory_order_release);
    return false;
}

void RealtimeReadWriteLock::exitRead() const noexcept
{
    if (isWriter() && writerReads > 0)
    {
        --writerReads;
        return;
    }
    state.fetch_sub (1, std::memory_order_release);
}

void RealtimeReadWriteLock::enterWrite()
{
    if (isWriter())
    {
        ++writeDepth;
        return;
    }
    writers.lock();
    writer.store (std::this_thread::get_id(), std::memory_order_relaxed);
    writeDepth = 1;
    state.fetch_or (writerBit, std::memory_order_acq_rel);
    // Readers hold the lock for one audio block at most.
    while ((state.load (std::memory_order_acquire) & ~writerBit) != 0)
        std::this_thread::yield();
}

void RealtimeReadWriteLock::exitWrite()
{
    if (!isWriter() || --writeDepth > 0)
        return;
    writer.store (std::thread::id{}, std::memory_order_relaxed);
    state.fetch_and (~writerBit, std::memory_order_release);
    writers.unlock();
}

} // namespace kvn::os
