#include "dsp/OwnHits.h"

#include "dsp/Biquad.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kvn
{
namespace
{
constexpr double rate = 48000.0;
constexpr std::size_t windowLength = 240000; // 5 s, as the pair work measures

/** A drum whose hits are low and short (a kick) every 0.5 s, and one whose
    hits are bright noise bursts (a hi-hat) every 0.25 s between them. */
struct Kit
{
    std::vector<float> kick, hat;
};

/** A kick every 0.5 s: a body that falls from boomHz + sweepHz to boomHz,
    decaying by `decay` a second, under a short 3 kHz click. */
std::vector<float> makeKick (std::size_t length, double boomHz, double sweepHz, double decay)
{
    std::vector<float> kick (length, 0.0f);
    for (std::size_t start = 2000; start + 12000 < length; start += 24000)
        for (std::size_t i = 0; i < 12000; ++i)
        {
            const double t = (double) i / rate;
            const double body = std::sin (2.0 * M_PI * (boomHz + sweepHz * std::exp (-t * 40.0)) * t) * std::exp (-t * decay);
            const double click = std::exp (-t * 900.0) * std::sin (2.0 * M_PI * 3000.0 * t);
            kick[start + i] += (float) (0.8 * body + 0.3 * click);
        }
    return kick;
}

Kit makeKit (std::size_t length)
{
    Kit k;
    k.kick = makeKick (length, 55.0, 60.0, 18.0);
    k.hat.assign (length, 0.0f);
    const auto hatNoise = testing::noise (length, 7, 0.3);
    for (std::size_t start = 14000; start + 4000 < length; start += 12000)
        for (std::size_t i = 0; i < 4000; ++i)
        {
            // Differenced noise: the hi-hat lives high up.
            const double v = hatNoise[start + i] - (i > 0 ? hatNoise[start + i - 1] : 0.0f);
            k.hat[start + i] += (float) (v * std::exp (-(double) i / 600.0));
        }
    return k;
}

/** The parts summed over a noise floor of the given level. */
std::vector<float> mix (std::initializer_list<std::pair<const std::vector<float>*, double>> parts, std::size_t length, unsigned seed,
                        double floorLevel)
{
    auto out = testing::noise (length, seed, floorLevel);
    for (const auto& [signal, gain] : parts)
        for (std::size_t i = 0; i < length; ++i)
            out[i] += (float) (gain * (*signal)[i]);
    return out;
}

OwnHitPair measure (const std::vector<float>& x, const std::vector<float>& y, OwnHitPair* latest = nullptr)
{
    OwnHitAccumulator acc;
    for (std::size_t s = 0; s + windowLength <= x.size(); s += windowLength)
        acc.add (measureOwnHitWindow (x.data() + s, y.data() + s, windowLength, rate));
    if (latest != nullptr)
        *latest = acc.finishLatest (rate, 0.02 * rate);
    return acc.finish (rate, 0.02 * rate);
}

/** A tom every 0.5 s: a stick's short click and the drum's ringing modes
    around 1.2 to 1.8 kHz, decaying over a few tenths of a second. */
std::vector<float> makeTom (std::size_t length)
{
    std::vector<float> tom (length, 0.0f);
    for (std::size_t start = 3000; start + 20000 < length; start += 24000)
        for (std::size_t i = 0; i < 20000; ++i)
        {
            const double t = (double) i / rate;
            const double ring = std::sin (2.0 * M_PI * 1300.0 * t) + 0.8 * std::sin (2.0 * M_PI * 1420.0 * t + 1.0)
                                + 0.6 * std::sin (2.0 * M_PI * 1550.0 * t + 2.0);
            tom[start + i] += (float) (0.5 * ring * std::exp (-t * 12.0));
        }
    return tom;
}
} // namespace

// A kick microphone and an overhead that hears the hi-hat far louder than the
// kick: on the kick microphone's own hits the pair gives the kick's arrival
// and polarity, not the hi-hat's, and the overhead's side does not pass for a
// close microphone.
TEST (OwnHits, CloseMicrophoneMeasuredByItsOwnInstrument)
{
    struct Case
    {
        double kickDelay, hatDelay;
        int polarity;
    };
    const Case cases[] = { { 204.62, 67.35, 1 }, { 204.62, 67.35, -1 }, { 31.25, 180.5, 1 }, { 96.8, 66.0, -1 } };
    const std::size_t length = 2 * windowLength;
    const auto kit = makeKit (length + 2048);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kickDelay);
        const auto hatAtKick = testing::delayed (kit.hat, 3.0);
        const auto kickFar = testing::delayed (kit.kick, c.kickDelay, 0.25 * c.polarity);
        const auto hatFar = testing::delayed (kit.hat, c.hatDelay, (double) c.polarity);
        // The overhead also hears the room and the cymbals' wash between hits.
        auto kickMic = mix ({ { &kit.kick, 1.0 }, { &hatAtKick, 0.05 } }, length, 1, 1e-4);
        auto overhead = mix ({ { &kickFar, 1.0 }, { &hatFar, 1.0 } }, length, 2, 0.01);

        const auto p = measure (kickMic, overhead);
        ASSERT_TRUE (p.onFirst.valid);
        EXPECT_NEAR (p.onFirst.lag, c.kickDelay, 0.25);
        EXPECT_EQ (p.onFirst.polarity, c.polarity);
        EXPECT_TRUE (ownHitLagSure (p.onFirst));
        EXPECT_TRUE (heardLaterAndWeaker (p.onFirst, p.onSecond));
        EXPECT_FALSE (heardLaterAndWeaker (p.onSecond, p.onFirst));

        // The reversed pair is the mirror image.
        const auto q = measure (overhead, kickMic);
        ASSERT_TRUE (q.onSecond.valid);
        EXPECT_NEAR (q.onSecond.lag, p.onFirst.lag, 1e-9);
        EXPECT_EQ (q.onSecond.polarity, p.onFirst.polarity);
        EXPECT_NEAR (q.mirrored().onFirst.lag, p.onFirst.lag, 1e-9);
    }
}

// A kick with a deep boom against an overhead high-passed at 250 Hz, as
// overheads kept for the cymbals are: the filter turns the boom's phase, where
// the kick's hits stand furthest above the floor, by up to half a cycle, so no
// lag stands out there; the click above it still holds the kick's arrival and
// polarity.
TEST (OwnHits, AKicksArrivalAtAHighPassedOverheadRestsAboveItsBoom)
{
    struct Case
    {
        double boomHz, kickDelay;
        int polarity;
    };
    const Case cases[] = { { 45.0, 204.62, 1 }, { 45.0, 204.62, -1 }, { 55.0, 204.62, 1 }, { 45.0, 150.3, 1 } };
    const std::size_t length = 2 * windowLength;
    const auto hat = makeKit (length + 2048).hat;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.boomHz << " Hz, " << c.kickDelay * c.polarity);
        const auto kick = makeKick (length + 2048, c.boomHz, 40.0, 12.0);
        const auto hatAtKick = testing::delayed (hat, 3.0);
        const auto kickFar = testing::delayed (kick, c.kickDelay, 0.25 * c.polarity);
        const auto hatFar = testing::delayed (hat, 67.35, (double) c.polarity);
        auto kickMic = mix ({ { &kick, 1.0 }, { &hatAtKick, 0.05 } }, length, 1, 1e-4);
        auto overhead = mix ({ { &kickFar, 1.0 }, { &hatFar, 1.0 } }, length, 2, 0.01);
        auto highPass = highPassBiquad (rate, 250.0);
        for (auto& v : overhead)
            v = (float) highPass.process (v);

        const auto p = measure (kickMic, overhead);
        ASSERT_TRUE (p.onFirst.valid);
        EXPECT_TRUE (ownHitLagSure (p.onFirst)) << "lag " << p.onFirst.lag << " pol " << p.onFirst.polarity << " peak " << p.onFirst.peakRatio;
        // The click decides the cycle; the hi-hat the kick microphone hears
        // pulls the fraction a little, as it does without the filter.
        EXPECT_NEAR (p.onFirst.lag, c.kickDelay, 1.0);
        EXPECT_EQ (p.onFirst.polarity, c.polarity);
        EXPECT_TRUE (heardLaterAndWeaker (p.onFirst, p.onSecond));
    }
}

