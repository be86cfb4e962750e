/*
 * Checks what a track row derives from a TrackState, at two levels. The text tests call
 * trackRowTexts through textsOf and compare its role, phase line, tip and tooltip with translated
 * strings. The control tests refresh a RecordingRow through show and then read its switches,
 * icons, delay readout and flash stamp. A row keeps state from one show to the next, so the order
 * of the refreshes matters there, while the text tests need only a state. Each test starts from
 * the analysed member or the reference and changes just the fields its case depends on.
 */
#include "TrackRowTestSupport.h"

#include "editor/texts/TrackNames.h"
#include "editor/texts/TrackStatus.h"

#include <gtest/gtest.h>

namespace kvn
{
using namespace test;

namespace
{
TrackRowTexts textsOf (const TrackState& t)
{
    return trackRowTexts (t);
}

/** An object row whose spectral correction moves the phase agreement from before to after (0 or 100). */
ObjectRow correctedRow (bool inPhaseBefore, bool inPhaseAfter)
{
    // A mono row, so only the fields ending in 0 are filled in.
    auto o = objectRow ("take.wav", 1);
    o.phaseState0 = 1;
    o.amount0 = 1.0;
    // All six bands get the same angle, so the figure doesn't depend on how bands are weighted
    // against each other: 0 degrees everywhere reads as 100 and 180 degrees as 0.
    for (size_t band = 0; band < 6; ++band)
    {
        o.bandCoherence0[band] = 1.0;
        o.bandPhaseBefore0[band] = inPhaseBefore ? 0.0 : 180.0;
        o.bandPhaseAfter0[band] = inPhaseAfter ? 0.0 : 180.0;
    }
    return o;
}
} // namespace

TEST (TrackRowUpdate, RoleTextFollowsSwitchesReferenceAndStatus)
{
    for (bool english : { false, true })
    {
        // The language has to be set before either side of a comparison is built, because the
        // expected strings go through tr as well.
        ScopedUiLanguage language (english);
        auto off = memberTrack();
        off.settings.bypass = true;
        EXPECT_EQ (textsOf (off).roleText, tr ("Выключена"));
        // Bypass is cleared first, so that hidden alone has to produce the same role text.
        off.settings.bypass = false;
        off.settings.hidden = true;
        EXPECT_EQ (textsOf (off).roleText, tr ("Выключена"));

        EXPECT_EQ (textsOf (referenceTrack()).roleText, tr ("Опорная"));

        const auto member = memberTrack();
        const auto label = trackStatusText (member).label;
        // The cut below drops two characters whatever they are, so the label must really begin
        // with the tick. The tick counts as one character although it takes several bytes in
        // UTF-8.
        ASSERT_TRUE (label.startsWith (juce::String::fromUTF8 ("✓"))) << label;
        EXPECT_EQ (textsOf (member).roleText, label.substring (2)) << "the tick and its space go";
    }
}

TEST (TrackRowUpdate, SecondTextLeadsThePhaseLine)
{
    const auto member = memberTrack();
    const auto second = trackStatusText (member).second;
    // An empty second text would make the startsWith below true for any phase line.
    ASSERT_TRUE (second.isNotEmpty());
    EXPECT_TRUE (textsOf (member).phaseLine.startsWith (second)) << textsOf (member).phaseLine;
    EXPECT_TRUE (textsOf (member).tooltip.contains ("\n" + second));

    const auto texts = textsOf (referenceTrack());
    EXPECT_TRUE (texts.tooltip.startsWith ("Kick" + tr (" · ") + tr ("Опорная")));
}

TEST (TrackRowUpdate, PhaseFiguresOnlyWhenTheyDiffer)
{
    auto t = memberTrack();
    t.rows = { correctedRow (false, true) };
    EXPECT_TRUE (textsOf (t).phaseLine.contains (tr ("Фаза ") + "0" + tr (" % → ") + "100" + tr (" %"))) << textsOf (t).phaseLine;

    t.rows = { correctedRow (true, true) };
    EXPECT_FALSE (textsOf (t).phaseLine.contains (tr ("Фаза ")));

    // The same row that gave 0 → 100 above, so only the spectrum switch can be what removes the
    // figures.
    t.rows = { correctedRow (false, true) };
    t.settings.spectrumOff = true;
    EXPECT_FALSE (textsOf (t).phaseLine.contains (tr ("Фаза "))) << "the lamp is off";
}

TEST (TrackRowUpdate, AnUnshiftedTrackSaysWhy)
{
    auto t = memberTrack();
    t.alignment.inGroup = false;
    t.shiftMeasured = false;
    // With no windows compared there is no verdict to report, so no reason is given. Once windows
    // is 7, the verdict picks the wording.
    t.bestPair.windows = 0;
    EXPECT_FALSE (textsOf (t).phaseLine.contains (tr ("Не сдвигаю: ")));

    t.bestPair.windows = 7;
    t.bestPair.verdict = 0;
    EXPECT_TRUE (textsOf (t).phaseLine.contains (tr ("Не сдвигаю: ") + tr ("мало похожа"))) << textsOf (t).phaseLine;
    t.bestPair.verdict = 1;
    EXPECT_TRUE (textsOf (t).phaseLine.contains (tr ("Не сдвигаю: ") + tr ("нечёткий пик")));

    // A group member whose shift is known needs no excuse.
    auto member = memberTrack();
    EXPECT_FALSE (textsOf (member).phaseLine.contains (tr ("Не сдвигаю: ")));
}

TEST (TrackRowUpdate, MixedFilesReplaceThePhaseLine)
{
    // The count is set by hand and must match the stereo rows in the list. The rarer kind is the
    // one named: 2 stereo against 3 mono lists a and b. After the last row is dropped it is 2
    // against 2, and the tie names the mono files c and d.
    auto t = memberTrack();
    t.stereoObjectCount = 2;
    t.rows = { objectRow ("a.wav", 2), objectRow ("b.wav", 2), objectRow ("c.wav", 1), objectRow ("d.wav", 1), objectRow ("e.wav", 1) };
    const auto line = textsOf (t).phaseLine;
    EXPECT_TRUE (line.startsWith (tr ("Стерео: ") + "a, b" + tr (", остальные моно"))) << line;

    t.rows.pop_back();
    EXPECT_TRUE (textsOf (t).phaseLine.startsWith (tr ("Моно: ") + "c, d" + tr (" — L/R только у стерео"))) << textsOf (t).phaseLine;
}

TEST (TrackRowUpdate, BandLineAndGlyph)
{
    for (bool english : { false, true })
    {
        ScopedUiLanguage language (english);
        auto t = memberTrack();
        t.bandInUse = 2;
        t.bandLowHz = 20.0;
        t.bandHighHz = 200.0;
        auto texts = textsOf (t);
        EXPECT_EQ (texts.tipKind, 2);
        EXPECT_TRUE (texts.tipText.isNotEmpty());
        EXPECT_TRUE (texts.tooltip.contains ("\n" + texts.tipText));

        // A weak link wins over the band and takes the glyph away.
        t.linkRejected = true;
        // The similarity is shown as a rounded percentage: 0.426 becomes 43.
        t.rejectedLinkSimilarity = 0.426;
        t.rejectedLinkName = "Hat";
        // A pending band is set as well, to show that the rejected link outranks it; its own text
        // appears only after linkRejected is cleared.
        t.bandPending = true;
        texts = textsOf (t);
        EXPECT_EQ (texts.tipKind, -1);
        EXPECT_EQ (texts.tipText, tr ("Связь с «") + "Hat" + tr ("» слишком слабая (сходство ") + "43"
                                      + tr (" %, нет чёткого пика) — оставлен автоматический результат"));
        // Without a partner's name the rejection is worded as one of the chosen band, with the
        // same 43.
        t.rejectedLinkName = {};
        EXPECT_TRUE (textsOf (t).tipText.startsWith (tr ("В выбранной полосе нет чёткого пика (сходство ") + "43"));

        t.linkRejected = false;
        EXPECT_EQ (textsOf (t).tipText, tr ("Выбранная полоса измеряется…"));

        t.bandPending = false;
        t.bandInUse = -1;
        EXPECT_TRUE (textsOf (t).tipText.isEmpty());
        t.linkedByHand = true;
        // The same name field also supplies the partner of a link made by hand, though nothing was
        // rejected here.
        t.rejectedLinkName = "Hat";
        EXPECT_EQ (textsOf (t).tipText, tr ("Выровнено по дорожке «") + "Hat" + tr ("», вручную"));
    }
}

TEST (TrackRowUpdate, TooltipIsNameRolePhaseAndClickHint)
{
    for (bool english : { false, true })
    {
        ScopedUiLanguage language (english);
        auto t = memberTrack();
        // A name made only of blanks has to be displayed like an empty one.
        t.name = "  ";
        t.settings.bypass = true;
        const auto texts = textsOf (t);
        EXPECT_TRUE (texts.tooltip.startsWith (trackDisplayName ("") + tr (" · ") + tr ("Выключена"))) << texts.tooltip;
        EXPECT_TRUE (texts.tooltip.endsWith (tr ("\nЩелчок — открыть или закрыть спектр и график коррекции")));
    }
}

TEST (TrackRowUpdate, ReadoutLimitsAndVisibility)
{
    RecordingRow row;
    auto t = memberTrack();
    // The range is 20 ms in samples: 44100 * 0.02 = 882 and 96000 * 0.02 = 1920. At 1000 that
    // would be 20, but the range of 48000 is expected instead.
    for (auto [rate, range] :
         std::initializer_list<std::pair<double, double>>{ { 44100.0, 882.0 }, { 48000.0, 960.0 }, { 1000.0, 960.0 }, { 96000.0, 1920.0 } })
    {
        t.sampleRate = rate;
        row.show (t);
        EXPECT_FLOAT_EQ ((float) row.delayTablo.maxOffset, (float) range) << rate;
        EXPECT_FLOAT_EQ ((float) row.delayTablo.minOffset, (float) -range) << rate;
    }
    t.sampleRate = 48000.0;
    // A trim other than 0, so that the reset to 0 in the hidden cases can be seen.
    t.settings.manualTrim = 5.0f;
    row.show (t);
    EXPECT_TRUE (row.delayTablo.isVisible());
    EXPECT_TRUE (row.delayTablo.isEnabled());
    EXPECT_DOUBLE_EQ (row.delayTablo.manualOffset, 5.0);

    // The unary plus turns each lambda into a plain function pointer; without it the list would
    // have no common element type.
    for (auto change : { +[] (TrackState& s) { s.liveState = 1; }, +[] (TrackState& s) { s.liveProgress = 0.0; },
                         +[] (TrackState& s) { s.settings.hidden = true; }, +[] (TrackState& s) { s.analysed = false; },
                         +[] (TrackState& s) { s.alignment.isReference = true; } })
    {
        auto hidden = t;
        change (hidden);
        row.show (hidden);
        EXPECT_FALSE (row.delayTablo.isVisible());
        EXPECT_EQ (row.delayTablo.manualOffset, 0.0);
        // Brings the readout and its trim of 5 back, so the next case can't pass on what this one
        // left behind.
        row.show (t);
    }
}

TEST (TrackRowUpdate, LiveFlashStampsOnceWhenTheLiveResultIsShown)
{
    RecordingRow row;
    auto t = memberTrack();
    t.liveState = 1;
    t.settings.resultSlot = 0;
    row.show (t);
    t.liveState = 2;
    row.show (t);
    EXPECT_EQ (row.flashStartedAt, 0.0) << "the ARA result is shown";

    t.liveState = 1;
    t.settings.resultSlot = 1;
    // The row has to see state 1 before it can notice the state being left; the stamp comes with
    // the following show, and only with result slot 1.
    row.show (t);
    EXPECT_EQ (row.flashStartedAt, 0.0);
    t.liveState = 0;
    row.show (t);
    const double stamp = row.flashStartedAt;
    EXPECT_GT (stamp, 0.0);
    row.show (t);
    EXPECT_EQ (row.flashStartedAt, stamp) << "stamped once";
}

TEST (TrackRowUpdate, SwitchesIconsAndPolarityTick)
{
    RecordingRow row;
    auto t = memberTrack();
    row.show (t);
    EXPECT_TRUE (row.rainbowButton.isVisible());
    EXPECT_TRUE (row.rainbowButton.getToggleState());
    EXPECT_TRUE (row.recalcIcon.isVisible());
    EXPECT_FALSE (row.polarityBox.isVisible());
    EXPECT_FALSE (row.referenceButton.isVisible());

    t.settings.spectrumOff = true;
    row.show (t);
    EXPECT_FALSE (row.rainbowButton.getToggleState());

    auto bypassed = memberTrack();
    bypassed.settings.bypass = true;
    row.show (bypassed);
    EXPECT_FALSE (row.rainbowButton.isVisible());
    EXPECT_TRUE (row.recalcIcon.isVisible()) << "a bypassed track keeps its icon";

    auto hidden = memberTrack();
    hidden.settings.hidden = true;
    row.show (hidden);
    EXPECT_FALSE (row.recalcIcon.isVisible());

    row.show (referenceTrack());
    EXPECT_FALSE (row.rainbowButton.isVisible());

    row.nameColumnWidth = 0;
    row.show (memberTrack());
    EXPECT_FALSE (row.recalcIcon.isVisible()) << "no name column";

    // A stereo track standing alone shows its switch by its in-file result.
    auto alone = memberTrack();
    alone.alignment.inGroup = false;
    alone.stereoObjectCount = 1;
    alone.lrState = 3;
    EXPECT_TRUE (showsSpectrumSwitch (alone));
    alone.lrState = 4;
    EXPECT_FALSE (showsSpectrumSwitch (alone));

    struct Case
    {
        int choice, invert, item;
    };
    // The inverted channel decides before the polarity choice: -1 selects item 3 when no channel
    // is inverted, but item 5 when invert is 2.
    for (const auto& c : { Case{ 0, 0, 1 }, Case{ 1, 0, 2 }, Case{ -1, 0, 3 }, Case{ 0, 1, 4 }, Case{ -1, 2, 5 } })
    {
        t.settings.polarityChoice = c.choice;
        t.settings.invertChannel = c.invert;
        row.show (t);
        EXPECT_EQ (row.polarityBox.getSelectedId(), c.item) << c.choice << " " << c.invert;
    }
    // The row's onSettingsChange appends to this list, so a refresh that reported its own
    // selection as a user's edit would show up here.
    EXPECT_TRUE (row.settings.empty()) << "the refresh's selection edits nothing";
}

TEST (TrackRowUpdate, ChannelLineOfAShiftedStereoTrack)
{
    auto t = memberTrack();
    t.alignment.inGroup = false;
    t.stereoObjectCount = 1;
    t.lrState = 3;
    t.lrShift = 3.0;
    // Channel 1 is the reference, so the line expected in the role column is that of channel 2.
    t.lrReferenceChannel = 1;
    const auto line = lrChannelLine (t, 2);
    // An empty line would equal an empty role text and the comparison would prove nothing. It is
    // taken while alignLR is still on, so the checks after the switch look for the same text.
    ASSERT_TRUE (line.isNotEmpty());
    EXPECT_EQ (textsOf (t).roleText, line) << "the channel that moves";

    t.settings.alignLR = false;
    EXPECT_FALSE (textsOf (t).roleText.contains (line));
    EXPECT_FALSE (textsOf (t).phaseLine.contains (line));
}

} // namespace kvn
