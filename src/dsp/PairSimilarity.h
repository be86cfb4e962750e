#pragma once

#include "dsp/LagScan.h"
#include "dsp/RobustResult.h"
#include "dsp/SpecAccum.h"

#include <vector>

namespace kvn
{

/** Measures a pair from its accumulated spectra into `result` (overwritten
    whole): the full correlation peak checked against the window peaks
    (clusters, consensus), the even and odd halves, a majority near zero, the
    20 ms envelope scan and a mid/side test, then a sub-sample refinement by
    phase and the band peaks. `evenWindows`, `oddWindows`, `scan20Result`,
    `midSide` and `scan60Result` may be null; their stages are then skipped.

    When the environment variable KVN_DEBUG_MS is set, a measure with a
    mid/side accumulator that has frames writes one "MSDBG" line to stderr.
    Reads only its inputs: any thread, any number at once.
*/
void measurePairSimilarity (RobustResult& result, const SpecAccum& allWindows, double sampleRate, const std::vector<GccPeak>& windowPeaks,
                            const SpecAccum* evenWindows, const SpecAccum* oddWindows, const LagScanResult* scan20Result,
                            const SpecAccum* midSide, const LagScanResult* scan60Result);

/** Coherence-weighted agreement of the cross-spectrum phase with a lag
    (samples) and polarity over the accumulator's band: 1 for a perfect match,
    down to -1; -1e300 when it cannot be computed. */
double phaseAgreementAtLag (const SpecAccum& accum, double sampleRate, double lag, int polarity);

} // namespace kvn
