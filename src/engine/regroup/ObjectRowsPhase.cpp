/*
 * Turns one track's source records into display rows, sorts them and merges neighbouring pieces of
 * one recording into a single row. publishObjectRows drives that chain and stores the result in
 * the track's state. The order matters: gluing compares only adjacent rows, so it relies on the
 * sort just before it, and it extends the piece list that each row is given when built. The same
 * pass takes a median left/right lag from the shifted objects. finishRegroup stands apart: it
 * reinstalls chosen results and refreshes the count of running live sessions.
 */
#include "engine/regroup/RegroupFrame.h"

#include "dsp/DelayCurve.h"
#include "engine/grouping/ObjectOrder.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{
namespace
{
// The Russian literal is also the lookup key, so changing its wording at a call loses its
// translation. A text without an English entry falls back to Russian, not to an empty string.
juce::String interfaceText (const char* russian)
{
    if (englishUi.load())
        if (const auto* english = lookupEnglishText (russian))
            return juce::String::fromUTF8 (english);
    return juce::String::fromUTF8 (russian);
}

ObjectRow rowOf (const SourceRecord& o, const TrackState& state, bool audioWaitTimedOut)
{
    ObjectRow row;
    const double rate = o.sampleRate;
    // A rate of 0 (or a broken one) would make every time infinite or NaN,
    // and a NaN start breaks the sort of the rows.
    const bool rateUsable = rate > 0.0 && std::isfinite (rate);
    row.region = o.region;
    row.name = o.name;
    row.sourceId = o.sourceId;
    row.startSeconds = rateUsable ? (double) o.position / rate : 0.0;
    row.lengthSeconds = rateUsable ? (double) o.length / rate : 0.0;
    row.fileStart = o.fileStart;
    row.fileEnd = o.fileEnd;
    row.channels = o.channels;
    row.loaded = o.loaded;
    row.objectResult = o.refResult;
    row.refConfident = o.refConfident;
    row.samplesAccessible = o.samplesAccessible;
    row.waitingForAudio = o.waitingForAudio;
    // The timeout flag covers the whole engine, so it is narrowed here to objects that are still
    // waiting.
    row.audioWaitTimedOut = o.waitingForAudio && audioWaitTimedOut;
    // Each row begins as its own single piece, which lets glue append the lists of later rows
    // without a special case for the first.
    row.gluedPieces = { { o.region, row.startSeconds, row.lengthSeconds } };
    // Clears the mark on the row's result only; the record is const and keeps its own. It comes
    // before fillRowFromResult, which is handed this row.
    if (state.bandInUse >= 0 && o.hasObjectDelay)
        row.objectResult.weak = 0;

    fillRowFromResult (o, row);

    row.shownTrim = rowShownTrim (o, state.settings, state.sampleRate);
    row.ownTrim = o.ownTrim;
    row.shownShift = rowShownShift (o, state.settings);
    row.shownPolarity = o.hasObjectDelay ? o.objectPolarity : 1;
    // Every placed object has a delay by now, most of them the track's or
    // their file's value: only one that plays its own measured value counts
    // as shifted on its own.
    row.ownShift = o.hasObjectDelay && o.refConfident;
    // A piece displaced against its sibling pieces in editing plays unshifted.
    row.movedInEditing = o.excludedFromFilePool;

    row.delayVerdict = o.delayVerdict;
    row.lrVerdict = o.lrVerdict;
    row.lrOrigin = o.lrOrigin;
    row.lrMeasuredLag = o.lrMeasured.lag;
    row.lrState = o.lrState;
    row.lrAligned = o.lrState == 3;
    // A read and analysed object shows its result; a stereo object's left/right
    // result is in force when it is confident, in phase (2) or shifted (3).
    row.hasResult = o.loaded;
    row.lrRowResultValid = o.channels == 2 && (o.lrState == 2 || o.lrState == 3);
    row.lrRowInPhase = row.lrRowResultValid && o.lrState == 2;
    row.ownDisagrees = o.ownDisagrees;
    row.valueFromFile = o.valueFromFile;
    row.excludedFromFilePool = o.excludedFromFilePool;
    row.ownMismatch = o.ownMismatch;
    row.fileEstimateKnown = o.fileEstimateKnown;
    row.fileSimilarity = o.fileSimilarity;
    row.fileConfidence = o.fileConfidence;
    row.thumbPeaks = o.thumbPeaks;
    row.thumbRms = o.thumbRms;
    row.lrResult = o.lrResult;
    if (state.settings.msRejected)
        row.lrResult.midSideMark = 0;

    // An object with a delay curve never counts as in phase here, whatever its single lag. The
    // limit is inclusive on both sides: a lag of -0.25 passes, 0.3 does not.
    row.objectInPhase = o.refConfident && o.delayCurve == nullptr && std::abs (o.refResult.lag) <= 0.25 && o.refResult.polarity > 0;
    if (o.delayCurve != nullptr && o.hasObjectDelay)
    {
        const auto& curve = *o.delayCurve;
        row.hasDelayCurve = true;
        // An empty curve has no minimum to dereference. Such a row still reports a curve, with 0
        // knots and its range left untouched.
        if (!curve.empty())
        {
            const auto [low, high] = std::minmax_element (curve.delays.begin(), curve.delays.begin() + (std::ptrdiff_t) curve.size());
            row.delayCurveMin = *low;
            row.delayCurveMax = *high;
        }
        row.delayCurveKnots = (std::int64_t) curve.size();
        delayCurvePlotPoints (curve, o.sampleRate, o.objectDelay, row.delayPlotTimes, row.delayPlotValues);
    }
    if (o.lrCurve != nullptr)
        delayCurvePlotPoints (*o.lrCurve, o.sampleRate, o.lrResult.lag, row.lrPlotTimes, row.lrPlotValues);
    return row;
}

/** Appends display points, a point within 1 ms of the last one replacing its value. */
void appendPoints (std::vector<float>& times, std::vector<float>& values, const std::vector<float>& moreTimes,
                   const std::vector<float>& moreValues)
{
    // If the two lists differ in length, the surplus of the longer one is ignored.
    const auto n = std::min (moreTimes.size(), moreValues.size());
    for (size_t k = 0; k < n; ++k)
    {
        // The earlier time is kept and only its value changes: after a point at 2.0000 s, one at
        // 2.0004 s overwrites the value, while one at 2.0020 s is appended.
        if (!times.empty() && !values.empty() && std::abs (moreTimes[k] - times.back()) < 0.001f)
            values.back() = moreValues[k];
        else
        {
            times.push_back (moreTimes[k]);
            values.push_back (moreValues[k]);
        }
    }
}

/** Whether a and b are the same name up to the glued mark (the whole name where there is none), compared in place. */
bool sameBaseName (const juce::String& a, const juce::String& b, const juce::String& glued)
{
    // Cutting at the mark lets a row that is already glued match a plain one: "Vox · склеено из 3"
    // and "Vox" both compare as "Vox".
    const int atA = a.indexOf (glued), atB = b.indexOf (glued);
    const int lengthA = atA < 0 ? a.length() : atA, lengthB = atB < 0 ? b.length() : atB;
    return lengthA == lengthB && a.getCharPointer().compareUpTo (b.getCharPointer(), lengthA) == 0;
}

// Two rows belong together when both place the start of the file at the same point of the
// timeline, within 1 ms. At 48000 Hz, a piece at 10 s from file sample 0 and one at 12 s from
// sample 96000 both give 480000. The pieces need not touch: a gap between them does not prevent a
// match.
bool continuesRecording (const ObjectRow& a, const ObjectRow& b, double rate, const juce::String& glued)
{
    if (!sameBaseName (a.name, b.name, glued) || a.channels != b.channels || a.ownTrim != b.ownTrim
        || !(std::abs (a.shownTrim - b.shownTrim) < 1e-4f))
        return false;
    if (!(a.fileStart < a.fileEnd) || !(b.fileStart < b.fileEnd))
        return false;
    if (!(rate > 0.0) || !(a.startSeconds * rate < (a.startSeconds + a.lengthSeconds) * rate)
        || !(b.startSeconds * rate < (b.startSeconds + b.lengthSeconds) * rate))
        return false;
    const double zeroA = a.startSeconds * rate - (double) a.fileStart;
    const double zeroB = b.startSeconds * rate - (double) b.fileStart;
    return std::abs (zeroA - zeroB) <= 0.001 * rate;
}

std::vector<ObjectRow> glue (std::vector<ObjectRow> rows, double rate)
{
    const auto glued = interfaceText (" · склеено");
    const auto gluedFrom = interfaceText (" · склеено из ");
    std::vector<ObjectRow> out;
    out.reserve (rows.size());
    for (size_t i = 0; i < rows.size();)
    {
        size_t end = i + 1;
        // Each row is compared with its direct neighbour, not with the first of the run, so the 1
        // ms tolerance applies per step.
        while (end < rows.size() && continuesRecording (rows[end - 1], rows[end], rate, glued))
            ++end;
        // Moved out only after the scan above, which still reads this row's name and times.
        auto row = std::move (rows[i]);
        const auto k = end - i;
        if (k >= 2)
        {
            const auto& last = rows[end - 1];
            // Measured to the end of the last piece, gaps included: pieces at 10 to 12 s and 13 to
            // 15 s give 5 s.
            row.lengthSeconds = last.startSeconds + last.lengthSeconds - row.startSeconds;
            row.fileEnd = last.fileEnd;
            row.pieceCount = (std::int32_t) k;
            row.name = row.name + gluedFrom + juce::String ((int) k);
            for (size_t j = i + 1; j < end; ++j)
            {
                row.gluedPieces.insert (row.gluedPieces.end(), rows[j].gluedPieces.begin(), rows[j].gluedPieces.end());
                appendPoints (row.delayPlotTimes, row.delayPlotValues, rows[j].delayPlotTimes, rows[j].delayPlotValues);
                appendPoints (row.lrPlotTimes, row.lrPlotValues, rows[j].lrPlotTimes, rows[j].lrPlotValues);
            }
            if (!row.lrPlotValues.empty())
            {
                const auto [low, high] = std::minmax_element (row.lrPlotValues.begin(), row.lrPlotValues.end());
                row.delayCurveMin = row.lrResult.lag + *low;
                row.delayCurveMax = row.lrResult.lag + *high;
            }
        }
        out.push_back (std::move (row));
        i = end;
    }
    return out;
}
} // namespace

