#include "ara/LivePump.h"

#include "engine/core/AudioReading.h"
#include "platform/os/Clock.h"
#include "shell/Guard.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kvn
{
namespace
{
constexpr int maxWindowsPerSpan = 720;
constexpr double rateTolerance = 0.5;
constexpr int stopBoundMs = 5000;
} // namespace

std::int32_t heardCoverage (double sampleRate, const araLive::HeardMask& heard,
                            const std::vector<std::pair<std::int64_t, std::int64_t>>& targetSpans)
{
    std::set<std::pair<std::int64_t, std::int64_t>> distinct;
    for (const auto& [start, end] : targetSpans)
        for (const auto& [windowStart, length] : splitHeardWindows (start, end, sampleRate, heard, maxWindowsPerSpan))
            distinct.emplace (windowStart, windowStart + length);
    return (std::int32_t) distinct.size();
}

double heardSecondsWithin (double sampleRate, const araLive::HeardMask& heard,
                           const std::vector<std::pair<std::int64_t, std::int64_t>>& neededSpans)
{
    if (!(sampleRate > 0.0) || heard.ranges.empty() || neededSpans.empty())
        return 0.0;
    double samples = 0.0;
    for (const auto& [needStart, needEnd] : neededSpans)
        for (const auto& [heardStart, heardEnd] : heard.ranges)
        {
            const auto overlap = std::min (needEnd, heardEnd) - std::max (needStart, heardStart);
            if (overlap > 0)
                samples += (double) overlap;
        }
    return samples / sampleRate;
}

//==============================================================================
DocumentController::LivePump::LivePump (DocumentController& o)
    : juce::Thread ("korvane ara-live")
    , owner (o)
{
    pending.reserve (64);
}

DocumentController::LivePump::~LivePump()
{
    signalThreadShouldExit();
    notify();
    if (!waitForThreadToExit (stopBoundMs))
    {
        // A turn is short, so this is a pump stuck inside the host's or the
        // model's locks. Killing it could leave a lock held and freeing it
        // under the running thread would crash the host: wait for it.
        logLine ("live-in-ara: the live pump did not end within 5 s - waiting for it");
        waitForThreadToExit (-1);
    }
}

void DocumentController::LivePump::run()
{
    while (!threadShouldExit())
    {
        // The period runs from the start of the turn: a clock step that comes
        // once the turn is counted, however late this thread gets to its
        // wait, then ends that wait.
        const auto turnStart = os::millisecondCounter();
        runTurn();
        waitForNextTurn (turnStart);
    }
}

void DocumentController::LivePump::runTurn()
{
    guarded ("live pump", [this] { turn(); });
    ++turns;
}

void DocumentController::LivePump::waitForNextTurn (std::uint32_t start)
{
    // The period is measured on the engine's counter so that a test clock
    // drives it; with the real clock this is one wait of 20 ms. An early
    // wake (shutdown, or a test that moved its clock) ends the wait.
    while (!threadShouldExit())
    {
        const auto elapsed = (std::uint32_t) (os::millisecondCounter() - start);
        if (elapsed >= livePumpPeriodMs)
            return;
        wait ((int) (livePumpPeriodMs - elapsed));
    }
}

void DocumentController::LivePump::turn()
{
    auto& engine = owner.engine;
    auto& ring = engine.heardRing;

    // Losses are counted where they happen (the renderers' pushes into a full
    // ring, the pump's own limit while the model stays busy) and said once per turn.
    const auto dropped = ring.droppedCountNow();
    if (dropped != droppedSeen)
    {
        logLine ("live-in-ara: play-head ring full - " + juce::String ((std::uint32_t) (dropped - droppedSeen)) + " heard block(s) lost");
        droppedSeen = dropped;
    }
    if (lostHere > 0)
    {
        logLine ("live-in-ara: model busy - " + juce::String (lostHere) + " heard block(s) lost");
        lostHere = 0;
    }

    // Nothing new and nothing waiting: no lock at all.
    if (ring.readCountNow() == ring.writeCountNow() && pending.empty())
        return;

    takeFromRing();
    if (pending.empty())
        return;

    const juce::ScopedTryLock lock (engine.mainLock);
    if (!lock.isLocked())
        return; // the positions wait for the next turn
    feedSessions();
}

void DocumentController::LivePump::takeFromRing()
{
    owner.engine.drainHeard (
        [this] (const HeardEntry& entry)
        {
            // Consecutive blocks of one rate become one range: the masks end up
            // the same, and a long wait for the lock keeps only a few ranges.
            if (!pending.empty())
            {
                auto& last = pending.back();
                if (last.sampleRate == entry.sampleRate && last.start + last.length == entry.position && entry.blockLength > 0)
                {
                    last.length += entry.blockLength;
                    return;
                }
            }
            if (pending.size() >= livePumpPendingLimit)
            {
                ++lostHere;
                return;
            }
            pending.push_back ({ entry.position, entry.blockLength, entry.sampleRate });
        });
}

void DocumentController::LivePump::feedSessions()
{
    auto& engine = owner.engine;
    const auto waiting = std::exchange (pending, {});
    pending.reserve (64);

    bool heardSomething = false;
    const auto nowMs = os::highResolutionMilliseconds();
    for (const auto& heard : waiting)
        for (auto& [track, session] : engine.liveSessions)
            if (session != nullptr && session->state == 1 && std::abs (session->sampleRate - heard.sampleRate) < rateTolerance)
            {
                session->heard.add (heard.start, heard.length);
                session->lastHeardMs = nowMs;
                heardSomething = true;
            }

    if (!heardSomething)
        return;

    for (auto& [track, session] : engine.liveSessions)
    {
        if (session == nullptr || session->state != 1)
            continue;
        auto& s = *session;
        s.heardWindows = heardCoverage (s.sampleRate, s.heard, s.targetSpans);
        s.heardSeconds = heardSecondsWithin (s.sampleRate, s.heard, s.neededSpans);
        s.heardFraction = s.neededSeconds > 0.0 ? std::min (s.heardSeconds / s.neededSeconds, 1.0) : 0.0;

        if (const auto it = engine.tracks.find (track); it != engine.tracks.end())
        {
            it->second.liveHeardWindows = s.heardWindows;
            it->second.liveSpanCount = (std::int32_t) s.spans.size();
        }
        engine.heardMasks[track] = s.heard;
    }
}

} // namespace kvn
