#pragma once

// A host-simulated document with the engine's records filled by hand as the
// regrouping would leave them, and an offline render of an object the way the
// playback renderer applies its parameters (delay, polarity, phase filter).

#include "../../platform/ara/TestPlugIn.h"
#include "dsp/Fft.h"
#include "dsp/PhaseFir.h"
#include "dsp/PhaseMeasure.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/grouping/GroupSum.h"
#include "engine/phase/SpectralPhaseStage.h"
#include "platform/ara/host/AraHost.h"
#include "shell/Language.h"
#include "shell/TemporaryAppData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace kvn::testing
{

/** Test signals. */
struct PhaseSignals
{
    /** White noise from a seed. */
    static std::vector<float> noise (int n, int seed, float level = 0.25f)
    {
        juce::Random random (seed);
        std::vector<float> s ((size_t) n);
        for (auto& x : s)
            x = level * (2.0f * random.nextFloat() - 1.0f);
        return s;
    }

    /** The signal through second-order all-pass sections at the given
        frequencies (Q 0.7): the level stays, the phase turns by up to 360
        degrees per section around its frequency. */
    static std::vector<float> allPass (std::vector<float> s, double rate, std::initializer_list<double> frequencies)
    {
        for (const double f : frequencies)
        {
            const double w = 2.0 * std::numbers::pi * f / rate;
            const double alpha = std::sin (w) / (2.0 * 0.7);
            const double a0 = 1.0 + alpha;
            const double b0 = (1.0 - alpha) / a0, b1 = -2.0 * std::cos (w) / a0, b2 = 1.0;
            const double a1 = b1, a2 = b0;
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (auto& v : s)
            {
                const double x = v;
                const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                v = (float) y;
            }
        }
        return s;
    }

    /** The signal d samples later (whole samples), zeros before. */
    static std::vector<float> delayed (const std::vector<float>& s, int d)
    {
        std::vector<float> out (s.size(), 0.0f);
        for (size_t i = (size_t) d; i < s.size(); ++i)
            out[i] = s[i - (size_t) d];
        return out;
    }
};

/** How often `what` occurs in `text`. */
inline std::size_t countOf (const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find (what); at != std::string::npos; at = text.find (what, at + 1))
        ++n;
    return n;
}

/** The filter applied as the renderer applies it, y[n] = sum_j taps[j] * x[n + 1024 - j]
    (time 0 at the centre tap), by overlap-add over 8192-point transforms. */
inline std::vector<float> applyPhaseFir (const PhaseFir& fir, const std::vector<float>& x)
{
    constexpr int size = 8192;
    const int taps = (int) fir.taps.size();
    const int hop = size - taps + 1;
    std::vector<std::complex<double>> h ((size_t) size);
    for (int j = 0; j < taps; ++j)
        h[(size_t) j] = fir.taps[(size_t) j];
    fftInPlace (h, false);

    std::vector<double> full (x.size() + (size_t) taps, 0.0);
    std::vector<std::complex<double>> block ((size_t) size);
    for (size_t start = 0; start < x.size(); start += (size_t) hop)
    {
        std::fill (block.begin(), block.end(), std::complex<double>());
        for (int i = 0; i < hop && start + (size_t) i < x.size(); ++i)
            block[(size_t) i] = x[start + (size_t) i];
        fftInPlace (block, false);
        for (int k = 0; k < size; ++k)
            block[(size_t) k] *= h[(size_t) k];
        fftInPlace (block, true);
        for (int i = 0; i < size && start + (size_t) i < full.size(); ++i)
            full[start + (size_t) i] += block[(size_t) i].real() / size;
    }
    std::vector<float> y (x.size());
    for (size_t n = 0; n < x.size(); ++n)
        y[n] = (float) full[n + (size_t) PhaseFir::centreTap];
    return y;
}

struct PhaseStageFixture : TemporaryAppData
{
    PhaseStageFixture()
    {
        EXPECT_TRUE (host.createDocumentController());
        installSpectralPhaseStage (engine.services);
        engine.services.getRegionRenderParams = [this] (AlignmentEngine&, ara::ARAPlaybackRegion* region, RegionRenderParams& out)
        { return renderParamsOf (region, out); };
    }

    ~PhaseStageFixture() override
    {
        englishUi = wasEnglish;
        host.teardown();
    }