void publishObjectRows (RegroupFrame& f, TrackPass& pass)
{
    auto& state = *pass.state;
    std::vector<ObjectRow> rows;
    std::vector<double> shiftedLr;
    if (const auto objects = f.index.byTrack.find (pass.track); objects != f.index.byTrack.end())
    {
        rows.reserve (objects->second.size());
        for (const auto* o : objects->second)
        {
            rows.push_back (rowOf (*o, state, f.engine.audioWaitTimedOut));
            if (o->lrState == 3)
                shiftedLr.push_back (o->lrResult.lag);
        }
    }
    sortObjectRows (rows.begin(), rows.end());
    // Replaces the previous rows even when the track has no objects. A track rate of 0 leaves
    // every row unglued.
    state.rows = glue (std::move (rows), state.sampleRate);
    // Without a shifted object, lrShift keeps the value it had.
    if (!shiftedLr.empty())
    {
        std::sort (shiftedLr.begin(), shiftedLr.end());
        // For an even count this is the upper of the two middle values: 3, 5, 9, 12 gives 9. One
        // outlying lag hardly moves it, as it would an average.
        state.lrShift = shiftedLr[shiftedLr.size() / 2];
    }
}

void finishRegroup (RegroupFrame& f)
{
    auto& engine = f.engine;
    auto model = engine.resultSetModel();
    reinstallChosenResults (model, engine.liveTrack);
    // Counted in a local and stored once, so a reader of runningLiveCount never sees a partial
    // count.
    int running = 0;
    for (const auto& [track, session] : engine.liveSessions)
        if (session != nullptr && session->state == 1)
            ++running;
    engine.runningLiveCount.store (running);
}

} // namespace kvn
