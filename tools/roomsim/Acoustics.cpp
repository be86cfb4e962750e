/*
 * Builds the impulse responses that carry a source's sound to a track, as FFT spectra of a fixed
 * partition size, and predicts when and with which polarity a drum first arrives. pairSpectrum
 * adds mirror-image reflections within imageRadius to the path found by directPath; tailSpectra
 * carries on from that radius with decaying noise, so both must agree on it and on
 * layout.bulkDelay, the sample that stands for time zero. Frequency dependence is held in
 * per-octave Bands, which BinBands spreads over FFT bins. drumArrival repeats the direct-path
 * gains of pairSpectrum and weighs them with the result of sourceBandEnergies, which has to come
 * from the same plan because both index by source.
 */
#include "roomsim/Acoustics.h"

#include "roomsim/Instruments.h"
#include "roomsim/RealFft.h"

#include <algorithm>
#include <cmath>

namespace kvn::tools::roomsim
{

namespace
{
// Air absorption in dB per metre at 20 degrees C and 50 % relative humidity.
constexpr Bands airDbPerMetre{ 0.0004, 0.001, 0.0019, 0.0035, 0.0085, 0.025, 0.085 };

// Losses of a path into a kick drum from outside (shell, heads), and of the
// beater's click through the resonant head.
constexpr Bands shellLossDb{ -2.0, -4.0, -8.0, -12.0, -16.0, -20.0, -24.0 };
constexpr Bands resonantHeadLossDb{ 0.0, -1.0, -2.0, -4.0, -6.0, -8.0, -10.0 };

// Length of the handover from images to tail. The images fade out with a cosine while the noise
// fades in with a sine over the same 8 ms, so the two powers add up to one. Changing only one side
// would leave a dip or a bump.
constexpr double imageFadeSeconds = 0.008;

struct PatternTable
{
    // The a in a + (1 - a) * cosine, per band: 1 is a pure omni, 0 a pure figure of eight.
    Bands omniPart;
    // Exponent for beamFactor, per band; 0 leaves the first-order pattern as it is.
    Bands beaming;
};

PatternTable patternTable (Pattern pattern)
{
    // Real capsules are more omnidirectional low down and narrow high up.
    switch (pattern)
    {
        case Pattern::omni:
            return { { 1, 1, 1, 1, 1, 1, 1 }, { 0, 0, 0, 0, 0.15, 0.5, 1.2 } };
        case Pattern::cardioid:
            return { { 0.62, 0.56, 0.52, 0.5, 0.5, 0.48, 0.45 }, { 0, 0, 0, 0, 0.1, 0.3, 0.6 } };
        case Pattern::supercardioid:
            // Below 0.5 the pattern turns negative at the rear: 0.37 gives 0.37 - 0.63 = -0.26
            // straight behind, an inverted lobe that arrivalPolarity has to see.
            return { { 0.48, 0.42, 0.38, 0.37, 0.37, 0.36, 0.34 }, { 0, 0, 0, 0, 0.1, 0.3, 0.6 } };
        case Pattern::hypercardioid:
            return { { 0.36, 0.3, 0.27, 0.25, 0.25, 0.25, 0.24 }, { 0, 0, 0, 0, 0.1, 0.3, 0.6 } };
        case Pattern::figure8:
            return { { 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0.1, 0.3, 0.6 } };
    }
    // Reached only by a value outside the enumerators; it acts as an omni without beaming.
    return { { 1, 1, 1, 1, 1, 1, 1 }, {} };
}

// Extra narrowing on top of the first-order pattern: 1 on axis, falling with the angle. With
// exponent 0.6, sound from the side (cosine 0) gets 0.5^0.6, about 0.66. The result stays
// positive, so the sign of a lobe comes from the pattern alone.
double beamFactor (Pattern pattern, double cosine, double exponent)
{
    if (exponent <= 0.0)
        return 1.0;
    // A figure of eight has two equal lobes, so the rear one must narrow like the front one
    // instead of being faded out.
    const double c = pattern == Pattern::figure8 ? std::abs (cosine) : cosine;
    return detPow (std::max (0.5 + 0.5 * c, 1e-6), exponent);
}

Bands airLossDbPerMetre (const Room& room)
{
    Bands result = airDbPerMetre;
    // Drier air absorbs more at high frequencies.
    const double dryness = 1.0 + 0.35 * (50.0 - room.humidityPercent) / 50.0;
    // The lowest four bands keep their table values. At 20 % humidity the upper ones grow by 1 +
    // 0.35 * 30 / 50 = 1.21; at 50 % the factor is 1.
    for (int b = 4; b < bandCount; ++b)
        result[(std::size_t) b] *= dryness;
    return result;
}

// Amplitude gain of a source towards the unit vector emission, which points away from the source.
// It depends on the direction only through its angle to source.facing, and diffuseWeight relies on
// that.
double radiationGain (const Source& source, Vec3 emission, int band)
{
    const auto b = (std::size_t) band;
    switch (source.radiation)
    {
        case Radiation::omni:
            return 1.0;
        case Radiation::upper:
        case Radiation::lower:
        {
            const double d = dot (emission, source.facing);
            if (d >= 0.0)
                return 1.0;
            // The loss in dB grows in proportion to the cosine behind the source and is complete
            // from d = -2/3 on; at d = -1/3 half of rearLossDb applies. Starting from 0 dB at d =
            // 0 avoids a step at the side.
            return dbToGain (source.rearLossDb[b] * std::min (1.0, -1.5 * d));
        }
        case Radiation::piston:
        {
            const double cosine = dot (emission, source.facing);
            const double ka = 2.0 * detPi * bandCentresHz[b] / 343.0 * source.pistonRadius;
            // The beam narrows with the square of ka, the piston's circumference in wavelengths,
            // until the cap is reached at ka = 10. At ka = 2 the exponent is 0.48, which leaves
            // 0.72 at the side.
            const double q = std::min (12.0, 0.12 * ka * ka);
            const double g = detPow (std::max (0.5 + 0.5 * cosine, 1e-9), q);
            // The power law would run to almost nothing behind the piston, so the rear loss serves
            // as a floor.
            return std::max (g, dbToGain (source.rearLossDb[b]));
        }
    }
    return 1.0;
}

/** Per FFT bin: the band below it and the weight of the band above (raised cosine on log frequency). */
struct BinBands
{
    std::vector<int> lower;
    std::vector<double> upperWeight;
    // Kept apart from the band weights: interpolate and weight do not include it, so callers have
    // to multiply it in themselves.
    std::vector<double> antiAlias;

