#pragma once

#include "engine/core/EngineTestSupport.h"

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

/** An engine test whose tracks are made analysed members of groups. */
class ActionsTest : public EngineTest
{
protected:
    /** Makes a track an analysed member of an effective group among `shown` tracks. */
    TrackState& groupTrack (int index, int group, bool reference = false, int shown = 2)
    {
        const juce::ScopedLock lock (engine.mainLock);
        auto& t = engine.tracks[fakeTrack (index)];
        t.analysed = true;
        t.visibleTracks = shown;
        t.alignment.group = group;
        t.alignment.inGroup = group >= 0;
        t.alignment.isReference = reference;
        return t;
    }

    TrackSettings settingsOf (int index)
    {
        const juce::ScopedLock lock (engine.mainLock);
        return engine.tracks[fakeTrack (index)].settings;
    }
};

} // namespace kvn::test
