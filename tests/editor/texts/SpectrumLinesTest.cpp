/*
 * Checks the one-line spectrum status of a track: its text, its kind code, its active flag and the
 * largest phase rotation. phaseStatusText sums up a list of objects, and lrStatusText first
 * settles the cases that concern the whole track and then reports the stereo objects under an L/R
 * prefix. The helpers fill the figures ending in 0 and in 1 alike, so one object serves both
 * lines. objectNamesList, which shortens long lists of object names, is checked at the end.
 */
#include "editor/texts/SpectrumLines.h"

#include "TextsTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::ScopedLanguage;
using test::str;
using test::tr;

ObjectRow objectInState (int state, int channels = 1)
{
    ObjectRow o;
    o.channels = channels;
    o.phaseState0 = state;
    o.phaseState1 = state;
    return o;
}

/** A corrected object whose agreement before and after comes out as given (bands 2 to 6, equal weights). */
ObjectRow correctedObject (double beforeDegrees, double afterDegrees, double rotation = 10.0)
{
    // State 1 with two channels, so the object counts in the main line and in the L/R line.
    auto o = objectInState (1, 2);
    for (size_t band = 0; band < 6; ++band)
    {
        o.bandPhaseBefore0[band] = o.bandPhaseBefore1[band] = beforeDegrees;
        o.bandPhaseAfter0[band] = o.bandPhaseAfter1[band] = afterDegrees;
        o.bandCoherence0[band] = o.bandCoherence1[band] = 1.0;
    }
    // A full amount means the phases after correction count as given; 0.5 would take them halfway.
    o.amount0 = o.amount1 = 1.0;
    o.maxPhaseDeg0 = o.maxPhaseDeg1 = rotation;
    return o;
}

TEST (SpectrumLines, BodiesByObjectStates)
{
    struct Case
    {
        const char* what;
        std::vector<ObjectRow> objects;
        int limit;
        const char* body;
        int kind;
    };
    // Unmeasured objects give the "измеряю…" text only while nothing has been compared: one object
    // in state 2 beside them is enough for a result. State 3 counts as nothing to compare. A limit
    // of 0 hides whatever the objects say.
    const Case cases[] = {
        { "no objects", {}, 101, "не с чем сравнить", 1 },
        { "only unmeasured", { objectInState (0), objectInState (0) }, 101, "измеряю…", 2 },
        { "unmeasured and compared", { objectInState (0), objectInState (2) }, 101, "фаза уже совпадает", 1 },
        { "other states only", { objectInState (3) }, 101, "не с чем сравнить", 1 },
        { "limit off", { objectInState (1) }, 0, "выкл.", 0 },
    };
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        for (const auto& c : cases)
        {
            const auto line = phaseStatusText (c.objects, false, c.limit);
            EXPECT_EQ (line.text, tr ("Спектр: ") + tr (c.body)) << c.what;
            EXPECT_EQ (line.kind, c.kind) << c.what;
            // The line stays active even when the limit switches the correction off.
            EXPECT_TRUE (line.active);
        }
    }
}

TEST (SpectrumLines, AgreementIsRoundedAndAveraged)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        // cos 90 gives 50 %, cos 0 gives 100 %.
        auto line =
            phaseStatusText ({ correctedObject (90.0, 0.0, 12.0), correctedObject (90.0, 0.0, 30.0), objectInState (2) }, false, 101);
        // The object in state 2 is left out of the average: its untouched phases agree by 100 %,
        // which would lift the 50 to about 67.
        EXPECT_EQ (str (line.text), str (tr ("Спектр: ") + tr ("фаза ") + "50 % → 100 %"));
        EXPECT_EQ (line.kind, 0);
        // The largest rotation of the objects, not their mean of 21.
        EXPECT_EQ (line.maxRotation, 30.0);

        // Averages 61.5 and 90.5 become 62 and 90 (halves to even): 61 and 62, 90 and 91 averaged.
        const auto agreementDegrees = [] (double percent)
        { return std::acos (percent / 50.0 - 1.0) * 180.0 / juce::MathConstants<double>::pi; };
        // The lambda inverts the agreement formula 50 * (1 + cos): 50 % comes from acos (0), which
        // is 90 degrees.
        line = phaseStatusText ({ correctedObject (agreementDegrees (61.0), agreementDegrees (90.0)),
                                  correctedObject (agreementDegrees (62.0), agreementDegrees (91.0)) },
                                false, 101);
        EXPECT_EQ (str (line.text), str (tr ("Спектр: ") + tr ("фаза ") + "62 % → 90 %"));

        // Equal rounded figures read as already matching, also with a correction applied.
        line = phaseStatusText ({ correctedObject (5.0, 4.0) }, false, 101);
        EXPECT_EQ (line.text, tr ("Спектр: ") + tr ("фаза уже совпадает"));
    }
}

