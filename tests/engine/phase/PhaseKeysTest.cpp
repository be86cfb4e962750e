/*
 * Tests the small building blocks of the spectral phase stage without running it: the choice of
 * measuring windows, the keys that tell whether a stored measurement still fits its inputs, the
 * limit codes, the filter design from curves, and the log lead-ins. The key tests build plain
 * records, change one input at a time and compare the resulting keys.
 */
#include "engine/phase/PhaseStageSteps.h"
#include "engine/phase/SpectralPhaseStage.h"

#include "dsp/PhaseCurveMeasurement.h"
#include "shell/Language.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvn::phase
{
namespace
{

TEST (PhaseMeasureWindows, FollowTheSpanOfTheOverlap)
{
    struct Case
    {
        double seconds;
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    };
    const std::int64_t r = 48000;
    // Below one second there is no window, and up to five seconds the whole overlap is one. Nine
    // seconds hold one window of five, centred: (9 - 5) / 2 = 2 s after the start. Ten seconds
    // hold two, end to end.
    const std::vector<Case> cases{
        { 0.99, {} },
        { 1.0, { { 100, r } } },
        { 5.0, { { 100, 5 * r } } },
        { 9.0, { { 100 + 2 * r, 5 * r } } },
        { 10.0, { { 100, 5 * r }, { 100 + 5 * r, 5 * r } } },
    };
    for (const auto& c : cases)
    {
        // Rounded rather than truncated, since a product such as 0.99 * 48000 may land just below
        // the whole number.
        const auto windows = measureWindows (100, 100 + (std::int64_t) std::llround (c.seconds * r), 48000.0);
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (const auto& w : windows)
            got.push_back ({ w.start, w.length });
        EXPECT_EQ (got, c.expected) << c.seconds << " s";
    }

    // Twenty windows of five seconds would fit; twelve are used, with the first at the start and
    // the last ending at the end of the overlap.
    const auto hundred = measureWindows (0, 100 * r, 48000.0);
    ASSERT_EQ (hundred.size(), 12u);
    EXPECT_EQ (hundred.front().start, 0);
    EXPECT_EQ (hundred.back().start + hundred.back().length, 100 * r);
    EXPECT_TRUE (measureWindows (0, 10 * r, 0.0).empty());
}

TEST (PhaseKeys, AreNeverBelowTwoAndFollowEveryInputToAThousandthOfASample)
{
    SourceRecord o, r;
    o.sourceId = "a";
    o.contentKey = 5;
    o.fileEnd = 1000;
    r.sourceId = "b";
    r.contentKey = 6;
    r.position = 20;
    const auto id = currentIdentity (o);
    const auto k = crossKey (id, r, 12.0, 1);
    // Keys start at 2 because smaller values are not measurements: hasCrossMeasurement is false
    // for 0.
    EXPECT_GE (k, 2u);
    // In thousandths of a sample 12.0004 rounds to 12000, the same as 12.0, whereas 12.001 gives
    // 12001.
    EXPECT_EQ (crossKey (id, r, 12.0004, 1), k);
    EXPECT_NE (crossKey (id, r, 12.001, 1), k);
    EXPECT_NE (crossKey (id, r, 12.0, -1), k);
    auto moved = r;
    // One sample of movement of the reference is enough to invalidate the key.
    moved.position = 21;
    EXPECT_NE (crossKey (id, moved, 12.0, 1), k);
    auto otherContent = o;
    otherContent.contentKey = 7;
    EXPECT_NE (crossKey (currentIdentity (otherContent), r, 12.0, 1), k);

    const auto l = lrKey (id.identity, 2.5, 1, 1);
    EXPECT_GE (l, 2u);
    EXPECT_NE (lrKey (id.identity, 2.5, 1, 2), l);
    EXPECT_NE (lrKey (id.identity, 2.5, -1, 1), l);
}

TEST (PhaseKeys, ACutPieceIsRecognisedByThePlacementOfItsParent)
{
    SourceRecord parent;
    parent.sourceId = "file";
    parent.contentKey = 99;
    parent.position = 1000;
    parent.fileStart = 0;
    parent.fileEnd = 480000;
    SourceRecord reference;
    reference.sourceId = "ref";
    reference.contentKey = 3;

    // The piece starts 96000 samples into the file and lies 96000 samples later on the timeline,
    // so its audio has not moved against the reference. Its new content key and file start still
    // change its own identity; the cutParent fields let previousIdentity rebuild the parent's, and
    // a measurement made before the cut is found again.
    auto piece = parent;
    piece.contentKey = 123;
    piece.fileStart = 96000;
    piece.position = 1000 + 96000;
    piece.cutParentKey = parent.contentKey;
    piece.cutParentPosition = parent.position;
    piece.cutParentFileStart = parent.fileStart;
    piece.cutParentFileEnd = parent.fileEnd;

    EXPECT_EQ (crossKey (previousIdentity (piece), reference, 4.0, 1), crossKey (currentIdentity (parent), reference, 4.0, 1));
    EXPECT_NE (crossKey (currentIdentity (piece), reference, 4.0, 1), crossKey (currentIdentity (parent), reference, 4.0, 1));
    // A record that was not cut has no previous identity, shown by 0.
    EXPECT_EQ (previousIdentity (parent).identity, 0u);
}

// A stored key can also be a report marker, so being non-zero does not prove that a measurement
// exists.
TEST (PhaseCrossPredicate, ReportMarkersHoldNoMeasurement)
{
    EXPECT_FALSE (hasCrossMeasurement (0));
    EXPECT_FALSE (hasCrossMeasurement (noOverlapReport));
    EXPECT_TRUE (hasCrossMeasurement (2));
    EXPECT_FALSE (hasCrossMeasurement (midSideReport));
    EXPECT_TRUE (hasCrossMeasurement (4));
}

TEST (SpectralLimit, CodesGiveTheirUpperEdges)
{
    PhaseCurve curve;
    curve.coherentLimitHz = 800.0;
    struct Case
    {
        std::int32_t code;
        double hz;
    };
    // Codes 1 to 100 run logarithmically from 200 to 20000 Hz: code 50 gives 200 * 100^(49/99) =
    // 1954.02. Code 101 depends on the curve, where a coherent limit of 800 Hz yields 1500. Zero
    // and negative codes give 0.
    for (const auto& c : std::vector<Case>{ { 101, 1500.0 },
                                            { 50, 1954.02 },
                                            { 1, 200.0 },
                                            { 1000, 200.0 },
                                            { 10999, 20000.0 },
                                            { 500, 20000.0 },
                                            { 100, 20000.0 },
                                            { 0, 0.0 },
                                            { -3, 0.0 } })
        EXPECT_NEAR (limitToHz (c.code, curve), c.hz, 0.005) << c.code;
    // A coherent limit above the range is held at 20000 Hz.
    curve.coherentLimitHz = 30000.0;
    EXPECT_EQ (limitToHz (101, curve), 20000.0);
}

TEST (MixedPhaseFir, DesignsAtTheRateTheCurveWasMeasuredAt)
{
    PhaseCurve curve;
    curve.phase.assign ((size_t) PhaseMeasure::binCount, 0.0);
    curve.valid = true;
    curve.sampleRate = 96000.0;
    for (int k = 1; k < PhaseMeasure::binCount - 1; ++k)
        curve.phase[(size_t) k] = 1.2 * std::sin (k * 0.01);

    // Neither call is given a rate, so both must take the 96000 Hz from the curve. One curve at
    // full weight has to produce exactly the taps of the plain design.
    const auto mixed = designMixedPhaseFir (&curve, 1.0, nullptr, 0.0);
    const auto own = designPhaseFir (curve, 1.0);
    ASSERT_NE (mixed, nullptr);
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (mixed->taps, own->taps);

    auto invalid = curve;
    invalid.valid = false;
    // The valid curve has weight 0 and cannot stand in for the invalid one, so there is no filter.
    EXPECT_EQ (designMixedPhaseFir (&invalid, 1.0, &curve, 0.0), nullptr);
    EXPECT_EQ (designMixedPhaseFir (nullptr, 1.0, nullptr, 1.0), nullptr);
}

TEST (PhaseLogLeadIns, AreEnglishWhateverTheInterfaceLanguage)
{
    const std::pair<const char*, const char*> cases[] = {
        { "   ж: проверено ", "   ж: checked " },
        { "   ж: уточнение задержки по спектру '", "   ж: refining the delay by spectrum '" },
        { "   спектр: общая кривая дорожки '", "   spectrum: common curve of track '" },
        { "   спектр: одна кривая на дорожку '", "   spectrum: one curve per track '" },
    };
    // The interface is switched away from English on purpose, as the log wording must not follow
    // it.
    const bool wasEnglish = englishUi.exchange (false);
    for (const auto& [russian, english] : cases)
        EXPECT_EQ (leadIn (russian), juce::String::fromUTF8 (english)) << english;
    englishUi = wasEnglish;
}

} // namespace
} // namespace kvn::phase
