/*
 * Holds simulated multi-microphone sessions against the truth written beside them. Some tests
 * write whole sessions into temporary folders and read the files back through a small WAV reader
 * and a tokeniser. Others build or trim a plan by hand, render it, and cross-correlate a track
 * with the source's own sound, so that the lag and sign of the peak can be compared with the
 * arrival and polarity the geometry gives. The rest render no files and check a plan, its known
 * text or one source's response at one microphone. Plans refer to their sources by index, so a
 * plan may have its hits cleared but must keep its sources in order.
 */
#include "roomsim/RoomSession.h"
#include "roomsim/Acoustics.h"
#include "roomsim/Instruments.h"
#include "roomsim/RealFft.h"
#include "roomsim/Renderer.h"
#include "roomsim/SessionPlanner.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// Owns a folder for the length of a scope. The files vanish with it, so whatever a test compares
// must be read while the object lives.
struct TempFolder
{
    juce::File folder;

    TempFolder()
        : folder (juce::File::createTempFile ("roomsim"))
    {
        // createTempFile only picks an unused name, so the folder itself has to be made here.
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    std::string path() const { return folder.getFullPathName().toStdString(); }
};

// A file that cannot be opened gives an empty vector, and two of those compare equal. The callers
// therefore assert that the session was written before they compare bytes.
std::vector<char> readBytes (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    return std::vector<char> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

// What readWav found: format is the WAV format tag (1 for integer PCM, 3 for float), and samples
// are in file order with full scale at 1.0. The fields stay zero and samples stays empty when the
// file is no RIFF/WAVE file, so a bad file fails the callers' checks on rate, format or length.
struct Wav
{
    int format = 0, channels = 0, bits = 0, rate = 0;
    std::vector<double> samples;
};

// Reads a little-endian number of up to four bytes; the caller makes sure they lie within b. The
// bytes 0x80 0xBB give 0x80 | 0xBB << 8 = 48000.
std::uint32_t le (const std::vector<char>& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    // The cast to unsigned char comes first, since a plain char of 0x80 or more may be negative
    // and would fill the higher bits with ones.
    for (int i = 0; i < bytes; ++i)
        v |= (std::uint32_t) (unsigned char) b[at + (std::size_t) i] << (8 * i);
    return v;
}

// Walks the RIFF chunks from byte 12 on, taking the layout from "fmt " and the samples from "data"
// and stepping over other chunks. "fmt " has to come before "data", because the sample width is
// taken from it. Handles 32-bit float and 24-bit integer samples, the two kinds the grammar test
// accepts.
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
            // Stops at the chunk's end or the file's end, whichever comes first, so a cut-off file
            // gives fewer samples instead of a read past the buffer.
            for (std::size_t i = body; i + (std::size_t) bytes <= body + size && i + (std::size_t) bytes <= b.size();
                 i += (std::size_t) bytes)
            {
                const auto v = le (b, i, bytes);
                // A float's bits are copied, not converted. An integer sample is shifted up by 8
                // so that its bit 23 becomes the sign bit, then back down, which extends the sign:
                // 0x800000 becomes -8388608 and so -1.0, 0x400000 becomes 0.5.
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
        // RIFF pads a chunk of odd size to an even one without counting the pad byte: three 24-bit
        // samples are 9 bytes, and the next chunk starts 10 bytes after the body.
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
        // Runs of spaces give no empty tokens, so the token counts the tests assert do not depend
        // on the spacing.
        if (line[i] == ' ')
        {
            ++i;
            continue;
        }
        if (line[i] == '"')
        {
            // Without a closing quote, end is npos: the length wraps to a huge number, substr
            // stops at the line's end, and the loop finishes there.
            const auto end = line.find ('"', i + 1);
            result.push_back (line.substr (i + 1, end - i - 1));
            i = end == std::string::npos ? line.size() : end + 1;
            continue;
        }
        // The last token has no space after it; min turns npos into the line's length.
        const auto end = std::min (line.find (' ', i), line.size());
        result.push_back (line.substr (i, end - i));
        i = end;
    }
    return result;
}

// Tells whether s is a decimal number with exactly three digits after the point. "12.345" has its
// point at 2 and size 6, and 6 - 2 = 4 counts the point and three digits. A minus sign passes in
// front only, and a second point fails as a non-digit.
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
    // The correlation is computed at whole lags 80 to either side, more than the 60 the
    // interpolation reads, so the lookups in r find computed values and insert none.
    const int centre = (int) std::lround (expected);
    std::map<int, double> r;
    for (int lag = centre - 80; lag <= centre + 80; ++lag)
    {
        double sum = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            // A positive lag means that y comes later than x. Products that fall outside y count
            // as zero.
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
            // A raised cosine takes the sinc smoothly to zero 60 samples out, so cutting the sum
            // there leaves no step that would shift the peak.
            const double w = std::abs (d) < 60.0 ? 0.5 + 0.5 * std::cos (M_PI * d / 60.0) : 0.0;
            // At d = 0 the quotient would be 0 / 0; the limit of the sinc there is 1.
            const double sinc = std::abs (d) < 1e-12 ? 1.0 : std::sin (M_PI * d) / (M_PI * d);
            sum += r[k] * sinc * w;
        }
        return sum;
    };
    // Starting below zero makes the first candidate count, so value gets written even when the
    // signals are silent.
    double best = expected, bestAbs = -1.0;
    // Searches three samples to either side of the rounded lag. A true peak further off ends up at
    // the search's edge, at least 2.5 samples from the expected lag, which fails the callers'
    // tolerances of 0.05 and 0.1.
    for (double t = centre - 3.0; t <= centre + 3.0; t += 0.001)
    {
        const double v = interpolate (t);
        // The magnitude decides, so an inverted arrival is found as well as an upright one; value
        // keeps the sign, from which the callers read the polarity.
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
    // The click sits in the middle of this room, 2.5 m from floor and ceiling and further from the
    // walls. At the distances tested, up to 1.37 m, a reflection's path is therefore much longer
    // than the direct one.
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
    // The hit starts 0.2 s in, at sample 9600 for 48 kHz. Measured lags include this start and
    // have it subtracted before they are compared with the truth.
    hit.sample = (std::int64_t) (0.2 * sampleRate);
    click.hits.push_back (hit);
    plan.sources.push_back (click);
    Track track;
    track.fileName = "Mic 1.wav";
    track.role = TrackRole::close;
    track.ownSource = 0;
    // The direction is scaled to length 1 first, so the microphone stands exactly distance metres
    // away, and it runs along no axis of the room.
    track.mic.position = click.position + normalised (Vec3{ 1.0, 0.37, 0.21 }) * distance;
    // Aimed away, the microphone points along the line from the click to itself, so the click
    // arrives exactly from behind.
    track.mic.aim = normalised (aimAway ? track.mic.position - click.position : click.position - track.mic.position);
    track.mic.pattern = pattern;
    // Puts the track's own noise so far down that it cannot move the correlation peak.
    track.chain.selfNoiseDb = -200.0;
    track.chain.peakDb = -3.0;
    plan.tracks.push_back (track);
    plan.threads = 2;
    return plan;
}
} // namespace