    BinBands (int bins, double binHz, double sampleRate)
    {
        lower.resize ((std::size_t) bins);
        upperWeight.resize ((std::size_t) bins);
        antiAlias.resize ((std::size_t) bins);
        for (int k = 0; k < bins; ++k)
        {
            const double f = k * binHz;
            int b = 0;
            double u = 0.0;
            // From the top centre upwards there is no higher band to blend with, so the last band
            // applies alone; up to the lowest centre the first one does, through the initial
            // values.
            if (f >= bandCentresHz[bandCount - 1])
            {
                b = bandCount - 1;
            }
            else if (f > bandCentresHz[0])
            {
                // Position in octaves above the lowest centre, which works as a band index because
                // the centres are an octave apart.
                const double t = detLog (f / bandCentresHz[0]) / detLn2Hi;
                // The limit covers a quotient that rounds up just below the top centre; b + 1 must
                // remain a valid band.
                b = std::min ((int) t, bandCount - 2);
                const double s = detSin (0.5 * detPi * (t - b));
                // The sine squared and its complement add up to one. Midway between two centres
                // both weights are 0.5; a quarter of the way up, the higher band has 0.15.
                u = s * s;
            }
            lower[(std::size_t) k] = b;
            upperWeight[(std::size_t) k] = u;
            // Band limit: flat to 0.40 fs, raised-cosine to nothing at 0.47 fs,
            // which keeps every response compact in time.
            const double x = f / sampleRate;
            double aa = 1.0;
            if (x >= 0.47)
                aa = 0.0;
            else if (x > 0.40)
            {
                const double c = detCos (0.5 * detPi * (x - 0.40) / 0.07);
                aa = c * c;
            }
            antiAlias[(std::size_t) k] = aa;
        }
    }

    double interpolate (const Bands& values, int k) const
    {
        const int b = lower[(std::size_t) k];
        const double u = upperWeight[(std::size_t) k];
        // Reading b + 1 here would run past the end of the bands.
        if (b >= bandCount - 1)
            return values[(std::size_t) (bandCount - 1)];
        return values[(std::size_t) b] * (1.0 - u) + values[(std::size_t) (b + 1)] * u;
    }

    // Share of one band in bin k. At each bin the shares of all bands add up to one, so signals
    // filtered per band and then summed give back the full spectrum where their gains are equal.
    double weight (int band, int k) const
    {
        const int b = lower[(std::size_t) k];
        const double u = upperWeight[(std::size_t) k];
        if (band == b)
            return b >= bandCount - 1 ? 1.0 : 1.0 - u;
        if (band == b + 1)
            return u;
        return 0.0;
    }
};

/** Kaiser-windowed sinc (cut-off 0.45 fs) tabulated over fractional offsets. */
struct SincTable
{
    // Taps on either side of the arrival, so a kernel is 2 * half = 24 samples long.
    static constexpr int half = 12;
    static constexpr int steps = 512;
    std::vector<double> taps;

    SincTable()
    {
        // One row more than steps: the last row, for an offset of exactly 1, lets a reader blend
        // rows step and step + 1 up to the end.
        taps.resize ((std::size_t) ((steps + 1) * 2 * half));
        const double beta = 8.0;
        const double norm = detBesselI0 (beta);
        for (int s = 0; s <= steps; ++s)
        {
            const double frac = (double) s / steps;
            for (int j = 0; j < 2 * half; ++j)
            {
                // Distance of tap j from the wanted instant. Tap half - 1 lies on the whole sample
                // before it, and pairSpectrum places the kernel by the same rule.
                const double x = (double) (j - half + 1) - frac;
                const double r = x / half;
                double w = 0.0;
                // At the rim the window is zero, and the test also keeps the square root away from
                // negative arguments: with frac 0 the last tap has x = 12 and r = 1.
                if (std::abs (r) < 1.0)
                    w = detBesselI0 (beta * detSqrt (1.0 - r * r)) / norm;
                const double a = 0.9 * detPi * x;
                const double sinc = std::abs (x) < 1e-12 ? 1.0 : detSin (a) / a;
                // The factor 0.9 is twice the cut-off relative to fs, which brings the sum of the
                // taps close to one.
                taps[(std::size_t) (s * 2 * half + j)] = 0.9 * sinc * w;
            }
        }
    }

