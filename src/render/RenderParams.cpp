/*
 * Works out how one region is to be read and played: delays, filters, polarity signs and channel
 * mode. getRegionRenderParams takes the first answer that applies, from global bypass over the
 * frozen copy to the live model, and only the last goes through the full calculation. There
 * clampRenderShift supplies the base shift, the filters and measured delays modify it, and
 * makePolaritySigns sets the signs last, once it is known which channel carries the left/right
 * shift. The live and frozen data are read under the engine's main lock.
 */
#include "render/RenderParams.h"

#include "engine/core/EngineServices.h"

#include <algorithm>

namespace kvn
{
namespace
{
void resetRenderParams (RegionRenderParams& p)
{
    p = RegionRenderParams{};
}
} // namespace

double clampRenderShift (bool useOwnTrim, float ownTrim, const TrackState& track)
{
    if (track.settings.bypass)
        return 0.0;
    // At 44100 Hz the limit is 882 samples, so a trim of -1000 plays as -882.
    const auto limit = (float) (track.sampleRate > 1000.0 ? 0.02 * track.sampleRate : 960.0);
    const auto x = useOwnTrim ? ownTrim : track.settings.manualTrim;
    return (double) std::max (std::min (x, limit), -limit);
}

std::array<std::int32_t, 3> makePolaritySigns (std::int32_t objectPolarity, std::int32_t trackPolarityChoice, std::int32_t lrPolarity,
                                               std::int32_t lrPlacement, std::int32_t invertMode)
{
    // Example: object 1, track choice -1, left/right -1, placement 1, invert 2. The base is -1,
    // the left/right sign turns channel 1 to +1, the inversion turns it back, and the result is
    // -1, -1, -1.
    const std::int32_t base = trackPolarityChoice != 0 ? (trackPolarityChoice < 0 ? -1 : 1) : (objectPolarity < 0 ? -1 : 1);
    std::int32_t s0 = base, s1 = base, sOverride = base;
    const std::int32_t lrSign = lrPolarity < 0 ? -1 : 1;
    if (lrPlacement == 1)
        s1 = lrSign * base;
    else if (lrPlacement == 2)
        sOverride = lrSign * base;

    if (invertMode == 1)
    {
        // With placement 2 the override is what channel 0 plays with, so flipping s0 would not be
        // heard.
        if (lrPlacement == 2)
            sOverride = -sOverride;
        else
            s0 = -s0;
    }
    else if (invertMode == 2)
        s1 = -s1;
    return { s0, s1, sOverride };
}

bool renderParamsDiffer (const RegionRenderParams& a, const RegionRenderParams& b) noexcept
{
    // Filters are compared by address: a newly built filter with equal coefficients counts as
    // different.
    return a.fir0.get() != b.fir0.get() || a.fir1.get() != b.fir1.get() || a.alignmentOff != b.alignmentOff || a.delay0 != b.delay0
           || a.polarity0 != b.polarity0 || a.delay1 != b.delay1 || a.polarity1 != b.polarity1 || a.overrideDelay0 != b.overrideDelay0
           || a.overridePolarity0 != b.overridePolarity0;
}

bool getRegionRenderParams (AlignmentEngine& engine, ara::ARAPlaybackRegion* region, RegionRenderParams& out)
{
    if (engine.globalBypass.load())
    {
        resetRenderParams (out);
        out.alignmentOff = true;
        return true;
    }

    // Only tried, because a wait here could stall the audio thread.
    const juce::ScopedTryLock lock (engine.mainLock);
    if (!lock.isLocked())
        return false;

    if (engine.renderFrozen.load())
    {
        const auto frozen = engine.renderSnapshot.find (region);
        if (frozen != engine.renderSnapshot.end())
        {
            out = frozen->second;
            // The global bypass was found off above, so a flag stored in the copy must not switch
            // alignment off.
            out.alignmentOff = false;
        }
        else
        {
            resetRenderParams (out);
            out.excluded = true;
        }
        return true;
    }

    // Both lookups come before the reset, so that a failed one leaves out as the caller passed it.
    const auto objectIt = engine.objects.find (region);
    if (objectIt == engine.objects.end())
        return false;
    const auto& o = objectIt->second;
    const auto trackIt = engine.tracks.find (o.track);
    if (trackIt == engine.tracks.end())
        return false;
    const auto& track = trackIt->second;
    const auto& settings = track.settings;

    resetRenderParams (out);
    // Asked again because another thread may have set the bypass since the first test, which ran
    // without the lock.
    if (engine.globalBypass.load())
    {
        out.alignmentOff = true;
        return true;
    }
    if (settings.hidden)
    {
        out.excluded = true;
        return true;
    }
    const bool inGroup = track.alignment.inGroup;
    const bool isReference = track.alignment.isReference;
    const bool twoChannels = o.channels == 2;
    // The group's reference is what the others align to, so it keeps the default delays and
    // filters.
    if (inGroup && isReference)
    {
        out.lrMode = twoChannels ? 2 : 0;
        return true;
    }

    auto shift = clampRenderShift (o.ownTrim, o.trim, track);

    const bool filtersOn = !settings.bypass && !settings.spectrumOff;
    bool hasFilter = false;
    if (filtersOn && (o.fir0 != nullptr || o.fir1 != nullptr))
    {
        hasFilter = true;
        // The filters were designed for one trim; they play at that trim.
        if (o.useSpectralDelay)
            shift = o.spectralDelay;
    }

    const bool trackShift = inGroup && !isReference && track.shiftMeasured;
    const auto lrState = o.lrState;
    bool lrSplit = false;
    double d = -shift;
    // Without a measured track shift, the shift of such a two-channel object moves one channel
    // against the other. The common delay becomes 0 and the shift is added to the left/right lag
    // further down.
    if (!trackShift && twoChannels && (lrState == 2 || lrState == 3))
    {
        d = 0.0;
        lrSplit = true;
    }

    std::int32_t objectSign = 1;
    if (!settings.bypass && trackShift && !track.objectsWithoutOwnShift && o.hasObjectDelay)
    {
        // The spectral delay was found for the cross correction: it plays
        // only while that correction is in the filters, not when a dropped
        // cross filter left only the left/right one.
        const bool crossFilter = hasFilter && o.correctionAmount0 != 0.0;
        // With a shift of 10, an object delay of 5 and a spectral addition of 2, the delay is -17
        // with the cross filter and -15 without.
        d = d - o.objectDelay - (crossFilter ? o.spectralDelayAdd : 0.0);
        objectSign = o.objectPolarity;
    }

    out.delay0 = d;
    out.delay1 = d;
    if (filtersOn)
    {
        out.fir0 = o.fir0;
        out.fir1 = o.fir1;
    }

    if (!twoChannels)
        out.lrMode = 0;
    else if (!settings.alignLR)
        out.lrMode = 2;
    else
        out.lrMode = lrState == 3 ? 1 : 3;

    std::int32_t lrPlacement = 0;
    if (!settings.bypass && settings.alignLR && twoChannels && (lrState == 3 || (lrSplit && lrState == 2)))
    {
        // With a split shift of 10 and a lag of 4, s is 14. Either channel 1 gets -14 or channel 0
        // gets +14, depending on the reference channel; the delay of channel 0 minus that of
        // channel 1 is 14 both ways.
        const auto s = (lrSplit ? shift : 0.0) + o.lrResult.lag;
        if (track.lrReferenceChannel == 1)
        {
            out.delay1 = out.delay0 - s;
            lrPlacement = 1;
        }
        else
        {
            out.overrideDelay0 = out.delay0 + s;
            lrPlacement = 2;
        }
    }

    // A bypassed track ends with zero delay, no filters and all signs at +1.
    const auto trackChoice = settings.bypass ? 0 : settings.polarityChoice;
    const auto invert = settings.bypass ? 0 : settings.invertChannel;
    const auto signs = makePolaritySigns (objectSign, trackChoice, o.lrResult.polarity, lrPlacement, invert);
    out.polarity0 = signs[0];
    out.polarity1 = signs[1];
    out.overridePolarity0 = signs[2];
    return true;
}

void installRenderServices (EngineServices& services)
{
    // The lambda captures nothing; the engine arrives with each call.
    services.getRegionRenderParams = [] (AlignmentEngine& engine, ara::ARAPlaybackRegion* region, RegionRenderParams& out)
    { return getRegionRenderParams (engine, region, out); };
}

} // namespace kvn
