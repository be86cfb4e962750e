/*
 * Checks the helpers that decide which object a track's spectrum row shows and which figures and
 * words go with it. pickObjectRow goes by the chosen region, then by time, then by state, and
 * pickLrObjectRow does the like for stereo objects. makeLrRowView moves an object's second set of
 * figures into the main fields, so code that reads the main fields can show L/R as well.
 * phaseAgreement turns band phases into two percentages, and spectralCorrectionStatusText words
 * the outcome.
 */
#include "editor/texts/RowDisplayHelpers.h"

#include "TextsTestSupport.h"
#include "engine/core/RecordTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kvn
{
namespace
{
ObjectRow rowAt (double start, double length, int state, int region)
{
    ObjectRow o;
    o.startSeconds = start;
    o.lengthSeconds = length;
    o.phaseState0 = state;
    o.region = test::fakeRegion (region);
    return o;
}

TEST (RowDisplayHelpers, PickObjectRow)
{
    // Rows 0 and 1 overlap from 2 to 4 s and are equally long, row 2 is the longest but has state
    // 0, and row 3 alone has state 1.
    const std::vector<ObjectRow> rows = { rowAt (0.0, 4.0, 2, 0), rowAt (2.0, 4.0, 2, 1), rowAt (10.0, 9.0, 0, 2),
                                          rowAt (20.0, 2.0, 1, 3) };
    EXPECT_EQ (pickObjectRow ({}, nullptr, -1.0), nullptr);
    // A chosen region with a result wins at once, even over row 3 with its better state.
    EXPECT_EQ (pickObjectRow (rows, test::fakeRegion (1), -1.0), &rows[1]);
    // The chosen region has no result: the time rule decides; equal lengths keep the earlier row.
    EXPECT_EQ (pickObjectRow (rows, test::fakeRegion (2), 3.0), &rows[0]);
    // Row 1 ends at 2 + 4 = 6 s, so 6.0005 is still inside the slack. A negative time, as in the
    // other calls, means no time is given.
    EXPECT_EQ (pickObjectRow (rows, nullptr, 6.0005), &rows[1]) << "0.001 s of slack at the end";
    // No time: state 1 first, then state 2.
    EXPECT_EQ (pickObjectRow (rows, nullptr, -1.0), &rows[3]);
    // The result points into the temporary vector, so it has to be read within this same
    // expression. Both rows have state 2, and the earlier one wins.
    EXPECT_EQ (pickObjectRow ({ rows[0], rows[1] }, nullptr, -1.0)->startSeconds, 0.0);

    auto bandsOnly = rowAt (0.0, 1.0, 0, 4);
    // Filled bands count as a result even in state 0, while the longer row in state 3 does not
    // count.
    bandsOnly.phaseBands0.assign (48, 1.0f);
    const std::vector<ObjectRow> onlyBands = { rowAt (0.0, 8.0, 3, 5), bandsOnly };
    EXPECT_EQ (pickObjectRow (onlyBands, nullptr, -1.0), &onlyBands[1]);
}

TEST (RowDisplayHelpers, LeftRightViewAndPick)
{
    auto stereo = rowAt (0.0, 4.0, 1, 0);
    stereo.channels = 2;
    stereo.phaseState1 = 2;
    stereo.amount1 = 0.5;
    stereo.bandPhaseBefore1[2] = 45.0;
    stereo.coherence0 = 0.7;
    auto mono = rowAt (0.0, 8.0, 1, 1);
    // The mono row has the better L/R state and its region is the chosen one, yet its channel
    // count rules it out.
    mono.phaseState1 = 1;

    const std::vector<ObjectRow> rows = { mono, stereo };
    EXPECT_EQ (pickLrObjectRow (rows, test::fakeRegion (1), -1.0), &rows[1]) << "only stereo rows count";

    const auto view = makeLrRowView (stereo);
    // Was 1 in the object: the second channel's state has replaced the main one.
    EXPECT_EQ (view.phaseState0, 2);
    EXPECT_EQ (view.amount0, 0.5);
    EXPECT_EQ (view.bandPhaseBefore0[2], 45.0);
    EXPECT_EQ (view.coherence0, 0.7) << "the match figure stays the main one";
    EXPECT_EQ (view.startSeconds, stereo.startSeconds);
}

TEST (RowDisplayHelpers, PhaseAgreement)
{
    ObjectRow o;
    // With no phase offset in any band the agreement is full.
    EXPECT_DOUBLE_EQ (phaseAgreement (o).before, 100.0);
    for (size_t band = 0; band < 6; ++band)
    {
        o.bandPhaseBefore0[band] = 180.0;
        o.bandPhaseAfter0[band] = 0.0;
    }
    // Were this band counted, its phase of 0 would lift the figure before correction above 0.
    o.bandPhaseBefore0[0] = 0.0; // the lowest band is not used
    o.amount0 = 0.5;
    const auto agreement = phaseAgreement (o);
    EXPECT_NEAR (agreement.before, 0.0, 1e-9);
    EXPECT_NEAR (agreement.after, 50.0, 1e-9) << "half the correction turns 180 degrees into 90";
    // A weight below 0.02 still counts as 0.02.
    o.bandCoherence0 = { 0, 0, 0, 0, 0, 1 };
    // Bands 2 to 5 now weigh 0.02 four times over and 1.0 once, and the one in phase weighs 0.02:
    // 100 * 0.02 / 1.08 is about 1.85.
    o.bandPhaseBefore0[1] = 0.0;
    EXPECT_NEAR (phaseAgreement (o).before, 100.0 * 0.02 / (4 * 0.02 + 1.0), 1e-9);

    // A band without a measurement (NaN phase, after or amount) is left out
    // instead of turning both figures into NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto withHole = o;
    withHole.bandPhaseBefore0[3] = nan;
    const auto holed = phaseAgreement (withHole);
    EXPECT_TRUE (std::isfinite (holed.before) && std::isfinite (holed.after));
    // Without the hole, three small weights remain: 100 * 0.02 / 1.06 is about 1.89.
    EXPECT_NEAR (holed.before, 100.0 * 0.02 / (3 * 0.02 + 1.0), 1e-9);
    withHole.amount0 = nan;
    EXPECT_DOUBLE_EQ (phaseAgreement (withHole).after, 100.0) << "no band left: the figures agree and no line shows";
}

TEST (RowDisplayHelpers, SpectralCorrectionWords)
{
    for (bool english : test::bothLanguages)
    {
        test::ScopedLanguage language (english);
        // The last argument marks the reference track, whose wording replaces the message about a
        // missing filter that state 1 gives otherwise.
        EXPECT_EQ (test::str (spectralCorrectionStatusText (1, 0.9, true)),
                   english ? "reference track — no spectral correction needed" : "опорная дорожка — спектральная коррекция не нужна");
        EXPECT_EQ (test::str (spectralCorrectionStatusText (1, 0.9, false)),
                   english ? "no spectral filter: no phase correction" : "спектральный фильтр не построился: коррекции фазы нет");
        EXPECT_EQ (test::str (spectralCorrectionStatusText (3, 0.9, false)),
                   english ? "no spectral filter: no stable common band"
                           : "спектральный фильтр не построился: нет устойчивой общей полосы");
        // State 2 splits at a similarity of 0.3: 0.29 reads as little like the reference, and 0.3
        // itself already counts as a match.
        EXPECT_EQ (test::str (spectralCorrectionStatusText (2, 0.29, false)),
                   english ? "no spectral filter: little like the reference, no phase correction"
                           : "спектральный фильтр не построился: мало похож на опорную, коррекции фазы нет");
        EXPECT_EQ (test::str (spectralCorrectionStatusText (2, 0.3, false)),
                   english ? "already in phase — the spectrum matches, no correction needed"
                           : "уже в фазе — спектр совпадает, коррекция не нужна");
    }
}

} // namespace
} // namespace kvn
