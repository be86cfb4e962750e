#include "RegroupTestSupport.h"

#include "platform/os/Clock.h"

namespace kvn::test
{
namespace
{
/** One hand group: the overhead (reference), the tom whose hand link is
    under test and the snare; each track has one object of its own file
    ("file-<track>"), and no object pair is cached. */
class HandLinks : public RegroupFixture
{
public:
    HandLinks()
    {
        overhead = member ("Overhead");
        tom = member ("Tom");
        snare = member ("Snare");
    }

    int member (const juce::String& name, int group = 0)
    {
        const int t = addTrack (name, group);
        addObject (t, t, name + ".wav");
        return t;
    }

    static RobustResult withBand (RobustResult r, float lag, float sim, float sharp, int code, float low = 40.0f, float high = 400.0f)
    {
        r.bands[r.bandCount++] = { lag, sim, sharp, low, high, 1, code };
        return r;
    }

    TrackSettings& settings() { return track (tom).settings; }

    int overhead = -1, tom = -1, snare = -1;
};

TEST_F (HandLinks, ABandOfThePairWithTheReference)
{
    struct Case
    {
        float sharp;
        const char* line;
        bool applied;
    };
    for (const auto c :
         { Case{ 9.0f,
                 "   track 'Tom' by hand: to the reference: low band 40-400 Hz 12.40 smp pol 1 (sim 0.400, sharp 9.0) -> 12.40 smp pol 1",
                 true },
           Case{ 4.9f,
                 "   track 'Tom' by hand: band has no real peak (12.40 smp pol 1, sim 0.400, sharp 4.9) -> not applied, the automatic "
                 "result stays",
                 false } })
    {
        clearModel();
        overhead = member ("Overhead");
        tom = member ("Tom");
        settings().alignmentBand = 1;
        setPair (overhead, tom, withBand (weakCell (3.0, 0.2, 4.0), 12.4f, 0.4f, c.sharp, 2));
        const auto before = logCount (c.line);
        regroupNow();
        EXPECT_EQ (logCount (c.line) - before, 1u) << c.sharp;
        const auto& s = track (tom);
        EXPECT_EQ (s.linkedByHand, c.applied);
        EXPECT_EQ (s.linkRejected, !c.applied);
        if (c.applied)
        {
            EXPECT_NEAR (s.shift, 12.4, 1e-5);
            EXPECT_EQ (s.bandInUse, 2);
            EXPECT_EQ (s.bandHighHz, 400.0);
            // The phase correction stays inside the band the link was measured in.
            EXPECT_EQ (s.correctionBandLowHz, 40.0);
            EXPECT_EQ (s.correctionBandHighHz, 400.0);
        }
        else
        {
            EXPECT_NEAR (s.rejectedLinkSimilarity, 0.4, 1e-6);
        }
    }
}

TEST_F (HandLinks, APairWithoutTheLagItNeedsAsksForAMeasurement)
{
    struct Case
    {
        bool measured;
        bool knownPairsOnly;
        const char* line;
    };
    for (const auto c : { Case{ true, true,
                                "its pair with 'the reference' has no band lags yet (older analysis) -> measured on the analysis thread; "
                                "the automatic result plays meanwhile" },
                          Case{ false, true, "its pair with 'the reference' has no measurement yet -> measured on the analysis thread" },
                          Case{ true, false,
                                "its pair with 'the reference' has no band lags yet (older analysis) -> this pair measured again; the "
                                "automatic result plays meanwhile" } })
    {
        clearModel();
        engine.recalcQueue.clear();
        engine.recalcQueued.clear();
        engine.settingsRegroupRequested = false;
        overhead = member ("Overhead");
        tom = member ("Tom");
        settings().alignmentBand = 2;
        if (c.measured)
            setPair (overhead, tom, weakCell (3.0, 0.2, 4.0));
        const auto before = logCount (c.line);
        if (c.knownPairsOnly)
        {
            regroupNow();
        }
        else
        {
            // Objects without cached pairs would be read: the host gives no reader.
            engine.services.makeSourceReader = [] (ara::ARAAudioSource*) { return std::unique_ptr<juce::AudioFormatReader>(); };
            const auto n = engine.matrixTracks.size();
            engine.pairMatrix.assign (n * n, RobustResult{});
            for (const auto& [ij, r] : pairs)
                engine.pairMatrix[(size_t) ij.first * n + (size_t) ij.second] = r;
            const juce::ScopedLock lock (engine.mainLock);
            regroup (engine);
            regroup (engine);
        }
        EXPECT_GE (logCount (c.line) - before, 1u) << c.line;
        EXPECT_TRUE (track (tom).bandPending);
        // Queued for the engine thread once, however often the regroup runs,
        // from a regroup that may not read audio too: the engine thread
        // measures the pair after it.
        regroupNow();
        EXPECT_EQ (engine.recalcQueue.size(), 1u);
        EXPECT_FALSE (engine.settingsRegroupRequested);
    }
}

// Past the thirty seconds after an analysis the settings regroup works from
// known pairs and may not read audio: a hand band link on a pair without
// band lags is queued for the engine thread all the same (it used to log
// "measured on the analysis thread" while nothing was queued and the
// request was cleared), and the engine thread's recalculation takes it.
TEST_F (HandLinks, ABandLinkMadeLongAfterTheAnalysisIsMeasured)
{
    os::TestClock clock{ 100000 };
    installRegroup (engine.services);
    settings().alignmentBand = 1;
    const auto n = engine.matrixTracks.size();
    engine.pairMatrix.assign (n * n, RobustResult{});
    engine.pairMatrix[(size_t) overhead * n + (size_t) tom] = weakCell (3.0, 0.2, 4.0);
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.analysedOnce = true;
        engine.analysisEndMs = os::millisecondCounter();
    }
    clock.advanceMs (40000);

