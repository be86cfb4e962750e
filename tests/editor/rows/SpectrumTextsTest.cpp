#include "SpectrumTestSupport.h"

#include "editor/rows/DynamicsPanel.h"
#include "editor/rows/SpectrumGeometry.h"
#include "editor/rows/SpectrumPaintCaches.h"
#include "editor/rows/SpectrumTexts.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using namespace spectrumtest;

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** A row whose report bands give the wanted agreement before and after its correction. */
ObjectRow agreementRow (double beforeDegrees, double afterDegrees, int state)
{
    ObjectRow r;
    r.phaseState0 = state;
    r.amount0 = 1.0;
    r.bandCoherence0.fill (1.0);
    r.bandPhaseBefore0.fill (beforeDegrees);
    r.bandPhaseAfter0.fill (afterDegrees);
    return r;
}

} // namespace

TEST (SpectrumTexts, StatusLineInBothLanguages)
{
    ScopedLanguage russian (false);
    auto lr = agreementRow (0.0, 0.0, 2);
    auto line = spectrumStatusLine (lr, true, 0.0, 48000.0);
    EXPECT_EQ (line.text, "L/R");
    EXPECT_EQ (line.colour, juce::Colour (0xffd6d2e6u));

    auto inverted = agreementRow (90.0, 0.0, 1);
    inverted.shownPolarity = -1;
    line = spectrumStatusLine (inverted, false, 0.0, 48000.0);
    EXPECT_EQ (line.text, utf8 ("полярность перевёрнута · Фаза 50 % → 100 %"));
    EXPECT_EQ (line.colour, juce::Colour (0xffa9d6c4u));
    {
        ScopedLanguage english (true);
        EXPECT_EQ (spectrumStatusLine (inverted, false, 0.0, 48000.0).text, utf8 ("polarity inverted · Phase 50 % → 100 %"));
    }

    // The L/R view reads the L/R polarity; equal figures leave the agreement out.
    auto lrInverted = agreementRow (10.0, 10.0, 1);
    lrInverted.lrResult.polarity = -1;
    EXPECT_EQ (spectrumStatusLine (lrInverted, true, 0.0, 48000.0).text, utf8 ("L/R · полярность перевёрнута"));
    EXPECT_EQ (spectrumStatusLine (agreementRow (0.0, 0.0, 2), false, 0.0, 48000.0).text, "");
}

TEST (SpectrumTexts, ObjectLineReadoutAndDynamicsTextsInBothLanguages)
{
    {
        ScopedLanguage russian (false);
        EXPECT_EQ (spectrumObjectLine ("Kick In.wav", 57.6, 48000.0, false), utf8 ("показан Kick In · сдвиг 1,2 мс (57,60 сэмпл.)"));
        EXPECT_EQ (spectrumObjectLine (".wav", 0.0, 48000.0, true), utf8 ("объект .wav · сдвиг 0 мс (0,00 сэмпл.)"));
        EXPECT_EQ (spectrumReadoutText (2500.0, 37.0), utf8 ("2,5 кГц · поворот 37°"));
        EXPECT_EQ (spectrumReadoutText (15.0, -170.5), utf8 ("15 Гц · поворот -170°"));
        EXPECT_EQ (dynamicsNowText (5.25, 48000.0), utf8 ("сейчас +5,3 смп · +0,11 мс"));
        EXPECT_EQ (dynamicsNowText (-3.0, 48000.0), utf8 ("сейчас -3,0 смп · -0,06 мс"));
        EXPECT_EQ (dynamicsMouseText (1.5, 3.25, 48000.0), utf8 ("1,50 с · 3,3 смп · 0,07 мс"));
    }
    ScopedLanguage english (true);
    EXPECT_EQ (spectrumObjectLine ("Kick In.wav", 57.6, 48000.0, false), utf8 ("shown Kick In · shift 1.2 ms (57.60 smp.)"));
    EXPECT_EQ (spectrumReadoutText (2500.0, 37.0), utf8 ("2.5 kHz · rotation 37°"));
    EXPECT_EQ (dynamicsNowText (0.0, 0.0), utf8 ("now +0.0 smp · +0.00 ms"));
    EXPECT_EQ (dynamicsMouseText (1.5, 3.25, 48000.0), utf8 ("1.50 s · 3.3 smp · 0.07 ms"));
}

TEST (DynamicsPanel, TheMouseBoxStepsBelowThePlayHeadReadoutWhereTheyWouldOverlap)
{
    const juce::Rectangle<int> now (800, 65, 180, 12);
    struct Case
    {
        juce::Rectangle<int> box, nowText;
        int top;
    };
    const Case cases[] = {
        { { 400, 68, 150, 18 }, now, 68 }, // left of the "now" text
        { { 700, 68, 150, 18 }, now, 80 }, // its right end under the text
        { { 850, 68, 120, 18 }, now, 80 }, // in the right quarter, under the text
        { { 850, 68, 120, 18 }, {}, 68 },  // no play head: no text
        { { 640, 68, 158, 18 }, now, 68 }, // ends 2 px short of it
    };
    for (const auto& c : cases)
    {
        const auto box = dynamicsMouseBox (c.box, c.nowText);
        EXPECT_EQ (box.getY(), c.top) << c.box.toString();
        EXPECT_EQ (box.withY (c.box.getY()), c.box) << "only the height changes";
        EXPECT_FALSE (box.intersects (c.nowText));
    }
}

