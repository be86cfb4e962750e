/*
 * Fixes the exact wording of the alignment report, from single lines up to the whole log. Two
 * builders supply a fully measured track and object row; the tests copy them and change a few
 * fields, so a difference in the text can be traced to those fields. The line tests call the
 * formatters directly, while the last test fills an engine and reads its log back. A change of
 * wording, rounding or spacing in the report therefore has to be made here as well.
 */
#include "engine/pass/AlignmentReport.h"

#include "../core/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::fakeTrack;

// The values have more decimals than the report prints, so the expected line also proves the
// rounding: 0.8126 becomes 0.813 and -12.3456 becomes -12.346. The settings are left at their
// defaults, which print as mode -1.
TrackState groupedTrack()
{
    TrackState t;
    t.name = "Snare top";
    t.orderIndex = 3;
    t.alignment.group = 1;
    t.alignment.inGroup = true;
    t.refPair.similarity = 0.8126;
    t.shiftMeasured = true;
    t.shift = -12.3456;
    t.ownDelayObjects = 2;
    t.trackValueObjects = 1;
    t.objectShiftSpread = 0.5;
    t.partnerName = "Kick";
    t.lrReferenceChannel = 2;
    t.lrReferenceByHand = true;
    t.lrState = 3;
    t.lrShift = 1.25;
    return t;
}

TEST (AlignmentReport, TrackLines)
{
    EXPECT_EQ (trackReportLine (groupedTrack()),
               "track 'Snare top' #3 group 1 sim 0.813 summary -12.346 own 2 fallback 1 spread 0.50 mode -1 ref 'Kick' L/R ref R(manual) "
               "L/R state 3 L/R 1.250 smp role member");

    // Being out of the group outranks being its reference: the line still says REFERENCE but ends
    // in role solo. Without a measured shift a dash stands both in the summary and in the hand
    // trim's sum, so the stale -12.3456 must not show up. The mode follows the group in the
    // settings, not the one in the alignment.
    auto solo = groupedTrack();
    solo.alignment.isReference = true;
    solo.alignment.inGroup = false;
    solo.shiftMeasured = false;
    solo.settings.manualTrim = 12.5f;
    solo.settings.group = -2;
    solo.lrReferenceChannel = 1;
    solo.lrReferenceByHand = false;
    EXPECT_EQ (trackReportLine (solo), "track 'Snare top' #3 group 1 REFERENCE(auto) NOT-ALIGNABLE sim 0.813 summary - own 2 fallback 1 "
                                       "spread 0.50 mode -2 ref 'Kick' L/R ref L(auto) L/R state 3 L/R 1.250 smp role solo | HAND TRIM "
                                       "12.50 smp (plate = analysis - + hand trim)");

    // Which instrument decided a close microphone's link.
    auto close = groupedTrack();
    close.linkedByOwnHits = true;
    EXPECT_TRUE (trackReportLine (close).endsWith (" role member | linked by its own hits"));
    close.name = "Hi-hat";
    close.loudestHitsInstrumentOf = "Snare top";
    // The instrument's name only extends the note about own hits, which stays in front of it.
    EXPECT_TRUE (trackReportLine (close).endsWith (
        " role member | linked by its own hits (its loudest hits are the instrument of 'Snare top': those the other tracks hear latest)"));

    // With inGroup still true the same reference flag gives role group-reference, unlike the solo
    // track above.
    auto reference = groupedTrack();
    reference.alignment.isReference = true;
    reference.referenceByHand = true;
    EXPECT_NE (trackReportLine (reference).indexOf (" group 1 REFERENCE(manual) sim "), -1);
    EXPECT_TRUE (trackReportLine (reference).endsWith (" role group-reference"));
}

