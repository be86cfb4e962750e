#include "engine/core/ObjectPairAnalysis.h"

#include "../../dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace kvn
{
namespace
{
/** Whole pair measurements on recorded drums, checked against the figures the
    measurement gave when they were written down. Any change to the analysis
    that is meant to be exact (faster transforms, other summation orders,
    parallel windows) must keep every lag within 1e-3 samples and every
    polarity, verdict and similarity as it was; a deliberate change of the
    measurement rewrites this table. */

constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;
const char* const kitFolder = "/usr/share/hydrogen/data/drumkits/ForzeeStereo/";

using Signal = std::vector<float>;

Signal monoOf (const testing::WavFile& wav)
{
    Signal mono (wav.channels.empty() ? 0 : wav.channels[0].size(), 0.0f);
    for (const auto& channel : wav.channels)
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] += channel[i] / (float) wav.channels.size();
    return mono;
}

void addAt (Signal& mix, const Signal& hit, double seconds, float gain)
{
    const auto start = (size_t) std::llround (seconds * rate);
    for (size_t i = 0; i < hit.size() && start + i < mix.size(); ++i)
        mix[start + i] += gain * hit[i];
}

/** y(t) = x(t - delay) by a 96-tap Blackman-windowed sinc: the material stays
    independent of the transforms under test. */
Signal delayedBySinc (const Signal& x, double delay)
{
    constexpr int half = 48;
    const auto whole = (long) std::floor (delay);
    const double frac = delay - (double) whole;
    double taps[2 * half];
    for (int j = 0; j < 2 * half; ++j)
    {
        const double t = (double) (j - half + 1) - frac;
        const double sinc = std::abs (t) < 1e-12 ? 1.0 : std::sin (pi * t) / (pi * t);
        const double u = (t + half) / (2.0 * half);
        taps[j] = sinc * (0.42 - 0.5 * std::cos (2.0 * pi * u) + 0.08 * std::cos (4.0 * pi * u));
    }
    Signal y (x.size(), 0.0f);
    for (long n = 0; n < (long) x.size(); ++n)
    {
        double sum = 0.0;
        for (int j = 0; j < 2 * half; ++j)
            if (const long k = n - whole - (j - half + 1); k >= 0 && k < (long) x.size())
                sum += taps[j] * x[(size_t) k];
        y[(size_t) n] = (float) sum;
    }
    return y;
}

/** A second-order Butterworth low- or high-pass: the phase shift of a real
    microphone filter or equaliser, not a zero-phase one. */
Signal butterworth (const Signal& x, double cutoffHz, bool highPass)
{
    const double w = 2.0 * pi * cutoffHz / rate, alpha = std::sin (w) / std::sqrt (2.0), c = std::cos (w), a0 = 1.0 + alpha;
    const double b0 = (highPass ? (1.0 + c) : (1.0 - c)) / 2.0 / a0, b1 = (highPass ? -(1.0 + c) : (1.0 - c)) / a0;
    const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    Signal y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double v = b0 * x[i] + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = v;
        y[i] = (float) v;
    }
    return y;
}

/** The drum example's tracks over 30 seconds: a close rock beat of recorded
    hits and its room, overhead, under and far copies (delayed, two inverted,
    filtered), with an agogo of another player bleeding into some, and the
    agogo's own track with a little of the drums in it. */
struct RecordedTracks
{
    RecordedTracks()
    {
        std::map<std::string, Signal> hits;
        for (const auto* name : { "Kick-2", "Kick-3", "Snare-2", "Snare-3", "HiHatClosed-1", "HiHatClosed-2", "AgogoLow-2" })
        {
            const auto wav = testing::readWav (std::string (kitFolder) + name + ".wav");
            if (wav.sampleRate != rate)
                return;
            hits[name] = monoOf (wav);
        }

        const double beat = 0.5, seconds = 30.0;
        Signal close ((size_t) (seconds * rate), 0.0f), agogo (close.size(), 0.0f);
        for (int bar = 0; bar < 15; ++bar)
        {
            const double t0 = 0.25 + bar * 4 * beat;
            const float accent = 0.85f + 0.15f * (float) ((bar * 7) % 3) / 2.0f;
            addAt (close, hits[bar % 2 ? "Kick-2" : "Kick-3"], t0, accent);
            addAt (close, hits["Kick-2"], t0 + 2.5 * beat, 0.8f);
            addAt (close, hits["Kick-3"], t0 + 2 * beat, accent);
            addAt (close, hits[bar % 2 ? "Snare-2" : "Snare-3"], t0 + beat, 0.9f);
            addAt (close, hits["Snare-2"], t0 + 3 * beat + 0.011 * (bar % 3), accent);
            for (int e = 0; e < 8; ++e)
                addAt (close, hits[e % 2 ? "HiHatClosed-1" : "HiHatClosed-2"], t0 + e * 0.5 * beat, e % 2 ? 0.45f : 0.7f);
            for (int e = 0; e < 3; ++e)
                addAt (agogo, hits["AgogoLow-2"], t0 + 0.75 * beat + e * 1.25 * beat, 0.8f);
        }

        const auto copy = [&] (double delay, float gain, double bleed, Signal x)
        {
            x = delayedBySinc (x, delay);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = gain * x[i] + (float) bleed * agogo[i];
            return x;
        };
        tracks["close"] = close;
        tracks["room"] = copy (37.0, 0.8f, 0.12, butterworth (close, 300.0, true));
        tracks["overhead"] = copy (12.5, -0.8f, 0.0, butterworth (close, 6000.0, false));
        tracks["under"] = copy (-20.25, 0.8f, 0.12, close);
        tracks["far"] = copy (181.0, -0.8f, 0.05, butterworth (butterworth (close, 2500.0, false), 120.0, true));
        // The agogo player's own microphone, with only a dark bleed of the drums.
        auto bleed = delayedBySinc (butterworth (close, 1000.0, false), 90.0);
        for (size_t i = 0; i < bleed.size(); ++i)
            bleed[i] = 0.15f * bleed[i] + agogo[i];
        tracks["agogo"] = bleed;
    }

