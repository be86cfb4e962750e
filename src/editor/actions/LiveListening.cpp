/*
 * Starts, resumes, stops and finishes listening sessions, which gather what was heard of a track
 * so that it can be compared afterwards. A start works out under mainLock which time can be
 * compared, seeds a new session with the ranges heard earlier and copies its figures to the
 * track's state. A stop ends the session, while a finish queues a compare pass carrying the heard
 * ranges, or ends the session when no window was heard. Session state 1 means listening and 2
 * means computing; the track's liveState follows it, and the engine's running count is recounted
 * when a session starts or turns to computing.
 */
#include "editor/actions/LiveListening.h"

#include "ara/LivePump.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/AudioReading.h"
#include "engine/core/ComparePass.h"
#include "engine/core/PairFilling.h"
#include "engine/core/TrackStateRules.h"
#include "engine/pass/RecalcPreparation.h"
#include "platform/os/Clock.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <algorithm>
#include <set>

namespace kvn::actions
{
namespace
{
// Handed over once per span, so the windows of a track with several spans can add up to more than
// this.
constexpr int maxWindowsPerSpan = 720;

juce::String oneDecimal (double value)
{
    return juce::String (value, 1);
}

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Counts from the sessions themselves instead of adding or subtracting one, so a replaced session
// cannot make the figure drift. Empty entries and sessions in any state but 1 do not count. Both
// callers hold mainLock and call it after they have changed the session.
void recountListening (AlignmentEngine& engine)
{
    std::int32_t listening = 0;
    for (const auto& [t, session] : engine.liveSessions)
        listening += session != nullptr && session->state == 1 ? 1 : 0;
    engine.runningLiveCount = listening;
}

/** The track's objects as merged [start, end) spans: every object with a
    length, loaded or not, so that the whole of the track counts as material. */
std::vector<LiveSpan> mergedMaterial (const AlignmentEngine& engine, ara::ARARegionSequence* track)
{
    std::vector<LiveSpan> spans;
    for (const auto& [region, source] : engine.objects)
        if (source.track == track && source.length > 0)
            spans.emplace_back (source.position, source.position + source.length);
    std::sort (spans.begin(), spans.end());
    std::vector<LiveSpan> merged;
    for (const auto& span : spans)
    {
        // Works only on sorted spans. Touching spans join too, and the max keeps a nested span
        // from shortening the result: [0, 100), [100, 150), [120, 130) become [0, 150).
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max (merged.back().second, span.second);
        else
            merged.push_back (span);
    }
    return merged;
}

/** Every window the session could hear, ascending by start then length. */
std::vector<LiveSpan> denseWindowsOf (const std::vector<LiveSpan>& spans, double sampleRate)
{
    // A mask that claims everything was heard makes the splitter work on the whole span, not on
    // what a session has heard so far.
    araLive::HeardMask everything;
    everything.allHeard = true;
    // The set drops a window that two overlapping spans both produce, so it is counted once, and
    // gives the ascending order.
    std::set<LiveSpan> windows;
    for (const auto& [start, end] : spans)
        for (const auto& window : splitHeardWindows (start, end, sampleRate, everything, maxWindowsPerSpan))
            windows.insert (window);
    return { windows.begin(), windows.end() };
}

/** What earlier sessions of the track heard: its heard ranges kept by the
    engine, else the material of its stored live result; null when neither. */
const araLive::HeardMask* earlierHeard (const AlignmentEngine& engine, ara::ARARegionSequence* track)
{
    // The engine's own entry wins even when its ranges are empty; the stored result is then not
    // consulted. The pointer leads into the engine's maps, so it holds only while mainLock is held
    // and the entry stays in place.
    if (const auto it = engine.heardMasks.find (track); it != engine.heardMasks.end())
        return &it->second;
    if (const auto it = engine.storedResults.find (track); it != engine.storedResults.end())
        return &it->second[(size_t) liveResultSlot].heard;
    return nullptr;
}
} // namespace

std::vector<LiveSpan> collectLiveSpans (const AlignmentEngine& engine, ara::ARARegionSequence* track, ara::ARARegionSequence* other,
                                        bool inFile)
{
    // Repeated spans collapse here, but different spans may still overlap each other; they are not
    // merged.
    std::set<LiveSpan> spans;
    const auto own = collectTrackObjects (engine.objects, track);
    if (inFile)
    {
        for (const auto* o : own)
            if (o->channels == 2)
                spans.emplace (o->position, o->position + o->length);
    }
    else
    {
        const auto others = collectTrackObjects (engine.objects, other);
        for (const auto* a : own)
            for (const auto* b : others)
            {
                // Objects at [0, 1000) and [600, 1600) share [600, 1000). Objects that only touch
                // give end equal to start and add nothing.
                const auto start = std::max (a->position, b->position);
                const auto end = std::min (a->position + a->length, b->position + b->length);
                if (end > start)
                    spans.emplace (start, end);
            }
    }
    return { spans.begin(), spans.end() };
}

bool startLiveInAra (AlignmentEngine& engine, ara::ARARegionSequence* track)
{
    const juce::ScopedLock lock (engine.mainLock);
    const auto trackIt = engine.tracks.find (track);
    if (trackIt == engine.tracks.end())
        return false;
    auto& state = trackIt->second;
    const auto& name = state.name;

    auto* reference = findGroupReference (engine.tracks, track);
    const bool stereoFile = state.stereoObjectCount > 0;
    // A hidden track is refused even when it has something to compare with.
    if (state.settings.hidden || (reference == nullptr && !stereoFile))
    {
        logLine ("live-in-ara: cannot start on '" + name + "' (need a group reference or a stereo file)");
        return false;
    }

    // A computing session must not be replaced, since its compare pass is still to come. One that
    // listens is left untouched and counts as success. A session in another state, or an empty
    // entry, is replaced below.
    if (const auto it = engine.liveSessions.find (track); it != engine.liveSessions.end() && it->second != nullptr)
    {
        if (it->second->computing)
        {
            logLine ("live-in-ara: '" + name + "' is already computing the heard result");
            return false;
        }
        if (it->second->state == 1)
        {
            logLine ("live-in-ara: already listening '" + name + "', coverage kept (" + oneDecimal (it->second->heardSeconds) + " s)");
            return true;
        }
    }

    auto session = std::make_shared<AlignmentEngine::LiveSess>();
    auto& s = *session;
    s.track = track;
    s.partnerTrack = reference;
    s.lrOnly = reference == nullptr && stereoFile;
    s.referenceChannel = lrReferenceChannelInForce (state.settings.lrReferenceChannel, state.lrShift);
    // The fallback keeps the rate above zero, because the sample counts below are divided by it.
    s.sampleRate = state.sampleRate > 0.0 ? state.sampleRate : 48000.0;
    s.state = 0;
    s.heardFraction = -1.0;

    // The heard windows count in the time the track shares with its
    // reference; the track's list of dense windows is what the live pump counts.
    s.targetSpans = collectLiveSpans (engine, track, reference, s.lrOnly);
    s.spans = denseWindowsOf (s.targetSpans, s.sampleRate);
    // Merged first, so that overlapping objects do not count their common time twice in the needed
    // seconds.
    s.neededSpans = mergedMaterial (engine, track);
    s.neededSeconds = 0.0;
    for (const auto& [start, end] : s.neededSpans)
        s.neededSeconds += (double) (end - start) / s.sampleRate;
    s.heardSeconds = 0.0;

    if (const auto* before = earlierHeard (engine, track); before != nullptr && (before->allHeard || !before->ranges.empty()))
    {
        // The flag is carried over by itself, because a mask with allHeard set may have no ranges
        // to copy.
        if (before->allHeard)
            s.heard.allHeard = true;
        else
            for (const auto& [start, end] : before->ranges)
                s.heard.add (start, end - start);
        s.heardWindows = heardCoverage (s.sampleRate, s.heard, s.targetSpans);
        s.heardSeconds = heardSecondsWithin (s.sampleRate, s.heard, s.neededSpans);
    }

    s.lastHeardMs = os::highResolutionMilliseconds();
    s.state = 1;
    // Heard 30 s of 120 s gives 0.25. The cap holds the progress at 1, and a track without
    // material gets 0 instead of a division by zero.
    s.heardFraction = s.neededSeconds > 0.0 ? std::min (s.heardSeconds / s.neededSeconds, 1.0) : 0.0;

    state.liveState = 1;
    state.liveLrOnly = s.lrOnly;
    state.statusText = {};
    state.liveHeardWindows = s.heardWindows;
    state.liveSpanCount = (std::int32_t) s.spans.size();
    state.liveHeardSeconds = s.heardSeconds;
    state.liveValueB = s.neededSeconds;
    state.liveProgress = s.heardFraction;

    engine.liveSessions[track] = session;
    // Must follow the store above, or the new session would be missing from the count.
    recountListening (engine);

    // The lookup of the reference is reached only when there is one: without it the guard above
    // has let only a stereo file through, and lrOnly is then true.
    const auto mode = s.lrOnly ? juce::String ("L/R inside the file") : "vs '" + engine.tracks.at (reference).name + "'";
    const auto heard = s.heardSeconds > 0.0 ? ": resume, already heard " + oneDecimal (s.heardSeconds) + " s, " : juce::String (": ");
    logLine ("live-in-ara: start listening '" + name + "' " + mode + heard + "up to " + juce::String ((int) s.spans.size())
             + " dense 5 s window(s) over the heard time (ARA per-window analysis + ARA rules)");
    return true;
}

void stopLiveListening (AlignmentEngine& engine, ara::ARARegionSequence* track)
{
    const juce::ScopedLock lock (engine.mainLock);
    const auto it = engine.liveSessions.find (track);
    if (it == engine.liveSessions.end())
        return;
    // Read before the session is ended, because the log line needs the figures and the iterator is
    // not used after that call.
    const auto windows = it->second != nullptr ? it->second->heardWindows : 0;
    const auto seconds = it->second != nullptr ? it->second->heardSeconds : 0.0;
    endLiveSession (engine, track);
    engine.triggerAsyncUpdate();
    logLine ("live-in-ara: listening stopped, coverage kept (" + oneDecimal (seconds) + " s, " + juce::String (windows) + " window(s))");
}

void finishLiveListening (AlignmentEngine& engine, ara::ARARegionSequence* track)
{
    const juce::ScopedLock lock (engine.mainLock);
    const auto it = engine.liveSessions.find (track);
    if (it == engine.liveSessions.end() || it->second == nullptr || it->second->computing)
        return;
    // This shared copy keeps the session alive for the rest of the function, even if its map entry
    // is dropped when it ends.
    const auto session = it->second;
    auto& s = *session;
    const auto trackIt = engine.tracks.find (track);

    // Without a single heard window no pass is queued, so the stored result is not touched and
    // only a status text tells the user.
    if (s.heardWindows < 1)
    {
        if (trackIt != engine.tracks.end())
            trackIt->second.statusText =
                translate ("прослушано слишком мало (нужно хотя бы несколько секунд подряд) — прежний результат на месте");
        endLiveSession (engine, track);
        engine.triggerAsyncUpdate();
        logLine (utf8 ("live-in-ara: «Готово» with nothing heard -> previous result kept"));
        return;
    }

    ComparePassRequest request;
    request.track = track;
    request.kind = 1;
    // The request takes its own copy of the heard ranges and does not depend on the session for
    // them later.
    request.heard = s.heard;
    request.selectWhenDone = true;
    request.closeLiveSession = true;
    request.heardSeconds = s.heardSeconds;
    request.totalSeconds = s.neededSeconds;
    engine.comparePassQueue.push_back (std::move (request));

    // From here a second finish returns at once and a new start is refused, so one session queues
    // one pass.
    s.computing = true;
    s.state = 2;
    if (trackIt != engine.tracks.end())
    {
        auto& state = trackIt->second;
        state.liveState = 2;
        state.compareRunning = true;
        state.statusText = translate ("считаю живой анализ по прослушанному…");
        double heardSamples = 0.0;
        for (const auto& [start, end] : s.heard.ranges)
            heardSamples += (double) (end - start);
        const auto seconds = s.sampleRate > 0.0 ? heardSamples / s.sampleRate : 0.0;
        logLine (utf8 ("live-in-ara: «Готово» on '") + state.name + "': heard " + juce::String (s.heardWindows) + "/"
                 + juce::String ((int) s.spans.size()) + " dense window(s), " + oneDecimal (seconds)
                 + " s -> ARA per-window analysis on the heard time");
    }
    // State 2 no longer counts as listening, so the recount has to come after the change.
    recountListening (engine);
    engine.notify();
    engine.triggerAsyncUpdate();
}

} // namespace kvn::actions
