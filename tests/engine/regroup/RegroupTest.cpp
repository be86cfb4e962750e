#include "RegroupTestSupport.h"

#include <stdexcept>

namespace kvn::test
{
namespace
{
/** A drum kit of three tracks: the overhead is the reference, the kick is
    12 samples late, the snare 30 samples late and inverted; each track has
    one object whose pair with the overhead's object is cached. */
class DrumKit : public RegroupFixture
{
protected:
    void build()
    {
        kick = addTrack ("Kick");
        overhead = addTrack ("Overhead");
        snare = addTrack ("Snare");
        // (i, j): the delay of j relative to i.
        setPair (kick, overhead, cell (-12.0));
        setPair (overhead, snare, cell (30.0, 0.8, 20.0, -1));
        setPair (kick, snare, cell (18.0, 0.7, 15.0, -1));
        kickObject = &addObject (kick, 0, "kick.wav");
        overheadObject = &addObject (overhead, 1, "oh.wav");
        snareObject = &addObject (snare, 2, "snare.wav");
        cacheObjectPair (*kickObject, *overheadObject, cell (-12.0));
        cacheObjectPair (*snareObject, *overheadObject, cell (-30.0, 0.8, 20.0, -1));
    }

    int kick = -1, overhead = -1, snare = -1;
    SourceRecord* kickObject = nullptr;
    SourceRecord* overheadObject = nullptr;
    SourceRecord* snareObject = nullptr;
};

TEST_F (DrumKit, GroupsTracksPicksTheOverheadAndPlacesEveryObject)
{
    build();
    regroupNow();

    const auto& k = track (kick);
    const auto& o = track (overhead);
    const auto& s = track (snare);
    EXPECT_TRUE (k.alignment.inGroup);
    EXPECT_EQ (k.alignment.group, o.alignment.group);
    EXPECT_EQ (s.alignment.group, o.alignment.group);
    EXPECT_TRUE (o.alignment.isReference);
    EXPECT_FALSE (k.alignment.isReference);

    EXPECT_TRUE (k.shiftMeasured);
    EXPECT_NEAR (k.shift, 12.0, 1e-9);
    EXPECT_EQ (k.polarity, 1);
    EXPECT_TRUE (s.shiftMeasured);
    EXPECT_NEAR (s.shift, 30.0, 1e-9);
    EXPECT_EQ (s.polarity, -1);
    EXPECT_FALSE (o.shiftMeasured);

    EXPECT_TRUE (kickObject->hasObjectDelay);
    EXPECT_NEAR (kickObject->objectDelay, 12.0, 1e-9);
    EXPECT_TRUE (snareObject->refConfident);
    EXPECT_NEAR (snareObject->objectDelay, 30.0, 1e-9);
    EXPECT_EQ (snareObject->objectPolarity, -1);
    EXPECT_FALSE (overheadObject->hasObjectDelay);
    EXPECT_EQ (k.ownDelayObjects, 1);
}

TEST_F (DrumKit, TwoRegroupsInARowGiveTheSameResultAndLogTheNamesLineOnce)
{
    build();
    regroupNow();
    const auto tracksAfterFirst = engine.tracks;
    std::vector<SourceRecord> objectsAfterFirst;
    for (const auto& [region, o] : engine.objects)
        objectsAfterFirst.push_back (o);

    regroupNow();
    for (const auto& [key, state] : engine.tracks)
    {
        const auto& first = tracksAfterFirst.at (key);
        EXPECT_EQ (state.alignment, first.alignment) << state.name;
        EXPECT_EQ (state.shift, first.shift) << state.name;
        EXPECT_EQ (state.polarity, first.polarity) << state.name;
        EXPECT_EQ (state.shiftMeasured, first.shiftMeasured) << state.name;
    }
    size_t i = 0;
    for (const auto& [region, o] : engine.objects)
    {
        EXPECT_EQ (o.hasObjectDelay, objectsAfterFirst[i].hasObjectDelay);
        EXPECT_EQ (o.objectDelay, objectsAfterFirst[i].objectDelay);
        EXPECT_EQ (o.objectPolarity, objectsAfterFirst[i].objectPolarity);
        ++i;
    }
    EXPECT_EQ (logCount ("   names: 0 unsure pair(s) between differently named instruments not joined"), 1u);

    // The memory belongs to the engine: another document logs its own line.
    AlignmentEngine second;
    second.matrixTracks = engine.matrixTracks;
    second.tracks = engine.tracks;
    second.pairMatrix = engine.pairMatrix;
    {
        const juce::ScopedLock lock (second.mainLock);
        threadInInstantRegroup = true;
        regroup (second);
        threadInInstantRegroup = false;
    }
    EXPECT_EQ (logCount ("   names: 0 unsure pair(s)"), 2u);
}

TEST_F (DrumKit, ARegroupThatThrowsPartWayLeavesTheModelAsItWas)
{
    build();
    regroupNow();
    const auto before = engine.tracks;
    const auto kickDelay = kickObject->objectDelay;

    // Move the snare's cached pair away so that its object must be measured,
    // and make the measurement fail the way an allocation failure would.
    {
        const juce::ScopedLock lock (engine.pairCacheLock);
        engine.pairCache.erase (fullPairKey (*snareObject, *overheadObject));
        engine.pairCache.erase (fullPairKey (*overheadObject, *snareObject));
    }
    setPair (kick, overhead, cell (-40.0));
    cacheObjectPair (*kickObject, *overheadObject, cell (-40.0));
    engine.services.makeSourceReader = [] (ara::ARAAudioSource*) -> std::unique_ptr<juce::AudioFormatReader> { throw std::bad_alloc(); };

    const auto n = engine.matrixTracks.size();
    engine.pairMatrix.assign (n * n, RobustResult{});
    for (const auto& [ij, r] : pairs)
        engine.pairMatrix[(size_t) ij.first * n + (size_t) ij.second] = r;
    {
        const juce::ScopedLock lock (engine.mainLock);
        EXPECT_THROW (regroup (engine), std::bad_alloc);
    }

    // The kick was regrouped to -40 before the snare failed; nothing of it stays.
    EXPECT_EQ (kickObject->objectDelay, kickDelay);
    for (const auto& [key, state] : engine.tracks)
    {
        EXPECT_EQ (state.shift, before.at (key).shift) << state.name;
        EXPECT_EQ (state.alignment, before.at (key).alignment) << state.name;
    }
}

TEST_F (RegroupFixture, AnEmptyTrackListMergesPendingSettingsAndLogsNothing)
{
    engine.tracks[trackKey (0)].name = "Bass";
    addObject (0, 0, "bass.wav");
    addObject (0, 1, "bass2.wav");
    TrackSettings first, second, unknown;
    first.group = 3;
    second.group = 4;
    unknown.group = 5;
    engine.pendingTrackSettings["file-0"] = first;
    engine.pendingTrackSettings["file-1"] = second;
    engine.pendingTrackSettings["file-9"] = unknown;
    regroupNow();

    // Both objects' settings are merged in object-map order: the later wins.
    EXPECT_EQ (track (0).settings.group, 4);
    EXPECT_EQ (engine.pendingTrackSettings.size(), 1u);
    EXPECT_EQ (engine.pendingTrackSettings.count ("file-9"), 1u);
    EXPECT_EQ (logText(), "");
}

TEST_F (RegroupFixture, LoneTracksNeverJoinAHandGroupWhateverItsNumber)
{
    // Track 0 is excluded and track 1 has no objects; tracks 2 and 3 sit in
    // hand group 1000, the number a lone track 0 would otherwise get.
    const int excluded = addTrack ("Gtr A", -2);
    const int empty = addTrack ("Gtr B", 1001);
    const int a = addTrack ("Gtr C", 1000);
    const int b = addTrack ("Gtr D", 1000);
    addObject (excluded, 0, "a.wav");
    addObject (a, 2, "c.wav");
    addObject (b, 3, "d.wav");
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            setPair (i, j, cell (5.0));
    track (excluded).settings.handReference = true;
    regroupNow();

    EXPECT_FALSE (track (excluded).alignment.inGroup);
    EXPECT_FALSE (track (empty).alignment.inGroup);
    EXPECT_TRUE (track (a).alignment.inGroup);
    EXPECT_EQ (track (a).alignment.group, track (b).alignment.group);
    EXPECT_NE (track (excluded).alignment.group, track (a).alignment.group);
    EXPECT_NE (track (empty).alignment.group, track (a).alignment.group);
}

TEST_F (RegroupFixture, DifferentInstrumentsWithFewStrongWindowsAreNotJoined)
{
    struct Case
    {
        int strongWindows;
        bool joined;
        const char* line;
    };
    for (const auto c : { Case{ 2, false, "   names: 1 unsure pair(s)" }, Case{ 3, true, "   names: 0 unsure pair(s)" } })
    {
        clearModel();
        const int bass = addTrack ("Bass");
        const int guitar = addTrack ("Guitar");
        addObject (bass, 0, "b.wav");
        addObject (guitar, 1, "g.wav");
        auto r = cell (7.0);
        r.strongWindows = c.strongWindows;
        setPair (bass, guitar, r);
        regroupNow();
        EXPECT_EQ (track (bass).alignment.inGroup, c.joined) << c.strongWindows;
        EXPECT_EQ (logCount (c.line), 1u) << c.strongWindows;
    }
}

TEST_F (RegroupFixture, ADirectInputAndItsAmplifiersMicrophoneAreGroupedOnTheirOwn)
{
    // The overhead hears the amplifier strongly (three strong windows, so the
    // names alone would not part them); the DI follows its amplifier's
    // microphone nearly whole, or, through a distorting amplifier, only a
    // little more than the overhead follows either. A second microphone of
    // one drum keeps its link. Names without an instrument word the rules
    // know ("BS") are of one instrument by the word they share.
    struct Case
    {
        const char* direct;
        const char* amplifier;
        double similarity;
        bool alone;
    };
    for (const auto c : { Case{ "Bass DI", "Bass Amp", 0.97, true }, Case{ "Bass", "Bass Amp", 0.97, false },
                          Case{ "BS DI", "BS AMP", 0.97, true }, Case{ "DI 2", "AMP 2", 0.97, false },
                          Case{ "Gtr DI", "Gtr Amp", 0.75, true } })
    {
        clearModel();
        const int overhead = addTrackWithObject ("OH L", "oh.wav");
        const int di = addTrackWithObject (c.direct, "di.wav");
        const int amp = addTrackWithObject (c.amplifier, "amp.wav");
        auto bleed = cell (-400.0, 0.6, 20.0);
        bleed.strongWindows = 3;
        setPair (overhead, di, bleed);
        setPair (overhead, amp, bleed);
        setPair (di, amp, cell (48.0, c.similarity, 90.0));
        regroupNow();
        EXPECT_EQ (track (di).alignment.group, track (amp).alignment.group) << c.direct;
        EXPECT_EQ (track (di).alignment.group != track (overhead).alignment.group, c.alone) << c.direct;
    }
    // Logged once for each pair that is grouped on its own.
    EXPECT_EQ (logCount ("   names: 'Bass DI' is the direct input of 'Bass Amp': the two are grouped on their own"), 1u);
    EXPECT_EQ (logCount ("   names: 'BS DI' is the direct input of 'BS AMP': the two are grouped on their own"), 1u);
    EXPECT_EQ (logCount ("   names: 'Gtr DI' is the direct input of 'Gtr Amp': the two are grouped on their own"), 1u);
    EXPECT_EQ (logCount ("is the direct input of"), 3u);
}

TEST_F (RegroupFixture, ADirectInputThatNoMicrophoneOfItsInstrumentFollowsStaysOutOfTheGroups)
{
    // A bass DI in a session whose only microphones are the drums': the
    // overheads and the snare hear the bass amplifier in the room, and the
    // DI follows them as it follows bleed (0.48, the snare a little more).
    // Linked by it, the DI would be delayed by the amplifier's path to the
    // overhead. A track that follows it as one source (0.9), or most and by
    // a name that says no instrument, may be its amplifier's microphone, and
    // a track of its instrument by name is left to the rule of the pair
    // above: those keep the links they had.
    struct Case
    {
        const char* third;
        double thirdSimilarity;
        bool alone;
    };
    for (const auto c : { Case{ "SnT", 0.48, true }, Case{ "Snare", 0.55, true }, Case{ "Ampeg", 0.9, false },
                          Case{ "Marshall", 0.6, false }, Case{ "Bass Mic", 0.48, false } })
    {
        clearModel();
        const int overhead = addTrackWithObject ("Overheads L", "oh.wav");
        const int di = addTrackWithObject ("BassDI", "di.wav");
        const int third = addTrackWithObject (c.third, "third.wav");
        auto bleed = cell (-484.0, 0.48, 15.0);
        bleed.strongWindows = 3;
        setPair (overhead, di, bleed);
        setPair (overhead, third, cell (-137.0, 0.7, 20.0));
        auto withThird = cell (-350.0, c.thirdSimilarity, 15.0);
        withThird.strongWindows = 3;
        setPair (di, third, withThird);
        regroupNow();
        EXPECT_EQ (!track (di).alignment.inGroup, c.alone) << c.third;
        EXPECT_EQ (track (overhead).alignment.group, track (third).alignment.group) << c.third;
    }
    EXPECT_EQ (logCount ("   names: 'BassDI' is a direct input that no microphone of its instrument follows: it is left out of the groups"), 1u);
}

TEST_F (RegroupFixture, AnAmplifiersMicrophoneTakesItsDirectInputsCorrelationNotItsOwnHits)
{
    // The pair's lag was moved by the own-hit measure (44.5, inverted) from
    // the correlation it had before the attack cross-check (48.0). A DI hears
    // no room: the two are one source and their correlation links them. A
    // stored result that never held the correlation keeps its lag. So too
    // where the amplifier's microphone comes first in the pair matrix. Where
    // the pair was measured as one source (47.62), that measurement links
    // them, whichever way round the cache holds it.
    struct Case
    {
        bool crossChecked;
        double shift;
        int polarity;
        bool amplifierFirst;
        double oneSource; ///< 0: not measured as one source
        bool storedAmplifierFirst;
    };
    for (const auto c : { Case{ true, 48.0, 1, false, 0.0, false }, Case{ false, 44.5, -1, false, 0.0, false },
                          Case{ true, 48.0, 1, true, 0.0, false }, Case{ true, 47.62, 1, false, 47.62, false },
                          Case{ true, 47.62, 1, true, 47.62, true } })
    {
        clearModel();
        const int first = addTrack (c.amplifierFirst ? "Bass Amp" : "Bass DI");
        const int second = addTrack (c.amplifierFirst ? "Bass DI" : "Bass Amp");
        const int di = c.amplifierFirst ? second : first;
        const int amp = c.amplifierFirst ? first : second;
        auto& diObject = addObject (di, 0, "di.wav");
        auto& ampObject = addObject (amp, 1, "amp.wav");
        auto pair = cell (44.5, 0.95, 90.0, -1);
        pair.attackBlock.crossChecked = c.crossChecked ? 1 : 0;
        pair.attackBlock.gccLag = 48.0f;
        pair.attackBlock.gccPolarity = 1;
        setPair (di, amp, pair);
        GccPeak oneSource;
        if (c.oneSource != 0.0)
        {
            oneSource.lag = c.oneSource;
            oneSource.frames = 300;
        }
        if (c.storedAmplifierFirst)
        {
            // Only the mirror: the DI against the amplifier's microphone.
            AlignmentEngine::CacheEntry entry{ pair, {}, {}, {}, {}, oneSource };
            const juce::ScopedLock lock (engine.pairCacheLock);
            engine.pairCache[fullPairKey (ampObject, diObject)] = mirrorCacheEntry (entry);
        }
        else
        {
            cacheObjectPair (diObject, ampObject, pair, {}, {}, oneSource);
        }
        regroupNow();
        SCOPED_TRACE (::testing::Message() << "cross-checked " << c.crossChecked << ", amplifier first " << c.amplifierFirst
                                           << ", one source " << c.oneSource);
        ASSERT_TRUE (track (di).alignment.isReference);
        EXPECT_NEAR (track (amp).shift, c.shift, 1e-9);
        EXPECT_EQ (track (amp).polarity, c.polarity);
        EXPECT_NEAR (ampObject.objectDelay, c.shift, 1e-9);
        EXPECT_EQ (ampObject.objectPolarity, c.polarity);
    }
    EXPECT_EQ (logCount ("   track 'Bass Amp' and its direct input 'Bass DI' are one source: delay 44.50 smp pol -1 -> their correlation "
                         "48.00 smp pol 1"),
               2u);
    EXPECT_EQ (logCount ("   track 'Bass Amp' and its direct input 'Bass DI' are one source: delay 44.50 smp pol -1 -> their correlation "
                         "47.62 smp pol 1"),
               2u);
}

TEST_F (RegroupFixture, ATrackAndAReferenceOfWhichOneIsADirectInputAreLinkedAsOneSource)
{
    // A DI and a microphone that follows it as one source, though its name
    // says no instrument ("Cab"), are linked as one source where the pair
    // was measured so, by its correlation where not: all else the
    // microphone hears is noise of its own to the DI. A snare's pair with
    // the overhead is no pair of one source, whatever its cache holds.
    struct Case
    {
        const char* reference;
        const char* name;
        double similarity;
        bool measured;
        double shift;
    };
    for (const auto c : { Case{ "Cab", "Bass DI", 0.9, true, -450.5 }, Case{ "Cab", "Bass DI", 0.9, false, -400.0 },
                          Case{ "OH L", "Snare", 0.6, true, -400.0 } })
    {
        clearModel();
        const int overhead = addTrack (c.reference);
        const int other = addTrack (c.name);
        auto& overheadObject = addObject (overhead, 0, "oh.wav");
        auto& otherObject = addObject (other, 1, "x.wav");
        const auto pair = cell (-400.0, c.similarity, 20.0);
        setPair (overhead, other, pair);
        GccPeak oneSource;
        if (c.measured)
        {
            oneSource.lag = -450.5;
            oneSource.frames = 300;
        }
        cacheObjectPair (overheadObject, otherObject, pair, {}, {}, oneSource);
        regroupNow();
        SCOPED_TRACE (::testing::Message() << c.name << ", measured as one source " << c.measured);
        ASSERT_TRUE (track (overhead).alignment.isReference);
        EXPECT_EQ (track (other).alignment.group, track (overhead).alignment.group);
        EXPECT_NEAR (track (other).shift, c.shift, 1e-9);
        EXPECT_EQ (track (other).polarity, 1);
    }
    EXPECT_EQ (logCount ("   track 'Bass DI' and its reference 'Cab' share one source, a DI's: delay -400.00 smp pol 1 -> measured as one "
                         "source -450.50 smp pol 1"),
               1u);
}

TEST_F (RegroupFixture, ANearZeroPairOnFewStrongWindowsIsCutForEveryLaterPhase)
{
    const int a = addTrack ("Piano A");
    const int b = addTrack ("Piano B");
    addObject (a, 0, "a.wav");
    addObject (b, 1, "b.wav");
    auto r = cell (2.0, 0.35, 12.0);
    r.windows = 20;
    r.strongWindows = 1;
    setPair (a, b, r);
    regroupNow();
    // Same instrument, but its cell is cut in the copy: not joined, and the
    // track's most similar pair is not this one.
    EXPECT_FALSE (track (a).alignment.inGroup);
    EXPECT_TRUE (track (a).bestMatchName.isEmpty());
}

TEST_F (RegroupFixture, AShortPairContradictedByAThirdTrackStaysCut)
{
    // Tracks 1 and 2 measure 0.9; track 0 has a long pair of sim 0.1 without
    // strong windows with track 1, and its short pair with track 2 is the only
    // link that would bring it into the group.
    const int t0 = addTrack ("Perc A");
    const int t1 = addTrack ("Perc B");
    const int t2 = addTrack ("Perc C");
    for (int t = 0; t < 3; ++t)
        addObject (t, t, "p" + juce::String (t));
    setPair (t1, t2, cell (3.0, 0.9, 30.0));
    auto longWeak = weakCell (40.0, 0.1, 2.0, 1, 0);
    longWeak.windows = 20;
    longWeak.verdict = 0;
    setPair (t0, t1, longWeak);
    auto shortPair = cell (9.0, 0.6, 12.0);
    shortPair.windows = 10;
    setPair (t0, t2, shortPair);
    regroupNow();
    EXPECT_TRUE (track (t1).alignment.inGroup);
    EXPECT_FALSE (track (t0).alignment.inGroup);
}

TEST_F (RegroupFixture, ATrackHoldingAnotherGroupsReferenceFilesBecomesItsGroupsReference)
{
    // Group A: tracks 0 and 1; group B: tracks 2 (reference, file 7) and 3.
    // Track 1 plays only file 7.
    const int a0 = addTrack ("Overhead A", 0);
    const int a1 = addTrack ("Vox B", 0);
    const int b0 = addTrack ("Overhead B", 1);
    const int b1 = addTrack ("Snare", 1);
    addObject (a0, 0, "a0.wav");
    addObject (a1, 7, "shared.wav");
    addObject (b0, 7, "shared.wav");
    addObject (b1, 3, "b1.wav");
    setPair (a0, a1, cell (4.0));
    setPair (b0, b1, cell (6.0));
    regroupNow();
    EXPECT_TRUE (track (b0).alignment.isReference);
    EXPECT_TRUE (track (a1).alignment.isReference);
    EXPECT_FALSE (track (a0).alignment.isReference);
    EXPECT_EQ (logCount ("   track 'Vox B' holds the reference files of another group -> reference of its group"), 1u);
}

TEST_F (RegroupFixture, AContradictedTreePathHangsOnTheReferenceAndIsLoggedOnce)
{
    const int r = addTrack ("Overhead");
    const int a = addTrack ("Tom A");
    const int m = addTrack ("Tom B");
    for (int t = 0; t < 3; ++t)
        addObject (t, t, "t" + juce::String (t));
    setPair (r, a, cell (100.0, 0.8));
    setPair (a, m, cell (30.0, 0.9)); // path r -> a -> m sums to 130
    struct Case
    {
        float bandLag;
        bool hangsOnReference;
    };
    for (const auto c : { Case{ 128.0f, false }, Case{ 30.0f, true } })
    {
        auto direct = cell (10.0, 0.5, 12.0);
        direct.strongWindows = 4;
        direct.bandCount = 1;
        direct.bands[0] = { c.bandLag, 0.4f, 9.0f, 40.0f, 400.0f, 1, 2 };
        setPair (r, m, direct);
        regroupNow();
        const auto line =
            "   tree: 'Tom B' path via 'Tom A' = 130.0 smp contradicts every lag of its direct pair with the reference (chosen "
            "10.0 smp, 4 confident windows) -> hangs on the reference directly";
        EXPECT_EQ (logCount (line), c.hangsOnReference ? 1u : 0u) << c.bandLag;
        if (c.hangsOnReference)
        {
            EXPECT_NEAR (track (m).alignment.delay, 10.0, 1e-9);
            regroupNow();
            EXPECT_EQ (logCount (line), 1u);
        }
        else
        {
            EXPECT_EQ (logCount ("via secondary reference 'Tom A'"), 1u);
        }
    }
}

TEST_F (RegroupFixture, ACloseTrackTakesNoPathThroughAMicrophoneNotOfItsOwnInstrument)
{
    // m's direct pair is weak and its band lag agrees with the path through
    // a (130), which the tree takes; the path stands only where the two
    // measure as one source (a pair of one source, a DI and its amplifier).
    // Names that share a word say nothing of it: two toms are two drums. A
    // far microphone is no microphone of m's instrument either.
    struct Case
    {
        const char* track;
        const char* via;
        float similarity; ///< of the pair of a and m
        bool hangsOnReference;
    };
    for (const auto c : { Case{ "Hi-Hat", "Snare", 0.7f, true }, Case{ "Tom B", "Tom A", 0.7f, true },
                          Case{ "Kick Out", "Kick In", 0.7f, true }, Case{ "Kick Out", "Kick In", 0.95f, false },
                          Case{ "Bass Amp", "Bass DI", 0.7f, false }, Case{ "Snare", "OH R", 0.7f, true } })
    {
        clearModel();
        const int r = addTrack ("Overhead");
        const int a = addTrack (c.via);
        const int m = addTrack (c.track);
        for (int t = 0; t < 3; ++t)
            addObject (t, t, "t" + juce::String (t));
        setPair (r, a, cell (100.0, 0.8));
        setPair (a, m, cell (30.0, c.similarity));
        auto direct = cell (10.0, 0.5, 12.0);
        direct.strongWindows = 4;
        direct.bandCount = 1;
        direct.bands[0] = { 128.0f, 0.4f, 9.0f, 40.0f, 400.0f, 1, 2 };
        setPair (r, m, direct);
        const auto line = ("   tree: '" + juce::String (c.track) + "' path via '" + c.via
                           + "' runs through a microphone not of its own instrument -> hangs on the reference directly")
                              .toStdString();
        const auto before = logCount (line);
        regroupNow();
        const auto what = juce::String (c.track) + " via " + c.via + " at " + juce::String (c.similarity);
        EXPECT_EQ (logCount (line) - before, c.hangsOnReference ? 1u : 0u) << what;
        EXPECT_NEAR (track (m).alignment.delay, c.hangsOnReference ? 10.0 : 130.0, 1e-9) << what;
    }
}

} // namespace
} // namespace kvn::test