TEST (SpectrumLines, LeftRightLines)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        // A default track has no stereo objects, so the line reads as mono and is inactive.
        TrackState t;
        auto line = lrStatusText (t);
        EXPECT_EQ (line.text, tr ("Спектр: ") + tr ("моно"));
        EXPECT_FALSE (line.active);
        EXPECT_EQ (line.kind, 3);

        t.stereoObjectCount = 1;
        // Bypass is asked before the L/R state. The states below then give their own texts until
        // state 3 lets the objects speak.
        t.settings.bypass = true;
        EXPECT_EQ (lrStatusText (t).text, tr ("Спектр: ") + tr ("дорожка выключена"));
        t.settings.bypass = false;
        t.lrState = 4;
        EXPECT_EQ (lrStatusText (t).text, tr ("Спектр: ") + tr ("L и R разные"));
        t.lrState = 0;
        EXPECT_EQ (lrStatusText (t).text, tr ("Спектр: ") + tr ("сдвиг L/R не найден"));

        // Mono objects are ignored in L/R mode.
        t.lrState = 3;
        // Had the first mono object counted, its state 0 would have given the "измеряю…" text.
        t.rows = { objectInState (0, 1), objectInState (1, 1) };
        line = lrStatusText (t);
        EXPECT_EQ (line.text, tr ("Спектр L/R: ") + tr ("не с чем сравнить"));
        EXPECT_TRUE (line.active);

        t.rows = { correctedObject (90.0, 0.0, 20.0), objectInState (1, 1) };
        // With the main state cleared, the figures can come only from the L/R state, which is
        // still 1.
        t.rows[0].phaseState0 = 0;
        line = lrStatusText (t);
        EXPECT_EQ (str (line.text), str (tr ("Спектр L/R: ") + tr ("фаза ") + "50 % → 100 %"));
        EXPECT_EQ (line.maxRotation, 20.0);
        // The L/R line has a limit of its own in the track's settings, and 0 turns it off even
        // with a corrected object present.
        t.settings.lrSpectralLimit = 0;
        EXPECT_EQ (lrStatusText (t).text, tr ("Спектр L/R: ") + tr ("выкл."));
    }
}

TEST (SpectrumLines, ObjectNames)
{
    std::vector<ObjectRow> objects;
    for (const char* name : { "A.wav", "B.take.wav", ".hidden", "D", "E.wav", "mono.wav" })
    {
        ObjectRow o;
        o.name = name;
        o.channels = juce::String (name) == "mono.wav" ? 1 : 2;
        objects.push_back (o);
    }
    // A second "A.wav" makes six stereo objects. Three names are listed, and the duplicate is
    // counted among the other 3, with D and E.
    objects.push_back (objects[0]);
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        // Only the last extension is cut, so "B.take.wav" keeps ".take", and a name that is all
        // extension stays whole.
        EXPECT_EQ (objectNamesList (objects, true), "A, B.take, .hidden" + tr (" и ещё ") + "3");
        EXPECT_EQ (objectNamesList (objects, false), "mono");
        EXPECT_EQ (objectNamesList ({}, true), "");
    }
}

} // namespace
} // namespace kvn
