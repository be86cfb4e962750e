#include "engine/pass/PassContext.h"

#include "engine/core/PairFilling.h"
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
