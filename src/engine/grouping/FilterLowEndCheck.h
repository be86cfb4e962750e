#pragma once

#include "dsp/PhaseFir.h"
#include "engine/grouping/GroupSum.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace kvn
{

/** What a filtered track's levels decide. */
struct FilterVerdict
{
    bool noFilter = false;        ///< the filter gains less than 0.2 dB in both bands
    bool noLowCorrection = false; ///< otherwise: it costs at least 0.3 dB below 400 Hz
};

/** The verdict for levels of the group with over without the track's filter (dB). */
FilterVerdict filterVerdictFromLevels (double lowDb, double highDb) noexcept;

/** The response of a filter at bins 0..4096 of an 8192-point transform, its
    centre tap at time 0: tap t sits at index (t - 1024) mod 8192 of the ring
    (taken positive, so taps before the centre wrap to the ring's end). Empty
    for a filter without taps. */
std::vector<std::complex<double>> filterRingSpectrum (const PhaseFir& filter);

/** The four band sums of one candidate over the frames of its group. */
struct FilterBandSums
{
    double lowWith = 0.0;
    double lowWithout = 0.0;
    double highWith = 0.0;
    double highWithout = 0.0;
};

/** Adds one frame of a group: `spectra` holds each member's 8192-bin frame
    spectrum and `filters` each member's filter spectrum (4097 bins, or empty
    for an unfiltered member); each candidate member (index in `candidates`)
    with a filter adds |group|^2 with all filters and with its own filter
    taken out, per band, at sample rate r. */
void addFilterCheckFrame (const std::vector<std::vector<std::complex<double>>>& spectra,
                          const std::vector<std::vector<std::complex<double>>>& filters, const std::vector<int>& candidates,
                          double sampleRate, std::vector<FilterBandSums>& sums);

/** Tests every filtered track in the sum of its group with and without its
    filter, writes verdicts to the model's filterChecks and logs one line per
    judged track. True when a verdict overrides a filter now or did before.
    Takes and releases the main lock itself (the caller must not hold it);
    needs model.spectralSettingsKey; ends early on a stop request. Engine
    thread. */
bool checkGroupFilterLowEnd (GroupCheckModel& model);

} // namespace kvn
