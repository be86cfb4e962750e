#include "ExampleCommand.h"

#include "ExampleAudio.h"
#include "MicrophoneSession.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace kvn::tools
{
namespace
{
/** Reads the kit's sample NAME.wav into `hits`; says so and returns false when it cannot. */
bool readHit (juce::AudioFormatManager& formats, const juce::File& kit, const char* name, std::map<juce::String, Signal>& hits,
              std::ostream& err)
{
    const auto file = kit.getChildFile (juce::String (name) + ".wav");
    hits[name] = readSample (formats, file);
    if (hits[name].empty())
        err << "cannot read " << file.getFullPathName() << " (the hydrogen-drumkits package provides it)\n";
    return !hits[name].empty();
}

void addAt (Signal& mix, const Signal& hit, double seconds, float gain)
{
    const auto start = (size_t) std::llround (seconds * exampleRate);
    for (size_t i = 0; i < hit.size() && start + i < mix.size(); ++i)
        mix[start + i] += gain * hit[i];
}

/** A zero-phase (symmetric, centred) windowed-sinc low-pass, or its
    complement as a high-pass: filtering that changes the sound but not the timing. */
Signal filtered (const Signal& x, double cutoffHz, bool highPass, int halfLength)
{
    std::vector<double> taps ((size_t) (2 * halfLength + 1));
    const double fc = cutoffHz / exampleRate;
    double sum = 0.0;
    for (int j = -halfLength; j <= halfLength; ++j)
    {
        const double sinc = j == 0 ? 2.0 * fc : std::sin (2.0 * pi * fc * j) / (pi * j);
        const double window = 0.42 + 0.5 * std::cos (pi * j / halfLength) + 0.08 * std::cos (2.0 * pi * j / halfLength);
        sum += taps[(size_t) (j + halfLength)] = sinc * window;
    }
    for (auto& t : taps)
        t = t / sum;
    if (highPass)
    {
        for (auto& t : taps)
            t = -t;
        taps[(size_t) halfLength] += 1.0;
    }
    Signal y (x.size(), 0.0f);
    for (long n = 0; n < (long) x.size(); ++n)
    {
        double acc = 0.0;
        for (int j = -halfLength; j <= halfLength; ++j)
        {
            const long k = n - j;
            if (k >= 0 && k < (long) x.size())
                acc += taps[(size_t) (j + halfLength)] * x[(size_t) k];
        }
        y[(size_t) n] = (float) acc;
    }
    return y;
}

/** A second-order all-pass (centre f0Hz, quality q): the sound's spectrum
    stays, its phase turns from 0 to a whole turn through -180 degrees at f0. */
Signal allPassed (const Signal& x, double f0Hz, double q)
{
    const double w0 = 2.0 * pi * f0Hz / exampleRate, alpha = std::sin (w0) / (2.0 * q), c = std::cos (w0);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - alpha) / a0, b1 = -2.0 * c / a0, b2 = 1.0;
    Signal y (x.size(), 0.0f);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        // An all-pass has its feedback coefficients mirrored from its feed-forward ones.
        const double out = b0 * x[n] + b1 * x1 + b2 * x2 - b1 * y1 - b0 * y2;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = out;
        y[n] = (float) out;
    }
    return y;
}

/** y(t) = x(t - d(t)) with a delay that moves in a straight line from
    startDelay to endDelay samples over the signal (a recorder whose clock
    runs a little fast), by a Hann-windowed sinc per sample. */
Signal drifted (const Signal& x, double startDelay, double endDelay)
{
    constexpr int half = 32;
    Signal y (x.size(), 0.0f);
    const double span = (double) std::max<size_t> (x.size(), 2) - 1.0;
    for (long n = 0; n < (long) x.size(); ++n)
    {
        const double at = (double) n - (startDelay + (endDelay - startDelay) * (double) n / span);
        const auto whole = (long) std::floor (at);
        double sum = 0.0;
        for (long k = whole - half + 1; k <= whole + half; ++k)
        {
            if (k < 0 || k >= (long) x.size())
                continue;
            const double t = at - (double) k;
            const double sinc = std::abs (t) < 1e-12 ? 1.0 : std::sin (pi * t) / (pi * t);
            sum += sinc * (0.5 + 0.5 * std::cos (pi * t / (half + 1))) * x[(size_t) k];
        }
        y[(size_t) n] = (float) sum;
    }
    return y;
}

struct Point
{
    double x, y, z;
};