// A mono row with its own shift and no delay curve, the shortest form of the line. The sharpness
// 55.55 prints as 55.5 because the nearest binary value lies just below it.
ObjectRow measuredRow()
{
    ObjectRow row;
    row.name = "Snare 1";
    row.startSeconds = 1.5;
    row.lengthSeconds = 30.0;
    row.channels = 1;
    row.hasResult = true;
    row.objectResult.lag = 37.25;
    row.objectResult.polarity = -1;
    row.objectResult.similarity = 0.9;
    row.objectResult.sharpness = 55.55;
    row.objectResult.lagSpread = 0.126;
    row.objectResult.frames = 30;
    row.objectResult.verdict = 2;
    row.objectResult.weak = 0;
    row.shownShift = 37.25;
    row.ownShift = true;
    row.phaseState0 = 1;
    row.coherence0 = 0.6;
    return row;
}

TEST (AlignmentReport, ObjectLines)
{
    EXPECT_EQ (objectReportLine (measuredRow(), {}),
               "   object 'Snare 1' start 1.500 s len 30.00 s ch 1 vsRef delay 37.250 pol -1 sim 0.900 sharp "
               "55.5 iqr 0.13 verdict 2 -> applied 37.250 (own) time correctable spec correctable");

    // Each optional part of the line is switched on at once, which also fixes their order. The
    // LR-DYN range is the plotted values added to the L/R lag: 2.0 - 0.5 = 1.50 and 2.0 + 1.0 =
    // 3.00. The L/R result reads not-applied, although its verdict is 2, until lrRowResultValid is
    // set.
    auto stereo = measuredRow();
    stereo.channels = 2;
    stereo.ownShift = false;
    stereo.valueFromFile = true;
    stereo.hasDelayCurve = true;
    stereo.delayCurveMin = 36.0;
    stereo.delayCurveMax = 38.5;
    stereo.delayCurveKnots = 12;
    stereo.lrResult.lag = 2.0;
    stereo.lrResult.polarity = 1;
    stereo.lrResult.similarity = 0.5;
    stereo.lrResult.verdict = 2;
    stereo.lrPlotTimes = { 0.0f, 1.0f, 2.0f };
    stereo.lrPlotValues = { -0.5f, 0.25f, 1.0f };
    EXPECT_EQ (objectReportLine (stereo, "gate open"),
               "   object 'Snare 1' start 1.500 s len 30.00 s ch 2 vsRef delay 37.250 pol -1 sim 0.900 sharp 55.5 iqr 0.13 verdict 2 -> "
               "applied 37.250 (pooled: source file) DYNAMIC 36.00..38.50 smp (12 points) dyn-gate gate open time correctable spec "
               "correctable LR-DYN 1.50..3.00 smp (3 points) | L/R 2.000 pol 1 sim 0.500 verdict 2 not-applied");

    stereo.lrRowResultValid = true;
    // The measured lag is set for all four origins but may appear for origin 1 only, where the
    // track's value replaced the object's own. Origin 0 gives the bare word.
    for (const auto& [origin, text] : std::vector<std::pair<int, juce::String>>{ { 2, " applied (agrees with track)" },
                                                                                 { 1, " applied (track L/R; own 0.750)" },
                                                                                 { 3, " applied (one per file)" },
                                                                                 { 0, " applied" } })
    {
        stereo.lrOrigin = origin;
        stereo.lrMeasuredLag = 0.75;
        EXPECT_TRUE (objectReportLine (stereo, {}).endsWith ("verdict 2" + text)) << origin;
    }

    // The row still has its own shift here, so this proves that the displaced note takes
    // precedence over it. The two checks after it clear one flag at a time, down to the plain
    // track value.
    auto displaced = measuredRow();
    displaced.movedInEditing = true;
    EXPECT_NE (objectReportLine (displaced, {}).indexOf ("-> applied 37.250 (DISPLACED vs partner: no shift) time"), -1);
    displaced.movedInEditing = false;
    displaced.ownShift = false;
    displaced.ownDisagrees = true;
    EXPECT_NE (objectReportLine (displaced, {}).indexOf (" (track; own rejected: off consensus) time"), -1);
    displaced.ownDisagrees = false;
    EXPECT_NE (objectReportLine (displaced, {}).indexOf (" (track) time"), -1);
}

