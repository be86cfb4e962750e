#pragma once

#include "../../dsp/TestSignals.h"
#include "../core/PairTestSupport.h"
#include "engine/grouping/PairCells.h"
#include "engine/pass/AnalysisPass.h"
#include "platform/ara/ARAAudioSourceReader.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kvn::test
{

/** Ten seconds of a rock beat played with recorded kick, snare and hi-hat
    hits of a hydrogen kit, and a line of agogo hits of another player. */
struct DrumMaterial
{
    std::vector<float> drums;
    std::vector<float> agogo;
    double rate = 48000.0;
};

inline const DrumMaterial& drumMaterial()
{
    static const DrumMaterial material = []
    {
        const std::string kit = "/usr/share/hydrogen/data/drumkits/ForzeeStereo/";
        const auto kick = testing::readWav (kit + "Kick-1.wav");
        const auto snare = testing::readWav (kit + "Snare-2.wav");
        const auto hat = testing::readWav (kit + "HiHatClosed-1.wav");
        const auto agogo = testing::readWav (kit + "AgogoLow-2.wav");
        DrumMaterial m;
        if (kick.channels.empty() || snare.channels.empty() || hat.channels.empty() || agogo.channels.empty())
            return m;
        m.rate = kick.sampleRate;
        const auto length = (size_t) (10.0 * m.rate);
        m.drums.assign (length, 0.0f);
        m.agogo.assign (length, 0.0f);
        const auto addAt = [&] (std::vector<float>& out, const testing::WavFile& hit, double seconds, float gain)
        {
            const auto start = (size_t) (seconds * m.rate);
            for (size_t i = 0; i < hit.channels[0].size() && start + i < out.size(); ++i)
                out[start + i] += gain * hit.channels[0][i];
        };
        const double beat = 0.5;
        for (int step = 0; step * beat * 0.5 < 10.0; ++step)
        {
            const double t = step * beat * 0.5 + (step % 3 == 1 ? 0.012 : 0.0);
            addAt (m.drums, hat, t, 0.3f + 0.05f * (float) (step % 4));
            if (step % 4 == 0)
                addAt (m.drums, kick, t, 0.8f);
            if (step % 4 == 2)
                addAt (m.drums, snare, t, 0.7f + 0.05f * (float) (step % 3));
            if (step % 5 == 3)
                addAt (m.agogo, agogo, t + 0.09, 0.6f);
        }
        return m;
    }();
    return material;
}

/** A one-pole low-pass at the given corner, as a darker microphone hears. */
inline std::vector<float> lowPassed (const std::vector<float>& x, double cornerHz, double rate)
{
    const double a = std::exp (-2.0 * M_PI * cornerHz / rate);
    std::vector<float> y (x.size());
    double state = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = (float) (state = (1.0 - a) * x[i] + a * state);
    return y;
}

/** An engine over a document of the host simulation whose analysis pass is
    the real one; the regrouping is a stand-in that counts its calls. The
    test thread runs the pass as the engine thread would. */
class PassTest : public HostEngineTest
{
protected:
    PassTest()
    {
        engine.services.regroup = [this] (AlignmentEngine& e)
        {
            ++regroups;
            matrices.push_back (e.pairMatrix);
        };
    }

    /** A track holding one object of the given samples, placed at 0. */
    SourceRecord& addTrackWith (const juce::String& name, const std::vector<float>& samples, double rate = 48000.0)
    {
        const int trackId = host.addTrack (name);
        const int sourceId = addSource (name, bufferOf ({ samples }), rate);
        sourceIds[name] = sourceId;
        trackIds[name] = trackId;
        return addObject (trackId, sourceId, 0.0, (double) samples.size() / rate, 0.0, name);
    }

    /** One pass on this thread, ended as the engine's loop ends it: a bar
        that no further pass carries over is completed. */
    void runPass (int hardwareThreads = 1)
    {
        runAnalysisPass (engine, PassOptions{ hardwareThreads });
        bool requested = false;
        {
            const juce::ScopedLock lock (engine.mainLock);
            requested = engine.analysisRequested;
        }
        if (engine.progressCarriesOver.load() && !requested)
        {
            engine.overallProgress = 1.0;
            engine.progressCarriesOver = false;
        }
    }

    /** The matrix cell of track `second` against track `first`, by names:
        of the matrix as the given regroup saw it, or of the present one. */
    RobustResult cell (const juce::String& first, const juce::String& second, int regroup = -1)
    {
        const juce::ScopedLock lock (engine.mainLock);
        const auto& matrix = regroup < 0 ? engine.pairMatrix : matrices.at ((size_t) regroup);
        const auto index = [&] (const juce::String& name)
        {
            for (size_t i = 0; i < engine.matrixTracks.size(); ++i)
                if (engine.tracks[engine.matrixTracks[i]].name == name)
                    return (int) i;
            return -1;
        };
        return pairFromMatrix ((int) engine.matrixTracks.size(), matrix, index (first), index (second));
    }

    SourceRecord& object (const juce::String& name)
    {
        for (auto& [region, s] : engine.objects)
            if (s.name == name)
                return s;
        throw std::runtime_error ("no object " + name.toStdString());
    }

    /** Lines of the log that contain the text, in order. */
    std::vector<std::string> linesWith (const std::string& text) const
    {
        std::istringstream lines (logText());
        std::vector<std::string> found;
        for (std::string line; std::getline (lines, line);)
            if (line.find (text) != std::string::npos)
                found.push_back (line);
        return found;
    }

    os::TestClock clock{ 200000 };
    int regroups = 0;
    /** The pair matrix at each regroup. */
    std::vector<std::vector<RobustResult>> matrices;
    std::map<juce::String, int> sourceIds;
    std::map<juce::String, int> trackIds;
};

} // namespace kvn::test
