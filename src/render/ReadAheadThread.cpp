/*
 * Runs one background loop that fills the readers' rings and does the head work between sleeps.
 * Each pass tries urgent blocks first and goes on to the heads and then the remaining blocks only
 * when nothing urgent was read. A semaphore ends the sleep early, and a wake given while the loop
 * is busy stays pending, so the next sleep returns at once.
 */
#include "render/ReadAheadThread.h"

#include "render/ReadAheadReader.h"
#include "shell/Guard.h"
#include "shell/Log.h"

#include <cerrno>
#include <ctime>

namespace kvn
{

void WakeSignal::signal() noexcept
{
    // One pending wake is enough: the sleeper looks at every reader when it wakes.
    int value = 0;
    if (sem_getvalue (&semaphore, &value) == 0 && value > 0)
        return;
    sem_post (&semaphore);
}

void WakeSignal::wait (int milliseconds) noexcept
{
    // sem_timedwait takes an absolute CLOCK_REALTIME time, so a retry after EINTR keeps the same
    // deadline. Nanoseconds must stay below one second: 1500 ms from 10.7 s gives 11 s + 1.2e9 ns,
    // carried to 12.2 s.
    timespec until{};
    clock_gettime (CLOCK_REALTIME, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += (long) (milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L)
    {
        ++until.tv_sec;
        until.tv_nsec -= 1000000000L;
    }
    while (sem_timedwait (&semaphore, &until) != 0 && errno == EINTR)
    {
    }
}

//==============================================================================
ReadAheadThread::ReadAheadThread (HeadWork work)
    : juce::Thread ("korvane read-ahead")
    , headWork (std::move (work))
{
}

ReadAheadThread::~ReadAheadThread()
{
    // run() uses the members, so the thread must end before they are destroyed.
    stop();
}

void ReadAheadThread::start()
{
    if (!isThreadRunning())
        startThread();
}

void ReadAheadThread::stop()
{
    if (!isThreadRunning())
        return;
    signalThreadShouldExit();
    // Ends a sleep that could otherwise last up to 500 ms before the exit flag is seen.
    signal.signal();
    // The thread looks at the exit flag between reads; a host read that
    // hangs is waited for, never killed in the middle.
    if (!waitForThreadToExit (5000))
    {
        logLine ("renderer: read-ahead thread still in a host read after 5 s, waiting for it");
        waitForThreadToExit (-1);
    }
}

void ReadAheadThread::addReader (ReadAheadReader& reader)
{
    {
        const std::lock_guard lock (readersLock);
        if (std::find (readers.begin(), readers.end(), &reader) == readers.end())
            readers.push_back (&reader);
    }
    wake();
}

void ReadAheadThread::removeReader (ReadAheadReader& reader)
{
    const std::lock_guard lock (readersLock);
    readers.erase (std::remove (readers.begin(), readers.end(), &reader), readers.end());
}

bool ReadAheadThread::fillReaders (bool urgentOnly)
{
    bool any = false;
    // Held across the reads, so removeReader returns only once no pass can still be using the
    // reader.
    const std::lock_guard lock (readersLock);
    for (auto* reader : readers)
    {
        if (threadShouldExit())
            break;
        // The call stands left of the ||, so one reader's success does not skip the others.
        any = reader->readNextBlock (urgentOnly) || any;
    }
    return any;
}

void ReadAheadThread::run()
{
    while (!threadShouldExit())
    {
        int rest = 500;
        guarded ("read-ahead",
                 [&]
                 {
                     // What plays next first, then the region heads, then the rest of the rings.
                     if (fillReaders (true))
                         rest = 0;
                     else
                     {
                         const int headWait = headWork ? headWork() : 500;
                         if (headWait == 0 || fillReaders (false))
                             rest = 0;
                         else
                             rest = std::min (rest, std::max (1, headWait));
                     }
                 });
        if (rest > 0 && !threadShouldExit())
            signal.wait (rest);
    }
}

} // namespace kvn
