/*
 * Chooses the object row a spectrum view shows, and puts its phase result into numbers and words.
 * One template does the choosing for both the main and the L/R result; the callers only pass
 * lambdas that read the fields ending in 0 or in 1. makeLrRowView moves the L/R fields into the
 * main places, so code such as phaseAgreement, which reads only the main ones, serves both
 * results.
 */
#include "editor/texts/RowDisplayHelpers.h"

#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
// Tries the choices in order and returns at the first hit. The region step takes the first
// qualifying row of that region whatever its length; the later steps go by length. A region whose
// rows do not qualify falls through to the time and state steps.
template <typename Qualifies, typename State, typename HasBands>
const ObjectRow* pickRow (const std::vector<ObjectRow>& rows, const ara::ARAPlaybackRegion* region, double timeSeconds, Qualifies qualifies,
                          State state, HasBands hasBands)
{
    if (region != nullptr)
        for (const auto& row : rows)
            if (row.region == region && qualifies (row))
                return &row;

    // Longest first; a later row replaces the choice only when strictly longer.
    const auto longest = [&rows] (auto&& test) -> const ObjectRow*
    {
        const ObjectRow* best = nullptr;
        for (const auto& row : rows)
            if (test (row) && (best == nullptr || row.lengthSeconds > best->lengthSeconds))
                best = &row;
        return best;
    };

    // A negative time skips this step. A row starting at 10 s with a length of 5 s matches from
    // 9.999 to 15.001 s, so a time exactly on an edge is not lost to rounding.
    if (timeSeconds >= 0.0)
        if (const auto* row = longest (
                [&] (const ObjectRow& r) {
                    return qualifies (r) && r.startSeconds - 0.001 <= timeSeconds
                           && timeSeconds <= r.startSeconds + r.lengthSeconds + 0.001;
                }))
            return row;

    if (const auto* row = longest ([&] (const ObjectRow& r) { return qualifies (r) && state (r) == 1; }))
        return row;
    if (const auto* row = longest ([&] (const ObjectRow& r) { return qualifies (r) && state (r) == 2; }))
        return row;
    // Reached only when no qualifying row has state 1 or 2, so it finds rows that have band data
    // under some other state.
    return longest ([&] (const ObjectRow& r) { return qualifies (r) && hasBands (r); });
}
} // namespace

const ObjectRow* pickObjectRow (const std::vector<ObjectRow>& rows, const ara::ARAPlaybackRegion* region, double timeSeconds)
{
    return pickRow (
        rows, region, timeSeconds, [] (const ObjectRow& r) { return r.phaseState0 == 1 || r.phaseState0 == 2 || !r.phaseBands0.empty(); },
        [] (const ObjectRow& r) { return r.phaseState0; }, [] (const ObjectRow& r) { return !r.phaseBands0.empty(); });
}

const ObjectRow* pickLrObjectRow (const std::vector<ObjectRow>& rows, const ara::ARAPlaybackRegion* region, double timeSeconds)
{
    return pickRow (
        rows, region, timeSeconds,
        [] (const ObjectRow& r) { return r.channels == 2 && (r.phaseState1 == 1 || r.phaseState1 == 2 || !r.phaseBands1.empty()); },
        [] (const ObjectRow& r) { return r.phaseState1; }, [] (const ObjectRow& r) { return !r.phaseBands1.empty(); });
}

ObjectRow makeLrRowView (const ObjectRow& row)
{
    // The whole row is copied first, so name, region, times and channel count stay those of the
    // object. A main-result field not overwritten below would show the main value in the L/R view.
    ObjectRow view = row;
    view.phaseBands0 = row.phaseBands1;
    view.phaseCurve0 = row.phaseCurve1;
    view.phaseState0 = row.phaseState1;
    view.curveShown0 = row.curveShown1;
    view.amount0 = row.amount1;
    view.profile0 = row.profile1;
    view.coherentLimitHz0 = row.coherentLimitHz1;
    view.bandPhaseBefore0 = row.bandPhaseBefore1;
    view.bandPhaseAfter0 = row.bandPhaseAfter1;
    view.bandCoherence0 = row.bandCoherence1;
    view.maxPhaseDeg0 = row.maxPhaseDeg1;
    view.maxPhaseHz0 = row.maxPhaseHz1;
    view.altCurve0 = row.altCurve1;
    // The typical rotation exists for the main result only.
    view.meanRotationDeg0 = 0.0;
    return view;
}

