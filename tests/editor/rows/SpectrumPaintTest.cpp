/*
 * Paints spectrum and dynamics rows into images and checks them by counting bright pixels where a
 * curve, label or line must or must not be. PaintedRow brings a row into a settled state first,
 * with its lamp at rest and its curves prepared, so that a single paint shows the final picture.
 * The expected pixel positions follow from the scale and the plot's margins. The current theme and
 * the display curve cache are shared between tests, which is why the theme is set before painting
 * and cache sizes are compared rather than fixed.
 */
#include "SpectrumTestSupport.h"

#include "editor/rows/DynamicsPanel.h"
#include "editor/rows/SpecRow.h"
#include "editor/rows/SpectrumGeometry.h"
#include "editor/rows/SpectrumPlot.h"
#include "editor/rows/SpectrumTheme.h"
#include "editor/shell/Theme.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using namespace spectrumtest;

// Picks out the curves and other near-white drawing: all three channels must be high, so a strong
// single colour does not count.
bool bright (juce::Colour c)
{
    return c.getRed() > 170 && c.getGreen() > 170 && c.getBlue() > 170;
}

// A lower bar than bright, on the sum of the channels, for grey text and thin lines. A grey of 120
// per channel sums to 360 and is lit but not bright.
bool lit (juce::Colour c)
{
    return c.getRed() + c.getGreen() + c.getBlue() > 330;
}

/** A spectrum row of 800 x 160 showing a track, painted once settled. */
struct PaintedRow
{
    // Must stay above row, which is constructed from this harness's scheduler and clock.
    RowHarness harness;
    SpecRow row{ 0, harness.scheduler(), harness.clock() };

    explicit PaintedRow (const TrackState& t, float lamp = 1.0f, int kind = 0)
        : row (kind, harness.scheduler(), harness.clock())
    {
        // The theme is global, so it is set here in case an earlier test left another one.
        setCurrentTheme (0);
        row.setSize (800, 160);
        row.track = t;
        row.brightnessInitialised = true;
        // Start, current and target are equal, so the lamp has no fade to run and the first image
        // already has its final brightness.
        row.brightness = row.brightnessStart = row.brightnessTarget = lamp;
        row.showTrack (row.track);
        // Needs the track set above. Without this call the curve would still be waiting for a
        // later turn and the image would lack it.
        row.prepareCurves(); // what the row's next message-loop turn runs
    }
    juce::Image image() { return paintRow (row); }
};

const FrequencyAxis axis = FrequencyAxis::forRow (800, 22);

// The pixel area between two frequencies, with bottom exclusive: top 53 and bottom 62 cover rows
// 53 to 61. The columns are those of a row 800 px wide.
juce::Rectangle<int> columnsAround (double lowHz, double highHz, int top, int bottom)
{
    const int x1 = (int) axis.xOf (lowHz), x2 = (int) axis.xOf (highHz);
    return { x1, top, x2 - x1, bottom - top };
}
} // namespace

TEST (SpectrumPaint, CorrectedViewDrawsTheFiltersRotationAboveZero)
{
    PaintedRow painted (correctedTrack (45.0));
    const auto image = painted.image();
    // Scale -180..180 on a 160 px row: 45 degrees at y 57.5, zero at y 74.
    EXPECT_EQ (painted.row.shownScale.top, 180.0f);
    // The scale's 360 degrees cover 132 px from y 8 to 140, so 45 degrees lies 16.5 px above the
    // zero line at 74. A rotation drawn with the wrong sign would land at y 90.5, inside the
    // second area, which must stay empty.
    EXPECT_EQ (painted.row.shownScale.bottom, -180.0f);
    EXPECT_GT (countPixels (image, columnsAround (400.0, 3000.0, 53, 62), bright), 40);
    EXPECT_EQ (countPixels (image, columnsAround (400.0, 3000.0, 90, 118), bright), 0);
    EXPECT_EQ (painted.row.shownCurve.size(), 192u);
    // Painting again with nothing changed designs nothing new and draws the same.
    const auto cached = displayCurveCacheSize();
    // The cache may hold entries from other tests, so its size is compared with the size after the
    // first paint.
    EXPECT_TRUE (painted.image().getPixelAt (300, 57) == image.getPixelAt (300, 57));
    EXPECT_EQ (displayCurveCacheSize(), cached);
}