// Two runs from equal options must agree byte for byte, known.txt included. For another seed it is
// enough that the truth differs.
TEST (RoomSession, sameOptionsGiveIdenticalFilesAndAnotherSeedDiffers)
{
    TempFolder a, b, c;
    std::ostringstream out, err;
    const RoomSessionOptions options{ 7, 6, 3.0 };
    ASSERT_EQ (writeRoomSession (options, a.folder, out, err), 0) << err.str();
    ASSERT_EQ (writeRoomSession (options, b.folder, out, err), 0) << err.str();
    ASSERT_EQ (writeRoomSession ({ 8, 6, 3.0 }, c.folder, out, err), 0) << err.str();
    const auto files = a.folder.findChildFiles (juce::File::findFiles, false);
    // Six tracks and known.txt.
    ASSERT_EQ (files.size(), 7);
    for (const auto& f : files)
        EXPECT_EQ (readBytes (f), readBytes (b.folder.getChildFile (f.getFileName()))) << f.getFileName();
    EXPECT_NE (readBytes (a.folder.getChildFile ("known.txt")), readBytes (c.folder.getChildFile ("known.txt")));
}

// Sound adds up linearly as long as no processing follows. The sources are split into two groups
// by name, each group is rendered alone, and the sum of the two files must equal the file with
// everything playing. The planned session is used for names and tracks; the rendering goes through
// the options with the same seed, count and length.
TEST (RoomSession, sourcesRenderedApartAddUpToTheWholeSessionAtEveryMicrophone)
{
    const std::uint64_t seed = 7;
    const auto plan = makeSessionPlan (seed, 6, 3.0);
    std::vector<std::string> names;
    // Several sources may share one name, as a dry string and its amplifier's speaker can, so a
    // name is listed once and its sources stay in one group.
    for (const auto& source : plan.sources)
        if (std::find (names.begin(), names.end(), source.name) == names.end())
            names.push_back (source.name);
    // With two names or more both groups get at least one: five names split into two and three.
    ASSERT_GE (names.size(), 2u);
    const RoomSessionOptions options{ seed, 6, 3.0 };
    RoomSessionPlay whole;
    // Without this flag the tracks get noise, gain and their processing chain, and the two parts
    // would no longer add up to the whole.
    whole.acoustic = true;
    auto first = whole, rest = whole;
    first.only.assign (names.begin(), names.begin() + (std::ptrdiff_t) (names.size() / 2));
    rest.only.assign (names.begin() + (std::ptrdiff_t) (names.size() / 2), names.end());

    TempFolder all, a, b, processed;
    std::ostringstream out, err;
    ASSERT_EQ (writeRoomSession (options, all.folder, out, err, whole), 0) << err.str();
    ASSERT_EQ (writeRoomSession (options, a.folder, out, err, first), 0) << err.str();
    ASSERT_EQ (writeRoomSession (options, b.folder, out, err, rest), 0) << err.str();
    ASSERT_EQ (writeRoomSession (options, processed.folder, out, err), 0) << err.str();
    // The truth is the whole session's, whatever plays.
    EXPECT_EQ (readBytes (a.folder.getChildFile ("known.txt")), readBytes (all.folder.getChildFile ("known.txt")));
    EXPECT_EQ (readBytes (processed.folder.getChildFile ("known.txt")), readBytes (all.folder.getChildFile ("known.txt")));

    double firstEnergy = 0.0, restEnergy = 0.0;
    for (const auto& track : plan.tracks)
    {
        const auto w = readWav (all.folder.getChildFile (track.fileName));
        const auto x = readWav (a.folder.getChildFile (track.fileName));
        const auto y = readWav (b.folder.getChildFile (track.fileName));
        ASSERT_EQ (w.format, 3) << track.fileName;
        ASSERT_EQ (x.samples.size(), w.samples.size());
        ASSERT_EQ (y.samples.size(), w.samples.size());
        double peak = 0.0, worst = 0.0;
        for (std::size_t n = 0; n < w.samples.size(); ++n)
        {
            peak = std::max (peak, std::abs (w.samples[n]));
            // The worst deviation is judged against the track's own peak: 1e-5 of it, or 100 dB
            // below, leaves room for float rounding but not for a missing source.
            worst = std::max (worst, std::abs (x.samples[n] + y.samples[n] - w.samples[n]));
            firstEnergy += x.samples[n] * x.samples[n];
            restEnergy += y.samples[n] * y.samples[n];
        }
        EXPECT_GT (peak, 0.0) << track.fileName;
        EXPECT_LE (worst, 1e-5 * peak) << track.fileName;
        // Unprocessed: the processed file is another signal (its roll-off, noise, gain and chain).
        EXPECT_NE (readBytes (processed.folder.getChildFile (track.fileName)), readBytes (all.folder.getChildFile (track.fileName)));
    }
    // A silent group would make the sum hold trivially, so both groups must have sounded
    // somewhere.
    EXPECT_GT (firstEnergy, 0.0);
    EXPECT_GT (restEnergy, 0.0);

    // A drum's name plays every part of it, as their names do.
    std::string drum;
    RoomSessionPlay byParts = whole, byDrum = whole;
    // Takes the first drum met in the plan and collects the names of its parts; parts of other
    // drums are passed over once drum is set.
    for (const auto& source : plan.sources)
        if (!source.drum.empty() && (drum.empty() || source.drum == drum))
        {
            drum = source.drum;
            byParts.only.push_back (source.name);
        }
    // With a single part, playing the drum by its name would show nothing about gathering several.
    ASSERT_GE (byParts.only.size(), 2u);
    byDrum.only = { drum };
    TempFolder parts, drumOnly;
    ASSERT_EQ (writeRoomSession (options, parts.folder, out, err, byParts), 0) << err.str();
    ASSERT_EQ (writeRoomSession (options, drumOnly.folder, out, err, byDrum), 0) << err.str();
    for (const auto& track : plan.tracks)
        EXPECT_EQ (readBytes (parts.folder.getChildFile (track.fileName)), readBytes (drumOnly.folder.getChildFile (track.fileName)))
            << drum << " " << track.fileName;

    auto unknown = whole;
    unknown.only = { "theremin" };
    TempFolder none;
    // A stream of its own, so that the name found in it can only come from the refused call and
    // not from an earlier message.
    std::ostringstream err2;
    EXPECT_NE (writeRoomSession (options, none.folder, out, err2, unknown), 0);
    EXPECT_NE (err2.str().find ("theremin"), std::string::npos);
    EXPECT_EQ (none.folder.findChildFiles (juce::File::findFiles, false).size(), 0);
    // A refused command leaves no folder behind either.
    const auto notMade = none.folder.getChildFile ("never");
    EXPECT_NE (writeRoomSession (options, notMade, out, err2, unknown), 0);
    EXPECT_FALSE (notMade.exists());
}

