/*
 * Settles the delays within one track: curves for objects whose main delay moves, and the shift
 * between left and right for its stereo objects. buildMotionFiles fits the points of a file's
 * pieces together and hands each piece its slice, and passObjectCurves then runs those curves
 * through applyDelayCurves in time order. alignLeftRight starts from the measured left/right
 * results, lets files and then the track correct weak ones, and builds curves and the track's
 * summary. oneLrShiftPerFile needs the states alignLeftRight leaves, since it turns them into one
 * weighted median per file and drops the curves. The steps hand data on through the SourceRecord
 * fields and pass.state.
 */
#include "engine/regroup/RegroupFrame.h"

#include "dsp/CurveSpan.h"
#include "dsp/DelayCurve.h"
#include "engine/grouping/ObjectOrder.h"
#include "engine/grouping/RegroupSortOrders.h"
#include "engine/grouping/Votes.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace kvn
{
namespace
{
using Points = std::vector<std::pair<double, double>>;

bool isStereo (const SourceRecord& o) noexcept
{
    return o.channels == 2;
}

// Verdict 2 alone is not enough, because a result can carry verdict 2 and still be marked weak.
// The vote of a file and the final left/right state both demand this stricter test.
bool confident (const RobustResult& r) noexcept
{
    return r.verdict == 2 && r.weak == 0;
}

// Gives 0 for a sample rate that is zero, negative, infinite or NaN, so a bad rate yields a length
// that counts as short rather than a division by zero.
double secondsOf (const SourceRecord& o) noexcept
{
    return o.sampleRate > 0.0 && std::isfinite (o.sampleRate) ? (double) o.length / o.sampleRate : 0.0;
}

/** Sorts by time and keeps a point only when it lies more than one sample after the last one kept. */
Points sortedAndThinned (Points points)
{
    sortPointsByTime (points);
    Points kept;
    // The distance is taken to the last kept point, not to the previous one. Times 0, 0.6 and 1.2
    // keep 0 and 1.2, although no two neighbours are more than a sample apart. This relies on the
    // sort above.
    for (const auto& p : points)
        if (kept.empty() || std::abs (p.first - kept.back().first) > 1.0)
            kept.push_back (p);
    return kept;
}

/** The scatter of one file's left/right points on a track, or -1 when too few. */
double lrFileNoise (const RegroupFrame& f, ara::ARARegionSequence* track, ara::ARAAudioSource* file)
{
    if (file == nullptr)
        return -1.0;
    // Pools the live points of all the objects of this file on the track, so the scatter describes
    // the file rather than one piece. Fewer than four points in total give -1.
    Points all;
    if (const auto objects = f.index.byTrack.find (track); objects != f.index.byTrack.end())
        for (const auto* o : objects->second)
            if (o->audioSource == file && o->lrPointsLive.size() >= 2)
                all.insert (all.end(), o->lrPointsLive.begin(), o->lrPointsLive.end());
    return all.size() >= 4 ? medianAbsDeviation (all) : -1.0;
}

/** The left/right points of an object over time on the axis of positions. */
Points lrPointsOf (const SourceRecord& o)
{
    // Live points win when there are at least two of them, then the stored ones under the same
    // condition. Otherwise the result is empty, and callers must be ready for that.
    const bool live = o.lrPointsLive.size() >= 2;
    Points points = live ? o.lrPointsLive : (o.lrPoints.size() >= 2 ? o.lrPoints : Points{});
    // Only live points flagged as absolute already lie on the axis of positions. The others count
    // from the object's start: a point at 100 in an object at position 48000 becomes 48100.
    if (!(live && o.lrPointsAbsolute))
        for (auto& p : points)
            p.first += (double) o.position;
    return points;
}

// Cuts the part between start and end out of a fitted curve. An empty fit, or a slice that comes
// out empty, falls back to a flat curve at flatValue, so a piece outside the fitted stretch still
// follows its static delay.
DelayCurve sliceOrFlat (const DelayCurve& fitted, double start, double end, double flatValue)
{
    if (!fitted.empty())
        if (auto slice = sliceDelayCurve (fitted, start, end); !slice.empty())
            return slice;
    return makeFlatDelayCurve (start, end, flatValue);
}

// Returns a copy of the list, empty for a track the index does not know. The pointers in it still
// lead to the shared records, so changes made through them last.
std::vector<SourceRecord*> objectsOfTrack (const RegroupFrame& f, ara::ARARegionSequence* track)
{
    const auto found = f.index.byTrack.find (track);
    return found != f.index.byTrack.end() ? found->second : std::vector<SourceRecord*>{};
}

juce::String two (double v)
{
    return juce::String (v, 2);
}

/** Knots of a curve as the entry of applyDelayCurves. */
CurveSpan spanOf (const SourceRecord& o, const DelayCurve& curve, std::int32_t polarity, bool fixed)
{
    // The span holds its own copy of the curve, which the callers can change while the object's
    // shared const curve stays as it was. sameFile is not set here, because it depends on the next
    // span in the list.
    CurveSpan span;
    span.start = (double) o.position;
    span.end = (double) (o.position + o.length);
    span.polarity = polarity;
    span.noJoin = fixed;
    span.curve = curve;
    return span;
}

void logCurveLines (const std::vector<std::string>& lines, const juce::String& prefix)
{
    for (const auto& line : lines)
        logLine (prefix + juce::String::fromUTF8 (line.c_str()));
}
} // namespace

// Groups the track's moving objects by audio source and fits one delay curve per group, so that
// pieces cut from one file follow one motion instead of separate fits. Each piece then receives
// its own section of that curve and a shared verdict text.
void buildMotionFiles (RegroupFrame& f, TrackPass& pass)
{
    std::map<ara::ARAAudioSource*, std::vector<SourceRecord*>> motionFiles;
    for (auto* o : pass.trackObjects)
    {
        // An object whose delay points are no longer valid loses its old curve here. One that is
        // valid but has no object delay, fewer than two points or no audio source joins no group
        // and keeps what it had.
        if (!o->delayPointsValid)
            o->delayCurve.reset();
        else if (o->hasObjectDelay && o->delayPointsFit.size() >= 2 && o->audioSource != nullptr)
            motionFiles[o->audioSource].push_back (o);
    }

    for (auto& [file, pieces] : motionFiles)
    {
        Points points;
        // The extreme start values lie outside any real position, so the first piece replaces
        // both. The span ends up running from the earliest start to the latest end, gaps between
        // pieces included.
        double spanStart = 1e300, spanEnd = -1e300;
        for (const auto* p : pieces)
        {
            points.insert (points.end(), p->delayPointsFit.begin(), p->delayPointsFit.end());
            spanStart = std::min (spanStart, (double) p->position);
            spanEnd = std::max (spanEnd, (double) (p->position + p->length));
        }
        points = sortedAndThinned (std::move (points));
        const double staticDelay = pieces.front()->objectDelay;

        // The scatter is taken over the file's objects in the track index, not just the pieces
        // being fitted, which gives the estimate more points to rest on. As in lrFileNoise, -1
        // stands for fewer than four points.
        Points all;
        for (const auto* o : objectsOfTrack (f, pass.track))
            if (o->audioSource == file && o->delayPointsFit.size() >= 2)
                all.insert (all.end(), o->delayPointsFit.begin(), o->delayPointsFit.end());
        const double noise = all.size() >= 4 ? medianAbsDeviation (all) : -1.0;

        const auto fit = classifyDelayCurve (std::move (points), spanStart, spanEnd, staticDelay, pieces.front()->sampleRate, noise);
        const auto detail = juce::String (fit.status) + " file in " + juce::String (fit.pointCount) + " spread " + two (fit.rawRange)
                            + " -> " + two (fit.smoothRange) + " static " + two (staticDelay);
        for (auto* p : pieces)
        {
            const double start = (double) p->position, end = (double) (p->position + p->length);
            // With a curve fitted over 0 to 96000, a piece at 48000 of length 24000 gets the
            // section from 48000 to 72000. The fallback is the piece's own objectDelay, not the
            // first piece's delay that served the fit.
            p->delayCurve = std::make_shared<const DelayCurve> (sliceOrFlat (fit.curve, start, end, p->objectDelay));
            p->delayVerdict = detail;
        }
        logLine ("   dynamic motion file '" + pieces.front()->name + "' pieces " + juce::String ((int) pieces.size()) + " " + detail);
    }
}

// Collects the objects that have a curve in order of start, sends them through applyDelayCurves as
// one list and stores the changed curves. It reads the delayCurve fields, so buildMotionFiles has
// to have filled them first.
void passObjectCurves (TrackPass& pass)
{
    // Sorting a copy leaves the order of pass.trackObjects untouched for other users of the pass.
    auto sorted = pass.trackObjects;
    sortByStart (sorted);
    std::vector<CurveSpan> spans;
    std::vector<SourceRecord*> owners;
    for (auto* o : sorted)
        if (o->delayCurve != nullptr)
        {
            // An object without its own delay goes in with polarity +1, since objectPolarity has a
            // meaning only beside such a delay. Objects excluded from the file pool are marked
            // noJoin.
            spans.push_back (spanOf (*o, *o->delayCurve, o->hasObjectDelay ? o->objectPolarity : 1, o->excludedFromFilePool));
            owners.push_back (o);
        }
    // Each flag speaks about the span and its right-hand neighbour, so the last one is not set.
    // Writing the bound as i + 1 < size keeps an empty list from wrapping around, as size - 1
    // would. Two null sources do not count as the same file.
    for (size_t i = 0; i + 1 < spans.size(); ++i)
        spans[i].sameFile = owners[i]->audioSource != nullptr && owners[i]->audioSource == owners[i + 1]->audioSource;
    if (spans.empty())
        return;
    std::vector<std::string> lines;
    applyDelayCurves (spans, sorted.front()->sampleRate, &lines);
    logCurveLines (lines, "   ");
    // A new shared curve replaces the old pointer. Anyone still holding the former curve keeps an
    // unchanged object.
    for (size_t i = 0; i < spans.size(); ++i)
        owners[i]->delayCurve = std::make_shared<const DelayCurve> (std::move (spans[i].curve));
}

// Works in stages that build on each other: reset and find the track's common lag, vote one value
// per file, decide each object's result, fit curves per object and then per file, smooth seams
// between adjoining pieces, and last sum up the track. The curves use the lag as their static
// level, so they must come after the votes.
void alignLeftRight (RegroupFrame& f, TrackPass& pass)
{
    auto& state = *pass.state;
    const bool notMidSide = state.settings.msRejected;
    const auto objects = objectsOfTrack (f, pass.track);

    state.lrRangeKnown = false;
    state.lrRangeLow = state.lrRangeHigh = 0.0;
    // A track whose stereo objects give no shift this time shows none, not
    // the shift an earlier regroup found.
    state.lrShift = 0.0;
    state.lrPolarity = 1;
    std::vector<std::pair<double, double>> confidentLags;
    for (auto* o : objects)
    {
        if (!isStereo (*o) || !o->lrAnalysed)
            continue;
        // Each run starts again from lrMeasured, because the steps below overwrite lrResult.
        // Without this copy a second run would take borrowed values for measurements.
        o->lrResult = o->lrMeasured;
        // Records where the left/right value came from: 0 for its own measurement, 1 for a value
        // taken at or from the track's lag, 2 for its own weak value accepted because it agrees
        // with the track, and 3 for the file's vote.
        o->lrOrigin = 0;
        o->lrReMeasureBlocked = false;
        if (notMidSide)
            undoMidSideDecision (o->lrResult);
        // Weak results count here too, as long as the verdict is 2. The weight is the length in
        // samples, with a floor of 1 so that the total cannot be zero.
        if (o->lrResult.verdict == 2)
            confidentLags.push_back ({ o->lrResult.lag, (double) std::max<std::int64_t> (o->length, 1) });
    }

    double trackLrLag = 0.0;
    bool lagsAgree = false;
    if (confidentLags.size() >= 2)
    {
        // Finds the median lag weighted by length. Lags 1, 2 and 50 with lengths 100, 300 and 100
        // total 500; the running sum passes 250 at lag 2, so the long object decides and the stray
        // 50 has no pull.
        std::sort (confidentLags.begin(), confidentLags.end());
        double total = 0.0;
        for (const auto& e : confidentLags)
            total += e.second;
        const double half = 0.5 * total;
        double running = 0.0;
        for (const auto& e : confidentLags)
        {
            running += e.second;
            if (running >= half)
            {
                trackLrLag = e.first;
                break;
            }
        }
        // The median counts as the track's lag only when objects within 3 samples of it hold at
        // least half the weight. In the example above lags 1 and 2 bring 400 of 500, so they
        // agree. With fewer than two lags this stays false and the rescue steps further down are
        // off.
        double near = 0.0;
        for (const auto& e : confidentLags)
            if (std::abs (e.first - trackLrLag) <= 3.0)
                near += e.second;
        lagsAgree = near >= half;
    }

    // ONE delay per stereo file, voted by its confident pieces anywhere in the project.
    std::map<juce::String, std::vector<SourceRecord*>> lrFiles;
    for (auto* o : objects)
        if (isStereo (*o) && o->lrAnalysed && o->audioSource != nullptr && !holdsMidSideDecision (o->lrResult))
            lrFiles[o->sourceId].push_back (o);

    // The votes are grouped by sourceId, but the result is stored per audio source, because later
    // steps look it up from the object's audioSource.
    std::map<ara::ARAAudioSource*, std::pair<double, std::int32_t>> fileValue;
    for (auto& [key, pieces] : lrFiles)
    {
        // One confident left/right measurement per piece of the file.
        std::vector<FilePieceRecord> votes;
        int confidentCount = 0, longCount = 0;
        for (const auto& [region, q] : f.engine.objects)
        {
            if (q.sourceId != key || !isStereo (q) || !q.lrAnalysed)
                continue;
            // The mid/side decision is undone on a copy, and it is the msRejected setting of the
            // voter's own track that counts, not that of the track being aligned. The other
            // object's stored measurement stays as it is.
            auto copy = q.lrMeasured;
            if (const auto owner = f.engine.tracks.find (q.track); owner != f.engine.tracks.end() && owner->second.settings.msRejected)
                undoMidSideDecision (copy);
            if (!confident (copy) || holdsMidSideDecision (copy))
                continue;
            votes.push_back (
                { copy.lag, secondsOf (q), copy.confidence > 0.0 ? copy.confidence : 0.5, copy.sharpness, signOf (copy.polarity) });
            ++confidentCount;
            if (votes.back().lengthSeconds >= 2.0)
                ++longCount;
        }
        sortFilePieces (votes);
        std::vector<DelayVote> all, longOnes;
        for (const auto& v : votes)
        {
            // A vote weighs its seconds times its confidence, the latter held between 0.05 and 1.
            // Ten seconds at 0.8 weigh 8, and three seconds at 2.0 weigh 3, so high confidence
            // cannot outgrow length.
            const DelayVote entry{ v.delay, std::max (v.lengthSeconds, 0.001) * std::min (std::max (v.confidence, 0.05), 1.0),
                                   v.sharpness, v.polarity };
            all.push_back (entry);
            if (v.lengthSeconds >= 2.0)
                longOnes.push_back (entry);
        }
        // Once a single piece of 2 seconds or more exists, only such long pieces vote at first.
        // With no confident piece at all the file is skipped, and its objects keep their own
        // results for the steps below.
        const auto& chosen = longOnes.empty() ? all : longOnes;
        if (chosen.empty())
            continue;

        double one = 0.0, share = 0.0;
        std::int32_t polarity = 1;
        juce::String reason;
        // The choice falls through in order: a lone vote stands as it is, then the majority of the
        // chosen votes, then the majority of all votes if short ones had been left out. Only when
        // all of these fail does the heaviest single vote decide.
        if (chosen.size() == 1)
        {
            one = chosen.front().delay;
            polarity = chosen.front().polarity;
            share = 1.0;
            reason = "one confident piece";
        }
        else if (const auto m = majorityDelay (chosen); m.ok)
        {
            one = m.delay;
            polarity = m.polarity;
            share = m.share;
            reason = m.reason;
        }
        else if (const auto everyone = all.size() > chosen.size() ? majorityDelay (all) : MajorityResult{}; everyone.ok)
        {
            one = everyone.delay;
            polarity = everyone.polarity;
            share = everyone.share;
            reason = "long pieces disagree, all pieces vote";
        }
        else
        {
            // The list cannot be empty here, because chosen was not, so heaviest is set when the
            // loop ends. On equal scores the earlier vote stays. The share of 0 tells the log that
            // no majority backs the value.
            const DelayVote* heaviest = nullptr;
            for (const auto& e : all)
                if (heaviest == nullptr
                    || std::max (e.confidence, 1.0) * e.weight > std::max (heaviest->confidence, 1.0) * heaviest->weight)
                    heaviest = &e;
            one = heaviest->delay;
            polarity = heaviest->polarity;
            share = 0.0;
            reason = "no majority, heaviest piece";
        }

        for (const auto* p : pieces)
            fileValue[p->audioSource] = { one, polarity };
        logLine ("   L/R file '" + pieces.front()->name + "': " + juce::String ((int) pieces.size()) + " piece(s) here, "
                 + juce::String (confidentCount) + " confident in the project (" + juce::String (longCount) + " long) -> ONE delay "
                 + two (one) + " pol " + juce::String (polarity) + " share " + two (share) + " (" + reason + ")");

        for (auto* p : pieces)
        {
            auto& r = p->lrResult;
            // Two kinds of piece are left alone: those with settings applied, and those of 4
            // seconds or more that gave no result, where the lack of one is taken as a finding. At
            // 48000 Hz that is 192000 samples. A shorter piece without a result takes the file's
            // value.
            if (p->settingsApplied || (r.verdict == 0 && (double) p->length >= 4.0 * p->sampleRate))
                continue;
            if (std::abs (r.lag - one) > 0.05 || signOf (r.polarity) != polarity || !confident (r))
                logLine ("   object '" + p->name + "' L/R " + two (r.lag) + (confident (r) ? "" : " (weak)") + " -> file " + two (one));
            r.lag = one;
            r.polarity = polarity;
            r.weak = 0;
            r.verdict = 2;
            p->valueFromFile = true;
            p->lrOrigin = 3;
            p->lrReMeasureBlocked = false;
        }
    }

    std::vector<double> shifts;
    int stereoCount = 0, unmeasured = 0, noResult = 0;
    std::int64_t polaritySum = 0;
    for (auto* o : objects)
    {
        auto& r = o->lrResult;
        // Only objects that did not take a file value are compared with the track's lag, and only
        // when that lag was agreed on. Verdict 0 stays out, since there is no own measurement to
        // confirm.
        if (isStereo (*o) && lagsAgree && o->lrAnalysed && r.verdict != 0 && o->lrOrigin != 3)
        {
            const double d = std::abs (r.lag - trackLrLag);
            if (r.verdict == 2 && d <= 3.0)
            {
                if (r.weak != 0)
                {
                    r.weak = 0;
                    o->lrOrigin = 2;
                }
            }
            else if (r.verdict == 1 && r.frames >= 1 && d <= 3.0)
            {
                r.verdict = 2;
                r.weak = 0;
                o->lrOrigin = 2;
                logLine ("   object '" + o->name + "' L/R own " + juce::String (r.lag, 3) + " (weak) agrees with track "
                         + juce::String (trackLrLag, 3) + " -> accepted");
            }
            else if (o->objectSpec != nullptr && !confident (r))
            {
                // The object's spectrum is searched twice, once over practically all lags and once
                // within 3 samples of the track's lag. The nearby peak wins if its sharpness is at
                // least 5 and at least 0.3 of the best: with a best of 20, a nearby 7 is taken and
                // a nearby 5.5 is not.
                const auto& spec = *o->objectSpec;
                const auto best = spec.findCorrelationPeak (o->sampleRate, spec.settings.lowHz, spec.settings.highHz, -1e9, 1e9);
                const auto there =
                    spec.findCorrelationPeak (o->sampleRate, spec.settings.lowHz, spec.settings.highHz, trackLrLag - 3.0, trackLrLag + 3.0);
                if (there.sharpness >= 5.0 && there.sharpness >= 0.3 * best.sharpness)
                {
                    logLine ("   object '" + o->name + "' L/R own " + juce::String (r.lag, 3) + " -> track L/R "
                             + juce::String (there.lag, 3) + " (peak there " + juce::String (there.sharpness, 1) + " vs best "
                             + juce::String (best.sharpness, 1) + ")");
                    r.setHead (there);
                    r.verdict = 2;
                    r.weak = 0;
                    o->lrOrigin = 1;
                    // The confidence shrinks by how much the chosen peak falls short of the best
                    // one, to 0.35 of its value for 7 against 20. The floor on the divisor guards
                    // against a best sharpness of zero.
                    r.confidence *= there.sharpness / std::max (best.sharpness, 1e-9);
                }
            }
        }

        // Last resort for objects under 4 seconds: they copy the head of the first object whose
        // accepted lag lies within 3 samples of the track's. An object cannot be its own donor, as
        // a donor needs verdict 2 and the receiver lacks it.
        if (isStereo (*o) && lagsAgree && o->lrAnalysed && r.verdict != 2 && (double) o->length < 4.0 * o->sampleRate)
            for (const auto* donor : objects)
                if (isStereo (*donor) && donor->lrAnalysed && donor->lrResult.verdict == 2
                    && std::abs (donor->lrResult.lag - trackLrLag) <= 3.0)
                {
                    r.setHead (donor->lrResult.head());
                    r.verdict = 2;
                    r.weak = 0;
                    o->lrOrigin = 1;
                    logLine ("   object '" + o->name + "' (short, " + two (secondsOf (*o)) + " s) L/R not determined -> track L/R "
                             + juce::String (r.lag, 3) + " inherited");
                    break;
                }

        // From here lrState is set: 0 not stereo, 1 not analysed, 2 in phase, 3 shifted or
        // inverted, 4 no result, 5 a result that is not confident. Only states 2 and 3 go on to
        // count towards the track's shift and polarity.
        if (!isStereo (*o))
        {
            o->lrState = 0;
            continue;
        }
        ++stereoCount;
        if (!o->lrAnalysed)
        {
            o->lrState = 1;
            ++unmeasured;
            continue;
        }
        if (r.verdict == 0)
        {
            o->lrState = 4;
            ++noResult;
            continue;
        }
        if (!confident (r))
        {
            o->lrState = 5;
            continue;
        }
        if (const auto value = fileValue.find (o->audioSource); value != fileValue.end() && o->lrOrigin == 3)
        {
            r.lag = value->second.first;
            r.polarity = value->second.second;
            r.weak = 0;
            o->valueFromFile = true;
        }
        // In phase needs both a lag within a quarter sample and positive polarity. A lag of 0.1
        // with polarity -1 is therefore state 3.
        o->lrState = std::abs (r.lag) <= 0.25 && r.polarity >= 1 ? 2 : 3;
        shifts.push_back (r.lag);
        polaritySum += signOf (r.polarity);

        // The spread of the object's measured lags, and its curve when the lag moved.
        if (o->lrPoints.size() >= 3)
        {
            // The range leaves out roughly the outer tenth on each side, so single stray lags do
            // not widen it. With 12 sorted lags the indices are floor (1.1) = 1 and ceil (9.9) =
            // 10. With only a few points it still covers them all.
            std::vector<double> lags;
            for (const auto& p : o->lrPoints)
                lags.push_back (p.second);
            std::sort (lags.begin(), lags.end());
            const auto n = lags.size();
            o->lrRangeLow = lags[(size_t) std::floor (0.1 * (double) (n - 1))];
            o->lrRangeHigh = lags[(size_t) std::ceil (0.9 * (double) (n - 1))];
            o->lrRangeValid = true;
        }
        else
        {
            o->lrRangeLow = o->lrRangeHigh = 0.0;
            o->lrRangeValid = false;
        }
        o->lrCurve.reset();
        if (o->lrPointsValid)
            if (auto points = lrPointsOf (*o); points.size() >= 2)
            {
                const double start = (double) o->position, end = (double) (o->position + o->length);
                const auto fit =
                    classifyDelayCurve (std::move (points), start, end, r.lag, o->sampleRate, lrFileNoise (f, pass.track, o->audioSource));
                const auto curve = fit.curve.empty() ? makeFlatDelayCurve (start, end, r.lag) : fit.curve;
                // The spread is measured on the curve that is really stored, which may be the flat
                // substitute, and it serves only the log line.
                double curveRange = 0.0;
                if (!curve.empty())
                {
                    const auto [low, high] =
                        std::minmax_element (curve.delays.begin(), curve.delays.begin() + (std::ptrdiff_t) curve.size());
                    curveRange = *high - *low;
                }
                o->lrCurve = std::make_shared<const DelayCurve> (curve);
                logLine ("   dynamic L/R '" + o->name + "' " + fit.status + " in " + juce::String (fit.pointCount) + " kept "
                         + juce::String (fit.keptPoints) + " dropped " + juce::String (fit.outliers) + " spread " + two (fit.rawRange)
                         + " -> " + two (curveRange) + " level " + two (fit.medianDelay) + " static " + two (r.lag));
            }
        if (o->lrRangeValid)
        {
            // The first valid object sets the track's range and later ones can only widen it.
            // lrRangeKnown tells the two cases apart, because the zeros set at the start would
            // otherwise pull the range towards 0.
            state.lrRangeLow = state.lrRangeKnown ? std::min (state.lrRangeLow, o->lrRangeLow) : o->lrRangeLow;
            state.lrRangeHigh = state.lrRangeKnown ? std::max (state.lrRangeHigh, o->lrRangeHigh) : o->lrRangeHigh;
            state.lrRangeKnown = true;
        }
    }

    // Dynamic left/right files: the pieces of one file fitted together.
    std::map<ara::ARAAudioSource*, std::vector<SourceRecord*>> motionFiles;
    // For objects with an audio source and enough points, the curve fitted per file replaces the
    // one just fitted per object. The points go through lrPointsOf first, since pieces at
    // different positions can only be pooled on one common axis.
    for (auto* o : objects)
        if (o->audioSource != nullptr && isStereo (*o) && (o->lrPointsLive.size() >= 2 || o->lrPoints.size() >= 2))
            motionFiles[o->audioSource].push_back (o);
    for (auto& [file, pieces] : motionFiles)
    {
        Points points;
        double spanStart = 1e300, spanEnd = -1e300;
        for (const auto* p : pieces)
        {
            const auto own = lrPointsOf (*p);
            points.insert (points.end(), own.begin(), own.end());
            spanStart = std::min (spanStart, (double) p->position);
            spanEnd = std::max (spanEnd, (double) (p->position + p->length));
        }
        const double staticDelay = pieces.front()->lrResult.lag;
        const auto fit = classifyDelayCurve (sortedAndThinned (std::move (points)), spanStart, spanEnd, staticDelay,
                                             pieces.front()->sampleRate, lrFileNoise (f, pass.track, file));
        for (auto* p : pieces)
        {
            const double start = (double) p->position, end = (double) (p->position + p->length);
            // Where the common fit offers nothing for a piece, the flat curve takes that piece's
            // own lag, while the fit itself used the first piece's.
            p->lrCurve = std::make_shared<const DelayCurve> (sliceOrFlat (fit.curve, start, end, p->lrResult.lag));
            p->lrVerdict = fit.status;
        }
        logLine ("   dynamic L/R file '" + pieces.front()->name + "' pieces " + juce::String ((int) pieces.size()) + " " + fit.status
                 + " spread " + two (fit.smoothRange) + " static " + two (staticDelay));
    }

    // Seams: two pieces of one file cut apart and left side by side.
    std::vector<ObjectPositionEntry> withCurves;
    for (const auto* o : objects)
        if (o->lrCurve != nullptr)
            withCurves.push_back ({ o->position, o });
    if (!withCurves.empty())
    {
        // The seam check compares each entry only with the next, so the list has to be in order of
        // position.
        sortByInt64Key (withCurves);
        std::vector<CurveSpan> spans;
        std::vector<SourceRecord*> owners;
        for (const auto& e : withCurves)
        {
            auto* o = const_cast<SourceRecord*> (e.source);
            spans.push_back (spanOf (*o, *o->lrCurve, signOf (o->lrResult.polarity), false));
            owners.push_back (o);
        }
        for (size_t i = 0; i + 1 < spans.size(); ++i)
            spans[i].sameFile = owners[i]->audioSource != nullptr && owners[i]->audioSource == owners[i + 1]->audioSource;
        // The tolerance for a cut is 0.05 seconds, or 2400 samples at 48000 Hz. The rate of the
        // first object is used for the whole list.
        const double threshold = 0.05 * owners.front()->sampleRate;
        for (size_t i = 0; i + 1 < spans.size(); ++i)
        {
            auto& A = spans[i].curve;
            auto& B = spans[i + 1].curve;
            const auto& a = *owners[i];
            const auto& b = *owners[i + 1];
            // A seam counts only if the second piece goes on where the first stops, both in the
            // file and on the timeline, within the threshold. Pieces of one file that were moved
            // apart or cut from different places keep their own levels.
            if (!spans[i].sameFile || !(b.fileStart < b.fileEnd) || b.length <= 0
                || std::abs ((double) (a.fileEnd - b.fileStart)) > threshold
                || std::abs ((double) (a.position + a.length - b.position)) > threshold || A.empty() || B.empty())
                continue;
            const double before = B.delays.front() - A.delays[A.size() - 1];
            auto varies = [] (const DelayCurve& c)
            {
                const auto [low, high] = std::minmax_element (c.delays.begin(), c.delays.begin() + (std::ptrdiff_t) c.size());
                return *high - *low;
            };
            // Two nearly flat curves, each varying by at most 0.5 samples, become one level
            // halfway between their first knots: 2.0 and 3.0 both turn into 2.5. Going from left
            // to right, the next seam already sees the level set here.
            if (varies (A) <= 0.5 && varies (B) <= 0.5)
            {
                const double level = 0.5 * (A.delays.front() + B.delays.front());
                std::fill (A.delays.begin(), A.delays.end(), level);
                std::fill (B.delays.begin(), B.delays.end(), level);
            }
            else
            {
                // Moving curves are touched only at the two knots beside the seam, and only if the
                // jump exceeds their usual step size or 0.05. An end at 10 and a start at 14 with
                // a tolerance of 1 meet at 12, and the rest of both curves keeps its shape.
                const double tolerance = std::max ({ medianStepSize (A.delays), medianStepSize (B.delays), 0.05 });
                auto& last = A.delays[A.size() - 1];
                auto& first = B.delays.front();
                if (std::abs (first - last) > tolerance)
                    last = first = 0.5 * (first + last);
            }
            const double after = B.delays.front() - A.delays[A.size() - 1];
            if (std::abs (before) > std::abs (after) + 0.05)
                logLine ("   L/R seam '" + a.name + "' jump " + two (before) + " -> " + two (after)
                         + " (kept inside the curve's own scatter)");
        }
        std::vector<std::string> lines;
        applyDelayCurves (spans, owners.front()->sampleRate, &lines);
        logCurveLines (lines, "   L/R ");
        for (size_t i = 0; i < spans.size(); ++i)
            owners[i]->lrCurve = std::make_shared<const DelayCurve> (std::move (spans[i].curve));
    }

    // The track's verdict and summary.
    if (stereoCount == 0)
        state.lrState = 0;
    else if (!shifts.empty())
    {
        // The median is not weighted by length, and an even count takes the upper of the middle
        // two: of four shifts it is the third. A tie between polarities counts as positive.
        std::sort (shifts.begin(), shifts.end());
        state.lrShift = shifts[shifts.size() / 2];
        state.lrPolarity = polaritySum < 0 ? -1 : 1;
        state.lrState = polaritySum >= 0 && std::abs (state.lrShift) <= 0.25 ? 2 : 3;
    }
    else
        state.lrState = unmeasured > 0 ? 1 : (noResult > 0 ? 4 : 5);
    state.lrReferenceByHand = state.settings.lrReferenceChannel != 0;
    // A channel set to 1 or 2 in the settings is used as it is. For other values the sign of the
    // shift decides: zero or more gives channel 1, below zero gives channel 2.
    state.lrReferenceChannel = state.settings.lrReferenceChannel == 1 || state.settings.lrReferenceChannel == 2
                                   ? state.settings.lrReferenceChannel
                                   : (state.lrShift >= 0.0 ? 1 : 2);
    int visible = 0;
    for (int t = 0; t < f.trackCount; ++t)
    {
        const auto* s = f.stateOf (t);
        // A track without a state has no hidden flag to consult and counts as visible.
        visible += s == nullptr || !s->settings.hidden ? 1 : 0;
    }
    state.visibleTracks = visible;
    state.objectShiftSpread = state.shiftMeasured ? state.maxObjectShift - state.minObjectShift : 0.0;
    const auto* reference = f.stateOf (pass.referenceIndex);
    state.partnerName = reference != nullptr ? reference->name : juce::String();
}

// Gives the stereo pieces of each file one common lag and polarity, so parts of one recording
// cannot differ. Only pieces in state 2 or 3 vote, but the result also goes to analysed pieces
// that had no usable value. It then derives the track's shift again from the files, each counting
// once whatever its number of pieces.
void oneLrShiftPerFile (TrackPass& pass)
{
    auto& state = *pass.state;
    struct Entry
    {
        std::vector<PolarityVote> votes;
    };
    std::map<juce::String, Entry> files;
    auto usableEntry = [] (const SourceRecord& o) { return isStereo (o) && o.lrAnalysed && !o.lrReMeasureBlocked; };
    for (const auto* o : pass.trackObjects)
        if (usableEntry (*o) && (o->lrState == 2 || o->lrState == 3))
        {
            // A vote weighs at least one second and at least 0.05 in similarity, so short or
            // dissimilar pieces still count a little. Four seconds at similarity 0.5 weigh 2.
            const double seconds = std::max ((double) o->length / std::max (o->sampleRate, 1.0), 1.0);
            files[o->sourceId].votes.push_back (
                { o->lrResult.lag, signOf (o->lrResult.polarity), seconds * std::max (o->lrResult.similarity, 0.05) });
        }

    std::vector<double> fileShifts;
    std::int64_t polaritySum = 0;
    for (auto& [key, file] : files)
    {
        const auto m = weightedMedianByPolarity (std::move (file.votes));
        if (!m.ok)
            continue;
        if (m.range > 1e-6)
            logLine ("   file '" + key + "' on '" + state.name + "': ONE L/R shift for its stereo pieces: " + juce::String (m.median, 3)
                     + " pol " + juce::String (m.polarity) + " (pieces ranged " + juce::String (m.range, 3) + " smp; weighted median)");
        for (auto* o : pass.trackObjects)
        {
            if (o->sourceId != key || !usableEntry (*o))
                continue;
            const bool usable = o->lrState == 2 || o->lrState == 3;
            if (std::abs (o->lrResult.lag - m.median) > 1e-6 || signOf (o->lrResult.polarity) != m.polarity || !usable)
                logLine ("   object '" + o->name + "' L/R own " + juce::String (o->lrResult.lag, 3) + " -> its file's "
                         + juce::String (m.median, 3) + (usable ? "" : " (marked: its own L/R was not usable)"));
            o->lrResult.lag = m.median;
            o->lrResult.polarity = m.polarity;
            // The curve was built around the lag just replaced, so it goes, and the state is
            // worked out again from the new values by the same quarter-sample rule as before.
            o->lrCurve.reset();
            o->lrState = std::abs (m.median) <= 0.25 && m.polarity >= 1 ? 2 : 3;
        }
        fileShifts.push_back (m.median);
        polaritySum += m.polarity;
    }
    if (!fileShifts.empty())
    {
        std::sort (fileShifts.begin(), fileShifts.end());
        state.lrShift = fileShifts[fileShifts.size() / 2];
        state.lrPolarity = polaritySum < 0 ? -1 : 1;
        // The range found earlier described the separate lags of the objects, which the common
        // file values have now replaced.
        state.lrRangeKnown = false;
    }
    // Delay curves end here: the renderer plays one delay per object.
    for (auto* o : pass.trackObjects)
        o->delayCurve.reset();
}

} // namespace kvn