TEST (SpectrumPaint, CorrectedViewSwitchedOffIsFlatAndSaysSo)
{
    auto t = correctedTrack (45.0);
    t.settings.spectrumOff = true;
    // Lamp 0 matches the switched-off setting; the constructor would otherwise paint with the lamp
    // fully on.
    PaintedRow off (t, 0.0f);
    const auto image = off.image();
    EXPECT_EQ (countPixels (image, columnsAround (400.0, 3000.0, 50, 64), bright), 0);
    // "спектр выключен" in light grey under the middle of the plot.
    EXPECT_GT (countPixels (image, { (int) axis.left, 80, (int) axis.width, 18 }, lit), 20);

    // The same row switched on draws no such message there.
    PaintedRow on (correctedTrack (45.0));
    const auto onImage = on.image();
    // The check is relative: whatever the live plot draws in this area has to light fewer pixels
    // than the message does.
    EXPECT_LT (countPixels (onImage, { 300, 80, 200, 18 }, lit), countPixels (image, { 300, 80, 200, 18 }, lit));
}

TEST (SpectrumPaint, BandFallbackWithoutADisplayCurve)
{
    // The second argument leaves out the display curve, so the row has to draw the 48 band phases
    // instead, and shownCurve stays empty.
    PaintedRow fallback (correctedTrack (90.0, false));
    const auto image = fallback.image();
    EXPECT_TRUE (fallback.row.shownCurve.empty());
    // 90 degrees sits at y 41.
    EXPECT_GT (countPixels (image, columnsAround (400.0, 3000.0, 37, 46), bright), 20);
    // These rows lie between 90 degrees at y 41 and zero at y 74, so a curve that sagged towards
    // zero would show up here.
    EXPECT_EQ (countPixels (image, columnsAround (400.0, 3000.0, 62, 72), bright), 0);

    // A track without any object row shows the flat placeholder and the plain scale.
    PaintedRow empty (TrackState{});
    // The flat line is at zero, y 74. The columns end at 1200 Hz, below the 1500 Hz upper edge
    // that a track without rows gets.
    const auto flat = empty.image();
    EXPECT_EQ (countPixels (flat, columnsAround (400.0, 1200.0, 30, 68), bright), 0);
    EXPECT_GT (countPixels (flat, columnsAround (400.0, 1200.0, 73, 76), bright), 100);
    EXPECT_EQ (empty.row.shownScale.top, 180.0f);
}

TEST (SpectrumPaint, BandFallbackBeyondAFullTurnWidensTheScaleAndMarksTheTurn)
{
    auto t = correctedTrack (0.0, false);
    // The row copies the track on construction, so these changes have to come before PaintedRow is
    // built. The phases climb by 20 degrees a band to 450 and are stored wrapped: band 10 holds
    // -160 for 200 degrees, and the painter has to unwrap them again.
    auto& r = t.rows[0];
    for (int i = 0; i < 48; ++i)
        r.phaseBands0[(size_t) i] = (float) std::remainder (std::min (i * 20.0, 450.0), 360.0);
    r.coherentLimitHz0 = 0.0;
    // Coarse code 100 puts the upper edge at its 16 kHz cap, so the high bands are not cut short.
    t.settings.spectralLimit = 100;
    PaintedRow turn (t);
    const auto image = turn.image();
    // A peak of 450 degrees does not fit under 180, so the top goes up to 540. The scale now spans
    // 720 degrees, which puts 360 at 8 + 180 x 132 / 720 = 41.
    EXPECT_EQ (turn.row.shownScale.top, 540.0f);
    EXPECT_EQ (turn.row.shownScale.bottom, -180.0f);
    // The dashed full-turn line at 360 degrees (y 41) and its label above it, right-aligned.
    const int right = (int) (axis.left + axis.width);
    EXPECT_GT (countPixels (image, { right - 150, 26, 146, 14 }, [] (juce::Colour c) { return c.getRed() > 60; }), 15);
    // Each of 88 columns counts as on when y 41 is clearly brighter than y 44 just below. A solid
    // line would give no off columns and a missing line no on columns, so both counts must be
    // high.
    int on = 0, off = 0;
    for (int x = (int) axis.left + 2; x < (int) axis.left + 90; ++x)
        (image.getPixelAt (x, 41).getRed() > image.getPixelAt (x, 44).getRed() + 8 ? on : off) += 1;
    EXPECT_GT (on, 20);
    EXPECT_GT (off, 20);
}

TEST (SpectrumPaint, AnalysisHoldShowsOnlyTheBackground)
{
    PaintedRow held (correctedTrack (45.0));
    held.row.analysisHold = true;
    const auto image = held.image();
    // One pixel inside the plot serves as the reference; the whole image has to match it, margins
    // included.
    const auto ground = image.getPixelAt (400, 80);
    EXPECT_EQ (countPixels (image, image.getBounds(), [ground] (juce::Colour c) { return c != ground; }), 0);
}