namespace
{
/** A bass DI: a low line held from note to note (between its plucks,
    every 0.5 s, the DI holds as much there as at them), under each pluck's
    bright click, which alone stands above it. `broad` gives the click a
    broad band (1 to 15 kHz), else only a narrow one far above the notes
    (11 to 14 kHz). */
std::vector<float> makeBassDi (std::size_t length, bool broad)
{
    std::vector<float> di (length, 0.0f);
    for (std::size_t i = 0; i < length; ++i)
        di[i] = (float) (0.02 * std::sin (2.0 * M_PI * 55.0 * (double) i / rate));
    const double low = broad ? 1000.0 : 11000.0, high = broad ? 15000.0 : 14000.0;
    for (std::size_t start = 3000; start + 2000 < length; start += 24000)
        for (int k = 0; k < 24; ++k)
        {
            const double hz = low + (high - low) * (k + 0.5) / 24.0, phase = 0.7 * k * k;
            for (std::size_t i = 0; i < 2000; ++i)
            {
                const double t = (double) i / rate;
                di[start + i] += (float) (0.05 * std::sin (2.0 * M_PI * hz * t + phase) * std::exp (-t * 600.0));
            }
        }
    return di;
}
} // namespace

// A DI against its amplifier's microphone, which hears the DI's pluck twice
// within two samples (the speaker, and the other polarity off a surface
// beside it) under the kit's cymbals. Where the DI's hits stand above its
// ringing notes only on a narrow band far up, the two arrivals' cycles there
// stand as high as each other and the hits cannot tell which is the
// amplifier's: the lag is not sure, whichever cycle the sum chose. A broad
// click tells the arrivals apart, and a single arrival is sure either way.
TEST (OwnHits, ACycleOfTheOtherSignBesideThePeakLeavesTheLagUnsure)
{
    struct Case
    {
        const char* what;
        bool broad;
        double echoAt, echoGain;
        bool sure;
    };
    const Case cases[] = {
        { "narrow click, one arrival", false, 51.87, 0.0, true },
        { "narrow click, a second arrival of the other sign", false, 51.87, -0.97, false },
        { "broad click, one arrival", true, 51.87, 0.0, true },
    };
    const std::size_t length = 2 * windowLength;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto di = makeBassDi (length + 2048, c.broad);
        const auto speaker = testing::delayed (di, 53.64);
        const auto beside = testing::delayed (di, c.echoAt, c.echoGain);
        auto cymbals = testing::noise (length, 11, 0.002);
        for (std::size_t i = length - 1; i > 0; --i)
            cymbals[i] -= cymbals[i - 1];
        auto diTrack = mix ({ { &di, 1.0 } }, length, 3, 3e-4);
        auto amp = mix ({ { &speaker, 1.0 }, { &beside, 1.0 }, { &cymbals, 1.0 } }, length, 4, 1e-4);

        const auto p = measure (diTrack, amp);
        ASSERT_TRUE (p.onFirst.valid) << p.onFirst.hits;
        EXPECT_EQ (ownHitLagSure (p.onFirst), c.sure) << "lag " << p.onFirst.lag << " pol " << p.onFirst.polarity << " peak "
                                                      << p.onFirst.peakRatio << " around " << p.onFirst.weightedHz << " Hz";
        EXPECT_EQ (p.onFirst.nextCycleAsHigh != 0, !c.sure);
        if (c.sure)
        {
            EXPECT_NEAR (p.onFirst.lag, 53.64, 0.25);
            EXPECT_EQ (p.onFirst.polarity, 1);
        }
    }
}

// A ringing tom: its neighbouring cycles stand almost as high as the peak,
// yet nothing outside the peak's own shape competes, so its lag is sure. The
// same hit with a second, noise-like arrival that competes with the tom's
// stays unsure.
TEST (OwnHits, RingingHitIsSureUnlessSomethingOutsideItsShapeCompetes)
{
    const std::size_t length = 2 * windowLength;
    const auto tom = makeTom (length + 2048);
    const double delay = 180.49;
    const auto tomFar = testing::delayed (tom, delay, 0.3);
    const auto tomMic = mix ({ { &tom, 1.0 } }, length, 4, 0.02);
    const auto overhead = mix ({ { &tomFar, 1.0 } }, length, 5, 0.01);
    const auto p = measure (tomMic, overhead);
    ASSERT_TRUE (p.onFirst.valid);
    EXPECT_NEAR (p.onFirst.lag, delay, 0.25);
    EXPECT_LT (p.onFirst.peakRatio, 1.3); // the ringing: a plain peak test doubts it
    EXPECT_TRUE (ownHitLagSure (p.onFirst));

    // The noise-like competitor: the tom mic's hits also hold noise rung in
    // the tom's band, which the overhead hears 300 samples after the tom,
    // almost as strongly as the tom itself.
    const auto burst = [&]
    {
        const auto white = testing::noise (length + 2048, 6, 0.01);
        const double r = 0.995, turn = 2.0 * r * std::cos (2.0 * M_PI * 1420.0 / rate);
        std::vector<float> b (white.size());
        double y1 = 0.0, y2 = 0.0;
        for (std::size_t i = 0; i < b.size(); ++i)
        {
            const double y = white[i] + turn * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            const auto inHit = (i + 24000 - 3000) % 24000;
            b[i] = (float) (y * std::exp (-(double) inHit / 4000.0));
        }
        return b;
    }();
    const auto burstFar = testing::delayed (burst, delay + 300.0, 0.3);
    const auto busyMic = mix ({ { &tom, 1.0 }, { &burst, 0.25 } }, length, 4, 0.02);
    const auto busyOverhead = mix ({ { &tomFar, 1.0 }, { &burstFar, 1.0 } }, length, 5, 0.01);
    const auto q = measure (busyMic, busyOverhead);
    EXPECT_FALSE (ownHitLagSure (q.onFirst));
}