// One option is out of range in each call: 65 tracks, 601 seconds, half a second. A refusal must
// come before the first file is written, so the folder stays empty.
TEST (RoomSession, rejectsOptionsOutOfRange)
{
    TempFolder a;
    std::ostringstream out, err;
    EXPECT_NE (writeRoomSession ({ 1, 65, 2.0 }, a.folder, out, err), 0);
    EXPECT_NE (writeRoomSession ({ 1, 4, 601.0 }, a.folder, out, err), 0);
    EXPECT_NE (writeRoomSession ({ 1, 4, 0.5 }, a.folder, out, err), 0);
    EXPECT_EQ (a.folder.findChildFiles (juce::File::findFiles, false).size(), 0);
}

// Parses known.txt line by line and then holds it against the WAV files beside it. Track lines
// come first as file, samples, polarity; arrival lines add the source and perhaps "own"; pair
// lines name two files and a source.
TEST (RoomSession, knownFileFollowsItsGrammarAndMatchesTheFiles)
{
    struct Case
    {
        std::uint64_t seed;
        int tracks;
    };
    // A count of 0 leaves the number of tracks to the planner, so the exact count is checked for
    // the other cases only.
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
                // emplace refuses a key it already holds, so a second line for the same file and
                // source shows up as false here.
                EXPECT_TRUE (arrivals.emplace (std::make_pair (t[1], t[2]), t).second) << "twice: " << line;
            }
            else if (t[0] == "pair")
            {
                ASSERT_EQ (t.size(), 4u) << line;
                pairs.push_back (t);
            }
            else
            {
                // A line that starts with neither keyword is taken for a track line. Once an
                // arrival has been seen no more may follow, so a misspelt keyword among the
                // arrivals fails here too.
                ASSERT_FALSE (seenArrival) << "track line after the arrivals: " << line;
                ASSERT_EQ (t.size(), 3u) << line;
                EXPECT_TRUE (isSamples3 (t[1])) << line;
                EXPECT_TRUE (t[2] == "1" || t[2] == "-1") << line;
                trackLines.push_back (t);
            }
        }
        const auto wavs = dir.folder.findChildFiles (juce::File::findFiles, false, "*.wav");
        // Together with the unique names checked below and the reading of each named file, equal
        // counts mean that the track lines and the WAV files match one to one.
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
            // Two seconds in one channel: 96000 samples at 48 kHz, 88200 at 44.1 kHz.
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
                    // Six tokens mean that the line ends in "own", which a file may carry once at
                    // most. Samples and polarity are compared as text, so the track line and the
                    // arrival must be printed alike to the last digit.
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

