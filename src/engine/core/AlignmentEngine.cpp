#include "engine/core/AlignmentEngine.h"

#include "engine/core/CachedPairIndex.h"
#include "engine/core/KeptRegroupResults.h"

#include "platform/os/Process.h"
#include "shell/Guard.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace kvn
{

namespace
{
/** Wait before a busy asynchronous update tries the model again, ms. */
constexpr int busyUpdateRetryMs = 20;
} // namespace

std::uint32_t processQuietPeriodMs()
{
    // Samplitude sends its edits in quick bursts and expects results soon
    // after; other hosts keep editing for longer, so they wait five seconds.
    return os::hostIdentity().isSamplitude() ? 1000u : 5000u;
}

AlignmentEngine::AlignmentEngine()
    : juce::Thread ("korvane analysis")
    , quietPeriodMs (processQuietPeriodMs())
{
}

AlignmentEngine::~AlignmentEngine()
{
    if (!stopEngineThread())
    {
        // Freeing the members under a running thread would crash the host, and
        // killing it could leave a lock held: wait for it to end by itself.
        logLine ("analysis: the engine thread did not end within 10 s - waiting for it");
        waitForThreadToExit (-1);
    }
}

bool AlignmentEngine::stopEngineThread()
{
    signalThreadShouldExit();
    const bool running = isThreadRunning();
    if (running)
        stopFlag = true;
    notify();
    cancelPendingUpdate();
    updateRetry.stopTimer();

    bool ended = true;
    if (running && juce::Thread::getCurrentThreadId() != getThreadId())
    {
        ended = waitForThreadToExit (10000);
        if (ended)
            stopFlag = false;
    }

    isRegionLive = nullptr;
    onContentChanged = nullptr;
    return ended;
}

int AlignmentEngine::turnWaitMs()
{
    const juce::ScopedLock lock (mainLock);
    return regroupDeadlineMs != 0 ? 30 : 300;
}

void AlignmentEngine::handleAsyncUpdate()
{
    guarded ("AlignmentEngine::handleAsyncUpdate",
             [this]
             {
                 std::set<ara::ARAAudioSource*> sources;
                 {
                     // The message thread never waits for a pass or a regroup:
                     // when the model is busy the update comes round again a
                     // little later. Triggering it again at once would spin the
                     // message thread for as long as the lock is held.
                     const juce::ScopedTryLock lock (mainLock);
                     if (!lock.isLocked())
                     {
                         if (!updateRetry.isTimerRunning())
                             updateRetry.startTimer (busyUpdateRetryMs);
                         return;
                     }
                     for (const auto& [region, source] : objects)
                         if (source.audioSource != nullptr)
                             sources.insert (source.audioSource);
                 }

                 ++changeCounter;
                 if (const auto callback = onContentChanged)
                 {
                     for (auto* source : sources)
                         callback (source);
                     callback (nullptr);
                 }
             });
}

bool AlignmentEngine::pushHeard (std::int64_t position, std::int32_t blockLength, double sampleRate) noexcept
{
    if (runningLiveCount.load() <= 0 || blockLength <= 0)
        return false;
    if (lastHeardPosition.exchange (position) == position)
        return false;
    return heardRing.push ({ position, blockLength, sampleRate });
}

void AlignmentEngine::queueTrackTrim (ara::ARARegionSequence* track, float trimSamples)
{
    {
        const juce::ScopedLock lock (trimQueueLock);
        queuedTrackTrims[track] = trimSamples;
    }
    notify();
}

void AlignmentEngine::queueObjectTrim (ara::ARARegionSequence* track, ara::ARAPlaybackRegion* object, float trimSamples)
{
    {
        const juce::ScopedLock lock (trimQueueLock);
        queuedObjectTrims[{ track, object }] = trimSamples;
    }
    notify();
}

ResultSetModel AlignmentEngine::resultSetModel()
{
    return ResultSetModel{ objects, tracks, matrixTracks, pairMatrix, storedResults, gluedRowSuffix(), {} };
}

juce::String gluedRowSuffix()
{
    const char* russian = " · склеено";
    if (englishUi.load())
        if (const auto* english = lookupEnglishText (russian))
            return juce::String::fromUTF8 (english);
    return juce::String::fromUTF8 (russian);
}

std::int32_t hintStability (const std::vector<double>& lags, const std::vector<std::int32_t>& polarities, const std::vector<bool>& reliable)
{
    const auto n = std::min ({ lags.size(), polarities.size(), reliable.size() });
    if (n == 0)
        return 0;
    if (n < 4)
        return 1;

    const auto lastPolarity = polarities[n - 1];
    double low = lags[n - 1], high = lags[n - 1];
    for (auto i = n - 4; i < n; ++i)
    {
        if (!reliable[i] || polarities[i] != lastPolarity)
            return 1;
        low = std::min (low, lags[i]);
        high = std::max (high, lags[i]);
    }
    return high - low <= 1.0 ? 2 : 1;
}

} // namespace kvn
