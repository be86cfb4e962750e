#pragma once

#include <juce_core/juce_core.h>

#include <semaphore.h>

#include <functional>
#include <mutex>
#include <vector>

namespace kvn
{

class ReadAheadReader;

/** A wake-up that any thread may give without waiting, allocating or taking a
    lock (a POSIX semaphore: its post is one atomic step and, only when the
    sleeper waits, one system call to wake it); one thread sleeps on it. */
class WakeSignal
{
public:
    WakeSignal() { sem_init (&semaphore, 0, 0); }
    ~WakeSignal() { sem_destroy (&semaphore); }
    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;

    /** Any thread, the audio thread included. */
    void signal() noexcept;
    /** The sleeping thread: returns when signalled or after the time (ms). */
    void wait (int milliseconds) noexcept;

private:
    sem_t semaphore;
};

/** The renderer's read-ahead thread ("korvane read-ahead"): it fills the
    rings of its readers at their play positions, serves the head reads, and
    sleeps until an audio thread moves a play position (a seek, a region
    start, a miss) or a head is queued, which wake it at once.

    Threads: readers are added and removed on the message thread (or the
    host's prepare thread); wake from any thread; the work runs on the
    thread itself. The reader list is guarded by a mutex that the audio
    thread never takes. */
class ReadAheadThread : private juce::Thread
{
public:
    /** The head reads' client: called on the thread, returns 0 while it has
        more to do, else the milliseconds it can wait. */
    using HeadWork = std::function<int()>;

    explicit ReadAheadThread (HeadWork headWork);
    ~ReadAheadThread() override;

    /** Starts the thread unless it runs. */
    void start();
    /** Stops it cleanly: it ends after the read in hand; no thread is ever
        killed. Waits as long as that takes, logging once after 5 s. */
    void stop();
    bool isRunning() const { return isThreadRunning(); }

    void addReader (ReadAheadReader& reader);
    /** After this returns the thread no longer touches the reader. */
    void removeReader (ReadAheadReader& reader);

    /** Any thread, the audio thread included. */
    void wake() noexcept { signal.signal(); }

private:
    void run() override;
    /** One block for every reader that needs one; true when any was read. */
    bool fillReaders (bool urgentOnly);

    HeadWork headWork;
    WakeSignal signal;
    std::mutex readersLock;
    std::vector<ReadAheadReader*> readers;
};

} // namespace kvn
