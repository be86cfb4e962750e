#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kvn::test
{

/** Holds a lock on another thread, as the engine thread holds the main lock
    through an analysis step, until the holder is destroyed. */
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere (juce::CriticalSection& lock)
    {
        holder = std::thread (
            [this, &lock]
            {
                const juce::ScopedLock held (lock);
                {
                    const std::lock_guard<std::mutex> guard (mutex);
                    taken = true;
                }
                changed.notify_all();
                std::unique_lock<std::mutex> guard (mutex);
                changed.wait (guard, [this] { return released; });
            });
        std::unique_lock<std::mutex> guard (mutex);
        changed.wait (guard, [this] { return taken; });
    }

    ~LockHeldElsewhere()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            released = true;
        }
        changed.notify_all();
        holder.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool taken = false, released = false;
    std::thread holder;
};

} // namespace kvn::test
