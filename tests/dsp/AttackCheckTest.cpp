/*
 * Builds signal pairs whose delay is known in advance and checks that the attack-based measurement
 * recovers it. Bursts over a quiet floor are copied later by a fixed number of samples; the pair
 * goes through accumulateAttackLags, whose accumulator is read by decideAttackLag, and both
 * results then go to attackLagStats. The envelope under the attack search and the sum level of two
 * shifted signals are tested alone, against written-out formulas. The last tests run
 * checkPairByAttacks, which weighs the attack lag against a lag supplied by ARA. A positive lag
 * means that the second signal is the later one.
 */
#include "dsp/AttackCheck.h"

#include "dsp/Biquad.h"
#include "dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace kvn
{
namespace
{

// The sample counts expected below follow from this rate: 96 samples are 2 ms, and the search
// range of 960 samples is 20 ms. Changing it means recomputing them.
constexpr double rate = 48000.0;

/** Bursts of white noise with a sharp onset at the given times (seconds),
    each `burstSeconds` long, over a quiet floor. */
std::vector<float> bursts (double seconds, const std::vector<double>& onsets, double burstSeconds = 0.2, uint32_t seed = 41)
{
    // The floor is weak noise rather than zeros, so the level before an onset is low but finite.
    // Fixed seeds give the same signal on each run.
    auto out = testing::noise ((size_t) (seconds * rate), seed, 1e-4);
    std::mt19937 rng (seed + 1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (const double onset : onsets)
    {
        // Burst samples replace the floor instead of adding to it, and a burst running past the
        // end is cut there. An onset beyond the end writes nothing.
        const auto from = (size_t) (onset * rate);
        for (size_t i = from; i < std::min (out.size(), from + (size_t) (burstSeconds * rate)); ++i)
            out[i] = dist (rng);
    }
    return out;
}

// Onsets start at 0.3 s, which leaves quiet before the first one. A count of 7 ends at 3.3 s, so
// the caller's signal must be longer than that plus one burst.
std::vector<double> everyHalfSecond (int count)
{
    std::vector<double> onsets;
    for (int i = 0; i < count; ++i)
        onsets.push_back (0.3 + 0.5 * i);
    return onsets;
}

// Delays by moving the samples right within the same length: the head becomes zeros and the last
// `samples` values are dropped. `samples` must not exceed the length, or the copy would start from
// an invalid range.
std::vector<float> later (const std::vector<float>& x, size_t samples)
{
    std::vector<float> y (x.size(), 0.0f);
    std::copy (x.begin(), x.end() - (ptrdiff_t) samples, y.begin() + (ptrdiff_t) samples);
    return y;
}

// Runs one pass into a fresh accumulator. The length is taken from x alone, so y must hold at
// least as many samples.
AttackLagAccumulator accumulate (const std::vector<float>& x, const std::vector<float>& y)
{
    AttackLagAccumulator acc;
    accumulateAttackLags (acc, x.data(), y.data(), x.size(), rate);
    return acc;
}

TEST (AttackLag, HighBandEnvelopeFollowsOnlyHighFrequencies)
{
    // The levels are read at sample 4800, far from both ends, where the filter's start-up and the
    // shortened windows at the edges no longer matter.
    const size_t n = 9600;
    std::vector<float> low (n), high (n);
    for (size_t i = 0; i < n; ++i)
    {
        low[i] = (float) std::sin (2.0 * M_PI * 200.0 * (double) i / rate);
        high[i] = (float) std::sin (2.0 * M_PI * 8000.0 * (double) i / rate);
    }
    const auto envLow = highBandEnvelope (low.data(), n, rate, 96);
    const auto envHigh = highBandEnvelope (high.data(), n, rate, 96);
    // 200 Hz lies 3.3 octaves below the 12 dB/octave-per-stage cascade's corner.
    EXPECT_LT (envLow[n / 2], envHigh[n / 2] - 60.0f);
    // A full-scale sine has a mean power of 0.5, or -3.01 dB, and 8 kHz passes the filter almost
    // unchanged. The 96-sample smoothing spans 16 whole periods of 6 samples, so the level does
    // not ripple.
    EXPECT_NEAR (envHigh[n / 2], 10.0 * std::log10 (0.5), 0.5);

    const std::vector<float> silence (n, 0.0f);
    // Silence gives the floor added before the logarithm: 10 * log10 (1e-14) is -140 dB, not minus
    // infinity.
    EXPECT_NEAR (highBandEnvelope (silence.data(), n, rate, 96)[100], -140.0f, 1e-3);
    // With a rate of zero the result still has one value per sample, all of them 0.
    EXPECT_TRUE (highBandEnvelope (high.data(), n, 0.0, 96) == std::vector<float> (n, 0.0f));
}

TEST (AttackLag, HighBandEnvelopeIsTheMeanPowerAroundEachSampleToTheBit)
{
    // The definition written out: the filtered power's prefix sums over the
    // whole signal, each level the mean over up to half the smoothing on
    // either side. The envelope keeps only the last sums in a ring and takes
    // the samples in runs; every length and smoothing must give these floats.
    struct Case
    {
        size_t length;
        int smoothing;
    };
    const auto x = bursts (1.0, { 0.1, 0.45, 0.8 });
    // The lengths and smoothings cover the edges: 70 samples with a half-width of 48 has windows
    // cut at both ends, 9 halves to the same 4 as 8, and 600 samples with a half-width of 650
    // makes each window the whole signal.
    for (const auto& c : { Case{ 48000, 96 }, Case{ 20011, 96 }, Case{ 257, 96 }, Case{ 70, 96 }, Case{ 9001, 8 }, Case{ 9001, 9 },
                           Case{ 30000, 700 }, Case{ 600, 1300 } })
    {
        const auto half = (size_t) (c.smoothing / 2);
        // The two filter stages keep state between samples, so they are built anew for each case
        // and fed in order from sample 0.
        Biquad first = highPassBiquad (rate, 2000.0), second = highPassBiquad (rate, 2000.0);
        std::vector<double> prefix (c.length + 1, 0.0);
        for (size_t i = 0; i < c.length; ++i)
        {
            const double v = second.process (first.process (x[i]));
            prefix[i + 1] = prefix[i] + v * v;
        }
        const auto envelope = highBandEnvelope (x.data(), c.length, rate, c.smoothing);
        ASSERT_EQ (envelope.size(), c.length);
        size_t differing = 0;
        for (size_t j = 0; j < c.length; ++j)
        {
            // Taking min (j, half) away from j keeps the unsigned index from wrapping below zero.
            // The window excludes its upper end: with a half-width of 48, sample 10 averages
            // samples 0 to 57 and divides by 58, not by 96.
            const size_t lo = j - std::min (j, half), hi = std::min (j + half, c.length);
            const double mean = (prefix[hi] - prefix[lo]) / (double) std::max<size_t> (hi - lo, 1);
            const auto expected = (float) (10.0 * std::log10 (mean + 1e-14));
            // The bytes are compared, so a difference in the last bit counts. Differences are
            // summed to give one message per case instead of one per sample.
            differing += std::memcmp (&expected, &envelope[j], sizeof (float)) != 0 ? 1 : 0;
        }
        EXPECT_EQ (differing, 0u) << c.length << " samples, smoothing " << c.smoothing;
    }
}

TEST (AttackLag, StretchShorterThanASecondAddsNothing)
{
    const auto x = bursts (0.9, { 0.3 });
    auto acc = accumulate (x, later (x, 96));
    EXPECT_EQ (acc.valid, 0);
    EXPECT_TRUE (acc.costTable.empty());

    // The signal here is two seconds long, so only the unusable rate can keep the accumulator
    // invalid.
    for (const double badRate : { 0.0, -48000.0, std::numeric_limits<double>::infinity() })
    {
        const auto longer = bursts (2.0, { 0.3 });
        AttackLagAccumulator none;
        accumulateAttackLags (none, longer.data(), longer.data(), longer.size(), badRate);
        EXPECT_EQ (none.valid, 0) << badRate;
    }
    // A null first signal is refused in the same way, with a usable length and rate.
    AttackLagAccumulator none;
    accumulateAttackLags (none, nullptr, x.data(), x.size(), rate);
    EXPECT_EQ (none.valid, 0);
}

TEST (AttackLag, BurstsNinetySixSamplesLateGiveASureLag)
{
    const auto x = bursts (4.0, everyHalfSecond (7));
    const auto acc = accumulate (x, later (x, 96));

    EXPECT_EQ (acc.valid, 1);
    EXPECT_EQ (acc.maxLag, 960);
    // Table entries lie two samples apart: 960 / 2 steps on either side of zero, plus zero itself,
    // make 961. Lag 0 is entry 480 and lag 96 is entry 528.
    EXPECT_EQ (acc.tableSize, 961);
    EXPECT_EQ (acc.attacks, 7);
    EXPECT_EQ (acc.laterCount, 7);
    EXPECT_EQ (acc.earlierCount, 0);
    ASSERT_EQ (acc.attackLags.size(), 7u);
    for (size_t i = 0; i < acc.attackLags.size(); ++i)
    {
        EXPECT_NEAR (acc.attackLags[i], 96.0, 1.0) << i;
        EXPECT_GT (acc.attackDepths[i], 0.9) << i;
        // Found shortly before each onset, while the rise enters the window.
        EXPECT_NEAR ((double) acc.attackPositions[i] / rate, 0.3 + 0.5 * (double) i, 0.05) << i;
    }

    const auto decision = decideAttackLag (acc);
    EXPECT_EQ (decision.sure, 1);
    // Exact equality holds because 96 is even and so lies on the two-sample grid. An odd delay
    // could not be met exactly by a table entry.
    EXPECT_EQ (decision.lag, 96.0);
    EXPECT_LT (decision.cost, 0.1);
    // The mirrored lag, -96, must cost at least a quarter more, so that the sign of the lag is
    // clear and not only its size.
    EXPECT_GE (decision.oppositeCost, 1.25 * decision.cost);

    const auto stats = attackLagStats (acc, decision);
    EXPECT_EQ (stats.ok, 1);
    EXPECT_EQ (stats.sure, 1);
    EXPECT_EQ (stats.total, 7);
    EXPECT_EQ (stats.used, 7);
    EXPECT_NEAR (stats.median, 96.0, 1.0);
    EXPECT_LT (stats.mad, 1.0);
    EXPECT_EQ (stats.share, 1.0);

    // The second signal earlier: the same lag with the other sign.
    const auto earlier = decideAttackLag (accumulate (later (x, 96), x));
    EXPECT_EQ (earlier.sure, 1);
    EXPECT_EQ (earlier.lag, -96.0);
}

TEST (AttackLag, OnsetsInsideTheHoldOffCountOnce)
{
    // A second onset 60 ms into the first burst's hold-off adds no attack;
    // one 300 ms later does.
    const auto close = bursts (2.0, { 0.5, 0.56 }, 0.03);
    // The bursts last 30 ms, so the first ends at 0.53 s and the level has fallen again before
    // 0.56 s. The second onset is a real rise, and only the hold-off keeps it from being counted.
    EXPECT_EQ (accumulate (close, later (close, 96)).attacks, 1);
    const auto apart = bursts (2.0, { 0.5, 0.8 }, 0.03);
    EXPECT_EQ (accumulate (apart, later (apart, 96)).attacks, 2);
}

TEST (AttackLag, TableKeepsSummingAtOneRateAndRestartsAtAnother)
{
    const auto x = bursts (2.0, everyHalfSecond (3));
    const auto y = later (x, 96);
    AttackLagAccumulator acc;
    accumulateAttackLags (acc, x.data(), y.data(), x.size(), rate);
    // The copy has to be taken before the second pass, which adds to the same table.
    const auto once = acc.costTable;
    accumulateAttackLags (acc, x.data(), y.data(), x.size(), rate);
    EXPECT_EQ (acc.attacks, 6);
    EXPECT_NEAR (acc.costTable[500], 2.0 * once[500], 1e-9);

    // The 20 ms range is 882 samples at 44100 Hz, so the entries of the old table would no longer
    // stand for the same lags and cannot be summed with new ones.
    accumulateAttackLags (acc, x.data(), y.data(), x.size(), 44100.0);
    EXPECT_EQ (acc.maxLag, 882);
    EXPECT_EQ (acc.tableSize, 883);
    EXPECT_EQ (acc.sampleRate, 44100.0);
}

TEST (AttackLag, FourAgreeingAttacksAreSureByTheirSpreadAlone)
{
    const auto x = bursts (2.5, everyHalfSecond (4));
    const auto acc = accumulate (x, later (x, 96));
    ASSERT_EQ (acc.attacks, 4);
    const auto decision = decideAttackLag (acc);
    EXPECT_EQ (decision.sure, 0); // fewer than five attacks
    const auto stats = attackLagStats (acc, decision);
    // The statistics can be sure when the decision is not: all four attacks are used and they
    // agree. Four used out of five is not enough, as the hand-made accumulator below shows.
    EXPECT_EQ (stats.sure, 1);
    EXPECT_EQ (stats.used, 4);
}

TEST (AttackLag, DecisionAndStatisticsOfHandMadeAccumulators)
{
    AttackLagAccumulator acc;
    acc.valid = 1;
    acc.maxLag = 100;
    acc.tableSize = 101;
    // The table holds sums over the attacks, and the decision divides by their number: 1.0 / 5
    // gives the cost 0.2, and 3.0 / 5 gives 0.6 for the opposite lag.
    acc.costTable.assign (101, 5.0);
    acc.costTable[50 + 20] = 1.0; // lag 40
    acc.costTable[50 - 20] = 3.0; // lag -40
    acc.attacks = 5;
    acc.laterCount = 4;
    acc.earlierCount = 1;
    acc.attackLags = { 40, 42, 38, 41, -40 };

    auto d = decideAttackLag (acc);
    EXPECT_EQ (d.lag, 40.0);
    EXPECT_DOUBLE_EQ (d.cost, 0.2);
    EXPECT_DOUBLE_EQ (d.oppositeCost, 0.6);
    EXPECT_EQ (d.sure, 1);

    // A sure decision takes only the lags on its side into the median.
    auto s = attackLagStats (acc, d);
    EXPECT_EQ (s.used, 4);
    // The lags used are 38, 40, 41 and 42, with the median 40.5. Their distances from it are 2.5,
    // 0.5, 0.5 and 1.5, whose median is 1.0. The lag of -40 is left out, hence the share of 4 / 5.
    EXPECT_DOUBLE_EQ (s.median, 40.5);
    EXPECT_DOUBLE_EQ (s.mad, 1.0);
    EXPECT_DOUBLE_EQ (s.share, 0.8);
    EXPECT_EQ (s.sure, 0); // fewer than six used and not all of them

    // Three against one still meets the three-to-one majority, so only the minimum of four can
    // refuse here. The count is then restored so that the next check tests the majority alone.
    acc.laterCount = 3; // o < 4
    EXPECT_EQ (decideAttackLag (acc).sure, 0);
    acc.laterCount = 4;
    acc.earlierCount = 2; // o < 3q
    EXPECT_EQ (decideAttackLag (acc).sure, 0);

    AttackLagAccumulator none;
    // An empty accumulator gives the cost 1.0 without dividing by its zero attacks.
    EXPECT_EQ (decideAttackLag (none).cost, 1.0);
    EXPECT_EQ (attackLagStats (none, decideAttackLag (none)).ok, 0);
}

TEST (AttackLag, SumLevelOfShiftedSignals)
{
    const auto x = testing::noise (20000, 42);
    const auto y = later (x, 10);
    struct Case
    {
        const char* name;
        const std::vector<float>* second;
        double lag;
        int polarity;
        double gainDb;
        double correlation;
        double tolerance;
    };
    const auto unrelated = testing::noise (20000, 43);
    // The gain compares the power of the sum with the sum of the powers. Equal signals give 4
    // against 2, or 3.01 dB; unrelated ones give 0 dB. Half a sample off, white noise correlates
    // by sin (pi / 2) / (pi / 2), about 0.64, and 10 * log10 (1.64) is about 2.1 dB.
    const Case cases[] = {
        { "equal", &x, 0.0, 1, 10.0 * std::log10 (2.0), 1.0, 1e-6 },
        { "equal, inverted", &x, 0.0, -1, -300.0, -1.0, 1e-6 },
        { "late, shifted back", &y, 10.0, 1, 10.0 * std::log10 (2.0), 1.0, 2e-3 },
        { "late, half a sample off", &y, 10.5, 1, 2.1, 0.64, 0.15 },
        { "unrelated", &unrelated, 0.0, 1, 0.0, 0.0, 0.1 },
    };
    for (const auto& c : cases)
    {
        double gain = 0.0, correlation = 0.0;
        fractionalDelaySumLevel (x.data(), c.second->data(), x.size(), c.lag, c.polarity, gain, correlation);
        // Inverted equal signals cancel, so their level is some very low number that is not fixed.
        // The -300 in the table only selects this one-sided check.
        if (c.gainDb < -100.0)
            EXPECT_LT (gain, -100.0) << c.name;
        else
            EXPECT_NEAR (gain, c.gainDb, c.tolerance * 10.0) << c.name;
        EXPECT_NEAR (correlation, c.correlation, c.tolerance) << c.name;
    }

    // Both outputs start at 1 so that the zeros after the call with 255 samples show that it
    // writes them even when the input is too short.
    double gain = 1.0, correlation = 1.0;
    fractionalDelaySumLevel (x.data(), x.data(), 255, 0.0, 1, gain, correlation);
    EXPECT_EQ (gain, 0.0);
    EXPECT_EQ (correlation, 0.0);
    fractionalDelaySumLevel (x.data(), x.data(), x.size(), std::numeric_limits<double>::quiet_NaN(), 1, gain, correlation);
    EXPECT_EQ (gain, 0.0);
    fractionalDelaySumLevel (x.data(), x.data(), x.size(), 1e300, 1, gain, correlation);
    EXPECT_EQ (correlation, 0.0);
    EXPECT_NEAR (gain, 0.0, 1e-12);
}

TEST (AttackLag, RecordedSnareHitsGiveTheirLag)
{
    const auto snare = testing::readWav ("/usr/share/hydrogen/data/drumkits/ForzeeStereo/Snare-2.wav");
    ASSERT_FALSE (snare.channels.empty()) << "needs the hydrogen-drumkits package";
    // The recording's own rate is used for all times below, so the spacing holds at whatever rate
    // the file has. The delay stays 96 samples.
    const double kitRate = snare.sampleRate;

    // Eight hits 0.6 s apart at uneven levels; the second microphone hears
    // them 96 samples later and quieter, each over its own noise floor.
    std::vector<float> x ((size_t) (5.5 * kitRate), 0.0f);
    for (int hit = 0; hit < 8; ++hit)
    {
        const auto start = (size_t) ((0.3 + 0.6 * hit) * kitRate);
        const float gain = 0.4f + 0.08f * (float) (hit % 4);
        // Hits are added, so a long tail may ring into the next hit. The last one starts at 4.5 s,
        // and whatever passes 5.5 s is cut.
        for (size_t i = 0; i < snare.channels[0].size() && start + i < x.size(); ++i)
            x[start + i] += gain * snare.channels[0][i];
    }
    // The delayed copy is made before any noise is added. Made afterwards, it would carry the
    // first microphone's floor too, and the two floors would agree at the same lag as the hits.
    auto y = later (x, 96);
    const auto roomX = testing::noise (x.size(), 45, 1e-3);
    const auto roomY = testing::noise (y.size(), 46, 1e-3);
    for (size_t i = 0; i < y.size(); ++i)
    {
        x[i] += roomX[i];
        y[i] = 0.6f * y[i] + roomY[i];
    }

    AttackLagAccumulator acc;
    accumulateAttackLags (acc, x.data(), y.data(), x.size(), kitRate);
    EXPECT_EQ (acc.attacks, 8);
    const auto decision = decideAttackLag (acc);
    EXPECT_EQ (decision.sure, 1);
    // Different levels over the floors shift the onset shapes by a grid step or so.
    EXPECT_NEAR (decision.lag, 96.0, 4.0);
    const auto stats = attackLagStats (acc, decision);
    EXPECT_EQ (stats.sure, 1);
    EXPECT_NEAR (stats.median, 96.0, 4.0);
}

// Builds an ARA result with only the fields these checks vary. `weak` marks a lag that ARA itself
// is not sure of.
RobustResult araAt (double lag, double similarity, bool weak, int verdict = 1, int polarity = 1)
{
    RobustResult r;
    r.lag = lag;
    r.similarity = similarity;
    r.weak = weak ? 1 : 0;
    r.verdict = verdict;
    r.polarity = polarity;
    r.frames = 10;
    return r;
}

TEST (AttackLag, CheckOfAnAraLagAgainstTheAttacks)
{
    // Six seconds: one whole five-second window for the fine search.
    const auto x = bursts (6.0, everyHalfSecond (11));
    const auto y = later (x, 96);
    const std::vector<std::vector<float>> first{ x }, second{ y };

    struct Case
    {
        const char* name;
        RobustResult ara;
        bool useAra;
        const char* text;
        bool accepted;
        bool keptAra;
        double lag;
    };
    // The attacks say 96 in each case. A lag of 90 is near enough to be kept; -90 is kept when it
    // is not weak, and replaced when it is weak with a similarity of 0.5. At 0.2 neither side is
    // accepted, yet the lag stays -90. In the last case ARA's sure lag of 90 is ignored because
    // useAra is false.
    const Case cases[] = {
        { "ARA agrees", araAt (90, 0.5, true), true, "сдвиг ARA уже совпадает с ударами", false, true, 90 },
        { "ARA sure of itself", araAt (-90, 0.7, false), true, "ARA уверен в своём пике", false, true, -90 },
        { "ARA too unlike", araAt (-90, 0.2, true), true, "время по ударам не прошло проверку", false, false, -90 },
        { "attacks replace ARA", araAt (-90, 0.5, true), true, "по ударам", true, false, 96 },
        { "ARA left out", araAt (90, 0.9, false), false, "по ударам", true, false, 96 },
    };

    for (const auto& c : cases)
    {
        AttackCheckResult r;
        checkPairByAttacks (r, first, second, rate, c.ara, c.useAra);
        EXPECT_EQ (r.text, c.text) << c.name;
        EXPECT_EQ (r.accepted, c.accepted ? 1 : 0) << c.name;
        EXPECT_EQ (r.keptAra, c.keptAra ? 1 : 0) << c.name;
        EXPECT_NEAR (r.lag, c.lag, 0.5) << c.name;
        EXPECT_NEAR (r.seconds, 6.0, 1e-9) << c.name;
        EXPECT_EQ (r.stats.sure, 1) << c.name;
        // Before alignment the noise bursts are 96 samples apart and hardly correlate, so their
        // sum gains about 0 dB. At the chosen lag they coincide and gain 3.01 dB.
        EXPECT_NEAR (r.dryDb, 0.0, 1.0) << c.name;
        if (c.accepted)
        {
            EXPECT_EQ (r.fineGcc, 1) << c.name;
            EXPECT_EQ (r.polarity, 1) << c.name;
            EXPECT_NEAR (r.chosenDb, 10.0 * std::log10 (2.0), 0.05) << c.name;
        }
    }
}

TEST (AttackLag, CheckWithoutMaterialOrCertainty)
{
    AttackCheckResult r;
    const std::vector<std::vector<float>> tiny{ std::vector<float> (200, 0.1f) };
    checkPairByAttacks (r, tiny, tiny, rate, araAt (5, 0.9, false), true);
    EXPECT_EQ (r.text, "нет материала");
    // Without material the lag passed in from ARA is returned unchanged.
    EXPECT_EQ (r.lag, 5.0);

    // Only as many windows as both lists have, each cut to the shorter one.
    const auto x = testing::noise (3 * 48000, 44);
    // The first list has two windows of 3 s and the second has one of 1 s, so one pair is compared
    // over 48000 samples, which is the 1.0 s expected below.
    const std::vector<std::vector<float>> first{ x, x }, second{ std::vector<float> (x.begin(), x.begin() + 48000) };
    checkPairByAttacks (r, first, second, rate, araAt (5, 0.9, false), true);
    EXPECT_NEAR (r.seconds, 1.0, 1e-12);
    // Steady noise has no onsets, so the text reports zero attacks. Even a strong ARA similarity
    // of 0.9 does not set keptAra here.
    EXPECT_EQ (r.text, "по ударам нет уверенного времени (0 удар.)");
    EXPECT_EQ (r.keptAra, 0);
    EXPECT_EQ (r.accepted, 0);

    // The result object still holds 1.0 s from the previous call, so the zero shows that a call
    // clears old values even when the rate is unusable.
    checkPairByAttacks (r, first, first, 0.0, araAt (5, 0.9, false), true);
    EXPECT_EQ (r.seconds, 0.0);
    EXPECT_EQ (r.stats.total, 0);
}

} // namespace
} // namespace kvn
