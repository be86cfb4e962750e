#include "editor/rows/SpectrumHelpers.h"
#include "SpectrumTestSupport.h"

#include "editor/rows/SpectrumFormat.h"
#include "editor/texts/RowDisplayHelpers.h"
#include "shell/Language.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kvn
{
namespace
{
using namespace spectrumtest;

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

ara::ARAPlaybackRegion* regionKey (std::uintptr_t n)
{
    return reinterpret_cast<ara::ARAPlaybackRegion*> (n * 64);
}

ObjectRow resultRow (std::uintptr_t key, double start, double length, int state, double limitHz = 0.0)
{
    ObjectRow r;
    r.region = regionKey (key);
    r.startSeconds = start;
    r.lengthSeconds = length;
    r.phaseState0 = state;
    r.coherentLimitHz0 = limitHz;
    return r;
}

} // namespace

TEST (SpectrumFormat, FrequenciesAndClockTimesInBothLanguages)
{
    struct Case
    {
        double hz;
        const char* russian;
        const char* english;
    };
    const Case cases[] = {
        { 800.4, "800 Гц", "800 Hz" },    { 999.5, "1000 Гц", "1000 Hz" },     { 999.6, "1000 Гц", "1000 Hz" },
        { 1000.0, "1,0 кГц", "1.0 kHz" }, { 2500.0, "2,5 кГц", "2.5 kHz" },    { 998.5, "998 Гц", "998 Hz" },
        { 15.0, "15 Гц", "15 Hz" },       { 16000.0, "16,0 кГц", "16.0 kHz" },
    };
    for (const auto& c : cases)
    {
        {
            ScopedLanguage russian (false);
            EXPECT_EQ (formatFrequency (c.hz), utf8 (c.russian)) << c.hz;
        }
        ScopedLanguage english (true);
        EXPECT_EQ (formatFrequency (c.hz), utf8 (c.english)) << c.hz;
    }

    // A text built before a language switch keeps its words.
    juce::String before;
    {
        ScopedLanguage russian (false);
        before = formatFrequency (2500.0);
    }
    ScopedLanguage english (true);
    EXPECT_EQ (before, utf8 ("2,5 кГц"));
    EXPECT_EQ (formatFrequency (2500.0), "2.5 kHz");

    EXPECT_EQ (clockTimeText (3725.4), "1:02:05");
    EXPECT_EQ (clockTimeText (7.5), "0:00:08");
    EXPECT_EQ (clockTimeText (-3.0), "0:00:00");
    EXPECT_EQ (clockTimeText (std::numeric_limits<double>::quiet_NaN()), "0:00:00");
    EXPECT_EQ (nameWithoutExtension ("Kick In.wav"), "Kick In");
    EXPECT_EQ (nameWithoutExtension (".wav"), ".wav");
}

TEST (SpectrumFormat, DriftVerdictsInBothLanguages)
{
    ScopedLanguage russian (false);
    EXPECT_EQ (driftVerdictText ("too few points, static kept"), utf8 ("мало точек"));
    EXPECT_EQ (driftVerdictText ("measured drift"), utf8 ("по измерениям"));
    EXPECT_EQ (driftVerdictText ("not the static delay"), "not the static delay");
    EXPECT_EQ (driftVerdictText (""), "");
    ScopedLanguage english (true);
    EXPECT_EQ (driftVerdictText ("slow wander"), "slow drift — a straight line");
}

TEST (SpectrumHelpers, LimitCodesAndBandEdges)
{
    EXPECT_EQ (fineLimitCodeForHz (1000.0), 4495);
    EXPECT_EQ (fineLimitCodeForHz (200.0), 1000);
    EXPECT_EQ (fineLimitCodeForHz (120.0), 1000);
    EXPECT_EQ (fineLimitCodeForHz (20000.0), 10999);
    EXPECT_EQ (fineLimitCodeForHz (25000.0), 10999);
    EXPECT_NEAR (limitCodeHz (100), 20000.0, 1e-9);
    EXPECT_NEAR (limitCodeHz (1), 200.0, 1e-9);
    EXPECT_NEAR (limitCodeHz (4495), 1000.0, 0.5);

    // No object rows: an automatic code shows the edge of code 5375.
    TrackState t;
    auto edges = bandEdgesOf (t, false, nullptr, -1.0, -1.0, -1.0);
    EXPECT_EQ (automaticLimitCodeForHz (0.0), 5375);
    EXPECT_NEAR (edges.upperHz, 1500.09, 0.01);
    EXPECT_EQ (edges.lowerHz, 0.0);

    // Coarse 100 is capped at 16 kHz; code 1 is 200 Hz; drag values win.
    t.settings.spectralLimit = 100;
    EXPECT_EQ (bandEdgesOf (t, false, nullptr, -1.0, -1.0, -1.0).upperHz, 16000.0);
    t.settings.spectralLimit = 1;
    EXPECT_NEAR (bandEdgesOf (t, false, nullptr, -1.0, -1.0, -1.0).upperHz, 200.0, 1e-9);
    t.settings.lowerEdgeHz = 80.0f;
    edges = bandEdgesOf (t, false, nullptr, -1.0, 0.0, 3000.0);
    EXPECT_EQ (edges.lowerHz, 0.0);
    EXPECT_EQ (edges.upperHz, 3000.0);

    // An automatic code follows the picked row's limit, else the largest limit of all rows.
    t.settings.spectralLimit = TrackSettings::automaticLimitCode;
    t.rows = { resultRow (1, 0.0, 4.0, 1, 6000.0), resultRow (2, 4.0, 2.0, 2, 0.0), resultRow (3, 6.0, 1.0, 0, 9000.0) };
    EXPECT_NEAR (bandEdgesOf (t, false, nullptr, -1.0, -1.0, -1.0).upperHz, 6000.0, 1.0);
    EXPECT_NEAR (bandEdgesOf (t, false, regionKey (2), -1.0, -1.0, -1.0).upperHz, 9000.0, 1.5);
    EXPECT_EQ (bandEdgesOf (t, false, nullptr, -1.0, -1.0, -1.0).lowerHz, 80.0);

    // The L/R view reads the L/R code and lower edge and only stereo rows.
    t.settings.lrSpectralLimit = 1;
    t.settings.lrLowerEdgeHz = 40.0f;
    edges = bandEdgesOf (t, true, nullptr, -1.0, -1.0, -1.0);
    EXPECT_NEAR (edges.upperHz, 200.0, 1e-9);
    EXPECT_EQ (edges.lowerHz, 40.0);
}

TEST (SpectrumHelpers, PickRowsForTheViewAndTheLeftRightView)
{
    std::vector<ObjectRow> rows{ resultRow (1, 0.0, 2.0, 2), resultRow (2, 2.0, 2.0, 2), resultRow (3, 5.0, 1.0, 0),
                                 resultRow (4, 1.0, 1.0, 1) };
    // A selected row without a result falls through to the time rule.
    EXPECT_EQ (pickObjectRow (rows, regionKey (3), 2.5), &rows[1]);
    // Two equally long rows covering the time: the earlier one.
    EXPECT_EQ (pickObjectRow (rows, nullptr, 2.0), &rows[0]);
    // No time: correction state 1 before state 2.
    EXPECT_EQ (pickObjectRow (rows, nullptr, -1.0), &rows[3]);
    EXPECT_EQ (pickObjectRow ({}, nullptr, 1.0), nullptr);

    // The L/R view takes only stereo rows and their second block.
    rows[1].channels = 2;
    rows[1].phaseState1 = 2;
    rows[1].phaseBands1.assign (48, 12.0f);
    EXPECT_EQ (pickLrObjectRow (rows, regionKey (4), -1.0), &rows[1]);
    EXPECT_EQ (makeLrRowView (rows[1]).phaseBands0, rows[1].phaseBands1);
    EXPECT_EQ (makeLrRowView (rows[1]).phaseState0, 2);
    EXPECT_EQ (pickLrObjectRow ({ rows[0], rows[2] }, nullptr, -1.0), nullptr);
}

TEST (SpectrumHelpers, EdgeDragsStopAtTheirLimitsAndGiveLimitCodes)
{
    const BandEdges settings{ 100.0, 4000.0 };
    // Lower edge: off at the left end, stops at half the upper edge.
    EXPECT_EQ (draggedEdgeHz (1, 0.0, settings, -1.0, -1.0), 0.0);
    EXPECT_EQ (draggedEdgeHz (1, 0.9, settings, -1.0, -1.0), 2000.0);
    EXPECT_EQ (draggedEdgeHz (1, 0.9, settings, -1.0, 3000.0), 1500.0);
    EXPECT_NEAR (draggedEdgeHz (1, 0.5, settings, -1.0, -1.0), std::sqrt (15.0 * 16000.0), 1e-6);
    // Upper edge: stops at twice the lower edge (and 200 Hz), and at 16 kHz.
    EXPECT_EQ (draggedEdgeHz (2, 0.1, settings, -1.0, -1.0), 200.0);
    EXPECT_EQ (draggedEdgeHz (2, 0.4, { 300.0, 4000.0 }, -1.0, -1.0), 600.0);
    EXPECT_EQ (draggedEdgeHz (2, 0.4, settings, 500.0, -1.0), 1000.0);
    EXPECT_EQ (draggedEdgeHz (2, 1.0, settings, -1.0, -1.0), 16000.0);
    EXPECT_EQ (draggedEdgeHz (2, std::numeric_limits<double>::quiet_NaN(), settings, -1.0, -1.0), 200.0);

    TrackSettings s;
    EXPECT_EQ (settingsAfterEdgeDrag (s, false, 2, -1.0, 1000.0).spectralLimit, 4495);
    EXPECT_EQ (settingsAfterEdgeDrag (s, true, 2, -1.0, 1000.0).lrSpectralLimit, 4495);
    EXPECT_EQ (settingsAfterEdgeDrag (s, true, 2, -1.0, 1000.0).spectralLimit, s.spectralLimit);
    EXPECT_EQ (settingsAfterEdgeDrag (s, false, 1, 123.5, -1.0).lowerEdgeHz, 124.0f);
    EXPECT_EQ (settingsAfterEdgeDrag (s, true, 1, 0.0, -1.0).lrLowerEdgeHz, 0.0f);
    // A press without a move leaves the copy as it was.
    EXPECT_EQ (settingsAfterEdgeDrag (s, false, 2, -1.0, -1.0), s);
    EXPECT_EQ (settingsAfterEdgeDrag (s, false, 1, -1.0, -1.0), s);

    s.lowerEdgeHz = 90.0f;
    s.spectralLimit = 4000;
    EXPECT_EQ (settingsAfterEdgeReset (s, false, 1).lowerEdgeHz, 0.0f);
    EXPECT_EQ (settingsAfterEdgeReset (s, false, 2).spectralLimit, 101);
    EXPECT_EQ (settingsAfterEdgeReset (s, false, 0), s);
}

TEST (SpectrumHelpers, DisplayCurveIsTheFiltersPhaseAndIsCached)
{
    clearDisplayCurveCache();
    // No strength or an invalid curve: zeros and no entry.
    const auto curve = constantCurve (45.0);
    EXPECT_EQ (cachedDisplayCurve (curve, 0.0), std::vector<float> (192, 0.0f));
    auto invalid = curve;
    invalid.valid = false;
    EXPECT_EQ (cachedDisplayCurve (invalid, 1.0), std::vector<float> (192, 0.0f));
    EXPECT_EQ (displayCurveCacheSize(), 0u);
    EXPECT_EQ (findCachedDisplayCurve (curve, 1.0), nullptr);

    const auto values = cachedDisplayCurve (curve, 1.0);
    ASSERT_EQ (values.size(), 192u);
    EXPECT_EQ (displayCurveCacheSize(), 1u);
    // Between 200 Hz and 5 kHz the filter rotates by the curve's 45 degrees.
    for (int k = 0; k < 192; ++k)
    {
        const double f = axisFrequency (k / 192.0) * 1.0183228559073287;
        if (f > 200.0 && f < 5000.0)
        {
            EXPECT_NEAR (values[(size_t) k], 45.0, 6.0) << f;
        }
    }
    const auto found = findCachedDisplayCurve (curve, 1.0);
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (*found, values);
    EXPECT_EQ (cachedDisplayCurve (curve, 1.0), values);
    EXPECT_EQ (displayCurveCacheSize(), 1u);

    // Half the strength is another key, and about half the rotation.
    const auto half = cachedDisplayCurve (curve, 0.5);
    EXPECT_EQ (displayCurveCacheSize(), 2u);
    EXPECT_NEAR (half[96], values[96] * 0.5, 4.0);
    // A curve with other values behind the same settings is another key.
    EXPECT_EQ (findCachedDisplayCurve (constantCurve (30.0), 1.0), nullptr);
    clearDisplayCurveCache();
}

TEST (SpectrumHelpers, UnwrapBandPhases)
{
    // A constant 350 degrees moves a whole turn down.
    for (double v : unwrapBandPhases (std::vector<float> (48, 350.0f), 0.0))
        EXPECT_NEAR (v, -10.0, 1e-4);

    // A steady climb through 180 degrees continues instead of jumping back.
    std::vector<float> climb (48);
    for (int i = 0; i < 48; ++i)
        climb[(size_t) i] = (float) std::remainder (i * 10.0, 360.0);
    const auto unwrapped = unwrapBandPhases (climb, 0.0);
    for (int i = 1; i < 48; ++i)
        EXPECT_NEAR (unwrapped[(size_t) i] - unwrapped[(size_t) i - 1], 10.0, 1e-4) << i;

    // Above two thirds of the limit the last value fades to 0 at the limit.
    const double limit = 3000.0;
    const auto faded = unwrapBandPhases (std::vector<float> (48, 40.0f), limit);
    for (int i = 0; i < 48; ++i)
    {
        const double f = axisFrequency (i / 48.0);
        if (f < 2.0 * limit / 3.0)
            EXPECT_NEAR (faded[(size_t) i], 40.0, 1e-4);
        else if (f >= limit)
            EXPECT_NEAR (faded[(size_t) i], 0.0, 1e-4);
        else
            EXPECT_TRUE (faded[(size_t) i] > 0.0 && faded[(size_t) i] < 40.0) << f;
    }

    // Non-finite inputs count as 0 and never reach a loop bound.
    std::vector<float> broken (48, 20.0f);
    broken[5] = std::numeric_limits<float>::infinity();
    broken[6] = std::numeric_limits<float>::quiet_NaN();
    for (double v : unwrapBandPhases (broken, 2000.0))
        EXPECT_TRUE (std::isfinite (v));
    EXPECT_TRUE (unwrapBandPhases ({}, 1000.0).empty());
    // Absurdly large phases (a damaged archive) still end the whole-turn search.
    EXPECT_EQ (unwrapBandPhases (std::vector<float> (48, 1.0e20f), 2000.0).size(), 48u);
    EXPECT_EQ (unwrapDisplayCurve (std::vector<double> (192, 1.0e300)).size(), 192u);
}

TEST (SpectrumHelpers, DisplayCurveUnwrapAndFold)
{
    // Values near a full turn come back near 0.
    for (double v : unwrapDisplayCurve (std::vector<double> (192, 355.0)))
        EXPECT_NEAR (v, -5.0, 1e-9);
    // Half a turn is as far from 0 as from a full turn: the lower turn stays.
    for (double v : unwrapDisplayCurve (std::vector<double> (10, 180.0)))
        EXPECT_NEAR (v, 180.0, 1e-9);
    // A steep curve stays continuous; a non-finite value does not make the turn search endless.
    std::vector<double> steep (192);
    for (size_t i = 0; i < steep.size(); ++i)
        steep[i] = i * 100.0;
    steep[20] = std::numeric_limits<double>::infinity();
    const auto p = unwrapDisplayCurve (steep);
    for (size_t i = 1; i < p.size(); ++i)
        EXPECT_LE (std::abs (p[i] - p[i - 1]), 180.0);

    const std::pair<double, double> folds[] = { { 0.0, 0.0 },       { 150.0, 150.0 }, { -150.0, -150.0 }, { 180.0, 165.0 },
                                                { -180.0, -165.0 }, { 210.0, 150.0 }, { 360.0, 0.0 },     { 540.0, -165.0 } };
    for (const auto& [in, out] : folds)
        EXPECT_NEAR (foldPhase (in), out, 1e-9) << in;
    EXPECT_NEAR (foldPhase (170.0), 165.0 - 100.0 / 60.0, 1e-9);
}

TEST (SpectrumHelpers, EasingJumpsOnANewKeyAndMovesTheShortWay)
{
    std::vector<float> shown;
    juce::String key;
    double time = -1.0;
    const std::vector<float> first (48, 10.0f);
    EXPECT_FALSE (easeShownValues (shown, key, time, first, "x|kick|0.000", 5.0, true));
    EXPECT_EQ (shown, first);
    EXPECT_EQ (time, -2.0);

    // From a settled state the first step is 1/60 s long.
    const std::vector<float> target (48, 170.0f);
    EXPECT_TRUE (easeShownValues (shown, key, time, target, "x|kick|0.000", 5.0, true));
    const double a = std::exp (-(1.0 / 60.0) / 0.065);
    EXPECT_NEAR (shown[0], 10.0 + 160.0 * (1.0 - a), 1e-4);
    EXPECT_EQ (time, 5.0);

    // The short way round: from 170 to -170 crosses 180, wrapped into -180..180.
    shown.assign (48, 170.0f);
    time = -2.0;
    easeShownValues (shown, key, time, std::vector<float> (48, -170.0f), "x|kick|0.000", 6.0, true);
    EXPECT_GT (std::abs (shown[0]), 170.0f);

    // Close values snap and settle; a new key or size jumps.
    shown.assign (48, 20.0f);
    time = 7.0;
    EXPECT_FALSE (easeShownValues (shown, key, time, std::vector<float> (48, 20.1f), "x|kick|0.000", 7.05, true));
    EXPECT_EQ (shown[0], 20.1f);
    EXPECT_EQ (time, -2.0);
    EXPECT_FALSE (easeShownValues (shown, key, time, target, "lr|kick|0.000", 8.0, true));
    EXPECT_EQ (shown, target);
    std::vector<double> curveShown (192, 0.0), curveTarget (192, 400.0);
    double curveTime = -2.0;
    juce::String curveKey = "x|a|0.000";
    EXPECT_TRUE (easeShownValues (curveShown, curveKey, curveTime, curveTarget, "x|a|0.000", 1.0, false));
    EXPECT_GT (curveShown[0], 0.0); // 400 is 40 degrees the short way; not wrapped
}

TEST (SpectrumHelpers, PhaseScaleWidensOnlyForTheBandFallback)
{
    // Reaching 450 degrees: -180..540.
    std::vector<float> high (48, 0.0f);
    for (int i = 0; i < 48; ++i)
        high[(size_t) i] = (float) std::remainder (std::min (i * 20.0, 450.0), 360.0);
    const auto target = phaseScaleTarget (false, high, 0.0, 0.0, 48000.0);
    EXPECT_EQ (target.top, 540.0f);
    EXPECT_EQ (target.bottom, -180.0f);
    // A painted curve or no bands: the plain range.
    EXPECT_EQ (phaseScaleTarget (true, high, 0.0, 0.0, 48000.0).top, 180.0f);
    EXPECT_EQ (phaseScaleTarget (false, {}, 0.0, 0.0, 48000.0).top, 180.0f);
    // The extra shift tilts the fallback: 2 samples at 48 kHz reach about -223 degrees in the top band.
    EXPECT_EQ (phaseScaleTarget (false, std::vector<float> (48, 0.0f), 0.0, 2.0, 48000.0).bottom, -270.0f);
    EXPECT_EQ (phaseScaleTarget (false, std::vector<float> (48, 0.0f), 0.0, std::numeric_limits<double>::infinity(), 48000.0).bottom,
               -180.0f);

    PhaseScale shown;
    double time = -1.0;
    EXPECT_FALSE (easePhaseScale (shown, time, target, 1.0));
    EXPECT_EQ (shown.top, 540.0f);
    EXPECT_TRUE (easePhaseScale (shown, time, PhaseScale{}, 1.05));
    EXPECT_NEAR (shown.top, 540.0 - 360.0 * (1.0 - std::exp (-0.05 / 0.07)), 1e-3);
    // A step back in time moves nothing; a long gap counts as 0.1 s.
    const float held = shown.top;
    easePhaseScale (shown, time, PhaseScale{}, 0.5);
    EXPECT_EQ (shown.top, held);
    for (int i = 0; i < 100; ++i)
        easePhaseScale (shown, time, PhaseScale{}, 1.0 + i);
    EXPECT_EQ (shown.top, 180.0f);
}

TEST (SpectrumHelpers, DegreeLabelsKeepTheirDistance)
{
    const auto plain = degreeLabels (180.0, -180.0, 132);
    ASSERT_EQ (plain.size(), 5u);
    const std::pair<int, int> expected[] = { { 0, 66 }, { 180, 8 }, { -180, 124 }, { 90, 33 }, { -90, 99 } };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (plain[i].value, expected[i].first);
        EXPECT_EQ (plain[i].boxTop, expected[i].second);
    }
    const auto wide = degreeLabels (540.0, -180.0, 132);
    ASSERT_EQ (wide.size(), 4u);
    EXPECT_EQ (wide[0].boxTop, 99);
    EXPECT_EQ (wide[1].value, 540);
    EXPECT_EQ (wide[1].boxTop, 8);
    EXPECT_EQ (wide[2].boxTop, 124);
    EXPECT_EQ (wide[3].value, 270);
    EXPECT_EQ (wide[3].boxTop, 49);

    ScopedLanguage russian (false);
    EXPECT_EQ (degreeLabelText (90), utf8 ("+90°"));
    EXPECT_EQ (degreeLabelText (0), utf8 ("0°"));
    EXPECT_EQ (degreeLabelText (-180), utf8 ("-180°"));
}

} // namespace kvn

