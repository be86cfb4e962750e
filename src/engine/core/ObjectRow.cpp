#include "engine/core/ObjectRow.h"

#include "engine/core/SampleRateCheck.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
constexpr double radiansToDegrees = 180.0 / juce::MathConstants<double>::pi;

// The same value of the ratio is used by the curves' own profile, so the
// display bands line up with it exactly.
constexpr double bandRatio = 1066.6666666666667;

// A negative amount means "not set": the correction is then shown whole when
// the object has a filter at all.
double displayFactor (double amount, const SourceRecord& s)
{
    if (amount < 0.0)
        return (s.fir0 != nullptr || s.fir1 != nullptr) ? 1.0 : 0.0;
    return std::min (1.0, amount);
}

std::int32_t phaseState (std::uint64_t spectralKey, const PhaseCurve& shown)
{
    if (spectralKey == 0)
        return 0;
    if (spectralKey == 1)
        return 3;
    if (shown.valid)
        return 1;
    return shown.usableBins == 0 ? 3 : 2;
}

// A NaN shift counts as a shift, so the curve measured at it is preferred.
const PhaseCurve& displayedCurve (double shift, const PhaseCurve& atShift, const PhaseCurve& own, const PhaseCurve& fallback)
{
    if (shift != 0.0 && atShift.valid)
        return atShift;
    if (own.valid)
        return own;
    return fallback;
}

// Keeping the shared object when the curve did not change lets an unchanged
// curve keep its identity across refreshes (the window compares pointers).
void shareCurve (std::shared_ptr<const PhaseCurve>& target, const PhaseCurve& curve)
{
    if (!curve.valid)
    {
        target.reset();
        return;
    }

    if (target != nullptr && target->sampleRate == curve.sampleRate && target->phase == curve.phase)
        return;

    target = std::make_shared<const PhaseCurve> (curve);
}

void showCurve (const PhaseCurve& curve, double factor, std::shared_ptr<const PhaseCurve>& shared, std::vector<float>& bands)
{
    shareCurve (shared, curve);
    bands = phaseBandDisplay (curve, factor);
}

bool nameMatches (const SourceRecord& s, const juce::String& base, double startSeconds)
{
    return s.name == base && std::abs (static_cast<double> (s.position) / s.sampleRate - startSeconds) < 0.001;
}

template <typename Map>
auto findRowSourceIn (Map& objects, ara::ARARegionSequence* track, const ObjectRow& row, const juce::String& gluedSuffix)
    -> decltype (&objects.begin()->second)
{
    if (auto it = objects.find (row.region); it != objects.end() && it->second.track == track)
        return &it->second;

    const auto cut = gluedSuffix.isEmpty() ? -1 : row.name.indexOf (gluedSuffix);
    const auto base = cut < 0 ? row.name : row.name.substring (0, cut);

    for (auto& [region, source] : objects)
        if (source.track == track && nameMatches (source, base, row.startSeconds))
            return &source;

    return nullptr;
}
} // namespace

std::vector<float> phaseBandDisplay (const PhaseCurve& curve, double factor)
{
    std::vector<float> bands (ObjectRow::phaseBandCount, 0.0f);
    const auto n = static_cast<std::int64_t> (curve.phase.size());
    const auto rate = curve.sampleRate;

    // A curve restored from outside may carry any rate; without a real audio
    // rate the bin arithmetic below has no meaning (and overflows its integers).
    if (n == 0 || !isUsableSampleRate (rate))
        return bands;

    const auto toBin = [rate] (double hz) { return static_cast<std::int64_t> (hz * 8192.0 / rate); };

    for (int k = 0; k < ObjectRow::phaseBandCount; ++k)
    {
        const auto lowHz = 15.0 * std::pow (bandRatio, k / 48.0);
        const auto highHz = 15.0 * std::pow (bandRatio, (k + 1) / 48.0);
        const auto lo = std::min (std::max<std::int64_t> (toBin (lowHz), 1), n - 1);
        const auto hi = std::min (toBin (highHz), n - 1);
        const auto last = std::min (std::max (lo, hi), n - 1);

        double sumSin = 0.0, sumCos = 0.0;
        for (auto j = lo; j <= last; ++j)
        {
            sumSin += std::sin (curve.phase[(size_t) j]);
            sumCos += std::cos (curve.phase[(size_t) j]);
        }

        if (std::hypot (sumCos, sumSin) > 1e-12)
            bands[(size_t) k] = static_cast<float> (std::atan2 (sumSin, sumCos) * factor * radiansToDegrees);
    }

    return bands;
}