    static const SincTable& get()
    {
        // Built once at the first call and shared from then on; the language makes this
        // initialisation thread-safe.
        static const SincTable table;
        return table;
    }
};

double roomVolume (const Room& room)
{
    return room.size.x * room.size.y * room.size.z;
}

/** Turns an accumulated response spectrum into the convolution's partition spectrum. */
std::vector<float> finishResponse (std::vector<double>& spectrum, const EngineLayout& layout)
{
    // The transform is two partitions long, but only the first may hold response. The second half
    // stays zero so that convolving with a partition of signal does not wrap around.
    const int n = 2 * layout.partition;
    RealFft<double> fft (n);
    std::vector<double> response ((std::size_t) n);
    fft.inverse (spectrum.data(), response.data());
    const int fade = 256;
    std::vector<float> timeDomain ((std::size_t) n, 0.0f);
    for (int i = 0; i < layout.partition; ++i)
    {
        double w = 1.0;
        // Whatever still sounds at the end of the partition is faded out over its last 256
        // samples, because a hard cut would spread over the whole spectrum.
        if (i >= layout.partition - fade)
        {
            const double c = detCos (0.5 * detPi * (double) (i - (layout.partition - fade)) / fade);
            w = c * c;
        }
        timeDomain[(std::size_t) i] = (float) (response[(std::size_t) i] * w);
    }
    RealFft<float> floatFft (n);
    // Interleaved real and imaginary parts for partition + 1 bins, DC to Nyquist.
    std::vector<float> result ((std::size_t) (2 * (layout.partition + 1)));
    floatFft.forward (timeDomain.data(), result.data());
    return result;
}

// Mean squared pattern gain over all directions, per band. This is a power, so tailSpectra takes
// its root. A cardioid with a = 0.5 and no beaming gives 1/3.
Bands diffuseSensitivity (const Microphone& mic)
{
    Bands result{};
    const int steps = 128;
    for (int b = 0; b < bandCount; ++b)
    {
        double sum = 0.0;
        for (int i = 0; i < steps; ++i)
        {
            // Equal steps of the cosine cut a sphere into rings of equal area, so the plain mean
            // needs no weighting by angle.
            const double cosine = -1.0 + (i + 0.5) * 2.0 / steps;
            const double g = patternGain (mic, cosine, b);
            sum += g * g;
        }
        result[(std::size_t) b] = sum / steps;
    }
    return result;
}
} // namespace

// Metres per second from the room temperature; 20 degrees C gives about 343.2.
double speedOfSound (const Room& room)
{
    return 331.3 * detSqrt (1.0 + room.temperatureC / 273.15);
}

// Signed amplitude gain, 1 on axis and negative in a rear lobe. The cosine is taken between
// mic.aim and the direction from the capsule towards the sound, so a microphone pointed at its
// source has 1.
double patternGain (const Microphone& mic, double cosine, int band)
{
    const auto table = patternTable (mic.pattern);
    const double a = table.omniPart[(std::size_t) band];
    return (a + (1.0 - a) * cosine) * beamFactor (mic.pattern, cosine, table.beaming[(std::size_t) band]);
}

// Eyring's formula with air absorption, per band. A room of 5 x 4 x 3 m with 0.2 absorption
// throughout has V = 60 and S = 94, which gives 0.161 * 60 / 21.0, about 0.46 s before the air
// term.
Bands reverbTimes (const Room& room, double c)
{
    const auto& s = room.size;
    // Both walls of x, then of y, then of z: the order has to match room.absorption and the bounce
    // counts in pairSpectrum.
    const std::array<double, 6> areas{ s.y * s.z, s.y * s.z, s.x * s.z, s.x * s.z, s.x * s.y, s.x * s.y };
    double total = 0.0;
    for (auto a : areas)
        total += a;
    const auto air = airLossDbPerMetre (room);
    Bands result{};
    for (int b = 0; b < bandCount; ++b)
    {
        double absorbed = 0.0;
        for (int w = 0; w < 6; ++w)
            absorbed += areas[(std::size_t) w] * room.absorption[(std::size_t) w][(std::size_t) b];
        // The limits keep the logarithm finite for fully absorbing walls and the divisor above
        // zero for fully reflecting ones.
        const double mean = std::clamp (absorbed / total, 1e-4, 0.99);
        // Converts dB per metre to an exponential decay of intensity; 4.3429 is 10 / ln 10.
        const double airIntensity = air[(std::size_t) b] / 4.342944819;
        const double volume = roomVolume (room);
        result[(std::size_t) b] = 55.26 / c * volume / (-total * detLog (1.0 - mean) + 4.0 * airIntensity * volume);
    }
    return result;
}

double imageRadius (const SessionPlan& plan, const EngineLayout& layout)
{
    const double c = speedOfSound (plan.room);
    // Farthest path whose sound still arrives within the partition, with 700 samples and 6 ms kept
    // back at its end. finishResponse discards anything later.
    const double early = c * ((double) (layout.partition - layout.bulkDelay - 700) / plan.sampleRate - 0.006);
    // Mirror images fill space with an average of one per room volume, so a budget of N images
    // fills a sphere of volume N * V. For 1000 images of a 60 cubic metre room the radius is about
    // 24.3 m.
    const double budget = std::cbrt ((double) plan.room.imageBudget * 3.0 * roomVolume (plan.room) / (4.0 * detPi));
    // The floor of 1 m also catches a partition too short for reflections, where early turns
    // negative.
    return std::max (1.0, std::min (early, budget));
}

bool trackHears (const SessionPlan& plan, const Track& track, int sourceIndex)
{
    // A DI track hears its one source whether or not that source is acoustic, and nothing else.
    if (track.mic.diSource >= 0)
        return track.mic.diSource == sourceIndex;
    return plan.sources[(std::size_t) sourceIndex].acoustic;
}

// Geometry and losses of the unreflected sound. The time covers emission delay and travel alone:
// pairSpectrum adds the bulk delay, arrivalSamples the processing delay.
DirectPath directPath (const SessionPlan& plan, const Source& source, const Microphone& mic)
{
    Vec3 from = source.position;
    double emit = source.emitDelaySeconds;
    DirectPath path;
    if (mic.insideKick >= 0)
    {
        if (source.enclosure == mic.insideKick)
        {
            // Inside the drum its boom is the cavity's pressure, which starts at the batter head.
            from = source.interiorPosition;
            emit = 0.0;
        }
        else
        {
            path.lossDb = shellLossDb;
        }
    }
    else if (source.kind == SourceKind::kickBeater && dot (mic.position - source.position, source.facing) > 0.05)
    {
        // Applies once the microphone is more than 5 cm in front of the beater along its facing;
        // nearer or behind, the click reaches it without this loss.
        path.lossDb = resonantHeadLossDb;
    }
    const Vec3 d = mic.position - from;
    path.distance = length (d);
    path.seconds = emit + path.distance / speedOfSound (plan.room);
    path.emission = normalised (d);
    // Points from the capsule back to the source, the opposite of emission, so that its dot
    // product with mic.aim can go straight into patternGain.
    path.incidence = path.emission * -1.0;
    return path;
}

// Expected arrival in samples, fractional and without layout.bulkDelay.
double arrivalSamples (const SessionPlan& plan, const Track& track, int sourceIndex)
{
    if (track.mic.diSource >= 0)
        return track.mic.diLatencySeconds * plan.sampleRate;
    const auto& source = plan.sources[(std::size_t) sourceIndex];
    return directPath (plan, source, track.mic).seconds * plan.sampleRate + source.processingDelaySamples;
}

int arrivalPolarity (const SessionPlan& plan, const Track& track, int sourceIndex)
{
    // Wiring and the channel's flip are both signs, so two inversions cancel each other.
    int sign = track.mic.wiring * (track.chain.flip ? -1 : 1);
    if (track.mic.diSource >= 0)
        return sign;
    const auto& source = plan.sources[(std::size_t) sourceIndex];
    const auto path = directPath (plan, source, track.mic);
    // One middle band decides the sign. A source behind a figure of eight gives a negative value
    // and reverses the polarity; exactly zero counts as positive.
    const double lobe = patternGain (track.mic, dot (track.mic.aim, path.incidence), 3);
    return sign * source.sign * (lobe < 0.0 ? -1 : 1);
}

// Energy per band of each source, in the order of plan.sources. Sources without a drum name keep
// zeros, so the indices still match.
std::vector<Bands> sourceBandEnergies (const SessionPlan& plan)
{
    std::vector<Bands> result (plan.sources.size(), Bands{});
    for (std::size_t i = 0; i < plan.sources.size(); ++i)
    {
        const auto& source = plan.sources[i];
        if (source.drum.empty())
            continue;
        // One full-velocity plain stroke stands for the part's spectrum.
        Source typical = source;
        // The copy's hit list is replaced by a single default hit, so index 0 below is valid even
        // for a source that has no hits in the plan.
        typical.hits = { Hit{} };
        std::vector<float> samples;
        renderHit (typical, 0, plan.sampleRate, samples);
        int size = 1024;
        while (size < (int) samples.size())
            size *= 2;
        std::vector<double> frame ((std::size_t) size, 0.0), spectrum ((std::size_t) (size + 2));
        std::copy (samples.begin(), samples.end(), frame.begin());
        RealFft<double> fft (size);
        fft.forward (frame.data(), spectrum.data());
        const double binHz = plan.sampleRate / size;
        // Starts above DC, where the logarithm would be undefined.
        for (int k = 1; k <= size / 2; ++k)
        {
            const double f = k * binHz;
            // Octave bands around the centres; the outer two reach to DC and to Nyquist.
            int b = (int) std::floor (detLog (f / (bandCentresHz[0] * 0.7071067811865476)) / detLn2Hi);
            // Band edges lie a factor of root 2 from the centres: 1.5 times the lowest centre
            // gives log2(1.5 * 1.414) = 1.08 and so band 1. The clamp draws in the frequencies
            // outside the outer edges.
            b = std::clamp (b, 0, bandCount - 1);
            const double re = spectrum[(std::size_t) (2 * k)], im = spectrum[(std::size_t) (2 * k + 1)];
            result[i][(std::size_t) b] += re * re + im * im;
        }
    }
    return result;
}

// Finds which part of a drum this track hears first. The first loop estimates the energy each
// audible part delivers per band; the second takes the earliest arrival among parts that matter in
// a band that matters. A track that hears no part gets a default DrumArrival.
DrumArrival drumArrival (const SessionPlan& plan, const Track& track, const std::string& drum, const std::vector<Bands>& energies)
{
    const auto& mic = track.mic;
    const double c = speedOfSound (plan.room);
    const auto air = airLossDbPerMetre (plan.room);
    const auto table = patternTable (mic.pattern);
    std::vector<int> parts;
    std::vector<Bands> heard;
    Bands total{};
    for (int s = 0; s < (int) plan.sources.size(); ++s)
    {
        const auto& source = plan.sources[(std::size_t) s];
        if (source.drum != drum || !trackHears (plan, track, s))
            continue;
        const auto path = directPath (plan, source, mic);
        // Keeps the 1 / r gain finite for a capsule placed on the source; pairSpectrum uses the
        // same 5 mm.
        const double r = std::max (path.distance, 0.005);
        const double cosine = dot (mic.aim, path.incidence);
        Bands e{};
        for (int b = 0; b < bandCount; ++b)
        {
            const auto i = (std::size_t) b;
            const double f = bandCentresHz[i];
            const double a = table.omniPart[i];
            // The capsule as the direct path renders it, proximity effect included.
            double re = a + (1.0 - a) * cosine, im = 0.0;
            if (mic.proximity && mic.pattern != Pattern::omni)
            {
                const double epsilon = 0.25;
                const double kr = 2.0 * detPi * f / c * r;
                const double denom = kr * kr + epsilon * epsilon;
                re += (1.0 - a) * cosine * epsilon / denom;
                im -= (1.0 - a) * cosine * kr / denom;
            }
            double g = radiationGain (source, path.emission, b) * dbToGain (-air[i] * r + path.lossDb[i] + mic.voicingDb[i]) / r
                       * beamFactor (mic.pattern, cosine, table.beaming[i]);
            // Second-order high-passes: the capsule's own roll-off and the track's filter.
            for (const double corner : { mic.diSource < 0 ? mic.lowCutHz : 0.0, track.chain.highPassHz, track.chain.acCouplingHz })
                if (corner > 0.0)
                {
                    // With x as the squared frequency ratio this is a second-order slope: 0.707 at
                    // the corner, and x = 0.25 or about -12 dB an octave below. A corner of zero
                    // means no filter.
                    const double x = (f / corner) * (f / corner);
                    g *= x / detSqrt (1.0 + x * x);
                }
            e[i] = energies[(std::size_t) s][i] * g * g * (re * re + im * im);
            total[i] += e[i];
        }
        parts.push_back (s);
        heard.push_back (e);
    }
    DrumArrival result;
    if (parts.empty())
        return result;
    // A part counts where it carries its drum's sound in some band the track hears the drum in: the
    // beater's click owns the high bands of a kick even where the boom holds most of the energy,
    // and it is the kick's first sound there.
    const double loudestBand = *std::max_element (total.begin(), total.end());
    for (int b = 0; b < bandCount; ++b)
    {
        const auto i = (std::size_t) b;
        // The energies are powers while dbToGain yields amplitudes, hence the squared factor: a
        // window of 20 dB would be 0.1 * 0.1 = 0.01.
        if (total[i] < loudestBand * dbToGain (-drumBandWindowDb) * dbToGain (-drumBandWindowDb))
            continue;
        double strongest = 0.0;
        for (const auto& e : heard)
            strongest = std::max (strongest, e[i]);
        for (std::size_t p = 0; p < parts.size(); ++p)
        {
            // The second condition keeps the strongest part in the running whatever the window is.
            if (heard[p][i] < strongest * dbToGain (-drumPartWindowDb) * dbToGain (-drumPartWindowDb) && heard[p][i] != strongest)
                continue;
            const double t = arrivalSamples (plan, track, parts[p]);
            // A negative part means that none has been chosen yet. On equal times the part found
            // first stays.
            if (result.part < 0 || t < result.samples)
            {
                result.samples = t;
                result.part = parts[p];
                result.polarity = arrivalPolarity (plan, track, parts[p]);
            }
        }
    }
    return result;
}

// Root mean square of the radiation gain over all directions, judged in one middle band; an omni
// source gives 1. tailSpectra takes no source, so this weight is not contained in its result.
double diffuseWeight (const Source& source)
{
    const int steps = 128;
    double sum = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        const double cosine = -1.0 + (i + 0.5) * 2.0 / steps;
        const double sine = detSqrt (1.0 - cosine * cosine);
        // Any direction at that angle from the facing axis.
        Vec3 side = std::abs (source.facing.z) < 0.9 ? Vec3{ 0, 0, 1 } : Vec3{ 1, 0, 0 };
        // Removes the component along the facing axis, leaving a unit vector at right angles to
        // it. The starting axis changes when facing is close to z, since the remainder would
        // otherwise be almost zero.
        side = normalised (side - source.facing * dot (side, source.facing));
        const Vec3 direction = source.facing * cosine + side * sine;
        const double g = radiationGain (source, direction, 3);
        sum += g * g;
    }
    return detSqrt (sum / steps);
}

