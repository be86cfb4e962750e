#include "RegroupTestSupport.h"

namespace kvn::test
{
namespace
{
/** A drum kit in one hand group: the overhead is the reference, every other
    track a close microphone. Every pair's correlation follows the hi-hat's
    bleed, which every microphone hears; only the pairs measured on each close
    microphone's own hits know where its own drum arrives. */
class OwnHitLinks : public RegroupFixture
{
public:
    int member (const juce::String& name)
    {
        const int t = addTrack (name, 0);
        objectOf[t] = &addObject (t, t, name + ".wav");
        return t;
    }

    /** The side of a close microphone m in its pair with u: u hears m's
        own hits `laterBy` samples after m does. */
    static OwnHitSide closeSide (double laterBy, int polarity = 1)
    {
        OwnHitSide s;
        s.valid = 1;
        s.hits = 60;
        s.polarity = polarity;
        s.lag = laterBy;
        s.peakRatio = 4.0;
        s.prominenceDb = 35.0;
        // A microphone that hears an instrument follows most of what it
        // holds around that instrument's hits.
        s.heardDb = 2.0;
        s.weightedHz = 200.0;
        return s;
    }

    /** A side of m whose peak barely stands above its neighbours: a
        ringing blend (a tom's body, a cymbal's wash) that decides nothing. */
    static OwnHitSide unsureSide (double laterBy, double weightedHz)
    {
        auto s = closeSide (laterBy);
        s.peakRatio = 1.01;
        s.weightedHz = weightedHz;
        return s;
    }

    /** The side of m measured on its hits heard latest: a cymbal's attack
        found up high (around 10 kHz), which u hears `laterBy` samples after
        m does. */
    static OwnHitSide cymbalUpHigh (double laterBy)
    {
        auto s = closeSide (laterBy);
        s.weightedHz = 10000.0;
        s.prominenceDb = 30.0;
        return s;
    }

    /** The sides of a pair (a, b) measured on the hits heard latest where
        only b's were measured, a cymbal's attack up high that a hears at
        `aAgainstB` samples, unsurely (none where 0). */
    static OwnHitPair latestOfSecondOnly (double aAgainstB)
    {
        return aAgainstB != 0.0 ? OwnHitPair{ {}, unsureSide (aAgainstB, 9000.0) } : OwnHitPair{};
    }

    /** A direct pair measured on `windows` windows, `strongWindows` of them
        confident, their lags within `spread` samples of each other. */
    static RobustResult windowedCell (double lag, double sim, double sharp, int windows, int strongWindows, double spread)
    {
        auto r = cell (lag, sim, sharp);
        r.windows = windows;
        r.strongWindows = strongWindows;
        r.lagSpread = spread;
        return r;
    }

    /** Caches the object pair (a, b) with the cell r and own-hit sides on
        each (empty sides where not given), and those measured on the hits
        the other hears latest, and sets the track pair to r. */
    void measured (int a, int b, const RobustResult& r, const OwnHitSide& onA = {}, const OwnHitSide& onB = {},
                   const OwnHitPair& latest = {})
    {
        AlignmentEngine::CacheEntry entry{ r, {}, {}, OwnHitPair{ onA, onB }, latest, {} };
        {
            const juce::ScopedLock lock (engine.pairCacheLock);
            engine.pairCache[fullPairKey (*objectOf[a], *objectOf[b])] = entry;
            engine.pairCache[fullPairKey (*objectOf[b], *objectOf[a])] = mirrorCacheEntry (entry);
        }
        setPair (a, b, r);
    }

    /** The full measurements of the object pair (a, b), in both orders,
        gave way to coarse ones during the pass: they are kept as earlier
        measurements only. Takes pairCacheLock. */
    void gaveWay (int a, int b)
    {
        const juce::ScopedLock lock (engine.pairCacheLock);
        for (const auto& key : { fullPairKey (*objectOf[a], *objectOf[b]), fullPairKey (*objectOf[b], *objectOf[a]) })
        {
            engine.earlierPairCache[key] = engine.pairCache.at (key);
            engine.pairCache.erase (key);
        }
        ++engine.pairCacheEdits;
    }

    /** Starts a case of a table afresh with the overhead as the hand
        reference; the names carry the suffix (the log says a line once per
        engine). Returns the overhead. */
    int freshCase (const juce::String& suffix)
    {
        clearModel();
        objectOf.clear();
        const int overhead = member ("Overhead" + suffix);
        track (overhead).settings.handReference = true;
        return overhead;
    }

    /** The conditioned measurement the last regroup asked for t, or null. */
    const ConditionedRequest* conditionedRequestOf (int t) const
    {
        for (const auto& r : engine.conditionedLinks.requests)
            if (r.track == trackKey (t))
                return &r;
        return nullptr;
    }

