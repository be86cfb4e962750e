#include "dsp/Fft.h"
#include "dsp/PairAnalysisState.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace kvn
{
namespace
{
using testing::delayed;
using testing::mix;
using testing::readWav;

const char* const kitFolder = "/usr/share/hydrogen/data/drumkits/ForzeeStereo/";

/** Twelve seconds of a kick and snare pattern from the recorded hits, with
    uneven spacing and levels as a player would give them. */
std::vector<float> drumPattern (const testing::WavFile& kick, const testing::WavFile& snare)
{
    const auto rate = kick.sampleRate;
    std::vector<float> out ((size_t) (12.0 * rate), 0.0f);
    const double beat = 0.25;
    for (int step = 0; step * beat < 12.0; ++step)
    {
        const auto& hit = step % 4 == 2 ? snare.channels[0] : kick.channels[0];
        const double swing = step % 2 == 1 ? 0.03 : 0.0;
        const float gain = 0.5f + 0.1f * (float) (step % 5);
        const auto start = (size_t) ((step * beat + swing) * rate);
        for (size_t i = 0; i < hit.size() && start + i < out.size(); ++i)
            out[start + i] += gain * hit[i];
    }
    return out;
}

TEST (RecordedMaterial, DelayedInvertedDrumsAreFoundWithLagAndPolarity)
{
    const auto kick = readWav (std::string (kitFolder) + "Kick-1.wav");
    const auto snare = readWav (std::string (kitFolder) + "Snare-2.wav");
    ASSERT_FALSE (kick.channels.empty() || snare.channels.empty()) << "needs the hydrogen-drumkits package";
    ASSERT_EQ (kick.sampleRate, 48000.0);
    ASSERT_EQ (snare.sampleRate, 48000.0);

    const auto rate = kick.sampleRate;
    const auto x = drumPattern (kick, snare);

    // The second track 37.4 samples later, quieter and inverted.
    const double delay = 37.4;
    const auto y = delayed (x, delay, -0.7);

    PairAnalysisState state;
    for (const auto& w : chooseAnalysisWindows (0, (int64_t) x.size(), rate))
        state.addWindow (x.data() + w.windowStart, y.data() + w.windowStart, (size_t) w.windowLength, rate);

    RobustResult r;
    state.finish (r, rate);
    EXPECT_NEAR (r.lag, delay, 1.0 / 16.0);
    EXPECT_EQ (r.polarity, -1);
    EXPECT_EQ (r.verdict, 2);
    EXPECT_EQ (r.weak, 0);
    EXPECT_GT (r.similarity, 0.9);
    EXPECT_EQ (r.windows, 2);
    EXPECT_EQ (r.envValid, 1);
    EXPECT_NEAR (r.envScan.lag, delay, 8.0);
}

TEST (RecordedMaterial, SharpAllPassesTurnTheCentreOverButNotThePolarity)
{
    const auto kick = readWav (std::string (kitFolder) + "Kick-1.wav");
    const auto snare = readWav (std::string (kitFolder) + "Snare-2.wav");
    ASSERT_FALSE (kick.channels.empty() || snare.channels.empty()) << "needs the hydrogen-drumkits package";
    const auto rate = kick.sampleRate;
    const auto x = drumPattern (kick, snare);

    // 16 samples later through three sharp all-passes at 250 Hz: there the
    // copy is turned by three half turns, so a narrow look at 250 Hz finds it
    // inverted, while well above and below the centre it is in phase again.
    auto y = delayed (x, 16.0);
    for (int k = 0; k < 3; ++k)
        y = testing::allPass (y, 250.0, 2.5, rate);
    EXPECT_NEAR (std::cos (3.0 * testing::allPassPhaseDegrees (250.0, 250.0, 2.5, rate) * std::numbers::pi / 180.0), -1.0, 1e-9);
    EXPECT_GT (std::cos (3.0 * testing::allPassPhaseDegrees (2000.0, 250.0, 2.5, rate) * std::numbers::pi / 180.0), 0.9);

    PairAnalysisState state;
    for (const auto& w : chooseAnalysisWindows (0, (int64_t) x.size(), rate))
        state.addWindow (x.data() + w.windowStart, y.data() + w.windowStart, (size_t) w.windowLength, rate);
    RobustResult r;
    state.finish (r, rate);

    // The polarity is the sign of the whole band's correlation peak, which
    // the material away from the centre carries: the copy is in polarity.
    EXPECT_EQ (r.polarity, 1);
    EXPECT_EQ (r.verdict, 2);
    EXPECT_NEAR (r.lag, 16.0, 1.0);
    EXPECT_GT (r.similarity, 0.9);
}

/** The spectra of the accumulator the long way: every signal windowed and
    transformed on its own, the sum and difference written out as floats. */
struct SeparateTransforms
{
    std::vector<double> sxx, syy;
    std::vector<std::complex<double>> sxy;
    int frames = 0;

    SeparateTransforms (const std::vector<float>& x, const std::vector<float>& y, const SpecAccum& like)
        : sxx (like.sxx.size())
        , syy (like.syy.size())
        , sxy (like.sxy.size())
    {
        const auto n = (size_t) like.frameSize;
        const auto rms = [n] (const float* s)
        {
            double sum = 0.0;
            for (size_t i = 0; i < n; ++i)
                sum += (double) s[i] * s[i];
            return std::sqrt (sum / (double) n);
        };
        for (size_t start = 0; start + n <= x.size(); start += (size_t) like.hop)
        {
            if (rms (x.data() + start) < like.settings.minRms || rms (y.data() + start) < like.settings.minRms)
                continue;
            std::vector<std::complex<double>> a ((size_t) like.transformSize), b (a.size());
            for (size_t i = 0; i < n; ++i)
            {
                a[i] = (double) x[start + i] * like.window[i];
                b[i] = (double) y[start + i] * like.window[i];
            }
            fftInPlace (a, false);
            fftInPlace (b, false);
            for (size_t k = 0; k < sxx.size(); ++k)
            {
                sxx[k] += std::norm (a[k]);
                syy[k] += std::norm (b[k]);
                sxy[k] += std::conj (a[k]) * b[k];
            }
            ++frames;
        }
    }
};

TEST (RecordedMaterial, AccumulatedSpectraEqualThoseOfSeparateTransforms)
{
    const auto kick = readWav (std::string (kitFolder) + "Kick-1.wav");
    const auto snare = readWav (std::string (kitFolder) + "Snare-2.wav");
    ASSERT_FALSE (kick.channels.empty() || snare.channels.empty()) << "needs the hydrogen-drumkits package";

    const auto x = drumPattern (kick, snare);
    const auto y = delayed (x, 181.0, -0.6);
    std::vector<float> sum (x.size()), difference (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        sum[i] = x[i] + y[i];
        difference[i] = x[i] - y[i];
    }

    SpecAccum pair, sumAndDifference;
    pair.addSignalsWithSumAndDifference (x.data(), y.data(), x.size(), sumAndDifference);
    SpecAccum alone;
    alone.addSignals (x.data(), y.data(), x.size());

    struct Case
    {
        const char* name;
        const SpecAccum& measured;
        SeparateTransforms expected;
        double tolerance; // relative to the bin's value plus a floor
        double floor;     // share of the mean bin value
    };
    // The sums written out as floats carry float rounding, white noise about
    // 1e-7 below the signal; the transforms of the exact sums do not.
    const Case cases[] = { { "pair", pair, SeparateTransforms (x, y, pair), 1e-9, 1e-6 },
                           { "alone", alone, SeparateTransforms (x, y, alone), 1e-9, 1e-6 },
                           { "sum and difference", sumAndDifference, SeparateTransforms (sum, difference, pair), 1e-5, 1e-2 } };
    for (const auto& c : cases)
    {
        ASSERT_GT (c.expected.frames, 20) << c.name;
        EXPECT_EQ (c.measured.frames, c.expected.frames) << c.name;
        double meanX = 0.0, meanY = 0.0;
        for (size_t k = 0; k < c.expected.sxx.size(); ++k)
        {
            meanX += c.expected.sxx[k] / (double) c.expected.sxx.size();
            meanY += c.expected.syy[k] / (double) c.expected.syy.size();
        }
        for (size_t k = 0; k < c.expected.sxx.size(); ++k)
        {
            const double sx = c.expected.sxx[k] + c.floor * meanX, sy = c.expected.syy[k] + c.floor * meanY;
            EXPECT_NEAR (c.measured.sxx[k], c.expected.sxx[k], c.tolerance * sx) << c.name << " bin " << k;
            EXPECT_NEAR (c.measured.syy[k], c.expected.syy[k], c.tolerance * sy) << c.name << " bin " << k;
            EXPECT_NEAR (std::abs (c.measured.sxy[k] - c.expected.sxy[k]), 0.0, c.tolerance * std::sqrt (sx * sy))
                << c.name << " bin " << k;
        }
    }
}

/** One microphone of a kit: each drum it hears, its arrival (samples) and level. */
struct Pickup
{
    const std::vector<float>* drum;
    double arrival;
    double levelDb;
};

std::vector<float> microphone (const std::vector<Pickup>& pickups)
{
    std::vector<float> out (pickups.front().drum->size(), 0.0f);
    for (const auto& p : pickups)
        out = mix (out, delayed (*p.drum, p.arrival), std::pow (10.0, p.levelDb / 20.0));
    return out;
}

TEST (RecordedMaterial, TwoCloseMicrophonesSharingOnlyBleedAreNotDecidedNearZero)
{
    const auto kick = readWav (std::string (kitFolder) + "Kick-2.wav");
    const auto snare = readWav (std::string (kitFolder) + "Snare-2.wav");
    const auto hat = readWav (std::string (kitFolder) + "HiHatClosed-1.wav");
    const auto tom = readWav (std::string (kitFolder) + "TomLow-1.wav");
    for (const auto* w : { &kick, &snare, &hat, &tom })
        ASSERT_FALSE (w->channels.empty()) << "needs the hydrogen-drumkits package";
    const double rate = 48000.0;

    // Eight bars at 120 bpm: kick on one and three, snare on two and four,
    // eighth-note hi-hat, and a floor-tom fill closing every fourth bar.
    const size_t length = (size_t) (17.0 * rate);
    std::vector<float> kicks (length), snares (length), hats (length), toms (length);
    const auto addAt = [rate] (std::vector<float>& to, const testing::WavFile& hit, double seconds, float gain)
    {
        const auto start = (size_t) (seconds * rate);
        for (size_t i = 0; i < hit.channels[0].size() && start + i < to.size(); ++i)
            to[start + i] += gain * hit.channels[0][i];
    };
    for (int bar = 0; bar < 8; ++bar)
    {
        const double t0 = 0.25 + bar * 2.0;
        const bool fill = bar % 4 == 3;
        addAt (kicks, kick, t0, 0.9f);
        addAt (kicks, kick, t0 + 1.0, 0.85f);
        addAt (snares, snare, t0 + 0.5, 0.9f);
        if (!fill)
            addAt (snares, snare, t0 + 1.5, 0.85f);
        for (int e = 0; e < (fill ? 6 : 8); ++e)
            addAt (hats, hat, t0 + e * 0.25, e % 2 ? 0.45f : 0.7f);
        for (int e = 0; fill && e < 4; ++e)
            addAt (toms, tom, t0 + 1.5 + e * 0.125, 0.9f);
    }

    // A snare-top and a floor-tom microphone of one kit: each hears its own
    // drum close and loud, the others as bleed at their distance's arrival
    // and level; the floor tom's preamp is 4 dB lower. No drum reaches the
    // two at nearly the same time.
    const auto snareTop =
        microphone ({ { &snares, 18.8, -4.6 }, { &toms, 123.3, -22.3 }, { &kicks, 85.5, -17.9 }, { &hats, 54.6, -23.0 } });
    const auto floorTom =
        microphone ({ { &toms, 19.2, -8.8 }, { &snares, 102.5, -33.4 }, { &kicks, 80.4, -24.8 }, { &hats, 151.9, -38.9 } });

    PairAnalysisState state;
    for (const auto& w : chooseAnalysisWindows (0, (int64_t) length, rate))
        state.addWindow (snareTop.data() + w.windowStart, floorTom.data() + w.windowStart, (size_t) w.windowLength, rate);
    RobustResult r;
    state.finish (r, rate);

    // The sum and difference of the two are coherent at lag zero by their
    // level difference alone; that must not become a sure lag near zero.
    EXPECT_NE (r.reason, 7);
    EXPECT_FALSE (r.verdict == 2 && std::abs (r.lag) <= 2.0) << "lag " << r.lag << " similarity " << r.similarity;
    EXPECT_LT (r.similarity, 0.5);
}

} // namespace
} // namespace kvn