    /** A track of group 0 as the regrouping leaves it. */
    ara::ARARegionSequence* addTrack (const juce::String& name, bool reference, double rate = 48000.0)
    {
        const int id = host.addTrack (name);
        auto* track = host.getPlugInTrack (id);
        hostTrackIds[track] = id;
        const juce::ScopedLock lock (engine.mainLock);
        auto& t = engine.tracks[track];
        t.name = name;
        t.sampleRate = rate;
        t.alignment.group = 0;
        t.alignment.inGroup = true;
        t.alignment.isReference = reference;
        t.shiftMeasured = !reference;
        return track;
    }

    /** A reference track playing `signal` and five microphones each hearing
        it through an all-pass of its own (200 Hz up in steps of 100 Hz),
        10 samples late and one more for each, with object delays 10 to 14:
        five objects for the stage to correct. */
    std::vector<ara::ARAPlaybackRegion*> addReferenceAndFiveAllPassMicrophones (const std::vector<float>& signal, double rate)
    {
        addObject (addTrack ("Ref", true), { signal }, rate);
        std::vector<ara::ARAPlaybackRegion*> others;
        for (int i = 0; i < 5; ++i)
            others.push_back (addObject (addTrack ("Mic " + juce::String (i), false),
                                         { PhaseSignals::delayed (PhaseSignals::allPass (signal, rate, { 200.0 + 100.0 * i }), 10 + i) }, rate,
                                         10.0 + i));
        return others;
    }

    /** An object of its own audio file (channels as given), at `position`
        on the timeline, with the object delay the regrouping gave it. */
    ara::ARAPlaybackRegion* addObject (ara::ARARegionSequence* track, const std::vector<std::vector<float>>& channels, double rate,
                                       double delay = 0.0, std::int64_t position = 0, std::int64_t fileStart = 0)
    {
        const int n = (int) channels.front().size();
        juce::AudioBuffer<float> buffer ((int) channels.size(), n);
        for (int c = 0; c < (int) channels.size(); ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, channels[(size_t) c][(size_t) i]);
        const auto name = juce::String ("file") + juce::String (++sourceCount);
        const int sourceId = host.addAudioSource (name, std::move (buffer), rate, name);
        const auto length = (std::int64_t) n - fileStart;
        const int regionId = host.addPlaybackRegion (host.addAudioModification (sourceId), hostTrackIds[track],
                                                     { position / rate, length / rate, fileStart / rate }, name);
        auto* region = host.getPlugInRegion (regionId);
        regionSources[region] = sourceId;

        const juce::ScopedLock lock (engine.mainLock);
        auto& o = engine.objects[region];
        o.sourceId = name;
        o.name = name;
        o.region = region;
        o.audioSource = host.getPlugInSource (sourceId);
        o.track = track;
        o.position = position;
        o.length = length;
        o.fileStart = fileStart;
        o.fileEnd = n;
        o.sampleRate = rate;
        o.channels = (int) channels.size();
        o.loaded = true;
        o.contentKey = 1000u + (std::uint64_t) sourceCount;
        o.hasObjectDelay = delay != 0.0;
        o.objectDelay = delay;
        o.objectPolarity = 1;
        o.refResult.frames = 10;
        o.refResult.similarity = 0.8;
        return region;
    }

    /** A second region of the same file as `of`, on the same track. */
    ara::ARAPlaybackRegion* addPiece (ara::ARAPlaybackRegion* of, const juce::String& name, std::int64_t position, std::int64_t fileStart,
                                      std::int64_t length, double delay)
    {
        const int sourceId = regionSources.at (of);
        const auto first = object (of);
        const double rate = first.sampleRate;
        const int regionId = host.addPlaybackRegion (host.addAudioModification (sourceId), hostTrackIds[first.track],
                                                     { position / rate, length / rate, fileStart / rate }, name);
        auto* region = host.getPlugInRegion (regionId);
        regionSources[region] = sourceId;

        const juce::ScopedLock lock (engine.mainLock);
        auto& o = engine.objects[region];
        o = first;
        o.name = name;
        o.region = region;
        o.position = position;
        o.fileStart = fileStart;
        o.fileEnd = fileStart + length;
        o.length = length;
        o.contentKey = 5000u + (std::uint64_t) regionId;
        o.hasObjectDelay = delay != 0.0;
        o.objectDelay = delay;
        return region;
    }

    SourceRecord& object (ara::ARAPlaybackRegion* region) { return engine.objects.at (region); }
    TrackState& track (ara::ARARegionSequence* t) { return engine.tracks.at (t); }

