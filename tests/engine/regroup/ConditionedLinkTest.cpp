#include "RegroupTestSupport.h"

#include <optional>
#include <vector>

namespace kvn::test
{
namespace
{
/** A snare and a kick microphone under an overhead. The snare's link puts
    it `reached` samples ahead of the overhead; its conditioned curves keep
    `kept` of the correlation there once the kick is taken out, and hold 0.8
    at 180 samples. */
class ConditionedKit : public RegroupFixture
{
protected:
    void build (double reached)
    {
        clearModel();
        bottom = -1;
        engine.conditionedLinks = {};
        overhead = addTrack ("OH L");
        snare = addTrack ("Snare");
        kick = addTrack ("Kick");
        auto& o = addObject (overhead, 0, "oh.wav");
        auto& s = addObject (snare, 1, "snare.wav");
        auto& k = addObject (kick, 2, "kick.wav");
        // (i, j): the delay of j relative to i.
        setPair (snare, overhead, cell (reached));
        setPair (kick, overhead, cell (200.0));
        setPair (kick, snare, cell (reached - 200.0, 0.5));
        cacheObjectPair (s, o, cell (reached));
        cacheObjectPair (k, o, cell (200.0));
        overheadObject = &o;
    }

    /** As build, with a second microphone of the snare that the overhead
        hears 10 samples later than the snare and that hears the snare 10
        samples before it, their pair of `similarity`; the snare's own pair
        with the overhead is weak. */
    void buildWithSecondMicrophone (double reached, float similarity)
    {
        build (reached);
        bottom = addTrack ("Snare Bottom");
        auto& b = addObject (bottom, 3, "bottom.wav");
        setPair (snare, overhead, cell (reached, 0.4));
        setPair (bottom, overhead, cell (reached + 10.0, 0.9));
        setPair (bottom, snare, cell (10.0, similarity));
        setPair (kick, bottom, cell (reached + 10.0 - 200.0, 0.4));
        cacheObjectPair (b, *overheadObject, cell (reached + 10.0, 0.9));
    }

    /** As build, with a second microphone of the snare that hangs on it: the
        overhead hears it 10 samples later than the snare, its own pair with
        the overhead weak. */
    void buildWithSecondMicrophoneOnIt (double reached)
    {
        build (reached);
        bottom = addTrack ("Snare Bottom");
        auto& b = addObject (bottom, 3, "bottom.wav");
        setPair (bottom, overhead, cell (reached + 10.0, 0.3));
        setPair (snare, bottom, cell (10.0, 0.95));
        setPair (kick, bottom, cell (reached + 10.0 - 200.0, 0.4));
        cacheObjectPair (b, *overheadObject, cell (reached + 10.0, 0.3));
    }

    /** Stores the curves for the snare's request of the last regroup, as the
        pass would, and regroups again. */
    void measureAndRegroup (double reached, double kept, bool explains, double plain = 1.0)
    {
        regroupNow();
        const ConditionedRequest* asked = nullptr;
        for (const auto& r : engine.conditionedLinks.requests)
            if (r.track == trackKey (snare))
                asked = &r;
        ASSERT_NE (asked, nullptr);
        EXPECT_EQ (asked->reference, trackKey (overhead));
        ASSERT_EQ (asked->conditioners.size(), bottom >= 0 ? 2u : 1u);
        EXPECT_EQ (asked->conditioners[0], trackKey (kick));

        auto link = std::make_shared<MeasuredConditionedLink>();
        auto& c = link->curves;
        c.frames = 200;
        const auto points = (size_t) (2 * c.maxLagSamples * c.oversample + 1);
        c.plain.assign (points, 0.0f);
        c.conditioned.assign (points, 0.0f);
        const auto index = [&c] (double lag) { return (size_t) std::llround ((lag + c.maxLagSamples) * c.oversample); };
        c.plain[index (reached)] = (float) plain;
        c.conditioned[index (reached)] = (float) kept;
        c.conditioned[index (180.0)] = 0.8f;
        for (const auto& [lag, value] : plainPoints)
            c.plain[index (lag)] = (float) value;
        for (const auto& [lag, value] : conditionedPoints)
            c.conditioned[index (lag)] = (float) value;
        link->explains = explains;
        if (separatedPeak.has_value())
        {
            auto& p = link->separated;
            p.frames = 40;
            p.plain.assign (points, 0.0f);
            p.conditioned.assign (points, 0.0f);
            p.conditioned[index (reached)] = 0.2f;
            p.conditioned[index (separatedPeak->first)] = (float) separatedPeak->second;
            for (const auto& [lag, value] : separatedPoints)
                p.conditioned[index (lag)] = (float) value;
        }
        link->anotherMicrophoneOfItsInstrument = anotherMicrophone;
        link->anotherCloseTrackRisesWithIt = risesWithIt;
        engine.conditionedLinks.curves[asked->key] = link;
        regroupNow();
    }