/** samples through the track's capsule low roll-off and its AC-coupled input, as the renderer applies them. */
std::vector<double> throughInputFilters (const std::vector<float>& samples, const Track& track, double rate)
{
    // The filters carry state from sample to sample. They are made anew for each call, so one
    // measurement leaves nothing behind for the next.
    auto capsule = Biquad::highPass (track.mic.lowCutHz, 0.7071, rate);
    auto coupling = Biquad::highPass (track.chain.acCouplingHz, 0.7071, rate);
    std::vector<double> result;
    // A DI has no capsule, so a track with a diSource passes the coupling filter alone; a negative
    // diSource marks a microphone.
    for (const float v : samples)
        result.push_back (coupling.process (track.mic.diSource < 0 ? capsule.process (v) : v));
    return result;
}

// Renders a single click, correlates the track with the click's own sound, and expects the peak
// where the geometry puts it, to a twentieth of a sample. The cases mix both sample rates, several
// capsule patterns, and rooms with and without reflections.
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
    // The cases aimed away use patterns with an inverted rear lobe, so the click must come out
    // with polarity -1. A cardioid is aimed at the click only, since it hears next to nothing from
    // straight behind.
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
        // A plain click has no delay besides its path. At 343 m/s, 0.73 m would take about 102.2
        // samples at 48 kHz.
        EXPECT_NEAR (known, cs.distance / speedOfSound (plan.room) * cs.rate, 1e-9);
        const int polarity = arrivalPolarity (plan, plan.tracks[0], 0);
        EXPECT_EQ (polarity, cs.aimAway ? -1 : 1);

        std::vector<float> hitSamples;
        renderHit (plan.sources[0], 0, cs.rate, hitSamples);
        // The reference passes the capsule's low roll-off and the AC-coupled input as the track does:
        // their phase is the track's filtering, not its arrival.
        hitSamples.resize (hitSamples.size() + 4096, 0.0f);
        const auto click = throughInputFilters (hitSamples, plan.tracks[0], cs.rate);
        const auto start = plan.sources[0].hits[0].sample;
        double value = 0.0;
        // The search is centred on the hit's place in the file plus the known arrival, and the
        // hit's place is taken off again, which leaves the travel time alone.
        const double measured = correlationPeak (wav.samples, click, (double) start + known, value) - (double) start;
        EXPECT_NEAR (measured, known, 0.05);
        EXPECT_EQ (value < 0.0 ? -1 : 1, polarity);
    }
}

// Builds a plan with a space in one file name and a source that makes no sound in the room, then
// looks for whole lines in the text. Nothing is rendered.
TEST (RoomSession, knownTextNamesEveryHeardSourceOnceAndQuotesNamesWithSpaces)
{
    auto plan = oneClickPlan (48000.0, 1.0, Pattern::omni, false, false);
    Source dry;
    dry.name = "bass";
    dry.kind = SourceKind::stringDry;
    // The dry string is heard through the DI alone, so the microphone must get no arrival line for
    // it.
    dry.acoustic = false;
    plan.sources.push_back (dry);
    Track di;
    di.fileName = "BassDI.wav";
    di.role = TrackRole::di;
    di.ownSource = 1;
    di.instrument = "bass";
    di.mic.diSource = 1;
    // 0.0001 s at 48 kHz is 4.8 samples, which the text must show as 4.800.
    di.mic.diLatencySeconds = 0.0001;
    plan.tracks.push_back (di);
    plan.tracks[0].instrument = "bass";
    const auto text = knownText (plan);
    // The searches begin with a line break so that they match at the start of a line, not inside
    // an arrival line that names the same file.
    EXPECT_NE (text.find ("\n\"Mic 1.wav\" "), std::string::npos);
    EXPECT_NE (text.find ("\nBassDI.wav 4.800 1\n"), std::string::npos);
    EXPECT_NE (text.find ("\narrival BassDI.wav bass 4.800 1 own\n"), std::string::npos);
    EXPECT_EQ (text.find ("arrival BassDI.wav click"), std::string::npos);
    EXPECT_EQ (text.find ("arrival \"Mic 1.wav\" bass"), std::string::npos);
    // The two share an instrument but not a source: no pair line can name a source both hear.
    EXPECT_EQ (text.find ("\npair "), std::string::npos);
}

