/*
 * Turns a track, the selection and a trim preview into the values a spectrum row draws.
 * resolveSpectrumFrame picks a row and its shown trim, swaps in a curve re-measured at that trim
 * when it differs from the measured one, then fades that curve to the band edges to get the
 * display target. Each of the two steps has a small ring cache: the find methods only compare
 * keys, while the add methods do the costly work and overwrite the next slot. A paint call with
 * prepare off therefore gets finished values only if an earlier call with prepare on stored the
 * same inputs in the same caches.
 */
#include "editor/rows/SpectrumPaintCaches.h"

#include "dsp/PhaseCurveMeasurement.h"
#include "editor/texts/RowDisplayHelpers.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

const SpectrumPaintCaches::ShiftEntry* SpectrumPaintCaches::findShift (const PhaseMeasure* measure, double trim, double strength,
                                                                       double sampleRate) const noexcept
{
    // Exact comparison of doubles works because the keys are stored unrounded, so the same inputs
    // hit again. A NaN key would never match.
    for (const auto& e : shift)
        if (e.measure.get() == measure && e.trim == trim && e.strength == strength && e.sampleRate == sampleRate)
            return &e;
    return nullptr;
}

const SpectrumPaintCaches::ShiftEntry& SpectrumPaintCaches::addShift (const std::shared_ptr<const PhaseMeasure>& measure, double trim,
                                                                      double strength, double sampleRate)
{
    // The returned reference points into this slot, so its content changes once the ring comes
    // round: after slot 3 the next index is 0.
    auto& e = shift[(size_t) nextShift];
    nextShift = (nextShift + 1) % (int) shift.size();
    const auto curve = measurePhaseCurveAtShift (*measure, trim, sampleRate);
    e.measure = measure;
    e.trim = trim;
    e.strength = strength;
    e.sampleRate = sampleRate;
    // An invalid curve is stored too, as limit 0, no curve and flat bands, so a failed measurement
    // is not repeated on every pass.
    e.curveLimit = curve.valid ? curve.coherentLimitHz : 0.0;
    e.curve = curve.valid ? sharePhaseCurve (curve) : nullptr;
    e.bandPhases = curve.valid ? phaseBandDisplay (curve, strength) : std::vector<float> ((size_t) ObjectRow::phaseBandCount, 0.0f);
    return e;
}

const SpectrumPaintCaches::FadeEntry* SpectrumPaintCaches::findFade (const PhaseCurve* curve, double checksum, double lowerHz,
                                                                     double upperHz, double strength) const noexcept
{
    for (const auto& e : fade)
        if (e.curve.get() == curve && e.checksum == checksum && e.lowerHz == lowerHz && e.upperHz == upperHz && e.strength == strength)
            return &e;
    return nullptr;
}

const SpectrumPaintCaches::FadeEntry& SpectrumPaintCaches::addFade (const std::shared_ptr<const PhaseCurve>& curve, double checksum,
                                                                    double lowerHz, double upperHz, double strength)
{
    auto& e = fade[(size_t) nextFade];
    nextFade = (nextFade + 1) % (int) fade.size();
    // An upper edge of 0 or below fades at 16000 Hz, but the key keeps the raw value, otherwise
    // the next lookup would miss. The upper edge is passed before the lower one here.
    const auto faded = fadePhaseCurve (*curve, upperHz > 0.0 ? upperHz : 16000.0, lowerHz);
    e.curve = curve;
    e.checksum = checksum;
    e.lowerHz = lowerHz;
    e.upperHz = upperHz;
    e.strength = strength;
    e.values = cachedDisplayCurve (faded, strength);
    return e;
}

ObjectRow placeholderObjectRow()
{
    ObjectRow r;
    r.phaseBands0.assign ((size_t) ObjectRow::phaseBandCount, 0.0f);
    // Any state other than 1 keeps the frame from counting as corrected.
    r.phaseState0 = 2;
    r.lengthSeconds = 1.0;
    return r;
}

namespace
{
// A row also answers for the pieces glued into it, so a key naming one piece still finds the whole
// row.
bool rowHoldsKey (const ObjectRow& r, const void* key)
{
    if (r.region == key)
        return true;
    return std::any_of (r.gluedPieces.begin(), r.gluedPieces.end(), [key] (const GluedPiece& p) { return p.region == key; });
}

/** The trim the picked row is shown at: its own shown trim, or the wheel trim
    the user is turning when that belongs to this row's track and object. */
double shownTrimOf (const SpectrumInputs& in, const ObjectRow* picked)
{
    const auto& preview = in.trimPreview;
    const bool live = preview.track != nullptr && (const void*) preview.track == in.trackKey;
    const void* key = picked != nullptr ? (const void*) picked->region : nullptr;
    if (key != nullptr)
        for (const auto& r : in.track->rows)
            if (rowHoldsKey (r, key))
            {
                // Without a live preview the row's own value stands. A preview tied to an object
                // moves only the row holding that object.
                if (!live)
                    return picked->shownTrim;
                if (preview.object != nullptr)
                    return rowHoldsKey (*picked, preview.object) ? preview.trimSamples : picked->shownTrim;
                // A preview without an object is track-wide: with the wheel at 30, a row with its
                // own trim of 12 stays at 12 and one without shows 30.
                return picked->ownTrim ? picked->shownTrim : preview.trimSamples;
            }
    return live ? preview.trimSamples : in.track->settings.manualTrim;
}
} // namespace