namespace kvn::test
{
namespace
{
TEST_F (DrumKit, ATrackThatLosesItsLinkKeepsNothingOfTheEarlierRegroup)
{
    build();
    regroupNow();
    ASSERT_TRUE (track (snare).shiftMeasured);

    // The snare's measurements are gone (a recalculation threw them away).
    pairs.erase ({ overhead, snare });
    pairs.erase ({ kick, snare });
    {
        const juce::ScopedLock lock (engine.pairCacheLock);
        engine.pairCache.erase (fullPairKey (*snareObject, *overheadObject));
        engine.pairCache.erase (fullPairKey (*overheadObject, *snareObject));
    }
    regroupNow();
    const auto& s = track (snare);
    EXPECT_FALSE (s.shiftMeasured);
    EXPECT_EQ (s.shift, 0.0);
    EXPECT_EQ (s.polarity, 1);
    EXPECT_FALSE (snareObject->hasObjectDelay);
    EXPECT_EQ (snareObject->objectDelay, 0.0);
    EXPECT_EQ (snareObject->objectPolarity, 1);
}

TEST (GroupCheckState, TheTreeLineMemoryIsBounded)
{
    GroupCheckState state;
    EXPECT_TRUE (state.rememberTreeLine ("a"));
    EXPECT_FALSE (state.rememberTreeLine ("a"));
    for (size_t i = 0; i < 3 * GroupCheckState::maxLoggedTreeLines; ++i)
        state.rememberTreeLine ("line " + juce::String ((int) i));
    EXPECT_LE (state.loggedTreeLines.size(), GroupCheckState::maxLoggedTreeLines);
    // The newest lines are still remembered.
    EXPECT_FALSE (state.rememberTreeLine ("line " + juce::String ((int) (3 * GroupCheckState::maxLoggedTreeLines - 1))));
}

} // namespace
} // namespace kvn::test

