#pragma once

#include "engine/core/ObjectRow.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kvn
{

/** The object row whose main result a view shows: the row of `region` when it
    has a main result; else, for a time of 0 or more, the longest row with a
    result whose span (0.001 s slack) holds the time; else the longest with
    correction state 1, then 2, then with band phases. The first of equally
    long rows wins; null when none qualifies. Message thread. */
const ObjectRow* pickObjectRow (const std::vector<ObjectRow>& rows, const ara::ARAPlaybackRegion* region, double timeSeconds);

/** The same for the in-file L/R result, over stereo rows only. */
const ObjectRow* pickLrObjectRow (const std::vector<ObjectRow>& rows, const ara::ARAPlaybackRegion* region, double timeSeconds);

/** A copy of the row in which its in-file L/R result (the second channel's
    spectral block) takes the place of the main result. */
ObjectRow makeLrRowView (const ObjectRow& row);

/** Band-weighted phase agreement of the row's object with its reference, per
    cent (100 = fully in phase), before and after its spectral correction, at
    an extra shift in samples. */
struct PhaseAgreement
{
    double before = 100.0;
    double after = 100.0;
};
PhaseAgreement phaseAgreement (const ObjectRow& row, double extraShiftSamples = 0.0, double sampleRate = 48000.0);

/** The outcome of the spectral correction in words, built in the interface
    language itself (no table lookup). */
juce::String spectralCorrectionStatusText (int state, double match, bool isReference);

} // namespace kvn
