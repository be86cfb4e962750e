#include "roomsim/RoomSession.h"
#include "roomsim/Acoustics.h"
#include "roomsim/Instruments.h"
#include "roomsim/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace kvn::tools::roomsim
{
namespace
{
struct TempFolder
{
    juce::File folder;

    TempFolder()
        : folder (juce::File::createTempFile ("roomsim"))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    std::string path() const { return folder.getFullPathName().toStdString(); }
};

std::vector<char> readBytes (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    return std::vector<char> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

struct Wav
{
    int format = 0, channels = 0, bits = 0, rate = 0;
    std::vector<double> samples;
};

std::uint32_t le (const std::vector<char>& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= (std::uint32_t) (unsigned char) b[at + (std::size_t) i] << (8 * i);
    return v;
}

Wav readWav (const juce::File& file)
{
    const auto b = readBytes (file);
    Wav w;
    if (b.size() < 12 || std::memcmp (b.data(), "RIFF", 4) != 0 || std::memcmp (b.data() + 8, "WAVE", 4) != 0)
        return w;
    std::size_t at = 12;
    while (at + 8 <= b.size())
    {
        const std::string tag (b.data() + at, 4);
        const auto size = le (b, at + 4, 4);
        const auto body = at + 8;
        if (tag == "fmt ")
        {
            w.format = (int) le (b, body, 2);
            w.channels = (int) le (b, body + 2, 2);
            w.rate = (int) le (b, body + 4, 4);
            w.bits = (int) le (b, body + 14, 2);
        }
        else if (tag == "data")
        {
            const int bytes = w.bits / 8;
            for (std::size_t i = body; i + (std::size_t) bytes <= body + size && i + (std::size_t) bytes <= b.size();
                 i += (std::size_t) bytes)
            {
                const auto v = le (b, i, bytes);
                if (w.format == 3)
                {
                    float f = 0.0f;
                    std::memcpy (&f, &v, 4);
                    w.samples.push_back (f);
                }
                else
                    w.samples.push_back ((double) ((std::int32_t) (v << 8) >> 8) / 8388608.0);
            }
        }
        at = body + size + (size & 1);
    }
    return w;
}

/** Splits a known.txt line into tokens; a quoted name is one token. */
std::vector<std::string> tokens (const std::string& line)
{
    std::vector<std::string> result;
    std::size_t i = 0;
    while (i < line.size())
    {
        if (line[i] == ' ')
        {
            ++i;
            continue;
        }
        if (line[i] == '"')
        {
            const auto end = line.find ('"', i + 1);
            result.push_back (line.substr (i + 1, end - i - 1));
            i = end == std::string::npos ? line.size() : end + 1;
            continue;
        }
        const auto end = std::min (line.find (' ', i), line.size());
        result.push_back (line.substr (i, end - i));
        i = end;
    }
    return result;
}

bool isSamples3 (const std::string& s)
{
    const auto dot = s.find ('.');
    if (dot == std::string::npos || s.size() - dot != 4)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != dot && !std::isdigit ((unsigned char) s[i]) && !(i == 0 && s[i] == '-'))
            return false;
    return true;
}

/** Peak of the cross-correlation of y with x near a lag, to a thousandth of a sample
    (the correlation is band-limited, so a long windowed sinc interpolates it). */
double correlationPeak (const std::vector<double>& y, const std::vector<double>& x, double expected, double& value)
{
    const int centre = (int) std::lround (expected);
    std::map<int, double> r;
    for (int lag = centre - 80; lag <= centre + 80; ++lag)
    {
        double sum = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            const auto m = (std::int64_t) n + lag;
            if (m >= 0 && m < (std::int64_t) y.size())
                sum += y[(std::size_t) m] * x[n];
        }
        r[lag] = sum;
    }
    auto interpolate = [&] (double t)
    {
        double sum = 0.0;
        for (int k = centre - 60; k <= centre + 60; ++k)
        {
            const double d = t - k;
            const double w = std::abs (d) < 60.0 ? 0.5 + 0.5 * std::cos (M_PI * d / 60.0) : 0.0;
            const double sinc = std::abs (d) < 1e-12 ? 1.0 : std::sin (M_PI * d) / (M_PI * d);
            sum += r[k] * sinc * w;
        }
        return sum;
    };
    double best = expected, bestAbs = -1.0;
    for (double t = centre - 3.0; t <= centre + 3.0; t += 0.001)
    {
        const double v = interpolate (t);
        if (std::abs (v) > bestAbs)
        {
            bestAbs = std::abs (v);
            best = t;
            value = v;
        }
    }
    return best;
}

/** One click source and one microphone in a large room, no processing. */
SessionPlan oneClickPlan (double sampleRate, double distance, Pattern pattern, bool aimAway, bool reflections)
{
    SessionPlan plan;
    plan.seed = 99;
    plan.sampleRate = sampleRate;
    plan.lengthSamples = (std::int64_t) (sampleRate * 1.0);
    plan.floatSamples = true;
    plan.room.size = { 14.0, 9.0, 5.0 };
    for (auto& wall : plan.room.absorption)
        wall = { 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3 };
    plan.room.reflections = reflections;
    plan.room.diffuseTail = reflections;
    Source click;
    click.name = "click";
    click.kind = SourceKind::click;
    click.position = { 7.0, 4.5, 2.5 };
    click.voice.seed = 5;
    click.voice.lengthSeconds = 0.01;
    Hit hit;
    hit.sample = (std::int64_t) (0.2 * sampleRate);
    click.hits.push_back (hit);
    plan.sources.push_back (click);
    Track track;
    track.fileName = "Mic 1.wav";
    track.role = TrackRole::close;
    track.ownSource = 0;
    track.mic.position = click.position + normalised (Vec3{ 1.0, 0.37, 0.21 }) * distance;
    track.mic.aim = normalised (aimAway ? track.mic.position - click.position : click.position - track.mic.position);
    track.mic.pattern = pattern;
    track.chain.selfNoiseDb = -200.0;
    track.chain.peakDb = -3.0;
    plan.tracks.push_back (track);
    plan.threads = 2;
    return plan;
}
} // namespace