TEST (AlignmentReport, TimeAndSpectralStatus)
{
    struct Case
    {
        const char* what;
        int frames;
        int lrVerdict;
        double lrLag;
        int phaseState;
        double coherence;
        bool hasResult;
        const char* expected;
    };
    // With 0 frames against the reference, the left/right result decides the time status, even
    // though the row keeps its lag of 37.25. The pairs 0.4 and 0.6 in lag and 0.29 and 0.30 in
    // coherence lie on either side of a limit. The last case has good numbers throughout and is
    // still uncertain, because hasResult is false.
    const Case cases[] = {
        { "left/right in phase", 0, 2, 0.4, 1, 0.29, true, " time in-phase spec uncertain" },
        { "left/right off", 0, 2, 0.6, 1, 0.30, true, " time correctable spec correctable" },
        { "left/right uncertain", 0, 1, 0.0, 2, 0.5, true, " time uncertain spec in-phase" },
        { "no result at all", 30, 2, 0.0, 1, 0.9, false, " time uncertain spec uncertain" },
    };
    for (const auto& c : cases)
    {
        // A fresh row for each case keeps values of the case before from leaking in.
        auto row = measuredRow();
        row.objectResult.frames = c.frames;
        row.lrResult.verdict = c.lrVerdict;
        row.lrResult.weak = 0;
        row.lrResult.lag = c.lrLag;
        row.phaseState0 = c.phaseState;
        row.coherence0 = c.coherence;
        row.hasResult = c.hasResult;
        EXPECT_TRUE (objectReportLine (row, {}).endsWith (c.expected)) << c.what << ": " << objectReportLine (row, {});
    }

    // The second channel's state is taken when the first has none.
    auto row = measuredRow();
    // State 0 means none. The first channel's coherence is cleared too, so the status can come
    // only from the second channel's 2 and 0.4.
    row.phaseState0 = 0;
    row.phaseState1 = 2;
    row.coherence1 = 0.4;
    row.coherence0 = 0.0;
    EXPECT_TRUE (objectReportLine (row, {}).endsWith (" spec in-phase"));
}

struct ReportLog : test::EngineTest
{
};

TEST_F (ReportLog, TitleThenTracksInMatrixOrderWithTheirRows)
{
    // With no tracks in the engine the title is still logged, alone.
    logAlignmentReport (engine, "analysis done, results frozen");
    EXPECT_EQ (logCount ("=== analysis done, results frozen ==="), 1u);
    EXPECT_EQ (logCount ("track '"), 0u);

    auto& t = addTrack (1, "Snare top");
    t = groupedTrack();
    t.rows = { measuredRow(), measuredRow() };
    addTrack (2, "Kick").name = "Kick";
    // The matrix order differs from the order of adding, so Kick must come first. Id 3 has no
    // track added for it.
    engine.matrixTracks = { fakeTrack (2), fakeTrack (3), fakeTrack (1) };
    auto& o = addObject (5, 1, "Snare 1");
    // 72000 samples at 48000 Hz are 1.5 s, the start of both measured rows. The gate note is
    // stored on the object, not in the rows, and has to reach both of their lines.
    o.position = 72000;
    o.sampleRate = 48000.0;
    o.dynGateNote = "held";
    logAlignmentReport (engine, "settings changed");
    const auto log = logText();
    // Kick was given nothing but a name, so this is how a track with default state reads.
    const auto kick = log.find ("track 'Kick' #0 group -1 NOT-ALIGNABLE");
    const auto snare = log.find ("track 'Snare top' #3");
    ASSERT_NE (kick, std::string::npos);
    ASSERT_NE (snare, std::string::npos);
    EXPECT_LT (kick, snare);
    EXPECT_EQ (logCount ("   object 'Snare 1' start 1.500 s"), 2u);
    EXPECT_EQ (logCount (" dyn-gate held time "), 2u);
    // The object added by the fixture has its own row too.
    EXPECT_EQ (logCount ("   object '"), 3u);
}

} // namespace
} // namespace kvn