TEST (SpectrumPaint, ColoursComeFromTheCurrentTheme)
{
    setCurrentTheme (2);
    // The colours are those of the theme that is current at this call, so the theme has to be
    // switched first.
    const auto colours = spectrumColours();
    EXPECT_EQ (colours.accent, juce::Colour (0xff78b2e2u));
    EXPECT_EQ (spectrumBackground (colours), juce::Colour (0xff1e3048u).withAlpha ((juce::uint8) 49));
    // Puts the default theme back for the tests that follow, besides checking its background.
    setCurrentTheme (0);
    EXPECT_EQ (spectrumBackground (spectrumColours()), juce::Colour (0xff1e2434u).withAlpha ((juce::uint8) 45));
}

TEST (SpectrumPaint, RestingReadoutNamesFrequencyAndRotation)
{
    PaintedRow row (correctedTrack (45.0));
    const float x = axis.xOf (1000.0);
    row.row.mouseMove (mouseAt (row.row, x, 60.0f));
    // Taken after the move but before the wait has run out, so the two images differ by the
    // resting readout and not by the hover itself.
    const auto before = row.image();
    row.harness.runScheduled();
    ASSERT_TRUE (row.row.readoutShown());
    const auto after = row.image();
    // The box over the plot's top beside the mouse, and the cursor line.
    int changed = 0;
    for (int yy = 12; yy < 30; ++yy)
        for (int xx = (int) x + 8; xx < (int) x + 120; ++xx)
            changed += before.getPixelAt (xx, yy) != after.getPixelAt (xx, yy);
    EXPECT_GT (changed, 100);
    // Row 100 is far below the box, so a change there comes from the cursor line.
    EXPECT_NE (before.getPixelAt (row.row.hoverX(), 100), after.getPixelAt (row.row.hoverX(), 100));
}

TEST (DynamicsPanelPaint, DriftingFileDrawsItsDelayOverTime)
{
    TrackState t;
    ObjectRow r;
    r.name = "take.wav";
    r.lengthSeconds = 10.0;
    r.region = key<ara::ARAPlaybackRegion> (1);
    // The plotted delays are added to this shift: 0 to 20 samples become 5 to 25.
    r.shownShift = 5.0;
    r.delayPlotTimes = { 0.0f, 2.0f, 4.0f, 6.0f, 8.0f, 10.0f };
    r.delayPlotValues = { 0.0f, 4.0f, 8.0f, 12.0f, 16.0f, 20.0f };
    r.delayVerdict = "measured drift";
    t.rows = { r };

    const auto range = dynamicsDelayRange (t, false);
    // The range is widened by 2.4 on both sides, 12 percent of the 20 sample spread, so the line
    // keeps clear of the plot's borders.
    EXPECT_NEAR (range.first, 5.0 - 2.4, 1e-9);
    EXPECT_NEAR (range.second, 25.0 + 2.4, 1e-9);

    PaintedRow panel (t, 1.0f, 2);
    // The constructor made the row 800 px wide. At 600 px the plot runs from x 94 to 584, so 10 s
    // take 490 px, or 49 px a second.
    panel.row.setSize (600, 160);
    panel.row.playheadSeconds = 5.0;
    const auto image = panel.image();
    // y of a delay: 134 - (d - 2.6) / 24.8 x 70; the line rises from (94, 127) to (584, 71).
    const auto lineNear = [&image] (int x, double delay)
    {
        // At x 290 the time is 196 / 49 = 4 s and the delay 5 + 8 = 13, which gives y 104. The 3 x
        // 7 px box around it absorbs rounding and smoothed line edges.
        const int y = (int) (134.0 - (delay - 2.6) / 24.8 * 70.0);
        return countPixels (image, { x - 1, y - 3, 3, 7 }, bright) > 0;
    };
    EXPECT_TRUE (lineNear (110, 5.0 + 20.0 * (16.0 / 490.0)));
    EXPECT_TRUE (lineNear (290, 5.0 + 20.0 * (196.0 / 490.0)));
    EXPECT_TRUE (lineNear (570, 5.0 + 20.0 * (476.0 / 490.0)));
    // A delay of 6 would sit near y 124, about 20 px below the real line, so this shows that the
    // helper can also fail.
    EXPECT_FALSE (lineNear (290, 6.0));
    // The object's label with its verdict, and the play-head line at 5 s.
    EXPECT_GT (countPixels (image, { 94, 28, 300, 28 }, bright), 30);
    // 5 s is at x 94 + 5 x 49 = 339.
    EXPECT_GT (countPixels (image, { 339, 90, 1, 40 }, lit), 20);

    // Flat delays are shown in an 8-sample window; no objects say so.
    for (auto& v : t.rows[0].delayPlotValues)
        v = 1.0f;
    // All delays are now 5 + 1 = 6, and the window reaches 4 samples to each side, 2 to 10.
    EXPECT_EQ (dynamicsDelayRange (t, false), std::make_pair (2.0, 10.0));
    PaintedRow none (TrackState{}, 1.0f, 2);
    EXPECT_GT (countPixels (none.image(), { 94, 80, 600, 30 }, lit), 30);
}

