#pragma once

#include "engine/pass/PassContext.h"

namespace kvn
{

struct EngineServices;

/** The build tag the pass names in its build line. */
inline constexpr const char* analysisBuildTag = "2026-12-14-r3-kit10y";

/** One complete analysis pass over the engine's model: the waiting rule for
    an empty document right after a recalculation request, the set-up (model
    backup, render freeze, progress), the choice of objects to read and to
    analyse, a saved project result applied at once from the caches, the read
    and verification, the coarse pass and the track pair matrix, then the
    closing of the pass. A stop or exit request ends it between units of
    work. The sample cache is emptied when it ends, however it ends.
    Engine thread, no lock held; exceptions it does not catch itself go to
    the engine's pass guard. */
void runAnalysisPass (AlignmentEngine& engine, const PassOptions& options = {});

/** Plugs the analysis pass into the engine's services: the pass itself
    (with the given options), the refine-pair selection, the alignment report
    and the recalculation preparation. Called by the document controller before
    the engine thread starts. */
void installAnalysisPass (EngineServices& services, PassOptions options = {});

} // namespace kvn