// A pair line promises that both its tracks own the named source. If so, the delay between them
// comes out the same whether it is taken directly or by way of a third track. This is checked on
// the text alone, so many seeds can be tried without rendering.
TEST (RoomSession, pairTruthIsTheDifferenceOfOneSourceTheTwoTracksOwn)
{
    std::map<std::string, int> pairsOf;
    for (std::uint64_t seed = 1; seed <= 24; ++seed)
        for (int tracks : { 0, 40 })
        {
            SCOPED_TRACE ("seed " + std::to_string (seed) + " tracks " + std::to_string (tracks));
            const auto text = knownText (makeSessionPlan (seed, tracks, 3.0));
            std::map<std::pair<std::string, std::string>, double> arrival;
            std::map<std::pair<std::string, std::string>, int> polarity;
            std::map<std::string, std::string> own;
            std::map<std::string, double> trackLine;
            std::vector<std::vector<std::string>> pairs;
            std::istringstream in (text);
            for (std::string line; std::getline (in, line);)
            {
                if (line.empty() || line[0] == '#')
                    continue;
                const auto t = tokens (line);
                if (t[0] == "arrival")
                {
                    arrival[{ t[1], t[2] }] = std::stod (t[3]);
                    polarity[{ t[1], t[2] }] = std::stoi (t[4]);
                    if (t.size() == 6)
                        own[t[1]] = t[2];
                }
                else if (t[0] == "pair")
                    pairs.push_back (t);
                else
                    trackLine[t[0]] = std::stod (t[1]);
            }
            for (const auto& [file, source] : own)
            {
                // Both numbers are parsed from text printed to three decimals, so exact equality
                // is meant. The extra parentheses keep the macro from splitting its arguments at
                // the comma inside the braces.
                EXPECT_EQ (trackLine[file], (arrival[{ file, source }])) << file;
            }
            for (const auto& p : pairs)
            {
                const auto& first = p[1];
                const auto& second = p[2];
                const auto& source = p[3];
                // Also keeps the lookups below from inserting a zero for an arrival that the text
                // does not hold.
                ASSERT_TRUE (arrival.count ({ first, source }) && arrival.count ({ second, source }))
                    << first << " " << second << " " << source;
                // Both tracks' own truth is the pair's source, so the pair's delay is the
                // difference of their delays against any third track that hears it.
                EXPECT_EQ (own[first], source) << first;
                EXPECT_EQ (own[second], source) << second;
                // Positive when the second track hears the source later: arrivals of 12.500 and
                // 52.750 give 40.250.
                const double pairDelay = arrival[{ second, source }] - arrival[{ first, source }];
                for (const auto& [reference, ignored] : trackLine)
                {
                    if (reference == first || reference == second || !arrival.count ({ reference, own[first] })
                        || !arrival.count ({ reference, own[second] }))
                        continue;
                    const double firstDelay = arrival[{ first, own[first] }] - arrival[{ reference, own[first] }];
                    const double secondDelay = arrival[{ second, own[second] }] - arrival[{ reference, own[second] }];
                    // With one source for both, the reference's arrival cancels: against 300.000
                    // the delays are -287.500 and -247.250, again 40.250 apart. If the two tracks
                    // owned different sources, the reference's two arrivals would differ and the
                    // remainder would show up here.
                    EXPECT_NEAR (secondDelay - firstDelay, pairDelay, 0.0015) << first << " " << second << " against " << reference;
                }
                // Sorted by what the source's name contains; a name with neither word counts as
                // "other".
                const auto drum = source.find ("kick") != std::string::npos    ? "kick"
                                  : source.find ("snare") != std::string::npos ? "snare"
                                                                               : "other";
                ++pairsOf[drum];
            }
        }
    // The seeds cover both drums' pairs and the DI with its amplifier.
    EXPECT_GT (pairsOf["kick"], 3);
    EXPECT_GT (pairsOf["snare"], 3);
    EXPECT_GT (pairsOf["other"], 3);
}

/** A bass through its amplifier, heard by a DI and by an omni microphone in front of the
    speaker, in a dry room: nothing but the chain and the path separates the two files. */
