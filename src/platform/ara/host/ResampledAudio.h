#pragma once

#include "platform/ara/host/SourceAudio.h"

namespace kvn::ara::host
{

/** A source's audio converted to another sample rate, as a host converts a
    file it imports into a project of another rate: a band-limited
    windowed-sinc interpolator (Kaiser window, about 90 dB stop band, 128
    zero crossings) whose pass band reaches 91 % and whose stop band starts
    at 99 % of the lower rate's Nyquist frequency, so nothing above it folds
    back. It is evaluated on demand: any range is read with only the input it
    needs. Rates are whole hertz; the output has floor(length × toRate /
    fromRate) samples. Any thread. */
std::shared_ptr<const SourceAudio> makeResampledAudio (std::shared_ptr<const SourceAudio> input, int fromRate, int toRate);

} // namespace kvn::ara::host
