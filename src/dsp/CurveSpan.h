#pragma once

#include "dsp/DelayCurve.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvn
{

/** One object of a track with its delay curve, as `applyDelayCurves` joins
    them. Times and delays in samples. */
struct CurveSpan
{
    double start = 0.0;    ///< object start
    double end = 0.0;      ///< object end
    int32_t polarity = 1;  ///< only neighbours with equal values are joined
    bool noJoin = false;   ///< the span takes part in no join
    bool sameFile = false; ///< this span and the next one play the same source file
    DelayCurve curve;      ///< possibly empty; changed in place
};

/** Makes the curves of one track playable: every curve is extended over its
    whole span, a curve that moves by no more than 0.45 samples becomes flat
    at its median, and the curves of neighbouring spans (ascending start
    order) are joined at their seam so that playback does not jump. Joins of
    two pieces of one file are stricter; each one that changes something
    appends a line to `lines` when it is not null. Nothing happens when the
    sample rate is not positive. Analysis thread; the spans belong to the
    caller. */
void applyDelayCurves (std::vector<CurveSpan>& spans, double sampleRate, std::vector<std::string>* lines);

} // namespace kvn
