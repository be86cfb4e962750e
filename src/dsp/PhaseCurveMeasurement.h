#pragma once

#include "dsp/PhaseCurve.h"
#include "dsp/PhaseMeasure.h"

namespace kvn
{

/** The fit settings of the measured curve: strict, and loose where the loose
    fit proves itself on material it was not fitted on. */
PhaseFitSettings strictPhaseFitSettings();
PhaseFitSettings loosePhaseFitSettings();

/** The measured correction curve of a measure: the strict fit, extended by
    the loose fit in those octave bands where, fitted on one half of the
    blocks, the loose fit beats the strict one by 0.05 dB on the other half,
    both ways. Pure function, any thread. */
PhaseCurve measurePhaseCurve (const PhaseMeasure& measure, double sampleRate);

/** The measured curve as if the second signal were advanced by `shiftSamples`
    (removing that lag's linear phase), faded out toward rate / (2 |shift|),
    where the shift makes the phase ambiguous, with both limit frequencies
    capped there. A result whose largest phase stays below one degree is
    invalid with zero phases; a shift of exactly 0 is `measurePhaseCurve`, a
    non-finite shift gives an invalid curve. Pure function. */
PhaseCurve measurePhaseCurveAtShift (const PhaseMeasure& measure, double shiftSamples, double sampleRate);

/** A copy of a valid curve whose correction is weighted per bin: full from
    1.5 * lowerHz up to 2/3 * upperHz, fading to nothing at lowerHz and at
    upperHz (no low fade for lowerHz <= 0, nothing left for upperHz <= 0),
    with the band report weighted at the band centres. An invalid curve is
    returned unchanged. Pure function. */
PhaseCurve fadePhaseCurve (const PhaseCurve& curve, double upperHz, double lowerHz);

} // namespace kvn
