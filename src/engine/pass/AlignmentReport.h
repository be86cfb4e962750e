#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kvn
{

class AlignmentEngine;
struct ObjectRow;
struct TrackState;

/** The report's line of one track: name, order, group and role, the
    similarity and summary delay, own and fallback objects, spread, mode,
    reference, the left/right reference, state and shift, and the hand trim
    when there is one. Pure. */
juce::String trackReportLine (const TrackState& track);

/** The report's line of one object row: placement and channels, the
    measurement against the reference and what was applied and why, the
    delay curve, the dynamics-gate note (empty for none), the time and
    spectral status and the left/right piece of a stereo object. Pure. */
juce::String objectReportLine (const ObjectRow& row, const juce::String& gateNote);

/** Writes the whole alignment to the log: "=== title ===", then per track
    of the matrix order its line and one line per object row. Changes
    nothing. Caller holds mainLock; engine thread. */
void logAlignmentReport (AlignmentEngine& engine, const juce::String& title);

} // namespace kvn