// Amplitude factor for the reverberant tail; inside a kick drum 12 dB less of it, about a quarter,
// is picked up.
double tailScale (const SessionPlan&, const Track& track)
{
    return track.mic.insideKick >= 0 ? dbToGain (-12.0) : 1.0;
}

// Spectrum of one partition for a source and a track, or an empty vector if the track does not
// hear the source. Wiring, flip and source.sign are not applied here; arrivalPolarity reports
// them.
std::vector<float> pairSpectrum (const SessionPlan& plan, int sourceIndex, int trackIndex, const EngineLayout& layout)
{
    const auto& track = plan.tracks[(std::size_t) trackIndex];
    if (!trackHears (plan, track, sourceIndex))
        return {};
    const auto& source = plan.sources[(std::size_t) sourceIndex];
    const auto& mic = track.mic;
    const int n = 2 * layout.partition;
    const int bins = layout.partition + 1;
    const double fs = plan.sampleRate;
    const double binHz = fs / n;
    const BinBands bands (bins, binHz, fs);
    std::vector<double> spectrum ((std::size_t) (2 * bins), 0.0);

    if (mic.diSource >= 0)
    {
        // A direct line has no room, so its response is a pure delay: unit magnitude with a phase
        // falling linearly, shaped only by the band limit.
        const double delay = layout.bulkDelay + mic.diLatencySeconds * fs;
        for (int k = 0; k < bins; ++k)
        {
            double s = 0.0, c = 0.0;
            detSinCos (-2.0 * detPi * k * delay / n, s, c);
            const double aa = bands.antiAlias[(std::size_t) k];
            spectrum[(std::size_t) (2 * k)] = aa * c;
            spectrum[(std::size_t) (2 * k + 1)] = aa * s;
        }
        return finishResponse (spectrum, layout);
    }

    const double c = speedOfSound (plan.room);
    const auto air = airLossDbPerMetre (plan.room);
    const auto table = patternTable (mic.pattern);

    // Direct path, synthesised bin by bin: an exact fractional delay, and the
    // capsule's proximity effect as the complex gradient term it is.
    {
        const auto path = directPath (plan, source, mic);
        const double r = std::max (path.distance, 0.005);
        const double cosine = dot (mic.aim, path.incidence);
        Bands magnitude{}, beam{};
        for (int b = 0; b < bandCount; ++b)
        {
            const auto i = (std::size_t) b;
            magnitude[i] = radiationGain (source, path.emission, b) * dbToGain (-air[i] * r + path.lossDb[i] + mic.voicingDb[i]);
            beam[i] = beamFactor (mic.pattern, cosine, table.beaming[i]);
        }
        // The bulk delay also leaves room before the arrival, because a band-limited pulse at a
        // fractional position rings on both sides of it.
        const double delay = layout.bulkDelay + path.seconds * fs;
        // The rise of the gradient part is bounded as the capsule's own low cut bounds it.
        const double epsilon = 0.25;
        for (int k = 0; k < bins; ++k)
        {
            const double f = k * binHz;
            const double a = bands.interpolate (table.omniPart, k);
            const double g = bands.interpolate (magnitude, k) * bands.interpolate (beam, k) * bands.antiAlias[(std::size_t) k] / r;
            double re = a + (1.0 - a) * cosine;
            double im = 0.0;
            if (mic.proximity && mic.pattern != Pattern::omni)
            {
                // (1 - a) cos * 1 / (j k r + epsilon)
                const double kr = 2.0 * detPi * f / c * r;
                const double denom = kr * kr + epsilon * epsilon;
                const double gradient = (1.0 - a) * cosine;
                re += gradient * epsilon / denom;
                im += gradient * -kr / denom;
            }
            double s = 0.0, co = 0.0;
            detSinCos (-2.0 * detPi * k * delay / n, s, co);
            // Complex product of the capsule's response and the delay's phase. At Nyquist the band
            // limit is zero, so no imaginary part is left there.
            spectrum[(std::size_t) (2 * k)] = g * (re * co - im * s);
            spectrum[(std::size_t) (2 * k + 1)] = g * (re * s + im * co);
        }
    }

    if (plan.room.reflections)
    {
        const auto& room = plan.room;
        const double radius = imageRadius (plan, layout);
        const double fadeStart = radius - c * imageFadeSeconds;
        // One time signal per band, since walls, air and pattern weigh each band differently. They
        // are joined by the band weights after the transform.
        std::vector<std::vector<double>> bandBuffers ((std::size_t) bandCount, std::vector<double> ((std::size_t) n, 0.0));
        Bands beta{};
        std::array<Bands, 6> wallBeta{};
        // Absorption is a share of energy, so the amplitude left after a bounce is its root: 0.19
        // absorbed leaves 0.9.
        for (int w = 0; w < 6; ++w)
            for (int b = 0; b < bandCount; ++b)
                wallBeta[(std::size_t) w][(std::size_t) b] = detSqrt (1.0 - room.absorption[(std::size_t) w][(std::size_t) b]);
        const Vec3 s = source.position;
        const Vec3 m = mic.position;
        const Vec3 size = room.size;
        const auto& sinc = SincTable::get();
        // Images repeat every two room lengths along an axis. The extra 2 covers the truncation
        // and the offsets of source and microphone; the radius tests drop the surplus.
        const int nx = (int) (radius / (2.0 * size.x)) + 2;
        const int ny = (int) (radius / (2.0 * size.y)) + 2;
        const int nz = (int) (radius / (2.0 * size.z)) + 2;
        std::array<double, SincTable::half * 2> kernel{};
        // Reflections reach a microphone inside the kick from outside, so they pay the shell loss
        // even when the drum itself is the source.
        const double interiorLoss = mic.insideKick >= 0 ? 1.0 : 0.0;

        for (int ix = -nx; ix <= nx; ++ix)
            for (int qx = 0; qx < 2; ++qx)
            {
                // The room spans 0 to size. With size.x = 5 and s.x = 1, the mirrored image lies
                // at -1 for ix = 0 and at 9 for ix = 1, the reflections in the near and the far
                // wall.
                const double x = (qx ? -s.x : s.x) + 2.0 * ix * size.x;
                const double dx = m.x - x;
                if (std::abs (dx) > radius)
                    continue;
                for (int iy = -ny; iy <= ny; ++iy)
                    for (int qy = 0; qy < 2; ++qy)
                    {
                        const double y = (qy ? -s.y : s.y) + 2.0 * iy * size.y;
                        const double dy = m.y - y;
                        if (dx * dx + dy * dy > radius * radius)
                            continue;
                        for (int iz = -nz; iz <= nz; ++iz)
                            for (int qz = 0; qz < 2; ++qz)
                            {
                                // The unshifted, unmirrored image is the direct path, which is
                                // already in the spectrum; adding it again would double it.
                                if (ix == 0 && iy == 0 && iz == 0 && qx == 0 && qy == 0 && qz == 0)
                                    continue;
                                const double z = (qz ? -s.z : s.z) + 2.0 * iz * size.z;
                                const double dz = m.z - z;
                                const double r2 = dx * dx + dy * dy + dz * dz;
                                if (r2 > radius * radius)
                                    continue;
                                const double r = detSqrt (r2);
                                const Vec3 toMic{ dx / r, dy / r, dz / r };
                                // Each reflection in an axis mirrors that component of the emission.
                                const Vec3 emission{ qx ? -toMic.x : toMic.x, qy ? -toMic.y : toMic.y, qz ? -toMic.z : toMic.z };
                                const double cosine = -dot (mic.aim, toMic);
                                // A reflection leaves the beater the way its direct path would: one that
                                // sets off forward crosses the resonant head first.
                                const bool throughHead =
                                    source.kind == SourceKind::kickBeater && mic.insideKick < 0 && dot (emission, source.facing) * r > 0.05;
                                // Bounces per wall, low wall before high wall on each axis. The
                                // image at -1 (ix 0, qx 1) counts 1 and 0, the one at 9 (ix 1, qx
                                // 1) counts 0 and 1.
                                const std::array<int, 6> counts{ std::abs (ix - qx), std::abs (ix),      std::abs (iy - qy),
                                                                 std::abs (iy),      std::abs (iz - qz), std::abs (iz) };
                                double fade = 1.0;
                                if (r > fadeStart)
                                    fade = detCos (0.5 * detPi * (r - fadeStart) / (radius - fadeStart));
                                const double t = layout.bulkDelay + (source.emitDelaySeconds + r / c) * fs;
                                const auto n0 = (int) std::floor (t);
                                const double frac = t - n0;
                                // Blends the two nearest table rows: frac 0.3 gives pos 153.6, so
                                // row 153 gets 0.4 and row 154 gets 0.6. The limit on step keeps
                                // step + 1 inside the table.
                                const double pos = frac * SincTable::steps;
                                const int step = std::min ((int) pos, SincTable::steps - 1);
                                const double w = pos - step;
                                for (int j = 0; j < 2 * SincTable::half; ++j)
                                    kernel[(std::size_t) j] = sinc.taps[(std::size_t) (step * 2 * SincTable::half + j)] * (1.0 - w)
                                                              + sinc.taps[(std::size_t) ((step + 1) * 2 * SincTable::half + j)] * w;
                                // Puts tap half - 1 on sample n0, as the table was laid out. A
                                // kernel that does not fit whole into the buffer is left out, so
                                // the writes below stay in bounds.
                                const int first = n0 - SincTable::half + 1;
                                if (first < 0 || first + 2 * SincTable::half > n)
                                    continue;
                                for (int b = 0; b < bandCount; ++b)
                                {
                                    const auto bi = (std::size_t) b;
                                    double g = fade / r;
                                    for (int wall = 0; wall < 6; ++wall)
                                        for (int count = 0; count < counts[(std::size_t) wall]; ++count)
                                            g *= wallBeta[(std::size_t) wall][bi];
                                    // patternGain keeps its sign, so a reflection arriving in a
                                    // rear lobe is added inverted.
                                    g *= radiationGain (source, emission, b) * patternGain (mic, cosine, b);
                                    g *= dbToGain (-air[bi] * r + mic.voicingDb[bi] + interiorLoss * shellLossDb[bi]
                                                   + (throughHead ? resonantHeadLossDb[bi] : 0.0));
                                    double* out = bandBuffers[bi].data() + first;
                                    for (int j = 0; j < 2 * SincTable::half; ++j)
                                        out[j] += g * kernel[(std::size_t) j];
                                }
                            }
                    }
            }
        (void) beta;

        RealFft<double> fft (n);
        std::vector<double> bandSpectrum ((std::size_t) (2 * bins));
        for (int b = 0; b < bandCount; ++b)
        {
            fft.forward (bandBuffers[(std::size_t) b].data(), bandSpectrum.data());
            for (int k = 0; k < bins; ++k)
            {
                // Each bin takes from at most two neighbouring bands, and the sum goes on top of
                // the direct path already held in spectrum.
                const double w = bands.weight (b, k) * bands.antiAlias[(std::size_t) k];
                if (w == 0.0)
                    continue;
                spectrum[(std::size_t) (2 * k)] += w * bandSpectrum[(std::size_t) (2 * k)];
                spectrum[(std::size_t) (2 * k + 1)] += w * bandSpectrum[(std::size_t) (2 * k + 1)];
            }
        }
    }
    return finishResponse (spectrum, layout);
}