SessionPlan bassPlan (double drive, double cabinetLowHz, double cabinetHighHz, double latencySeconds)
{
    SessionPlan plan;
    plan.seed = 17;
    plan.sampleRate = 48000.0;
    plan.lengthSamples = 48000 * 3;
    plan.floatSamples = true;
    plan.room.size = { 14.0, 9.0, 5.0 };
    plan.room.reflections = false;
    plan.room.diffuseTail = false;
    Source dry;
    dry.name = "bass";
    dry.kind = SourceKind::stringDry;
    dry.acoustic = false;
    dry.voice.seed = 3;
    dry.voice.stringLoss = 0.996;
    dry.voice.pluckBrightness = 0.4;
    const double notes[]{ 55.0, 82.4, 73.4, 61.7, 98.0, 110.0 };
    for (int i = 0; i < 6; ++i)
    {
        Hit hit;
        // The notes start 22000 samples apart and last 0.45 s, or 21600 samples, so none overlaps
        // the next. The last starts at 2000 + 5 * 22000 = 112000 and ends well within the file's
        // 144000.
        hit.sample = 2000 + i * 22000;
        hit.velocity = 0.7f + 0.05f * (float) i;
        hit.lengthSeconds = 0.45f;
        hit.noteCount = 1;
        hit.notesHz[0] = (float) notes[i];
        dry.hits.push_back (hit);
    }
    plan.sources.push_back (dry);
    Source speaker;
    // The same name as the dry string on purpose: the DI's and the amplifier's arrival lines then
    // speak of one source, and their difference is the delay between the two files.
    speaker.name = "bass";
    speaker.kind = SourceKind::ampSpeaker;
    speaker.drySource = 0;
    speaker.position = { 5.0, 4.0, 0.5 };
    speaker.facing = { 1.0, 0.0, 0.0 };
    speaker.radiation = Radiation::piston;
    speaker.pistonRadius = 0.17;
    speaker.emitDelaySeconds = latencySeconds;
    speaker.voice.drive = drive;
    speaker.voice.cabinetLowHz = cabinetLowHz;
    speaker.voice.cabinetHighHz = cabinetHighHz;
    plan.sources.push_back (speaker);
    Track di;
    di.fileName = "Bass DI.wav";
    di.role = TrackRole::di;
    di.ownSource = 0;
    di.instrument = "bass";
    di.mic.diSource = 0;
    di.chain.selfNoiseDb = -200.0;
    plan.tracks.push_back (di);
    Track amp;
    amp.fileName = "Bass Amp.wav";
    amp.role = TrackRole::close;
    amp.ownSource = 1;
    amp.instrument = "bass";
    // 0.3 m along the direction the speaker faces, with the aim turned back towards it.
    amp.mic.position = speaker.position + Vec3{ 0.3, 0.0, 0.0 };
    amp.mic.aim = { -1.0, 0.0, 0.0 };
    amp.mic.pattern = Pattern::omni;
    amp.chain.selfNoiseDb = -200.0;
    plan.tracks.push_back (amp);
    // Computed last, because it reads the speaker from the plan by its index and needs the
    // microphone's low cut. It is stored in the plan's copy; after the push_back a change to the
    // local speaker would no longer reach the plan.
    plan.sources[1].processingDelaySamples = amplifierDelaySamples (plan, 1, amp.mic.lowCutHz);
    plan.threads = 2;
    return plan;
}

// The truth for an amplified source includes a delay computed for its chain. Here the rendered
// amplifier track is correlated directly with the DI track, and the peak must lie at the
// difference of the two arrival lines, for mild and strong drive and for several cabinet ranges.
TEST (RoomSession, amplifiedTruthHoldsTheDelayAPlainMeasurementOfTheChainShows)
{
    struct Case
    {
        double drive, lowHz, highHz, latencySeconds;
    };
    for (const auto& cs : { Case{ 1.5, 45.0, 3000.0, 0.0 }, Case{ 2.4, 58.0, 4400.0, 0.0021 }, Case{ 8.0, 110.0, 5000.0, 0.001 } })
    {
        SCOPED_TRACE ("drive " + std::to_string (cs.drive) + " cabinet " + std::to_string (cs.lowHz));
        const auto plan = bassPlan (cs.drive, cs.lowHz, cs.highHz, cs.latencySeconds);
        // The chain's delay is more than its latency, by whole samples.
        EXPECT_GT (plan.sources[1].processingDelaySamples, 1.0);
        TempFolder dir;
        std::ostringstream log;
        std::string error;
        ASSERT_TRUE (renderTracks (plan, dir.path(), log, error)) << error;
        const auto di = readWav (dir.folder.getChildFile ("Bass DI.wav"));
        const auto amp = readWav (dir.folder.getChildFile ("Bass Amp.wav"));
        const auto text = knownText (plan);
        const auto diLine = text.find ("\narrival \"Bass DI.wav\" bass ");
        const auto ampLine = text.find ("\narrival \"Bass Amp.wav\" bass ");
        ASSERT_NE (diLine, std::string::npos);
        ASSERT_NE (ampLine, std::string::npos);
        // Skips the line break that the search matched. Sixty characters reach past the fourth
        // token, the samples; a piece of the next line may follow but does not touch that token.
        const double known = std::stod (tokens (text.substr (ampLine + 1, 60))[3]) - std::stod (tokens (text.substr (diLine + 1, 60))[3]);
        double value = 0.0;
        // The DI is the reference, so a positive lag means that the amplifier's track comes later.
        const double measured = correlationPeak (amp.samples, di.samples, known, value);
        EXPECT_NEAR (measured, known, 0.05);
        EXPECT_GT (value, 0.0);
    }
}