SpectrumFrame resolveSpectrumFrame (const SpectrumInputs& in, SpectrumPaintCaches& caches, bool prepare)
{
    SpectrumFrame frame;
    const auto& track = *in.track;
    const auto* region = static_cast<const ara::ARAPlaybackRegion*> (in.selectedObject);
    frame.picked =
        in.lrView ? pickLrObjectRow (track.rows, region, in.playheadSeconds) : pickObjectRow (track.rows, region, in.playheadSeconds);
    const ObjectRow placeholder = frame.picked != nullptr ? ObjectRow{} : placeholderObjectRow();
    const ObjectRow& base = frame.picked != nullptr ? *frame.picked : placeholder;
    // This is a copy, so the overrides below never reach the track's own row.
    frame.shown = in.lrView ? makeLrRowView (base) : base;
    frame.edges = in.edges;
    frame.limitCode = in.lrView ? track.settings.lrSpectralLimit : track.settings.spectralLimit;

    double m = shownTrimOf (in, frame.picked);
    const double sign = in.lrView ? (double) base.curve1Sign : 1.0;
    if (in.lrView)
    {
        m *= sign;
        if (track.alignment.inGroup && !track.alignment.isReference && track.shiftMeasured)
            m = 0.0;
    }
    const double c = in.lrView ? base.spectralShift1 : base.spectralShift0;
    const auto& measure = in.lrView ? base.measure1 : base.measure0;
    frame.trim = m;
    frame.measuredAt = c;
    // In the L/R view m already carries the sign, so it is applied again to undo it: sign -1, trim
    // 10 and c 4 give m = -10 and e = 14.
    double e = sign * (m - c);

    // A row without a correction amount is previewed at full strength once its trim leaves 0; at
    // exactly 0 there is nothing to re-measure.
    const double strength = frame.shown.amount0 > 0.0 ? frame.shown.amount0 : (m == 0.0 ? 0.0 : 1.0);
    const bool trimMoved = std::abs (m - c) > 1.0e-6;
    if (trimMoved && measure != nullptr && strength > 0.0 && std::isfinite (m))
    {
        const auto* entry = caches.findShift (measure.get(), m, strength, track.sampleRate);
        if (entry == nullptr && prepare)
            entry = &caches.addShift (measure, m, strength, track.sampleRate);
        if (entry != nullptr)
        {
            frame.shown.phaseBands0 = entry->bandPhases;
            frame.shown.phaseCurve0 = entry->curve;
            // A row whose correction was off is switched on here, otherwise the corrected test
            // below would blank the new curve.
            if (frame.shown.amount0 <= 0.0)
            {
                frame.shown.curveShown0 = true;
                frame.shown.phaseState0 = 1;
                frame.shown.amount0 = strength;
            }
            frame.curveLimit = entry->curveLimit;
            // The re-measured curve already contains the shift, so leaving e as it was would count
            // it twice.
            e = 0.0;
        }
        else
            frame.shiftPending = true; // until it is prepared the linear phase of the shift stands in
    }
    else if (!trimMoved || frame.shown.amount0 <= 0.0)
        e = 0.0;
    frame.extraShift = e;

    frame.corrected = frame.shown.curveShown0 && frame.shown.phaseState0 == 1 && frame.limitCode != 0 && !frame.shown.phaseBands0.empty();
    // The bands are zeroed rather than emptied to keep their size, and dropping the curve makes
    // the display step below skip, leaving the target empty.
    if (!frame.corrected)
    {
        frame.shown.phaseBands0.assign ((size_t) ObjectRow::phaseBandCount, 0.0f);
        frame.shown.phaseCurve0 = nullptr;
    }

    // The start time separates objects of the same name. The trim is left out, so turning it keeps
    // the key.
    frame.curveKey = juce::String (in.lrView ? "lr|" : "x|") + base.name + "|" + juce::String (base.startSeconds, 3);

    const auto& curve = frame.shown.phaseCurve0;
    if (curve != nullptr && curve->valid && frame.shown.amount0 > 0.0 && !frame.shown.phaseBands0.empty())
    {
        const double checksum = curveChecksum (*curve);
        const auto* entry = caches.findFade (curve.get(), checksum, frame.edges.lowerHz, frame.edges.upperHz, frame.shown.amount0);
        if (entry == nullptr && prepare)
            entry = &caches.addFade (curve, checksum, frame.edges.lowerHz, frame.edges.upperHz, frame.shown.amount0);
        // The values are copied out, so the frame stays intact when the slot is overwritten later.
        if (entry != nullptr)
            frame.displayTarget.assign (entry->values.begin(), entry->values.end());
        else
            frame.displayPending = true;
    }
    return frame;
}

} // namespace kvn
