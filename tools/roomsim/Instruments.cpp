/*
 * Turns the hits of one source into audio. renderHit builds a whole hit in a double buffer by
 * adding modes, filtered noise, impulses or plucked strings according to the source's kind, then
 * fades the end and converts to float. SourceRenderer walks the sorted hits, renders those that
 * overlap the requested block and adds the overlapping part; an amplifier's speaker instead shapes
 * the dry block it is given. The helpers share one HitContext, and with it one random stream per
 * hit, so the order of their calls affects the samples.
 */
#include "roomsim/Instruments.h"

#include <algorithm>
#include <cmath>

namespace kvn::tools::roomsim
{

namespace
{
constexpr double releaseSeconds = 0.005;

// What the helpers need for one hit. It holds mostly references, so it must not outlive the locals
// of renderHit.
struct HitContext
{
    const Source& source;
    const Hit& hit;
    double fs;
    Random& random;
    std::vector<double>& out;
    double amplitude;
};

/** Decaying partials with a pitch that falls from (1 + glide) times its rest value. */
void addModes (HitContext& c, const std::vector<Mode>& modes, double gain, double pitchScale, double decayScale, double glide,
               double glideSeconds)
{
    const int length = (int) c.out.size();
    for (const auto& mode : modes)
    {
        // Drawn before the mode can be skipped, so a skipped mode leaves the draws of the later
        // ones unchanged.
        const double phase = c.random.range (-0.3, 0.3);
        const double hz = mode.hz * pitchScale;
        if (hz >= 0.45 * c.fs || mode.amplitude == 0.0)
            continue;
        const double decay = std::max (1e-4, mode.decaySeconds * decayScale);
        // decay is the time to fall to 1/e. The loop below stops 80 dB under the start, after
        // about 9.2 decay times, or 0.92 s for a decay of 0.1 s.
        const double perSample = detExp (-1.0 / (decay * c.fs));
        double envelope = mode.amplitude * gain * c.amplitude;
        const double floor = std::abs (envelope) * 1e-4;
        double re = 0.0, im = 0.0;
        detSinCos (phase, im, re);
        // The pitch is renewed once per 16 samples, which saves an exponential and a sine per
        // sample; re and im carry over, so the phase stays continuous.
        const int block = 16;
        for (int start = 0; start < length; start += block)
        {
            const double t = (double) start / c.fs;
            // With hz at 50 and a glide of 0.5 the pitch starts at 75 Hz and is about 59 Hz after
            // glideSeconds.
            const double f = hz * (1.0 + glide * detExp (-t / std::max (glideSeconds, 1e-4)));
            double ws = 0.0, wc = 0.0;
            detSinCos (2.0 * detPi * f / c.fs, ws, wc);
            const int end = std::min (length, start + block);
            for (int n = start; n < end; ++n)
            {
                c.out[(std::size_t) n] += envelope * im;
                const double nr = re * wc - im * ws;
                im = re * ws + im * wc;
                re = nr;
                envelope *= perSample;
            }
            if (std::abs (envelope) < floor)
                break;
        }
    }
}

/** Band-limited noise with a linear attack and an exponential decay. */
void addNoise (HitContext& c, double gain, double decaySeconds, double lowHz, double highHz, double attackSeconds, int offset = 0)
{
    if (gain == 0.0)
        return;
    const int length = (int) c.out.size();
    // The band stays below half the sample rate and cannot turn inside out, as lowHz ends at 0.8
    // of highHz at most.
    highHz = std::min (highHz, 0.42 * c.fs);
    lowHz = std::min (lowHz, 0.8 * highHz);
    auto hp = Biquad::highPass (lowHz, 0.7071, c.fs);
    auto lp1 = Biquad::lowPass (highHz, 0.7071, c.fs);
    auto lp2 = Biquad::lowPass (highHz * 1.3, 0.7071, c.fs);
    const int attack = (int) (attackSeconds * c.fs);
    const double perSample = detExp (-1.0 / (std::max (decaySeconds, 1e-4) * c.fs));
    const int end = std::min (length, offset + attack + (int) (decaySeconds * 10.0 * c.fs) + 64);
    double envelope = gain * c.amplitude;
    for (int n = offset; n < end; ++n)
    {
        double e = envelope;
        // The envelope is held during the attack and decays only after it; an attack of 48 samples
        // ramps from 1/49 to 48/49.
        if (n - offset < attack)
            e *= (double) (n - offset + 1) / (attack + 1);
        else
            envelope *= perSample;
        const double x = lp2.process (lp1.process (hp.process (c.random.bipolar())));
        c.out[(std::size_t) n] += e * x;
    }
}

void addImpulse (HitContext& c, double gain, double width)
{
    // A single sample, or a short raised-cosine pulse for a softer beater.
    const int n = std::max (1, (int) width);
    for (int i = 0; i < n && i < (int) c.out.size(); ++i)
    {
        // Adding one to both the index and the length leaves out the zero ends of the pulse: a
        // width of 3 gives 0.5, 1 and 0.5.
        const double shape = n == 1 ? 1.0 : 0.5 - 0.5 * detCos (2.0 * detPi * (i + 1) / (n + 1));
        c.out[(std::size_t) i] += gain * c.amplitude * shape;
    }
}

/** Karplus-Strong string with a first-order all-pass for the fractional part of its period. */
void addString (HitContext& c, double hz, double gain, int offset, int noteEnd)
{
    const auto& v = c.source.voice;
    const int length = (int) c.out.size();
    if (offset >= length || hz <= 10.0)
        return;
    // The loop's delay is the sum of the ring's whole samples, half a sample from the two-point
    // average and frac from the all-pass. At 48 kHz and 110 Hz the period is 436.36, so delay is
    // 435, frac 0.86 and a about 0.07. Taking off 0.6 before rounding keeps frac at 0.1 or more,
    // away from zero, where the all-pass pole would reach the unit circle.
    const double period = c.fs / hz;
    const int delay = std::max (2, (int) std::floor (period - 0.6));
    const double frac = period - 0.5 - delay;
    const double a = (1.0 - frac) / (1.0 + frac);
    std::vector<double> excitation ((std::size_t) delay);
    double lp = 0.0;
    // A harder hit lowers the pole and so brightens the pluck: with a pluckBrightness of 0.5 it
    // goes from 0.7 at velocity 0 to 0.5 at velocity 1.
    const double pole = std::clamp (1.0 - v.pluckBrightness * (0.6 + 0.4 * c.hit.velocity), 0.02, 0.95);
    double mean = 0.0;
    for (auto& e : excitation)
    {
        lp = lp * pole + (1.0 - pole) * c.random.bipolar();
        e = lp;
        mean += lp;
    }
    // The mean is removed because the averaging in the loop does not damp a constant offset, which
    // would linger longer than the partials.
    mean /= delay;
    // Subtracting a copy delayed by pick imitates plucking at 10 to 25 percent of the string,
    // which thins the harmonics that have a node there.
    const int pick = std::max (1, (int) (delay * c.random.range (0.1, 0.25)));
    std::vector<double> shaped ((std::size_t) delay);
    for (int i = 0; i < delay; ++i)
        shaped[(std::size_t) i] = (excitation[(std::size_t) i] - mean) - (i >= pick ? excitation[(std::size_t) (i - pick)] - mean : 0.0);
    // Two slots more than delay, so that the sample delay + 1 back is still there when the new one
    // is about to be written.
    std::vector<double> ring ((std::size_t) (delay + 2), 0.0);
    int write = 0;
    double apx = 0.0, apy = 0.0, damp = 0.0;
    const double scale = gain * c.amplitude * 3.0;
    for (int n = offset; n < length; ++n)
    {
        const int k = n - offset;
        const int ringSize = delay + 2;
        const double yN = ring[(std::size_t) ((write - delay + ringSize * 4) % ringSize)];
        const double yN1 = ring[(std::size_t) ((write - delay - 1 + ringSize * 4) % ringSize)];
        // noteEnd counts from the start of the hit, like offset, so all strings of a chord are
        // damped at the same moment. From there the loop loses a tenth on each trip and passes an
        // extra low-pass.
        const double loss = n < noteEnd ? v.stringLoss : 0.9;
        double x = loss * 0.5 * (yN + yN1);
        if (n >= noteEnd)
        {
            damp = damp * 0.7 + 0.3 * x;
            x = damp;
        }
        const double ap = a * x + apx - a * apy;
        apx = x;
        apy = ap;
        // The excitation enters during the first trip only; afterwards the string lives on its
        // feedback.
        const double y = (k < delay ? shaped[(std::size_t) k] : 0.0) + ap;
        ring[(std::size_t) write] = y;
        write = (write + 1) % ringSize;
        c.out[(std::size_t) n] += scale * y;
    }
}

double velocityGain (double velocity)
{
    // Half velocity gives 0.38 of the full amplitude. The floor is there because detPow returns 0
    // for a base of 0, which would silence the hit.
    return detPow (std::max (velocity, 0.01), 1.4);
}
} // namespace

// renderHit sizes its buffer with this and SourceRenderer::render reads by it, so both must keep
// using the same length. A hit length of zero or less falls back to the voice's, and no result is
// below 16 samples.
std::int64_t hitLengthSamples (const Source& source, const Hit& hit, double sampleRate)
{
    const double seconds = hit.lengthSeconds > 0.0f ? (double) hit.lengthSeconds : source.voice.lengthSeconds;
    return std::max<std::int64_t> (16, (std::int64_t) (seconds * sampleRate));
}

void renderHit (const Source& source, std::size_t hitIndex, double sampleRate, std::vector<float>& result)
{
    const auto& hit = source.hits[hitIndex];
    const auto& v = source.voice;
    const int length = (int) hitLengthSamples (source, hit, sampleRate);
    std::vector<double> out ((std::size_t) length, 0.0);
    // Seeding from the voice and the index makes a hit come out the same each time, which render
    // needs because it synthesises a long hit anew for each block it touches.
    Random random (mixSeed (v.seed, hitIndex));
    const double vel = hit.velocity;
    HitContext c{ source, hit, sampleRate, random, out, source.levelAt1m * velocityGain (vel) };
    // Small hit-to-hit differences of a real instrument.
    const double pitch = 1.0 + 0.003 * random.bipolar();
    const double decay = 1.0 + 0.05 * random.bipolar();
    const double bright = 0.55 + 0.45 * vel;

    switch (source.kind)
    {
        case SourceKind::click:
        {
            // Hann-windowed noise burst: broadband, with a sharp correlation peak.
            const int n = std::min (32, length);
            for (int i = 0; i < n; ++i)
                out[(std::size_t) i] = c.amplitude * random.bipolar() * (0.5 - 0.5 * detCos (2.0 * detPi * (i + 0.5) / n));
            break;
        }
        case SourceKind::kickBeater:
            addModes (c, v.modes, 1.0, pitch, decay, 0.0, 0.01);
            addImpulse (c, v.clickAmount, v.brightness > 0.7 ? 1.0 : 3.0);
            addNoise (c, v.noiseAmount, v.noiseDecaySeconds, v.noiseLowHz, v.noiseHighHz * bright, 0.0);
            break;
        case SourceKind::kickShell:
            addModes (c, v.modes, 1.0, pitch, decay, v.glide * (0.5 + 0.5 * vel), v.glideSeconds);
            addNoise (c, v.noiseAmount, v.noiseDecaySeconds, 30.0, v.noiseHighHz, 0.0);
            break;
        case SourceKind::kickPort:
            addModes (c, v.modes, 1.0, pitch, decay, v.glide * (0.5 + 0.5 * vel), v.glideSeconds);
            addNoise (c, v.noiseAmount, v.noiseDecaySeconds, 25.0, v.noiseHighHz, 0.001);
            break;
        case SourceKind::snareTop:
        case SourceKind::snareWires:
        {
            const bool rim = hit.variant == 1;
            const bool bottom = source.kind == SourceKind::snareWires;
            // The bottom head moves with the top one: seen from below its pressure has the opposite sign.
            addModes (c, v.modes, bottom ? -0.55 : (rim ? 1.4 : 1.0), pitch, decay, v.glide, v.glideSeconds);
            if (rim && !bottom)
                addModes (c, { { 880.0 + 60.0 * random.bipolar(), 0.5, 0.04 } }, 1.0, 1.0, 1.0, 0.0, 0.01);
            // The wires get only the inverted modes and the buzz; the impulse and the stroke noise
            // belong to the top.
            if (!bottom)
            {
                addImpulse (c, v.clickAmount * (rim ? 1.8 : 1.0), 1.0);
                addNoise (c, v.noiseAmount * (rim ? 1.8 : 1.0), v.noiseDecaySeconds, v.noiseLowHz, v.noiseHighHz * bright, 0.0);
            }
            addNoise (c, v.buzzAmount * (0.6 + 0.4 * vel), v.buzzDecaySeconds * (0.7 + 0.3 * vel), v.buzzLowHz, v.buzzHighHz * bright,
                      0.0005);
            break;
        }
        case SourceKind::tom:
            addModes (c, v.modes, 1.0, pitch, decay, v.glide * (0.4 + 0.6 * vel), v.glideSeconds);
            addImpulse (c, v.clickAmount, 1.0);
            addNoise (c, v.noiseAmount, v.noiseDecaySeconds, v.noiseLowHz, v.noiseHighHz * bright, 0.0);
            break;
        case SourceKind::hihat:
        {
            const int variant = hit.variant;
            // Variant 1 rings nine times as long as the plain hit; variant 2 is short and quiet,
            // with a noise burst in place of the impulse.
            const double decayScale = variant == 1 ? 9.0 : (variant == 2 ? 0.6 : 1.0);
            const double gain = variant == 2 ? 0.35 : 1.0;
            addModes (c, v.modes, gain, pitch, decayScale * decay, 0.0, 0.01);
            addNoise (c, v.noiseAmount * gain, v.noiseDecaySeconds * decayScale, v.noiseLowHz, v.noiseHighHz, 0.0);
            if (variant == 2)
                addNoise (c, 0.5, 0.006, 800.0, 5000.0, 0.0);
            else
                addImpulse (c, v.clickAmount, 1.0);
            break;
        }
        case SourceKind::ride:
        case SourceKind::crash:
        {
            const bool bell = hit.variant == 1;
            // A copy, since the voice is shared by all hits of the source.
            std::vector<Mode> modes = v.modes;
            if (bell)
                for (auto& m : modes)
                    if (m.hz > 500.0 && m.hz < 3000.0)
                        m.amplitude *= 3.0;
            addModes (c, modes, 1.0, pitch, decay, 0.0, 0.01);
            addImpulse (c, v.clickAmount, 1.0);
            addNoise (c, v.noiseAmount, v.noiseDecaySeconds, v.noiseLowHz, v.noiseHighHz, 0.0);
            addNoise (c, v.buzzAmount * (bell ? 0.5 : 1.0), v.buzzDecaySeconds * decay, v.buzzLowHz, v.buzzHighHz, v.attackSeconds);
            break;
        }
        case SourceKind::bongo:
        case SourceKind::conga:
        {
            const bool slap = hit.variant == 1;
            const bool mute = hit.variant == 2;
            addModes (c, v.modes, slap ? 0.6 : 1.0, pitch, decay * (slap ? 0.5 : (mute ? 0.3 : 1.0)), v.glide, v.glideSeconds);
            addNoise (c, v.noiseAmount * (slap ? 3.0 : 1.0), v.noiseDecaySeconds, v.noiseLowHz, v.noiseHighHz * bright, 0.0);
            break;
        }
        case SourceKind::cajon:
        {
            const bool slap = hit.variant == 1;
            addModes (c, v.modes, slap ? 0.3 : 1.0, pitch, decay * (slap ? 0.4 : 1.0), v.glide, v.glideSeconds);
            addNoise (c, v.noiseAmount * (slap ? 2.5 : 0.6), v.noiseDecaySeconds, v.noiseLowHz, v.noiseHighHz * bright, 0.0);
            addNoise (c, v.buzzAmount * (slap ? 1.0 : 0.5), v.buzzDecaySeconds, v.buzzLowHz, v.buzzHighHz, 0.0005);
            break;
        }
        case SourceKind::clave:
        case SourceKind::cowbell:
            addModes (c, v.modes, 1.0, pitch, decay, 0.0, 0.01);
            addImpulse (c, v.clickAmount, 1.0);
            addNoise (c, v.noiseAmount, v.noiseDecaySeconds, v.noiseLowHz, v.noiseHighHz, 0.0);
            break;
        case SourceKind::shaker:
            addNoise (c, v.noiseAmount, v.noiseDecaySeconds, v.noiseLowHz, v.noiseHighHz, v.attackSeconds * (1.2 - 0.4 * vel));
            break;
        case SourceKind::tambourine:
            addModes (c, v.modes, hit.variant == 1 ? 1.0 : 0.5, pitch, decay, 0.0, 0.01);
            if (hit.variant == 1)
                addModes (c, { { 320.0, 0.4, 0.03 } }, 1.0, pitch, 1.0, 0.0, 0.01);
            addNoise (c, v.noiseAmount, v.noiseDecaySeconds, v.noiseLowHz, v.noiseHighHz, hit.variant == 1 ? 0.0 : v.attackSeconds);
            addNoise (c, v.buzzAmount, v.buzzDecaySeconds, v.buzzLowHz, v.buzzHighHz, 0.001);
            break;
        case SourceKind::snaps:
            addModes (c, v.modes, 1.0, pitch, decay, 0.0, 0.01);
            addNoise (c, v.noiseAmount, v.noiseDecaySeconds, v.noiseLowHz, v.noiseHighHz, 0.0);
            break;
        case SourceKind::claps:
        {
            // Several hands a few milliseconds apart, then the room of the hands.
            const int bursts = random.integer (3, 4);
            int offset = 0;
            for (int i = 0; i < bursts && offset < length; ++i)
            {
                addNoise (c, v.noiseAmount * (i == bursts - 1 ? 1.0 : 0.7), 0.003, v.noiseLowHz, v.noiseHighHz, 0.0, offset);
                offset += (int) (random.range (0.006, 0.012) * sampleRate);
            }
            addNoise (c, v.buzzAmount, v.buzzDecaySeconds, v.buzzLowHz, v.buzzHighHz, 0.0, std::min (offset, length - 1));
            break;
        }
        case SourceKind::stringDry:
        {
            // Damping begins 0.15 s before the hit's end: a 1 s note at 48 kHz is damped from
            // sample 40800.
            const int noteEnd = (int) std::max (1.0, ((double) hit.lengthSeconds - 0.15) * sampleRate);
            int offset = 0;
            const int stagger = (int) (v.attackSeconds * sampleRate);
            for (int i = 0; i < hit.noteCount; ++i)
            {
                // Dividing by the square root of the note count keeps a chord about as loud as a
                // single note; four notes get 0.5, 0.46, 0.42 and 0.38.
                const double stringGain = (1.0 - 0.08 * i) / detSqrt ((double) std::max (1, hit.noteCount));
                addString (c, hit.notesHz[(std::size_t) i] * (1.0 + 0.001 * random.bipolar()), stringGain, offset, noteEnd);
                offset += (int) (stagger * random.range (0.6, 1.4));
            }
            break;
        }
        // Nothing is synthesised from hits here: SourceRenderer::render makes the speaker's signal
        // from the dry string.
        case SourceKind::ampSpeaker:
            break;
    }

    // Every hit ends with a short fade (a choked hat, a damped note).
    const int fade = std::min (length, (int) (releaseSeconds * sampleRate));
    result.resize ((std::size_t) length);
    for (int n = 0; n < length; ++n)
    {
        double g = 1.0;
        if (n >= length - fade)
            g = (double) (length - n) / fade;
        result[(std::size_t) n] = (float) (out[(std::size_t) n] * g);
    }
}

// Keeps references into the plan, so the plan must outlive the renderer and its sources must not
// be reallocated meanwhile.
SourceRenderer::SourceRenderer (const SessionPlan& planIn, int sourceIndex)
    : plan (planIn)
    , source (planIn.sources[(std::size_t) sourceIndex])
    , sampleRate (planIn.sampleRate)
{
    for (const auto& hit : source.hits)
        longestHit = std::max (longestHit, hitLengthSamples (source, hit, sampleRate));
    if (source.kind == SourceKind::ampSpeaker)
    {
        cabinet[0] = Biquad::highPass (source.voice.cabinetLowHz, 0.8, sampleRate);
        cabinet[1] = Biquad::lowPass (source.voice.cabinetHighHz, 0.9, sampleRate);
        cabinet[2] = Biquad::lowPass (source.voice.cabinetHighHz * 1.4, 0.6, sampleRate);
    }
}

void SourceRenderer::render (std::int64_t begin, int count, float* out, const float* dry)
{
    if (source.kind == SourceKind::ampSpeaker)
    {
        if (dry == nullptr)
            return;
        const double drive = source.voice.drive;
        // Makes an input of 1 come out as 1 for any drive above zero, while quiet input is lifted:
        // with a drive of 2, 0.1 becomes about 0.2.
        const double makeUp = 1.0 / detTanh (drive);
        for (int i = 0; i < count; ++i)
        {
            const double x = makeUp * detTanh (drive * dry[i]);
            out[i] += (float) (source.levelAt1m * cabinet[2].process (cabinet[1].process (cabinet[0].process (x))));
        }
        return;
    }
    const auto& hits = source.hits;
    // Hits must be sorted by sample, and blocks must come in increasing order because firstHit
    // never moves back. A hit is passed over for good once even the longest one starting there
    // would have ended: with longestHit at 48000, a block at 96000 drops hits at 48000 and
    // earlier.
    while (firstHit < hits.size() && hits[firstHit].sample + longestHit <= begin)
        ++firstHit;
    for (std::size_t h = firstHit; h < hits.size() && hits[h].sample < begin + count; ++h)
    {
        const auto start = hits[h].sample;
        const auto lengthSamples = hitLengthSamples (source, hits[h], sampleRate);
        if (start + lengthSamples <= begin)
            continue;
        renderHit (source, h, sampleRate, scratch);
        // A hit of 1000 samples at 8000, in a block that begins at 8192, adds its samples 192 to
        // 999 to the start of out.
        const auto from = std::max (begin, start);
        const auto to = std::min (begin + count, start + lengthSamples);
        for (auto n = from; n < to; ++n)
            out[n - begin] += scratch[(std::size_t) (n - start)];
    }
}

} // namespace kvn::tools::roomsim
