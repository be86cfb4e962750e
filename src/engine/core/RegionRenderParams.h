#pragma once

#include <cstdint>
#include <memory>

namespace kvn
{

struct PhaseFir;

/** How one playback region is played: delay and polarity per source channel,
    the channel-0 override used when a file's left/right shift sits on
    channel 0, the left/right mode, the alignment-off and excluded flags and
    the two phase-correction filters. Delays in samples (fractional; positive
    plays later). A plain value record: copies share the filters, which are
    immutable once built, so it may be copied between threads freely. */
struct RegionRenderParams
{
    double delay0 = 0.0;
    std::int32_t polarity0 = 1;
    double delay1 = 0.0;
    std::int32_t polarity1 = 1;
    /** Above 1e8 means "not set": channel 0 plays with delay0 and polarity0. */
    double overrideDelay0 = 1.0e9;
    std::int32_t overridePolarity0 = 1;
    /** 0 not two channels; 1 L/R aligned; 2 two channels without L/R alignment;
        3 two channels, L/R alignment on but the object not aligned. */
    std::int32_t lrMode = 0;
    /** The whole document's alignment is switched off. */
    bool alignmentOff = false;
    /** The region gets no aligned render (hidden track, or missing from the frozen copy). */
    bool excluded = false;
    std::shared_ptr<const PhaseFir> fir0;
    std::shared_ptr<const PhaseFir> fir1;
};

} // namespace kvn
