#pragma once

#include "engine/core/AraForward.h"

#include <juce_core/juce_core.h>

#include <cstddef>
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
    /** Most reference-tree lines remembered; past it the memory starts afresh,
        so a long session cannot grow it without bound. */
    static constexpr std::size_t maxLoggedTreeLines = 4096;

    /** Verdicts of the group polarity check, per track; never cleared. */
    std::map<ara::ARARegionSequence*, PolarityCheck> polarityChecks;
    /** Verdicts of the group filter check, per track; never cleared. */
    std::map<ara::ARARegionSequence*, FilterCheck> filterChecks;
    /** Count of the last unsure-name-pair line the regrouping logged; -1 none yet. */
    std::int32_t lastUnsureNamePairCount = -1;
    /** Reference-tree lines already logged, so that each appears once. */
    std::set<juce::String> loggedTreeLines;

    /** Remembers a tree line; true when it was not remembered yet (the line
        is then to be logged). */
    bool rememberTreeLine (const juce::String& line)
    {
        if (loggedTreeLines.count (line) != 0)
            return false;
        if (loggedTreeLines.size() >= maxLoggedTreeLines)
            loggedTreeLines.clear();
        loggedTreeLines.insert (line);
        return true;
    }
};

} // namespace kvn
