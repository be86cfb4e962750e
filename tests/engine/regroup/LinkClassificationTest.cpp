#include "RegroupTestSupport.h"

#include <functional>

namespace kvn::test
{
namespace
{
/** Tracks of one hand group: the overhead is the reference; every track has
    one object and no object pair is cached, so only the track pairs decide. */
class LinkRules : public RegroupFixture
{
public:
    int member (const juce::String& name, int group = 0)
    {
        const int t = addTrack (name, group);
        addObject (t, t, name + ".wav");
        return t;
    }

    /** A pair with a band entry (code 2: the low band 40-400 Hz). */
    static RobustResult withLowBand (RobustResult r, float lag, float sim, float sharp, int polarity = 1)
    {
        r.bandCount = 1;
        r.bands[0] = { lag, sim, sharp, 40.0f, 400.0f, polarity, 2 };
        return r;
    }

    /** The tracks (r, t, m) of a weak direct pair with a third track whose
        tree path reaches the reference and whose own pair with t carries
        only a band lag of `bandLag` (its head is unusable). */
    void weakPairWithThirdTrack (float bandLag)
    {
        const int r = member ("Overhead");
        const int t = member ("Tom");
        const int m = member ("Snare");
        setPair (r, m, cell (40.0));
        setPair (r, t, withLowBand (weakCell (12.0, 0.3, 6.0), 12.4f, 0.4f, 9.0f));
        auto unusable = weakCell (bandLag, 0.05, 3.0);
        unusable.verdict = 0;
        setPair (m, t, withLowBand (unusable, bandLag, 0.5f, 10.0f));
    }
};

TEST_F (LinkRules, EachRuleLinksTheTrackItIsMeantFor)
{
    struct Case
    {
        const char* rule;
        std::function<void (LinkRules&)> build;
        const char* line;
    };
    const Case cases[] = {
        { "weak pair, cross-checked", [] (LinkRules& f) { f.weakPairWithThirdTrack (-29.0f); },
          "   track 'Tom' weak pair, cross-checked -> 12.40 smp" },
        { "weak pair, one confident band", [] (LinkRules& f) { f.weakPairWithThirdTrack (-24.4f); },
          "   track 'Tom' weak pair, one confident band -> 12.40 smp" },
        { "moderate direct pair",
          [] (LinkRules& f)
          {
              const int r = f.member ("Overhead");
              const int t = f.member ("Tom");
              f.setPair (r, t, weakCell (12.0, 0.3, 6.0));
          },
          "   track 'Tom' moderate direct pair -> 12.00 smp" },
        { "moderate chain",
          [] (LinkRules& f)
          {
              const int r = f.member ("Overhead");
              const int t = f.member ("Tom");
              const int m = f.member ("Snare");
              f.setPair (r, m, cell (40.0));
              f.setPair (r, t, weakCell (12.0, 0.15, 9.0));
              auto loose = weakCell (10.0, 0.35, 5.0);
              loose.lagSpread = 30.0; // a moderate link, too loose for a tree
              f.setPair (m, t, loose);
          },
          "   track 'Tom' moderate chain -> 50.00 smp via 'Snare'" },
        { "stereo-pair fallback",
          [] (LinkRules& f)
          {
              const int r = f.member ("Overhead");
              f.member ("Gtr R");
              const int left = f.member ("Gtr L");
              f.setPair (r, left, cell (20.0));
          },
          "   track 'Gtr R' stereo-pair fallback -> 20.00 smp via 'Gtr L'" },
        { "measured delay already in phase",
          [] (LinkRules& f)
          {
              const int r = f.member ("Overhead");
              const int t = f.member ("Tom");
              f.setPair (r, t, weakCell (0.2, 0.05, 6.0));
          },
          "   track 'Tom' measured delay already in phase -> 0.00 smp" },
        { "best remaining group link",
          [] (LinkRules& f)
          {
              const int r = f.member ("Overhead");
              const int t = f.member ("Tom");
              auto blunt = weakCell (33.0, 0.2, 3.0, 1, 1);
              blunt.lagSpread = 60.0;
              f.setPair (r, t, blunt);
          },
          "   track 'Tom' best remaining group link -> 33.00 smp" },
    };

    const char* reasons[] = { "weak pair, cross-checked", "weak pair, one confident band",   "moderate direct pair",     "moderate chain",
                              "stereo-pair fallback",     "measured delay already in phase", "best remaining group link" };
    for (const auto& c : cases)
    {
        clearModel();
        const auto before = logText().size();
        c.build (*this);
        regroupNow();
        const auto lines = logText().substr (before);
        EXPECT_NE (lines.find (c.line), std::string::npos) << c.rule << "\n" << lines;
        // The first rule that links ends the classification: no other reason appears.
        for (const auto* reason : reasons)
        {
            if (std::string (reason) == c.rule)
                continue;
            EXPECT_EQ (lines.find (std::string ("' ") + reason + " -> "), std::string::npos) << c.rule << " also " << reason;
        }
    }
}

TEST_F (LinkRules, TheWeakPairLinesNameTheirEvidence)
{
    weakPairWithThirdTrack (-29.0f);
    regroupNow();
    EXPECT_EQ (
        logCount ("   track 'Tom' weak direct pair (12.00 smp pol 1, sharp 6.0) cross-checked via 'Snare': direct low band 40-400 Hz "
                  "12.40 smp pol 1 (sharp 9.0) agrees with the path 11.00 smp pol 1 (err 1.40)"),
        1u);
    EXPECT_EQ (track (1).crossCheckTrack, "Snare");
    EXPECT_EQ (track (1).bandInUse, 2);

    clearModel();
    weakPairWithThirdTrack (-24.4f);
    regroupNow();
    EXPECT_EQ (logCount ("   track 'Tom' weak direct pair (12.00 smp pol 1, sharp 6.0), no third track agrees -> aligned by the low band "
                         "40-400 Hz alone: 12.40 smp pol 1 (sim 0.400, sharp 9.0)"),
               1u);
    EXPECT_TRUE (track (1).crossCheckTrack.isEmpty());
}

TEST_F (LinkRules, ADelayWithinAQuarterSampleIsInPhaseOnlyAtPolarityPlusOne)
{
    for (const int polarity : { 1, -1 })
    {
        clearModel();
        const int r = member ("Overhead");
        const int t = member ("Tom");
        setPair (r, t, weakCell (0.2, 0.05, 6.0, polarity));
        regroupNow();
        const auto& s = track (t);
        EXPECT_TRUE (s.shiftMeasured);
        EXPECT_EQ (s.shift, 0.0);
        EXPECT_EQ (s.polarity, polarity);
        // An inverted track needs its flip: it is never shown in phase.
        EXPECT_EQ (s.inPhase, polarity > 0) << polarity;
        const auto& o = engine.objects.at (regionKey (1));
        EXPECT_EQ (o.hasObjectDelay, polarity < 0);
        EXPECT_EQ (o.objectPolarity, polarity);
        // Nothing measured the object: its result carries the link, marked derived.
        EXPECT_TRUE (o.refDerived);
    }
}

TEST_F (LinkRules, ATrackWithoutCorrelationLeavesAnAutomaticGroupButNotAHandGroup)
{
    for (const int group : { -1, 0 })
    {
        clearModel();
        // The two tracks are joined only by a confident object pair whose
        // envelope scan carries it; their track pair was never measured.
        const int r = member ("Overhead", group);
        const int t = member ("Tom", group);
        auto scanned = weakCell (-5.0, 0.2, 4.0);
        scanned.envScan.ok = 1;
        scanned.envScan.confident = 1;
        scanned.envScan.zScore = 5.0;
        scanned.envScan.share = 0.6;
        scanned.envScan.windows = 10;
        cacheObjectPair (engine.objects.at (regionKey (1)), engine.objects.at (regionKey (0)), scanned);
        const auto line = "   track 'Tom' has no correlation with any group member -> other source, not in this group";
        const auto before = logCount (line);
        regroupNow();
        EXPECT_EQ (logCount (line) - before, group < 0 ? 1u : 0u) << group;
        EXPECT_EQ (track (t).alignment.inGroup, group >= 0) << group;
        EXPECT_TRUE (track (r).alignment.isReference);
    }
}

TEST_F (LinkRules, AWeakDirectPairNextToAStrongPathIsLinkedThroughItsNeighbour)
{
    // Tom hangs on the overhead only through the snare: both its pairs are
    // strong, its own pair with the overhead is of verdict 2 but weak.
    const int r = member ("Overhead");
    const int t = member ("Tom");
    const int m = member ("Snare");
    const int far = member ("Kick");
    auto weakDirect = cell (60.0, 0.25, 4.0);
    weakDirect.weak = 1;
    weakDirect.lagSpread = 40.0;
    setPair (r, t, weakDirect);
    setPair (r, m, cell (10.0));
    auto strongLoose = cell (21.0, 0.8, 20.0);
    strongLoose.lagSpread = 30.0; // strong, yet too loose for the reference tree
    setPair (m, t, strongLoose);
    setPair (r, far, cell (100.0));
    setPair (far, t, strongLoose);
    regroupNow();
    // The one-hop way within 48 samples of the direct delay (10 + 21 against
    // 60) is preferred to the other (100 + 21).
    EXPECT_EQ (logCount ("   track 'Tom' no accepted direct pair to the reference -> shift 31.000 smp via 'Snare"), 1u);
    EXPECT_DOUBLE_EQ (track (t).shift, 31.0);
    EXPECT_TRUE (track (t).handLinked);
}

TEST_F (LinkRules, ADistantReferenceAcceptsALooserDirectPair)
{
    // The room microphone correlates weakly with everyone: it is distant.
    struct Case
    {
        double spread;
        bool accepted;
    };
    for (const auto c : { Case{ 10.0, true }, Case{ 30.0, false } })
    {
        clearModel();
        const int room = member ("Room");
        const int t = member ("Tom");
        const int a = member ("Snare");
        const int b = member ("Kick");
        track (room).settings.handReference = true;
        auto loose = weakCell (15.0, 0.2, 7.0, 1, 3);
        loose.lagSpread = c.spread;
        setPair (room, t, loose);
        setPair (room, a, weakCell (-50.0, 0.3, 7.0, 1, 3));
        setPair (room, b, weakCell (70.0, 0.3, 7.0, 1, 3));
        const auto line = "   track 'Tom' delay 15.0 smp accepted against a distant / room reference (adaptive threshold)";
        const auto before = logCount (line);
        regroupNow();
        EXPECT_EQ (logCount (line) - before, c.accepted ? 1u : 0u) << c.spread;
        EXPECT_EQ (track (t).refPair.verdict == 2, c.accepted) << c.spread;
    }
}

TEST_F (LinkRules, AThirdTrackConfirmsAWeakDirectPair)
{
    struct Case
    {
        double sim, sharp;
        const char* word;
    };
    for (const auto c : { Case{ 0.12, 4.5, "applied" }, Case{ 0.12, 3.5, "(still weak)" } })
    {
        clearModel();
        const int r = member ("Overhead");
        const int t = member ("Tom");
        const int m = member ("Snare");
        setPair (r, t, weakCell (20.0, c.sim, c.sharp));
        setPair (r, m, cell (25.0));
        regroupNow();
        EXPECT_EQ (logCount (std::string ("   track 'Tom' delay 20.0 smp ") + c.word + " \xe2\x80\x94 confirmed by other tracks"), 1u)
            << c.sim;
        EXPECT_TRUE (track (t).confirmedByOthers);
    }
}

TEST_F (LinkRules, AMemberOnASecondaryReferenceIsLoggedWithItsConfirmation)
{
    const int r = member ("Overhead");
    const int a = member ("Tom A");
    const int m = member ("Tom B");
    const int c = member ("Tom C");
    setPair (r, a, cell (100.0, 0.8));
    setPair (a, m, cell (30.0, 0.9));
    setPair (r, c, cell (135.0, 0.85));
    regroupNow();
    // Tom B hangs on Tom A (130 samples); Tom C lies within 12 samples of it.
    EXPECT_EQ (logCount ("   track 'Tom B' delay 130.0 smp via secondary reference 'Tom A' (tree path to the group reference, confirmed by "
                         "other tracks)"),
               1u);
    EXPECT_TRUE (track (m).shiftMeasured);
    EXPECT_DOUBLE_EQ (track (m).shift, 130.0);
    EXPECT_EQ (track (m).linkName, "Tom A");
    // The spectral stage measures it against the member it hangs on.
    EXPECT_TRUE (track (m).secondaryReference.set);
    EXPECT_EQ (track (m).secondaryReference.track, trackKey (a));
    EXPECT_DOUBLE_EQ (track (m).secondaryReference.shift, 30.0);
    EXPECT_FALSE (track (c).secondaryReference.set);
}

TEST_F (LinkRules, ACloserMemberBecomesTheSecondReferenceCandidate)
{
    for (const double sim : { 0.5, 0.44 })
    {
        clearModel();
        const int r = member ("Overhead");
        const int t = member ("Tom");
        const int u = member ("Snare");
        setPair (r, t, cell (10.0, 0.3));
        setPair (r, u, cell (5.0, 0.9));
        auto closer = cell (5.0, sim);
        closer.lagSpread = 30.0; // kept out of the reference tree
        setPair (u, t, closer);
        regroupNow();
        EXPECT_EQ (track (t).closerGroupMember, sim >= 0.45 ? trackKey (u) : nullptr) << sim;
    }
}

TEST_F (LinkRules, ATrackOutsideGroupsRecordsItsMostSimilarTrack)
{
    const int a = member ("Bass", -1);
    const int b = member ("Guitar", -1);
    const int c = member ("Vocals", -1);
    setPair (a, b, weakCell (8.0, 0.2, 3.0));
    setPair (a, c, weakCell (-4.0, 0.25, 3.0));
    cacheObjectPair (engine.objects.at (regionKey (0)), engine.objects.at (regionKey (2)), weakCell (-4.5, 0.2, 3.0));
    regroupNow();
    const auto& s = track (a);
    EXPECT_FALSE (s.alignment.inGroup);
    EXPECT_EQ (s.bestMatchName, "Vocals");
    EXPECT_DOUBLE_EQ (s.bestPair.lag, 4.0); // the bass relative to the vocals
    EXPECT_EQ (s.takeCount, 1);
    EXPECT_DOUBLE_EQ (s.takeMinShift, -4.5);
}

} // namespace
} // namespace kvn::test

