#pragma once

#include "dsp/DelayCurve.h"
#include "engine/core/SourceRecord.h"

#include <vector>

namespace kvn
{

/** Orders objects by position in the song; equal positions in no defined order. */
void sortByStart (std::vector<SourceRecord*>& objects);

/** Orders objects by position in the song, equal positions by their key
    (the audio source's persistent ID), compared byte by byte. This is the
    order in which every part walks a track's objects. */
void sortByStartThenName (std::vector<SourceRecord*>& objects);
void sortByStartThenName (std::vector<const SourceRecord*>& objects);

/** The points the window draws of a delay curve: times in seconds and delays
    relative to staticDelay (samples), at most 4096 knots plus the last one.
    Both outputs are emptied first and stay empty when the rate is not
    positive or the curve has no knots. */
void delayCurvePlotPoints (const DelayCurve& curve, double sampleRate, double staticDelay, std::vector<float>& times,
                           std::vector<float>& delays);

} // namespace kvn