// Late reverberation for one track as spectra of successive partitions, the first starting at
// sample zero. The result is empty for a DI track or with the tail switched off.
std::vector<std::vector<float>> tailSpectra (const SessionPlan& plan, int trackIndex, const EngineLayout& layout)
{
    const auto& track = plan.tracks[(std::size_t) trackIndex];
    if (track.mic.diSource >= 0 || !plan.room.diffuseTail)
        return {};
    const double fs = plan.sampleRate;
    const double c = speedOfSound (plan.room);
    const auto rt = reverbTimes (plan.room, c);
    // Must be the radius pairSpectrum used, or there would be a gap or an overlap between images
    // and noise. Without reflections the tail fades in from 2 ms and is complete at 10 ms.
    const double radius = plan.room.reflections ? imageRadius (plan, layout) : c * 0.01;
    const double fadeIn = radius / c - imageFadeSeconds;
    double longest = 0.0;
    for (auto t : rt)
        longest = std::max (longest, t);
    // Lasts until the slowest band has fallen by 70 dB, but 4 s at most; a decay time of 0.6 s
    // adds 0.7 s to the start.
    const double end = std::min (4.0, radius / c + longest * 70.0 / 60.0);
    const int lengthSamples = layout.bulkDelay + (int) std::ceil (end * fs);
    const int parts = (lengthSamples + layout.partition - 1) / layout.partition;
    const int total = parts * layout.partition;
    int m = 1;
    while (m < total)
        m <<= 1;
    // Filtering by bin weights spreads energy to both sides and wraps around the transform. The
    // doubled length gives that spill a place beyond the samples read out.
    m *= 2;

    const auto sensitivity = diffuseSensitivity (track.mic);
    // Image power per sample: a shell of radius r holds images in proportion to r squared and each
    // one arrives with 1 / r squared, so the distance cancels. With 343 m/s, 60 cubic metres and
    // 48 kHz this is about 0.0015.
    const double density = 4.0 * detPi * c / (roomVolume (plan.room) * fs);
    const double scale = tailScale (plan, track);
    // The track index is part of the seed, so tracks draw from differently seeded generators while
    // the same plan repeats its result.
    Random random (mixSeed (plan.seed, 0x7a11ull + (std::uint64_t) trackIndex));
    std::vector<double> noise ((std::size_t) total);
    // One noise signal feeds all bands. Their shares then add coherently where bands overlap,
    // which separate noises would not do.
    for (auto& v : noise)
        v = random.gaussian();

    RealFft<double> fft (m);
    const int bins = m / 2 + 1;
    const BinBands bands (bins, fs / m, fs);
    std::vector<double> sum ((std::size_t) (2 * bins), 0.0), buffer ((std::size_t) m), spectrum ((std::size_t) (2 * bins));
    for (int b = 0; b < bandCount; ++b)
    {
        const auto bi = (std::size_t) b;
        const double amplitude = detSqrt (density * sensitivity[bi]) * dbToGain (track.mic.voicingDb[bi]) * scale;
        // 6.9078 is ln 1000, an amplitude drop of 60 dB over the band's decay time, here split
        // into a factor per sample.
        const double perSample = detExp (-6.907755279 / (rt[bi] * fs));
        std::fill (buffer.begin(), buffer.end(), 0.0);
        const int start = std::max (0, layout.bulkDelay + (int) std::floor (fadeIn * fs));
        // Decay is counted from bulkDelay, the moment of emission, so the envelope enters the loop
        // with what has already been lost by the start sample.
        double envelope = amplitude * detExp (-6.907755279 * ((double) (start - layout.bulkDelay) / fs) / rt[bi]);
        for (int i = start; i < total; ++i)
        {
            const double t = (double) (i - layout.bulkDelay) / fs;
            double ramp = 1.0;
            if (t < fadeIn + imageFadeSeconds)
                ramp = detSin (0.5 * detPi * std::max (0.0, t - fadeIn) / imageFadeSeconds);
            buffer[(std::size_t) i] = noise[(std::size_t) i] * envelope * ramp;
            envelope *= perSample;
        }
        fft.forward (buffer.data(), spectrum.data());
        for (int k = 0; k < bins; ++k)
        {
            const double w = bands.weight (b, k) * bands.antiAlias[(std::size_t) k];
            sum[(std::size_t) (2 * k)] += w * spectrum[(std::size_t) (2 * k)];
            sum[(std::size_t) (2 * k + 1)] += w * spectrum[(std::size_t) (2 * k + 1)];
        }
    }
    // A reverberant field has no DC and builds up only above the room's lowest axial mode.
    const double lowestModeHz = c / (2.0 * std::max ({ plan.room.size.x, plan.room.size.y, plan.room.size.z }));
    for (int k = 0; k < bins; ++k)
    {
        const double x = (k * fs / m / lowestModeHz) * (k * fs / m / lowestModeHz);
        // Same second-order slope as in drumArrival: zero at DC, 0.707 at the lowest mode and
        // close to one well above it.
        const double w = x / detSqrt (1.0 + x * x);
        sum[(std::size_t) (2 * k)] *= w;
        sum[(std::size_t) (2 * k + 1)] *= w;
    }
    fft.inverse (sum.data(), buffer.data());

    std::vector<std::vector<float>> result;
    RealFft<float> partFft (2 * layout.partition);
    std::vector<float> part ((std::size_t) (2 * layout.partition));
    for (int p = 0; p < parts; ++p)
    {
        // The second half of the block has to stay zero, as in finishResponse, so that partitions
        // can be convolved without wrapping.
        std::fill (part.begin(), part.end(), 0.0f);
        for (int i = 0; i < layout.partition; ++i)
            part[(std::size_t) i] = (float) buffer[(std::size_t) (p * layout.partition + i)];
        std::vector<float> s ((std::size_t) (2 * (layout.partition + 1)));
        partFft.forward (part.data(), s.data());
        result.push_back (std::move (s));
    }
    return result;
}

} // namespace kvn::tools::roomsim
