// The rendering of a planned multi-microphone session: every source through
// every microphone's path (distance delay, pattern and off-axis roll-off) by
// block convolution, the room's reverb, the files and their known values.
#include "MicrophoneSession.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kvn::tools
{
namespace
{
using Spectrum = std::vector<std::complex<double>>;

/** A plucked string (Karplus-Strong) at pitchHz, `seconds` long, with a short
    fade at its end so that notes played one after another do not click. */
Signal pluck (SessionRandom& random, double pitchHz, double seconds)
{
    const auto length = (size_t) (seconds * exampleRate);
    const auto period = (size_t) std::max (2.0, std::round (exampleRate / pitchHz));
    std::vector<double> line (period);
    for (auto& v : line)
        v = random.uniform (-1.0, 1.0);
    Signal y (length);
    double previous = 0.0;
    for (size_t n = 0; n < length; ++n)
    {
        const size_t k = n % period;
        const double v = line[k];
        line[k] = 0.997 * 0.5 * (v + previous);
        previous = v;
        y[n] = (float) v;
    }
    const auto fade = std::min<size_t> (length, (size_t) (0.01 * exampleRate));
    for (size_t i = 0; i < fade; ++i)
        y[length - 1 - i] *= (float) i / (float) fade;
    return y;
}

/** x through a zero-phase magnitude response given per frequency: filtering
    that changes the sound but not its timing. */
template <typename Magnitude>
Signal zeroPhase (const Signal& x, Magnitude magnitude)
{
    size_t size = 1;
    while (size < x.size() + 4096)
        size *= 2;
    Spectrum z (size);
    for (size_t i = 0; i < x.size(); ++i)
        z[i] = x[i];
    fftInPlace (z, false);
    for (size_t k = 0; k <= size / 2; ++k)
    {
        const double g = magnitude ((double) k * exampleRate / (double) size);
        z[k] *= g;
        if (k > 0 && k < size / 2)
            z[size - k] *= g;
    }
    fftInPlace (z, true);
    Signal y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = (float) (z[i].real() / (double) size);
    return y;
}

/** An amplifier and its cabinet: a soft clipper, then a band-pass of a speaker. */
Signal amplified (const Signal& di, double drive, double lowHz, double highHz)
{
    Signal y (di.size());
    for (size_t i = 0; i < di.size(); ++i)
        y[i] = (float) (std::tanh (drive * di[i]) / std::tanh (drive));
    return zeroPhase (y,
                      [=] (double f)
                      {
                          const double high = std::pow (f / lowHz, 2.0);
                          return std::sqrt (high * high / (1.0 + high * high)) / std::sqrt (1.0 + std::pow (f / highHz, 4.0));
                      });
}

/** The room's reverberation as one microphone hears it: a feedback delay
    network of eight lines (each microphone's own lengths, so that no two
    tracks share their reverb), damped above a few kHz, decaying in
    `seconds` (RT60) and scaled to `level` of its input's energy. */
class Reverb
{
public:
    Reverb (SessionRandom& random, double seconds, double level)
    {
        const int primes[lines] = { 1129, 1327, 1523, 1741, 1949, 2221, 2477, 2749 };
        for (int i = 0; i < lines; ++i)
        {
            delay[i].assign ((size_t) std::round (primes[i] * random.uniform (0.9, 1.25)), 0.0);
            feedback[i] = std::pow (10.0, -3.0 * (double) delay[i].size() / (exampleRate * seconds));
        }
        // The level is set by the energy of the network's own impulse response.
        scale = 1.0;
        double energy = 0.0;
        for (int n = 0; n < (int) (2.0 * exampleRate); ++n)
        {
            const double y = process (n == 0 ? 1.0 : 0.0);
            energy += y * y;
        }
        for (auto& d : delay)
            std::fill (d.begin(), d.end(), 0.0);
        std::fill (std::begin (damped), std::end (damped), 0.0);
        position = 0;
        scale = level / std::sqrt (std::max (energy, 1e-12));
    }

    double process (double x)
    {
        double out[lines], sum = 0.0;
        for (int i = 0; i < lines; ++i)
        {
            const auto& d = delay[i];
            out[i] = d[position % d.size()];
            damped[i] += 0.35 * (out[i] - damped[i]);
            sum += (i % 2 == 0 ? 1.0 : -1.0) * out[i];
        }
        // A Householder feedback matrix: lossless mixing of all lines into each.
        const double mix = 2.0 / lines *
                           [&]
        {
            double s = 0.0;
            for (int i = 0; i < lines; ++i)
                s += damped[i];
            return s;
        }();
        for (int i = 0; i < lines; ++i)
        {
            auto& d = delay[i];
            d[position % d.size()] = feedback[i] * (damped[i] - mix) + (i % 3 == 0 ? -x : x);
        }
        ++position;
        return scale * sum;
    }

private:
    static constexpr int lines = 8;
    std::vector<double> delay[lines];
    double feedback[lines] = {}, damped[lines] = {};
    size_t position = 0;
    double scale = 1.0;
};

/** Block convolution: blocks of `blockLength` samples of which `overlap`
    are the previous block's end (overlap-save); every path's impulse
    response (delay and roll-off) fits in the overlap. */
constexpr size_t blockLength = 16384, overlap = 4096, hop = blockLength - overlap;
/** Every path is designed as a windowed filter of taps around its delay;
    the output is read `lead` samples late so that a path of delay zero stays causal. */
constexpr int halfTaps = 128, lead = halfTaps;

/** Adds to `h` (time domain, blockLength taps) one sound's way to a
    microphone: a Kaiser-windowed band-limited delay by delaySamples + lead,
    times the off-axis roll-off at cutoffHz (zero phase), times gain. */
void addPath (std::vector<double>& h, double delaySamples, double gain, double cutoffHz)
{
    const double centre = delaySamples + lead;
    Spectrum response (blockLength);
    for (size_t k = 0; k <= blockLength / 2; ++k)
    {
        const double f = (double) k * exampleRate / (double) blockLength;
        const double magnitude = cutoffHz > 0.0 ? 1.0 / std::sqrt (1.0 + std::pow (f / cutoffHz, 4.0)) : 1.0;
        response[k] = std::polar (gain * magnitude, -2.0 * pi * (double) k * centre / (double) blockLength);
        if (k > 0 && k < blockLength / 2)
            response[blockLength - k] = std::conj (response[k]);
    }
    response[blockLength / 2] = response[blockLength / 2].real();
    fftInPlace (response, true);
    const double beta = 9.0, norm = std::cyl_bessel_i (0.0, beta);
    for (size_t n = 0; n < blockLength; ++n)
    {
        const double u = ((double) n - centre) / (double) halfTaps;
        if (std::abs (u) < 1.0)
            h[n] += response[n].real() * std::cyl_bessel_i (0.0, beta * std::sqrt (1.0 - u * u)) / norm / (double) blockLength;
    }
}

/** One source's way to one microphone on the block's grid (bins 0 ..
    blockLength / 2): its direct sound and its floor reflection. */
std::vector<std::complex<float>> pathResponse (const Arrival& a)
{
    std::vector<double> h (blockLength, 0.0);
    addPath (h, a.delaySamples, a.gain, a.cutoffHz);
    if (a.reflectionGain != 0.0)
        addPath (h, a.reflectionDelaySamples, a.reflectionGain, a.reflectionCutoffHz);
    Spectrum spectrum (h.begin(), h.end());
    fftInPlace (spectrum, false);
    return { spectrum.begin(), spectrum.begin() + blockLength / 2 + 1 };
}

const char* patternName (Pattern p)
{
    return p == Pattern::omni ? "omni" : p == Pattern::cardioid ? "cardioid" : "hypercardioid";
}
} // namespace

std::optional<std::vector<std::vector<Signal>>> loadSessionSounds (const SessionPlan& plan, std::ostream& err)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<std::vector<Signal>> sounds (plan.sources.size());
    const double noteSeconds = 0.5 * 60.0 / plan.tempoBpm;
    for (size_t s = 0; s < plan.sources.size(); ++s)
    {
        const auto& source = plan.sources[s];
        for (const auto& file : source.sampleFiles)
        {
            auto sound = readSample (formats, juce::File (file));
            if (sound.empty())
            {
                err << "cannot read " << file << " (the hydrogen-drumkits package provides it)\n";
                return std::nullopt;
            }
            // Some kit samples carry a DC offset and rumble that a microphone
            // and its preamp would not pass: high-passed at 25 Hz without a
            // change of timing, and faded out where a long sample was cut.
            sound = zeroPhase (sound, [] (double f) { return f <= 0.0 ? 0.0 : 1.0 / std::sqrt (1.0 + std::pow (25.0 / f, 4.0)); });
            const auto fade = std::min<size_t> (sound.size(), (size_t) (0.02 * exampleRate));
            for (size_t i = 0; i < fade; ++i)
                sound[sound.size() - 1 - i] *= (float) i / (float) fade;
            sounds[s].push_back (std::move (sound));
        }
        SessionRandom random (plan.seed * 1000 + s);
        for (const double pitch : source.notePitchesHz)
        {
            auto note = pluck (random, pitch, noteSeconds);
            if (source.chords)
                for (const double interval : { 1.5, 2.0 })
                {
                    const auto upper = pluck (random, pitch * interval, noteSeconds);
                    for (size_t i = 0; i < note.size(); ++i)
                        note[i] += 0.7f * upper[i];
                }
            for (auto& v : note)
                v *= source.chords ? 0.4f : 0.6f;
            sounds[s].push_back (note);
        }
    }
    // An amplifier plays its DI's notes; the speaker's sound is the DI's
    // through the amplifier (its processing delay is part of the path).
    for (size_t s = 0; s < plan.sources.size(); ++s)
        if (const int di = plan.sources[s].amplifies; di >= 0)
            for (const auto& note : sounds[(size_t) di])
                sounds[s].push_back (plan.sources[(size_t) di].chords ? amplified (note, 3.5, 90.0, 4500.0)
                                                                      : amplified (note, 2.5, 45.0, 3000.0));
    return sounds;
}

