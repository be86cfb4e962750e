/*
 * Keeps the bookkeeping of one pass: how many workers to plan for, how long each step took, and
 * which objects are to be measured. The measured set exists twice, here and in the engine, and is
 * changed through one pair of methods so that both stay equal.
 */
#include "engine/pass/PassContext.h"

#include "engine/core/PairFilling.h"
#include "platform/os/Clock.h"
#include "platform/os/Process.h"

#include <thread>

namespace kvn
{

void tellPassStage (AlignmentEngine& engine, PassStage stage)
{
    if (engine.services.onPassStage)
        engine.services.onPassStage (engine, stage);
}

int PassContext::hardwareThreads() const
{
    return options.hardwareThreads > 0 ? options.hardwareThreads : os::usableProcessors();
}

int PassContext::workerCount (int items) const
{
    return pairFillWorkerCount (hardwareThreads(), items);
}

void PassContext::markStep (const char* name)
{
    const double now = os::highResolutionMilliseconds();
    // The first step is timed from startMs, later ones from the previous mark: with a start at
    // 1000 and marks at 3000 and 3500 the steps take 2.0 s and 0.5 s. Only the name's pointer is
    // kept, so the text must outlive the pass.
    stepSeconds.emplace_back (name, (now - (lastMarkMs > 0.0 ? lastMarkMs : startMs)) / 1000.0);
    lastMarkMs = now;
}

juce::String PassContext::stepTimes() const
{
    juce::String line ("analysis steps:");
    for (size_t i = 0; i < stepSeconds.size(); ++i)
        line << (i == 0 ? " " : ", ") << stepSeconds[i].first << " " << juce::String (stepSeconds[i].second, 1) << " s";
    return line;
}

void PassContext::addToAnalyse (ara::ARAPlaybackRegion* region)
{
    toAnalyse.insert (region);
    engine.passWorkSet.insert (region);
}

void PassContext::removeFromAnalyse (ara::ARAPlaybackRegion* region)
{
    toAnalyse.erase (region);
    engine.passWorkSet.erase (region);
}

} // namespace kvn