// A hi-hat microphone that hears the snare louder than its own hi-hat (the
// snare's hits are its loudest) but later, as it stands farther away: its
// loudest hits give the snare's arrival at the overhead, and the hits the
// overhead hears latest give the hi-hat's own, with its polarity. A
// microphone whose loudest hits are already its own instrument has no
// latest hits apart from them.
TEST (OwnHits, HitsTheOtherSignalHearsLatestAreTheNearestInstrument)
{
    struct Case
    {
        const char* what;
        double snareGain; ///< the snare at the hi-hat microphone
        int polarity;
        bool latest;
    };
    const Case cases[] = {
        { "the snare louder", 2.0, 1, true },
        { "the snare louder, the overhead inverted", 2.0, -1, true },
        { "the hi-hat loudest", 0.1, 1, false },
    };
    const std::size_t length = 2 * windowLength;
    // Noise bursts every 0.5 s: the snare's, and the hi-hat's between them.
    const auto bursts = [length] (unsigned seed, std::size_t offset, double decaySamples)
    {
        const auto n = testing::noise (length + 2048, seed, 0.3);
        std::vector<float> out (length + 2048, 0.0f);
        for (std::size_t start = offset; start + 6000 < out.size(); start += 24000)
            for (std::size_t i = 0; i < 6000; ++i)
                out[start + i] = (float) (n[start + i] * std::exp (-(double) i / decaySamples));
        return out;
    };
    const auto snare = bursts (11, 2000, 1500.0);
    const auto hat = bursts (12, 14000, 500.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The snare reaches the hi-hat microphone 60 samples after it
        // sounds, the overhead 160; the hi-hat reaches them after 3 and 150.
        const auto snareAtHat = testing::delayed (snare, 60.0);
        const auto hatAtHat = testing::delayed (hat, 3.0);
        const auto snareFar = testing::delayed (snare, 160.0, 0.5 * c.polarity);
        const auto hatFar = testing::delayed (hat, 150.0, 0.3 * c.polarity);
        const auto hatMic = mix ({ { &hatAtHat, 1.0 }, { &snareAtHat, c.snareGain } }, length, 3, 1e-4);
        const auto overhead = mix ({ { &snareFar, 1.0 }, { &hatFar, 1.0 } }, length, 4, 1e-3);

        OwnHitPair latest;
        const auto loudest = measure (hatMic, overhead, &latest);
        ASSERT_TRUE (loudest.onFirst.valid);
        if (!c.latest)
        {
            EXPECT_NEAR (loudest.onFirst.lag, 147.0, 0.25);
            EXPECT_FALSE (latest.onFirst.valid);
            continue;
        }
        EXPECT_NEAR (loudest.onFirst.lag, 100.0, 0.25);
        ASSERT_TRUE (latest.onFirst.valid);
        EXPECT_NEAR (latest.onFirst.lag, 147.0, 0.25);
        EXPECT_EQ (latest.onFirst.polarity, c.polarity);
        EXPECT_TRUE (ownHitLagSure (latest.onFirst));
    }
}

// A hi-hat microphone hears the snare, weaker, on every other hi-hat hit.
// Its loudest hits hold both: the overhead's sum gives the hi-hat's lag,
// but the snare's stands almost as high beside it, so not surely. The hits
// the overhead hears latest are the hi-hat's alone and give that lag surely,
// although it is the loudest hits' lag too.
TEST (OwnHits, LatestHitsAreSureWhereTheLoudestGiveTheirLagUnsure)
{
    struct Case
    {
        const char* what;
        std::size_t hatAfterSnare; ///< samples from each snare hit to the hi-hat hit it falls on
    };
    const Case cases[] = {
        { "struck together", 0 },
        { "the hi-hat 4 ms after the snare", 200 },
    };
    const std::size_t length = 2 * windowLength;
    const auto bursts = [length] (unsigned seed, std::size_t offset, std::size_t every, double decaySamples)
    {
        const auto n = testing::noise (length + 2048, seed, 0.3);
        std::vector<float> out (length + 2048, 0.0f);
        for (std::size_t start = offset; start + 6000 < out.size(); start += every)
            for (std::size_t i = 0; i < 6000; ++i)
                out[start + i] = (float) (n[start + i] * std::exp (-(double) i / decaySamples));
        return out;
    };
    const auto snare = bursts (11, 2000, 24000, 1500.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto hat = bursts (12, 2000 + c.hatAfterSnare, 12000, 500.0);
        // The hi-hat reaches its microphone 3 samples after it sounds and
        // the overhead 150; the snare reaches them after 60 and 160.
        const auto snareAtHat = testing::delayed (snare, 60.0);
        const auto hatAtHat = testing::delayed (hat, 3.0);
        const auto snareFar = testing::delayed (snare, 160.0, 0.5);
        const auto hatFar = testing::delayed (hat, 150.0, 0.3);
        const auto hatMic = mix ({ { &hatAtHat, 1.0 }, { &snareAtHat, 0.3 } }, length, 3, 1e-4);
        const auto overhead = mix ({ { &snareFar, 1.0 }, { &hatFar, 1.0 } }, length, 4, 1e-3);

        OwnHitPair latest;
        const auto loudest = measure (hatMic, overhead, &latest);
        ASSERT_TRUE (loudest.onFirst.valid);
        EXPECT_NEAR (loudest.onFirst.lag, 147.0, 0.25);
        EXPECT_FALSE (ownHitLagSure (loudest.onFirst));
        ASSERT_TRUE (latest.onFirst.valid);
        EXPECT_NEAR (latest.onFirst.lag, 147.0, 0.25);
        EXPECT_EQ (latest.onFirst.polarity, 1);
        EXPECT_TRUE (ownHitLagSure (latest.onFirst));
    }
}

// A DI signal is digital silence between its notes. Where it is silent around
// every hit it hears none of them: the joint transform's rounding of the hits
// into its spectrum must not pass for a lag (it gave lag 0, sure, on the loudest
// hits and on the latest ones).
TEST (OwnHits, ASignalSilentAroundTheHitsHearsNoneOfThem)
{
    const std::size_t length = 2 * windowLength;
    const auto noise = testing::noise (length + 2048, 21, 0.3);
    std::vector<float> hits (length, 0.0f), notesPlayed (length, 0.0f);
    for (std::size_t start = 4000; start + 24000 < length; start += 24000)
    {
        for (std::size_t i = 0; i < 5000; ++i)
            hits[start + i] = (float) (noise[start + i] * std::exp (-(double) i / 700.0));
        // A note well after each hit's window, silence around the hit.
        for (std::size_t i = 8000; i < 18000; ++i)
            notesPlayed[start + i] =
                (float) (0.4 * std::sin (2.0 * M_PI * 196.0 * (double) i / rate) * std::exp (-(double) (i - 8000) / 4000.0));
    }
    const auto hitMic = mix ({ { &hits, 1.0 } }, length, 22, 1e-4);
    const std::vector<float>& notes = notesPlayed;
    const std::vector<float> silent (length, 0.0f);
    for (const auto* other : { &notes, &silent })
    {
        SCOPED_TRACE (other == &silent ? "silent throughout" : "silent around the hits");
        OwnHitPair latest;
        const auto loudest = measure (hitMic, *other, &latest);
        EXPECT_FALSE (ownHitLagSure (loudest.onFirst)) << loudest.onFirst.lag;
        EXPECT_FALSE (ownHitLagSure (latest.onFirst)) << latest.onFirst.lag;
        EXPECT_FALSE (heardLaterAndWeaker (loudest.onFirst, loudest.onSecond));
    }
}