namespace kvn::tools::roomsim
{
namespace
{
/** The plan with only source's first hit sounding and no processing but the AC-coupled input. */
SessionPlan oneSourcePlan (std::uint64_t seed, int source)
{
    auto plan = makeSessionPlan (seed, 0, 30.0);
    // Sources that take their signal from this one keep their hits as well; the others fall silent
    // but stay in the plan, so indices still hold.
    for (int s = 0; s < (int) plan.sources.size(); ++s)
        if (s != source && plan.sources[(std::size_t) s].drySource != source)
            plan.sources[(std::size_t) s].hits.clear();
    auto& hits = plan.sources[(std::size_t) source].hits;
    // Its first hit, moved to half a second into a short file (the truth is relative to the hit).
    if (!hits.empty())
    {
        hits.resize (1);
        // With one hit at a known place the correlation has a single arrival to find. Half a
        // second is sample 24000 at 48 kHz.
        hits[0].sample = (std::int64_t) (plan.sampleRate / 2);
    }
    // Shortened after planning, so that the layout is still the one planned for 30 seconds.
    plan.lengthSamples = (std::int64_t) (plan.sampleRate * 2.5);
    for (auto& t : plan.tracks)
    {
        // Filters shift the phase, and a gate or compressor reshapes the attack; either would move
        // the measured peak away from the acoustic arrival.
        t.chain.highPassHz = t.chain.lowShelfHz = t.chain.highShelfHz = 0.0;
        t.chain.gate = t.chain.compressor = false;
        t.chain.selfNoiseDb = -200.0;
    }
    plan.threads = 2;
    return plan;
}
} // namespace

// Renders the parts of each drum and the toms one at a time and measures when they reach the close
// microphones. Where the playing part is the one that sets the drum's arrival, the measurement
// must agree with drumArrival. The other combinations are printed but not asserted.
TEST (RoomSession, oneDrumAloneArrivesAtItsOwnTracksWhereTheDrumTruthSays)
{
    const std::uint64_t seed = 4;
    // Planned with the arguments oneSourcePlan uses, so index s names the same source in both
    // plans.
    const auto base = makeSessionPlan (seed, 0, 30.0);
    // Taken from the full plan, before the hits of the other sources are cleared.
    const auto energies = sourceBandEnergies (base);
    std::set<std::string> checked;
    for (int s = 0; s < (int) base.sources.size(); ++s)
    {
        const auto& source = base.sources[(std::size_t) s];
        const bool tom = source.kind == SourceKind::tom;
        // A source without hits is passed over too, since the first hit is rendered below.
        if ((source.drum.empty() && !tom) || source.hits.empty())
            continue;
        const auto plan = oneSourcePlan (seed, s);
        TempFolder dir;
        std::ostringstream log;
        std::string error;
        ASSERT_TRUE (renderTracks (plan, dir.path(), log, error)) << error;
        std::vector<float> hitSamples;
        renderHit (plan.sources[(std::size_t) s], 0, plan.sampleRate, hitSamples);
        hitSamples.resize (hitSamples.size() + 4096, 0.0f);
        const auto start = (double) plan.sources[(std::size_t) s].hits[0].sample;
        for (const auto& track : plan.tracks)
        {
            if (track.role != TrackRole::close || !trackHears (plan, track, s))
                continue;
            auto truth = drumArrival (plan, track, source.drum, energies);
            // A tom is held to its own arrival instead of a drum's.
            if (tom)
                truth = { arrivalSamples (plan, track, s), arrivalPolarity (plan, track, s), s };
            auto wav = readWav (dir.folder.getChildFile (track.fileName));
            auto reference = throughInputFilters (hitSamples, track, plan.sampleRate);
            // The attack sets the onset: both sides pass one high-pass, so its phase cancels, and a
            // drum's ringing low modes (whose phase the proximity effect turns) leave the measurement.
            for (auto* x : { &wav.samples, &reference })
            {
                // Two second-order filters in series, made anew for each signal so that both start
                // from rest and get the same phase.
                auto a = Biquad::highPass (1000.0, 0.7071, plan.sampleRate), b = Biquad::highPass (1000.0, 0.7071, plan.sampleRate);
                for (auto& v : *x)
                    v = b.process (a.process (v));
            }
            const double part = arrivalSamples (plan, track, s);
            double value = 0.0;
            const double measured = correlationPeak (wav.samples, reference, start + part, value) - start;
            std::printf ("seed %llu %-22s %-14s part %10.3f measured %10.3f diff %+7.3f drum %10.3f%s\n", (unsigned long long) seed,
                         track.fileName.c_str(), source.name.c_str(), part, measured, measured - part, truth.samples,
                         truth.part == s ? " (sets drum)" : "");
            // True for the track's own source and, except for toms, for another part of the same
            // drum; a track without a source of its own has an ownSource below zero.
            const bool ownDrum =
                track.ownSource == s || (!tom && track.ownSource >= 0 && plan.sources[(std::size_t) track.ownSource].drum == source.drum);
            // A kick's boom has no attack above the high-pass: the beater, arriving with it inside the drum, checks it.
            const bool attack = source.kind != SourceKind::kickShell && source.kind != SourceKind::kickPort;
            // Both values come from the same geometry, so a tiny difference means that this part
            // sets the drum's arrival. A part that arrives at another time is not held to the
            // drum's truth.
            if (ownDrum && std::abs (part - truth.samples) < 1e-9 && attack)
            {
                // A close directional capsule's proximity effect keeps a little phase in the attack's band.
                EXPECT_NEAR (measured, truth.samples, 0.1) << track.fileName << " " << source.name;
                checked.insert (tom ? "tom" : (source.drum.find ("kick") != std::string::npos ? "kick" : source.drum));
            }
        }
    }
    // Guards against the conditions above skipping everything, which would let the test pass
    // without a comparison.
    EXPECT_TRUE (checked.count ("kick") && checked.count ("snare"));
}

// Looks at the impulse response from beater to microphone instead of a rendered track: its peak
// around the direct arrival must exceed everything that comes after it.
TEST (RoomSession, aBeatersClickReachesAMicrophoneInFrontOfTheDrumLouderDirectlyThanByAnyReflection)
{
    // The click starts inside the kick: whatever leaves forward, straight or by way of the floor,
    // crosses the resonant head, so at a far microphone over the kit that faces it (where the floor's
    // path is clearly the longer) no reflection of it can be louder than its direct sound.
    const EngineLayout layout;
    const int n = 2 * layout.partition;
    RealFft<float> fft (n);
    std::vector<float> response ((std::size_t) n);
    int checked = 0;
    for (std::uint64_t seed = 1; seed <= 24; ++seed)
    {
        const auto plan = makeSessionPlan (seed, 0, 30.0);
        for (int s = 0; s < (int) plan.sources.size(); ++s)
        {
            const auto& source = plan.sources[(std::size_t) s];
            if (source.kind != SourceKind::kickBeater)
                continue;
            for (int t = 0; t < (int) plan.tracks.size(); ++t)
            {
                const auto& track = plan.tracks[(std::size_t) t];
                // Keeps far microphones that hear the beater, stand in front of the drum, at least
                // 1.2 m high and no more than 2 m away. For unit vectors a dot product of 0.5 is
                // the cosine of 60 degrees, so the beater lies within 60 degrees of the
                // microphone's aim.
                if (track.role != TrackRole::far || dot (track.mic.aim, normalised (source.position - track.mic.position)) < 0.5
                    || !trackHears (plan, track, s) || dot (track.mic.position - source.position, source.facing) <= 0.05
                    || track.mic.position.z < 1.2 || length (track.mic.position - source.position) > 2.0)
                    continue;
                auto spectrum = pairSpectrum (plan, s, t, layout);
                // Both peaks are read from this one response, so a scale factor left by the
                // inverse transform does not affect the comparison.
                fft.inverse (spectrum.data(), response.data());
                // The response is shifted by the layout's bulk delay, which is added before
                // looking for the direct sound.
                const auto direct = (int) std::lround (layout.bulkDelay + arrivalSamples (plan, track, s));
                float directPeak = 0.0f, laterPeak = 0.0f;
                // An arrival between two samples spreads over its neighbours, so the direct sound
                // is sought two samples to either side; what counts as later begins right after
                // that.
                for (int i = direct - 2; i <= direct + 2; ++i)
                    directPeak = std::max (directPeak, std::abs (response[(std::size_t) i]));
                for (int i = direct + 3; i < n; ++i)
                    laterPeak = std::max (laterPeak, std::abs (response[(std::size_t) i]));
                EXPECT_GT (directPeak, laterPeak) << "seed " << seed << " " << track.fileName << " " << source.name;
                ++checked;
            }
        }
    }
    // Without enough matching microphones the loop would prove nothing, so a minimum number of
    // comparisons is required.
    EXPECT_GT (checked, 8);
}

} // namespace kvn::tools::roomsim

