/*
 * Formats the state of tracks and object rows as log text. trackReportLine and objectReportLine
 * each build one line from the record they are given, with the small helpers choosing the status
 * words and the left/right part. logAlignmentReport walks the tracks in matrix order, finds the
 * gate note belonging to each row and writes the lines. It takes no lock while it walks the
 * engine's containers, so the caller's lock has to cover the whole call.
 */
#include "engine/pass/AlignmentReport.h"

#include "engine/core/AlignmentEngine.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvn
{
namespace
{
/** A number in fixed-point notation with exactly the given decimals. */
juce::String fixed (double value, int decimals)
{
    // snprintf never writes past the buffer: a number longer than 63 characters is cut short.
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

// Holds whichever measurement timeStatus picks, so that one set of tests serves all sources.
struct TimeMeasurement
{
    std::int32_t verdict = 0;
    bool weak = true;
    double delay = 0.0;
};

const char* timeStatus (const ObjectRow& row)
{
    TimeMeasurement m;
    // This test comes first: without frames against the reference, the left/right result is judged
    // even when the row has a shift of its own. A shift from the file or of the row's own counts
    // as verdict 2 and not weak.
    const bool noFrames = row.objectResult.frames < 1;
    if (noFrames)
        m = { row.lrResult.verdict, row.lrResult.weak != 0, row.lrResult.lag };
    else if (row.valueFromFile || row.ownShift)
        m = { 2, false, row.shownShift };
    else
        m = { row.objectResult.verdict, row.objectResult.weak != 0, row.objectResult.lag };

    if (m.verdict != 2 || m.weak || !row.hasResult)
        return "uncertain";
    // Half a sample either way still counts as aligned: -0.4 gives in-phase, 0.6 gives
    // correctable.
    return std::abs (m.delay) <= 0.5 ? "in-phase" : "correctable";
}

const char* spectralStatus (const ObjectRow& row)
{
    std::int32_t state = row.phaseState0;
    double coherence = row.coherence0;
    // A correctable state (1) in either slot wins, and slot 0 is looked at first. States 2 and 1
    // give slot 1 with its own coherence; states 2 and 2 stay with slot 0; a 0 in slot 0 hands
    // over to slot 1.
    if (row.phaseState0 != 1 && (row.phaseState0 == 0 || row.phaseState1 == 1))
    {
        state = row.phaseState1;
        if (state != 0)
            coherence = row.coherence1;
    }
    if (row.hasResult && coherence >= 0.3)
    {
        if (state == 1)
            return "correctable";
        if (state == 2)
            return "in-phase";
    }
    return "uncertain";
}

const char* appliedHow (const ObjectRow& row)
{
    // The order is a ranking, as only the first match is shown: a displaced row whose value comes
    // from the file reads DISPLACED.
    if (row.movedInEditing)
        return " (DISPLACED vs partner: no shift)";
    if (row.valueFromFile)
        return " (pooled: source file)";
    if (row.ownShift)
        return " (own)";
    if (row.ownDisagrees)
        return " (track; own rejected: off consensus)";
    return " (track)";
}

juce::String leftRightPiece (const ObjectRow& row)
{
    const auto& lr = row.lrResult;
    juce::String piece;
    piece << " | L/R " << fixed (lr.lag, 3) << " pol " << lr.polarity << " sim " << fixed (lr.similarity, 3) << " verdict " << lr.verdict;
    // The measured values are already in the text here, so a result that was not applied still
    // shows what was measured.
    if (!row.lrRowResultValid)
        return piece << " not-applied";
    switch (row.lrOrigin)
    {
        case 2:
            return piece << " applied (agrees with track)";
        case 1:
            // This case adds the row's own measured lag, so that it can be compared with the
            // track's.
            return piece << " applied (track L/R; own " << fixed (row.lrMeasuredLag, 3) << ")";
        case 3:
            return piece << " applied (one per file)";
        default:
            return piece << " applied";
    }
}
} // namespace

juce::String trackReportLine (const TrackState& t)
{
    const auto& a = t.alignment;
    juce::String line;
    line << "track '" << t.name << "' #" << t.orderIndex << " group " << a.group;
    if (a.isReference)
        line << (t.referenceByHand ? " REFERENCE(manual)" : " REFERENCE(auto)");
    if (!a.inGroup)
        line << " NOT-ALIGNABLE";
    // An unmeasured summary prints as "-" so that it cannot be taken for a delay of 0.000. A
    // reference outside a group has the role "solo", as the role needs the group first.
    line << " sim " << fixed (t.refPair.similarity, 3) << " summary " << (t.shiftMeasured ? fixed (t.shift, 3) : juce::String ("-"))
         << " own " << t.ownDelayObjects << " fallback " << t.trackValueObjects << " spread " << fixed (t.objectShiftSpread, 2) << " mode "
         << t.settings.group << " ref '" << t.partnerName << "'"
         << " L/R ref " << (t.lrReferenceChannel == 1 ? "L" : "R") << (t.lrReferenceByHand ? "(manual)" : "(auto)") << " L/R state "
         << t.lrState << " L/R " << fixed (t.lrShift, 3) << " smp"
         << " role " << (a.inGroup && a.isReference ? "group-reference" : (a.inGroup ? "member" : "solo"));
    // The longer text needs a track name to quote; without one the shorter text below is used.
    if (t.linkedByOwnHits && t.loudestHitsInstrumentOf.isNotEmpty())
        line << " | linked by its own hits (its loudest hits are the instrument of '" << t.loudestHitsInstrumentOf
             << "': those the other tracks hear latest)";
    else if (t.linkedByOwnHits)
        line << " | linked by its own hits";
    // A NaN trim counts as one, as it is not 0.
    if (!(t.settings.manualTrim == 0.0f))
        line << " | HAND TRIM " << fixed (t.settings.manualTrim, 2) << " smp (plate = analysis "
             << (t.shiftMeasured ? fixed (t.shift, 2) : juce::String ("-")) << " + hand trim)";
    return line;
}

juce::String objectReportLine (const ObjectRow& row, const juce::String& gateNote)
{
    const auto& r = row.objectResult;
    juce::String line;
    line << "   object '" << row.name << "' start " << fixed (row.startSeconds, 3) << " s len " << fixed (row.lengthSeconds, 2) << " s ch "
         << row.channels << " vsRef delay " << fixed (r.lag, 3) << " pol " << r.polarity << " sim " << fixed (r.similarity, 3) << " sharp "
         << fixed (r.sharpness, 1) << " iqr " << fixed (r.lagSpread, 2) << " verdict " << r.verdict << " -> applied "
         << fixed (row.shownShift, 3) << appliedHow (row);
    if (row.hasDelayCurve)
        line << " DYNAMIC " << fixed (row.delayCurveMin, 2) << ".." << fixed (row.delayCurveMax, 2) << " smp ("
             << (juce::int64) row.delayCurveKnots << " points)";
    if (gateNote.isNotEmpty())
        line << " dyn-gate " << gateNote;
    line << " time " << timeStatus (row) << " spec " << spectralStatus (row);
    // The times decide whether the piece appears, while the range comes from the values. With no
    // values both ends stay 0, as the minimum of an empty list must not be dereferenced.
    if (!row.lrPlotTimes.empty())
    {
        double low = 0.0, high = 0.0;
        if (!row.lrPlotValues.empty())
        {
            low = *std::min_element (row.lrPlotValues.begin(), row.lrPlotValues.end());
            high = *std::max_element (row.lrPlotValues.begin(), row.lrPlotValues.end());
        }
        // The values are offsets from the left/right lag: a lag of 3 with values from -0.5 to 1
        // prints 2.50..4.00.
        line << " LR-DYN " << fixed (row.lrResult.lag + low, 2) << ".." << fixed (row.lrResult.lag + high, 2) << " smp ("
             << (int) row.lrPlotTimes.size() << " points)";
    }
    if (row.channels == 2)
        line << leftRightPiece (row);
    return line;
}

void logAlignmentReport (AlignmentEngine& engine, const juce::String& title)
{
    logLine ("=== " + title + " ===");
    for (auto* track : engine.matrixTracks)
    {
        const auto it = engine.tracks.find (track);
        // A track in the matrix order without a state is passed over with no line.
        if (it == engine.tracks.end())
            continue;
        logLine (trackReportLine (it->second));
        for (const auto& row : it->second.rows)
        {
            juce::String note;
            // The object is found by track, name and a start within 1 ms: position 48000 at 48000
            // Hz matches a row starting at 1.0005 s. The rate is tested before the division, and
            // the first match with a note wins.
            for (const auto& [region, s] : engine.objects)
                if (s.track == track && s.name == row.name && s.sampleRate > 0.0
                    && std::abs ((double) s.position / s.sampleRate - row.startSeconds) <= 0.001 && s.dynGateNote.isNotEmpty())
                {
                    note = s.dynGateNote;
                    break;
                }
            logLine (objectReportLine (row, note));
        }
    }
}

} // namespace kvn