// A tom microphone that hears the snare at every beat and its own tom only in
// the fills, a handful of hits: those are far fewer than a quarter of its
// hits, yet they stand well above the snare's there, and the overhead hears
// them latest, so they are the tom's arrival. Where the few late hits do not
// stand out (a stray instrument heard as loud as the snare), they are not
// taken for the microphone's own. Where the snare reaches the overhead
// within two samples of the tom's lag, the tom's hits, at their own level,
// are still a lag of their own, not merged into the snare's.
TEST (OwnHits, FewHitsThatStandOutAboveTheRestAreTheNearestInstrument)
{
    struct Case
    {
        const char* what;
        double tomGain;  ///< the tom at its own microphone, the snare there being 0.3
        double snareFar; ///< the snare's arrival at the overhead (the tom's is 150)
        bool latest;
    };
    const Case cases[] = {
        { "the tom stands out", 1.0, 160.0, true },
        { "the late hits as loud as the snare", 0.3, 160.0, false },
        { "the snare two samples before the tom", 1.0, 205.0, true },
    };
    // Four windows: the snare every quarter second throughout, the tom in
    // one window, five hits between the snare's.
    const std::size_t length = 4 * windowLength;
    const auto bursts = [length] (unsigned seed, std::size_t offset, std::size_t every, std::size_t until, double decaySamples)
    {
        const auto n = testing::noise (length + 2048, seed, 0.3);
        std::vector<float> out (length + 2048, 0.0f);
        for (std::size_t start = offset; start + 6000 < out.size() && start < until; start += every)
            for (std::size_t i = 0; i < 6000; ++i)
                out[start + i] = (float) (n[start + i] * std::exp (-(double) i / decaySamples));
        return out;
    };
    const auto snare = bursts (21, 2000, 12000, length, 1500.0);
    const auto tom = bursts (22, 8500, 48000, windowLength - 8500, 2500.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The tom reaches its microphone 3 samples after it sounds and the
        // overhead 150; the snare reaches them after 60 and 160.
        const auto tomAtTom = testing::delayed (tom, 3.0);
        const auto snareAtTom = testing::delayed (snare, 60.0);
        const auto tomFar = testing::delayed (tom, 150.0, 0.3);
        const auto snareFar = testing::delayed (snare, c.snareFar, 1.0);
        const auto tomMic = mix ({ { &tomAtTom, c.tomGain }, { &snareAtTom, 0.3 } }, length, 5, 1e-4);
        const auto overhead = mix ({ { &tomFar, 1.0 }, { &snareFar, 1.0 } }, length, 6, 1e-3);

        OwnHitPair latest;
        const auto loudest = measure (tomMic, overhead, &latest);
        ASSERT_TRUE (loudest.onFirst.valid);
        if (c.snareFar - 60.0 < 145.0)
        {
            EXPECT_NEAR (loudest.onFirst.lag, c.snareFar - 60.0, 0.25); // the snare's many hits decide the loudest
        }
        if (!c.latest)
        {
            EXPECT_FALSE (latest.onFirst.valid) << latest.onFirst.lag;
            continue;
        }
        ASSERT_TRUE (latest.onFirst.valid);
        EXPECT_NEAR (latest.onFirst.lag, 147.0, 0.25);
        EXPECT_EQ (latest.onFirst.polarity, 1);
        EXPECT_TRUE (ownHitLagSure (latest.onFirst));
        // The tom's hits, one by one, all gave its lag.
        EXPECT_TRUE (latest.onFirst.hitsAgree);
    }
}

// A tom microphone hears its tom loudest, in fills all through the song,
// and the snare weaker at every beat. Where the overhead hears the snare a
// few samples before the tom, the snare's many hits stand almost as high as
// the tom's in the sum of the loudest hits, beside the tom's lag: that sum
// gives the tom's lag without being sure of it. The tom's hits stand out
// above the snare's and, one by one, all give that lag: they give it
// surely, although it is the loudest hits' lag too. Where the tom does not
// stand out (its hits as loud as the snare's), they give no lag of their
// own.
TEST (OwnHits, HitsThatStandOutAreSureWhereTheLoudestHitsGiveTheirLagUnsure)
{
    struct Case
    {
        const char* what;
        double tomGain;  ///< the tom at its own microphone, the snare there being 0.3
        double snareFar; ///< the snare's arrival at the overhead (the tom's is 150.4)
        bool loudestOnTom, latest;
    };
    const Case cases[] = {
        { "the snare far before the tom", 1.0, 160.0, false, true },
        { "the snare five samples before the tom", 1.0, 202.4, true, true },
        { "the snare four samples before the tom", 1.0, 203.4, true, true },
        { "the tom as loud as the snare", 0.3, 203.4, false, false },
    };
    // Four windows: the snare every quarter second throughout, the tom in
    // three hits of its own in every window.
    const std::size_t length = 4 * windowLength;
    const auto snareNoise = testing::noise (length + 2048, 31, 0.3);
    const auto tomNoise = testing::noise (length + 2048, 32, 0.3);
    std::vector<float> snare (length + 2048, 0.0f), tom (length + 2048, 0.0f);
    for (std::size_t start = 2000; start + 6000 < snare.size(); start += 12000)
        for (std::size_t i = 0; i < 6000; ++i)
            snare[start + i] = (float) (snareNoise[start + i] * std::exp (-(double) i / 1500.0));
    for (std::size_t w = 0; w < 4; ++w)
        for (std::size_t k = 0; k < 3; ++k)
        {
            const std::size_t start = w * windowLength + 38000 + k * 48000;
            for (std::size_t i = 0; i < 9000; ++i)
                tom[start + i] = (float) (tomNoise[start + i] * std::exp (-(double) i / 2500.0));
        }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The tom reaches its microphone 3 samples after it sounds and the
        // overhead 150.4; the snare reaches its microphone after 60.
        const auto tomAtTom = testing::delayed (tom, 3.0);
        const auto snareAtTom = testing::delayed (snare, 60.0);
        const auto tomFar = testing::delayed (tom, 150.4, 0.5);
        const auto snareFar = testing::delayed (snare, c.snareFar, 1.0);
        const auto tomMic = mix ({ { &tomAtTom, c.tomGain }, { &snareAtTom, 0.3 } }, length, 33, 1e-4);
        const auto overhead = mix ({ { &tomFar, 1.0 }, { &snareFar, 1.0 } }, length, 34, 1e-3);
        const double tomLag = 147.4;

        OwnHitPair latest;
        const auto loudest = measure (tomMic, overhead, &latest);
        ASSERT_TRUE (loudest.onFirst.valid);
        if (c.loudestOnTom)
        {
            EXPECT_NEAR (loudest.onFirst.lag, tomLag, 0.25);
            EXPECT_FALSE (ownHitLagSure (loudest.onFirst));
        }
        if (!c.latest)
        {
            EXPECT_FALSE (latest.onFirst.valid && std::abs (latest.onFirst.lag - tomLag) <= 1.0) << latest.onFirst.lag;
            continue;
        }
        ASSERT_TRUE (latest.onFirst.valid);
        EXPECT_NEAR (latest.onFirst.lag, tomLag, 0.25);
        EXPECT_EQ (latest.onFirst.polarity, 1);
        EXPECT_TRUE (latest.onFirst.hitsAgree);
        EXPECT_TRUE (ownHitLagSure (latest.onFirst));
    }
}