    std::map<std::string, Signal> tracks;
};

struct Golden
{
    const char* first;
    const char* second;
    double lag;
    int polarity;
    int verdict;
    double similarity;
    double confidence;
    double envelopeLag;
    double attackMedian;
    std::vector<double> windowLags;
};

std::string describe (const char* first, const char* second, const live::ObjPairResult& r)
{
    std::string text = std::string ("{ \"") + first + "\", \"" + second + "\"";
    char line[200];
    std::snprintf (line, sizeof (line), ", %.6f, %d, %d, %.9f, %.9f, %.6f, %.6f, {", r.result.lag, r.result.polarity, r.result.verdict,
                   r.result.similarity, r.result.confidence, r.result.envScan.lag, (double) r.result.attackBlock.attackMedianLag);
    text += line;
    for (const auto& w : r.windows)
    {
        std::snprintf (line, sizeof (line), " %.6f,", w.peak.lag);
        text += line;
    }
    return text + " } },";
}

TEST (RecordedPairGolden, EveryPairMeasuresAsItDidWhenRecorded)
{
    static const RecordedTracks material;
    ASSERT_EQ (material.tracks.size(), 6u) << "needs the hydrogen-drumkits package";

    // first, second, lag, polarity, verdict, similarity, confidence, envelope
    // scan lag, attack median lag, window lags
    // clang-format off
    const std::vector<Golden> golden = {
        { "close", "room", 36.858273, 1, 2, 0.997858210, 0.999949375, 38.214517, 37.134090, { 36.858205, 36.858433, 36.858214, 36.858408, 36.858073, 36.858401 } },
        { "close", "overhead", 14.456650, -1, 2, 0.999969421, 0.999999017, 15.049385, 15.715853, { 14.456649, 14.456646, 14.456651, 14.456655, 14.456653, 14.456652 } },
        { "close", "under", -20.250019, 1, 2, 0.998959959, 0.999930432, -20.849039, -20.224403, { -20.249903, -20.250161, -20.249941, -20.250194, -20.249822, -20.250181 } },
        { "close", "far", 184.263218, -1, 2, 0.992116968, 0.999709561, 183.554142, 193.025223, { 184.262589, 184.263636, 184.262703, 184.263859, 184.262556, 184.263751 } },
        { "room", "overhead", -22.401084, -1, 2, 0.998112421, 0.999953303, -23.608657, -30.486773, { -22.401022, -22.401235, -22.401031, -22.401209, -22.400900, -22.401197 } },
        { "overhead", "far", 169.804958, 1, 2, 0.993121374, 0.999706282, 168.176795, 177.307083, { 169.804320, 169.805397, 169.804433, 169.805600, 169.804293, 169.805496 } },
        { "close", "agogo", 100.409268, 1, 2, 0.699736606, 0.956868637, 311.189467, 299.939178, { 100.496905, 100.316603, 100.502321, 100.308865, 100.485938, 100.321645 } },
        // The agogo track at a tenth of the far one's level: their sum and
        // difference are coherent at lag zero by the level difference, but
        // their own correlation has no peak within two samples of zero (it
        // rises to the edge of that range), so no lag near zero is decided.
        { "far", "agogo", -76.084396, -1, 2, 0.995766175, 0.927847272, 0.604381, 86.553413, { -83.477819, -83.482392, -83.415044, -83.485864, -83.497505, -83.477963 } },
    };
    // clang-format on

    for (const auto& g : golden)
    {
        const auto& x = material.tracks.at (g.first);
        const auto& y = material.tracks.at (g.second);
        const auto reader = [] (const Signal& s)
        {
            return [&s] (std::int64_t start, std::int32_t length, std::vector<float>& out)
            {
                if (start < 0 || start + length > (std::int64_t) s.size())
                    return false;
                out.assign (s.begin() + start, s.begin() + start + length);
                return true;
            };
        };
        SongWindows windows;
        for (const auto& w : chooseAnalysisWindows (0, (std::int64_t) x.size(), rate))
            windows.emplace_back (w.windowStart, w.windowLength);
        const live::ObjSpan span{ 0, 0, (std::int64_t) x.size() };
        const auto r = live::analyseObjectPairAtk (span, span, rate, windows, reader (x), reader (y));

        SCOPED_TRACE (describe (g.first, g.second, r));
        EXPECT_NEAR (r.result.lag, g.lag, 1e-3);
        EXPECT_EQ (r.result.polarity, g.polarity);
        EXPECT_EQ (r.result.verdict, g.verdict);
        EXPECT_NEAR (r.result.similarity, g.similarity, 1e-7);
        EXPECT_NEAR (r.result.confidence, g.confidence, 1e-7);
        EXPECT_NEAR (r.result.envScan.lag, g.envelopeLag, 1e-3);
        EXPECT_NEAR (r.result.attackBlock.attackMedianLag, g.attackMedian, 1e-3);
        EXPECT_EQ (r.windows.size(), g.windowLags.size());
        for (size_t i = 0; i < std::min (r.windows.size(), g.windowLags.size()); ++i)
            EXPECT_NEAR (r.windows[i].peak.lag, g.windowLags[i], 1e-3) << "window " << i;
    }
}

} // namespace
} // namespace kvn