    /** What the renderer takes from the records for a group member's
        channel 0 and 1: the trim (or the filters' trim), the object delay
        plus the spectral delay that goes with the filters, the left/right
        shift of an aligned stereo object, and the filters. */
    bool renderParamsOf (ara::ARAPlaybackRegion* region, RegionRenderParams& out)
    {
        const juce::ScopedLock lock (engine.mainLock);
        const auto o = engine.objects.find (region);
        if (o == engine.objects.end())
            return false;
        const auto& s = o->second;
        const auto& t = engine.tracks.at (s.track);
        out = {};
        if (t.alignment.inGroup && t.alignment.isReference)
            return true;
        double shift = s.ownTrim ? s.trim : t.settings.manualTrim;
        const bool hasFilter = !t.settings.bypass && !t.settings.spectrumOff && (s.fir0 != nullptr || s.fir1 != nullptr);
        if (hasFilter && s.useSpectralDelay)
            shift = s.spectralDelay;
        double d = -shift;
        if (s.hasObjectDelay && t.shiftMeasured)
            d -= s.objectDelay + (hasFilter ? s.spectralDelayAdd : 0.0);
        out.delay0 = out.delay1 = d;
        out.polarity0 = out.polarity1 = s.objectPolarity;
        // An aligned stereo object: one channel moved onto the other.
        if (!t.settings.bypass && t.settings.alignLR && s.channels == 2 && s.lrState == 3)
        {
            const int lrSign = s.lrResult.polarity < 0 ? -1 : 1;
            if (t.lrReferenceChannel == 1)
            {
                out.delay1 = d - s.lrResult.lag;
                out.polarity1 *= lrSign;
            }
            else
            {
                out.delay0 = d + s.lrResult.lag;
                out.polarity0 *= lrSign;
            }
        }
        if (hasFilter)
        {
            out.fir0 = s.fir0;
            out.fir1 = s.fir1;
        }
        return true;
    }

    /** Channel c of the object as the renderer plays it over the object's
        span of the timeline: read `-delay` samples later through the
        windowed-sinc delay, times the polarity, then through the channel's filter. */
    std::vector<float> render (ara::ARAPlaybackRegion* region, int c)
    {
        RegionRenderParams p;
        EXPECT_TRUE (renderParamsOf (region, p));
        const auto& o = object (region);
        const auto& samples = host.getSourceSamples (regionSources.at (region));
        const double delay = c == 0 ? p.delay0 : p.delay1;
        const auto kernel = makeFractionalDelayKernel (-delay);
        const auto from = o.fileStart - kernel.whole - 32;
        std::vector<float> in ((size_t) o.length + 64, 0.0f);
        for (size_t i = 0; i < in.size(); ++i)
        {
            const auto at = from + (std::int64_t) i;
            if (at >= 0 && at < samples.getNumSamples())
                in[i] = samples.getSample (c, (int) at);
        }
        std::vector<float> out ((size_t) o.length);
        applyFractionalDelay (kernel, in.data(), c == 0 ? p.polarity0 : p.polarity1, out);
        const auto& fir = c == 0 ? p.fir0 : p.fir1;
        return fir != nullptr ? applyPhaseFir (*fir, out) : out;
    }

    /** The |S|-weighted mean of the absolute phase (degrees) of the cross
        spectrum of two signals between lowHz and highHz. */
    static double meanPhaseDegrees (const std::vector<float>& reference, const std::vector<float>& other, double rate, double lowHz,
                                    double highHz)
    {
        PhaseMeasure m;
        m.addFrames (reference.data(), other.data(), (std::int64_t) std::min (reference.size(), other.size()));
        double weight = 0.0, sum = 0.0;
        for (int k = 1; k < PhaseMeasure::binCount; ++k)
        {
            const double hz = k * rate / PhaseMeasure::fftSize;
            if (hz < lowHz || hz > highHz)
                continue;
            weight += std::abs (m.cross[(size_t) k]);
            sum += std::abs (m.cross[(size_t) k]) * std::abs (std::arg (m.cross[(size_t) k]));
        }
        return weight > 0.0 ? sum / weight * 180.0 / std::numbers::pi : 0.0;
    }

    void runStage (bool force = true) { runSpectralPhaseStage (engine, force); }

    bool wasEnglish = englishUi.exchange (true);
    ara::host::AraHost host{ ara::test::testFactory() };
    AlignmentEngine engine;
    ScopedThreadStopFlag stopScope{ &engine.stopFlag };
    std::map<ara::ARARegionSequence*, int> hostTrackIds;
    std::map<ara::ARAPlaybackRegion*, int> regionSources;
    int sourceCount = 0;
};

} // namespace kvn::testing
