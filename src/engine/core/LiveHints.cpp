/*
 * Measures, while a track is being listened to, how it lies against its partner track, using only
 * material already heard. Each call of liveHintStep copies what it needs from the listening
 * sessions under mainLock, then reads and measures audio without that lock. Progress stays in the
 * shared hint pairs, so later calls continue where this one stopped. When a session gained
 * windows, all its measured pairs are combined into one result, which is appended to the session's
 * history under the lock to judge its stability.
 */
#include "engine/core/AlignmentEngine.h"

#include "dsp/CombinePairResults.h"
#include "engine/core/AudioReading.h"
#include "engine/core/ModelSourceReader.h"

#include <algorithm>

namespace kvn
{
namespace
{
// At most this many windows per session and turn, so listening never keeps
// the thread from its other work for long.
constexpr int windowsPerTurn = 6;
// Limit handed to splitHeardWindows for one object pair; at six windows a turn, 720 windows would
// take at least 120 turns.
constexpr int maxHintWindows = 720;

/** The hints of a session: every pair of a loaded object on the track and
    one on the partner track at the same rate that share a stretch of at
    least one second. Caller holds mainLock. */
void buildHints (const std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects, LiveSession& session)
{
    // The stretch is split as if all of it had been heard, because the windows are laid out once;
    // what was really heard is checked before each window is measured.
    araLive::HeardMask everything;
    everything.allHeard = true;
    for (const auto& [regionA, a] : objects)
    {
        if (a.track != session.track || !a.loaded || a.audioSource == nullptr)
            continue;
        for (const auto& [regionB, b] : objects)
        {
            // The rates must agree because both sides are read with the same sample count and
            // measured at one rate.
            if (b.track != session.partnerTrack || !b.loaded || b.audioSource == nullptr || b.sampleRate != a.sampleRate)
                continue;
            // The common stretch runs from the later start to the earlier end: objects at 0 and
            // 240000, each 480000 long, share 240000 to 480000.
            auto windows = splitHeardWindows (std::max (a.position, b.position), std::min (a.position + a.length, b.position + b.length),
                                              a.sampleRate, everything, maxHintWindows);
            if (windows.empty())
                continue;
            auto hint = std::make_shared<LiveSession::HintPair>();
            hint->objectA = a;
            hint->objectB = b;
            // Sized before the move below, which takes the windows out of the local vector.
            hint->done.assign (windows.size(), 0);
            hint->windows = std::move (windows);
            session.hints.push_back (std::move (hint));
        }
    }
}

/** The heard snapshot holds the window whole within one of its ranges. */
bool heardWhole (const araLive::HeardMask& heard, std::int64_t start, std::int64_t length)
{
    if (heard.allHeard)
        return true;
    // One range must cover the window alone: with ranges 0-100 and 100-200, a window at 50 of
    // length 100 is refused.
    return std::any_of (heard.ranges.begin(), heard.ranges.end(),
                        [&] (const auto& range) { return range.first <= start && start + length <= range.second; });
}
} // namespace

void AlignmentEngine::liveHintStep()
{
    // What one session needs outside the lock. The shared pointers keep session and hints alive if
    // listening ends meanwhile, and heard is a snapshot, so material heard later waits for the
    // next call.
    struct KeptSession
    {
        std::shared_ptr<LiveSess> session;
        std::vector<std::shared_ptr<LiveSess::HintPair>> hints;
        araLive::HeardMask heard;
    };
    std::vector<KeptSession> kept;
    {
        const juce::ScopedLock lock (mainLock);
        for (const auto& [track, session] : liveSessions)
        {
            if (session == nullptr || session->state != 1 || session->lrOnly || session->partnerTrack == nullptr
                || session->heardWindows < 1)
                continue;
            if (!session->hintsBuilt)
            {
                // Set even if no pair is found, so the search over all object pairs is not
                // repeated on each call.
                session->hintsBuilt = true;
                buildHints (objects, *session);
            }
            kept.push_back ({ session, session->hints, session->heard });
        }
    }

    const auto stillListening = [this] (const LiveSess& session)
    {
        const juce::ScopedLock lock (mainLock);
        return session.state == 1;
    };

    for (auto& entry : kept)
    {
        int added = 0;
        for (auto& hint : entry.hints)
        {
            const auto& a = hint->objectA;
            const auto& b = hint->objectB;
            // The hints hold copies of the objects: the host may have removed
            // them (and destroyed their sources) since.
            const auto readerA = openModelSourceReader (*this, a).reader;
            const auto readerB = readerA != nullptr ? openModelSourceReader (*this, b).reader : nullptr;
            // No window is marked as tried here, so a later call can attempt this pair again.
            if (readerA == nullptr || readerB == nullptr)
                continue;

            std::vector<float> bufferA, bufferB;
            // The count of added windows runs across all hints of the session, so earlier hints
            // are served first.
            for (std::size_t l = 0; l < hint->windows.size() && added < windowsPerTurn; ++l)
            {
                if (hint->done[l] != 0)
                    continue;
                const auto [start, length] = hint->windows[l];
                if (!heardWhole (entry.heard, start, length))
                    continue;
                // Asked before the window is marked, so an interrupted one is not lost. Windows
                // already added stay in their hints and enter the next evaluation.
                if (threadShouldExit() || busy || !stillListening (*entry.session))
                    return;

                // Marked before reading, so a window that fails to read is not tried again; it
                // does not use up the turn's allowance either.
                hint->done[l] = 1;
                const auto count = (int) length;
                // Song positions become file positions: a window at 240000 in an object placed at
                // 96000 with fileStart 48000 is read from 192000.
                if (readBlocks (*readerA, start - a.position + a.fileStart, count, &bufferA, nullptr, nullptr)
                    && readBlocks (*readerB, start - b.position + b.fileStart, count, &bufferB, nullptr, nullptr))
                {
                    hint->state.addWindow (bufferA.data(), bufferB.data(), (std::size_t) count, a.sampleRate);
                    ++hint->windowsAdded;
                    ++added;
                }
            }
        }
        // Without new windows the evaluation would only repeat the last one and add a false
        // agreement to the history.
        if (added == 0)
            continue;

        std::vector<RobustResult> results;
        // Takes in hints measured in earlier turns too, so each evaluation rests on everything
        // collected so far.
        for (const auto& hint : entry.hints)
        {
            if (hint->windowsAdded <= 0)
                continue;
            RobustResult result;
            hint->state.finish (result, hint->objectA.sampleRate);
            if (result.windows > 0)
                results.push_back (result);
        }
        if (results.empty())
            continue;

        const auto combined = combinePairResults (results);
        {
            const juce::ScopedLock lock (mainLock);
            auto& session = *entry.session;
            // The lag is kept with its sign turned, 12 becoming -12. The three lists grow
            // together, so one index always means one evaluation.
            session.hintLags.push_back (-combined.lag);
            session.hintPolarities.push_back (combined.polarity);
            session.hintReliable.push_back (combined.verdict == 2);
            session.hintStability = hintStability (session.hintLags, session.hintPolarities, session.hintReliable);
        }
        triggerAsyncUpdate();
    }
}

} // namespace kvn
