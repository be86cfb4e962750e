#pragma once

#include "dsp/RobustResult.h"
#include "engine/core/AraForward.h"
#include "engine/core/SourceRecord.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace kvn
{

class AlignmentEngine;
struct AttackCheckResult;

/** The "ARA with attacks" step of a compare pass: the track's ARA shift
    against its group reference is checked against the timing of the attacks
    in the material both play at the same time, and the attack lag replaces
    it in the running pass's model when the check accepts it. One object per
    pass, on the engine thread. */
class AttackComparison
{
public:
    /** Takes the ARA result, whether it moves the track at all, and copies of
        the overlapping object pairs (own object, reference object). Main lock held. */
    void prepare (AlignmentEngine& engine, ara::ARARegionSequence* track, const juce::String& trackName);

    /** Reads the windows (no engine lock), runs the check, logs its line,
        sets the status text and writes an accepted lag back under the main
        lock. False when a stop was seen after a pair: the pass ends. */
    bool run (AlignmentEngine& engine, juce::String& statusText);

    /** The log line of a finished check. */
    static juce::String logText (const juce::String& trackName, const RobustResult& ara, bool useAra, const AttackCheckResult& check);

    /** The status text of a finished check, in the interface language. */
    static juce::String statusText (const AttackCheckResult& check);

private:
    ara::ARARegionSequence* track = nullptr;
    juce::String name;
    RobustResult araResult;
    bool useAra = false;
    std::vector<std::pair<SourceRecord, SourceRecord>> pairs;
};

} // namespace kvn
