#pragma once

#include <atomic>

namespace kvn
{

/** The stop request that governs the calling thread's long reads. The engine
    thread and the engine's worker threads point it at the engine's stop flag
    when they start; on every other thread it is null and reads never stop
    early. */
extern thread_local const std::atomic<bool>* threadStopFlag;

/** Set on the engine thread around an instant regroup: pair look-ups made
    meanwhile never read audio. */
extern thread_local bool threadInInstantRegroup;

/** Points threadStopFlag at a flag for the lifetime of the object and puts
    the previous pointer back. */
class ScopedThreadStopFlag
{
public:
    explicit ScopedThreadStopFlag (const std::atomic<bool>* flag) noexcept;
    ~ScopedThreadStopFlag();

    ScopedThreadStopFlag (const ScopedThreadStopFlag&) = delete;
    ScopedThreadStopFlag& operator= (const ScopedThreadStopFlag&) = delete;

private:
    const std::atomic<bool>* previous;
};

} // namespace kvn