// Each band's phase error becomes a percentage, and the percentages are averaged with the band
// coherence as weight. A delay of n samples turns a band by 360 x frequency x n / rate degrees: 48
// samples at 48000 Hz are 1 ms, which takes about 45.5 degrees off the first band used.
PhaseAgreement phaseAgreement (const ObjectRow& row, double extraShiftSamples, double sampleRate)
{
    // Geometric centres of the report bands from 80 Hz up, times 360.
    static constexpr double turnsPerSecond[5] = { 45536.79830642466, 113841.99576606166, 254558.4412271571, 509116.8824543142,
                                                  2036467.5298172568 };
    double weights = 0.0, before = 0.0, after = 0.0;
    // Band 0 lies below the table's range and is left out, so band 1 reads entry 0.
    for (int band = 1; band < 6; ++band)
    {
        // The floor keeps a weakly coherent band in the average with a small weight. The argument
        // order matters: std::max returns its first argument when that is NaN, so a NaN coherence
        // reaches the finite check below instead of turning into 0.02.
        const double w = std::max (row.bandCoherence0[(size_t) band], 0.02);
        const double measured = row.bandPhaseBefore0[(size_t) band];
        double p = measured;
        if (sampleRate > 0.0)
            p -= turnsPerSecond[band - 1] * extraShiftSamples / sampleRate;
        // Only the part of the correction set by amount0 is applied. With 60 degrees before, 10
        // after, an amount of 0.5 and no extra shift, q is 60 - 50 x 0.5 = 35.
        const double q = p + (row.bandPhaseAfter0[(size_t) band] - measured) * row.amount0;
        // A band without a measurement (NaN from the engine or an archive)
        // says nothing about the agreement and would poison the sums.
        if (!std::isfinite (p) || !std::isfinite (q) || !std::isfinite (w))
            continue;
        // 0 degrees gives 100, 90 gives 50 and 180 gives 0. The cosine repeats every 360 degrees,
        // so the phases need no wrapping first.
        const auto agreement = [] (double degrees) { return 50.0 * (1.0 + std::cos (degrees * juce::MathConstants<double>::pi / 180.0)); };
        weights += w;
        before += w * agreement (p);
        after += w * agreement (q);
    }
    // Without a usable band the struct's defaults, 100 before and after, are returned instead of
    // dividing by zero.
    if (!(weights > 0.0))
        return {};
    return { before / weights, after / weights };
}

juce::String spectralCorrectionStatusText (int state, double match, bool isReference)
{
    const bool english = englishUi;
    const auto pick = [english] (const char* ru, const char* en) { return juce::String::fromUTF8 (english ? en : ru); };
    // The order of the tests is the order of precedence: a reference track ignores state and
    // match, and match counts only in state 2.
    if (isReference)
        return pick ("опорная дорожка — спектральная коррекция не нужна", "reference track — no spectral correction needed");
    if (state == 3)
        return pick ("спектральный фильтр не построился: нет устойчивой общей полосы", "no spectral filter: no stable common band");
    if (state != 2)
        return pick ("спектральный фильтр не построился: коррекции фазы нет", "no spectral filter: no phase correction");
    if (match < 0.3)
        return pick ("спектральный фильтр не построился: мало похож на опорную, коррекции фазы нет",
                     "no spectral filter: little like the reference, no phase correction");
    return pick ("уже в фазе — спектр совпадает, коррекция не нужна", "already in phase — the spectrum matches, no correction needed");
}

} // namespace kvn
