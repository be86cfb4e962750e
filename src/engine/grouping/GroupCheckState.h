#pragma once

#include "engine/core/AraForward.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <set>

namespace kvn
{

/** The verdict of the group polarity check for one track. */
struct PolarityCheck
{
    /** polarityCheckKey of the inputs the verdict was made from. */
    std::uint64_t key = 0;
    /** The key for which the regrouping last logged the undone flip. */
    std::uint64_t loggedKey = 0;
    /** The track is to play at +1. */
    bool flipUndone = false;
    /** Level of the group with the track at +1 over the group as aligned, 40-400 Hz, dB. */
    double lowDb = 0.0;
    /** The same for 400 Hz-16 kHz, dB. */
    double highDb = 0.0;
};

/** The verdict of the group filter check for one track. */
struct FilterCheck
{
    /** The track's spectral settings key the verdict was made for. */
    std::uint64_t key = 0;
    /** No correction below 400 Hz. */
    bool noLowCorrection = false;
    /** No correction at all. */
    bool noFilter = false;
    /** Level of the group with the track's filter over the group without it, 40-400 Hz, dB. */
    double lowDb = 0.0;
    /** The same for 400 Hz-16 kHz, dB. */
    double highDb = 0.0;
};

/** What the grouping remembers between regroups and checks. The engine owns
    one (so two documents in one process never share it) and guards it with
    its main lock; nothing here is stored in the document archive. */
struct GroupCheckState
{
    /** Verdicts of the group polarity check, per track; never cleared. */
    std::map<ara::ARARegionSequence*, PolarityCheck> polarityChecks;
    /** Verdicts of the group filter check, per track; never cleared. */
    std::map<ara::ARARegionSequence*, FilterCheck> filterChecks;
    /** Count of the last unsure-name-pair line the regrouping logged; -1 none yet. */
    std::int32_t lastUnsureNamePairCount = -1;
    /** Reference-tree lines already logged, so that each appears once. */
    std::set<juce::String> loggedTreeLines;
};

/** How the spectral stage designs one object's correction under a filter verdict. */
struct FilterVerdictEffect
{
    /** Design a correction at all; false when the verdict drops the filter. */
    bool designFilter = true;
    /** Lower edge of the correction, Hz. */
    double lowerEdgeHz = 0.0;
};

/** Applies a track's filter verdict when its key still matches the track's
    current spectral settings key: "no filter" designs no correction (at any
    sample rate, where moving the edge to 30 kHz would still filter at 96 kHz
    and above), "no correction below 400 Hz" raises the lower edge to at
    least 400 Hz. A missing or stale verdict leaves the edge as it is. */
FilterVerdictEffect applyFilterVerdict (const FilterCheck* verdict, std::uint64_t currentKey, double lowerEdgeHz);

} // namespace kvn