    engine.regroupAfterSettingsChange();
    EXPECT_EQ (logCount ("regroup after the analysis: known pairs only"), 1u);
    EXPECT_EQ (logCount ("its pair with 'the reference' has no band lags yet (older analysis) -> measured on the analysis thread"), 1u);
    EXPECT_TRUE (track (tom).bandPending);
    ASSERT_EQ (engine.recalcQueue.size(), 1u);
    EXPECT_EQ (engine.recalcQueue.front(), trackKey (tom));

    // The engine thread's next turn recalculates the track: its pairs are
    // measured again by the analysis it asks for.
    recalculateTrack (engine, engine.recalcQueue.front());
    EXPECT_EQ (logCount ("user: recalculate TRACK 'Tom'"), 1u);
    EXPECT_TRUE (engine.analysisRequested);
}

TEST_F (HandLinks, APartnerLaterInTheTrackListIsDecidedFirstSoEveryRegroupAgrees)
{
    // The snare is tied to the overhead by a strong pair too loose for the
    // reference tree, so only its own link phases give it a shift (5).
    auto loose = cell (5.0);
    loose.lagSpread = 30.0;
    setPair (overhead, snare, loose);
    setPair (snare, tom, cell (7.0));
    settings().linkPartner = "file-" + juce::String (snare);

    const char* applied =
        "   track 'Tom' by hand: aligned to 'Snare' (5.00 smp pol 1) + full band 7.00 smp pol 1 (sim 0.800, sharp 20.0) -> "
        "12.00 smp pol 1";
    for (int call = 1; call <= 2; ++call)
    {
        regroupNow();
        EXPECT_EQ (logCount (applied), (size_t) call);
        EXPECT_DOUBLE_EQ (track (tom).shift, 12.0);
        EXPECT_TRUE (track (tom).handLinked);
        EXPECT_EQ (track (tom).linkName, "Snare");
        EXPECT_EQ (track (tom).rejectedLinkName, "Snare");
    }
    EXPECT_EQ (logCount ("has no shift of its own yet"), 0u);
}

TEST_F (HandLinks, TwoTracksLinkedToEachOtherGiveTheSameAnswerEveryTime)
{
    auto loose = cell (5.0);
    loose.lagSpread = 30.0;
    setPair (overhead, snare, loose);
    setPair (overhead, tom, loose);
    setPair (snare, tom, cell (7.0));
    settings().linkPartner = "file-" + juce::String (snare);
    track (snare).settings.linkPartner = "file-" + juce::String (tom);
    regroupNow();
    const auto first = std::make_pair (track (tom).shift, track (snare).shift);
    const auto waiting = logCount ("has no shift of its own yet");
    regroupNow();
    EXPECT_EQ (std::make_pair (track (tom).shift, track (snare).shift), first);
    EXPECT_EQ (logCount ("has no shift of its own yet"), 2 * waiting);
}

TEST_F (HandLinks, AnAccumulatedFullBandLagThatIsMuchSharperIsTaken)
{
    auto pair = weakCell (3.0, 0.3, 6.0);
    pair = withBand (pair, 9.5f, 0.2f, 12.5f, 1, 0.0f, 0.0f);
    setPair (overhead, tom, pair);
    settings().linkPartner = "file-" + juce::String (overhead);
    regroupNow();
    EXPECT_EQ (logCount ("   track 'Tom' by hand: to the reference: full band 9.50 smp pol 1 (sim 0.200, sharp 12.5) -> 9.50 smp pol 1"),
               1u);
    EXPECT_EQ (track (tom).bandInUse, -1);
}

TEST_F (HandLinks, ALinkWithinAQuarterSampleLeavesTheObjectsUnshifted)
{
    setPair (overhead, tom, cell (0.2));
    settings().alignmentBand = 0;
    settings().linkPartner = "file-" + juce::String (overhead);
    regroupNow();
    const auto& s = track (tom);
    EXPECT_TRUE (s.linkedByHand);
    EXPECT_TRUE (s.inPhase);
    const auto& o = engine.objects.at (regionKey (tom));
    EXPECT_FALSE (o.hasObjectDelay);
    EXPECT_EQ (o.objectDelay, 0.0);
    EXPECT_EQ (o.objectPolarity, 1);
}

TEST_F (HandLinks, APartnerOutsideTheGroupMeansTheReference)
{
    const int other = member ("Bass", 5);
    setPair (overhead, tom, cell (4.0));
    settings().linkPartner = "file-" + juce::String (other);
    regroupNow();
    EXPECT_EQ (logCount ("   track 'Tom' by hand: to the reference: full band 4.00 smp pol 1"), 1u);
    EXPECT_TRUE (track (tom).rejectedLinkName.isEmpty());
}

} // namespace
} // namespace kvn::test