TEST (DynamicsPanelPaint, CurveValuesAndLabelLayout)
{
    // Time 2 occurs twice, which makes a jump from 20 to 30. Before it the curve runs towards 20;
    // after it the value starts from 30, so 3 s gives 40. Times outside the curve take the nearest
    // end value.
    const std::vector<float> times{ 1.0f, 2.0f, 2.0f, 4.0f }, values{ 10.0f, 20.0f, 30.0f, 50.0f };
    EXPECT_EQ (curveValueAt (times, values, 0.0), 10.0);
    EXPECT_EQ (curveValueAt (times, values, 1.5), 15.0);
    EXPECT_EQ (curveValueAt (times, values, 3.0), 40.0);
    EXPECT_EQ (curveValueAt (times, values, 9.0), 50.0);
    EXPECT_EQ (curveValueAt ({}, {}, 1.0), 0.0);
    // The lists differ in length; the value without a matching time must not be used.
    EXPECT_EQ (curveValueAt ({ 1.0f }, { 7.0f, 8.0f }, 3.0), 7.0);

    const auto font = spectrumFont (14.0f);
    const auto labels = layoutTimeLabels (0.0, 3725.4, 584, font);
    ASSERT_FALSE (labels.empty());
    EXPECT_EQ (labels.back().text, "1:02:05");
    EXPECT_LE (labels.back().x + labels.back().width, 584);
    // Neighbouring labels keep at least 6 px between them.
    for (size_t i = 1; i < labels.size(); ++i)
        EXPECT_GE (labels[i].x, labels[i - 1].x + labels[i - 1].width + 6);
    // A narrow plot keeps only the labels that fit.
    EXPECT_LT (layoutTimeLabels (0.0, 3725.4, 200, font).size(), labels.size());

    // Labels that do not fit their span are dropped left to right.
    TrackState t;
    ObjectRow wide, narrow;
    wide.name = "first take.wav";
    wide.lengthSeconds = 8.0;
    narrow.name = "a rather long name of a short object.wav";
    narrow.startSeconds = 8.0;
    narrow.lengthSeconds = 0.5;
    t.rows = { wide, narrow };
    DynamicsInputs in;
    in.width = 600;
    // The extent is 8.5 s over 490 px, so the short object gets about 29 px, too little for its
    // name.
    const auto drift = layoutDriftLabels (t, in, font);
    ASSERT_EQ (drift.size(), 2u);
    EXPECT_TRUE (drift[0].drawn);
    EXPECT_FALSE (drift[1].drawn);
}

TEST (SpectrumPaint, SwitchingTheShownObjectJumpsAndAShortRowShowsTheTopOfTheFullPicture)
{
    auto t = correctedTrack (45.0);
    auto other = correctedTrack (20.0).rows[0];
    other.name = "Kick Out.wav";
    other.startSeconds = 10.0;
    // A different key, name and start time set this object apart from the first, which otherwise
    // is built the same way.
    other.region = key<ara::ARAPlaybackRegion> (2);
    t.rows.push_back (other);
    PaintedRow painted (t);
    painted.row.shownObject = t.rows[0].region;
    painted.row.prepareCurves();
    painted.image();
    EXPECT_EQ (painted.row.shownBandPhase, t.rows[0].phaseBands0);
    const auto firstKey = painted.row.shownCurveKey;

    // Another object: a new key, so the shown values jump instead of easing.
    painted.harness.seconds += 0.016;
    painted.row.shownObject = t.rows[1].region;
    painted.row.prepareCurves();
    painted.image();
    EXPECT_NE (painted.row.shownCurveKey, firstKey);
    EXPECT_EQ (painted.row.shownBandPhase, t.rows[1].phaseBands0);
    // -2 marks a settled state, with no easing under way.
    EXPECT_EQ (painted.row.shownCurveTime, -2.0);

    // Back to the first: it jumps again.
    painted.harness.seconds += 0.016;
    painted.row.shownObject = t.rows[0].region;
    // No prepareCurves this time: the first object's curve was already prepared above.
    painted.image();
    EXPECT_EQ (painted.row.shownCurveKey, firstKey);
    EXPECT_EQ (painted.row.shownBandPhase, t.rows[0].phaseBands0);

    // A row 120 px high (opening) shows the top of the 160 px picture.
    PaintedRow full (correctedTrack (45.0));
    PaintedRow opening (correctedTrack (45.0));
    opening.row.setSize (800, 120);
    // The layout must come from the full height and not from the current one; otherwise the
    // picture would be squeezed while the row opens.
    const auto a = full.image(), b = opening.image();
    int differing = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 800; ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y);
    EXPECT_EQ (differing, 0);
}