TEST (RoomSession, sameOptionsGiveIdenticalFilesAndAnotherSeedDiffers)
{
    TempFolder a, b, c;
    std::ostringstream out, err;
    const RoomSessionOptions options{ 7, 6, 3.0 };
    ASSERT_EQ (writeRoomSession (options, a.folder, out, err), 0) << err.str();
    ASSERT_EQ (writeRoomSession (options, b.folder, out, err), 0) << err.str();
    ASSERT_EQ (writeRoomSession ({ 8, 6, 3.0 }, c.folder, out, err), 0) << err.str();
    const auto files = a.folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (files.size(), 7);
    for (const auto& f : files)
        EXPECT_EQ (readBytes (f), readBytes (b.folder.getChildFile (f.getFileName()))) << f.getFileName();
    EXPECT_NE (readBytes (a.folder.getChildFile ("known.txt")), readBytes (c.folder.getChildFile ("known.txt")));
}

TEST (RoomSession, rejectsOptionsOutOfRange)
{
    TempFolder a;
    std::ostringstream out, err;
    EXPECT_NE (writeRoomSession ({ 1, 65, 2.0 }, a.folder, out, err), 0);
    EXPECT_NE (writeRoomSession ({ 1, 4, 601.0 }, a.folder, out, err), 0);
    EXPECT_NE (writeRoomSession ({ 1, 4, 0.5 }, a.folder, out, err), 0);
    EXPECT_EQ (a.folder.findChildFiles (juce::File::findFiles, false).size(), 0);
}