    /** Further points of the plain and the conditioned curve. */
    std::vector<std::pair<double, double>> plainPoints, conditionedPoints;
    /** Where set, the separated curve holds 0.2 at the lag reached and this
        value at this lag. */
    std::optional<std::pair<double, double>> separatedPeak;
    /** Where separatedPeak is set, further points of the separated curve. */
    std::vector<std::pair<double, double>> separatedPoints;
    bool anotherMicrophone = false;
    bool risesWithIt = false;

    int overhead = -1, snare = -1, kick = -1, bottom = -1;
    SourceRecord* overheadObject = nullptr;
};

TEST_F (ConditionedKit, ALinkMovesWhereTheOthersExplainItOrTheReferenceHearsItFirst)
{
    struct Case
    {
        const char* what;
        double reached; ///< the overhead's lag behind the snare
        double kept;
        bool explains;
        double shift;
        double plain = 1.0; ///< the plain curve at the lag reached
    };
    for (const auto c : {
             Case{ "explained", 150.0, 0.2, true, -180.0 },
             Case{ "kept", 150.0, 0.8, true, -150.0 },
             Case{ "explained altogether", 150.0, 0.01, true, -150.0 },
             Case{ "a second microphone, explained", 150.0, 0.3, false, -150.0 },
             Case{ "a second microphone or few frames, its strongest lag later and four times as strong", 150.0, 0.2, false, -180.0 },
             Case{ "a second microphone or few frames, its strongest lag earlier", 190.0, 0.1, false, -190.0 },
             Case{ "most of its correlation kept, a far stronger lag later", 150.0, 0.15, true, -150.0, 0.2 },
             Case{ "heard first by the overhead", -30.0, 0.5, true, -180.0 },
             Case{ "a second microphone heard first", -30.0, 0.5, false, -180.0 },
             Case{ "a second microphone heard at the same time", 0.0, 0.5, false, -180.0 },
             Case{ "a second microphone heard barely later", 20.0, 0.5, false, -180.0 },
             Case{ "a second microphone heard a millisecond later", 60.0, 0.5, false, -60.0 },
             Case{ "heard first and strongest still (a delay in its processing)", -30.0, 0.9, false, 30.0 },
         })
    {
        build (c.reached);
        measureAndRegroup (c.reached, c.kept, c.explains, c.plain);
        EXPECT_NEAR (track (snare).shift, c.shift, 1e-6) << c.what;
        EXPECT_EQ (track (snare).polarity, 1) << c.what;
    }
}

TEST_F (ConditionedKit, ALinkMovesWhereItsOwnSoundStandsOnceTheOthersBleedIsTakenOut)
{
    // The separated curve holds 0.2 at the lag reached (150) and a peak; the
    // conditioned one keeps the lag reached (0.8 of 1) or is explained (0.2,
    // with its strongest lag at 180).
    struct Case
    {
        const char* what;
        double peakLag; ///< the overhead's lag behind the snare
        double peakValue;
        bool anotherMicrophone;
        bool risesWithIt;
        double kept;
        double shift;
        std::int32_t polarity;
    };
    for (const auto c : {
             Case{ "twice as strong, later", 240.0, 0.45, false, false, 0.8, -240.0, 1 },
             Case{ "inverted", 240.0, -0.45, false, false, 0.8, -240.0, -1 },
             Case{ "not clearly stronger", 240.0, 0.35, false, false, 0.8, -150.0, 1 },
             Case{ "within two milliseconds of the track", 70.0, 0.9, false, false, 0.8, -150.0, 1 },
             Case{ "heard first by the overhead", -120.0, 0.9, false, false, 0.8, -150.0, 1 },
             Case{ "its instrument has another microphone", 240.0, 0.9, true, false, 0.8, -150.0, 1 },
             Case{ "before what the others explain", 240.0, 0.45, false, false, 0.2, -240.0, 1 },
             Case{ "another track rises with it, the conditioned curve keeps the lag", 240.0, 0.45, false, true, 0.8, -240.0, 1 },
             Case{ "another track rises with it, the conditioned curve moves the link", 240.0, 0.45, false, true, 0.2, -180.0, 1 },
         })
    {
        build (150.0);
        separatedPeak = { c.peakLag, c.peakValue };
        anotherMicrophone = c.anotherMicrophone;
        risesWithIt = c.risesWithIt;
        measureAndRegroup (150.0, c.kept, true);
        EXPECT_NEAR (track (snare).shift, c.shift, 1e-6) << c.what;
        EXPECT_EQ (track (snare).polarity, c.polarity) << c.what;
    }
}

TEST_F (ConditionedKit, AKeptLinkSettlesOnTheSeparatedPeakBesideIt)
{
    // The link keeps its lag (150); the separated curve holds 0.2 there and
    // a peak half a sample later (0.28, 0.3, 0.28 over 150.25 to 150.75), or
    // one four samples away. Far from both, a weak peak at 400. A track on
    // a path keeps its link, whether another hangs on it or it hangs on
    // another: the pair's lag was measured between the two links.
    struct Case
    {
        const char* what;
        double from;
        float sign;
        bool anotherMicrophone;
        double shift;
        std::int32_t polarity;
        enum { alone, anotherHangsOnIt, itHangsOnAnother } layout = alone;
    };
    for (const auto c : {
             Case{ "a peak beside it", 150.25, 1.0f, false, -150.5, 1 },
             Case{ "its instrument has another microphone", 150.25, 1.0f, true, -150.0, 1 },
             Case{ "the peak beside it inverted", 150.25, -1.0f, false, -150.0, 1 },
             Case{ "the peak beyond three samples", 154.0, 1.0f, false, -150.0, 1 },
             Case{ "another track hangs on it", 150.25, 1.0f, false, -150.0, 1, Case::anotherHangsOnIt },
             Case{ "it hangs on another track", 150.25, 1.0f, false, -150.0, 1, Case::itHangsOnAnother },
         })
    {
        if (c.layout == Case::anotherHangsOnIt)
            buildWithSecondMicrophoneOnIt (150.0);
        else if (c.layout == Case::itHangsOnAnother)
            buildWithSecondMicrophone (150.0, 0.95f);
        else
            build (150.0);
        separatedPeak = { 400.0, 0.05 };
        separatedPoints = { { c.from, 0.28 * c.sign }, { c.from + 0.25, 0.3 * c.sign }, { c.from + 0.5, 0.28 * c.sign } };
        anotherMicrophone = c.anotherMicrophone;
        measureAndRegroup (150.0, 0.8, true);
        EXPECT_NEAR (track (snare).shift, c.shift, 1e-6) << c.what;
        EXPECT_EQ (track (snare).polarity, c.polarity) << c.what;
    }
}

TEST_F (ConditionedKit, ALinkMovesWhereItsOwnFramesGiveOneLagHoweverTheyAreMeasured)
{
    // The link reached 150 and keeps it on the conditioned curve (0.8 there
    // and at 180); the plain curve holds 0.5 there, the separated one 0.2.
    // Each curve gets a stronger point where the case puts it: the plain
    // one 1.5, the conditioned one 1.0, the separated one 0.35 (not strong
    // enough to move the link on its own). Only where the three agree
    // within a sample, with one polarity, on a lag the overhead hears later
    // than the one reached does the link move.
    struct Case
    {
        const char* what;
        double plainLag, conditionedLag, separatedLag;
        float separatedSign;
        double shift;
        std::int32_t polarity;
    };
    for (const auto c : {
             Case{ "all three at 240", 240.0, 240.0, 240.0, 1.0f, -240.0, 1 },
             Case{ "within a sample of one another", 239.5, 240.0, 240.25, 1.0f, -240.0, 1 },
             Case{ "the separated curve two samples away", 240.0, 240.0, 242.0, 1.0f, -150.0, 1 },
             Case{ "the separated curve inverted", 240.0, 240.0, 240.0, -1.0f, -150.0, 1 },
             Case{ "all three where the overhead hears it earlier", 100.0, 100.0, 100.0, 1.0f, -150.0, 1 },
         })
    {
        build (150.0);
        plainPoints = { { 150.0, 0.5 }, { c.plainLag, 1.5 } };
        conditionedPoints = { { c.conditionedLag, 1.0 } };
        separatedPeak = { c.separatedLag, 0.35 * c.separatedSign };
        measureAndRegroup (150.0, 0.8, true);
        EXPECT_NEAR (track (snare).shift, c.shift, 1e-6) << c.what;
        EXPECT_EQ (track (snare).polarity, c.polarity) << c.what;
    }
}

TEST_F (ConditionedKit, ATrackOnASecondMicrophoneOfItsInstrumentKeepsItsLinkFromTheSeparatedCurve)
{
    // The separated curve stands twice as strong 90 samples later. The
    // snare hangs on its second microphone where the two measure as one
    // source; at 0.7 the pair is no such proof, and the snare hangs on the
    // overhead directly.
    for (const auto& c : { std::pair{ 0.95f, -150.0 }, std::pair{ 0.7f, -240.0 } })
    {
        buildWithSecondMicrophone (150.0, c.first);
        separatedPeak = { 240.0, 0.45 };
        measureAndRegroup (150.0, 0.8, true);
        EXPECT_NEAR (track (snare).shift, c.second, 1e-6) << c.first;
    }
}

} // namespace
} // namespace kvn::test