TEST (SpectrumPaint, AnObjectWithNothingToCorrectIsFlatOnThePlainScale)
{
    TrackState t;
    ObjectRow r;
    r.name = "Room.wav";
    r.lengthSeconds = 5.0;
    // The object has a phase state and a coherence but no band phases, so the row has to fill in
    // 48 zeros.
    r.phaseState0 = 2;
    r.coherence0 = 0.8;
    t.rows = { r };
    PaintedRow painted (t);
    const auto image = painted.image();
    EXPECT_EQ (painted.row.shownScale.top, 180.0f);
    EXPECT_EQ (painted.row.shownScale.bottom, -180.0f);
    EXPECT_EQ (painted.row.shownBandPhase, std::vector<float> (48, 0.0f));
    EXPECT_EQ (countPixels (image, columnsAround (400.0, 1200.0, 30, 68), bright), 0);
}

TEST (DynamicsPanelPaint, GluedPiecesContinueOneLineAndUnheardTimeIsShaded)
{
    const auto piece = [] (const char* name, double start, std::uintptr_t n)
    {
        ObjectRow r;
        r.name = juce::String::fromUTF8 (name);
        r.startSeconds = start;
        r.lengthSeconds = 4.0;
        r.region = key<ara::ARAPlaybackRegion> (n);
        // Plot times are on the track's time line, not relative to the piece, so the second piece
        // runs from 6 to 10 s.
        r.delayPlotTimes = { (float) start, (float) start + 4.0f };
        r.delayPlotValues = { 0.0f, 20.0f };
        return r;
    };
    // Two pieces of one object, 0..4 s and 6..10 s: the line runs on over the gap between them.
    TrackState glued;
    glued.rows = { piece ("take.wav", 0.0, 1), piece ("take.wav · склеено 2", 6.0, 2) };
    TrackState apart;
    apart.rows = { piece ("take.wav", 0.0, 1), piece ("other.wav", 6.0, 2) };
    PaintedRow one (glued, 1.0f, 2), two (apart, 1.0f, 2);
    one.row.setSize (600, 160);
    two.row.setSize (600, 160);
    // The gap from 4 to 6 s at 49 px a second, with 10 px taken off at both ends so that the
    // pieces' own line ends stay outside.
    const auto gap = juce::Rectangle<int> (94 + 49 * 4 + 10, 64, 49 * 2 - 20, 70);
    EXPECT_GT (countPixels (one.image(), gap, bright), 10);
    EXPECT_EQ (countPixels (two.image(), gap, bright), 0);

    // Heard only up to 5 s: the rest of the plot is darker; a play head 10 ms past the view draws nothing.
    auto heard = apart;
    heard.liveFlagB = true;
    // The range is in samples: 5 x 48000 is 5 s at 48 kHz.
    heard.rangeList = { { 0, 5 * 48000 } };
    PaintedRow shaded (heard, 1.0f, 2);
    shaded.row.setSize (600, 160);
    shaded.row.playheadSeconds = 10.01;
    const auto image = shaded.image();
    const auto brightness = [&image] (int x) { return image.getPixelAt (x, 120).getBrightness(); };
    // 8 s and 2 s are each the middle of a piece, so the line passes both columns at the same
    // height, near y 99. Row 120 is well below it, and what differs is the shading.
    EXPECT_LT (brightness (94 + 49 * 8), brightness (94 + 49 * 2));
    EXPECT_EQ (countPixels (image, { 578, 100, 10, 30 }, [] (juce::Colour c) { return c.getBrightness() > 0.45f; }), 0);
}

} // namespace kvn
