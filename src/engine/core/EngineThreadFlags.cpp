/*
 * Holds each thread's own stop pointer and regroup flag; nested scopes put earlier pointers back
 * in reverse order of construction.
 */
#include "engine/core/EngineThreadFlags.h"

namespace kvn
{

thread_local const std::atomic<bool>* threadStopFlag = nullptr;
thread_local bool threadInInstantRegroup = false;

ScopedThreadStopFlag::ScopedThreadStopFlag (const std::atomic<bool>* flag) noexcept
    : previous (threadStopFlag)
{
    threadStopFlag = flag;
}

ScopedThreadStopFlag::~ScopedThreadStopFlag()
{
    threadStopFlag = previous;
}

} // namespace kvn
