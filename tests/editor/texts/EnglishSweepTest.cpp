// Every row text built in the English interface is English: a sweep over many
// track and object states finds any Russian piece the interface table lacks.
#include "TextsTestSupport.h"
#include "editor/texts/ExplanationPieces.h"
#include "editor/texts/ObjectStatus.h"
#include "editor/texts/ShiftExplanation.h"
#include "editor/texts/SpectrumLines.h"
#include "editor/texts/TrackExplanation.h"
#include "editor/texts/TrackNames.h"
#include "editor/texts/TrackStatus.h"

#include <gtest/gtest.h>

#include <random>

namespace kvn
{
namespace
{
// The range is the basic Cyrillic block, so one Russian letter is enough to flag a text. Dashes,
// middle dots and the typographic minus lie outside it and may appear in English texts. An empty
// text gives false and so passes the sweep.
bool holdsCyrillic (const juce::String& text)
{
    for (auto c : text)
        if (c >= 0x0400 && c <= 0x04FF)
            return true;
    return false;
}

// Each field draws from the caller's generator, so adding, removing or reordering a draw changes
// every state that follows. The fields are drawn independently, which also yields combinations
// that contradict one another; the text builders have to give English for those too.
ObjectRow randomObject (std::mt19937& random)
{
    // Gives 0 to n - 1, so n must be above zero. "pick (n) == 0" holds about once in n draws.
    // Taking the remainder by hand avoids std::uniform_int_distribution, whose results differ
    // between standard libraries.
    const auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };
    ObjectRow o;
    o.name = pick (3) == 0 ? "Take.wav" : "Other";
    // Reaches 699.95 s, so start times on both sides of ten minutes occur.
    o.startSeconds = pick (700) + 0.05 * pick (20);
    o.channels = 1 + pick (2);
    o.samplesAccessible = pick (5) != 0;
    o.waitingForAudio = pick (8) == 0;
    o.objectResult.windows = pick (3) == 0 ? 0 : 10;
    o.objectResult.verdict = pick (3);
    o.objectResult.weak = (uint8_t) pick (2);
    o.objectResult.lagSpread = 0.5 * pick (6);
    o.objectResult.reason = pick (10) == 0 ? 7 : 0;
    o.lrResult.verdict = pick (3);
    o.lrResult.weak = (uint8_t) pick (2);
    o.lrResult.lag = pick (3) - 1.0;
    o.ownShift = pick (2) != 0;
    o.valueFromFile = pick (3) == 0;
    o.hasDelayCurve = pick (4) == 0;
    o.objectInPhase = pick (3) == 0;
    o.ownMismatch = pick (5) == 0;
    o.ownDisagrees = pick (5) == 0;
    o.movedInEditing = pick (6) == 0;
    // Runs from -40.0 to 39.8 in steps of 0.2, so shifts of either sign and values next to zero
    // all turn up.
    o.shownShift = 0.2 * pick (400) - 40.0;
    o.shownPolarity = pick (4) == 0 ? -1 : 1;
    o.phaseState0 = pick (4);
    o.phaseState1 = pick (4);
    o.curveShown0 = pick (2) != 0;
    o.curveShown1 = pick (2) != 0;
    o.coherence0 = 0.1 * pick (11);
    o.coherence1 = 0.1 * pick (11);
    o.coherentLimitHz0 = 100.0 * pick (200);
    o.coherentLimitHz1 = 100.0 * pick (200);
    o.lrState = pick (6);
    // Both channels get the same number in each band: a phase of 0 to 330 in steps of 30 and a
    // coherence of 0 to 1.
    for (size_t b = 0; b < 6; ++b)
    {
        o.bandPhaseBefore0[b] = o.bandPhaseBefore1[b] = 30.0 * pick (12);
        o.bandCoherence0[b] = o.bandCoherence1[b] = 0.2 * pick (6);
    }
    o.amount0 = o.amount1 = 0.5 * pick (3);
    return o;
}

// Starts from an aligned group member and overwrites the fields below; whatever is not assigned
// here keeps the helper's value in every state.
TrackState randomTrack (std::mt19937& random)
{
    const auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };
    auto t = test::alignedMember();
    t.audioMissing = pick (20) == 0;
    t.waitTimedOut = pick (20) == 0;
    t.waitingForHost = pick (20) == 0;
    t.objectCount = pick (10) == 0 ? 0 : 2;
    t.passPhase = pick (8) == 0 ? 1 + pick (5) : 0;
    t.analysed = pick (8) != 0;
    // The first draw gives -2, -1 or 0, and one time in three 3 is added, so the group covers -2
    // to 3.
    t.settings.group = pick (3) - 2 + (pick (3) == 0 ? 3 : 0);
    t.visibleTracks = 1 + pick (3);
    t.alignment.inGroup = pick (3) != 0;
    t.alignment.isReference = pick (4) == 0;
    t.shiftMeasured = pick (3) != 0;
    t.inPhase = pick (5) == 0;
    t.stereoObjectCount = pick (2);
    t.lrState = pick (6);
    t.lrReferenceChannel = 1 + pick (2);
    t.lrReferenceByHand = pick (2) != 0;
    t.lrLiveProgress = pick (5) == 0 ? 0.5 : -1.0;
    t.lrRangeKnown = pick (2) != 0;
    t.lrRangeHigh = pick (10);
    t.lrPolarity = pick (3) == 0 ? -1 : 1;
    t.stereoPairUntouched = pick (3) == 0;
    t.midSideHint = pick (15) == 0;
    t.handLinked = pick (4) == 0;
    t.linkName = pick (2) == 0 ? "Room" : "";
    t.stereoPairFallback = pick (4) == 0;
    t.bandInUse = pick (5) - 1;
    t.crossCheckTrack = pick (2) == 0 ? "Room" : "";
    t.confirmedByOthers = pick (3) == 0;
    t.fileValueUsed = pick (3) == 0;
    t.ownDelayObjects = pick (2);
    t.liveState = pick (6) == 0 ? 1 : 0;
    t.liveProgress = pick (6) == 0 ? 0.3 : -1.0;
    t.refPair.verdict = pick (3);
    t.refPair.weak = (uint8_t) pick (2);
    // Goes up to 1.1, so a similarity above one is tried as well.
    t.refPair.similarity = 0.1 * pick (12);
    t.refPair.windows = pick (2) * 10;
    t.bestPair.similarity = 0.05 * pick (20);
    t.bestPair.sharpness = pick (12);
    t.bestPair.verdict = pick (3);
    t.bestPair.envScan.confident = (uint8_t) pick (2);
    t.bestPair.envScan.zScore = pick (8);
    t.bestPair.envScan.share = 0.25 * pick (5);
    t.takeCount = pick (4);
    t.takeMaxShift = 10.0 * pick (4);
    t.minObjectShift = 0.1 * pick (100);
    // The maximum is built on the minimum, which keeps the spread from going negative: a minimum
    // of 3.0 with a draw of 29 gives 5.9 and a spread of 2.9.
    t.maxObjectShift = t.minObjectShift + 0.1 * pick (30);
    t.objectShiftSpread = t.maxObjectShift - t.minObjectShift;
    t.settings.bypass = pick (6) == 0;
    t.settings.hidden = pick (10) == 0;
    t.settings.spectrumOff = pick (4) == 0;
    // 50 and 5000 come from the two numeric code ranges, while 101 takes its frequency from a
    // separate value, so the different ways of reading a limit code are all reached.
    t.settings.spectralLimit = std::array<int, 4>{ 0, 50, 101, 5000 }[(size_t) pick (4)];
    t.settings.lrSpectralLimit = std::array<int, 3>{ 0, 101, 9000 }[(size_t) pick (3)];
    t.settings.dynamicShift = pick (3) == 0;
    t.settings.alignLR = pick (4) != 0;
    t.settings.alignmentBand = pick (3);
    // Drawn apart from objectCount, so the two need not agree; zero rows tests the texts on an
    // empty list.
    const int rows = pick (4);
    for (int i = 0; i < rows; ++i)
        t.rows.push_back (randomObject (random));
    return t;
}

