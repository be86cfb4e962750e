/*
 * Tells the host which audio has to be rendered again. onEngineContentChanged gathers sources, and
 * the null source that ends a report restarts the countdown. When the countdown runs out, each
 * source is sent through notifyHostContentChanged and a final null call logs the batch. PollSpy
 * sees the host fetch the updates and resets the waiting count, which is how a host that does not
 * poll is noticed.
 */
#include "ara/HostNotifier.h"

#include "shell/Guard.h"
#include "shell/Log.h"

#include <vector>

namespace kvn
{

void DocumentController::onEngineContentChanged (ara::ARAAudioSource* source)
{
    if (notifyDebounce == nullptr)
        notifyDebounce = std::make_unique<NotifyDebounce> (*this);

    // A report ends with a null source: a burst of engine updates restarts
    // the countdown each time and leads to one batch after the last of them.
    if (source == nullptr)
        notifyDebounce->startCountdown (contentNotifyDebounceMs);
    else
        pendingContentChanged.insert (source);
}

void DocumentController::NotifyDebounce::countdownFinished()
{
    guarded ("content-changed notification",
             [this]
             {
                 // Copied and cleared before the first notification, so a source reported
                 // meanwhile stays queued for the next batch and does not disturb this loop.
                 const std::vector<ara::ARAAudioSource*> sources (owner.pendingContentChanged.begin(), owner.pendingContentChanged.end());
                 owner.pendingContentChanged.clear();
                 for (auto* source : sources)
                     owner.notifyHostContentChanged (source);
                 owner.notifyHostContentChanged (nullptr);
             });
}

void DocumentController::notifyHostContentChanged (ara::ARAAudioSource* source)
{
    auto* framework = getDocumentController();
    if (source != nullptr)
    {
        // The host caches what the renderer played; it renders again only
        // for objects it is told changed, and only once it polls.
        for (auto* modification : source->getAudioModifications())
        {
            framework->notifyAudioModificationContentChanged (modification, alignedSignalScopes, true);
            for (auto* region : modification->getPlaybackRegions())
            {
                framework->notifyPlaybackRegionContentChanged (region, alignedSignalScopes, true);
                // Both counters count regions. updatesWaiting runs until the host polls,
                // updatesSinceSummary until the batch ends.
                ++updatesWaiting;
                ++updatesSinceSummary;
            }
        }
        return;
    }

    if (updatesSinceSummary > 0)
    {
        // If 3 updates were never polled and this batch adds 2, then 5 > 2 and the warning names 3
        // waiting. It is given once until the next poll.
        if (updatesWaiting > updatesSinceSummary && !pollWarningGiven)
        {
            logLine ("ARA WARNING: host has not polled notifyModelUpdates since the previous change ("
                     + juce::String (updatesWaiting - updatesSinceSummary) + " update(s) waiting) - host may play a cached render");
            pollWarningGiven = true;
        }
        const bool hostListens = framework->getHostModelUpdateController() != nullptr;
        logLine ("ARA: notify host content changed for " + juce::String (updatesSinceSummary) + " object(s); host model update controller "
                 + (hostListens ? "present" : "MISSING (host ignores content changes)") + ", polls so far " + juce::String (hostPolls));
    }
    updatesSinceSummary = 0;
}

void DocumentController::PollSpy::willNotifyModelUpdates (ara::ARADocument*)
{
    ++owner.hostPolls;
    if (owner.hostPolls == 1)
        logLine ("ARA: host polls notifyModelUpdates (first call) - content-changed notifications can reach the host");
    // updatesSinceSummary is left alone, as it belongs to the batch and not to the poll.
    if (owner.updatesWaiting > 0)
    {
        logLine ("ARA: host polled -> delivered content-changed for " + juce::String (owner.updatesWaiting) + " object(s)");
        owner.updatesWaiting = 0;
        owner.pollWarningGiven = false;
    }
}

} // namespace kvn