// Asks drumArrival which part sets the kick's arrival at the far microphones within 2 m of the
// beater, and expects the beater's index and its arrival time. It works from plans and band
// energies and renders no tracks.
TEST (RoomSession, aKicksArrivalOverTheKitIsItsBeatersClickThoughTheBoomHoldsMostOfItsEnergy)
{
    // Over the kit the click stands far below the boom in energy, yet it owns the kick's high bands
    // and is the first of its sounds there: the kick arrives with it.
    int checked = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed)
    {
        const auto plan = makeSessionPlan (seed, 0, 30.0);
        const auto energies = sourceBandEnergies (plan);
        for (int s = 0; s < (int) plan.sources.size(); ++s)
        {
            const auto& beater = plan.sources[(std::size_t) s];
            if (beater.kind != SourceKind::kickBeater)
                continue;
            for (const auto& track : plan.tracks)
            {
                if (track.role != TrackRole::far || !trackHears (plan, track, s) || length (track.mic.position - beater.position) > 2.0)
                    continue;
                // The beater's drum name gathers the parts of its kick, and part gives the index
                // of the source that was chosen among them.
                const auto arrival = drumArrival (plan, track, beater.drum, energies);
                EXPECT_EQ (arrival.part, s) << "seed " << seed << " " << track.fileName;
                EXPECT_NEAR (arrival.samples, arrivalSamples (plan, track, s), 1e-9);
                ++checked;
            }
        }
    }
    EXPECT_GT (checked, 8);
}

} // namespace kvn::tools::roomsim