void fillRowFromResult (const SourceRecord& s, ObjectRow& row)
{
    const auto& f = s.correctionAmount0 > 1.0 ? s.curve0Alt : s.curve0;
    const auto& m = s.correctionAmount1 > 1.0 ? s.curve1Alt : s.curve1;
    const auto t = displayFactor (s.correctionAmount0, s);
    const auto o = displayFactor (s.correctionAmount1, s);

    row.phaseState0 = phaseState (s.spectralKey0, f);
    row.curveShown0 = t > 0.0 && f.valid;
    row.coherence0 = f.meanCoherence;
    row.gainDb0 = f.gainDb;

    row.measure0 = s.measure0;
    row.measure1 = s.measure1;
    row.curve1Sign = s.curveSign == 1 ? -1 : 1;
    row.spectralShift0 = s.spectralShift0;
    row.spectralShift1 = s.spectralShift1;

    showCurve (displayedCurve (s.spectralShift0, s.curve0AtShift, s.curve0, f), t, row.phaseCurve0, row.phaseBands0);

    row.altCurve0 = s.correctionAmount0 > 1.0;
    row.amount0 = t;
    row.bandPhaseBefore0 = f.bandPhaseBefore;
    row.bandPhaseAfter0 = f.bandPhaseAfter;
    row.bandCoherence0 = f.bandCoherence;
    row.bandGainDb0 = f.bandGainDb;
    row.maxPhaseDeg0 = f.maxPhase * radiansToDegrees * t;
    // The typical rotation is converted with this rounded constant, not with
    // 180/pi like the other figures: the shown value depends on it.
    row.meanRotationDeg0 = (f.correctedBins > 0 ? f.rotationSum / f.correctedBins * 57.29577951 : 0.0) * t;
    row.maxPhaseHz0 = f.maxPhaseHz;

    row.phaseState1 = phaseState (s.spectralKey1, m);
    row.curveShown1 = o > 0.0 && m.valid;
    row.coherence1 = m.meanCoherence;
    row.maxPhaseDeg1 = m.maxPhase * radiansToDegrees * o;
    row.maxPhaseHz1 = m.maxPhaseHz;

    row.coherentLimitHz0 = s.curve0.coherentLimitHz > 0.0 ? s.curve0.coherentLimitHz : f.coherentLimitHz;
    row.coherentLimitHz1 = s.curve1.coherentLimitHz > 0.0 ? s.curve1.coherentLimitHz : m.coherentLimitHz;
    row.profile0 = f.profile;
    row.profile1 = m.profile;

    showCurve (displayedCurve (s.spectralShift1, s.curve1AtShift, s.curve1, m), o, row.phaseCurve1, row.phaseBands1);

    row.altCurve1 = s.correctionAmount1 > 1.0;
    row.amount1 = o;
    row.bandPhaseBefore1 = m.bandPhaseBefore;
    row.bandPhaseAfter1 = m.bandPhaseAfter;
    row.bandCoherence1 = m.bandCoherence;
}

SourceRecord* findRowSource (std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects, ara::ARARegionSequence* track, const ObjectRow& row,
                             const juce::String& gluedSuffix)
{
    return findRowSourceIn (objects, track, row, gluedSuffix);
}

const SourceRecord* findRowSource (const std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects, ara::ARARegionSequence* track,
                                   const ObjectRow& row, const juce::String& gluedSuffix)
{
    return findRowSourceIn (objects, track, row, gluedSuffix);
}

void sortObjectRows (std::vector<ObjectRow>::iterator first, std::vector<ObjectRow>::iterator last)
{
    // The positions are sorted, not the rows (a row is large and a sort moves
    // its elements many times): the same sort with the same comparisons puts
    // the positions in the order it would have put the rows, so each row
    // then moves once.
    const auto count = (std::size_t) std::distance (first, last);
    // Rows in strictly rising order are what any sort makes of them (rows of
    // equal starts are sorted: a sort may swap them).
    if (std::adjacent_find (first, last, [] (const ObjectRow& a, const ObjectRow& b) { return !(a.startSeconds < b.startSeconds); })
        == last)
        return;
    std::vector<std::size_t> order (count);
    for (std::size_t k = 0; k < count; ++k)
        order[k] = k;
    std::sort (order.begin(), order.end(),
               [first] (std::size_t a, std::size_t b)
               { return first[(std::ptrdiff_t) a].startSeconds < first[(std::ptrdiff_t) b].startSeconds; });
    std::vector<ObjectRow> sorted;
    sorted.reserve (count);
    for (const auto k : order)
        sorted.push_back (std::move (first[(std::ptrdiff_t) k]));
    std::move (sorted.begin(), sorted.end(), first);
}

bool rowCarriesResultGraph (const ObjectRow& row) noexcept
{
    const auto channelHasGraph = [] (std::int32_t state, const std::vector<float>& bands)
    { return state == 1 || state == 2 || !bands.empty(); };

    return channelHasGraph (row.phaseState0, row.phaseBands0) || (row.channels == 2 && channelHasGraph (row.phaseState1, row.phaseBands1));
}

float clampHandTrim (float trimSamples, double trackSampleRate) noexcept
{
    const auto limit = static_cast<float> (trackSampleRate > 1000.0 ? 0.02 * trackSampleRate : 960.0);
    return std::clamp (trimSamples, -limit, limit);
}

float rowShownTrim (const SourceRecord& source, const TrackSettings& trackSettings, double trackSampleRate) noexcept
{
    if (trackSettings.bypass)
        return 0.0f;
    return clampHandTrim (source.ownTrim ? source.trim : trackSettings.manualTrim, trackSampleRate);
}

double rowShownShift (const SourceRecord& source, const TrackSettings& trackSettings) noexcept
{
    if (!source.hasObjectDelay)
        return 0.0;

    const auto filtersActive = !trackSettings.bypass && !trackSettings.spectrumOff && (source.fir0 != nullptr || source.fir1 != nullptr);
    return source.objectDelay + (filtersActive ? source.spectralDelayAdd : 0.0);
}

} // namespace kvn