// A tom played only in fills of two quick strokes (a sixteenth apart at the
// given spacing), in two of four windows, the snare at every other beat.
// Every stroke of a fill is a hit of its own, however soon after the one
// before it falls, as long as its window begins after that one's: the tom's
// four strokes stand out above the snare and give its lag surely.
TEST (OwnHits, EveryStrokeOfAQuickFillIsAHit)
{
    struct Case
    {
        const char* what;
        std::size_t strokeSpacing; ///< samples from one stroke of a fill to the next
    };
    const Case cases[] = {
        { "strokes 250 ms apart", 12000 },
        { "strokes 110 ms apart", 5280 },
        { "strokes 95 ms apart", 4560 },
    };
    const std::size_t length = 4 * windowLength;
    const std::size_t fillStarts[] = { 100000, 2 * windowLength + 100000 };
    const auto snareNoise = testing::noise (length + 2048, 41, 0.3);
    const auto tomNoise = testing::noise (length + 2048, 42, 0.3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<float> snare (length + 2048, 0.0f), tom (length + 2048, 0.0f);
        // The snare rests while the tom plays its fill.
        const auto inFill = [&] (std::size_t at)
        {
            for (const auto f : fillStarts)
                if (at + 6000 > f && at < f + 2 * c.strokeSpacing)
                    return true;
            return false;
        };
        for (std::size_t start = 2000; start + 6000 < snare.size(); start += 12000)
            if (!inFill (start))
                for (std::size_t i = 0; i < 6000; ++i)
                    snare[start + i] = (float) (snareNoise[start + i] * std::exp (-(double) i / 1500.0));
        for (const auto f : fillStarts)
            for (std::size_t k = 0; k < 2; ++k)
                for (std::size_t i = 0; i < 9000; ++i)
                {
                    const std::size_t at = f + k * c.strokeSpacing + i;
                    tom[at] += (float) (tomNoise[at] * std::exp (-(double) i / 1000.0));
                }
        // The tom reaches its microphone 3 samples after it sounds and the
        // overhead 150.4; the snare reaches them after 60 and 160.
        const auto tomAtTom = testing::delayed (tom, 3.0);
        const auto snareAtTom = testing::delayed (snare, 60.0);
        const auto tomFar = testing::delayed (tom, 150.4, 0.5);
        const auto snareFar = testing::delayed (snare, 160.0, 1.0);
        const auto tomMic = mix ({ { &tomAtTom, 1.0 }, { &snareAtTom, 0.3 } }, length, 43, 1e-4);
        const auto overhead = mix ({ { &tomFar, 1.0 }, { &snareFar, 1.0 } }, length, 44, 1e-3);

        OwnHitPair latest;
        measure (tomMic, overhead, &latest);
        ASSERT_TRUE (latest.onFirst.valid);
        EXPECT_EQ (latest.onFirst.hits, 4);
        EXPECT_NEAR (latest.onFirst.lag, 147.4, 0.25);
        EXPECT_EQ (latest.onFirst.polarity, 1);
        EXPECT_TRUE (latest.onFirst.standsOut);
        EXPECT_TRUE (ownHitLagSure (latest.onFirst));
    }
}

// A tom microphone that hears a cymbal's wash up high all through and the
// snare at every beat; its tom plays a few strokes in one fill. The tom's
// ringing stands far above the floor in its low band alone, where the
// cycles of its lag stand alike, hit by hit: against the window's floor its
// strokes say no lag. Its stick stands above what sounds just before each
// stroke from 1 kHz, and measured there the strokes give the tom's lag,
// later than the snare's and far louder: the microphone's own instrument.
// A ringing that swells in softly has no attack there and says nothing.
// Strokes that the other signal has first, holding nothing else (a DI of
// the instrument this microphone hears as bleed), are another's instrument.
TEST (OwnHits, AFewRingingStrokesAreMeasuredOnTheirAttack)
{
    struct Case
    {
        const char* what;
        double stick;  ///< the stick's click against the tom's ringing (none: the ringing swells in softly)
        double tomFar; ///< the tom's arrival at the other signal (3 at the tom's own; below 0: it has the tom alone, first)
        std::size_t strokes;
    };
    const Case cases[] = {
        { "the stick stands above the wash", 0.6, 150.0, 5 },
        { "no attack up high", 0.0, 150.0, 5 },
        { "the other signal has the strokes first, alone", 0.6, -144.0, 5 },
        { "three strokes", 0.6, 150.0, 3 },
    };
    const std::size_t length = 4 * windowLength;
    const auto washNoise = testing::noise (length + 2048, 51, 0.3);
    const auto snareNoise = testing::noise (length + 2048, 52, 0.3);
    const auto stickNoise = testing::noise (length + 2048, 53, 1.0);
    // Twice differenced noise: the wash lives high up.
    std::vector<float> wash (length + 2048, 0.0f);
    for (std::size_t i = 2; i < wash.size(); ++i)
        wash[i] = washNoise[i] - 2.0f * washNoise[i - 1] + washNoise[i - 2];
    // The fill: strokes 150 ms apart, while the snare rests.
    constexpr std::size_t fillStart = 50000, strokeSpacing = 7200;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<float> snare (length + 2048, 0.0f), tom (length + 2048, 0.0f);
        for (std::size_t start = 2000; start + 6000 < snare.size(); start += 12000)
            if (start + 6000 <= fillStart || start >= fillStart + c.strokes * strokeSpacing)
                for (std::size_t i = 0; i < 6000; ++i)
                    snare[start + i] = (float) (snareNoise[start + i] * std::exp (-(double) i / 1500.0));
        for (std::size_t k = 0; k < c.strokes; ++k)
            for (std::size_t i = 0; i < 7000; ++i)
            {
                const std::size_t at = fillStart + k * strokeSpacing + i;
                const double t = (double) i / rate;
                const double ring = std::sin (2.0 * M_PI * 110.0 * t) + 0.7 * std::sin (2.0 * M_PI * 163.0 * t + 1.0)
                                    + 0.5 * std::sin (2.0 * M_PI * 218.0 * t + 2.0);
                const double click = (stickNoise[at] - stickNoise[at - 1]) * std::exp (-(double) i / 80.0);
                const double swell = c.stick > 0.0 ? 1.0 : 1.0 - std::exp (-t * 300.0);
                tom[at] += (float) (swell * ring * std::exp (-t * 8.0) + c.stick * click);
            }
        const bool alone = c.tomFar < 0.0;
        const auto tomAtTom = testing::delayed (tom, alone ? 3.0 - c.tomFar : 3.0);
        const auto tomFar = testing::delayed (tom, alone ? 3.0 : c.tomFar, 0.3);
        const auto snareAtTom = testing::delayed (snare, 60.0);
        const auto snareFar = testing::delayed (snare, 160.0);
        const auto washAtTom = testing::delayed (wash, 80.0);
        const auto washFar = testing::delayed (wash, 20.0);
        const auto tomMic = mix ({ { &tomAtTom, 1.0 }, { &snareAtTom, 0.4 }, { &washAtTom, 0.01 } }, length, 54, 1e-4);
        const auto overhead = alone ? mix ({ { &tomFar, 1.0 } }, length, 55, 1e-3)
                                    : mix ({ { &tomFar, 1.0 }, { &snareFar, 1.0 }, { &washFar, 0.3 } }, length, 55, 1e-3);

        OwnHitPair latest;
        measure (tomMic, overhead, &latest);
        const auto& side = latest.onFirst;
        const double tomLag = alone ? c.tomFar : c.tomFar - 3.0;
        const bool atTom = side.valid != 0 && std::abs (side.lag - tomLag) <= 2.0;
        if (c.stick > 0.0 && !alone && c.strokes >= 4)
        {
            EXPECT_TRUE (atTom) << side.lag;
            if (!atTom)
                continue;
            EXPECT_NEAR (side.lag, tomLag, 0.25);
            EXPECT_EQ (side.polarity, 1);
            EXPECT_EQ (side.hits, (std::int32_t) c.strokes);
            EXPECT_TRUE (side.standsOut);
            EXPECT_TRUE (ownHitLagSure (side));
        }
        else if (c.strokes < 4)
        {
            EXPECT_FALSE (side.valid) << side.lag;
        }
        else
        {
            EXPECT_FALSE (atTom) << side.lag;
        }
    }
}

