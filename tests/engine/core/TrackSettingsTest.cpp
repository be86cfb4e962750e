/*
 * Pins down the per-track settings record: its defaults, its comparison, and the limits applied to
 * incoming values. clampSpectralLimitCode maps any number to a code that can be stored, and
 * normaliseTrackSettings merges an incoming record with the stored one, taking some fields from
 * each and forcing others.
 */
#include "engine/core/TrackSettings.h"

#include <gtest/gtest.h>

#include <limits>

namespace kvn
{
namespace
{

TEST (TrackSettings, DefaultRecordHasOnlyGroupAlignAndLimitCodesSet)
{
    const TrackSettings s;
    EXPECT_EQ (s.manualTrim, 0.0f);
    EXPECT_FALSE (s.bypass);
    EXPECT_EQ (s.group, -1);
    EXPECT_FALSE (s.handReference);
    EXPECT_EQ (s.polarityChoice, 0);
    EXPECT_EQ (s.invertChannel, 0);
    EXPECT_TRUE (s.alignLR);
    EXPECT_FALSE (s.spectrumOff);
    EXPECT_FALSE (s.hidden);
    EXPECT_EQ (s.lrReferenceChannel, 0);
    // 101 is a code that the clamp leaves alone, so normalising does not alter this default.
    EXPECT_EQ (s.spectralLimit, 101);
    EXPECT_FALSE (s.dynamicShift);
    EXPECT_EQ (s.lrSpectralLimit, 101);
    EXPECT_FALSE (s.msConfirmed);
    EXPECT_FALSE (s.msRejected);
    EXPECT_EQ (s.lowerEdgeHz, 0.0f);
    EXPECT_EQ (s.lrLowerEdgeHz, 0.0f);
    EXPECT_EQ (s.colour, 0u);
    EXPECT_TRUE (s.groupName.isEmpty());
    EXPECT_FALSE (s.altResultShown);
    EXPECT_FALSE (s.attackResultShown);
    EXPECT_EQ (s.resultSlot, 0);
    EXPECT_EQ (s.alignmentBand, 0);
    EXPECT_TRUE (s.linkPartner.isEmpty());
}

TEST (TrackSettings, CopiesCompareEqualUntilOneFieldChanges)
{
    TrackSettings a;
    a.groupName = "Drums";
    a.linkPartner = "Kick";
    auto b = a;
    EXPECT_EQ (a, b);
    // Changing a single text field must be enough to make the records differ, and must not reach
    // the record copied from.
    b.linkPartner = "Snare";
    EXPECT_NE (a, b);
    EXPECT_EQ (a.linkPartner, "Kick");
}

TEST (TrackSettings, LimitCodesAreClampedToStorableCodes)
{
    // The cases sit on both sides of each border. 0 to 101 and 1000 to 10999 are kept; the gap
    // between them falls back to 100, not to the nearer code, so 999 gives 100 as well.
    const struct
    {
        std::int32_t in, out;
    } cases[] = { { -3, 0 },    { 0, 0 },     { 1, 1 },       { 100, 100 },     { 101, 101 },     { 102, 100 },
                  { 500, 100 }, { 999, 100 }, { 1000, 1000 }, { 10998, 10998 }, { 10999, 10999 }, { 20000, 10999 } };

    for (const auto& c : cases)
        EXPECT_EQ (clampSpectralLimitCode (c.in), c.out) << c.in;
}

TEST (TrackSettings, NormalisedRecordKeepsStoredColourAndNameAndLimitsTheRest)
{
    TrackSettings stored;
    stored.colour = 0xff336699;
    stored.groupName = "Toms";

    TrackSettings in;
    in.spectralLimit = 500;
    in.lrSpectralLimit = 20000;
    in.lowerEdgeHz = -5.0f;
    in.lrLowerEdgeHz = 9000.0f;
    in.alignmentBand = 7;
    in.alignLR = false;
    in.dynamicShift = true;
    in.colour = 0xffff0000;
    in.groupName = "Other";
    in.manualTrim = 12.5f;

    // Colour and group name come from the stored record whatever the input says. alignLR is forced
    // on and dynamicShift off, while manualTrim passes through unchanged.
    const auto out = normaliseTrackSettings (in, stored);
    EXPECT_EQ (out.spectralLimit, 100);
    EXPECT_EQ (out.lrSpectralLimit, 10999);
    EXPECT_EQ (out.lowerEdgeHz, 0.0f);
    EXPECT_EQ (out.lrLowerEdgeHz, 8000.0f);
    EXPECT_EQ (out.alignmentBand, 2);
    EXPECT_TRUE (out.alignLR);
    EXPECT_FALSE (out.dynamicShift);
    EXPECT_EQ (out.colour, 0xff336699u);
    EXPECT_EQ (out.groupName, "Toms");
    EXPECT_EQ (out.manualTrim, 12.5f);

    in.alignmentBand = -1;
    // NaN compares false with both limits, so an ordinary clamp would let it through; it has to
    // end up as 0.
    in.lowerEdgeHz = std::numeric_limits<float>::quiet_NaN();
    const auto second = normaliseTrackSettings (in, stored);
    EXPECT_EQ (second.alignmentBand, 0);
    EXPECT_EQ (second.lowerEdgeHz, 0.0f);
}

} // namespace
} // namespace kvn