TEST (RoomSession, knownFileFollowsItsGrammarAndMatchesTheFiles)
{
    struct Case
    {
        std::uint64_t seed;
        int tracks;
    };
    for (const auto& cs : { Case{ 1, 0 }, Case{ 2, 0 }, Case{ 3, 1 }, Case{ 4, 12 }, Case{ 5, 40 }, Case{ 11, 0 } })
    {
        SCOPED_TRACE ("seed " + std::to_string (cs.seed));
        TempFolder dir;
        std::ostringstream out, err;
        ASSERT_EQ (writeRoomSession ({ cs.seed, cs.tracks, 2.0 }, dir.folder, out, err), 0) << err.str();
        std::ifstream known (dir.path() + "/known.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline (known, line);)
            lines.push_back (line);
        ASSERT_FALSE (lines.empty());
        EXPECT_EQ (lines.front().rfind ("# microphone session", 0), 0u);

        std::vector<std::vector<std::string>> trackLines;
        std::map<std::pair<std::string, std::string>, std::vector<std::string>> arrivals;
        std::vector<std::vector<std::string>> pairs;
        bool seenArrival = false;
        for (const auto& line : lines)
        {
            if (line.empty() || line[0] == '#')
                continue;
            const auto t = tokens (line);
            if (t[0] == "arrival")
            {
                seenArrival = true;
                ASSERT_TRUE (t.size() == 5 || (t.size() == 6 && t[5] == "own")) << line;
                EXPECT_TRUE (isSamples3 (t[3])) << line;
                EXPECT_TRUE (t[4] == "1" || t[4] == "-1") << line;
                EXPECT_EQ (t[2].find (' '), std::string::npos);
                EXPECT_TRUE (arrivals.emplace (std::make_pair (t[1], t[2]), t).second) << "twice: " << line;
            }
            else if (t[0] == "pair")
            {
                ASSERT_EQ (t.size(), 4u) << line;
                pairs.push_back (t);
            }
            else
            {
                ASSERT_FALSE (seenArrival) << "track line after the arrivals: " << line;
                ASSERT_EQ (t.size(), 3u) << line;
                EXPECT_TRUE (isSamples3 (t[1])) << line;
                EXPECT_TRUE (t[2] == "1" || t[2] == "-1") << line;
                trackLines.push_back (t);
            }
        }
        const auto wavs = dir.folder.findChildFiles (juce::File::findFiles, false, "*.wav");
        ASSERT_EQ (trackLines.size(), (std::size_t) wavs.size());
        if (cs.tracks > 0)
        {
            EXPECT_EQ ((int) trackLines.size(), cs.tracks);
        }
        std::set<std::string> names;
        for (const auto& t : trackLines)
        {
            const auto& name = t[0];
            EXPECT_TRUE (names.insert (name).second) << name;
            EXPECT_TRUE (name.size() > 4 && name.substr (name.size() - 4) == ".wav") << name;
            for (char ch : name)
            {
                EXPECT_TRUE (std::isalnum ((unsigned char) ch) || ch == ' ' || ch == '-' || ch == '_' || ch == '.') << name;
            }
            const auto wav = readWav (dir.folder.getChildFile (name));
            EXPECT_EQ (wav.channels, 1);
            EXPECT_TRUE (wav.rate == 48000 || wav.rate == 44100);
            EXPECT_TRUE ((wav.format == 1 && wav.bits == 24) || (wav.format == 3 && wav.bits == 32)) << name;
            EXPECT_EQ ((int) wav.samples.size(), 2 * wav.rate);
            double peak = 0.0;
            for (auto s : wav.samples)
                peak = std::max (peak, std::abs (s));
            EXPECT_GT (peak, 0.05) << name;
            EXPECT_LE (peak, 1.0) << name;
            // The track line is its own source's arrival, or for a far track one of its arrivals (the snare's).
            int own = 0;
            bool matches = false;
            for (const auto& [key, a] : arrivals)
                if (key.first == name)
                {
                    own += a.size() == 6 ? 1 : 0;
                    if ((a.size() == 6 || own == 0) && a[3] == t[1] && a[4] == t[2])
                        matches = true;
                }
            EXPECT_LE (own, 1) << name;
            EXPECT_TRUE (matches) << name;
        }
        for (const auto& [key, a] : arrivals)
        {
            EXPECT_TRUE (names.count (key.first)) << key.first;
        }
        for (const auto& p : pairs)
        {
            EXPECT_TRUE (names.count (p[1]) && names.count (p[2])) << p[1] << " " << p[2];
            EXPECT_NE (p[1], p[2]);
        }
    }
}

TEST (RoomSession, directPathOfAClickArrivesWhereTheTruthSays)
{
    struct Case
    {
        double rate;
        double distance;
        Pattern pattern;
        bool aimAway;
        bool reflections;
    };
    const Case cases[]{
        { 48000.0, 0.73, Pattern::omni, false, false },  { 44100.0, 1.234, Pattern::omni, false, false },
        { 48000.0, 1.1, Pattern::omni, false, true },    { 44100.0, 0.91, Pattern::cardioid, false, true },
        { 48000.0, 1.37, Pattern::figure8, true, true }, { 48000.0, 0.87, Pattern::hypercardioid, true, false },
    };
    for (const auto& cs : cases)
    {
        SCOPED_TRACE ("distance " + std::to_string (cs.distance) + " rate " + std::to_string (cs.rate));
        const auto plan = oneClickPlan (cs.rate, cs.distance, cs.pattern, cs.aimAway, cs.reflections);
        TempFolder dir;
        std::ostringstream log;
        std::string error;
        ASSERT_TRUE (renderTracks (plan, dir.path(), log, error)) << error;
        const auto wav = readWav (dir.folder.getChildFile ("Mic 1.wav"));
        ASSERT_EQ ((std::int64_t) wav.samples.size(), plan.lengthSamples);

        // The truth comes from the geometry: distance / c at the file's rate.
        const double known = arrivalSamples (plan, plan.tracks[0], 0);
        EXPECT_NEAR (known, cs.distance / speedOfSound (plan.room) * cs.rate, 1e-9);
        const int polarity = arrivalPolarity (plan, plan.tracks[0], 0);
        EXPECT_EQ (polarity, cs.aimAway ? -1 : 1);

        std::vector<float> hitSamples;
        renderHit (plan.sources[0], 0, cs.rate, hitSamples);
        const std::vector<double> click (hitSamples.begin(), hitSamples.end());
        const auto start = plan.sources[0].hits[0].sample;
        double value = 0.0;
        const double measured = correlationPeak (wav.samples, click, (double) start + known, value) - (double) start;
        EXPECT_NEAR (measured, known, 0.05);
        EXPECT_EQ (value < 0.0 ? -1 : 1, polarity);
    }
}

TEST (RoomSession, knownTextNamesEveryHeardSourceOnceAndQuotesNamesWithSpaces)
{
    auto plan = oneClickPlan (48000.0, 1.0, Pattern::omni, false, false);
    Source dry;
    dry.name = "bass";
    dry.kind = SourceKind::stringDry;
    dry.acoustic = false;
    plan.sources.push_back (dry);
    Track di;
    di.fileName = "BassDI.wav";
    di.role = TrackRole::di;
    di.ownSource = 1;
    di.instrument = "bass";
    di.mic.diSource = 1;
    di.mic.diLatencySeconds = 0.0001;
    plan.tracks.push_back (di);
    plan.tracks[0].instrument = "bass";
    const auto text = knownText (plan);
    EXPECT_NE (text.find ("\n\"Mic 1.wav\" "), std::string::npos);
    EXPECT_NE (text.find ("\nBassDI.wav 4.800 1\n"), std::string::npos);
    EXPECT_NE (text.find ("\narrival BassDI.wav bass 4.800 1 own\n"), std::string::npos);
    EXPECT_EQ (text.find ("arrival BassDI.wav click"), std::string::npos);
    EXPECT_EQ (text.find ("arrival \"Mic 1.wav\" bass"), std::string::npos);
    EXPECT_NE (text.find ("\npair \"Mic 1.wav\" BassDI.wav bass\n"), std::string::npos);
}

} // namespace kvn::tools::roomsim