// A kick microphone whose hits stand far above its floor only in the drum's
// boom; its beater's click stands a few dB above the bleed it hears between
// hits over the rest of the band. The far microphone hears the kick and,
// later, its floor reflection, which turns the boom's phase by a sizeable
// part of a sample. The lag's fraction follows the click: the kick's direct
// arrival.
TEST (OwnHits, FractionFollowsEveryFrequencyTheHitsStandAboveTheFloor)
{
    struct Case
    {
        double delay, reflectionAfter;
    };
    const Case cases[] = { { 150.3, 40.0 }, { 150.7, 40.0 }, { 88.45, 25.0 }, { 201.9, 55.0 } };
    const std::size_t length = 2 * windowLength;
    std::vector<float> kick (length + 2048, 0.0f);
    const auto beater = testing::noise (kick.size(), 11, 1.0);
    for (std::size_t start = 2000; start + 12000 < length; start += 24000)
        for (std::size_t i = 0; i < 12000; ++i)
        {
            const double t = (double) i / rate;
            const double body = std::sin (2.0 * M_PI * (55.0 + 60.0 * std::exp (-t * 40.0)) * t) * std::exp (-t * 18.0);
            const double click = beater[start + i] * std::exp (-t * 1500.0);
            const double ring = std::exp (-t * 900.0) * std::sin (2.0 * M_PI * 3000.0 * t);
            kick[start + i] += (float) (0.8 * body + 0.25 * click + 0.3 * ring);
        }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        const auto direct = testing::delayed (kick, c.delay, 0.3);
        const auto reflection = testing::delayed (kick, c.delay + c.reflectionAfter, 0.15);
        const auto kickMic = mix ({ { &kick, 1.0 } }, length, 21, 0.008);
        const auto overhead = mix ({ { &direct, 1.0 }, { &reflection, 1.0 } }, length, 22, 0.01);

        const auto p = measure (kickMic, overhead);
        ASSERT_TRUE (p.onFirst.valid);
        EXPECT_NEAR (p.onFirst.lag, c.delay, 0.1);
        EXPECT_EQ (p.onFirst.polarity, 1);
    }
}

// A ride microphone hears the snare loudest at every beat, and its ride only
// in some sections: a washy cymbal whose eighths rise little above their own
// ringing in the full band, where the snare's long ring keeps the floor up.
// Above 4 kHz the ride's hits stand clear of what sounds before each of them
// and are the loudest there, and the overhead hears them latest: they give
// the ride's arrival. A far cymbal, weaker there than the snare's bleed,
// gives no such lag.
TEST (OwnHits, ACymbalsHitsFoundInTheHighBandAreTheNearestInstrument)
{
    struct Case
    {
        const char* what;
        double rideGain; ///< the ride at its own microphone, the snare there being 1
        bool latest;
    };
    const Case cases[] = {
        { "the ride nearest", 0.6, true },
        { "a far cymbal, weaker than the snare up high", 0.05, false },
    };
    // Four windows: the snare every half second throughout, the ride in
    // eighths in the middle two.
    const std::size_t length = 4 * windowLength;
    std::vector<float> snare (length + 2048, 0.0f), ride (length + 2048, 0.0f);
    const auto snareNoise = testing::noise (length + 2048, 31, 0.3);
    const auto rideNoise = testing::noise (length + 2048, 32, 0.3);
    for (std::size_t start = 2000; start + 24000 < length; start += 24000)
        for (std::size_t i = 0; i < 24000; ++i)
        {
            const double t = (double) i / rate;
            snare[start + i] +=
                (float) (std::sin (2.0 * M_PI * 190.0 * t) * std::exp (-t * 6.0) + snareNoise[start + i] * std::exp (-t * 30.0));
        }
    for (std::size_t start = windowLength + 8000; start + 12000 < 3 * windowLength; start += 12000)
        for (std::size_t i = 0; i < 12000; ++i)
        {
            // Twice differenced noise: the cymbal lives high up, and rings on.
            const std::size_t k = start + i;
            const double v = rideNoise[k] - 2.0 * rideNoise[k - 1] + rideNoise[k - 2];
            const double t = (double) i / rate;
            ride[k] += (float) (v * (std::exp (-t * 60.0) + 0.25 * std::exp (-t * 3.0)));
        }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The ride reaches its microphone 3 samples after it sounds and the
        // overhead 150; the snare reaches them after 60 and 160.
        const auto rideAtRide = testing::delayed (ride, 3.0);
        const auto snareAtRide = testing::delayed (snare, 60.0);
        const auto rideFar = testing::delayed (ride, 150.0, 0.3);
        const auto snareFar = testing::delayed (snare, 160.0, 1.0);
        const auto rideMic = mix ({ { &rideAtRide, c.rideGain }, { &snareAtRide, 1.0 } }, length, 7, 1e-4);
        const auto overhead = mix ({ { &rideFar, 1.0 }, { &snareFar, 1.0 } }, length, 8, 1e-3);

        OwnHitPair latest;
        const auto loudest = measure (rideMic, overhead, &latest);
        ASSERT_TRUE (loudest.onFirst.valid);
        EXPECT_NEAR (loudest.onFirst.lag, 100.0, 0.25); // the snare decides the loudest hits
        if (!c.latest)
        {
            EXPECT_FALSE (latest.onFirst.valid && std::abs (latest.onFirst.lag - 147.0) <= 1.0) << latest.onFirst.lag;
            continue;
        }
        ASSERT_TRUE (latest.onFirst.valid);
        EXPECT_NEAR (latest.onFirst.lag, 147.0, 0.25);
        EXPECT_EQ (latest.onFirst.polarity, 1);
        EXPECT_TRUE (ownHitLagSure (latest.onFirst));
    }
}