Signal sourceSignal (const SessionPlan& plan, const std::vector<std::vector<Signal>>& sounds, int s, std::int64_t start, size_t length)
{
    Signal y (length, 0.0f);
    const auto& events = plan.sources[(size_t) s].events;
    const auto& own = sounds[(size_t) s];
    size_t longest = 0;
    for (const auto& sound : own)
        longest = std::max (longest, sound.size());
    const auto first = std::lower_bound (events.begin(), events.end(), start - (std::int64_t) longest,
                                         [] (const SessionEvent& e, std::int64_t t) { return e.startSample < t; });
    for (auto e = first; e != events.end() && e->startSample < start + (std::int64_t) length; ++e)
    {
        if (e->sound < 0 || e->sound >= (int) own.size())
            continue;
        const auto& sound = own[(size_t) e->sound];
        const auto from = std::max<std::int64_t> (start, e->startSample);
        const auto to = std::min<std::int64_t> (start + (std::int64_t) length, e->startSample + (std::int64_t) sound.size());
        for (auto t = from; t < to; ++t)
            y[(size_t) (t - start)] += e->gain * sound[(size_t) (t - e->startSample)];
    }
    return y;
}

juce::String knownText (const SessionPlan& plan)
{
    juce::String text;
    text << "# microphone session of seed " << (juce::int64) plan.seed << ": " << plan.kitName << ", " << juce::String (plan.seconds, 1)
         << " s, " << (int) plan.microphones.size() << " tracks\n"
         << "# file, arrival of its own source in samples after the source sounded, that source's polarity\n"
         << "# (for the overheads and the rooms: the snare)\n";
    for (int m = 0; m < (int) plan.microphones.size(); ++m)
    {
        const auto a = plan.arrival (m, plan.knownSource (m));
        text << plan.microphones[(size_t) m].file << " " << juce::String (a.delaySamples, 3) << " " << (a.gain < 0.0 ? -1 : 1) << "\n";
    }
    text << "# arrival FILE SOURCE SAMPLES POLARITY [own]: every source at every microphone\n";
    for (int m = 0; m < (int) plan.microphones.size(); ++m)
        for (int s = 0; s < (int) plan.sources.size(); ++s)
            if (const auto a = plan.arrival (m, s); a.heard)
                text << "arrival " << plan.microphones[(size_t) m].file << " " << plan.sources[(size_t) s].name << " "
                     << juce::String (a.delaySamples, 3) << " " << (a.gain < 0.0 ? -1 : 1)
                     << (s == plan.microphones[(size_t) m].ownSource ? " own" : "") << "\n";
    text << "# pair FILE FILE SOURCE: two tracks of one source\n";
    for (const auto& p : plan.pairs)
        text << "pair " << plan.microphones[(size_t) p.first].file << " " << plan.microphones[(size_t) p.second].file << " "
             << plan.sources[(size_t) p.source].name << "\n";
    return text;
}

