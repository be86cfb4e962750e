/*
 * Stores what a phase measurement found in its object and words the decision for the log.
 * decisionLines builds its text from the work item and the measurement alone, without the engine;
 * storeItem writes curves, key and measurement into the object under mainLock. clearCrossResult
 * empties the cross-track side of an object. Both writers set correctionAmount0 to -1, which makes
 * collectFilterJobs design the object's filters again.
 */
#include "engine/phase/PhaseStageSteps.h"

#include <cmath>

namespace kvn::phase
{

namespace
{
juce::String hexKey (std::uint64_t key)
{
    return juce::String::toHexString ((juce::int64) key).toLowerCase();
}

juce::String placement (const SourceRecord& o)
{
    const double start = o.sampleRate > 0.0 ? (double) o.position / o.sampleRate : 0.0;
    return "' @" + fixed (start, 3) + " s src " + juce::String (o.fileStart) + ".." + juce::String (o.fileEnd);
}

juce::String label (const PhaseWorkItem& item)
{
    if (item.isLeftRight)
        return "spectral phase L/R '" + item.object.name + placement (item.object) + " ("
               + (item.lrReferenceChannel == 1 ? "R vs L" : "L vs R") + ")";
    return "spectral phase '" + item.object.name + placement (item.object) + " vs '" + item.reference.name + placement (item.reference)
           + " key " + hexKey (item.measureKey);
}

// Judges m.curve alone, and the order of the tests matters: unreadable audio first, then a valid
// curve. An invalid curve with usable bins means there was nothing worth correcting, one without
// any means the coherence was too low to tell.
juce::String classification (const ItemMeasurement& m)
{
    const auto& c = m.curve;
    const auto coherence = fixed (c.meanCoherence, 2);
    const auto gain = fixed (c.gainDb, 2);
    if (!m.success)
        return "audio not readable -> no correction";
    if (c.valid)
    {
        // Mean rotation in degrees: a sum of 12 rad over 40 corrected bins is 0.3 rad, about 17
        // degrees. Without corrected bins it is 0 instead of a division by zero.
        const double typical = c.correctedBins > 0.0 ? c.rotationSum / c.correctedBins * 57.29577951 : 0.0;
        return "APPLY: coherence " + coherence + ", corrected bins " + juce::String (c.usableBins) + ", rotation typ " + general (typical)
               + " deg, max " + general (c.maxPhase * radToDeg) + " deg at " + general (c.maxPhaseHz) + " Hz, band-sum gain " + gain
               + " dB";
    }
    if (c.usableBins != 0)
        return "NOT NEEDED: phase already matches (coherence " + coherence + ", band-sum gain " + gain + " dB < 0.05) -> no correction";
    return "not measurable (coherence " + coherence + " too low in 15-1500 Hz) -> no correction";
}

juce::String modeLine (const char* mode, const PhaseCurve& c)
{
    auto line = juce::String ("      ") + mode + ": " + (c.valid ? "accepted" : "rejected") + ", total gain " + fixed (c.gainDb, 2)
                + " dB, max " + general (c.maxPhase * radToDeg) + " deg at " + general (c.maxPhaseHz) + " Hz | band-sum gain dB:";
    // Each band prints its lower and upper edge, so phaseReportBandEdges needs one entry more than
    // bandCount.
    for (int b = 0; b < PhaseCurve::bandCount; ++b)
        line << " " << (int) phaseReportBandEdges[(size_t) b] << "-" << (int) phaseReportBandEdges[(size_t) b + 1] << ":"
             << fixed (c.bandGainDb[(size_t) b], 2);
    return line;
}
} // namespace

// The first line is the verdict, and the only one when the audio could not be read. L/R items add
// a line on the bass bands before the two mode lines.
std::vector<juce::String> decisionLines (const PhaseWorkItem& item, const ItemMeasurement& m)
{
    std::vector<juce::String> lines{ "   " + label (item) + ": " + classification (m) };
    if (!m.success)
        return lines;
    if (item.isLeftRight)
    {
        auto bass = juce::String ("      L/R bass: same rule as a pair of tracks (no extra L/R guard) | bands deg/coh/gain");
        // These labels are written by hand for the first three bands, so a change of the band
        // edges has to be repeated here.
        const char* names[] = { " 15-80 ", " 80-200 ", " 200-500 " };
        for (int b = 0; b < 3; ++b)
            bass << names[b] << fixed (m.curve.bandPhaseBefore[(size_t) b], 1) << "/" << fixed (m.curve.bandCoherence[(size_t) b], 2) << "/"
                 << fixed (m.curve.bandGainDb[(size_t) b], 2);
        lines.push_back (bass);
    }
    lines.push_back (modeLine ("normal (to 1.5 kHz, coh (C-0.15)/0.3)", m.curve));
    lines.push_back (modeLine ("wide (to 5 kHz, coh (C-0.1)/0.2)", m.secondCurve));
    return lines;
}

// Also drops the donor marks and the spectral delay, so nothing borrowed or fitted to a trim
// outlives the curve. spectralKey0 and the L/R fields stay as they are.
void clearCrossResult (SourceRecord& o)
{
    o.curve0 = emptyCurve();
    o.curve0Alt = emptyCurve();
    o.curve0AtShift = emptyCurve();
    o.ownCorrection0 = false;
    o.measure0 = nullptr;
    o.measure0AsMeasured = nullptr;
    o.borrowBlock0 = 0;
    o.donor0 = nullptr;
    o.donorKey0 = 0;
    o.spectralShift0 = 0.0;
    o.spectralDelayAdd = 0.0;
    o.spectralDelayBasis = nullptr;
    o.correctionAmount0 = -1.0;
}

void storeItem (AlignmentEngine& engine, const PhaseWorkItem& item, const ItemMeasurement& m)
{
    // A measurement that could not read its audio leaves the object's earlier
    // result and key alone, so that the object is measured again next time.
    if (!m.success)
        return;

    // Held from the look-up to the last write, so that the object cannot change under the update
    // for others who take mainLock. The region may have left the engine since the item was made;
    // its result is then dropped.
    const juce::ScopedLock lock (engine.mainLock);
    const auto it = engine.objects.find (item.region);
    if (it == engine.objects.end())
        return;
    auto& o = it->second;
    // Either of the two curves being valid makes the correction the object's own, which
    // shareFileCurves requires of a donor.
    const bool valid = m.curve.valid || m.secondCurve.valid;
    if (item.isLeftRight)
    {
        o.curve1 = m.curve;
        o.curve1Alt = m.secondCurve;
        o.spectralKey1 = item.measureKey;
        o.ownCorrection1 = valid;
        o.measure1 = m.measure;
        // Kept twice: shareFileCurves may replace measure1 with a donor's measurement, while this
        // one stays the object's own.
        o.measure1AsMeasured = m.measure;
        o.donor1 = nullptr;
        o.borrowBlock1 = 0;
        // The corrected channel is the one that is not the reference: reference 1 gives 2,
        // otherwise 1. designFilterJob puts the L/R curve into that channel.
        o.curveSign = item.lrReferenceChannel == 1 ? 2 : 1;
    }
    else
    {
        o.curve0 = m.curve;
        o.curve0Alt = m.secondCurve;
        // The selection key is stored here, not the measureKey that the log label shows; L/R items
        // store their measureKey.
        o.spectralKey0 = item.selectionKey;
        o.ownCorrection0 = valid;
        o.measure0 = m.measure;
        o.measure0AsMeasured = m.measure;
        o.donor0 = nullptr;
        o.borrowBlock0 = 0;
    }
    // Set for L/R items too, since this one mark is enough to get both filters designed again.
    o.correctionAmount0 = -1.0;
}

} // namespace kvn::phase
