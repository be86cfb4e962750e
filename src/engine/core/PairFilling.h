#pragma once

#include "dsp/RobustResult.h"
#include "engine/core/AraForward.h"

#include <juce_core/juce_core.h>

#include <map>
#include <unordered_map>
#include <vector>

namespace kvn
{

class AlignmentEngine;
struct SourceRecord;

/** Measures, before a regroup, the object pairs of the track pairs the
    refinement would choose that are not cached in both orders: in parallel
    on up to eight worker threads (one fewer than the logical processors,
    never more than the items, none when fewer than two would run), then on
    this thread for whatever is still missing. Workers are joined before it
    returns, also after a stop. Without fill nothing is measured on this
    thread and no progress phase or log line is made. Returns the pairs
    measured (or, without fill, measured in parallel or still missing).
    Engine thread, no lock held. */
int fillPairsBeforeRegroup (AlignmentEngine& engine, const juce::String& reason, bool fill);

/** As above with the logical processor count given (the other form uses the process's CPU set). */
int fillPairsBeforeRegroup (AlignmentEngine& engine, const juce::String& reason, bool fill, int hardwareThreads);

/** Worker threads for a number of work items: one fewer than the logical
    processors (at least one), at most the items, at most 8; below 2 no
    thread is started. */
int pairFillWorkerCount (int hardwareThreads, int items);

/** The loaded objects of a track, by position, then by source ID (bytes).
    Pointers into the map. Caller holds the main lock or owns the map. */
std::vector<const SourceRecord*> collectTrackObjects (const std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects,
                                                      ara::ARARegionSequence* track);

/** The partner keys appendCachedPartnerKeys found, kept by content key for
    the calls of instant regroups: one measures nothing, so no pair of keys
    the caches hold either way round comes or goes while it runs (a look-up
    only adds the mirror of a pair held, or takes back an earlier one).
    Between regroups the engine's CachedPairIndex keeps it while no cache
    lost or gained an entry. Owned by its caller; never shared between threads. */
struct PartnerKeyMemo
{
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> partnersOf;
};

/** Appends the measurement of every (a, b), a from first and b from second,
    that rests on at least one frame (analyseEntry: inside an instant regroup
    only caches are read). */
void measureObjectPairs (AlignmentEngine& engine, std::vector<RobustResult>& out, const std::vector<const SourceRecord*>& first,
                         const std::vector<const SourceRecord*>& second, PartnerKeyMemo* memo = nullptr);

/** Appends the second content key of every entry whose first key is `key`,
    in each pair cache a measurement is answered from (full, earlier full,
    live, coarse). Caller holds pairCacheLock. */
void appendCachedPartnerKeys (const AlignmentEngine& engine, std::uint64_t key, std::vector<std::uint64_t>& out);

/** For each object of first, the positions in second (ascending, once each)
    of the objects whose content keys some pair cache holds with its own, in
    either order and at any distance: every other pair has no cached
    measurement. Takes pairCacheLock. */
std::vector<std::vector<std::size_t>> cachedPartnerPositions (AlignmentEngine& engine, const std::vector<const SourceRecord*>& first,
                                                              const std::vector<const SourceRecord*>& second, PartnerKeyMemo* memo = nullptr);

} // namespace kvn
