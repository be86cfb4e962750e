#pragma once

#include "engine/core/AlignmentEngine.h"
#include "engine/core/EngineServices.h"

#include <cstdint>
#include <functional>

namespace kvn
{

/** Turns everything the engine has measured into the alignment of the whole
    project: groups, references and each track's link to its reference, each
    object's measurement against the reference objects and its placement, the
    file pools, consensus and majority checks, hand links and the link
    classification, with one log line per decision.

    The caller holds the engine's main lock for the whole call; the pair-cache
    lookups take pairCacheLock inside it. While the calling thread is inside
    an instant regroup (threadInInstantRegroup) object pairs are answered from
    the caches only. Either the whole result is written or, when something
    throws part way (an allocation failure), every record the call changed is
    put back before the exception reaches the caller: the renderer never plays
    a half-rewritten model. Two calls on the same model give the same result. */
void regroup (AlignmentEngine& engine);

/** regroup with the calling thread answering object pairs from the pair
    caches only, for callers that must not read audio while they hold the
    main lock: the handlers of host removals on the message thread, whose
    model lost tracks but gained no measurement. Takes mainLock (recursive,
    so a caller may already hold it). Message or engine thread. */
void regroupFromKnownPairs (AlignmentEngine& engine);

/** Key of a track's spectral correction inputs, as the spectral stage makes it
    (the filter check judges a track only while it has one). */
using SpectralKeyFunction = std::function<std::uint64_t (const AlignmentEngine&, ara::ARARegionSequence*, const TrackState&)>;

/** Plugs the regrouping and the two group low-end checks into the engine's
    services. The checks work on the engine's own model and memos (its
    groupChecks), take the main lock themselves and read audio without it.
    Message thread, before the engine thread starts. */
void installRegroup (EngineServices& services, SpectralKeyFunction spectralSettingsKey = {});

} // namespace kvn