// A hi-hat microphone hears the snare beside it louder than its hi-hat, and
// the kick's boom on every other hi-hat hit. The hits the overhead hears
// latest are the hi-hat's, one by one; their sum over the full band rests on
// the boom, where they stand far above the floor, and gives the kick's lag.
// Found in the high band, where they stand above all else the hi-hat
// microphone hears, they give the hi-hat's lag surely there.
TEST (OwnHits, LatestHitsThatStandOutUpHighAreMeasuredThere)
{
    const double kickGains[] = { 3.0, 6.0 }; // the kick's boom at the hi-hat microphone
    const std::size_t length = 2 * windowLength;
    std::vector<float> snare (length + 2048, 0.0f), hat (length + 2048, 0.0f), kick (length + 2048, 0.0f);
    const auto snareNoise = testing::noise (length + 2048, 41, 0.6);
    const auto hatNoise = testing::noise (length + 2048, 42, 0.3);
    // The snare's rattle, dull at the hi-hat microphone (one pole at about
    // 1.5 kHz).
    std::vector<float> rattle (snareNoise.size(), 0.0f);
    for (std::size_t i = 1; i < snareNoise.size(); ++i)
        rattle[i] = (float) (0.82 * rattle[i - 1] + 0.18 * snareNoise[i]);
    // The kick on the beat, the snare between.
    for (std::size_t start = 2000; start + 24000 < length; start += 24000)
        for (std::size_t i = 0; i < 12000; ++i)
        {
            const double t = (double) i / rate;
            snare[start + 12000 + i] +=
                (float) (std::sin (2.0 * M_PI * 190.0 * t) * std::exp (-t * 8.0) + rattle[start + i] * std::exp (-t * 40.0));
            kick[start + i] += (float) (std::sin (2.0 * M_PI * (52.0 + 40.0 * std::exp (-t * 30.0)) * t) * std::exp (-t * 12.0));
        }
    // The hi-hat in eighths, its wash ringing on between them.
    for (std::size_t start = 2000; start + 6000 < length; start += 6000)
        for (std::size_t i = 0; i < 6000; ++i)
        {
            const std::size_t k = start + i;
            const double v = hatNoise[k] - 2.0 * hatNoise[k - 1] + hatNoise[k - 2];
            hat[k] += (float) (v * (std::exp (-(double) i / 300.0) + 0.05 * std::exp (-(double) i / 6000.0)));
        }
    for (const double kickGain : kickGains)
    {
        SCOPED_TRACE (kickGain);
        // The hi-hat reaches its microphone 3 samples after it sounds and the
        // overhead 150; the snare reaches them after 60 and 160, the kick
        // after 80 and 200.
        const auto hatAtHat = testing::delayed (hat, 3.0);
        const auto snareAtHat = testing::delayed (snare, 60.0);
        const auto kickAtHat = testing::delayed (kick, 80.0);
        const auto hatFar = testing::delayed (hat, 150.0, 0.3);
        const auto snareFar = testing::delayed (snare, 160.0);
        const auto kickFar = testing::delayed (kick, 200.0);
        const auto hatMic = mix ({ { &hatAtHat, 1.0 }, { &snareAtHat, 2.0 }, { &kickAtHat, kickGain } }, length, 9, 1e-4);
        const auto overhead = mix ({ { &hatFar, 1.0 }, { &snareFar, 1.0 }, { &kickFar, 1.0 } }, length, 10, 1e-3);

        OwnHitPair latest;
        const auto loudest = measure (hatMic, overhead, &latest);
        EXPECT_FALSE (ownHitLagSure (loudest.onFirst) && std::abs (loudest.onFirst.lag - 147.0) <= 1.0);
        ASSERT_TRUE (latest.onFirst.valid);
        EXPECT_NEAR (latest.onFirst.lag, 147.0, 0.25);
        EXPECT_EQ (latest.onFirst.polarity, 1);
        EXPECT_TRUE (ownHitLagSure (latest.onFirst));
        EXPECT_GT (latest.onFirst.weightedHz, 4000.0);
    }
}

// A floor tom rings low: its hits rest on frequencies below 1 kHz, where the
// sum of its hits shows its neighbouring cycles almost as high as the chosen
// one. Where its hits, measured one by one, nearly all gave that lag, the
// cycle is told apart and the lag is sure; otherwise it is not.
TEST (OwnHits, LowRingingHitsAreSureWhereTheyAgreeOneByOne)
{
    OwnHitSide side;
    side.valid = 1;
    side.hits = 13;
    side.lag = 147.33;
    side.peakRatio = 1.21;
    side.lobeRatio = 1.99f;
    side.weightedHz = 850.0;
    side.standsOut = 1;
    EXPECT_FALSE (ownHitLagSure (side));
    side.hitsAgree = 1;
    EXPECT_TRUE (ownHitLagSure (side));
    // Something outside the peak's own lobe still competes.
    side.lobeRatio = 1.1f;
    EXPECT_FALSE (ownHitLagSure (side));
}

// A kick whose beater and shell ring at a few kHz after each hit, and a
// snare that the kick microphone hears later and far weaker, the overhead
// louder than the kick. Measured one by one, the kick's loudest hits nearly
// all give the kick's arrival: the loudest hits' side says so, and its lag is
// sure.
TEST (OwnHits, LoudestHitsSayWhetherTheyAgreeOneByOne)
{
    struct Case
    {
        double ringHz, kickDelay;
        int polarity;
    };
    const Case cases[] = { { 4900.0, 181.57, 1 }, { 4900.0, 181.57, -1 }, { 4300.0, 216.69, 1 } };
    const std::size_t length = 2 * windowLength;
    const auto snareNoise = testing::noise (length + 2048, 21, 0.3);
    std::vector<float> snare (length + 2048, 0.0f);
    for (std::size_t start = 14000; start + 6000 < snare.size(); start += 24000)
        for (std::size_t i = 0; i < 6000; ++i)
            snare[start + i] = (float) (snareNoise[start + i] * std::exp (-(double) i / 1500.0));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ringHz);
        SCOPED_TRACE (c.polarity);
        std::vector<float> kick (length + 2048, 0.0f);
        for (std::size_t start = 2000; start + 12000 < kick.size(); start += 24000)
            for (std::size_t i = 0; i < 12000; ++i)
            {
                const double t = (double) i / rate;
                const double body = std::sin (2.0 * M_PI * (55.0 + 60.0 * std::exp (-t * 40.0)) * t) * std::exp (-t * 18.0);
                const double ring = std::sin (2.0 * M_PI * c.ringHz * t) * std::exp (-t * 100.0);
                kick[start + i] += (float) (0.8 * body + 0.5 * ring);
            }
        const auto snareAtKick = testing::delayed (snare, 57.0);
        const auto kickFar = testing::delayed (kick, c.kickDelay, 0.25 * c.polarity);
        const auto snareFar = testing::delayed (snare, c.kickDelay - 84.0, 1.0);
        const auto kickMic = mix ({ { &kick, 1.0 }, { &snareAtKick, 0.03 } }, length, 22, 1e-4);
        const auto overhead = mix ({ { &kickFar, 1.0 }, { &snareFar, 1.0 } }, length, 23, 0.01);

        const auto p = measure (kickMic, overhead);
        ASSERT_TRUE (p.onFirst.valid);
        EXPECT_NEAR (p.onFirst.lag, c.kickDelay, 0.25);
        EXPECT_EQ (p.onFirst.polarity, c.polarity);
        EXPECT_TRUE (p.onFirst.hitsAgree);
        EXPECT_TRUE (ownHitLagSure (p.onFirst));
        EXPECT_TRUE (heardLaterAndWeaker (p.onFirst, p.onSecond));
    }
}