TEST (SpectrumPaintCaches, AReanalysisNeverShowsTheOldCurve)
{
    SpectrumPaintCaches caches;
    auto t = correctedTrack (45.0);
    SpectrumInputs in{ &t, nullptr, false, nullptr, -1.0, {}, bandEdgesOf (t, false, nullptr, -1.0, -1.0, -1.0) };

    // Without preparing, a new curve is only flagged: paint never designs a filter.
    auto frame = resolveSpectrumFrame (in, caches, false);
    EXPECT_TRUE (frame.displayPending);
    EXPECT_TRUE (frame.displayTarget.empty());
    frame = resolveSpectrumFrame (in, caches, true);
    ASSERT_EQ (frame.displayTarget.size(), 192u);
    EXPECT_NEAR (frame.displayTarget[96], 45.0, 5.0);
    EXPECT_FALSE (resolveSpectrumFrame (in, caches, false).displayPending);

    // A re-analysis replaces the curve; the cache keeps the old one alive, so
    // the new curve cannot take its address and is measured afresh.
    const std::weak_ptr<const PhaseCurve> old = t.rows[0].phaseCurve0;
    const auto fresh = constantCurve (20.0);
    t.rows[0].phaseCurve0 = sharePhaseCurve (fresh);
    t.rows[0].phaseBands0 = phaseBandDisplay (fresh, 1.0);
    EXPECT_FALSE (old.expired());
    EXPECT_NE (t.rows[0].phaseCurve0.get(), old.lock().get());
    EXPECT_TRUE (resolveSpectrumFrame (in, caches, false).displayPending);
    frame = resolveSpectrumFrame (in, caches, true);
    EXPECT_NEAR (frame.displayTarget[96], 20.0, 5.0);

    // Six other views push the old entries out in turn.
    for (int i = 0; i < 6; ++i)
    {
        in.edges.upperHz = 3000.0 + 100.0 * i;
        resolveSpectrumFrame (in, caches, true);
    }
    EXPECT_TRUE (old.expired());
}

TEST (SpectrumPaintCaches, ShownTrimAndExtraShift)
{
    auto t = correctedTrack (45.0);
    auto& r = t.rows[0];
    r.shownTrim = 3.0f;
    SpectrumPaintCaches caches;
    const auto* trackKey = key<ara::ARARegionSequence> (9);
    SpectrumInputs in{ &t, trackKey, false, nullptr, -1.0, {}, {} };

    // No measure to re-measure at the trim: the shift's linear phase stands in.
    auto frame = resolveSpectrumFrame (in, caches, true);
    EXPECT_EQ (frame.trim, 3.0);
    EXPECT_EQ (frame.extraShift, 3.0);
    EXPECT_FALSE (frame.shiftPending);

    // A wheel trim on this track shows at once, unless the row has its own trim.
    in.trimPreview = { trackKey, nullptr, 5.0 };
    EXPECT_EQ (resolveSpectrumFrame (in, caches, true).trim, 5.0);
    r.ownTrim = true;
    EXPECT_EQ (resolveSpectrumFrame (in, caches, true).trim, 3.0);
    in.trimPreview = { trackKey, r.region, 7.0 };
    EXPECT_EQ (resolveSpectrumFrame (in, caches, true).trim, 7.0);
    in.trimPreview = { key<ara::ARARegionSequence> (10), r.region, 7.0 };
    EXPECT_EQ (resolveSpectrumFrame (in, caches, true).trim, 3.0);

    // Without a strength the trim draws nothing extra; the placeholder uses the track's trim.
    r.amount0 = 0.0;
    EXPECT_EQ (resolveSpectrumFrame (in, caches, true).extraShift, 0.0);
    TrackState empty;
    empty.settings.manualTrim = 2.0f;
    SpectrumInputs none{ &empty, trackKey, false, nullptr, -1.0, {}, {} };
    frame = resolveSpectrumFrame (none, caches, true);
    EXPECT_EQ (frame.picked, nullptr);
    EXPECT_EQ (frame.trim, 2.0);
    EXPECT_FALSE (frame.corrected);
    EXPECT_EQ (frame.shown.phaseBands0, std::vector<float> (48, 0.0f));

    // The L/R view of a grouped track that is not the reference and has a measured shift shows trim 0.
    auto stereo = correctedTrack (45.0);
    stereo.rows[0].channels = 2;
    stereo.rows[0].phaseState1 = 2;
    stereo.rows[0].shownTrim = 4.0f;
    stereo.alignment.inGroup = true;
    stereo.shiftMeasured = true;
    SpectrumInputs lr{ &stereo, trackKey, true, nullptr, -1.0, {}, {} };
    EXPECT_EQ (resolveSpectrumFrame (lr, caches, true).trim, 0.0);
    stereo.alignment.isReference = true;
    stereo.rows[0].curve1Sign = -1;
    EXPECT_EQ (resolveSpectrumFrame (lr, caches, true).trim, -4.0);
}

TEST (SpectrumPaint, PaintingNeverDesignsAFilter)
{
    RowHarness harness;
    SpecRow row (0, harness.scheduler(), harness.clock());
    row.setSize (800, 160);
    row.track = correctedTrack (33.0);
    clearDisplayCurveCache();
    row.showTrack (row.track);
    const auto first = paintRow (row);
    EXPECT_EQ (displayCurveCacheSize(), 0u);
    // Until the curve is ready the plot draws no curve at all (33 degrees would sit near y 62).
    const auto axis = FrequencyAxis::forRow (800, 22);
    EXPECT_EQ (countPixels (first, { (int) axis.xOf (300.0), 40, 200, 30 },
                            [] (juce::Colour c) { return c.getRed() > 170 && c.getGreen() > 170; }),
               0);
    EXPECT_EQ (row.shownScale.top, 180.0f);
    row.prepareCurves();
    EXPECT_EQ (displayCurveCacheSize(), 1u);
    paintRow (row);
    EXPECT_EQ (row.shownCurve.size(), 192u);
    EXPECT_EQ (displayCurveCacheSize(), 1u);
}

} // namespace kvn
