#include "engine/core/TrackSettings.h"

#include <cmath>

namespace kvn
{

std::int32_t clampSpectralLimitCode (std::int32_t code) noexcept
{
    if (code <= 0)
        return 0;
    if (code <= 101)
        return code;
    if (code < 1000)
        return 100;
    if (code < 10999)
        return code;
    return 10999;
}

namespace
{
float clampLowerEdge (float hz) noexcept
{
    // NaN fails both comparisons below, so it is caught first: an edge read
    // from outside must still end inside the range.
    if (!(hz > 0.0f))
        return 0.0f;
    return hz > 8000.0f ? 8000.0f : hz;
}
} // namespace

TrackSettings normaliseTrackSettings (const TrackSettings& incoming, const TrackSettings& stored)
{
    auto s = incoming;
    s.spectralLimit = clampSpectralLimitCode (s.spectralLimit);
    s.lrSpectralLimit = clampSpectralLimitCode (s.lrSpectralLimit);
    s.lowerEdgeHz = clampLowerEdge (s.lowerEdgeHz);
    s.lrLowerEdgeHz = clampLowerEdge (s.lrLowerEdgeHz);
    s.alignmentBand = s.alignmentBand < 1 ? 0 : (s.alignmentBand > 2 ? 2 : s.alignmentBand);
    s.alignLR = true;
    s.dynamicShift = false;
    s.colour = stored.colour;
    s.groupName = stored.groupName;
    return s;
}

} // namespace kvn