namespace kvn::test
{
namespace
{
TEST_F (RegroupFixture, EveryObjectIsCountedOnceAsOwnOrTrackValue)
{
    // Tom B hangs on the reference through Tom A (its direct pair is weak and
    // its band lag agrees with the path), so its pieces of one file take the
    // track value; Tom A's one object keeps its own cached measurement.
    for (const int objectsOnTomB : { 1, 2 })
    {
        clearModel();
        const int r = addTrack ("Overhead");
        const int a = addTrack ("Tom A");
        const int m = addTrack ("Tom B");
        const auto& overhead = addObject (r, 0, "oh");
        const auto& tomA = addObject (a, 1, "a");
        for (int k = 0; k < objectsOnTomB; ++k)
            addObject (m, 2, "b" + juce::String (k), k * 480000, 480000, k * 480000);
        cacheObjectPair (tomA, overhead, cell (-100.0));
        setPair (r, a, cell (100.0, 0.8));
        setPair (a, m, cell (30.0, 0.9));
        auto direct = cell (10.0, 0.5, 12.0);
        direct.strongWindows = 4;
        direct.bandCount = 1;
        direct.bands[0] = { 128.0f, 0.4f, 9.0f, 40.0f, 400.0f, 1, 2 };
        setPair (r, m, direct);
        regroupNow();
        ASSERT_GE (logCount ("via secondary reference 'Tom A'"), 1u);

        const auto& b = track (m);
        EXPECT_TRUE (b.shiftMeasured);
        EXPECT_EQ (b.ownDelayObjects, 0) << objectsOnTomB;
        EXPECT_EQ (b.trackValueObjects, objectsOnTomB);
        EXPECT_EQ (track (a).ownDelayObjects, 1);
        EXPECT_EQ (track (a).trackValueObjects, 0);

        // A second regroup counts afresh.
        regroupNow();
        EXPECT_EQ (track (m).trackValueObjects, objectsOnTomB);
    }
}

} // namespace
} // namespace kvn::test