double distance (const Point& a, const Point& b)
{
    return std::sqrt ((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

/** One drum of the kit: where it sounds, and the samples it plays. */
struct Drum
{
    const char* name;
    Point at;
    const char* sampleA;
    const char* sampleB;
};

/** One microphone: where it stands, the drum it is aimed at (none for the
    overheads and the room, which are omnidirectional) and whether that drum
    reaches it with its polarity turned (a microphone under the snare hears
    the bottom head move against the top one). */
struct Microphone
{
    const char* file;
    Point at;
    int ownDrum; // index into the drums, -1 for none
    bool ownDrumInverted;
    double trimDb; // the preamp's gain: a hi-hat or a snare's bottom is recorded lower than the kick
};

constexpr double speedOfSound = 343.0; // metres per second at about 20 degrees

/** The level a microphone picks a drum up at: spherical spreading from the
    drum, times a cardioid pattern aimed at its own drum for a close
    microphone (a kick microphone inside the shell hears the others at half
    of that again). */
double pickUpGain (const Microphone& mic, const Drum& drum, const Drum* own)
{
    const double d = std::max (distance (mic.at, drum.at), 0.05);
    double gain = 0.1 / d;
    if (own != nullptr && own != &drum)
    {
        const Point axis{ own->at.x - mic.at.x, own->at.y - mic.at.y, own->at.z - mic.at.z };
        const Point towards{ drum.at.x - mic.at.x, drum.at.y - mic.at.y, drum.at.z - mic.at.z };
        const double cosine =
            (axis.x * towards.x + axis.y * towards.y + axis.z * towards.z) / (std::max (distance (mic.at, own->at), 1e-9) * d);
        gain *= 0.5 * (1.0 + cosine);
        if (juce::String (own->name) == "kick")
            gain *= 0.5;
    }
    return gain;
}

int makeMicrophonesExample (juce::AudioFormatManager& formats, const juce::File& kit, const juce::File& folder, std::ostream& out,
                            std::ostream& err)
{
    // One kit in a room, coordinates in metres: x to the drummer's right,
    // y away from the drummer, z up, the kick's beater at the origin.
    const Drum drums[] = {
        { "kick", { 0.0, 0.25, 0.30 }, "Kick-2", "Kick-3" },
        { "snare", { 0.30, 0.05, 0.62 }, "Snare-2", "Snare-3" },
        { "hihat", { 0.62, 0.15, 0.92 }, "HiHatClosed-1", "HiHatClosed-2" },
        { "tom1", { 0.12, 0.42, 0.82 }, "TomHigh-1", "TomHigh-2" },
        { "tom2", { -0.48, 0.18, 0.55 }, "TomLow-1", "TomLow-2" },
        { "crash", { 0.55, 0.62, 1.35 }, "Crash18-1", "Crash18-2" },
    };
    const Microphone mics[] = {
        { "kick.wav", { 0.0, 0.12, 0.30 }, 0, false, 0.0 },
        { "snare-top.wav", { 0.36, -0.04, 0.70 }, 1, false, -2.0 },
        { "snare-bottom.wav", { 0.30, -0.02, 0.42 }, 1, true, -9.0 },
        { "hihat.wav", { 0.66, 0.24, 1.05 }, 2, false, -12.0 },
        { "tom1.wav", { 0.17, 0.34, 0.91 }, 3, false, -4.0 },
        { "tom2.wav", { -0.43, 0.10, 0.65 }, 4, false, -6.0 },
        { "overhead-left.wav", { -0.35, 0.35, 1.85 }, -1, false, 14.0 },
        { "overhead-right.wav", { 0.55, 0.35, 1.85 }, -1, false, 14.0 },
        { "room.wav", { 1.40, 3.10, 1.60 }, -1, false, 18.0 },
    };
    constexpr int drumCount = (int) std::size (drums);

    std::map<juce::String, Signal> hits;
    for (const auto& d : drums)
        if (!readHit (formats, kit, d.sampleA, hits, err) || !readHit (formats, kit, d.sampleB, hits, err))
            return 1;

    // Eight bars at 120 bpm: kick, snare and eighth-note hi-hat, a crash on
    // bars one and five, and a tom fill closing every fourth bar.
    const double beat = 0.5, length = 17.0;
    std::vector<Signal> stems ((size_t) drumCount, Signal ((size_t) (length * exampleRate), 0.0f));
    for (int bar = 0; bar < 8; ++bar)
    {
        const double t0 = 0.25 + bar * 4 * beat;
        const bool fill = bar % 4 == 3;
        const float accent = 0.85f + 0.15f * (float) ((bar * 7) % 3) / 2.0f;
        addAt (stems[0], hits[bar % 2 ? drums[0].sampleA : drums[0].sampleB], t0, accent);
        addAt (stems[0], hits[drums[0].sampleA], t0 + 2.5 * beat, 0.8f);
        addAt (stems[0], hits[drums[0].sampleB], t0 + 2 * beat, accent);
        addAt (stems[1], hits[bar % 2 ? drums[1].sampleA : drums[1].sampleB], t0 + beat, 0.9f);
        if (!fill)
            addAt (stems[1], hits[drums[1].sampleA], t0 + 3 * beat, accent);
        for (int e = 0; e < (fill ? 6 : 8); ++e)
            addAt (stems[2], hits[e % 2 ? drums[2].sampleA : drums[2].sampleB], t0 + e * 0.5 * beat, e % 2 ? 0.45f : 0.7f);
        if (fill)
            for (int e = 0; e < 4; ++e)
                addAt (stems[e < 2 ? 3 : 4], hits[e % 2 ? drums[e < 2 ? 3 : 4].sampleA : drums[e < 2 ? 3 : 4].sampleB],
                       t0 + 3 * beat + e * 0.25 * beat, 0.9f);
        if (bar % 4 == 0)
            addAt (stems[5], hits[bar == 0 ? drums[5].sampleA : drums[5].sampleB], t0, 0.7f);
    }

    if (!folder.createDirectory())
    {
        err << "cannot make " << folder.getFullPathName() << "\n";
        return 1;
    }
    juce::String known = "# file, arrival of its own drum in samples after the hit, that drum's polarity\n"
                         "# (for the overheads and the room: the snare)\n";
    juce::String arrivals = "# arrival FILE DRUM SAMPLES POLARITY [own]: every drum at every microphone\n";
    out << "multi-microphone example from " << kit.getFullPathName() << " in " << folder.getFullPathName() << ":\n";
    for (const auto& mic : mics)
    {
        const Drum* own = mic.ownDrum >= 0 ? &drums[mic.ownDrum] : nullptr;
        Signal x (stems[0].size(), 0.0f);
        juce::String heard;
        for (int d = 0; d < drumCount; ++d)
        {
            const double arrival = distance (mic.at, drums[d].at) / speedOfSound * exampleRate;
            const int polarity = mic.ownDrumInverted && d == mic.ownDrum ? -1 : 1;
            const double gain = pickUpGain (mic, drums[d], own) * juce::Decibels::decibelsToGain (mic.trimDb) * polarity;
            const auto y = delayed (stems[(size_t) d], arrival);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] += (float) gain * y[i];
            const bool isOwn = d == mic.ownDrum || (own == nullptr && d == 1);
            arrivals << "arrival " << mic.file << " " << drums[d].name << " " << juce::String (arrival, 3) << " " << polarity
                     << (d == mic.ownDrum ? " own" : "") << "\n";
            if (isOwn)
                known << mic.file << " " << juce::String (arrival, 3) << " " << polarity << "\n";
            heard << " " << drums[d].name << " " << juce::String (arrival, 1) << "/"
                  << juce::roundToInt (20.0 * std::log10 (std::abs (gain))) << "dB";
        }
        if (!writeWav (folder.getChildFile (mic.file), x))
        {
            err << "cannot write " << folder.getChildFile (mic.file).getFullPathName() << "\n";
            return 1;
        }
        out << "  " << juce::String (mic.file).paddedRight (' ', 19)
            << (own != nullptr ? juce::String (own->name) : juce::String ("(all)")).paddedRight (' ', 6)
            << " hears (samples/level):" << heard << "\n";
    }
    if (!folder.getChildFile ("known.txt").replaceWithText (known + arrivals))
    {
        err << "cannot write known.txt\n";
        return 1;
    }
    return 0;
}

struct Copy
{
    const char* file;
    double delay;
    int polarity;
    const char* treatment;
};
} // namespace

std::vector<KnownOffset> readKnownOffsets (const juce::File& file)
{
    std::vector<KnownOffset> known;
    juce::StringArray lines;
    file.readLines (lines);
    for (const auto& line : lines)
    {
        auto tokens = juce::StringArray::fromTokens (line.trim(), " \t", "\"");
        tokens.removeEmptyStrings();
        if (tokens.size() != 3 || line.trimStart().startsWith ("#"))
            continue;
        known.push_back ({ tokens[0].unquoted(), tokens[1].getDoubleValue(), tokens[2].getIntValue() < 0 ? -1 : 1 });
    }
    return known;
}

namespace
{
/** The phase example: close.wav and copies through all-pass filters (the
    phase turns, the spectrum stays), one whose delay drifts and a stereo
    one whose channels drift apart. */
int writePhaseExample (const Signal& drums, const juce::File& folder, std::ostream& out, std::ostream& err)
{
    if (!folder.createDirectory())
    {
        err << "cannot make " << folder.getFullPathName() << "\n";
        return 1;
    }
    struct PhaseCopy
    {
        const char* file;
        double delay;
        const char* treatment;
        Signal signal;
        /** The right channel of a stereo copy; empty for a mono one. */
        Signal right = {};
    };
    std::vector<PhaseCopy> copies;
    copies.push_back ({ "close.wav", 0.0, "the drums (reference)", drums });
    copies.push_back ({ "allpass.wav", 24.0, "24 samples later, through an all-pass at 400 Hz (half a turn there)",
                        allPassed (delayed (drums, 24.0), 400.0, 0.7) });
    auto turns = delayed (drums, 16.0);
    for (int k = 0; k < 3; ++k)
        turns = allPassed (turns, 250.0, 2.5);
    copies.push_back (
        { "turns.wav", 16.0, "16 samples later, through three sharp all-passes at 250 Hz (three half turns there: turned over)", turns });
    copies.push_back ({ "drift.wav", 40.0, "its delay drifts from 10 to 70 samples over the file", drifted (drums, 10.0, 70.0) });
    // A stereo pair whose right microphone moves away from the left one, a
    // minute of the drums played again and again: long enough for a dozen
    // analysis windows, so that the lag between its channels is followed
    // over time.
    Signal minute;
    while (!drums.empty() && minute.size() < (size_t) (60.0 * exampleRate))
        minute.insert (minute.end(), drums.begin(), drums.end());
    minute.resize ((size_t) (60.0 * exampleRate));
    copies.push_back ({ "wide.wav", 20.0,
                        "stereo, a minute long, 20 samples later; its right channel lags the left by 0 to 16 samples over the file",
                        delayed (minute, 20.0), drifted (minute, 20.0, 36.0) });

    // Only the plain all-pass copy has one delay to know: the three sharp
    // sections bend the timing with frequency, the drift has none, and the
    // stereo file's channels part over time.
    juce::String known = "# file, delay against close.wav in samples (positive: later), polarity\n";
    out << "phase example in " << folder.getFullPathName() << ":\n";
    for (const auto& c : copies)
    {
        auto x = c.signal;
        auto right = c.right;
        for (auto& v : x)
            v *= 0.8f;
        for (auto& v : right)
            v *= 0.8f;
        if (!writeWav (folder.getChildFile (c.file), x, right.empty() ? nullptr : &right))
        {
            err << "cannot write " << folder.getChildFile (c.file).getFullPathName() << "\n";
            return 1;
        }
        if (juce::String (c.file) == "allpass.wav")
            known << c.file << " " << juce::String (c.delay, 2) << " 1\n";
        out << "  " << juce::String (c.file).paddedRight (' ', 14) << " " << c.treatment << "\n";
    }
    if (!folder.getChildFile ("known.txt").replaceWithText (known))
    {
        err << "cannot write known.txt\n";
        return 1;
    }
    return 0;
}
} // namespace

int runExampleCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    juce::File kit ("/usr/share/hydrogen/data/drumkits/ForzeeStereo");
    juce::File folder;
    bool microphones = false, phase = false, session = false;
    SessionOptions options;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--microphones")
            microphones = true;
        else if ((args[i] == "--seed" || args[i] == "--tracks" || args[i] == "--seconds") && i + 1 < args.size())
        {
            session = true;
            const auto value = args[++i];
            if (!value.containsOnly ("0123456789.") || value.isEmpty())
            {
                err << args[i - 1] << " needs a number\n";
                return 2;
            }
            if (args[i - 1] == "--seed")
                options.seed = (std::uint64_t) value.getLargeIntValue();
            else if (args[i - 1] == "--tracks")
                options.tracks = juce::jlimit (1, 64, value.getIntValue());
            else
                options.seconds = juce::jlimit (1.0, 3600.0, value.getDoubleValue());
        }
        else if (args[i] == "--phase")
            phase = true;
        else if (args[i] == "--kit" && i + 1 < args.size())
            kit = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (args[i].startsWith ("--"))
        {
            err << "unknown option " << args[i] << "\n";
            return 2;
        }
        else
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[i]);
    }
    if (folder == juce::File() || (session && !microphones))
    {
        err << "usage: korvane-host make-example [--microphones [--seed N] [--tracks N] [--seconds S] | --phase] [--kit FOLDER] DIR\n";
        return 2;
    }
    if (session)
        return writeSession (planSession (options), folder, out, err);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    if (microphones)
        return makeMicrophonesExample (formats, kit, folder, out, err);
    std::map<juce::String, Signal> hits;
    for (const auto* name : { "Kick-2", "Kick-3", "Snare-2", "Snare-3", "HiHatClosed-1", "HiHatClosed-2", "AgogoLow-2" })
        if (!readHit (formats, kit, name, hits, err))
            return 1;

    // Eight bars of a plain rock beat at 120 bpm, with the agogo of another
    // player on its own offbeat pattern.
    const double beat = 0.5, length = 17.0;
    Signal drums ((size_t) (length * exampleRate), 0.0f), agogo (drums.size(), 0.0f);
    for (int bar = 0; bar < 8; ++bar)
    {
        const double t0 = 0.25 + bar * 4 * beat;
        const float accent = 0.85f + 0.15f * (float) ((bar * 7) % 3) / 2.0f;
        addAt (drums, hits[bar % 2 ? "Kick-2" : "Kick-3"], t0, accent);
        addAt (drums, hits["Kick-2"], t0 + 2.5 * beat, 0.8f);
        addAt (drums, hits["Kick-3"], t0 + 2 * beat, accent);
        addAt (drums, hits[bar % 2 ? "Snare-2" : "Snare-3"], t0 + beat, 0.9f);
        addAt (drums, hits["Snare-2"], t0 + 3 * beat, accent);
        for (int e = 0; e < 8; ++e)
            addAt (drums, hits[e % 2 ? "HiHatClosed-1" : "HiHatClosed-2"], t0 + e * 0.5 * beat, e % 2 ? 0.45f : 0.7f);
        for (int e = 0; e < 3; ++e)
            addAt (agogo, hits["AgogoLow-2"], t0 + 0.75 * beat + e * 1.25 * beat, 0.8f);
    }

    if (phase)
        return writePhaseExample (drums, folder, out, err);

    const Copy copies[] = {
        { "room.wav", 37.0, 1, "37 samples later, high-passed at 300 Hz, a little agogo" },
        { "overhead.wav", 12.5, -1, "12.5 samples later, polarity flipped, low-passed at 6 kHz" },
        { "under.wav", -20.25, 1, "20.25 samples earlier, a little agogo" },
        { "far.wav", 181.0, -1, "181 samples later, polarity flipped, low-passed at 2.5 kHz, high-passed at 120 Hz" },
    };
    if (!folder.createDirectory())
    {
        err << "cannot make " << folder.getFullPathName() << "\n";
        return 1;
    }
    if (!writeWav (folder.getChildFile ("close.wav"), drums))
    {
        err << "cannot write " << folder.getChildFile ("close.wav").getFullPathName() << "\n";
        return 1;
    }

    juce::String known = "# file, delay against close.wav in samples (positive: later), polarity\n";
    out << "example from " << kit.getFullPathName() << " in " << folder.getFullPathName() << ":\n  close.wav      the drums (reference)\n";
    for (const auto& c : copies)
    {
        auto x = delayed (drums, c.delay);
        const juce::String treatment (c.treatment);
        if (treatment.contains ("high-passed at 300"))
            x = filtered (x, 300.0, true, 320);
        if (treatment.contains ("high-passed at 120"))
            x = filtered (x, 120.0, true, 800);
        if (treatment.contains ("low-passed at 6"))
            x = filtered (x, 6000.0, false, 64);
        if (treatment.contains ("low-passed at 2.5"))
            x = filtered (x, 2500.0, false, 96);
        const bool withAgogo = treatment.contains ("agogo");
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) c.polarity * x[i] * 0.8f + (withAgogo ? 0.12f * agogo[i] : 0.0f);
        if (!writeWav (folder.getChildFile (c.file), x))
        {
            err << "cannot write " << folder.getChildFile (c.file).getFullPathName() << "\n";
            return 1;
        }
        known << c.file << " " << juce::String (c.delay, 2) << " " << c.polarity << "\n";
        out << "  " << juce::String (c.file).paddedRight (' ', 14) << " " << c.treatment << "\n";
    }
    if (!folder.getChildFile ("known.txt").replaceWithText (known))
    {
        err << "cannot write known.txt\n";
        return 1;
    }
    return 0;
}

} // namespace kvn::tools
