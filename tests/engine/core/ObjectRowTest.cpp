/*
 * Checks how an object's spectral measurements become the figures a table row shows, and how such
 * rows are matched to objects, sorted and summed up. Most tests build a flat PhaseCurve with
 * curveOf, put it into a SourceRecord, call fillRowFromResult and read the ObjectRow.
 * phaseBandDisplay is tested first, because the row's 48 band values are that function's output
 * scaled by the shown amount. Several tests refill the same row on purpose, so a value left over
 * from the previous fill would show up.
 */
#include "engine/core/ObjectRow.h"

#include "RecordTestSupport.h"
#include "dsp/PhaseFir.h"
#include "dsp/PhaseMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kvn
{
namespace
{

using test::fakeRegion;
using test::fakeTrack;

// Curves hold radians and rows hold degrees, so expected values are multiplied by this.
constexpr double degrees = 180.0 / 3.14159265358979323846;

// The same angle in all 4097 bins makes a band's mean equal to that angle, whichever bins the band
// covers. usableBins goes with valid, 100 or 0, since the phase state of a row depends on both.
PhaseCurve curveOf (double phase, bool valid = true, double rate = 48000.0)
{
    PhaseCurve c;
    c.phase.assign (4097, phase);
    c.sampleRate = rate;
    c.valid = valid;
    c.usableBins = valid ? 100 : 0;
    return c;
}

TEST (PhaseBandDisplay, BandsFollowTheLogScaleAndShareBoundaryBins)
{
    auto c = curveOf (0.0);
    c.phase[2] = 0.5;

    auto bands = phaseBandDisplay (c, 1.0);
    ASSERT_EQ (bands.size(), 48u);
    // Band 0 at 48 kHz is bin 2 alone; band 1 holds bins 2 and 3, so its
    // angle is half of the one bin's (the mean of the two phasors).
    EXPECT_NEAR (bands[0], 0.5 * degrees, 1e-4);
    EXPECT_NEAR (bands[1], 0.25 * degrees, 1e-4);
    // The comparison is exact: bin 2 must not reach the top band at all.
    EXPECT_EQ (bands[47], 0.0f);

    // Band 47 is bins 2361 to 2730 and nothing outside them.
    c = curveOf (0.0);
    // These are the direct neighbours of the band's edges, so a range one bin too wide on either
    // side would no longer give exactly zero.
    c.phase[2360] = 1.0;
    c.phase[2731] = 1.0;
    EXPECT_EQ (phaseBandDisplay (c, 1.0)[47], 0.0f);
    c.phase[2361] = 1.0;
    EXPECT_GT (phaseBandDisplay (c, 1.0)[47], 0.0f);
    // The lower edge is set back to zero so that only bin 2730 can lift the band in the next
    // check.
    c.phase[2361] = 0.0;
    c.phase[2730] = 1.0;
    EXPECT_GT (phaseBandDisplay (c, 1.0)[47], 0.0f);
}

TEST (PhaseBandDisplay, FactorScalesAndEmptyOrRatelessCurvesGiveZeros)
{
    const auto c = curveOf (0.4);
    // 0.4 rad times 0.5 is 0.2 rad, about 11.46 degrees.
    EXPECT_NEAR (phaseBandDisplay (c, 0.5)[20], 0.2 * degrees, 1e-4);

    const PhaseCurve empty;
    for (auto v : phaseBandDisplay (empty, 1.0))
        EXPECT_EQ (v, 0.0f);

    // Not-a-number fails ordered comparisons, so a guard written as "rate <= 0" would let it
    // through; it has to end in zeros like the other two rates.
    for (const auto rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
        for (auto v : phaseBandDisplay (curveOf (0.4, true, rate), 1.0))
            EXPECT_EQ (v, 0.0f);
}

TEST (PhaseBandDisplay, BandsBeyondTheLastBinSumTheLastBin)
{
    // At 8 kHz the 4097 bins end at 4 kHz, while band 47 begins near 13.8 kHz (bin 2361 of the 48
    // kHz curve), far past the end.
    auto c = curveOf (0.0, true, 8000.0);
    // Only the last bin has an angle, so a full 0.3 means the band read nothing else; a mean with
    // bin 4095 would give 0.15.
    c.phase[4096] = 0.3;
    const auto bands = phaseBandDisplay (c, 1.0);
    EXPECT_NEAR (bands[47], 0.3 * degrees, 1e-4);
    EXPECT_NEAR (bands[46], 0.3 * degrees, 1e-4);

    // A short curve: every band reads inside its bins.
    PhaseCurve shortCurve;
    // An answer of 0.7 shows that both edges of the band are held to bin 1. Had bin 0 been mixed
    // in, the mean would be 0.35.
    shortCurve.phase = { 0.0, 0.7 };
    for (auto v : phaseBandDisplay (shortCurve, 1.0))
        EXPECT_NEAR (v, 0.7 * degrees, 1e-4);
}

//==============================================================================
TEST (FillRowFromResult, ObjectWithoutSpectralMeasurementShowsNothing)
{
    SourceRecord s;
    ObjectRow row;
    fillRowFromResult (s, row);

    EXPECT_EQ (row.phaseState0, 0);
    EXPECT_EQ (row.phaseState1, 0);
    EXPECT_FALSE (row.curveShown0);
    EXPECT_FALSE (row.curveShown1);
    EXPECT_EQ (row.phaseCurve0, nullptr);
    EXPECT_EQ (row.phaseCurve1, nullptr);
    ASSERT_EQ (row.phaseBands0.size(), 48u);
    ASSERT_EQ (row.phaseBands1.size(), 48u);
    for (auto v : row.phaseBands0)
        EXPECT_EQ (v, 0.0f);
    EXPECT_EQ (row.amount0, 0.0);
    EXPECT_EQ (row.curve1Sign, 1);
}

// An amount that was never set has no value of its own: it counts as 0 while the object has no
// filter and as 1 once it has one.
TEST (FillRowFromResult, UnsetAmountShowsTheWholeCorrectionOnlyWithAFilter)
{
    SourceRecord s;
    s.spectralKey0 = 7;
    s.curve0 = curveOf (0.5);
    s.curve0.maxPhase = 1.0;
    // The mean rotation is the sum divided by the corrected bins: 10 / 4 = 2.5 rad, about 143.2
    // degrees.
    s.curve0.rotationSum = 10.0;
    s.curve0.correctedBins = 4.0;

    ObjectRow row;
    fillRowFromResult (s, row);
    EXPECT_EQ (row.amount0, 0.0);
    EXPECT_FALSE (row.curveShown0);
    EXPECT_EQ (row.maxPhaseDeg0, 0.0);
    EXPECT_EQ (row.meanRotationDeg0, 0.0);
    EXPECT_EQ (row.phaseBands0[10], 0.0f);
    // State and shared curve describe the measurement, not the correction, so they are filled in
    // even though the amount is 0.
    EXPECT_EQ (row.phaseState0, 1);
    EXPECT_NE (row.phaseCurve0, nullptr);

    // A filter on the second channel alone switches both amounts to 1, and an empty PhaseFir is
    // enough: what counts is that the pointer is set.
    s.fir1 = std::make_shared<const PhaseFir>();
    fillRowFromResult (s, row);
    EXPECT_EQ (row.amount0, 1.0);
    EXPECT_EQ (row.amount1, 1.0);
    EXPECT_TRUE (row.curveShown0);
    EXPECT_NEAR (row.maxPhaseDeg0, degrees, 1e-9);
    // The rounded factor is needed here. At 2.5 rad it differs from `degrees` by about 7.7e-9,
    // more than the tolerance of 1e-9.
    EXPECT_NEAR (row.meanRotationDeg0, 2.5 * 57.29577951, 1e-9);
    EXPECT_NEAR (row.phaseBands0[10], 0.5 * degrees, 1e-4);
}

TEST (FillRowFromResult, AmountAboveOneShowsTheAlternativeCurveAtFullStrength)
{
    SourceRecord s;
    s.spectralKey0 = 7;
    s.curve0 = curveOf (0.5);
    s.curve0Alt = curveOf (0.2);
    s.curve0Alt.gainDb = 3.0;
    s.curve0Alt.bandPhaseAfter[4] = 11.0;
    // Above 1 the amount selects the alternative curve's figures and is itself shown as 1, not
    // 2.5.
    s.correctionAmount0 = 2.5;

    ObjectRow row;
    fillRowFromResult (s, row);
    EXPECT_TRUE (row.altCurve0);
    EXPECT_EQ (row.amount0, 1.0);
    EXPECT_EQ (row.gainDb0, 3.0);
    EXPECT_EQ (row.bandPhaseAfter0[4], 11.0);
    // The shown curve is the object's own valid curve, not the alternative.
    EXPECT_NEAR (row.phaseBands0[10], 0.5 * degrees, 1e-4);

    // Back below 1, the same row must drop the alternative's gain of 3 dB and scale the bands
    // again: 0.5 rad times 0.25 is 0.125.
    s.correctionAmount0 = 0.25;
    fillRowFromResult (s, row);
    EXPECT_FALSE (row.altCurve0);
    EXPECT_EQ (row.amount0, 0.25);
    EXPECT_EQ (row.gainDb0, 0.0);
    EXPECT_NEAR (row.phaseBands0[10], 0.125 * degrees, 1e-4);
}

TEST (FillRowFromResult, PhaseStateFollowsTheKeyAndTheShownCurve)
{
    // Key 0 means state 0 whatever the curve holds, and key 1 gives 3 even with a valid curve.
    // With key 5 the curve decides: valid gives 1, invalid with some usable bins 2, invalid with
    // none 3.
    const struct
    {
        std::uint64_t key;
        bool valid;
        std::int32_t usable;
        std::int32_t state;
    } cases[] = { { 0, true, 100, 0 }, { 1, true, 100, 3 }, { 5, true, 100, 1 }, { 5, false, 0, 3 }, { 5, false, 12, 2 } };

    for (const auto& c : cases)
    {
        SourceRecord s;
        s.spectralKey0 = c.key;
        s.spectralKey1 = c.key;
        s.channels = 2;
        s.curve0 = curveOf (0.1, c.valid);
        // Overrides the count from curveOf, which could not produce an invalid curve with 12
        // usable bins.
        s.curve0.usableBins = c.usable;
        s.curve1 = s.curve0;

        ObjectRow row;
        fillRowFromResult (s, row);
        EXPECT_EQ (row.phaseState0, c.state) << c.key << " " << c.valid << " " << c.usable;
        EXPECT_EQ (row.phaseState1, c.state) << c.key << " " << c.valid << " " << c.usable;
    }
}

TEST (FillRowFromResult, CurveMeasuredAtTheShiftIsShownWhenTheShiftIsSetOrNotANumber)
{
    SourceRecord s;
    s.spectralKey0 = 7;
    s.correctionAmount0 = 1.0;
    s.curve0 = curveOf (0.5);
    s.curve0AtShift = curveOf (0.1);

    ObjectRow row;
    fillRowFromResult (s, row);
    EXPECT_NEAR (row.phaseBands0[10], 0.5 * degrees, 1e-4);

    // Not-a-number compares unequal to zero, so it selects the curve at the shift just as 2.0
    // does.
    for (const auto shift : { 2.0, std::numeric_limits<double>::quiet_NaN() })
    {
        s.spectralShift0 = shift;
        fillRowFromResult (s, row);
        EXPECT_NEAR (row.phaseBands0[10], 0.1 * degrees, 1e-4);
        ASSERT_NE (row.phaseCurve0, nullptr);
        // The shared curve keeps its angles in radians; only the bands are converted to degrees.
        EXPECT_EQ (row.phaseCurve0->phase[10], 0.1);
    }

    // Without any valid curve the bands come from the display curve F, and
    // no curve is shared.
    SourceRecord invalid;
    invalid.spectralKey0 = 7;
    invalid.correctionAmount0 = 1.0;
    invalid.curve0 = curveOf (0.3, false);
    // The row still holds the curve from the loop above, so the null below also proves that a
    // refill lets go of it.
    fillRowFromResult (invalid, row);
    EXPECT_EQ (row.phaseCurve0, nullptr);
    EXPECT_NEAR (row.phaseBands0[10], 0.3 * degrees, 1e-4);
}

// The curve is compared by content on a refill and replaced only when it differs, so an unchanged
// pointer means an unchanged curve.
TEST (FillRowFromResult, UnchangedCurveKeepsItsSharedObject)
{
    SourceRecord s;
    s.spectralKey0 = 7;
    s.curve0 = curveOf (0.5);

    ObjectRow row;
    fillRowFromResult (s, row);
    const auto first = row.phaseCurve0;
    fillRowFromResult (s, row);
    EXPECT_EQ (row.phaseCurve0, first);

    // One changed bin out of 4097 is enough, and further down a new sample rate with the same
    // angles is too.
    s.curve0.phase[100] = 0.6;
    fillRowFromResult (s, row);
    EXPECT_NE (row.phaseCurve0, first);

    const auto second = row.phaseCurve0;
    s.curve0.sampleRate = 44100.0;
    fillRowFromResult (s, row);
    EXPECT_NE (row.phaseCurve0, second);
}

TEST (FillRowFromResult, SecondChannelFiguresAndSharedMeasurements)
{
    SourceRecord s;
    s.channels = 2;
    s.spectralKey1 = 8;
    // An amount that is set counts without any filter, unlike an unset one.
    s.correctionAmount1 = 0.5;
    s.curve1 = curveOf (0.4);
    s.curve1.maxPhase = 2.0;
    s.curve1.meanCoherence = 0.9;
    // Zero here is a value, not a gap: the alternative's 900 Hz must not stand in for it until the
    // amount goes above 1.
    s.curve1.coherentLimitHz = 0.0;
    s.curve1Alt.coherentLimitHz = 900.0;
    s.curve1.bandCoherence[2] = 0.7;
    s.curveSign = 1;
    s.spectralShift1 = 0.0;
    s.measure0 = std::make_shared<const PhaseMeasure>();
    s.measure1 = std::make_shared<const PhaseMeasure>();

    ObjectRow row;
    row.name = "kept";
    row.startSeconds = 3.0;
    fillRowFromResult (s, row);
    EXPECT_EQ (row.amount1, 0.5);
    EXPECT_TRUE (row.curveShown1);
    EXPECT_EQ (row.phaseState1, 1);
    // The angle is scaled by the amount, 2 rad times 0.5, while the coherence figures below are
    // passed on unscaled.
    EXPECT_NEAR (row.maxPhaseDeg1, 2.0 * degrees * 0.5, 1e-9);
    EXPECT_EQ (row.coherence1, 0.9);
    EXPECT_EQ (row.bandCoherence1[2], 0.7);
    EXPECT_NEAR (row.phaseBands1[10], 0.2 * degrees, 1e-4);
    EXPECT_EQ (row.curve1Sign, -1);
    EXPECT_EQ (row.measure0, s.measure0);
    EXPECT_EQ (row.measure1, s.measure1);
    EXPECT_EQ (row.coherentLimitHz1, 0.0);
    // Fields outside the spectral blocks stay as they were.
    EXPECT_EQ (row.name, "kept");
    EXPECT_EQ (row.startSeconds, 3.0);

    // A curveSign of 1 turned the second channel's sign to -1; 2 leaves it at 1.
    s.curveSign = 2;
    s.correctionAmount1 = 1.5;
    fillRowFromResult (s, row);
    EXPECT_EQ (row.curve1Sign, 1);
    EXPECT_EQ (row.coherentLimitHz1, 900.0);
}

//==============================================================================
struct RowSourceFixture : ::testing::Test
{
    std::map<ara::ARAPlaybackRegion*, SourceRecord> objects;
    const juce::String suffix = juce::String::fromUTF8 (" · склеено");

    RowSourceFixture()
    {
        add (0, 0, "Bass.wav", 48000);
        add (1, 0, "Gtr.wav", 96000);
        add (2, 1, "Gtr.wav", 96000);
    }

    void add (int region, int track, const char* name, std::int64_t position)
    {
        // A std::map never moves its elements, so the tests can compare the returned pointer with
        // the address of the entry.
        auto& s = objects[fakeRegion (region)];
        s.region = fakeRegion (region);
        s.track = fakeTrack (track);
        s.name = name;
        s.position = position;
    }

    ObjectRow rowFor (ara::ARAPlaybackRegion* region, const juce::String& name, double start) const
    {
        ObjectRow r;
        r.region = region;
        r.name = name;
        r.startSeconds = start;
        return r;
    }
};

TEST_F (RowSourceFixture, FindsTheRowsOwnRegionOnItsTrack)
{
    // Name and start fit no object, so the region alone finds the record; on the wrong track even
    // the right region finds nothing.
    EXPECT_EQ (findRowSource (objects, fakeTrack (0), rowFor (fakeRegion (1), "x", 0.0), suffix), &objects[fakeRegion (1)]);
    EXPECT_EQ (findRowSource (objects, fakeTrack (1), rowFor (fakeRegion (1), "x", 0.0), suffix), nullptr);
}

TEST_F (RowSourceFixture, GluedRowFindsItsFirstPieceByNameAndStart)
{
    // The name is cut where the suffix begins, which also drops the piece count after it and
    // leaves "Gtr.wav".
    const auto glued = "Gtr.wav" + suffix + juce::String::fromUTF8 (" из 3");

    // Region 9 is not in the map, so name and start must decide. A start 0.5 ms off is still
    // accepted, one 2 ms off is not.
    EXPECT_EQ (findRowSource (objects, fakeTrack (1), rowFor (fakeRegion (9), glued, 2.0005), suffix), &objects[fakeRegion (2)]);
    EXPECT_EQ (findRowSource (objects, fakeTrack (0), rowFor (fakeRegion (9), glued, 1.9995), suffix), &objects[fakeRegion (1)]);
    EXPECT_EQ (findRowSource (objects, fakeTrack (1), rowFor (fakeRegion (9), glued, 2.002), suffix), nullptr);
    EXPECT_EQ (findRowSource (objects, fakeTrack (1), rowFor (fakeRegion (9), "Gtr", 2.0), suffix), nullptr);

    const auto english = juce::String (" · glued");
    EXPECT_EQ (findRowSource (objects, fakeTrack (0), rowFor (fakeRegion (9), "Bass.wav · glued from 2", 1.0), english),
               &objects[fakeRegion (0)]);
    // A plain row name is matched whole; an empty suffix cuts nothing.
    EXPECT_EQ (findRowSource (objects, fakeTrack (0), rowFor (fakeRegion (9), "Bass.wav", 1.0), juce::String()), &objects[fakeRegion (0)]);
}

TEST (ObjectRows, SortByStartAndCountGraphs)
{
    std::vector<ObjectRow> rows (4);
    // Two equal starts: the checks fix only the order of the times, not which of the two rows
    // comes first.
    const double starts[] = { 3.0, 1.0, 2.0, 1.0 };
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].startSeconds = starts[i];

    sortObjectRows (rows.begin(), rows.end());
    EXPECT_EQ (rows[0].startSeconds, 1.0);
    EXPECT_EQ (rows[1].startSeconds, 1.0);
    EXPECT_EQ (rows[2].startSeconds, 2.0);
    EXPECT_EQ (rows[3].startSeconds, 3.0);

    ObjectRow r;
    EXPECT_FALSE (rowCarriesResultGraph (r));
    r.phaseState1 = 2;
    EXPECT_FALSE (rowCarriesResultGraph (r)); // mono: the second channel does not count
    r.channels = 2;
    EXPECT_TRUE (rowCarriesResultGraph (r));
    r = ObjectRow();
    // The bands count by being there, not by their values; a row made afresh each time shows that
    // one sign is enough.
    r.phaseBands0.assign (48, 0.0f);
    EXPECT_TRUE (rowCarriesResultGraph (r));
    r = ObjectRow();
    r.phaseState0 = 3;
    EXPECT_FALSE (rowCarriesResultGraph (r));
}

TEST (ObjectRows, ShownTrimAndShift)
{
    SourceRecord s;
    TrackSettings t;
    // The track's trim is limited to 20 ms: 960 samples at 48 kHz, 882 at 44.1 kHz. At 800 Hz that
    // would be 16, but such a low rate gets the 48 kHz limit.
    t.manualTrim = 2000.0f;
    EXPECT_EQ (rowShownTrim (s, t, 48000.0), 960.0f);
    EXPECT_EQ (rowShownTrim (s, t, 44100.0), 882.0f);
    EXPECT_EQ (rowShownTrim (s, t, 800.0), 960.0f);
    t.manualTrim = -2000.0f;
    EXPECT_EQ (rowShownTrim (s, t, 48000.0), -960.0f);
    // The object's own trim replaces the track's, and bypass then overrides both.
    s.ownTrim = true;
    s.trim = 12.5f;
    EXPECT_EQ (rowShownTrim (s, t, 48000.0), 12.5f);
    t.bypass = true;
    EXPECT_EQ (rowShownTrim (s, t, 48000.0), 0.0f);

    TrackSettings on;
    EXPECT_EQ (rowShownShift (s, on), 0.0);
    s.hasObjectDelay = true;
    s.objectDelay = 10.0;
    // The extra 0.5 counts only while the object has a filter and the track's spectrum is not off.
    // The object's own trim of 12.5, still set, does not enter the shift.
    s.spectralDelayAdd = 0.5;
    EXPECT_EQ (rowShownShift (s, on), 10.0);
    s.fir0 = std::make_shared<const PhaseFir>();
    EXPECT_EQ (rowShownShift (s, on), 10.5);
    on.spectrumOff = true;
    EXPECT_EQ (rowShownShift (s, on), 10.0);
}

} // namespace
} // namespace kvn