int writeSession (const SessionPlan& plan, const juce::File& folder, std::ostream& out, std::ostream& err, int onlySource)
{
    const auto sounds = loadSessionSounds (plan, err);
    if (!sounds)
        return 1;
    if (!folder.createDirectory())
    {
        err << "cannot make " << folder.getFullPathName() << "\n";
        return 1;
    }
    const int micCount = (int) plan.microphones.size(), sourceCount = (int) plan.sources.size();
    const size_t bins = blockLength / 2 + 1;

    // Every path's response, and which sources sound at all.
    std::vector<std::vector<std::complex<float>>> paths ((size_t) (micCount * sourceCount));
    std::vector<bool> sounding ((size_t) sourceCount, false);
    for (int m = 0; m < micCount; ++m)
        for (int s = 0; s < sourceCount; ++s)
            if (const auto a = plan.arrival (m, s); a.heard && (onlySource < 0 || s == onlySource))
            {
                if (std::max (a.delaySamples, a.reflectionDelaySamples) + 2 * halfTaps + lead >= (double) overlap)
                {
                    err << "a path of " << a.delaySamples << " samples is longer than the rendering allows\n";
                    return 1;
                }
                paths[(size_t) (m * sourceCount + s)] = pathResponse (a);
                sounding[(size_t) s] = true;
            }

    std::vector<std::unique_ptr<juce::AudioFormatWriter>> writers;
    std::vector<std::unique_ptr<Reverb>> reverbs;
    juce::WavAudioFormat wav;
    for (int m = 0; m < micCount; ++m)
    {
        const auto file = folder.getChildFile (plan.microphones[(size_t) m].file);
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (stream != nullptr)
            writer.reset (wav.createWriterFor (stream.get(), exampleRate, 1, 32, {}, 0));
        if (writer == nullptr)
        {
            err << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        stream.release(); // the writer owns it now
        writers.push_back (std::move (writer));
        SessionRandom random (plan.seed * 7919 + (std::uint64_t) m);
        const double level = plan.microphones[(size_t) m].reverb;
        reverbs.push_back (level > 0.0 ? std::make_unique<Reverb> (random, plan.reverbSeconds, level) : nullptr);
    }

    const auto length = (std::int64_t) plan.lengthSamples();
    std::vector<Spectrum> inputs ((size_t) sourceCount);
    Spectrum block (blockLength);
    Signal segment (hop);
    for (std::int64_t outStart = 0; outStart < length; outStart += (std::int64_t) hop)
    {
        const auto inStart = outStart + lead - (std::int64_t) overlap;
        for (int s = 0; s < sourceCount; ++s)
        {
            if (!sounding[(size_t) s])
                continue;
            const auto x = sourceSignal (plan, *sounds, s, inStart, blockLength);
            for (size_t i = 0; i < blockLength; ++i)
                block[i] = x[i];
            fftInPlace (block, false);
            inputs[(size_t) s].assign (block.begin(), block.begin() + (long) bins);
        }
        const auto count = (size_t) std::min<std::int64_t> ((std::int64_t) hop, length - outStart);
        for (int m = 0; m < micCount; ++m)
        {
            Spectrum sum (bins);
            for (int s = 0; s < sourceCount; ++s)
                if (const auto& h = paths[(size_t) (m * sourceCount + s)]; !h.empty())
                {
                    const auto& x = inputs[(size_t) s];
                    for (size_t k = 0; k < bins; ++k)
                        sum[k] += x[k] * std::complex<double> (h[k]);
                }
            std::vector<double> y (blockLength);
            inverseFftRealOutput (sum.data(), blockLength, y.data());
            auto* reverb = reverbs[(size_t) m].get();
            for (size_t i = 0; i < count; ++i)
            {
                const double direct = y[overlap + i] / (double) blockLength;
                segment[i] = (float) (direct + (reverb != nullptr ? reverb->process (direct) : 0.0));
            }
            const float* channels[] = { segment.data() };
            if (!writers[(size_t) m]->writeFromFloatArrays (channels, 1, (int) count))
            {
                err << "cannot write " << plan.microphones[(size_t) m].file << "\n";
                return 1;
            }
        }
    }
    writers.clear();

    if (!folder.getChildFile ("known.txt").replaceWithText (knownText (plan)))
    {
        err << "cannot write known.txt\n";
        return 1;
    }
    out << "microphone session of seed " << (juce::int64) plan.seed << " from " << plan.kitName << " in " << folder.getFullPathName()
        << ": " << juce::String (plan.seconds, 1) << " s at " << juce::String (plan.tempoBpm, 0) << " bpm, reverb "
        << juce::String (plan.reverbSeconds, 2) << " s\n";
    for (int m = 0; m < micCount; ++m)
    {
        const auto& mic = plan.microphones[(size_t) m];
        const int own = plan.knownSource (m);
        const auto a = plan.arrival (m, own);
        out << "  " << mic.file.paddedRight (' ', 19)
            << (mic.direct ? juce::String ("DI") : juce::String (patternName (mic.pattern))).paddedRight (' ', 14)
            << (mic.ownSource >= 0 ? plan.sources[(size_t) own].name : "(" + plan.sources[(size_t) own].name + ")").paddedRight (' ', 13)
            << juce::String (a.delaySamples, 3).paddedLeft (' ', 9) << " smp " << (a.gain < 0.0 ? "-1" : "+1")
            << (mic.flipped ? "  (cable flipped)" : "") << "\n";
    }
    return 0;
}

} // namespace kvn::tools
