/*
 * Checks the sentence and colour that explain the shift of one channel of a stereo track.
 * shiftExplanationText takes the track and a channel number: the reference channel's text depends
 * on the track's ties to its group, the other channel's on lrState, the shift, the polarity and
 * the drift. Each test changes one track step by step, so an expectation also rests on the
 * settings made before it.
 */
#include "editor/texts/ShiftExplanation.h"

#include "TextsTestSupport.h"
#include "editor/texts/RowNumbers.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::ScopedLanguage;
using test::str;
using test::tr;

TrackState stereoTrack()
{
    auto t = test::alignedMember();
    t.stereoObjectCount = 1;
    t.lrReferenceChannel = 1;
    t.lrState = 3;
    // 4.8 samples are 0.10 ms at a rate of 48000, the figure in the full texts below.
    t.lrShift = 4.8;
    return t;
}

TEST (ShiftExplanation, ReferenceChannelWinsWithItsSuffix)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        const auto head = tr ("L — опорный канал, R сдвигается по нему");
        auto t = stereoTrack();
        // The reference channel does not move, so the L/R state must change neither its text nor
        // its colour.
        for (int state : { 0, 1, 2, 3, 4 })
        {
            t.lrState = state;
            EXPECT_EQ (shiftExplanationText (t, 1).text, head + tr (" → опора: ") + "Kick") << state;
            EXPECT_EQ (shiftExplanationText (t, 1).colour, statusLightGrey);
        }
        // Being the group's reference replaces the partner's name in the suffix.
        t.alignment.isReference = true;
        EXPECT_EQ (shiftExplanationText (t, 1).text, head + tr (" → опора группы"));
        t.alignment.isReference = false;
        // Without a measured shift there is no reference to name, so the suffix goes.
        t.shiftMeasured = false;
        EXPECT_EQ (shiftExplanationText (t, 1).text, head);
        t.alignment.inGroup = false;
        EXPECT_EQ (shiftExplanationText (t, 1).text, head);
        t.settings.group = -2;
        EXPECT_EQ (shiftExplanationText (t, 1).text, head + tr (" (внутри трека)"));
        // A track with no other one visible gets the same suffix as one kept alone by -2.
        t.settings.group = -1;
        t.visibleTracks = 1;
        EXPECT_EQ (shiftExplanationText (t, 1).text, head + tr (" (внутри трека)"));

        // The roles swap: the text for channel 2 now names R as fixed and L as moving. The suffix
        // stays because visibleTracks is still 1.
        t.lrReferenceChannel = 2;
        EXPECT_EQ (shiftExplanationText (t, 2).text, tr ("R — опорный канал, L сдвигается по нему") + tr (" (внутри трека)"));
    }
}

TEST (ShiftExplanation, OtherChannelByState)
{
    struct Case
    {
        int state;
        const char* tail;
        std::uint32_t colour;
    };
    // State 9 has no wording of its own and falls back to that of state 0.
    const Case cases[] = {
        { 1, " — анализ...", statusLightGrey },
        { 4, " — другой источник", statusRed },
        { 0, " — сдвиг не определён", statusAmber },
        { 9, " — сдвиг не определён", statusAmber },
    };
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto t = stereoTrack();
        for (const auto& c : cases)
        {
            t.lrState = c.state;
            EXPECT_EQ (shiftExplanationText (t, 2).text, tr ("канал ") + "R" + tr (c.tail)) << c.state;
            EXPECT_EQ (shiftExplanationText (t, 2).colour, c.colour) << c.state;
        }
        // The in-phase text also names the reference channel, here L.
        t.lrState = 2;
        EXPECT_EQ (shiftExplanationText (t, 2).text, tr ("канал ") + "R" + tr (" — уже в фазе с ") + "L");
        EXPECT_EQ (shiftExplanationText (t, 2).colour, statusGreen);

        // In-file alignment off: later by the shift, in grey, with no polarity or drift words.
        t.lrState = 3;
        t.settings.alignLR = false;
        // The text drops the sign and shows 4.8 samples. The inverted polarity and the range up to
        // 10 are set to show that they leave no trace while alignment is off.
        t.lrShift = -4.8;
        t.lrPolarity = -1;
        t.lrRangeKnown = true;
        t.lrRangeHigh = 10.0;
        const auto off = shiftExplanationText (t, 2);
        EXPECT_EQ (off.text, tr ("канал ") + "R" + tr (" позже ") + "L" + tr (" на ") + formatDelay (4.8, 48000.0)
                                 + tr (" — стереопара, не применяю"));
        EXPECT_EQ (off.colour, statusGrey);
    }
}

TEST (ShiftExplanation, AppliedShiftWithPolarityAndDrift)
{
    {
        // These texts are written out in full instead of going through tr(), so a wrong entry in
        // the translation table shows up as well.
        ScopedLanguage ru (false);
        auto t = stereoTrack();
        EXPECT_EQ (str (shiftExplanationText (t, 2).text), "канал 2 (R): сдвиг 0,10 мс · канал 1 (L): 0 мс (опора)");
    }
    ScopedLanguage en (true);
    auto t = stereoTrack();
    EXPECT_EQ (str (shiftExplanationText (t, 2).text), "channel 2 (R): shift 0.10 ms · channel 1 (L): 0 ms (reference)");
    EXPECT_EQ (shiftExplanationText (t, 2).colour, statusGreen);

    t.lrPolarity = -1;
    t.lrRangeKnown = true;
    t.lrRangeLow = 0.0;
    t.lrRangeHigh = 3.0;
    EXPECT_EQ (str (shiftExplanationText (t, 2).text), "channel 2 (R): shift 0.10 ms · channel 1 (L): 0 ms (reference), polarity inverted")
        << "a spread of exactly 3 samples does not drift";
    // 3.5 - 0 is above the limit of 3 samples, which adds the drift words and turns the colour
    // amber.
    t.lrRangeHigh = 3.5;
    EXPECT_EQ (shiftExplanationText (t, 2).text,
               juce::String::fromUTF8 ("channel 2 (R): shift 0.10 ms · channel 1 (L): 0 ms (reference), polarity inverted")
                   + tr (" · плавает"));
    EXPECT_EQ (shiftExplanationText (t, 2).colour, statusAmber);
    // The same drift is now being followed, so the words change and the colour returns to green.
    t.settings.dynamicShift = true;
    EXPECT_TRUE (shiftExplanationText (t, 2).text.endsWith (tr (" · следую за исполнителем")));
    EXPECT_EQ (shiftExplanationText (t, 2).colour, statusGreen);
    // With the range marked unknown its bounds are ignored, even a spread of 50.
    t.lrRangeKnown = false;
    t.lrRangeHigh = 50.0;
    EXPECT_FALSE (shiftExplanationText (t, 2).text.contains (tr (" · следую за исполнителем")));
}

} // namespace
} // namespace kvn
