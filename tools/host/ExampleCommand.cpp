#include "ExampleCommand.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <map>

namespace kvn::tools
{
namespace
{
constexpr double exampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;

using Signal = std::vector<float>;

/** A kit sample as mono at the example's rate; empty when it cannot be read. */
Signal readSample (juce::AudioFormatManager& formats, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > 10 * 48000)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    // Samples at another rate are resampled linearly; the example only needs recorded material, not pitch.
    const double step = reader->sampleRate / exampleRate;
    Signal mono ((size_t) ((double) buffer.getNumSamples() / step));
    for (size_t i = 0; i < mono.size(); ++i)
    {
        const double at = (double) i * step;
        const int k = (int) at;
        const float frac = (float) (at - k);
        float sum = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float x0 = buffer.getSample (c, k);
            const float x1 = k + 1 < buffer.getNumSamples() ? buffer.getSample (c, k + 1) : 0.0f;
            sum += x0 + frac * (x1 - x0);
        }
        mono[i] = sum / (float) buffer.getNumChannels();
    }
    return mono;
}

void addAt (Signal& mix, const Signal& hit, double seconds, float gain)
{
    const auto start = (size_t) std::llround (seconds * exampleRate);
    for (size_t i = 0; i < hit.size() && start + i < mix.size(); ++i)
        mix[start + i] += gain * hit[i];
}

/** y(t) = x(t - delay) for any fractional delay, by a 64-tap Hann-windowed sinc. */
Signal delayed (const Signal& x, double delay)
{
    constexpr int half = 32;
    const auto whole = (long) std::floor (delay);
    const double frac = delay - (double) whole;
    std::vector<double> taps (2 * half);
    for (int j = 0; j < 2 * half; ++j)
    {
        const double t = (double) (j - half + 1) - frac; // tap j reads x[n - whole - (j - half + 1)]
        const double sinc = std::abs (t) < 1e-12 ? 1.0 : std::sin (pi * t) / (pi * t);
        const double window = 0.5 + 0.5 * std::cos (pi * t / (half + 1));
        taps[(size_t) j] = sinc * window;
    }
    Signal y (x.size(), 0.0f);
    for (long n = 0; n < (long) x.size(); ++n)
    {
        double sum = 0.0;
        for (int j = 0; j < 2 * half; ++j)
        {
            const long k = n - whole - (j - half + 1);
            if (k >= 0 && k < (long) x.size())
                sum += taps[(size_t) j] * x[(size_t) k];
        }
        y[(size_t) n] = (float) sum;
    }
    return y;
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

bool writeWav (const juce::File& file, const Signal& x)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), exampleRate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    const float* channels[] = { x.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) x.size());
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

int runExampleCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    juce::File kit ("/usr/share/hydrogen/data/drumkits/ForzeeStereo");
    juce::File folder;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--kit" && i + 1 < args.size())
            kit = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (args[i].startsWith ("--"))
        {
            err << "unknown option " << args[i] << "\n";
            return 2;
        }
        else
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[i]);
    }
    if (folder == juce::File())
    {
        err << "usage: korvane-host make-example [--kit FOLDER] DIR\n";
        return 2;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::map<juce::String, Signal> hits;
    for (const auto* name : { "Kick-2", "Kick-3", "Snare-2", "Snare-3", "HiHatClosed-1", "HiHatClosed-2", "AgogoLow-2" })
    {
        hits[name] = readSample (formats, kit.getChildFile (juce::String (name) + ".wav"));
        if (hits[name].empty())
        {
            err << "cannot read " << kit.getChildFile (juce::String (name) + ".wav").getFullPathName()
                << " (the hydrogen-drumkits package provides it)\n";
            return 1;
        }
    }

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