namespace kvn::test
{
namespace
{
TEST_F (LinkRules, ATrackLinkedByOneBandKeepsItsPhaseCorrectionInsideThatBand)
{
    struct Case
    {
        const char* rule;
        float thirdTrackBandLag;
        double lowHz, highHz;
    };
    // The third track agrees with the direct pair's low band, or it does not
    // and the low band alone links the tom; a strong full-band pair has no band.
    for (const auto& c : { Case{ "cross-checked", -29.0f, 40.0, 400.0 }, Case{ "one confident band", -24.4f, 40.0, 400.0 },
                           Case{ "full band", 0.0f, 0.0, 0.0 } })
    {
        clearModel();
        weakPairWithThirdTrack (c.thirdTrackBandLag);
        const int tom = 1;
        if (c.thirdTrackBandLag == 0.0f)
            setPair (0, tom, cell (12.0));
        // What an earlier regroup left is never kept.
        track (tom).correctionBandLowHz = 100.0;
        track (tom).correctionBandHighHz = 200.0;
        regroupNow();
        EXPECT_DOUBLE_EQ (track (tom).correctionBandLowHz, c.lowHz) << c.rule;
        EXPECT_DOUBLE_EQ (track (tom).correctionBandHighHz, c.highHz) << c.rule;
        // The reference corrects nothing against itself.
        EXPECT_DOUBLE_EQ (track (0).correctionBandHighHz, 0.0) << c.rule;
    }
}

} // namespace
} // namespace kvn::test