namespace kvn
{

TEST (SpectrumHelpers, BandPhasesShareLowBinsAndAgreementFollowsTheShownTrim)
{
    // At 48 kHz band 0 (15 to 17.35 Hz) reads bin 2 alone, band 1 bins 2 and 3.
    PhaseCurve c;
    c.phase.assign (4097, 0.0);
    c.sampleRate = 48000.0;
    c.valid = true;
    c.phase[2] = juce::MathConstants<double>::pi / 2.0;
    const auto bands = phaseBandDisplay (c, 1.0);
    EXPECT_NEAR (bands[0], 90.0f, 1e-4);
    EXPECT_NEAR (bands[1], 45.0f, 1e-4);
    EXPECT_NEAR (phaseBandDisplay (c, 0.5)[0], 45.0f, 1e-4);

    // The painter's extra shift turns each report band by its centre's linear phase.
    ObjectRow r;
    r.bandCoherence0.fill (1.0);
    r.amount0 = 1.0;
    EXPECT_DOUBLE_EQ (phaseAgreement (r, 0.0, 48000.0).before, 100.0);
    const double centres[] = { 126.49, 316.23, 707.11, 1414.21, 5656.85 };
    double expected = 0.0;
    for (double centre : centres)
        expected += 50.0 * (1.0 + std::cos (360.0 * centre * 2.0 / 48000.0 * juce::MathConstants<double>::pi / 180.0));
    const auto shifted = phaseAgreement (r, 2.0, 48000.0);
    EXPECT_NEAR (shifted.before, expected / 5.0, 0.01);
    EXPECT_NEAR (shifted.after, shifted.before, 1e-9);
    // Without a rate the shift is ignored.
    EXPECT_DOUBLE_EQ (phaseAgreement (r, 2.0, 0.0).before, 100.0);
}

} // namespace kvn
