/*
 * Turns measured phase curves into FIR filters in three steps. collectFilterJobs copies out the
 * inputs of each object whose filter is out of date, designFilterJobs works through these copies
 * on spare threads, and writeBackFilters stores the filters along with the inputs they came from.
 * The next collection compares against those stored inputs, so an unchanged object gets no job.
 * The cross-track curve goes into both channels, the L/R curve into the one channel it corrects.
 */
#include "engine/phase/PhaseStageSteps.h"
#include "engine/phase/SpectralPhaseStage.h"

#include "dsp/PhaseCurveMeasurement.h"
#include "engine/core/SpareThreads.h"
#include "engine/grouping/GroupCheckState.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kvn
{

// Turns a limit setting into Hz. The automatic code is tested first, so it wins whatever range it
// falls in, and gives the curve's coherent limit held between 1500 and 20000 Hz. Codes 1 to 99 and
// codes from 1000 up are two logarithmic scales from 200 Hz: 1 and 1000 both give 200, 6000 gives
// about 2000, and 10999 or more gives 20000. Zero and other negative codes give 0.
double limitToHz (std::int32_t code, const PhaseCurve& curve)
{
    if (code == TrackSettings::automaticLimitCode)
        return std::clamp (std::max (curve.coherentLimitHz, 1500.0), 200.0, 20000.0);
    if (code <= 0)
        return 0.0;
    if (code <= 99)
        return 200.0 * std::pow (100.0, (code - 1) / 99.0);
    if (code <= 999)
        return 20000.0;
    return 200.0 * std::pow (100.0, std::min (code - 1000, 9999) / 9999.0);
}

// Adds the weighted phases into one curve so that a single FIR does both corrections: 0.3 rad and
// 0.2 rad at weight 1 become 0.5 rad. Returns null when neither curve is valid with a positive
// weight, which stands for no filter. Bins are added by index, so two curves must have been
// measured at the same rate.
std::shared_ptr<const PhaseFir> designMixedPhaseFir (const PhaseCurve* curveA, double weightA, const PhaseCurve* curveB, double weightB)
{
    const bool countsA = curveA != nullptr && weightA > 0.0 && curveA->valid;
    const bool countsB = curveB != nullptr && weightB > 0.0 && curveB->valid;
    if (!countsA && !countsB)
        return nullptr;

    // The design smooths and repairs the target at real frequencies, so the
    // sum keeps the rate its bins were measured at (not a fixed 48 kHz).
    PhaseCurve sum;
    sum.phase.assign ((size_t) PhaseMeasure::binCount, 0.0);
    sum.valid = true;
    sum.sampleRate = countsA ? curveA->sampleRate : curveB->sampleRate;
    auto add = [&sum] (const PhaseCurve& c, double w)
    {
        for (size_t k = 0; k < sum.phase.size() && k < c.phase.size(); ++k)
            sum.phase[k] += w * c.phase[k];
    };
    if (countsA)
        add (*curveA, weightA);
    if (countsB)
        add (*curveB, weightB);
    return designPhaseFir (sum, 1.0);
}

// Fingerprint of the settings and measurements behind a track's cross-track filters;
// collectFilterJobs hands it to applyFilterVerdict next to the stored verdict. A new limit, lower
// edge, measurement key, object delay or polarity changes it. The mixing depends on order, so the
// objects must be walked in the same order for the same result. It is never 0.
std::uint64_t spectralSettingsKey (const AlignmentEngine& engine, ara::ARARegionSequence* track, const TrackState& state)
{
    constexpr std::uint64_t m = 0x14650fb0739d0383ull;
    auto h = (0x100000001b3ull ^ (std::uint64_t) std::llrint (state.settings.spectralLimit * 1000.0)) * m;
    h = (h ^ (std::uint64_t) std::llrint (state.settings.lowerEdgeHz)) * m;
    for (const auto& [region, o] : engine.objects)
    {
        if (o.track != track)
            continue;
        h = (h ^ o.spectralKey0) * m;
        h = (h ^ (std::uint64_t) std::llrint (o.objectDelay * 1000.0)) * m;
        h = (h ^ (std::uint64_t) (std::int64_t) (o.objectPolarity + 2)) * m;
    }
    return h == 0 ? 1 : h;
}

namespace phase
{

namespace
{
// A track that was moved against its group's reference. Such a track can get a cross-track
// correction; on other tracks the L/R curve is refitted to the trim instead.
bool shiftedGroupMember (const TrackState& t)
{
    return t.alignment.inGroup && !t.alignment.isReference && t.shiftMeasured;
}

juce::String logTextOf (const ObjectFilterJob& job, const ObjectFilterResult& r, double w0, double w1)
{
    auto text = "   spectral filter '" + job.objectName + "' @" + fixed (job.startSeconds, 3) + " s src " + juce::String (job.fileStart)
                + ".." + juce::String (job.fileEnd) + " on '" + job.trackName + "' id " + job.fileKey + ": cross ";
    if (job.crossKey > 0.0)
    {
        // The frequency at which the shift amounts to half a cycle: 4 samples at 48 kHz give 6000
        // Hz. The logged limit stops there; without a shift the huge value leaves it alone.
        const double edge = job.crossShift == 0.0 ? 1.0e9 : job.sampleRate / (2.0 * std::abs (job.crossShift));
        text << "up to "
             << general (std::min (edge, limitToHz (job.spectralLimit, r.crossAtTrim.phase.empty() ? job.crossCurve : r.crossAtTrim)))
             << " Hz (max " << general (w0 * r.fadedCross.maxPhase * radToDeg) << " deg)";
    }
    else
        text << "off";
    if (job.channelCount == 2)
    {
        text << ", L/R ";
        if (job.lrKey > 0.0)
            text << "up to " << general (limitToHz (job.lrSpectralLimit, r.lrAtTrim.phase.empty() ? job.lrCurve : r.lrAtTrim)) << " Hz on "
                 << (job.lrChannel == 1 ? "L" : "R") << " (max " << general (w1 * r.fadedLr.maxPhase * radToDeg) << " deg)";
        else
            text << "off";
    }
    text << " -> render: L " << (r.filterLeft != nullptr ? "FIR" : "none");
    if (job.channelCount == 2)
        text << ", R " << (r.filterRight != nullptr ? "FIR" : "none");
    if (job.crossShift != 0.0 || job.lrShift != 0.0)
        text << " | refitted at trim " << fixed (job.crossShift != 0.0 ? job.crossShift : job.lrShift, 3) << " smp";
    return text;
}
} // namespace

// Makes a job for each object whose wanted filter differs from the one last written back. It
// changes nothing in the engine; an object whose track is not in engine.tracks is skipped.
std::vector<ObjectFilterJob> collectFilterJobs (AlignmentEngine& engine)
{
    std::vector<ObjectFilterJob> jobs;
    for (const auto& [region, o] : engine.objects)
    {
        const auto found = engine.tracks.find (o.track);
        if (found == engine.tracks.end())
            continue;
        const auto& t = found->second;
        const auto& s = t.settings;
        const double trim = clampedTrim (o, t);
        // A curve that is not valid as measured still counts when there is a trim and a kept
        // measurement, since the design then measures it again at that trim.
        const bool crossUsable = o.curve0.valid || (trim != 0.0 && o.measure0 != nullptr);

        double crossKey = 0.0;
        double lrKey = 0.0;
        // On a bypassed or hidden track both amounts stay 0. If the object had filters, that
        // differs from the stored amounts and yields a job whose result is no filter.
        if (!s.bypass && !s.hidden)
        {
            if (shiftedGroupMember (t) && crossUsable && o.hasObjectDelay && hasCrossMeasurement (o.spectralKey0) && s.spectralLimit >= 1)
                crossKey = s.spectralLimit + 1.0;
            if (o.channels == 2 && (o.lrState == 2 || o.lrState == 3) && o.curve1.valid && hasLrMeasurement (o.spectralKey1)
                && !o.lrVerdictOpen && s.lrSpectralLimit >= 1)
                lrKey = s.lrSpectralLimit + 1.0;
        }

        double lowerEdge = s.lowerEdgeHz;
        // With a correction band set, the higher of the two lower edges counts: a band from 80 Hz
        // and a setting of 120 Hz give 120, a setting of 0 gives 80.
        if (t.correctionBandHighHz > 0.0)
            lowerEdge = s.lowerEdgeHz > 0.0 ? std::max (t.correctionBandLowHz, (double) s.lowerEdgeHz) : t.correctionBandLowHz;
        const auto verdict = engine.groupChecks.filterChecks.find (o.track);
        const auto effect = applyFilterVerdict (verdict != engine.groupChecks.filterChecks.end() ? &verdict->second : nullptr,
                                                spectralSettingsKey (engine, o.track, t), lowerEdge);
        // A dropped filter drops the correction itself: no filter designed from
        // a faded-out curve, and so no filter trim or spectral delay either.
        if (!effect.designFilter)
            crossKey = 0.0;
        lowerEdge = effect.lowerEdgeHz;

        const double lrLowerEdge = s.lrLowerEdgeHz;
        const bool lrFollowsTrim = o.channels == 2 && (o.lrState == 2 || o.lrState == 3) && !shiftedGroupMember (t);
        // A shift needs the kept measurement, from which the curve is worked out again; without
        // one the curve is used as measured.
        const double crossShift = crossKey > 0.0 && o.measure0 != nullptr ? trim : 0.0;
        const bool lrShifts = lrKey > 0.0 && lrFollowsTrim && o.measure1 != nullptr;
        // The sign follows the corrected channel: a trim of 2.5 becomes -2.5 when curveSign is 1
        // and stays 2.5 otherwise.
        const double lrShift = lrShifts ? (o.curveSign == 1 ? -trim : trim) : 0.0;
        // Stays true at a trim of 0 as long as a cross-track correction with a kept measurement is
        // on.
        const bool usesTrim = crossKey > 0.0 ? (o.measure0 != nullptr || lrShifts) : lrShifts;

        // Exact comparison of doubles works here because writeBackFilters stores these very
        // values. A value that affects the design but is missing from this test would leave an old
        // filter in place when it changes.
        if (crossKey == o.correctionAmount0 && lrKey == o.correctionAmount1 && o.curveSign == o.designMode
            && lowerEdge == o.filterLowerEdgeHz && lrLowerEdge == o.filterLrLowerEdgeHz && crossShift == o.spectralShift0
            && lrShift == o.spectralShift1)
            continue;

        ObjectFilterJob job;
        job.region = region;
        job.crossKey = crossKey;
        job.lrKey = lrKey;
        job.lowerEdgeHz = lowerEdge;
        job.lrLowerEdgeHz = lrLowerEdge;
        job.bandHighHz = t.correctionBandHighHz;
        job.lrChannel = o.curveSign;
        job.channelCount = o.channels;
        job.spectralLimit = s.spectralLimit;
        job.lrSpectralLimit = s.lrSpectralLimit;
        job.crossShift = crossShift;
        job.lrShift = lrShift;
        job.sampleRate = o.sampleRate;
        job.trim = trim;
        job.usesTrim = usesTrim;
        // Null at a shift of 0, which tells designFilterJob to keep the curve as measured.
        job.crossMeasure = crossShift != 0.0 ? o.measure0 : nullptr;
        job.lrMeasure = lrShift != 0.0 ? o.measure1 : nullptr;
        job.crossCurve = o.curve0;
        job.lrCurve = o.curve1;
        job.objectName = o.name;
        job.trackName = t.name;
        job.fileKey = o.sourceId;
        job.startSeconds = o.sampleRate > 0.0 ? (double) o.position / o.sampleRate : 0.0;
        job.fileStart = o.fileStart;
        job.fileEnd = o.fileEnd;
        jobs.push_back (std::move (job));
    }
    return jobs;
}

namespace
{
ObjectFilterResult designFilterJob (const ObjectFilterJob& job)
{
    ObjectFilterResult r;
    r.region = job.region;
    r.crossKey = job.crossKey;
    r.lrKey = job.lrKey;
    r.lowerEdgeHz = job.lowerEdgeHz;
    r.lrLowerEdgeHz = job.lrLowerEdgeHz;
    r.lrChannel = job.lrChannel;
    r.crossShift = job.crossShift;
    r.lrShift = job.lrShift;
    r.trim = job.trim;
    r.usesTrim = job.usesTrim;

    auto crossCurve = job.crossCurve;
    // Stays empty unless the curve is worked out at a shift; logTextOf tells by the empty phase
    // which curve the limit came from.
    r.crossAtTrim = emptyCurve();
    if (job.crossMeasure != nullptr)
        r.crossAtTrim = crossCurve = measurePhaseCurveAtShift (*job.crossMeasure, job.crossShift, job.sampleRate);
    auto lrCurve = job.lrCurve;
    r.lrAtTrim = emptyCurve();
    if (job.lrMeasure != nullptr)
        r.lrAtTrim = lrCurve = measurePhaseCurveAtShift (*job.lrMeasure, job.lrShift, job.sampleRate);

    // The limit is read from the shifted curve, as the automatic code depends on the curve's own
    // coherence. The band's upper edge then caps it, or replaces a limit of 0: 2000 Hz with a band
    // up to 1200 gives 1200.
    double upper = limitToHz (job.spectralLimit, crossCurve);
    if (job.bandHighHz > 0.0)
        upper = upper > 0.0 ? std::min (job.bandHighHz, upper) : job.bandHighHz;
    r.fadedCross = job.crossKey > 0.0 ? fadePhaseCurve (crossCurve, upper, job.lowerEdgeHz) : emptyCurve();
    r.fadedLr = job.lrKey > 0.0 ? fadePhaseCurve (lrCurve, limitToHz (job.lrSpectralLimit, lrCurve), job.lrLowerEdgeHz) : emptyCurve();

    // The amounts are 0 or at least 2, so the weights come out as 0 or 1.
    const double w0 = std::min (job.crossKey, 1.0);
    const double w1 = std::min (job.lrKey, 1.0);
    // The L/R part gets weight 0 in the channel it does not correct. Without a second channel
    // filterRight stays null.
    r.filterLeft = designMixedPhaseFir (&r.fadedCross, w0, &r.fadedLr, job.lrChannel == 1 ? w1 : 0.0);
    if (job.channelCount == 2)
        r.filterRight = designMixedPhaseFir (&r.fadedCross, w0, &r.fadedLr, job.lrChannel == 2 ? w1 : 0.0);

    if (job.crossKey > 0.0 || job.lrKey > 0.0 || job.spectralLimit > 0 || job.lrSpectralLimit > 0)
        r.logText = logTextOf (job, r, w0, w1);
    return r;
}
} // namespace

// Fills results in job order, each worker writing to its own slot, so no lock is needed. Returns
// false with results emptied when the engine was told to stop, so a half-finished set cannot be
// written back.
bool designFilterJobs (AlignmentEngine& engine, const std::vector<ObjectFilterJob>& jobs, std::vector<ObjectFilterResult>& results)
{
    // Each job is designed from its own copy of what it needs: the jobs run
    // side by side, and their results keep the jobs' order.
    results.assign (jobs.size(), ObjectFilterResult{});
    std::atomic<bool> stopped{ false };
    runOnSpareThreads (jobs.size(),
                       [&] (std::size_t i)
                       {
                           // Checked before each job: a design already running is finished, later
                           // ones are skipped.
                           if (stopped.load() || engine.threadShouldExit() || engine.stopFlag.load())
                               stopped = true;
                           else
                               results[i] = designFilterJob (jobs[i]);
                       });
    if (stopped.load())
    {
        results.clear();
        return false;
    }
    return true;
}

// Stores each result with the inputs it was designed from and tells whether anything was stored.
// Objects are looked up again by region, and a region no longer in the engine is passed over.
bool writeBackFilters (AlignmentEngine& engine, const std::vector<ObjectFilterResult>& results)
{
    bool wrote = false;
    for (const auto& r : results)
    {
        const auto it = engine.objects.find (r.region);
        if (it == engine.objects.end())
            continue;
        auto& o = it->second;
        // Replaces the -1 that storeItem, clearCrossResult and shareFileCurves leave to ask for a
        // new design.
        o.correctionAmount0 = r.crossKey;
        o.correctionAmount1 = r.lrKey;
        o.filterLowerEdgeHz = r.lowerEdgeHz;
        o.filterLrLowerEdgeHz = r.lrLowerEdgeHz;
        o.designMode = r.lrChannel;
        o.spectralShift0 = r.crossShift;
        o.spectralShift1 = r.lrShift;
        o.spectralDelay = r.trim;
        o.useSpectralDelay = r.usesTrim;
        o.curve0AtShift = r.crossAtTrim;
        o.curve1AtShift = r.lrAtTrim;
        // From here on the Alt fields hold the faded curves of the design, no longer the second
        // curves that storeItem put there.
        o.curve0Alt = r.fadedCross;
        o.curve1Alt = r.fadedLr;
        o.fir0 = r.filterLeft;
        o.fir1 = r.filterRight;
        wrote = true;
    }
    return wrote;
}

} // namespace phase
} // namespace kvn