// Whether a side's lag is sure, by what its measurement says. A kick's
// beater and shell ring at a few kHz: the sum of its hits holds that
// ringing's cycles some ten samples apart nearly as high as the chosen one
// (1 % lower), yet its hits one by one nearly all gave the lag, which tells
// the cycles apart; so does a tom's on the hits heard latest. Without that
// agreement a neighbouring cycle so high, or a lag that rests on frequencies
// below 1 kHz, leaves it unsure, and so do both together with it (a kick's
// outer microphone hears only the boom: its cycle is right, its fraction of
// a sample is not). A few hits that stand out (heard latest) do not outweigh
// a neighbouring cycle so high, though they agree. Anything outside the
// peak's lobe that competes leaves it unsure, agreement or not.
TEST (OwnHits, SureLagByPeakLobeFrequencyAndAgreement)
{
    struct Case
    {
        const char* what;
        double peakRatio;
        float lobeRatio;
        double weightedHz;
        int standsOut, hitsAgree;
        bool sure;
    };
    const Case cases[] = {
        { "a kick's loudest hits, agreeing", 1.012, 1.57f, 1087.0, 0, 1, true },
        { "a low kick's loudest hits, agreeing", 1.113, 1.69f, 822.0, 0, 1, true },
        { "a kick's loudest hits, not agreeing", 1.012, 1.57f, 1087.0, 0, 0, false },
        { "a low kick's loudest hits, not agreeing", 1.113, 1.69f, 822.0, 0, 0, false },
        { "agreeing, something outside the lobe competes", 1.012, 1.1f, 1087.0, 0, 1, false },
        { "a tom's latest hits, agreeing", 1.21, 1.99f, 850.0, 1, 1, true },
        { "a tom's latest hits, agreeing, cycles close", 1.02, 1.99f, 850.0, 1, 1, false },
        { "a kick's boom alone, agreeing, cycles close", 1.027, 1.65f, 210.0, 0, 1, false },
        { "a few latest hits standing out, agreeing, cycles close", 1.003, 1.76f, 1174.0, 1, 1, false },
        { "a kick's boom alone, agreeing", 1.2, 1.65f, 210.0, 0, 1, true },
        { "a bright peak standing clear", 1.2, 1.5f, 3000.0, 0, 0, true },
        { "a plain peak far above the rest", 1.4, 1.0f, 300.0, 0, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OwnHitSide side;
        side.valid = 1;
        side.hits = 40;
        side.lag = 181.5;
        side.peakRatio = c.peakRatio;
        side.lobeRatio = c.lobeRatio;
        side.weightedHz = c.weightedHz;
        side.standsOut = (std::uint8_t) c.standsOut;
        side.hitsAgree = (std::uint8_t) c.hitsAgree;
        EXPECT_EQ (ownHitLagSure (side), c.sure);
        side.hits = 3; // too few hits say nothing
        EXPECT_FALSE (ownHitLagSure (side));
    }
}

// Steady material has no hits to measure on; silence has nothing at all.
TEST (OwnHits, NoHitsNoLag)
{
    const auto steady = testing::noise (windowLength, 3, 0.1);
    const auto other = testing::delayed (steady, 12.0);
    const auto p = measure (steady, other);
    EXPECT_FALSE (heardLaterAndWeaker (p.onFirst, p.onSecond));
    EXPECT_FALSE (heardLaterAndWeaker (p.onSecond, p.onFirst));

    const std::vector<float> silence (windowLength, 0.0f);
    const auto s = measure (silence, silence);
    EXPECT_FALSE (s.onFirst.valid);
    EXPECT_FALSE (s.onSecond.valid);
    EXPECT_EQ (s.onFirst.hits, 0);
}

namespace
{
bool sameCluster (const OwnHitCluster& a, const OwnHitCluster& b)
{
    return a.lag == b.lag && a.hits == b.hits && a.cross == b.cross && a.hitPower == b.hitPower && a.otherPower == b.otherPower
           && a.floorPower == b.floorPower && a.prominenceDb == b.prominenceDb && a.levelDb == b.levelDb;
}

bool sameSums (const OwnHitWindowSums& a, const OwnHitWindowSums& b)
{
    const auto sameClusters = [] (const std::vector<OwnHitCluster>& p, const std::vector<OwnHitCluster>& q)
    { return p.size() == q.size() && std::equal (p.begin(), p.end(), q.begin(), sameCluster); };
    return a.cross == b.cross && a.hitPower == b.hitPower && a.otherPower == b.otherPower && a.floorPower == b.floorPower
           && a.hits == b.hits && a.floorSegments == b.floorSegments && a.loudestHitDb == b.loudestHitDb && a.prominenceDb == b.prominenceDb
           && sameClusters (a.clusters, b.clusters) && sameClusters (a.highClusters, b.highClusters)
           && sameClusters (a.attackClusters, b.attackClusters) && a.sortedLevelsDb == b.sortedLevelsDb;
}
} // namespace

TEST (OwnHitWindow, LevelsMeasuredBeforehandGiveTheSameSums)
{
    const auto kit = makeKit (windowLength);
    const auto close = mix ({ { &kit.kick, 1.0 }, { &kit.hat, 0.1 } }, windowLength, 31, 0.002);
    const auto far = mix ({ { &kit.kick, 0.3 }, { &kit.hat, 0.6 } }, windowLength, 32, 0.004);
    struct Case
    {
        std::size_t n;
        double sampleRate;
    };
    for (const auto c : { Case{ windowLength, rate }, Case{ 100000, 44100.0 }, Case{ 8192 + 256, rate }, Case{ 8192 + 255, rate },
                          Case{ windowLength, 0.0 } })
    {
        const auto levelsX = measureOwnHitLevels (close.data(), c.n, c.sampleRate);
        const auto levelsY = measureOwnHitLevels (far.data(), c.n, c.sampleRate);
        const auto alone = measureOwnHitWindow (close.data(), far.data(), c.n, c.sampleRate);
        const auto given = measureOwnHitWindow (close.data(), far.data(), c.n, c.sampleRate, &levelsX, &levelsY);
        EXPECT_TRUE (sameSums (given.onFirst, alone.onFirst)) << c.n << " " << c.sampleRate;
        EXPECT_TRUE (sameSums (given.onSecond, alone.onSecond)) << c.n << " " << c.sampleRate;
        EXPECT_EQ (levelsX.full.empty(), c.n < 8192 + 256) << c.n;
        EXPECT_EQ (levelsX.high.empty(), c.n < 8192 + 256 || c.sampleRate <= 0.0) << c.n;
        if (c.n == windowLength && c.sampleRate == rate)
        {
            EXPECT_GT (alone.onFirst.hits, 0);
            EXPECT_FALSE (alone.onFirst.clusters.empty());
            EXPECT_FALSE (alone.onSecond.highClusters.empty());
            // The floor between the hits comes with the levels.
            EXPECT_EQ (levelsX.floorPower, alone.onFirst.floorPower);
            EXPECT_EQ (levelsY.floorSegments, alone.onSecond.floorSegments);
            EXPECT_GT (levelsY.floorSegments, 0);
            // So does what sounds before each hit the sorts by lag take:
            // the pair reads it instead of transforming it again.
            ASSERT_FALSE (levelsX.beforeHits.empty());
            EXPECT_LE (levelsX.beforeHits.size(), 32u);
            auto silentBefore = levelsX;
            for (auto& [start, power] : silentBefore.beforeHits)
                std::fill (power.begin(), power.end(), 0.0);
            const auto read = measureOwnHitWindow (close.data(), far.data(), c.n, c.sampleRate, &silentBefore, &levelsY);
            EXPECT_FALSE (sameSums (read.onFirst, alone.onFirst));
        }
    }

    // Levels of another length than the window's, or without the high band,
    // are not taken for it.
    const auto alone = measureOwnHitWindow (close.data(), far.data(), windowLength, rate);
    const auto otherLength = measureOwnHitLevels (close.data(), windowLength - 4096, rate);
    const auto noHighBand = measureOwnHitLevels (far.data(), windowLength, 0.0);
    const auto given = measureOwnHitWindow (close.data(), far.data(), windowLength, rate, &otherLength, &noHighBand);
    EXPECT_TRUE (sameSums (given.onFirst, alone.onFirst));
    EXPECT_TRUE (sameSums (given.onSecond, alone.onSecond));
}

} // namespace kvn
