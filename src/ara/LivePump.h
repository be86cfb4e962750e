#pragma once

#include "ara/DocumentController.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvn
{

/** Time between two turns of the live pump, ms (on the engine's millisecond counter). */
constexpr std::uint32_t livePumpPeriodMs = 20;

/** Heard play positions that wait in the pump while the model is busy;
    beyond this many separate ranges further ones are counted as lost. */
constexpr std::size_t livePumpPendingLimit = 4096;

/** The number of distinct analysis windows {start, end} in heard material
    over all target spans ([start, end) song samples): each span's heard part
    is cut by splitHeardWindows with pieces of at least one second
    (sampleRate samples), five-second windows in longer pieces and at most
    720 windows per span. Pure; any thread. */
std::int32_t heardCoverage (double sampleRate, const araLive::HeardMask& heard,
                            const std::vector<std::pair<std::int64_t, std::int64_t>>& targetSpans);

/** Heard time inside the needed spans, seconds: the summed positive
    intersections of every needed range with every heard range, divided by
    sampleRate; 0 when either list is empty or the rate is not positive. Pure; any thread. */
double heardSecondsWithin (double sampleRate, const araLive::HeardMask& heard,
                           const std::vector<std::pair<std::int64_t, std::int64_t>>& neededSpans);

/** The live-listening pump, the thread "korvane ara-live". Every 20 ms it
    takes what the playback renderers wrote into the engine's play-head ring
    and adds each position to the heard ranges of every running live session
    of the same rate (within 0.5 Hz), then recomputes each running session's
    heard windows, heard seconds and fraction and copies them into the
    track's state and the engine's per-track heard ranges.

    The ring is looked at before any lock: a turn with nothing new takes no
    lock. The ring is emptied without a lock (the pump is its only reader)
    and the sessions are written under a try of the engine's mainLock, so a
    long hold of the lock elsewhere delays the sessions but does not stop the
    ring from being emptied; positions wait in the pump meanwhile. Whatever
    the ring refused because it was full is counted and logged once per turn.
    Stopped (never killed) by its destructor, normally within one turn. */
class DocumentController::LivePump : public juce::Thread
{
public:
    explicit LivePump (DocumentController& owner);
    /** Signals the thread, wakes it and waits up to 5 s for it to end by
        itself; past that it logs and goes on waiting (it is never killed). */
    ~LivePump() override;

    /** Turns until the thread is asked to exit. */
    void run() override;

    /** One turn, inside the guard "live pump". The pump thread; a test may
        call it on its own thread while the thread is not running. */
    void runTurn();

    /** Turns completed so far. Any thread. */
    std::uint32_t getTurnCount() const noexcept { return turns.load(); }

    DocumentController& owner;

private:
    struct PendingHeard
    {
        std::int64_t start = 0;
        std::int64_t length = 0;
        double sampleRate = 0.0;
    };

    void turn();
    void takeFromRing();
    /** Adds the waiting positions to the sessions and refreshes them. Caller holds mainLock. */
    void feedSessions();
    /** Waits until livePumpPeriodMs have passed on the engine's counter since
        start, or the thread is to exit. */
    void waitForNextTurn (std::uint32_t start);

    /** Pump thread only. */
    std::vector<PendingHeard> pending;
    std::uint32_t droppedSeen = 0;
    std::uint32_t lostHere = 0;
    std::atomic<std::uint32_t> turns{ 0 };
};

} // namespace kvn