    std::map<int, SourceRecord*> objectOf;
};

// The correlation of every pair sits on the hi-hat's arrival difference; a
// close microphone is linked by the lag of its own hits, with their polarity,
// and the log says which instrument decided.
TEST_F (OwnHitLinks, CloseMicrophonesAreLinkedByTheirOwnInstrument)
{
    const int overhead = member ("Overhead");
    track (overhead).settings.handReference = true;
    const int kick = member ("Kick");
    const int snare = member ("Snare");

    // Hi-hat arrivals: overhead 100, kick 167.35, snare 140 (samples).
    measured (overhead, kick, cell (67.35, 0.46, 29.0), {}, closeSide (204.62));
    measured (overhead, snare, cell (40.0, 0.5, 25.0, 1), {}, closeSide (180.33, -1));
    measured (kick, snare, cell (-27.35, 0.4, 20.0), closeSide (30.0), closeSide (20.0));
    regroupNow();

    struct Expect
    {
        int t;
        double delay;
        int polarity;
    };
    for (const auto& e : { Expect{ kick, -204.62, 1 }, Expect{ snare, -180.33, -1 } })
    {
        SCOPED_TRACE (track (e.t).name.toStdString());
        EXPECT_NEAR (track (e.t).shift, e.delay, 1e-6);
        EXPECT_EQ (track (e.t).polarity, e.polarity);
        EXPECT_GE (logCount (("   own hits: '" + track (e.t).name + "' linked to 'Overhead' by its own instrument").toStdString()), 1u);
        EXPECT_GE (logCount (("   own hits: '" + track (e.t).name + "' is a close microphone").toStdString()), 1u);
        EXPECT_TRUE (track (e.t).closeMicrophone);
    }
    EXPECT_EQ (logCount ("   own hits: 'Overhead' is a close microphone"), 0u);
    EXPECT_FALSE (track (overhead).closeMicrophone);
}

// Without own-hit measurements (an archive from before them) the links stay
// where the correlation put them.
TEST_F (OwnHitLinks, PairsWithoutOwnHitsKeepTheirCorrelation)
{
    const int overhead = member ("Overhead");
    track (overhead).settings.handReference = true;
    const int kick = member ("Kick");
    measured (overhead, kick, cell (67.35, 0.46, 29.0));
    regroupNow();
    EXPECT_NEAR (track (kick).shift, 67.35, 1e-6);
    EXPECT_EQ (logCount ("   own hits:"), 0u);
}

// Snare top hangs on tom 1 in the tree (their pair is the most similar); the
// path through it lands 17.6 samples from the snare's direct pair measured on
// its own hits, which the 64-sample tree check lets stand. The own-hit pair
// wins and the snare hangs on the reference directly.
TEST_F (OwnHitLinks, ATreePathDoesNotOverrideTheOwnInstrumentsDirectPair)
{
    const int overhead = member ("Overhead");
    track (overhead).settings.handReference = true;
    const int tom = member ("Tom 1");
    const int snare = member ("Snare top");

    measured (overhead, tom, cell (-150.0, 0.7, 25.0), {}, closeSide (150.0));
    measured (overhead, snare, cell (-180.60, 0.4, 20.0), {}, closeSide (180.60));
    measured (tom, snare, cell (-13.02, 0.8, 30.0), closeSide (-13.02), closeSide (13.02));
    regroupNow();

    EXPECT_EQ (logCount ("   tree: 'Snare top' path via 'Tom 1' = -163.02 smp contradicts its direct pair on its own hits (-180.60 smp) "
                         "-> hangs on the reference directly"),
               1u);
    EXPECT_NEAR (track (snare).shift, -180.60, 1e-6);
    EXPECT_NEAR (track (tom).shift, -150.0, 1e-6);
}

// The same, where the snare's full measurement with the reference gave way
// to a coarse one during the pass (its correlation was weaker): the pair's
// own hits survive only as that earlier measurement's, and still say the
// path through tom 1 is not where the reference hears the snare. Where they
// peak barely above their neighbours they back nothing, and the path stands.
TEST_F (OwnHitLinks, ATreePathDoesNotOverrideTheOwnHitsOfADirectPairThatGaveWay)
{
    struct Case
    {
        const char* what;
        double peakRatio; ///< of the snare's own hits in the pair that gave way
        double shift;
    };
    const Case cases[] = {
        { "they peak clearly", 4.0, -180.60 },
        { "they peak barely above their neighbours", 1.06, -163.02 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const int overhead = freshCase (suffix);
        const int tom = member ("Tom 1" + suffix);
        const int snare = member ("Snare top" + suffix);

        auto snareHits = closeSide (180.60);
        snareHits.peakRatio = c.peakRatio;
        snareHits.lobeRatio = 1.7f;
        snareHits.weightedHz = 3000.0;
        // Tom 1 hears the snare weaker than snare top does: snare top is a
        // close microphone by that pair whatever happened to the other.
        auto tomHearsSnare = closeSide (-13.02);
        tomHearsSnare.prominenceDb = 20.0;
        measured (overhead, tom, cell (-150.0, 0.7, 25.0), {}, closeSide (150.0));
        measured (overhead, snare, cell (-180.60, 0.4, 20.0), {}, snareHits);
        measured (tom, snare, cell (-13.02, 0.8, 30.0), tomHearsSnare, closeSide (13.02));
        gaveWay (overhead, snare);
        regroupNow();

        EXPECT_TRUE (track (snare).closeMicrophone);
        EXPECT_NEAR (track (snare).shift, c.shift, 1e-6);
        EXPECT_NEAR (track (tom).shift, -150.0, 1e-6);
    }
}

// Tom 1 hangs on the right overhead by the hi-hat both hear; its own hits
// contradict that path and it hangs on the reference directly. Snare top hung
// on tom 1 by the snare's bleed in the tom microphone (their most similar
// pair), which agreed with tom 1's old path: through tom 1's own link it
// would land 13.4 samples from its direct pair, which the 64-sample tree
// check lets stand. It hangs on the reference directly instead.
TEST_F (OwnHitLinks, ATrackThatHungOnAContradictedCloseMicrophoneHangsOnTheReference)
{
    const int overhead = member ("Overhead");
    track (overhead).settings.handReference = true;
    const int right = member ("Overhead R");
    const int tom = member ("Tom 1");
    const int snare = member ("Snare top");

    measured (overhead, right, cell (-89.4, 0.8, 30.0));
    measured (overhead, tom, cell (-103.5, 0.5, 25.0), {}, closeSide (135.35));
    measured (overhead, snare, cell (-172.52, 0.47, 33.0));
    measured (right, tom, cell (-14.1, 0.9, 40.0));
    measured (right, snare, cell (-83.1, 0.3, 15.0));
    measured (tom, snare, cell (-50.55, 0.85, 35.0));
    regroupNow();

    EXPECT_NEAR (track (tom).shift, -135.35, 1e-6);
    EXPECT_NEAR (track (snare).shift, -172.52, 1e-6);
}

/** The side of a second, farther microphone of an instrument in its pair
    with the instrument's close microphone: its loudest hits are that
    instrument, which the close microphone hears earlier; measured on a
    kick's boom alone, its lag is rough and not sure. */
OwnHitSide secondMicrophoneSide (double earlierBy, double prominenceDb = 30.0, double peakRatio = 1.0)
{
    auto s = OwnHitLinks::closeSide (-earlierBy);
    s.prominenceDb = prominenceDb;
    s.peakRatio = peakRatio;
    s.weightedHz = 71.0;
    return s;
}

/** A conditioned link of a track at `reached` samples against its
    reference whose separated curve (every other close track's bleed taken
    out) stands more than twice as strong at `later`: the track's own sound
    is there. */
std::shared_ptr<MeasuredConditionedLink> ownSoundStandsLater (double reached, double later)
{
    auto link = std::make_shared<MeasuredConditionedLink>();
    const auto at = [] (const ConditionedCorrelation::Curves& c, double lag)
    { return (size_t) std::llround ((lag + c.maxLagSamples) * c.oversample); };
    for (auto* c : { &link->curves, &link->separated })
    {
        c->frames = c == &link->curves ? 200 : 40;
        const auto points = (size_t) (2 * c->maxLagSamples * c->oversample + 1);
        c->plain.assign (points, 0.0f);
        c->conditioned.assign (points, 0.0f);
        c->plain[at (*c, reached)] = 1.0f;
        c->conditioned[at (*c, reached)] = c == &link->curves ? 0.8f : 0.2f;
    }
    link->separated.conditioned[at (link->separated, later)] = 0.45f;
    return link;
}

/** Kick in and kick out under the overhead, the hand reference: kick out
    hears the snare louder than the kick above its boom, so its correlation
    with the overhead sits on the snare's arrival (-51.03). Its own hits are
    the kick, which kick in hears 68.85 samples earlier (its boom alone gives
    that roughly, not surely); kick in's own hits give the kick 197.22
    samples later at the overhead and 65.58 later at kick out. */
struct KickInAndOut
{
    int overhead, kickIn, kickOut;

    explicit KickInAndOut (OwnHitLinks& f)
        : overhead (f.member ("Overhead"))
        , kickIn (f.member ("Kick in"))
        , kickOut (f.member ("Kick out"))
    {
        f.track (overhead).settings.handReference = true;
        f.measured (overhead, kickIn, cell (-197.22, 0.41, 37.0), {}, OwnHitLinks::closeSide (197.22));
        f.measured (overhead, kickOut, cell (-51.03, 0.55, 58.9), {}, secondMicrophoneSide (-147.77));
        f.measured (kickIn, kickOut, cell (65.58, 0.84, 45.0), OwnHitLinks::closeSide (65.58), secondMicrophoneSide (68.85));
    }
};

/** A fresh case (its names carry the suffix) of kick in and kick out under
    the overhead, its hand reference. */
struct KickMicrophones
{
    int overhead, kickIn, kickOut;

    KickMicrophones (OwnHitLinks& f, const juce::String& suffix)
        : overhead (f.freshCase (suffix))
        , kickIn (f.member ("Kick in" + suffix))
        , kickOut (f.member ("Kick out" + suffix))
    {
    }
};

// Kick out's direct pair with the overhead, on the snare's arrival, is
// confident; still it hangs on kick in, whose own hits give both steps of
// the path.
TEST_F (OwnHitLinks, ASecondMicrophoneOfAnInstrumentIsMeasuredThroughItsCloseMicrophone)
{
    const KickInAndOut kit (*this);
    const int kickIn = kit.kickIn, kickOut = kit.kickOut;
    regroupNow();

    EXPECT_EQ (logCount ("   tree: 'Kick out' hangs on 'Kick in', the close microphone of the instrument its own hits are"), 1u);
    EXPECT_NEAR (track (kickOut).shift, -197.22 + 65.58, 1e-6);
    EXPECT_EQ (track (kickOut).polarity, 1);
    EXPECT_NEAR (track (kickIn).shift, -197.22, 1e-6);
}

// A hi-hat microphone hears the snare loudest, through the wash that keeps
// its floor up (its hits stand 26 dB above it): it hangs on snare top by its
// own hits, not as a second microphone of the snare. The path says only
// which instrument it hears loudest, and the separated correlation (every
// other close track's bleed taken out) judges it as it judges a track that
// hangs on the reference. Its curve, twice as strong 100 samples later than
// the lag reached (232), moves it.
TEST_F (OwnHitLinks, ATrackHungOnAnotherMicrophoneByItsOwnHitsIsStillMovedByItsSeparatedCorrelation)
{
    const int overhead = freshCase ("");
    const int snare = member ("Snare top");
    const int hihat = member ("Hi-hat");
    measured (overhead, snare, cell (-197.22, 0.41, 37.0), {}, closeSide (197.22));
    measured (overhead, hihat, cell (-51.03, 0.55, 58.9), {}, secondMicrophoneSide (-147.77, 26.0));
    measured (snare, hihat, cell (65.58, 0.84, 45.0), closeSide (65.58), secondMicrophoneSide (68.85, 26.0));
    regroupNow();
    ASSERT_EQ (logCount ("   tree: 'Hi-hat' hangs on 'Snare top', the close microphone of the instrument its own hits are"), 1u);
    const double reached = 197.22 - 65.58;
    const auto* asked = conditionedRequestOf (hihat);
    ASSERT_NE (asked, nullptr);

    engine.conditionedLinks.curves[asked->key] = ownSoundStandsLater (reached, 232.0);
    regroupNow();
    EXPECT_NEAR (track (hihat).shift, -232.0, 1e-6);
}

// The overhead's lows are cut (a high-pass): the phase of the kick's boom
// turns there, and neither kick microphone's own hits give it a sure lag.
// Their correlations with it sit on the snare's bleed (-102.2 and -89.4),
// the tree hangs kick in on kick out, whose pair with the overhead is the
// stronger, and kick out is no close microphone of its own. Their pair,
// measured on kick in's hits, holds the kick (67.52): kick in is turned
// round onto the overhead and kick out hangs on it. When kick in's own
// sound is found later once the other close tracks are taken out (186),
// kick out goes with it, and no measurement of what the others explain of
// kick out is asked for: kick in is among them and explains the kick.
TEST_F (OwnHitLinks, ASecondMicrophoneOfADrumFollowsTheDrumsCloseMicrophoneWhereNeitherHasOwnHitsAtTheOverhead)
{
    const int overhead = freshCase ("");
    const int snare = member ("Snare top");
    const int kickIn = member ("Kick in");
    const int kickOut = member ("Kick out");

    auto kickInHits = closeSide (67.52);
    kickInHits.prominenceDb = 51.4;
    measured (overhead, snare, cell (-102.2, 0.5, 30.0), {}, closeSide (102.2));
    measured (overhead, kickIn, cell (-102.2, 0.25, 20.0), {}, unsureSide (-268.8, 60.0));
    measured (overhead, kickOut, cell (-89.4, 0.43, 20.0), {}, secondMicrophoneSide (-147.77, 34.5));
    measured (kickIn, kickOut, cell (67.52, 0.83, 35.0), kickInHits, secondMicrophoneSide (69.35, 34.5));
    regroupNow();

    EXPECT_EQ (logCount ("   tree: 'Kick out' hangs on 'Kick in', the close microphone of its drum, which hears its loudest hits first"), 1u);
    EXPECT_NEAR (track (kickIn).shift, -102.2, 1e-6);
    EXPECT_NEAR (track (kickOut).shift, -102.2 + 67.52, 1e-6);

    EXPECT_EQ (conditionedRequestOf (kickOut), nullptr);
    const auto* asked = conditionedRequestOf (kickIn);
    ASSERT_NE (asked, nullptr);
    engine.conditionedLinks.curves[asked->key] = ownSoundStandsLater (102.2, 186.0);
    regroupNow();
    EXPECT_NEAR (track (kickIn).shift, -186.0, 1e-6);
    EXPECT_NEAR (track (kickOut).shift, -186.0 + 67.52, 1e-6);
    EXPECT_EQ (track (kickOut).polarity, 1);
    EXPECT_NEAR (track (snare).shift, -102.2, 1e-6);
}

// Snare bottom's correlation with the overhead follows the hi-hat's bleed
// (-104.77), and stands a little stronger than snare top's.
// Neither snare microphone's hits give a lag at the other, nor at the
// overhead (both stand far above their floors), yet their pair follows
// nearly everything either holds, snare top hearing the drum 11.4 samples
// first, inverted: snare bottom hangs on snare top, which hangs on the
// reference, and takes its step and polarity from that pair.
TEST_F (OwnHitLinks, ASecondMicrophoneOfADrumFollowsTheDrumsCloseMicrophoneWhereNeitherHearsTheOthersHits)
{
    // Hits found on each side, none at a lag the other hears them at.
    OwnHitSide topHits, bottomHits;
    topHits.hits = 82;
    topHits.prominenceDb = 49.1;
    bottomHits.hits = 128;
    bottomHits.prominenceDb = 42.1;

    struct Case
    {
        juce::String suffix;
        double pairLag;  ///< snare bottom against snare top
        bool sameDrum;
    };
    // A microphone that hears the drum more than the span of one drum after
    // another is no second microphone of it, however alike the two are.
    for (const Case& c : { Case{ "", 11.40, true }, Case{ " far", 160.0, false } })
    {
        const int overhead = freshCase (c.suffix);
        const int kickIn = member ("Kick in" + c.suffix);
        const int snareTop = member ("Snare top" + c.suffix);
        const int snareBottom = member ("Snare bottom" + c.suffix);
        measured (overhead, kickIn, cell (-177.24, 0.4, 16.6), {}, closeSide (177.24));
        measured (overhead, snareTop, windowedCell (-163.15, 0.52, 27.1, 22, 22, 0.05));
        measured (overhead, snareBottom, windowedCell (-104.77, 0.56, 11.6, 22, 22, 0.11));
        measured (snareTop, snareBottom, cell (c.pairLag, 0.88, 81.7, -1), topHits, bottomHits);
        regroupNow();

        const auto hung = "   tree: 'Snare bottom" + c.suffix + "' hangs on 'Snare top" + c.suffix
                          + "', the close microphone of its drum, which hears its loudest hits first";
        EXPECT_EQ (logCount (hung.toStdString()), c.sameDrum ? 1u : 0u) << c.suffix;
        EXPECT_NEAR (track (snareTop).shift, -163.15, 1e-6) << c.suffix;
        EXPECT_NEAR (track (snareBottom).shift, c.sameDrum ? -163.15 + 11.40 : -104.77, 1e-6) << c.suffix;
        EXPECT_EQ (track (snareBottom).polarity, c.sameDrum ? -1 : 1) << c.suffix;
        if (c.sameDrum)
        {
            EXPECT_EQ (conditionedRequestOf (snareBottom), nullptr);
        }
        EXPECT_NEAR (track (kickIn).shift, -177.24, 1e-6) << c.suffix;
    }
}

// Snare bottom's loudest hits are the kick's boom: they give no sure lag
// with any track, and the one they give with a tambourine microphone roughly
// mirrors that close microphone's own (-545.31 against 429.37). Its hits
// heard latest, the snare's, mirror snare top's within a sample, inverted,
// and their pair follows nearly everything there: it hangs on snare top, not
// on the tambourine.
TEST_F (OwnHitLinks, ASecondMicrophoneWhoseLoudestHitsGiveNoLagIsMeasuredThroughItsCloseMicrophoneByItsLatestHits)
{
    const int overhead = freshCase ("");
    const int snareTop = member ("Snare top");
    const int snareBottom = member ("Snare bottom");
    const int tambourine = member ("Tambourine");

    auto boom = secondMicrophoneSide (545.31, 31.8);
    boom.weightedHz = 53.0;
    auto snareHeardLatest = closeSide (-8.16, -1);
    snareHeardLatest.prominenceDb = 31.5;
    snareHeardLatest.standsOut = 1;
    snareHeardLatest.peakRatio = 1.03;
    auto tambourineHits = closeSide (429.37);
    tambourineHits.prominenceDb = 42.4;
    auto snareHits = closeSide (8.25, -1);
    snareHits.prominenceDb = 41.2;

    measured (overhead, snareTop, cell (-192.89, 0.5, 30.0), {}, closeSide (192.89));
    measured (overhead, tambourine, cell (-376.66, 0.3, 15.0), {}, closeSide (376.66));
    measured (overhead, snareBottom, cell (52.69, 0.18, 8.5), {}, secondMicrophoneSide (-177.7, 31.8));
    measured (snareTop, snareBottom, cell (8.25, 0.92, 106.0, -1), snareHits, secondMicrophoneSide (879.33, 31.8),
              OwnHitPair{ {}, snareHeardLatest });
    measured (tambourine, snareBottom, cell (-429.37, 0.3, 20.0), tambourineHits, boom);
    measured (snareTop, tambourine, cell (183.77, 0.2, 15.0));
    regroupNow();

    EXPECT_EQ (logCount ("   tree: 'Snare bottom' hangs on 'Snare top', the close microphone of the instrument its own hits are"), 1u);
    EXPECT_EQ (logCount ("   tree: 'Snare bottom' hangs on 'Tambourine', the close microphone of the instrument its own hits are"), 0u);
    EXPECT_NEAR (track (snareBottom).shift, -192.89 + 8.25, 1e-6);
    EXPECT_EQ (track (snareBottom).polarity, -1);
    // The group's low-end check leaves that polarity as the pair measured it.
    EXPECT_TRUE (track (snareBottom).hungOnOwnInstrument);
    EXPECT_FALSE (track (tambourine).hungOnOwnInstrument);
}

// Kick in's loudest hits give the overhead a neighbouring cycle of the kick,
// unsure; its hits that stand out give the kick's arrival surely. Kick out
// is no close microphone of its own: its loudest hits are kick in's
// instrument, and it hangs on kick in by their pair of one source. Kick in
// is measured on its hits that stand out although that pair follows nearly
// everything at their lag, and kick out follows it there: its path steps
// from kick in by the place kick in's own hits give it, not by kick in's
// correlation with the overhead, which sits on the snare's bleed.
TEST_F (OwnHitLinks, ACloseMicrophoneMovedByItsHitsThatStandOutTakesItsSecondMicrophoneAlong)
{
    const int overhead = freshCase ("");
    const int snare = member ("Snare top");
    const int kickIn = member ("Kick in");
    const int kickOut = member ("Kick out");

    const auto side = [] (double lag, double prominenceDb)
    {
        auto s = closeSide (lag);
        s.prominenceDb = prominenceDb;
        return s;
    };
    auto neighbouringCycle = side (218.36, 52.0);
    neighbouringCycle.peakRatio = 1.03;
    neighbouringCycle.lobeRatio = 1.67f;
    auto standingOut = side (209.18, 52.5);
    standingOut.standsOut = 1;
    standingOut.hitsAgree = 1;
    auto kickOutStandingOut = side (44.39, 51.1);
    kickOutStandingOut.standsOut = 1;
    kickOutStandingOut.hitsAgree = 1;

    measured (overhead, snare, cell (-197.54, 0.5, 30.0), side (-197.54, 20.0), closeSide (197.54));
    measured (overhead, kickIn, cell (-132.0, 0.37, 20.0), side (-132.0, 20.0), neighbouringCycle, OwnHitPair{ {}, standingOut });
    measured (overhead, kickOut, cell (-95.13, 0.47, 20.0), side (-95.13, 20.0), secondMicrophoneSide (-180.75, 39.8));
    measured (snare, kickIn, cell (-65.9, 0.4, 25.0), side (65.89, 40.7), side (60.94, 52.0));
    measured (snare, kickOut, cell (-23.6, 0.3, 20.0), side (102.28, 40.7), secondMicrophoneSide (-23.56, 39.8));
    measured (kickIn, kickOut, cell (44.41, 0.886, 33.4), side (44.41, 52.0), secondMicrophoneSide (47.28, 39.8),
              OwnHitPair{ kickOutStandingOut, {} });
    regroupNow();

    EXPECT_EQ (logCount ("   own hits: 'Kick in' is a close microphone: it is measured on its hits that stand above all else it hears"),
               1u);
    EXPECT_NEAR (track (kickIn).shift, -209.18, 1e-6);
    EXPECT_NEAR (track (kickOut).shift, -209.18 + 44.41, 1e-6);
    EXPECT_NEAR (track (snare).shift, -197.54, 1e-6);
}

// The same, where kick in's own correlation with the overhead follows another
// instrument's bleed (-122.40) and only its own hits link it (-198.82): kick
// out, hung on kick in by the kick both share, follows the link kick in is
// given, not the correlation that link replaced.
TEST_F (OwnHitLinks, ATrackHungOnACloseMicrophoneFollowsThatMicrophonesOwnHitLink)
{
    const int overhead = member ("Overhead");
    track (overhead).settings.handReference = true;
    const int kickIn = member ("Kick in");
    const int kickOut = member ("Kick out");

    measured (overhead, kickIn, cell (-122.40, 0.41, 37.0), {}, closeSide (198.82));
    measured (overhead, kickOut, cell (-51.03, 0.55, 58.9), {}, secondMicrophoneSide (-127.52));
    measured (kickIn, kickOut, cell (71.30, 0.84, 45.0), closeSide (71.30), secondMicrophoneSide (68.85));
    regroupNow();

    EXPECT_EQ (logCount ("   tree: 'Kick out' hangs on 'Kick in', the close microphone of the instrument its own hits are"), 1u);
    EXPECT_NEAR (track (kickIn).shift, -198.82, 1e-6);
    EXPECT_NEAR (track (kickOut).shift, -198.82 + 71.30, 1e-6);
    EXPECT_EQ (track (kickOut).polarity, 1);
}

// A hi-hat's hit windows hold the snare too, which snare top hears loudest
// there: on the hi-hat's hits, that pair gives the snare (68.57 samples,
// as snare top's own hits do), while with the overhead they give the
// hi-hat's own arrival surely (189.17, agreeing with the correlation). The
// hi-hat is not hung on snare top, whose path (203.47 - 68.58) says 134.89.
TEST_F (OwnHitLinks, ATrackWhoseOwnHitsReachTheReferenceOtherwiseIsNotHungOnAnotherInstrument)
{
    const int overhead = member ("Overhead");
    track (overhead).settings.handReference = true;
    const int snare = member ("Snare top");
    const int hihat = member ("Hi-hat");

    auto overheadHits = closeSide (-133.24);
    overheadHits.prominenceDb = 32.0;
    auto hihatHits = closeSide (189.17);
    hihatHits.prominenceDb = 31.0;
    measured (overhead, snare, cell (-203.47, 0.6, 40.0), {}, closeSide (203.47));
    measured (overhead, hihat, cell (-189.2, 0.5, 30.0), overheadHits, hihatHits);
    measured (snare, hihat, cell (68.58, 0.5, 30.0), closeSide (68.58), secondMicrophoneSide (68.57, 30.0, 1.65));
    regroupNow();

    EXPECT_EQ (logCount ("   tree: 'Hi-hat' hangs on"), 0u);
    EXPECT_NEAR (track (hihat).shift, -189.2, 0.05);
    EXPECT_NEAR (track (snare).shift, -203.47, 1e-6);
}

/** A kit whose kick out hears the snare louder than the kick above its
    boom: its own hits give the snare's arrival against the overhead surely
    (-97.58), as snare top's own hits measure the snare at kick out. Kick
    in's own hits give its kick (-221.17) and kick out 52.26 samples later. */
struct KickOutHearingTheSnare
{
    int overhead, kickIn, kickOut, snare, tom;

    explicit KickOutHearingTheSnare (OwnHitLinks& f)
        : overhead (f.member ("Overhead"))
        , kickIn (f.member ("Kick in"))
        , kickOut (f.member ("Kick out"))
        , snare (f.member ("Snare top"))
        , tom (f.member ("Tom 2"))
    {
        f.track (overhead).settings.handReference = true;
        f.measured (overhead, kickIn, cell (-221.17, 0.41, 37.0), {}, OwnHitLinks::closeSide (221.17));
        f.measured (overhead, snare, cell (-192.37, 0.6, 40.0), {}, OwnHitLinks::closeSide (192.37));
        f.measured (overhead, kickOut, cell (-97.58, 0.55, 58.9), {}, secondMicrophoneSide (-97.63, 30.0, 2.6));
        // Snare top hears the snare 94.74 samples before kick out does.
        f.measured (snare, kickOut, cell (94.74, 0.5, 30.0), OwnHitLinks::closeSide (94.74), secondMicrophoneSide (94.74));
        f.measured (kickIn, kickOut, cell (52.26, 0.84, 45.0), OwnHitLinks::closeSide (52.26), secondMicrophoneSide (33.93, 30.0, 1.32));
    }
};

// Kick out's own hits hold the snare as well, and with the overhead they
// give the snare's arrival surely: that link is the snare's arrival at kick
// out against the overhead, as snare top's own hits measure it, so it is
// doubted, and kick out hangs on kick in. A tom whose own hits are partly
// the kick (kick in hears them earlier) but whose own link is its own drum
// keeps that link.
TEST_F (OwnHitLinks, ALinkThatIsAnotherInstrumentsArrivalIsDoubted)
{
    const KickOutHearingTheSnare kit (*this);
    const int kickIn = kit.kickIn, kickOut = kit.kickOut, tom = kit.tom;
    measured (kit.overhead, tom, cell (-183.41, 0.5, 30.0), {}, closeSide (183.41));
    measured (kickIn, tom, cell (71.56, 0.5, 30.0), closeSide (71.56), secondMicrophoneSide (71.38, 30.0, 1.66));
    regroupNow();

    EXPECT_EQ (
        logCount ("   own hits: the link of 'Kick out' to 'Overhead' is the arrival of the instrument of 'Snare top' (bleed) -> doubted"),
        1u);
    EXPECT_NEAR (track (kickOut).shift, -221.17 + 52.26, 1e-6);
    EXPECT_NEAR (track (tom).shift, -183.41, 1e-6);
    EXPECT_EQ (logCount ("   tree: 'Tom 2' hangs on"), 0u);
}

// The same kit with a snare bottom: kick out's own hits are the snare there
// too, and snare bottom's own hits mirror them exactly. Hanging kick out on
// snare bottom would give it the snare's arrival again, the link that was
// doubted: it hangs on kick in.
TEST_F (OwnHitLinks, ADoubtedLinkIsNotTakenAgainThroughASecondMicrophoneOfTheBleedsInstrument)
{
    const KickOutHearingTheSnare kit (*this);
    const int bottom = member ("Snare bottom");
    const auto inverted = [] (OwnHitSide side)
    {
        side.polarity = -1;
        return side;
    };
    measured (kit.overhead, bottom, cell (-188.37, 0.55, 40.0), {}, closeSide (188.37, -1));
    measured (kit.snare, bottom, cell (4.0, 0.9, 60.0), closeSide (4.0, -1), inverted (secondMicrophoneSide (4.0)));
    // Snare bottom hears the snare 90.79 samples before kick out does.
    measured (bottom, kit.kickOut, cell (90.79, 0.6, 40.0), closeSide (90.79, -1), inverted (secondMicrophoneSide (90.79)));
    regroupNow();

    EXPECT_EQ (logCount ("   tree: 'Kick out' hangs on 'Snare bottom'"), 0u);
    EXPECT_EQ (logCount ("   tree: 'Kick out' hangs on 'Kick in', the close microphone of the instrument its own hits are"), 1u);
    EXPECT_NEAR (track (kit.kickOut).shift, -221.17 + 52.26, 1e-6);
}

// A guitar's DI and its amplifier's microphone are both close microphones:
// the overhead hears each one's hits later and weaker. The amplifier's own
// hits reach the overhead as the DI's do, less the amplifier's 105.70
// samples behind the DI: the arrival of the DI's instrument, which is the
// amplifier's own (their pair follows nearly everything there). Its link
// is not doubted as bleed, so it does not hang on a tambourine microphone
// whose hits and the amplifier's mirror each other.
TEST_F (OwnHitLinks, TwoCloseMicrophonesOfOneSourceDoNotTakeEachOthersInstrumentForBleed)
{
    const int overhead = member ("Overhead");
    track (overhead).settings.handReference = true;
    const int di = member ("Guitar DI");
    const int amp = member ("Guitar amp");
    const int tambourine = member ("Tambourine");

    measured (overhead, di, cell (-441.04, 0.54, 36.3), {}, closeSide (441.04));
    measured (overhead, amp, cell (-335.34, 0.47, 32.8), {}, closeSide (335.34));
    measured (overhead, tambourine, cell (-400.0, 0.4, 25.0), {}, closeSide (400.0));
    measured (di, amp, cell (105.70, 0.98, 114.1), closeSide (105.70), secondMicrophoneSide (105.70, 28.0, 4.0));
    measured (tambourine, amp, cell (380.0, 0.34, 22.1), closeSide (380.0), secondMicrophoneSide (380.0));
    measured (di, tambourine, cell (41.0, 0.2, 10.0));
    regroupNow();

    EXPECT_EQ (logCount ("is the arrival of the instrument of 'Guitar DI' (bleed) -> doubted"), 0u);
    EXPECT_EQ (logCount ("   tree: 'Guitar amp' hangs on 'Tambourine'"), 0u);
    EXPECT_NEAR (track (amp).shift, -335.34, 1e-6);
    EXPECT_NEAR (track (di).shift, -441.04, 1e-6);
    EXPECT_TRUE (track (amp).closeMicrophone);
}

// Kick out follows the snare top's snare nearly as closely as a DI follows
// its amplifier (0.80, at the lag at which it hears the snare top's hits),
// but kick in's kick more closely still: the snare is its bleed, and its
// link at the snare's arrival is doubted as before.
TEST_F (OwnHitLinks, ALinkAtTheArrivalOfAnInstrumentFollowedLessThanAnotherIsStillBleed)
{
    const KickOutHearingTheSnare kit (*this);
    measured (kit.snare, kit.kickOut, cell (94.74, 0.80, 100.0), closeSide (94.74), secondMicrophoneSide (94.74));
    regroupNow();

    EXPECT_EQ (
        logCount ("   own hits: the link of 'Kick out' to 'Overhead' is the arrival of the instrument of 'Snare top' (bleed) -> doubted"),
        1u);
    EXPECT_NEAR (track (kit.kickOut).shift, -221.17 + 52.26, 1e-6);
}

// The same kit with a tom microphone over the kick: it is a close
// microphone, it hears kick out's hits earlier than kick out does, and its
// own hits reach kick out later; their lags mirror each other more closely
// (88.72 against 75.00) than kick out's rough own lag mirrors kick in's
// (52.26 against 33.93). Kick in is the second microphone of kick out's
// instrument: their pair follows nearly everything at the lag of kick in's
// own hits. Kick out hangs on kick in, not on the tom.
TEST_F (OwnHitLinks, ASecondMicrophoneHangsOnTheMicrophoneItsPairOfOneSourceIsWith)
{
    const KickOutHearingTheSnare kit (*this);
    measured (kit.overhead, kit.tom, cell (-183.41, 0.5, 30.0), {}, closeSide (183.41));
    measured (kit.tom, kit.kickOut, cell (60.0, 0.4, 20.0), closeSide (88.72), secondMicrophoneSide (75.0));
    regroupNow();

    EXPECT_TRUE (track (kit.tom).closeMicrophone);
    EXPECT_EQ (logCount ("   tree: 'Kick out' hangs on 'Tom 2'"), 0u);
    EXPECT_EQ (logCount ("   tree: 'Kick out' hangs on 'Kick in', the close microphone of the instrument its own hits are"), 1u);
    EXPECT_NEAR (track (kit.kickOut).shift, -221.17 + 52.26, 1e-6);
    EXPECT_NEAR (track (kit.tom).shift, -183.41, 1e-6);
}

// Kick out hangs on kick in for the same reason, while kick in itself hung
// on tom 2 by their most similar pair, a path that contradicts kick in's own
// hits; kick in hangs on the reference directly. Kick out stays on kick in:
// it hung there by the kick both share, not by kick in's old path (measured
// on its hits with snare top alone, its lag looks like the snare's, but that
// is the bleed its link was doubted for).
TEST_F (OwnHitLinks, ASecondMicrophoneStaysOnItsCloseMicrophoneWhenThatOneHangsOnTheReference)
{
    const KickOutHearingTheSnare kit (*this);
    measured (kit.overhead, kit.tom, cell (-183.41, 0.8, 30.0));
    measured (kit.tom, kit.kickIn, cell (-165.48, 0.9, 40.0));
    regroupNow();

    EXPECT_EQ (logCount ("   tree: 'Kick in' path via 'Tom 2' = -348.89 smp contradicts its direct pair on its own hits (-221.17 smp) "
                         "-> hangs on the reference directly"),
               1u);
    EXPECT_NEAR (track (kit.kickIn).shift, -221.17, 1e-6);
    EXPECT_NEAR (track (kit.kickOut).shift, -221.17 + 52.26, 1e-6);
}

// Kick out stands close to the kick as well: its own hits stand almost as
// far above its floor (45.6 dB) as kick in's (50.4 dB), so kick in's hits
// are not "heard weaker" there, yet kick in hears them first and kick out's
// own hits mirror that lag. Kick out hangs on kick in, and its step is the
// lag of kick in's own hits (43.39), not the pair's correlation (35.19),
// which the snare both hear pulls off.
TEST_F (OwnHitLinks, TwoCloseMicrophonesOfOneInstrumentAreChainedByItsHits)
{
    const int overhead = member ("Overhead");
    track (overhead).settings.handReference = true;
    const int kickIn = member ("Kick in");
    const int kickOut = member ("Kick out");

    auto kickInHits = closeSide (43.39);
    kickInHits.prominenceDb = 50.4;
    measured (overhead, kickIn, cell (-217.46, 0.41, 37.0), {}, closeSide (217.46));
    measured (overhead, kickOut, cell (-106.76, 0.5, 30.0), {}, secondMicrophoneSide (-186.83, 45.6));
    measured (kickIn, kickOut, cell (35.19, 0.95, 65.0), kickInHits, secondMicrophoneSide (43.46, 45.6));
    regroupNow();

    EXPECT_EQ (logCount ("   tree: 'Kick out' hangs on 'Kick in', the close microphone of the instrument its own hits are"), 1u);
    EXPECT_NEAR (track (kickOut).shift, -217.46 + 43.39, 1e-6);
    EXPECT_EQ (track (kickOut).polarity, 1);
}

// The tree hangs a bass DI on its amplifier's microphone (their pair, one
// source, is the strongest) and the amplifier on the right overhead, whose
// path is wrong. The DI's own notes contradict that path and it hangs on the
// reference directly; the amplifier follows it by their pair, which is
// stronger than its pair with the right overhead, instead of keeping its
// path.
TEST_F (OwnHitLinks, AWeakerPathTurnsRoundOnAStrongPairWithAContradictedCloseMicrophone)
{
    const int overhead = member ("Overhead");
    track (overhead).settings.handReference = true;
    const int right = member ("Overhead R");
    const int amp = member ("Bass amp");
    const int di = member ("Bass DI");

    measured (overhead, right, cell (-141.8, 0.8, 40.0));
    measured (right, amp, cell (-385.86, 0.7, 30.0));
    measured (amp, di, cell (-134.57, 0.99, 150.0));
    measured (overhead, di, cell (-612.71, 0.6, 30.0), {}, closeSide (612.71));
    measured (overhead, amp, cell (-527.66, 0.3, 10.0));
    regroupNow();

    EXPECT_EQ (logCount ("   tree: 'Bass DI' path via 'Bass amp' = -662.23 smp contradicts its direct pair on its own hits"), 1u);
    EXPECT_EQ (logCount ("   tree: 'Bass amp' hangs on 'Bass DI'"), 1u);
    EXPECT_NEAR (track (di).shift, -612.71, 1e-6);
    EXPECT_NEAR (track (amp).shift, -612.71 + 134.57, 1e-6);
}

// A DI hung through a tom by the bleed both hear, and its amplifier's
// microphone hung on the DI by their pair of one source. The DI's own hits
// contradict its path and it hangs on the reference directly; the amp's path
// through the DI is then where its own hits put it (within a sample), and it
// stays on the DI, whichever of the two the host lists first: judged before
// the DI moved, its path would carry the DI's old one.
TEST_F (OwnHitLinks, ATrackIsJudgedOnThePathOfTheTracksItHangsThroughWhateverTheirOrder)
{
    for (const bool ampFirst : { true, false })
    {
        SCOPED_TRACE (ampFirst ? "amp listed first" : "DI listed first");
        const juce::String suffix = ampFirst ? " a" : " b";
        const int overhead = freshCase (suffix);
        const int tom = member ("Tom 1" + suffix);
        const int amp = ampFirst ? member ("Gtr amp" + suffix) : -1;
        const int di = member ("Gtr DI" + suffix);
        const int ampTrack = ampFirst ? amp : member ("Gtr amp" + suffix);

        measured (overhead, tom, cell (-150.0, 0.7, 25.0), {}, closeSide (150.0));
        measured (tom, di, cell (-10.0, 0.8, 30.0));
        measured (overhead, di, cell (-300.0, 0.3, 10.0), {}, closeSide (300.0));
        // The amp's hits are the DI's notes, which the DI hears first and
        // clearer.
        auto ampHits = closeSide (-50.5);
        ampHits.prominenceDb = 25.0;
        measured (di, ampTrack, cell (-50.5, 0.98, 120.0), closeSide (50.5), ampHits);
        measured (overhead, ampTrack, cell (-350.0, 0.3, 10.0), {}, closeSide (350.0));
        measured (tom, ampTrack, cell (-60.0, 0.5, 20.0));
        regroupNow();

        EXPECT_NEAR (track (di).shift, -300.0, 1e-6);
        EXPECT_NEAR (track (ampTrack).shift, -350.5, 1e-6);
    }
}

// The right overhead hung on kick out by their most similar pair, measured
// on the snare both hear loudest: through kick out's new link (its kick) that
// path would add the kick's arrival to the snare's (-110.61, near enough to
// the direct pair for the tree's own check to let it stand). It hangs on the
// reference directly instead.
TEST_F (OwnHitLinks, ATrackThatHungOnASecondMicrophoneByItsBleedHangsOnTheReference)
{
    const KickInAndOut kit (*this);
    const int overhead = kit.overhead, kickIn = kit.kickIn, kickOut = kit.kickOut;
    const int right = member ("Overhead R");

    measured (kickOut, right, cell (21.03, 0.9, 60.0));
    measured (overhead, right, cell (-80.0, 0.5, 30.0));
    measured (kickIn, right, cell (117.22, 0.3, 20.0));
    regroupNow();

    EXPECT_NEAR (track (kickOut).shift, -197.22 + 65.58, 1e-6);
    EXPECT_NEAR (track (right).shift, -80.0, 1e-6);
}

/** Two overheads and a kick microphone, started afresh with the overhead
    as the hand reference and the names carrying the suffix: kick's own hits
    reach the overhead 197.22 samples later and the right overhead 167
    later, and the kick hears the overheads' own hits (the kit from above,
    17.9 dB over their floor) 103.8 samples before they do. */
struct OverheadsAndKick
{
    int overhead, right, kick;

    OverheadsAndKick (OwnHitLinks& f, const juce::String& suffix)
        : overhead (f.freshCase (suffix))
        , right (f.member ("Overhead R" + suffix))
        , kick (f.member ("Kick" + suffix))
    {
        auto kickHeardEarlier = OwnHitLinks::closeSide (-103.8);
        kickHeardEarlier.prominenceDb = 17.9;
        f.measured (overhead, right, cell (-30.0, 0.8, 30.0));
        f.measured (overhead, kick, cell (-197.22, 0.41, 37.0), kickHeardEarlier, OwnHitLinks::closeSide (197.22));
        f.measured (right, kick, cell (-167.0, 0.41, 37.0), kickHeardEarlier, OwnHitLinks::closeSide (167.0));
    }
};

// Kick out hears the hi-hat's bleed in the overhead best: its direct pair with
// the reference sits confidently on that arrival (-31.82), far from its kick.
// Kick in's own hits link it (-184.53), and kick out follows it by their pair
// of one source (71.20 later, similarity 0.91, where kick in's hits give kick
// out too): both steps of that path are the kick itself, and the direct
// pair's correlation does not take kick out off it. The direct pair decides
// as before where the pair's full measurement gave way to a coarse one (whose
// correlation runs as high for two microphones of different drums), where
// kick in's own hits give kick out elsewhere than the pair's correlation, and
// where the path has the overhead hear the kick before kick out does (a
// DI's hits can give its amplifier at the period of a repeated note, past
// the overhead's arrival).
TEST_F (OwnHitLinks, ASecondMicrophoneStaysOnItsPairOfOneSourceAgainstABleedDirectPair)
{
    struct Case
    {
        const char* suffix;
        bool pairGaveWay;
        double pair, onKickIn;
        double kickOut;
    };
    for (const auto& c :
         { Case{ "", false, 71.20, 71.20, -184.53 + 71.20 }, Case{ " (gave way)", true, 71.20, 71.20, -31.82 },
           Case{ " (own hits elsewhere)", false, 71.20, 60.15, -31.82 }, Case{ " (after the overhead)", false, 271.20, 271.20, -31.82 } })
    {
        SCOPED_TRACE (c.suffix);
        const int overhead = freshCase (c.suffix);
        const int kickIn = member (juce::String ("Kick in") + c.suffix);
        const int kickOut = member (juce::String ("Kick out") + c.suffix);

        measured (overhead, kickIn, cell (-85.42, 0.6, 46.5, -1), {}, closeSide (184.53, -1));
        measured (overhead, kickOut, cell (-31.82, 0.76, 89.5));
        measured (kickIn, kickOut, cell (c.pair, 0.91, 47.5, -1), closeSide (c.onKickIn, -1));
        if (c.pairGaveWay)
            gaveWay (kickIn, kickOut);
        regroupNow();

        EXPECT_NEAR (track (kickIn).shift, -184.53, 1e-6);
        EXPECT_EQ (track (kickIn).polarity, -1);
        EXPECT_NEAR (track (kickOut).shift, c.kickOut, 1e-6);
        EXPECT_EQ (track (kickOut).polarity, 1);
    }
}

// A tambourine played off the kit: the kit's bleed keeps its floor up, so
// its hits stand less than 20 dB above it and no other track's own hits stand
// clearly weaker, but every track that hears its hits surely hears them more
// than a millisecond after it. It is a close microphone and is linked by its
// own hits; a track that some microphone hears earlier (a far microphone),
// one that only one track hears surely, one heard only a little later, or one
// whose hits barely stand above its floor is not. Hits that stand far above
// the track's floor (a hi-hat's, where the overheads hear the hi-hat almost
// as clearly, so not weaker) need every other track to hear them only half a
// millisecond later: a hi-hat microphone is some 30 cm from the snare top.
TEST_F (OwnHitLinks, ATrackThatHearsItsHitsFirstByAWideMarginIsACloseMicrophone)
{
    struct Case
    {
        const char* what;
        double kickLag;         ///< kick against the tambourine on its hits
        double rightLag;        ///< right overhead against the tambourine on its hits
        double othersPeakRatio; ///< of the kick's and the right overhead's lags
        double prominenceDb;
        bool close;
        double overheadsDb = 17.9; ///< the overheads' own hits over their floor
    };
    const Case cases[] = {
        { "heard later by every track", 472.04, 435.04, 3.0, 18.6, true },
        { "the kick hears its hits earlier", -60.0, 435.04, 3.0, 18.6, false },
        { "only one other track hears them surely", 472.04, 435.04, 1.0, 18.6, false },
        { "heard a little later", 472.04, 20.0, 3.0, 18.6, false },
        { "its hits barely stand above its floor", 472.04, 435.04, 3.0, 9.0, false },
        { "heard 0.85 ms later", 472.04, 40.68, 3.0, 18.6, false, 23.0 },
        { "far above its floor, heard 0.85 ms later", 472.04, 40.68, 3.0, 26.7, true, 23.0 },
        { "far above its floor, heard 0.4 ms later", 472.04, 20.0, 3.0, 26.7, false, 23.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const OverheadsAndKick kit (*this, suffix);
        const int overhead = kit.overhead, right = kit.right, kick = kit.kick;
        const int tambourine = member ("Tambourine" + suffix);

        const auto side = [&c] (double lag, double peakRatio = 3.0)
        {
            auto s = closeSide (lag);
            s.prominenceDb = c.prominenceDb;
            s.peakRatio = peakRatio;
            s.lobeRatio = (float) peakRatio;
            return s;
        };
        auto farSide = closeSide (318.0);
        farSide.prominenceDb = c.overheadsDb;

        measured (overhead, tambourine, cell (-220.19, 0.3, 15.0), farSide, side (528.23));
        measured (right, tambourine, cell (-130.0, 0.3, 15.0), farSide, side (c.rightLag, c.othersPeakRatio));
        measured (kick, tambourine, cell (-250.0, 0.3, 15.0), closeSide (331.0), side (c.kickLag, c.othersPeakRatio));
        regroupNow();

        EXPECT_NEAR (track (tambourine).shift, c.close ? -528.23 : -220.19, 1e-6);
        EXPECT_EQ (logCount (("   own hits: 'Tambourine" + suffix + "' is a close microphone (the first to hear its hits").toStdString()),
                   c.close ? 1u : 0u);
        EXPECT_EQ (logCount (("   own hits: 'Overhead" + suffix + "' is a close microphone").toStdString()), 0u);
    }
}

// The full measurements of some of a tambourine's pairs gave way to coarse
// ones, whose correlation was stronger. On its loudest hits those pairs still
// say where the other tracks hear them, where their lag is sure on a clear
// peak: with them every track that hears its hits surely hears them well
// after it, and it is a close microphone; without them one track would be
// left, too few to tell. A lag sure only as a ringing instrument's lobe (a
// peak barely above its neighbours) backs nothing once its measurement gave
// way, and no link is measured on such a pair: where the pair with the
// reference gave way, the tambourine keeps its correlation there.
TEST_F (OwnHitLinks, OwnHitsOfAFullMeasurementThatGaveWayToACoarseOneTellTheFirstToHearItsHits)
{
    struct Case
    {
        const char* what;
        double peakRatio; ///< of the tambourine's hits in the pairs that gave way
        bool referenceGaveWay;
        bool close;
        double shift;
    };
    const Case cases[] = {
        { "the pairs that gave way peak clearly", 4.0, false, true, -528.23 },
        { "they peak barely above their neighbours", 1.06, false, false, -220.19 },
        { "the pair with the reference gave way too", 4.0, true, true, -220.19 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const OverheadsAndKick kit (*this, suffix);
        const int overhead = kit.overhead, right = kit.right, kick = kit.kick;
        const int tambourine = member ("Tambourine" + suffix);

        const auto tambourineHits = [] (double lag, double peakRatio)
        {
            auto s = closeSide (lag);
            s.prominenceDb = 18.6;
            s.peakRatio = peakRatio;
            // Nothing outside the peak's lobe competes, and the hits rest on
            // high frequencies: on its own measurement the lag is sure.
            s.lobeRatio = 1.7f;
            s.weightedHz = 8000.0;
            return s;
        };
        auto farSide = closeSide (318.0);
        farSide.prominenceDb = 17.9;

        measured (overhead, tambourine, cell (-220.19, 0.3, 15.0), farSide, tambourineHits (528.23, c.peakRatio));
        measured (right, tambourine, cell (-130.0, 0.3, 15.0), farSide, tambourineHits (435.04, c.peakRatio));
        measured (kick, tambourine, cell (-250.0, 0.3, 15.0), closeSide (331.0), tambourineHits (472.04, c.peakRatio));
        ASSERT_TRUE (ownHitLagSure (tambourineHits (435.04, c.peakRatio)));
        gaveWay (right, tambourine);
        gaveWay (kick, tambourine);
        if (c.referenceGaveWay)
            gaveWay (overhead, tambourine);
        regroupNow();

        EXPECT_NEAR (track (tambourine).shift, c.shift, 1e-6);
        EXPECT_EQ (logCount (("   own hits: 'Tambourine" + suffix + "' is a close microphone (the first to hear its hits").toStdString()),
                   c.close ? 1u : 0u);
        EXPECT_EQ (logCount (("   own hits: 'Overhead" + suffix + "' is a close microphone").toStdString()), 0u);
    }
}

/** Snare top on the overhead, started afresh with the overhead as the hand
    reference and the names carrying the suffix: snare top's own hits stand
    snareDb over its floor and reach the overhead 192 samples later, and
    snare top hears the overhead's own hits (overheadDb over its floor) 192
    samples earlier. */
struct SnareTopUnderTheOverhead
{
    int overhead, snare;

    SnareTopUnderTheOverhead (OwnHitLinks& f, const juce::String& suffix, double overheadDb = 33.0, double snareDb = 45.0)
        : overhead (f.freshCase (suffix))
        , snare (f.member ("Snare top" + suffix))
    {
        auto overheadHits = OwnHitLinks::closeSide (-192.0);
        overheadHits.prominenceDb = overheadDb;
        auto snareHits = OwnHitLinks::closeSide (192.0);
        snareHits.prominenceDb = snareDb;
        f.measured (overhead, snare, cell (-192.0, 0.5, 30.0), overheadHits, snareHits);
    }
};

// A hi-hat microphone hears the snare louder than its hi-hat: its loudest
// hits are the snare's, which snare top hears earlier, and they give the
// snare's arrival at the overhead. The hits the other tracks hear latest are
// its own: every track hears them at least half a millisecond after it, so it
// is a close microphone measured on them and linked by the hi-hat's arrival.
// Without that measurement (a record from before it), or where snare top
// hears those hits nearly as soon, it stays as it was. A DI beside it has the
// amplifier's string attacks first, and where the hi-hat hears those attacks
// loudest up high its pair with the DI holds them as the hits heard latest,
// earlier at the DI: a pair left on its loudest hits (those attacks do not
// stand above all else the hi-hat hears) still says nothing about the
// hi-hat's own instrument, while a pair put on them shows that the hi-hat
// is not the first to hear its latest hits. One that is a close
// microphone by its loudest hits alone takes its latest hits that do not
// stand out only where its loudest stand far less above its floor than at
// snare top (the snare's bleed), not nearly as far (a second microphone of
// the snare).
TEST_F (OwnHitLinks, ATrackWhoseLoudestHitsAreAnotherInstrumentIsMeasuredOnItsLatestHits)
{
    struct Case
    {
        const char* what;
        bool latest;
        double snareLag; ///< snare top against the hi-hat on its latest hits
        bool close;
        /** A guitar DI, earlier on the hi-hat's loudest hits by the
            amplifier's bleed around them, with no lag on its latest hits:
            the share of its power that follows those hits (0: no DI). */
        double diHeardDb = 0.0;
        /** The hi-hat's loudest hits over its floor: from 38 dB it is a
            close microphone by them alone. */
        double loudestDb = 32.0;
        /** Its latest hits stand above all else it hears. */
        bool standsOut = false;
        /** The DI's pair holds the amplifier's attacks as the hi-hat's
            latest hits, which the DI has first (they do not stand out). */
        bool diLatest = false;
        /** Snare top's own hits over its floor. */
        double snareDb = 45.0;
        /** The pair with snare top holds hits heard latest (else it is left
            on the hi-hat's loudest hits, the snare's, which snare top has
            first). */
        bool snareLatest = true;
        /** A right overhead hears the hi-hat's latest hits later too. */
        bool rightOverhead = false;
        /** A kick in microphone hears the snare this many samples after
            snare top (0: none), nearer it than the hi-hat is, and the
            hi-hat's loudest hits where the snare reaches it against the
            hi-hat, kickOffBy samples off that, earlier still. */
        double kickSnareLag = 0.0;
        double kickOffBy = 0.0;
        /** Its latest hits over its floor. */
        double latestDb = 28.0;
        /** Its latest hits stand out against the overhead only, not in
            its pair with snare top. */
        bool standsOutAtOverheadOnly = false;
        /** Where its latest hits were measured (0: around 200 Hz). */
        double latestHz = 0.0;
    };
    const Case cases[] = {
        { "measured on its latest hits", true, 34.15, true },
        { "a record from before", false, 34.15, false },
        { "snare top hears them nearly as soon", true, 10.0, false },
        { "a DI follows little of its loudest hits, earlier", true, 34.15, true, -16.3 },
        { "a track follows much of its loudest hits, earlier", true, 34.15, false, -3.0 },
        // A tom microphone that hears the snare at every beat and its own
        // tom, far louder, only in the fills.
        { "a close microphone whose latest hits stand out", true, 34.15, true, 0.0, 40.0, true },
        // A second microphone of the snare (the bottom one): its loudest
        // hits are its own instrument, whatever lag it hears latest.
        { "a close microphone whose latest hits do not stand out", true, 34.15, false, 0.0, 40.0, false },
        { "a close microphone whose latest hits stand out, the DI first to hear the amplifier's attacks", true, 34.15, true, -16.3, 40.0,
          true, true },
        { "measured on its latest hits, the DI first to hear the amplifier's attacks", true, 34.15, false, -16.3, 32.0, false, true },
        // A hi-hat microphone close by its loudest hits, which are the
        // snare's bleed: they stand 15 dB less above its floor than at snare
        // top. Its latest hits, its hi-hat, stand less above its floor than
        // the snare does and so not out, yet they are its own.
        { "a close microphone whose loudest hits are another instrument's bleed", true, 34.15, true, 0.0, 40.0, false, false, 55.0 },
        { "bleed loudest hits, but snare top hears its latest hits nearly as soon", true, 10.0, false, 0.0, 40.0, false, false, 55.0 },
        // Its latest hits against the DI are the amplifier's attacks, which
        // the DI has first: not its own instrument, so they are not taken
        // and say nothing against it.
        { "bleed loudest hits, the DI first to hear the amplifier's attacks", true, 34.15, true, -16.3, 40.0, false, true, 55.0 },
        // Snare top has the snare first: where the hi-hat's loudest hits are
        // the snare's bleed, that says nothing of the hi-hat, which both
        // overheads hear later. Not so where they are nearly as far above
        // its floor as at snare top (a second microphone of the snare).
        { "bleed loudest hits, its pair with snare top left on them", true, 0.0, true, 0.0, 40.0, false, false, 55.0, false, true },
        { "loudest hits nearly as far above its floor as at snare top, left on them", true, 0.0, false, 0.0, 32.0, false, false, 40.0,
          false, true },
        // Only the overhead's pair was measured on its latest hits: one
        // track hearing them later is enough where they are a cymbal's
        // attack up high, on a clear peak, which every far microphone hears
        // after the microphone beside it; lower down they may be any
        // instrument's, and one track is not.
        { "bleed loudest hits, only the overhead measured on its latest hits, up high", true, 0.0, true, 0.0, 40.0, false, false, 55.0,
          false, false, 0.0, 0.0, 28.0, false, 10000.0 },
        { "bleed loudest hits, only the overhead measured on its latest hits, low", true, 0.0, false, 0.0, 40.0, false, false, 55.0, false,
          false },
        // Kick in, nearer the snare, hears the hi-hat's loudest hits (the
        // snare's bleed) before the hi-hat: as the snare reaches it, that
        // says nothing of the hi-hat, as snare top's pair does not; at
        // another lag those hits are no snare, and kick in has them first.
        { "measured on its latest hits, kick in hearing the snare earlier", true, 34.15, true, 0.0, 32.0, false, false, 45.0, true, false,
          30.0 },
        { "measured on its latest hits, kick in earlier on its loudest hits, not as the snare", true, 34.15, false, 0.0, 32.0, false, false,
          45.0, true, false, 30.0, -6.0 },
        // A tom microphone close by its loudest hits, which are the snare
        // it hears up high, 10 dB less above its floor than at snare top:
        // its own tom, in the fills, stands out against the overhead and
        // stands further above its floor than the snare does, so the snare
        // is its bleed and snare top hearing it first says nothing of the
        // tom. Where its hits that stand out stand less above its floor
        // than the snare, they may be a second microphone's of the snare.
        { "loudest hits 10 dB less above its floor than at snare top, its hits that stand out higher", true, 34.15, true, 0.0, 43.0, true,
          false, 53.0, true, false, 0.0, 0.0, 45.0, true },
        { "loudest hits 10 dB less above its floor than at snare top, its hits that stand out lower", true, 34.15, false, 0.0, 43.0, true,
          false, 53.0, true, false, 0.0, 0.0, 40.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const SnareTopUnderTheOverhead kit (*this, suffix, 33.0, c.snareDb);
        const int overhead = kit.overhead, snare = kit.snare;
        const int hihat = member ("Hi-hat" + suffix);
        const int tom = member ("Tom" + suffix);

        auto hihatLoudest = closeSide (137.0);
        hihatLoudest.prominenceDb = c.loudestDb;
        auto hihatLatest = closeSide (173.43);
        hihatLatest.prominenceDb = c.latestDb;
        hihatLatest.standsOut = c.standsOut ? 1 : 0;
        if (c.latestHz > 0.0)
            hihatLatest.weightedHz = c.latestHz;
        auto snareToHihat = closeSide (55.35);
        snareToHihat.prominenceDb = c.snareDb;
        auto hihatToSnare = closeSide (-55.41);
        hihatToSnare.prominenceDb = 32.0;
        auto hihatToSnareLatest = closeSide (c.snareLag);
        hihatToSnareLatest.prominenceDb = c.latestDb;
        hihatToSnareLatest.standsOut = c.standsOut && !c.standsOutAtOverheadOnly ? 1 : 0;

        measured (overhead, hihat, cell (-137.0, 0.7, 36.0), closeSide (-137.0), hihatLoudest,
                  c.latest ? OwnHitPair{ {}, hihatLatest } : OwnHitPair{});
        measured (snare, hihat, cell (55.4, 0.8, 50.0), snareToHihat, hihatToSnare,
                  c.latest && c.snareLatest ? OwnHitPair{ {}, hihatToSnareLatest } : OwnHitPair{});
        if (c.rightOverhead)
        {
            const int right = member ("Overhead right" + suffix);
            auto loudestAtRight = closeSide (120.0);
            loudestAtRight.prominenceDb = c.loudestDb;
            auto latestAtRight = closeSide (160.0);
            latestAtRight.prominenceDb = 28.0;
            measured (right, hihat, cell (-120.0, 0.7, 36.0), closeSide (-120.0), loudestAtRight, OwnHitPair{ {}, latestAtRight });
            measured (overhead, right, cell (13.4, 0.9, 50.0));
        }
        if (c.kickSnareLag != 0.0)
        {
            const int kick = member ("Kick in" + suffix);
            auto snareToKick = closeSide (c.kickSnareLag);
            snareToKick.prominenceDb = c.snareDb;
            auto kickToSnare = closeSide (-c.kickSnareLag);
            kickToSnare.prominenceDb = 30.0;
            measured (snare, kick, cell (c.kickSnareLag, 0.4, 40.0), snareToKick, kickToSnare);
            auto hihatLoudestAtKick = closeSide (c.kickSnareLag - 55.35 + c.kickOffBy);
            hihatLoudestAtKick.prominenceDb = c.loudestDb;
            measured (hihat, kick, cell (c.kickSnareLag - 55.35, 0.5, 30.0), hihatLoudestAtKick);
        }
        // The tom's pair with the hi-hat is its most similar, measured on
        // the snare both hear loudest.
        measured (overhead, tom, cell (-150.0, 0.4, 20.0));
        measured (hihat, tom, cell (25.0, 0.9, 40.0));
        measured (snare, tom, cell (40.0, 0.2, 10.0));
        if (c.diHeardDb != 0.0)
        {
            const int di = member ("Guitar DI" + suffix);
            auto onHihat = closeSide (-616.45);
            onHihat.heardDb = c.diHeardDb;
            auto attacksOnHihat = closeSide (-143.0);
            attacksOnHihat.prominenceDb = 19.0;
            measured (hihat, di, cell (-617.0, 0.18, 20.0), onHihat, closeSide (616.92),
                      c.diLatest ? OwnHitPair{ attacksOnHihat, {} } : OwnHitPair{});
            measured (overhead, di, cell (-546.2, 0.5, 30.0));
        }
        regroupNow();

        EXPECT_EQ (std::abs (track (hihat).shift + 173.43) < 1e-6, c.close) << track (hihat).shift;
        // A close microphone by its loudest hits alone stays on them.
        if (c.loudestDb >= 38.0 && !c.close)
        {
            EXPECT_NEAR (track (hihat).shift, -137.0, 1e-6);
        }
        // The report names the instrument its loudest hits are.
        EXPECT_EQ (track (hihat).loudestHitsInstrumentOf, c.close ? "Snare top" + suffix : juce::String());
        // A track that hung on the hi-hat by that pair hangs on the reference.
        if (c.close)
        {
            EXPECT_NEAR (track (tom).shift, -150.0, 1e-6);
        }
        // Snare top may hang on the hi-hat by their pair (within a sample of its own link).
        EXPECT_NEAR (track (snare).shift, -192.0, 0.5);
        EXPECT_EQ (logCount (("   own hits: 'Hi-hat" + suffix + "' is a close microphone: its loudest hits are the instrument of 'Snare top"
                              + suffix + "'")
                                 .toStdString()),
                   c.close ? 1u : 0u);
    }
}

// Snare top's loudest hits give no sure lag anywhere; the hits of its that
// stand out do, and every track hears them half a millisecond after it: it
// is a close microphone measured on them. Only then is it the close
// microphone of the instrument a hi-hat microphone hears loudest (the snare,
// which snare top hears 51 samples earlier): the hi-hat is measured on the
// hits the others hear latest, its own, and linked by them. So too where
// snare top's pair with the tom gave way to a coarse one that follows much
// of both at the lag at which the tom hears the snare: that is no pair of
// one source. A full measurement that follows nearly everything there is,
// and snare top is not moved alone.
TEST_F (OwnHitLinks, ATrackHearingLoudestAnInstrumentWhoseMicrophoneIsCloseByItsHitsThatStandOutIsMeasuredOnItsLatestHits)
{
    struct Case
    {
        const char* what;
        double tomSimilarity; ///< of snare top's pair with the tom, at the tom's lag on its hits that stand out
        bool tomGaveWay;      ///< that pair's full measurement gave way to a coarse one
        bool close;
    };
    const Case cases[] = {
        { "snare top close by its hits that stand out", 0.5, false, true },
        { "its pair with the tom gave way to a coarse one that follows much", 0.83, true, true },
        { "its pair with the tom follows nearly everything at that lag", 0.83, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const int overhead = freshCase (suffix);
        const int snare = member ("Snare top" + suffix);
        const int hihat = member ("Hi-hat" + suffix);
        const int tom = member ("Tom" + suffix);

        const auto unsure = [] (double lag)
        {
            auto s = closeSide (lag);
            s.peakRatio = 1.0;
            s.lobeRatio = 1.0f;
            return s;
        };
        const auto standingOut = [] (double lag)
        {
            auto s = closeSide (lag);
            s.standsOut = 1;
            s.hitsAgree = 1;
            return s;
        };
        const auto side = [] (double lag, double prominenceDb)
        {
            auto s = closeSide (lag);
            s.prominenceDb = prominenceDb;
            return s;
        };

        measured (overhead, snare, cell (-174.5, 0.5, 30.0), side (-174.5, 20.0), unsure (-827.9), OwnHitPair{ {}, standingOut (174.5) });
        measured (overhead, hihat, cell (-123.7, 0.7, 36.0), side (-123.7, 20.0), side (123.7, 21.8),
                  OwnHitPair{ {}, side (157.94, 19.8) });
        measured (overhead, tom, cell (-148.3, 0.5, 25.0), side (-148.3, 20.0), closeSide (148.3));
        measured (snare, hihat, cell (51.0, 0.6, 50.0), unsure (-553.0), side (-50.97, 21.8),
                  OwnHitPair{ standingOut (51.07), side (34.15, 19.4) });
        measured (snare, tom, cell (42.77, c.tomSimilarity, 40.0), unsure (233.0), closeSide (60.0), OwnHitPair{ standingOut (42.77), {} });
        measured (hihat, tom, cell (-20.0, 0.3, 15.0));
        if (c.tomGaveWay)
            gaveWay (snare, tom);
        regroupNow();

        EXPECT_EQ (logCount (("   own hits: 'Snare top" + suffix + "' is a close microphone: it is measured on its hits that stand above")
                                 .toStdString()),
                   c.close ? 1u : 0u);
        EXPECT_EQ (logCount (("   own hits: 'Hi-hat" + suffix + "' is a close microphone: its loudest hits are the instrument of 'Snare top"
                              + suffix + "'")
                                 .toStdString()),
                   c.close ? 1u : 0u);
        EXPECT_NEAR (track (hihat).shift, c.close ? -157.94 : -123.7, 1e-6);
        EXPECT_EQ (track (hihat).loudestHitsInstrumentOf, c.close ? "Snare top" + suffix : juce::String());
        // Not a close microphone, snare top hangs on the tom by their pair.
        EXPECT_NEAR (track (snare).shift, c.close ? -174.5 : -148.3 - 42.77, 1e-6);
        EXPECT_NEAR (track (tom).shift, -148.3, 1e-6);
    }
}

// A ride microphone hears the snare loudest: snare top has those hits 171
// samples earlier. Against the overhead its loudest hits, measured on the
// frequencies where the ride stands above its floor, are the ride itself,
// which the overhead hears 75.9 samples later; the hits the overhead hears
// "latest" of the remaining ones are the snare's bleed, 20.8 samples later.
// Where the loudest hits give the later lag, and surely, they are what the
// overhead hears latest: the ride stays on them there, and against snare top
// (151.7 samples later) on its latest hits.
TEST_F (OwnHitLinks, LoudestHitsHeardLaterThanTheLatestOnesKeepTheirPlace)
{
    struct Case
    {
        const char* what;
        double loudestOnOverhead; ///< the overhead against the ride on its loudest hits
        bool loudestSure;
        bool close;
    };
    const Case cases[] = {
        { "the loudest hits are later and sure", 75.91, true, true },
        { "the loudest hits are later, not sure", 75.91, false, false },
        { "the loudest hits are about as late", 21.9, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const SnareTopUnderTheOverhead kit (*this, suffix);
        const int overhead = kit.overhead, snare = kit.snare;
        const int ride = member ("Ride" + suffix);

        auto rideLoudest = closeSide (c.loudestOnOverhead);
        rideLoudest.prominenceDb = 32.0;
        if (!c.loudestSure)
            rideLoudest.peakRatio = 1.0;
        auto rideLatest = closeSide (20.76);
        rideLatest.prominenceDb = 28.0;
        auto overheadOnRide = closeSide (-75.91);
        overheadOnRide.prominenceDb = 33.0;
        measured (overhead, ride, cell (-20.76, 0.7, 36.0), overheadOnRide, rideLoudest, OwnHitPair{ {}, rideLatest });

        auto snareToRide = closeSide (171.24);
        snareToRide.prominenceDb = 45.0;
        auto rideToSnare = closeSide (-171.24);
        rideToSnare.prominenceDb = 32.0;
        auto rideToSnareLatest = closeSide (151.73);
        rideToSnareLatest.prominenceDb = 28.0;
        measured (snare, ride, cell (171.24, 0.5, 30.0), snareToRide, rideToSnare, OwnHitPair{ {}, rideToSnareLatest });
        regroupNow();

        if (c.close)
        {
            EXPECT_NEAR (track (ride).shift, -75.91, 1e-6);
        }
        else
        {
            EXPECT_NEAR (track (ride).shift, -20.76, 0.5);
        }
        EXPECT_EQ (track (ride).loudestHitsInstrumentOf, c.close ? "Snare top" + suffix : juce::String());
        EXPECT_EQ (logCount (("   own hits: 'Ride" + suffix + "' is a close microphone: its loudest hits are the instrument of 'Snare top"
                              + suffix + "'")
                                 .toStdString()),
                   c.close ? 1u : 0u);
        EXPECT_NEAR (track (snare).shift, -192.0, 0.5);
    }
}

// A ride microphone, a close microphone by its pair with the room, whose
// loudest hits (its wash) give no sure lag against the overhead: their peak
// barely stands above its neighbours. The hits the overhead hears latest
// give one surely, within two samples of it: the ride's own, which then
// measure the pair instead of the correlation on the snare's bleed.
TEST_F (OwnHitLinks, ACloseMicrophonesLatestHitsMeasureAPairItsLoudestGiveNoSureLagFor)
{
    struct Case
    {
        const char* what;
        double loudestLag;
        bool loudestSure;
        double latestLag;
        bool latestSure;
        double shift;
        /** The loudest hits are sure only by agreeing one by one on a
            ringing body below 1 kHz (a tom), with no clear peak in their sum. */
        bool loudestRing = false;
        /** The latest hits stand above all else the track hears. */
        bool latestStandOut = false;
    };
    const Case cases[] = {
        { "the latest hits are sure, near the loudest", 91.61, false, 93.50, true, -93.50 },
        { "the latest hits are sure, far from the loudest", 91.61, false, 95.0, true, -35.26 },
        { "the latest hits are not sure either", 91.61, false, 93.50, false, -35.26 },
        { "the loudest hits are sure", 91.61, true, 93.50, true, -91.61 },
        { "the loudest hits ring, the latest stand out", 91.61, true, 93.50, true, -93.50, true, true },
        { "the loudest hits ring, the latest do not stand out", 91.61, true, 93.50, true, -91.61, true, false },
        { "the loudest hits have a clear peak, the latest stand out", 91.61, true, 93.50, true, -91.61, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const int overhead = freshCase (suffix);
        const int ride = member ("Ride" + suffix);
        const int room = member ("Room" + suffix);

        auto onRoom = closeSide (438.92);
        onRoom.prominenceDb = 30.0;
        auto roomHits = closeSide (-438.92);
        roomHits.prominenceDb = 20.0;
        measured (ride, room, cell (438.92, 0.5, 30.0), onRoom, roomHits);
        measured (overhead, room, cell (345.4, 0.5, 30.0));

        auto loudest = closeSide (c.loudestLag);
        loudest.prominenceDb = 26.0;
        if (!c.loudestSure)
            loudest.peakRatio = 1.05;
        if (c.loudestRing)
        {
            loudest.peakRatio = 1.07;
            loudest.lobeRatio = 1.5f;
            loudest.hitsAgree = 1;
            loudest.weightedHz = 580.0;
        }
        auto latest = closeSide (c.latestLag);
        latest.prominenceDb = 18.0;
        if (!c.latestSure)
            latest.peakRatio = 1.05;
        if (c.latestStandOut)
        {
            latest.peakRatio = 1.4;
            latest.standsOut = 1;
            latest.hitsAgree = 1;
            latest.weightedHz = 1400.0;
        }
        measured (overhead, ride, cell (-35.26, 0.7, 36.0), {}, loudest, OwnHitPair{ {}, latest });
        regroupNow();

        EXPECT_NEAR (track (ride).shift, c.shift, 1e-6);
    }
}

// A cowbell microphone far from the kit: around its loudest hits a guitar DI
// follows the amplifier's bleed, earlier by about the mirror of its own lag,
// yet with little of its power, and no other close microphone matches them.
// The cowbell is still measured on the hits the others hear latest, which it
// hears first, but neither the log nor the report says its loudest hits are
// the guitar.
TEST_F (OwnHitLinks, ATracksLoudestHitsAreNotNamedAfterAMicrophoneThatFollowsLittleOfThem)
{
    const SnareTopUnderTheOverhead kit (*this, "", 35.0);
    const int overhead = kit.overhead, snare = kit.snare;
    const int cowbell = member ("Cowbell");
    const int di = member ("Guitar DI");

    auto diHits = closeSide (955.4);
    diHits.prominenceDb = 282.0;
    auto diOnCowbell = closeSide (-754.9);
    diOnCowbell.prominenceDb = 28.0;
    diOnCowbell.heardDb = -16.6;
    auto diToOverhead = closeSide (523.9);
    diToOverhead.prominenceDb = 282.0;
    auto cowbellLatest = closeSide (529.4);
    cowbellLatest.prominenceDb = 28.0;
    auto cowbellToSnareLatest = closeSide (420.0);
    cowbellToSnareLatest.prominenceDb = 28.0;
    // The cowbell's loudest hits give no lag with the overhead or the snare.
    OwnHitSide noLag;
    noLag.hits = 60;
    noLag.prominenceDb = 28.0;

    measured (overhead, di, cell (-523.9, 0.5, 30.0), {}, diToOverhead);
    measured (overhead, cowbell, cell (-200.0, 0.6, 30.0), {}, noLag, OwnHitPair{ {}, cowbellLatest });
    measured (snare, cowbell, cell (-10.0, 0.5, 20.0), {}, noLag, OwnHitPair{ {}, cowbellToSnareLatest });
    measured (cowbell, di, cell (754.9, 0.2, 10.0), diOnCowbell, diHits);
    measured (snare, di, cell (-560.0, 0.05, 5.0));
    regroupNow();

    EXPECT_NEAR (track (cowbell).shift, -529.4, 1e-6);
    EXPECT_TRUE (track (cowbell).linkedByOwnHits);
    EXPECT_EQ (track (cowbell).loudestHitsInstrumentOf, juce::String());
    EXPECT_EQ (logCount ("its loudest hits are the instrument of 'Guitar DI'"), 0u);
    EXPECT_EQ (logCount ("   own hits: 'Cowbell' is a close microphone: its loudest hits are heard earlier by 'Guitar DI', which follows "
                         "little of them"),
               1u);
}

// A guitar DI is a close microphone of its guitar; around a hi-hat's loudest
// hits it follows the amplifier's bleed, so on those hits it gives the mirror
// of its own lag, yet with little of its power. The hi-hat's hits are not the
// guitar: it keeps its direct link. A track that follows much of them is
// their instrument's microphone, and the hi-hat hangs on it.
TEST_F (OwnHitLinks, ATrackIsNotHungOnAMicrophoneThatFollowsLittleOfItsHits)
{
    struct Case
    {
        const char* what;
        double heardDb; ///< the DI's share that follows the hi-hat's hits
        bool hung;
    };
    const Case cases[] = { { "the DI follows little", -14.0, false }, { "the DI follows much", 2.0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const SnareTopUnderTheOverhead kit (*this, suffix, 35.0);
        const int overhead = kit.overhead, snare = kit.snare;
        const int hihat = member ("Hi-hat" + suffix);
        const int di = member ("Guitar DI" + suffix);

        auto diHits = closeSide (647.1);
        diHits.prominenceDb = 284.0;
        auto diOnHihat = closeSide (-647.1);
        diOnHihat.prominenceDb = 33.6;
        diOnHihat.heardDb = c.heardDb;
        auto diToOverhead = closeSide (639.2);
        diToOverhead.prominenceDb = 284.0;
        measured (overhead, di, cell (-639.2, 0.5, 30.0), {}, diToOverhead);
        measured (overhead, hihat, cell (-172.16, 0.7, 36.0));
        measured (hihat, di, cell (-647.1, 0.3, 20.0), diOnHihat, diHits);
        measured (snare, hihat, cell (67.0, 0.4, 20.0));
        measured (snare, di, cell (-560.0, 0.05, 5.0));
        regroupNow();

        EXPECT_EQ (logCount (("   tree: 'Hi-hat" + suffix + "' hangs on 'Guitar DI" + suffix + "'").toStdString()), c.hung ? 1u : 0u);
        if (!c.hung)
        {
            EXPECT_NEAR (track (hihat).shift, -172.16, 1e-6);
        }
        EXPECT_NEAR (track (di).shift, -639.2, 1e-6);
    }
}

// A tom microphone whose loudest hits give no sure lag (the tom's ringing
// body with the snare and kick it hears at every beat) is measured on its
// hits that stand above all else it hears, where every track that hears them
// surely does so half a millisecond later at least: they are its own tom.
// So is a cymbal's microphone whose loudest hits give no sure lag (its wash)
// on its attacks found up high, though they do not stand out in the full
// band; hits heard latest lower down that do not may be any instrument's.
TEST_F (OwnHitLinks, ATrackWhoseStandingHitsEveryTrackHearsLaterIsMeasuredOnThem)
{
    struct Case
    {
        const char* what;
        bool standsOut;
        double snareLag; ///< snare top against the tom on the tom's standing hits
        bool close;
        /** The correlation of the pair with snare top: from 0.8, at the lag
            at which snare top hears the track's own hits, the two follow
            one source nearly throughout (a kick in with its kick out), and
            the track is not moved away from it alone. */
        double sharedSimilarity = 0.7;
        double sharedLag = 44.5; ///< the tom against snare top
        /** Where its latest hits were measured (0: around 200 Hz). */
        double latestHz = 0.0;
        const char* line = "it is measured on its hits that stand above all else";
        /** Its latest hits' peak over the next, sure only by standing
            clear of its own lobe (0: a clear peak). */
        double latestPeak = 0.0;
        /** What the pair with snare top holds of the tom's hits: its
            standing hits as the overhead's pair does, nothing (a pair the
            analysis measured by its correlation alone), or a sure lag only
            on other hits, which do not stand out. */
        enum class SnarePair
        {
            standing,
            none,
            otherHitsSure
        } snarePair = SnarePair::standing;
        /** A guitar DI whose pair with the tom follows nearly everything at
            the guitar's arrival, which the tom's hits up high that do not
            stand out give surely: they are the guitar's, not the tom's. */
        bool guitar = false;
        /** A bass DI that hears other hits of the tom surely 503 samples
            earlier: the notes the tom's microphone hears from the amplifier,
            the DI's own instrument, which say nothing of the tom's. */
        bool bassDi = false;
    };
    using SnarePair = Case::SnarePair;
    const Case cases[] = {
        { "heard later by every track", true, 52.88, true },
        { "hits that do not stand out", false, 52.88, false },
        { "snare top hears them nearly as soon", true, 10.0, false },
        { "a second microphone of its own instrument beside it", true, 52.88, false, 0.92, -52.88 },
        { "a pair that follows another instrument closely", true, 52.88, true, 0.92 },
        { "attacks up high that do not stand out", false, 52.88, true, 0.7, 44.5, 11100.0, "its loudest hits give no sure lag" },
        { "attacks up high that snare top hears nearly as soon", false, 10.0, false, 0.7, 44.5, 11100.0,
          "its loudest hits give no sure lag" },
        // Up high a sample is a large part of a cycle: without a clear peak
        // (a bass DI's string harmonics) the lag may be half a cycle off.
        { "hits up high without a clear peak", false, 52.88, false, 0.7, 44.5, 11100.0, "its loudest hits give no sure lag", 1.12 },
        { "only the overhead measured on them", true, 52.88, true, 0.7, 44.5, 0.0, "it is measured on its hits that stand above all else",
          0.0, SnarePair::none },
        { "only the overhead measured on hits that do not stand out", false, 52.88, false, 0.7, 44.5, 0.0,
          "it is measured on its hits that stand above all else", 0.0, SnarePair::none },
        { "only the overhead hears them, snare top others surely", true, 52.88, false, 0.7, 44.5, 0.0,
          "it is measured on its hits that stand above all else", 0.0, SnarePair::otherHitsSure },
        { "a DI's pair following its guitar heard up high", true, 52.88, true, 0.7, 44.5, 0.0,
          "it is measured on its hits that stand above all else", 0.0, SnarePair::standing, true },
        { "only the overhead measured on them, a bass DI hearing others earlier", true, 52.88, true, 0.7, 44.5, 0.0,
          "it is measured on its hits that stand above all else", 0.0, SnarePair::none, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const SnareTopUnderTheOverhead kit (*this, suffix);
        const int overhead = kit.overhead, snare = kit.snare;
        const int tom = member ("Tom" + suffix);

        // The tom's loudest hits: a ringing blend that decides nothing.
        const auto unsure = [] (double lag) { return unsureSide (lag, 229.0); };
        const auto standing = [&c] (double lag)
        {
            auto s = closeSide (lag);
            s.hits = 5;
            s.standsOut = c.standsOut ? 1 : 0;
            if (c.latestHz > 0.0)
                s.weightedHz = c.latestHz;
            if (c.latestPeak > 0.0)
            {
                s.peakRatio = c.latestPeak;
                s.lobeRatio = 1.4f;
            }
            return s;
        };
        measured (overhead, tom, cell (-153.6, 0.6, 30.0), closeSide (-153.6), unsure (153.6), OwnHitPair{ {}, standing (156.7) });
        if (c.snarePair == SnarePair::standing)
            measured (snare, tom, cell (c.sharedLag, c.sharedSimilarity, 50.0), closeSide (44.5), unsure (-124.0),
                      OwnHitPair{ {}, standing (c.snareLag) });
        else if (c.snarePair == SnarePair::none)
            measured (snare, tom, cell (c.sharedLag, c.sharedSimilarity, 50.0));
        else
        {
            auto others = standing (c.snareLag);
            others.standsOut = 0;
            measured (snare, tom, cell (c.sharedLag, c.sharedSimilarity, 50.0), closeSide (44.5), unsure (-124.0),
                      OwnHitPair{ {}, others });
        }
        if (c.guitar)
        {
            const int di = member ("Guitar DI" + suffix);
            auto guitarUpHigh = closeSide (-507.0);
            guitarUpHigh.weightedHz = 9900.0;
            measured (tom, di, cell (-507.0, 0.92, 80.0), unsure (-946.0), closeSide (507.0), OwnHitPair{ guitarUpHigh, {} });
            measured (overhead, di, cell (-300.0, 0.5, 30.0));
        }
        if (c.bassDi)
        {
            const int di = member ("Bass DI" + suffix);
            auto bassUpHigh = closeSide (-503.06);
            bassUpHigh.weightedHz = 10500.0;
            // The tom's loudest hits give the DI no lag at all.
            OwnHitSide nothingOfTheTom;
            nothingOfTheTom.hits = 80;
            measured (tom, di, cell (-503.0, 0.3, 20.0), nothingOfTheTom, {}, OwnHitPair{ bassUpHigh, {} });
            measured (overhead, di, cell (-350.0, 0.5, 30.0));
        }
        regroupNow();

        // Otherwise the tom keeps the correlation's link (through snare top).
        EXPECT_EQ (std::abs (track (tom).shift + 156.7) < 1e-6, c.close) << track (tom).shift;
        EXPECT_EQ (track (tom).closeMicrophone, c.close);
        EXPECT_NEAR (track (snare).shift, -192.0, 0.5);
        EXPECT_EQ (logCount (("   own hits: 'Tom" + suffix + "' is a close microphone: " + c.line).toStdString()), c.close ? 1u : 0u);
    }
}

// Kick out's loudest hits are kick in's instrument (kick in hears them 65.6
// samples before it), and only one of its pairs was measured on its hits
// heard latest: a cymbal's attack up high, which the other track hears 77.6
// samples after it. Where that track is a far microphone, which every
// instrument reaches after its own microphone, that is enough to make kick
// out a close microphone measured on them; where it is another drum's close
// microphone (a tom's, which may hear the cymbal after the kick microphone
// does by where the two stand), one track is not.
TEST_F (OwnHitLinks, OneFarMicrophoneHearingAnAttackUpHighLaterIsEnoughNotACloseOne)
{
    struct Case
    {
        const char* what;
        bool farMicrophone;
        bool close;
    };
    const Case cases[] = {
        { "the overhead hears it later", true, true },
        { "a tom's close microphone hears it later", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto suffix = juce::String ((int) (&c - cases));
        const KickMicrophones kick (*this, suffix);
        const int tom = member ("Tom" + suffix);
        auto kickInHits = closeSide (65.58);
        kickInHits.prominenceDb = 51.0;
        auto kickOutHits = closeSide (-65.6);
        kickOutHits.prominenceDb = 36.0;
        auto attack = closeSide (77.59);
        attack.weightedHz = 10000.0;
        attack.prominenceDb = 30.0;
        const OwnHitPair heardLatest{ attack, {} };
        // Its loudest hits, the kick's boom, give the others no sure lag.
        const auto boom = unsureSide (131.6, 70.0);
        measured (kick.overhead, kick.kickIn, cell (-197.22, 0.41, 37.0), {}, closeSide (197.22));
        measured (kick.overhead, tom, cell (-150.0, 0.4, 30.0), {}, closeSide (150.0));
        measured (kick.kickIn, kick.kickOut, cell (65.58, 0.84, 45.0), kickInHits, kickOutHits);
        if (c.farMicrophone)
        {
            measured (kick.kickOut, kick.overhead, cell (131.6, 0.5, 30.0), boom, {}, heardLatest);
            measured (kick.kickOut, tom, cell (20.0, 0.3, 20.0), unsureSide (20.0, 70.0));
        }
        else
        {
            measured (kick.kickOut, kick.overhead, cell (131.6, 0.5, 30.0), boom);
            measured (kick.kickOut, tom, cell (20.0, 0.3, 20.0), unsureSide (20.0, 70.0), {}, heardLatest);
        }
        regroupNow();

        EXPECT_EQ (
            logCount (("   own hits: 'Kick out" + suffix + "' is a close microphone: its loudest hits are the instrument of 'Kick in")
                          .toStdString()),
            c.close ? 1u : 0u);
    }
}

// Kick out's loudest hits are kick in's drum, standing about as high above
// its floor as they do at kick in: it is a second microphone of that drum,
// and its pair with kick in follows it 0.78 where kick in's hits reach it,
// surely, at the pair's lag. The cymbals it hears up high over the boom,
// which two far microphones hear later, are not its own: it stays on kick
// in, which hears them earlier. Loudest hits far lower above its floor are
// the drum's bleed, a pair that follows less is of no one source, and hits
// heard latest that kick in hears later are not the drum's: those hits up
// high are its own then.
TEST_F (OwnHitLinks, ASecondMicrophoneOfADrumIsNotMeasuredOnTheCymbalsItHearsUpHigh)
{
    struct Case
    {
        const char* what;
        double kickOutOverFloorDb;
        double similarity;
        /// where kick in hears kick out's hits heard latest, at an unsure
        /// lag (0: not measured)
        double latestAtKickIn;
        bool close;
    };
    const Case cases[] = {
        { "as high above its floor, following kick in 0.78", 45.0, 0.78, 0.0, false },
        { "the same, its hits heard latest reaching kick in earlier", 45.0, 0.78, -77.1, false },
        { "as high above its floor, following kick in 0.6", 45.0, 0.6, 0.0, true },
        { "15 dB lower above its floor, following kick in 0.78", 36.0, 0.78, 0.0, true },
        { "its hits heard latest reaching kick in later", 45.0, 0.78, 48.5, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto suffix = juce::String ((int) (&c - cases));
        const KickMicrophones kick (*this, suffix);
        const int room = member ("Room" + suffix);
        auto kickInHits = closeSide (65.58);
        kickInHits.prominenceDb = 51.0;
        // Its loudest hits, the boom, give kick in no sure lag.
        auto kickOutHits = unsureSide (-65.6, 70.0);
        kickOutHits.prominenceDb = c.kickOutOverFloorDb;
        const OwnHitPair heardLatest{ cymbalUpHigh (77.59), {} };
        measured (kick.overhead, kick.kickIn, cell (-197.22, 0.41, 37.0), {}, closeSide (197.22));
        measured (kick.overhead, room, cell (300.0, 0.4, 30.0));
        measured (kick.kickIn, kick.kickOut, cell (65.58, c.similarity, 45.0), kickInHits, kickOutHits,
                  latestOfSecondOnly (c.latestAtKickIn));
        measured (kick.kickOut, kick.overhead, cell (131.6, 0.5, 30.0), unsureSide (131.6, 70.0), {}, heardLatest);
        measured (kick.kickOut, room, cell (431.0, 0.5, 30.0), unsureSide (431.0, 70.0), {}, heardLatest);
        regroupNow();

        EXPECT_EQ (
            logCount (("   own hits: 'Kick out" + suffix + "' is a close microphone: its loudest hits are the instrument of 'Kick in")
                          .toStdString()),
            c.close ? 1u : 0u);
    }
}

// Kick in's loudest hits, the boom, give the overhead no sure lag; its hits
// that stand out give it 212.7 samples surely. Kick out's boom rings on
// between its hits, which give no track a lag at all, and their pair of one
// drum follows kick in's hits (50.05 samples). Kick out hangs on kick in
// whatever kick in's link, so kick in is measured on its hits that stand
// out; and the cymbals kick out hears up high over the boom, which the far
// microphones hear later, are not its own: it follows kick in. Where kick in
// hears those hits later than kick out, they are no hits of its drum; and
// where its loudest hits stand far above its floor somewhere, or stand far
// less high above it than kick in's, it may be another instrument's
// microphone: kick out is measured on them then, and kick in is not moved
// away from it alone.
TEST_F (OwnHitLinks, AKickInBesideAKickOutWhoseHitsGiveNoLagIsMeasuredOnItsHitsThatStandOut)
{
    struct Case
    {
        const char* what;
        double latestAtKickIn; ///< where kick in hears kick out's hits heard latest, unsure (0: nowhere)
        bool kickOutClose;
        /** Kick in measured on its hits that stand out: not where kick out
            may be another instrument's microphone, which does not hang on
            kick in whatever kick in's link (kick in is not moved alone). */
        bool kickInMoved = true;
        /** Kick out's loudest hits give the far microphones a lag, though
            an unsure one: they stand far above its floor somewhere. */
        bool loudestGiveALag = false;
        /** How far kick out's loudest hits stand above its floor: 14 dB
            less high than kick in's own hits (a hi-hat microphone's loudest
            hits, the snare beside it) are bleed. */
        double kickOutOverFloorDb = 42.3;
    };
    const Case cases[] = {
        { "kick in hears nothing of kick out's hits heard latest", 0.0, false },
        { "kick in hears them earlier", -77.1, false },
        { "kick in hears them later", 40.0, true },
        { "its loudest hits giving the far microphones a lag", 0.0, true, false, true },
        { "its loudest hits standing 14 dB less high than kick in's", 0.0, true, false, false, 29.2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto suffix = juce::String ((int) (&c - cases));
        const KickMicrophones kick (*this, suffix);
        const int room = member ("Room" + suffix);
        auto standing = closeSide (212.7);
        standing.hits = 5;
        standing.standsOut = 1;
        auto kickInHits = closeSide (50.05);
        kickInHits.prominenceDb = 43.2;
        OwnHitSide kickOutHits;
        kickOutHits.hits = 80;
        kickOutHits.prominenceDb = c.kickOutOverFloorDb;
        measured (kick.overhead, kick.kickIn, cell (-124.2, 0.42, 30.0), {}, unsureSide (212.7, 70.0), OwnHitPair{ {}, standing });
        measured (kick.overhead, room, cell (300.0, 0.4, 30.0));
        measured (kick.kickIn, kick.kickOut, cell (50.05, 0.87, 48.0), kickInHits, kickOutHits, latestOfSecondOnly (c.latestAtKickIn));
        const auto loudest = [&c, &kickOutHits] (double lag) { return c.loudestGiveALag ? unsureSide (lag, 70.0) : kickOutHits; };
        measured (kick.kickOut, kick.overhead, cell (89.2, 0.6, 30.0), loudest (89.2), {}, OwnHitPair{ cymbalUpHigh (77.6), {} });
        measured (kick.kickOut, room, cell (400.0, 0.5, 30.0), loudest (400.0), {}, OwnHitPair{ cymbalUpHigh (380.0), {} });
        regroupNow();

        EXPECT_EQ (logCount (("   own hits: 'Kick in" + suffix
                              + "' is a close microphone: it is measured on its hits that stand above all else it hears, "
                                "which it hears first by half a millisecond at least")
                                 .toStdString()),
                   c.kickInMoved ? 1u : 0u);
        EXPECT_EQ (logCount (("   own hits: 'Kick out" + suffix
                              + "' is a close microphone: its loudest hits give no sure lag; it is measured on the hits the "
                                "other tracks hear latest, which it hears first by half a millisecond at least")
                                 .toStdString()),
                   c.kickOutClose ? 1u : 0u);
        if (c.kickInMoved)
        {
            EXPECT_NEAR (track (kick.kickIn).shift, -212.7, 1e-6);
        }
        if (!c.kickOutClose)
        {
            EXPECT_NEAR (track (kick.kickOut).shift, -212.7 + 50.05, 1e-6);
        }
    }
}

// A ride microphone's loudest hits give no sure lag (its wash); its attacks,
// found up high, reach the overhead 85.5 samples after it. A bass amplifier
// in the room hears none of them: the only hits of the ride microphone it
// hears are its own notes, 563.9 samples before the ride microphone does,
// standing far higher above the amplifier's floor than above the ride's.
// They say nothing of the ride's own instrument, which is measured on its
// attacks. Where those notes stand no higher above the amplifier's floor,
// nothing says they are the amplifier's, and the ride is not the first to
// hear its hits.
TEST_F (OwnHitLinks, HitsAnotherTrackHearsFirstAsItsOwnSayNothingOfACymbalsAttacks)
{
    struct Case
    {
        const char* what;
        double ampNotesDb; ///< the notes over the amplifier's floor
        bool close;
    };
    const Case cases[] = {
        { "the notes stand far higher above the amplifier's floor", 33.7, true },
        { "the notes stand as high above both floors", 15.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const SnareTopUnderTheOverhead kit (*this, suffix);
        const int ride = member ("Ride" + suffix);
        const int amp = member ("Bass amp" + suffix);

        const auto wash = [] (double lag) { return unsureSide (lag, 3700.0); };
        const auto upHigh = [] (double lag, double prominenceDb)
        {
            auto s = closeSide (lag);
            s.hits = 40;
            s.prominenceDb = prominenceDb;
            s.weightedHz = 11200.0;
            return s;
        };
        measured (kit.overhead, ride, cell (-29.6, 0.6, 30.0), {}, wash (52.9), OwnHitPair{ {}, upHigh (85.5, 18.3) });
        measured (kit.snare, ride, cell (146.0, 0.5, 40.0), {}, wash (-40.0), OwnHitPair{ {}, upHigh (147.0, 17.4) });
        measured (kit.overhead, amp, cell (-400.0, 0.3, 20.0));
        measured (ride, amp, cell (-563.9, 0.2, 20.0), wash (-800.0), {},
                  OwnHitPair{ upHigh (-563.88, 13.2), upHigh (563.92, c.ampNotesDb) });
        regroupNow();

        EXPECT_EQ (track (ride).closeMicrophone, c.close);
        EXPECT_EQ (std::abs (track (ride).shift + 85.5) < 1e-6, c.close) << track (ride).shift;
        EXPECT_EQ (logCount (("   own hits: 'Ride" + suffix + "' is a close microphone: its loudest hits give no sure lag").toStdString()),
                   c.close ? 1u : 0u);
    }
}

// A hi-hat microphone hears the snare and the kick louder than its hi-hat:
// its loudest hits give no lag, or the snare's, which snare top has first.
// Up high its hits stand above all else it hears, and the overhead hears
// them there 150 samples after it: no other track hears them surely but snare
// top, whose side up high is its own snare, so the hi-hat is a close
// microphone measured on them. Not where they were measured low, where snare
// top hears them nearly as soon, where its loudest hits give the overhead a
// sure lag (the other overhead's crash, up high, is later at the reference,
// its snare surely earlier), nor where its loudest hits, snare top's
// snare, stand nearly as far above its floor as they do there (a second
// microphone of the snare).
TEST_F (OwnHitLinks, ATrackWhoseHitsUpHighEveryTrackHearsLaterIsMeasuredOnThem)
{
    enum class Loudest
    {
        none,
        snare,
        earlierAtTheOverhead
    };
    struct Case
    {
        const char* what;
        Loudest loudest;
        double loudestDb; ///< the hi-hat's loudest hits over its floor
        double latestHz;  ///< where its hits against the overhead rest
        /** Snare top against the hi-hat on its hits up high (0: none). */
        double snareLag;
        bool close;
        /** The correlation of the pair with snare top: from 0.8 the two
            follow one source nearly throughout (the track is a second
            microphone of the snare), and its hits up high are the cymbals
            it hears over that drum. */
        double snareSimilarity = 0.7;
        /** The lag that correlation rests on: far from where the hi-hat
            hears snare top's own hits, it follows no sound of the snare. */
        double snareCorrelationLag = 71.0;
        /** How the log says it is a close microphone. */
        const char* line = "its hits found up high";
        /** Whether snare top's own hits give the hi-hat a sure lag (at the
            correlation's): then a pair following a little less than nearly
            everything is a second microphone of the snare too. */
        bool snareHitsSure = true;
    };
    const Case cases[] = {
        { "its loudest hits give no lag", Loudest::none, 28.0, 10000.0, 0.0, true },
        { "its latest hits measured low", Loudest::none, 28.0, 1500.0, 0.0, false },
        { "snare top hears its snare up high first", Loudest::none, 28.0, 10000.0, -71.0, true },
        { "snare top hears them up high nearly as soon", Loudest::none, 28.0, 10000.0, 10.0, false },
        // Its loudest hits name snare top's instrument, and the overhead,
        // far, hears its attacks up high later: it is measured on those.
        { "its loudest hits the snare's bleed", Loudest::snare, 30.0, 10000.0, 0.0, true, 0.7, 71.0,
          "its loudest hits are the instrument of 'Snare top" },
        { "its loudest hits nearly as far above its floor as at snare top", Loudest::snare, 45.0, 10000.0, 0.0, false },
        { "its loudest hits reach the overhead first", Loudest::earlierAtTheOverhead, 28.0, 10000.0, 0.0, false },
        { "a second microphone of the snare", Loudest::none, 28.0, 10000.0, 0.0, false, 0.9 },
        { "a second microphone of the snare following it a little less", Loudest::none, 28.0, 10000.0, 0.0, false, 0.77 },
        { "following snare top as much without a sure lag on its hits", Loudest::none, 28.0, 10000.0, 0.0, true, 0.77, 71.0,
          "its hits found up high", false },
        { "following snare top closely where no sound travels", Loudest::none, 28.0, 10000.0, 0.0, true, 0.9, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const SnareTopUnderTheOverhead kit (*this, suffix, 33.0, 50.0);
        const int overhead = kit.overhead, snare = kit.snare;
        const int hihat = member ("Hi-hat" + suffix);

        const auto loudestAt = [&c] (double lag)
        {
            auto s = closeSide (lag);
            s.valid = lag != 0.0 ? 1 : 0;
            s.prominenceDb = c.loudestDb;
            return s;
        };
        const auto upHigh = [] (double lag, double hz)
        {
            auto s = closeSide (lag);
            s.prominenceDb = 20.0;
            s.weightedHz = hz;
            return s;
        };
        const double onOverhead = c.loudest == Loudest::earlierAtTheOverhead ? -32.0 : 0.0;
        const double onSnare = c.loudest == Loudest::snare ? -71.0 : 0.0;
        // Every correlation of the hi-hat follows the snare it hears.
        measured (overhead, hihat, cell (-87.0, 0.8, 36.0), closeSide (-87.0), loudestAt (onOverhead),
                  OwnHitPair{ {}, upHigh (150.0, c.latestHz) });
        auto snareHits = closeSide (71.0);
        snareHits.prominenceDb = 50.0;
        if (!c.snareHitsSure)
            snareHits.peakRatio = 1.0;
        measured (snare, hihat, cell (c.snareCorrelationLag, c.snareSimilarity, 50.0), snareHits, loudestAt (onSnare),
                  c.snareLag != 0.0 ? OwnHitPair{ {}, upHigh (c.snareLag, 10000.0) } : OwnHitPair{});
        regroupNow();

        EXPECT_EQ (std::abs (track (hihat).shift + 150.0) < 1e-6, c.close) << track (hihat).shift;
        EXPECT_EQ (track (hihat).closeMicrophone, c.close);
        EXPECT_NEAR (track (snare).shift, -192.0, 0.5);
        EXPECT_EQ (logCount (("   own hits: 'Hi-hat" + suffix + "' is a close microphone: " + c.line).toStdString()), c.close ? 1u : 0u);
    }
}

// A guitar DI's notes, found up high where they stand above all else, reach
// its amplifier's microphone 118 samples after it; the amplifier's own notes
// up high reach the overhead 341.5 samples after the microphone, and nothing
// of them reaches the DI, which hears no room. Each alone looks the first to
// hear its hits. The DI is the source of the pair: it is the close
// microphone, and the amplifier's microphone, which follows it 0.77, is a
// second microphone of it whichever the pair matrix lists first.
TEST_F (OwnHitLinks, AnAmplifiersMicrophoneIsASecondMicrophoneOfItsDirectInputWhicheverComesFirst)
{
    for (const bool amplifierFirst : { false, true })
    {
        SCOPED_TRACE (amplifierFirst ? "the amplifier's microphone first" : "the DI first");
        const juce::String suffix = amplifierFirst ? " 1" : " 0";
        const int overhead = freshCase (suffix);
        const int first = member ((amplifierFirst ? "Gtr cab" : "Gtr direct") + suffix);
        const int second = member ((amplifierFirst ? "Gtr direct" : "Gtr cab") + suffix);
        const int direct = amplifierFirst ? second : first;
        const int amp = amplifierFirst ? first : second;

        // Their loudest notes ring: they give no sure lag.
        const auto ringing = [] (double lag) { return unsureSide (lag, 800.0); };
        measured (overhead, direct, cell (-459.3, 0.5, 30.0));
        measured (overhead, amp, cell (-341.5, 0.25, 20.0), {}, ringing (341.5), OwnHitPair{ {}, cymbalUpHigh (341.5) });
        if (direct < amp)
            measured (direct, amp, cell (118.0, 0.77, 67.0), ringing (118.0), {}, OwnHitPair{ cymbalUpHigh (118.0), {} });
        else
            measured (amp, direct, cell (-118.0, 0.77, 67.0), {}, ringing (118.0), OwnHitPair{ {}, cymbalUpHigh (118.0) });
        regroupNow();

        EXPECT_TRUE (track (direct).closeMicrophone);
        EXPECT_FALSE (track (amp).closeMicrophone);
        EXPECT_NEAR (track (amp).shift - track (direct).shift, 118.0, 1.0);
        EXPECT_EQ (logCount (("   own hits: 'Gtr direct" + suffix + "' is a close microphone: its hits found up high").toStdString()), 1u);
        EXPECT_EQ (logCount (("   own hits: 'Gtr cab" + suffix + "' is a close microphone").toStdString()), 0u);
    }
}

// A tom microphone found close by its hits that stand out (its loudest give
// no sure lag against snare top) whose loudest hits are sure against the
// overhead only by agreeing one by one on its ringing body around 580 Hz,
// with no clear peak in their sum. Its hits that stand out give one there
// on the stick's attack, within two samples: they measure that pair too.
// Farther off they are another arrival, and a clear peak of the loudest
// hits stays.
TEST_F (OwnHitLinks, ATomFoundByItsHitsThatStandOutMeasuresItsRingingPairOnTheirAttack)
{
    struct Case
    {
        const char* what;
        bool loudestRing;
        double standingLag; ///< the overhead against the tom on its hits that stand out
        double shift;
    };
    const Case cases[] = {
        { "the loudest ring, the attack within two samples", true, 154.8, -154.8 },
        { "the loudest ring, the attack 18 samples earlier", true, 135.6, -153.6 },
        { "the loudest have a clear peak", false, 154.8, -153.6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const SnareTopUnderTheOverhead kit (*this, suffix);
        const int overhead = kit.overhead, snare = kit.snare;
        const int tom = member ("Tom" + suffix);

        auto loudest = closeSide (153.6);
        if (c.loudestRing)
        {
            loudest.peakRatio = 1.07;
            loudest.lobeRatio = 1.5f;
            loudest.hitsAgree = 1;
            loudest.weightedHz = 580.0;
        }
        auto unsure = closeSide (-124.0);
        unsure.peakRatio = 1.01;
        unsure.weightedHz = 229.0;
        const auto standing = [] (double lag)
        {
            auto s = closeSide (lag);
            s.hits = 5;
            s.standsOut = 1;
            s.peakRatio = 2.6;
            s.weightedHz = 2900.0;
            return s;
        };
        measured (overhead, tom, cell (-153.6, 0.6, 30.0), closeSide (-153.6), loudest, OwnHitPair{ {}, standing (c.standingLag) });
        measured (snare, tom, cell (44.5, 0.7, 50.0), closeSide (44.5), unsure, OwnHitPair{ {}, standing (52.88) });
        regroupNow();

        EXPECT_NEAR (track (tom).shift, c.shift, 1e-6);
        EXPECT_TRUE (track (tom).closeMicrophone);
        EXPECT_EQ (
            logCount (("   own hits: 'Tom" + suffix + "' is a close microphone: it is measured on its hits that stand above all else")
                          .toStdString()),
            1u);
    }
}

// Kick in, a close microphone by its loudest hits (snare top and kick out
// hear them later and weaker, surely; kick out follows nearly everything it
// holds, so kick in is not moved alone by its hits that stand out), whose
// loudest hits give the overhead no sure lag: their sum rests on the boom
// around 590 Hz, whose top the floor's reflection moves 9 samples late. Its
// few hits that stand out give the overhead the kick's arrival surely:
// within a quarter cycle of the boom's frequency they are its own
// instrument, and they measure the pair. Farther off, or beside loudest
// hits that rest on high frequencies, they stay apart.
TEST_F (OwnHitLinks, AKickWhoseBoomLeavesItsPairUnsureIsMeasuredOnItsHitsThatStandOut)
{
    struct Case
    {
        const char* what;
        double loudestHz;
        double standingLag; ///< the overhead against the kick on its hits that stand out
        bool taken;
    };
    const Case cases[] = {
        { "9 samples from the boom's top", 590.0, 209.2, true },
        { "30 samples from it, beyond a quarter cycle", 590.0, 188.4, false },
        { "loudest hits resting on high frequencies", 3000.0, 209.2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String suffix = " " + juce::String ((int) (&c - cases));
        const SnareTopUnderTheOverhead kit (*this, suffix);
        const int overhead = kit.overhead, snare = kit.snare;
        const int kick = member ("Kick in" + suffix);
        const int kickOut = member ("Kick out" + suffix);

        auto heardBySnare = closeSide (61.7);
        heardBySnare.prominenceDb = 52.0;
        auto boom = closeSide (218.4);
        boom.peakRatio = 1.03;
        boom.lobeRatio = 1.67f;
        boom.weightedHz = c.loudestHz;
        boom.prominenceDb = 52.0;
        auto standing = closeSide (c.standingLag);
        standing.hits = 4;
        standing.standsOut = 1;
        standing.hitsAgree = 1;
        standing.peakRatio = 1.19;
        standing.lobeRatio = 1.47f;
        standing.weightedHz = 1426.0;
        standing.prominenceDb = 52.5;
        auto kickOutsHits = closeSide (-50.0);
        kickOutsHits.prominenceDb = 40.0;
        measured (snare, kick, cell (61.7, 0.3, 20.0), closeSide (-61.7), heardBySnare);
        measured (kick, kickOut, cell (44.4, 0.88, 30.0), closeSide (44.4), kickOutsHits);
        measured (overhead, kick, cell (-132.0, 0.4, 30.0), {}, boom, OwnHitPair{ {}, standing });
        measured (overhead, kickOut, cell (-95.0, 0.4, 30.0));
        regroupNow();

        EXPECT_TRUE (track (kick).closeMicrophone);
        if (c.taken)
        {
            EXPECT_NEAR (track (kick).shift, -c.standingLag, 1e-6);
            EXPECT_NEAR (track (kickOut).shift, -c.standingLag + 44.4, 1e-6);
        }
        else
        {
            EXPECT_GT (std::abs (track (kick).shift + c.standingLag), 1.0) << track (kick).shift;
        }
    }
}

// A tambourine played away from the kit: the overhead hears its hits 403.44
// samples after it does, but their pair's correlation is ambiguous (its
// whole signal holds the kit too). The snare reaches the tambourine's
// microphone 347.5 samples after the snare's own, so the strong path through
// the snare top lands on the snare's bleed (167.5); a weak overhead pair is
// taken as the tambourine's own hits give it, before any such path or band.
TEST_F (OwnHitLinks, ACloseMicrophoneWithAWeakDirectPairOnItsOwnHitsKeepsThatLag)
{
    const int overhead = member ("Overhead");
    track (overhead).settings.handReference = true;
    const int snare = member ("Snare top");
    const int tambourine = member ("Tambourine");

    measured (overhead, snare, cell (-180.0, 0.5, 30.0), {}, closeSide (180.0));
    measured (overhead, tambourine, weakCell (-403.44, 0.55, 2.0), {}, closeSide (403.44));
    measured (snare, tambourine, cell (347.5, 0.45, 30.0), closeSide (347.5));
    regroupNow();

    EXPECT_TRUE (track (tambourine).closeMicrophone);
    EXPECT_NEAR (track (tambourine).shift, -403.44, 1e-6);
    EXPECT_EQ (track (tambourine).polarity, 1);
    EXPECT_NEAR (track (snare).shift, -180.0, 1e-6);
    EXPECT_GE (logCount ("   track 'Tambourine' close microphone, direct pair on its own hits -> -403.44 smp"), 1u);
}

// A tom's microphone, linked to the overhead by the tom's own hits, hears the
// bass amplifier loudly: their pair follows the bass, 446.4 samples, and a
// path through the tom adds the tom's arrival difference to the bass's
// (-609.4), 57 samples from where the overhead hears the bass. A direct pair
// whose every window is confident at one lag outweighs such a path; so does
// one with a third of its windows unsure, as the amplifier's microphone takes
// no path through another instrument's microphone.
TEST_F (OwnHitLinks, APathFromOneInstrumentToAnotherDoesNotOverrideASteadyDirectPair)
{
    struct Case
    {
        const char* name;
        int strongWindows;
        double shift;
    };
    const Case cases[] = {
        { "every window of the direct pair confident", 31, -552.15 },
        { "a third of them unsure: the path still runs through a microphone not of its own instrument", 20, -552.15 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clearModel();
        const int overhead = member ("Overhead");
        track (overhead).settings.handReference = true;
        const int tom = member ("Tom");
        const int bass = member ("Bass amp");

        const auto direct = windowedCell (-552.15, 0.45, 44.0, 31, c.strongWindows, 0.03);
        measured (overhead, tom, cell (-163.0, 0.53, 30.0), {}, closeSide (163.0));
        measured (overhead, bass, direct);
        measured (tom, bass, cell (-446.4, 0.6, 40.0));
        const std::string line =
            "   tree: 'Bass amp' path via 'Tom' = -609.4 smp crosses from that close microphone's instrument to another's";
        const auto before = logCount (line);
        regroupNow();

        EXPECT_TRUE (track (tom).closeMicrophone);
        EXPECT_NEAR (track (tom).shift, -163.0, 1e-6);
        EXPECT_NEAR (track (bass).shift, c.shift, 1e-6);
        EXPECT_EQ (logCount (line) - before, c.strongWindows == 31 ? 1u : 0u);
        EXPECT_GE (logCount ("   tree: 'Bass amp' path via 'Tom' = -609.4 smp crosses from that close microphone's instrument to another's"
                             " and contradicts its steady direct pair with the reference (-552.1 smp, 31 of 31 windows confident)"
                             " -> hangs on the reference directly"),
                   c.strongWindows == 31 ? 1u : 0u);
    }
}

// A tambourine's microphone beside the bass amplifier hears the bass most
// of all: their pair (similarity 0.885) follows the bass, and the
// tambourine's own place against the overhead rests on what the two share, a
// correlation no own hits confirm. The bass amplifier hung on it lands 55
// samples from its direct pair with the overhead, within the 64 samples the
// tree otherwise allows; where that direct pair is steady it outweighs the
// path. Where the middle track is a close microphone placed by its own hits
// and the pair with it is of one source (an amplifier with its DI), the
// path stands.
TEST_F (OwnHitLinks, APathThroughATrackNoOwnHitsPlaceDoesNotOverrideASteadyDirectPair)
{
    struct Case
    {
        const char* name;
        bool middlePlacedByOwnHits;
        double middleToBassSimilarity;
        int strongWindows;
        double shift;
    };
    const Case cases[] = {
        { "every window of the direct pair confident", false, 0.885, 7, -460.76 },
        { "two of them unsure", false, 0.885, 5, -405.8 },
        { "a close microphone in the middle, a pair of one source", true, 0.9, 7, -405.8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clearModel();
        const int overhead = member ("Overhead");
        track (overhead).settings.handReference = true;
        const int middle = member ("Tambourine");
        const int bass = member ("Bass amp");

        const auto direct = windowedCell (-460.76, 0.63, 57.0, 7, c.strongWindows, 0.02);
        if (c.middlePlacedByOwnHits)
            measured (overhead, middle, cell (-304.9, 0.7, 40.0), {}, closeSide (304.9));
        else
            measured (overhead, middle, cell (-304.9, 0.7, 40.0));
        measured (overhead, bass, direct);
        measured (middle, bass, cell (-100.9, c.middleToBassSimilarity, 80.0));
        const std::string line = "   tree: 'Bass amp' path via 'Tambourine' = -405.8 smp runs through a track that no own hits place"
                                 " and contradicts its steady direct pair with the reference (-460.8 smp, 7 of 7 windows confident)"
                                 " -> hangs on the reference directly";
        const auto before = logCount (line);
        regroupNow();

        EXPECT_EQ (track (middle).closeMicrophone, c.middlePlacedByOwnHits);
        EXPECT_NEAR (track (middle).shift, -304.9, 1e-6);
        EXPECT_NEAR (track (bass).shift, c.shift, 1e-6);
        EXPECT_EQ (logCount (line) - before, c.shift == -460.76 ? 1u : 0u);
    }
}

// Kick out is a close microphone of its own by its pair with the overhead:
// its loudest hits stand 40 dB above its floor and the overhead hears them
// later and weaker, at the snare's arrival (89.14), since kick out hears the
// snare through the resonant head. Kick in hears those same hits first,
// 35.6 samples earlier, and its own hits reach kick out 53.97 samples later
// at their pair of one source: kick out is a second microphone of the kick
// and keeps its path through kick in. A microphone that hears its loudest
// hits before kick in (a tom's), or whose loudest hits stand only 24 dB
// above a cymbal's wash (a hi-hat's over the kick), keeps its own link.
TEST_F (OwnHitLinks, ASecondCloseMicrophoneOfADrumFollowsTheDrumsCloseMicrophone)
{
    struct Case
    {
        const char* name;
        double kickInHearsItsHitsEarlierBy;
        double prominenceDb;
        double shift;
    };
    const Case cases[] = {
        { "kick in hears its loudest hits first", 35.6, 40.1, -209.93 + 53.97 },
        { "it hears its loudest hits first", -12.0, 40.1, -89.14 },
        { "its loudest hits stand little above its floor", 35.6, 24.0, -89.14 },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto suffix = juce::String (++index);
        const KickMicrophones kick (*this, suffix);
        const int overhead = kick.overhead, kickIn = kick.kickIn, kickOut = kick.kickOut;

        auto kickInHits = closeSide (53.97);
        kickInHits.prominenceDb = 52.6;
        auto kickOutHits = closeSide (89.14);
        kickOutHits.prominenceDb = c.prominenceDb;
        measured (overhead, kickIn, cell (-124.74, 0.72, 36.5), {}, closeSide (209.93));
        measured (overhead, kickOut, cell (-89.14, 0.6, 40.4), {}, kickOutHits);
        measured (kickIn, kickOut, cell (53.97, 0.93, 52.7), kickInHits,
                  secondMicrophoneSide (c.kickInHearsItsHitsEarlierBy, c.prominenceDb, 1.33));
        regroupNow();

        EXPECT_TRUE (track (kickOut).closeMicrophone);
        EXPECT_NEAR (track (kickIn).shift, -209.93, 1e-6);
        EXPECT_NEAR (track (kickOut).shift, c.shift, 1e-6);
        EXPECT_EQ (track (kickOut).polarity, 1);
    }
}

// Kick out is linked to the overhead by its own hits; kick in hangs on it by
// their pair, which follows nearly everything (0.83) at the snare's arrival
// difference between the two (snare top's hits reach kick in 66.86 samples
// after it, kick out 124.17), not at the kick's. Kick in's hits that stand
// out reach kick out surely 69.21 samples later, and kick out's loudest hits
// reach kick in at about the mirror of that (-72.36): both hear the kick as
// their own, and the pair is put on kick in's lag. Where the correlation
// lies at no close microphone's arrival difference, or kick out's loudest
// hits mirror the correlation (a microphone of another drum), it stays.
TEST_F (OwnHitLinks, APairOfOneDrumOnAnotherDrumsArrivalDifferenceTakesTheLagOfTheHitsBothHear)
{
    struct Case
    {
        const char* what;
        double snareAtKickOut; ///< samples after snare top
        double kickOutsHitsAtKickIn;
        double kickInShift;
    };
    const Case cases[] = {
        { "the pair follows the snare", 124.17, -72.36, -149.48 - 69.21 },
        { "the pair follows no close microphone's instrument", 130.0, -72.36, -149.48 - 57.31 },
        { "kick out's loudest hits mirror the pair", 124.17, -57.0, -149.48 - 57.31 },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto suffix = juce::String (++index);
        const KickMicrophones kick (*this, suffix);
        const int overhead = kick.overhead, kickIn = kick.kickIn, kickOut = kick.kickOut;
        const int snare = member ("Snare top" + suffix);

        // Kick in's loudest hits ring around 900 Hz, their cycles some ten
        // samples apart: no sure lag anywhere.
        auto ringing = closeSide (69.31);
        ringing.peakRatio = 1.03;
        ringing.lobeRatio = 1.89f;
        ringing.weightedHz = 894.0;
        ringing.prominenceDb = 49.2;
        auto standing = closeSide (69.21);
        standing.standsOut = 1;
        standing.hitsAgree = 1;
        standing.peakRatio = 1.16;
        standing.lobeRatio = 1.94f;
        standing.weightedHz = 1516.0;
        standing.prominenceDb = 48.2;
        auto ringingAtOverhead = ringing;
        ringingAtOverhead.lag = 219.2;
        measured (overhead, kickOut, cell (-149.48, 0.48, 24.5), {}, closeSide (149.48));
        measured (overhead, kickIn, cell (-160.0, 0.33, 20.7), {}, ringingAtOverhead);
        measured (overhead, snare, cell (-209.45, 0.5, 30.0), {}, closeSide (209.45));
        measured (snare, kickIn, cell (66.9, 0.21, 20.0), closeSide (66.86), {});
        measured (snare, kickOut, cell (124.2, 0.3, 20.0), closeSide (c.snareAtKickOut), {});
        measured (kickIn, kickOut, cell (57.31, 0.83, 37.7), ringing, secondMicrophoneSide (-c.kickOutsHitsAtKickIn, 35.6),
                  OwnHitPair{ standing, {} });
        regroupNow();

        EXPECT_NEAR (track (kickOut).shift, -149.48, 1e-6);
        EXPECT_NEAR (track (kickIn).shift, c.kickInShift, 1e-6);
        EXPECT_EQ (track (kickIn).polarity, 1);
    }
}

// Kick out's own hits give the overhead surely, at the snare it hears
// through its resonant head (-83.57), and its path through snare bottom,
// whose pair with it follows that snare too, agrees. Kick in, contradicted
// on its path through kick out, hangs on the reference by its own hits; it
// hears kick out's loudest hits first (51.64 samples) and its own reach kick
// out surely 64.50 samples later, the lag of their full pair of one source:
// kick out follows it. Where kick out hears its loudest hits first, they are
// its own and it keeps its path. Without snare bottom kick out hangs on the
// reference directly by its own hits, and follows kick in all the same.
TEST_F (OwnHitLinks, ASecondCloseMicrophoneOfADrumFollowsTheDrumsCloseMicrophoneWhereItsPathAgreesWithItsOwnHits)
{
    struct Case
    {
        const char* what;
        double kickInHearsItsHitsEarlierBy;
        bool snareBottom;
        double kickOutShift;
    };
    const Case cases[] = {
        { "kick in hears its loudest hits first", 51.64, true, -195.71 + 64.50 },
        { "it hears its loudest hits first", -12.0, true, -83.57 },
        { "kick out hangs on the reference directly", 51.64, false, -195.71 + 64.50 },
        { "kick out hangs on the reference directly and hears its loudest hits first", -12.0, false, -83.57 },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto suffix = juce::String (++index);
        const KickMicrophones kick (*this, suffix);
        const int overhead = kick.overhead, kickIn = kick.kickIn, kickOut = kick.kickOut;

        auto kickInHits = closeSide (64.50);
        kickInHits.prominenceDb = 51.3;
        auto kickOutHits = closeSide (-c.kickInHearsItsHitsEarlierBy);
        kickOutHits.prominenceDb = 36.3;
        measured (overhead, kickIn, cell (-124.74, 0.3, 30.0), {}, closeSide (195.71));
        measured (overhead, kickOut, cell (-83.57, 0.4, 30.0), {}, closeSide (83.57));
        if (c.snareBottom)
        {
            const int snareBottom = member ("Snare bottom" + suffix);
            measured (overhead, snareBottom, cell (-184.0, 0.5, 30.0), {}, closeSide (184.0));
            measured (snareBottom, kickOut, cell (100.43, 0.85, 40.0), closeSide (100.43), closeSide (-100.43));
        }
        measured (kickIn, kickOut, cell (64.50, 0.92, 60.0), kickInHits, kickOutHits);
        regroupNow();

        EXPECT_NEAR (track (kickIn).shift, -195.71, 1e-6);
        EXPECT_NEAR (track (kickOut).shift, c.kickOutShift, 1e-6);
        EXPECT_EQ (track (kickOut).polarity, 1);
    }
}

} // namespace
} // namespace kvn::test