TEST (EnglishSweep, EveryTextIsEnglish)
{
    // A text built in Russian first: nothing of it may stay behind in English
    // ones (the host word of a host without a name among them).
    {
        // Must end with this block, before the English scope below begins. The check in it also
        // proves that holdsCyrillic can find Russian at all; otherwise a detector that always said
        // no would let the sweep pass.
        test::ScopedLanguage russian (false);
        TrackState waiting;
        waiting.waitingForHost = true;
        EXPECT_TRUE (holdsCyrillic (trackExplanationText (waiting).detail));
    }
    test::ScopedLanguage english (true);
    // The fixed seed repeats the same states on each run, so a failure can be reproduced.
    std::mt19937 random (20261226);
    const auto expectEnglish = [] (const juce::String& text, const char* what)
    { EXPECT_FALSE (holdsCyrillic (text)) << what << ": " << text.toStdString(); };

    for (int i = 0; i < 3000; ++i)
    {
        const auto t = randomTrack (random);
        for (const auto& s : { trackExplanationText (t), trackStatusText (t) })
        {
            expectEnglish (s.label, "label");
            expectEnglish (s.second, "second");
            expectEnglish (s.detail, "detail");
        }
        for (int item = 0; item <= 11; ++item)
            expectEnglish (groupRoleText (t, item), "group role");
        expectEnglish (delayColumnText (t), "delay column");
        for (int mode : { -1, 0, 1 })
            expectEnglish (lrColumnText (t, mode), "L/R column");
        for (int channel : { 1, 2 })
        {
            expectEnglish (lrChannelLine (t, channel), "channel line");
            expectEnglish (shiftExplanationText (t, channel).text, "shift explanation");
        }
        expectEnglish (phaseStatusText (t.rows, false, t.settings.spectralLimit).text, "phase line");
        expectEnglish (lrStatusText (t).text, "L/R line");
        expectEnglish (objectNamesList (t.rows, true), "names");
        for (size_t r = 0; r < t.rows.size(); ++r)
        {
            // Rows are counted from zero here, but the text takes the object number from one.
            const auto s = objectStatusText (t, t.rows[r], (int) r + 1);
            expectEnglish (s.label, "object label");
            expectEnglish (s.second, "object second");
            expectEnglish (s.detail, "object detail");
        }
        // Stops after the first state with a failure, so the log shows that state's texts and not
        // thousands of repeats.
        if (HasFailure())
            return;
    }
    // These codes reach what the sweep's few limits miss: a negative code, one between the two
    // ranges, and both ends and inner points of the fine range.
    for (int code : { -1, 500, 1000, 3000, 6484, 10999 })
        expectEnglish (fineLimitText (code), "limit");
}

} // namespace
} // namespace kvn
