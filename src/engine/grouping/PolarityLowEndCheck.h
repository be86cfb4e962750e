#pragma once

#include "dsp/PhaseMeasure.h"
#include "engine/grouping/GroupSum.h"

#include <cstdint>
#include <optional>

namespace kvn
{

/** Levels of one flipped track's group in two bands and what they decide. */
struct PolarityLevels
{
    /** Group with the track at +1 over the group as aligned, 40-400 Hz, dB. */
    double lowDb = 0.0;
    /** The same for 400 Hz-16 kHz, dB. */
    double highDb = 0.0;
    /** The flip is to be undone. */
    bool flipUndone = false;
};

/** A key of what a track's polarity verdict depends on: its reference, its
    delay (thousandths of a sample) and the placement and origin of every
    object of the track and of its reference. Never 0. Under the main lock. */
std::uint64_t polarityCheckKey (const GroupCheckModel& model, ara::ARARegionSequence* track, ara::ARARegionSequence* reference);

/** Whether levels undo the flip: low band at least +0.3 dB, high band at
    least -1.0 dB and both together at least +0.3 dB. */
bool polarityFlipUndone (double lowDb, double highDb) noexcept;

/** The levels from a measure of x = the rest of the group and y = the track
    with its sign reversed, at sample rate r: nothing below 8 frames; 0 dB and
    no undo when a band holds no power. */
std::optional<PolarityLevels> polarityLevelsFromMeasure (const PhaseMeasure& measure, double sampleRate);

/** Tests every automatically flipped track of a group in the sum of the whole
    group, writes verdicts to the model's polarityChecks and logs one line per
    judged track. True when a verdict undoes a flip now or did before. Takes
    and releases the main lock itself (the caller must not hold it); reads
    audio without it; ends early on a stop request. Engine thread. */
bool checkGroupPolarityLowEnd (GroupCheckModel& model);

} // namespace kvn
