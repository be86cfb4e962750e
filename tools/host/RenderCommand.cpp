#include "RenderCommand.h"

#include "AnalyseCommand.h"
#include "DocumentCommand.h"
#include "ProjectArgument.h"

#include "ara/DocumentController.h"
#include "platform/ara/host/AraHost.h"
#include "platform/ara/host/BoundInstanceProcessor.h"
#include "platform/ara/host/HostProject.h"
#include "render/PlaybackRenderer.h"
#include "render/RenderParams.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <optional>

namespace kvn::tools
{
namespace
{

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, juce::String& error)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write WAV " + file.getFullPathName();
        return false;
    }
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** Level in dBFS of everything below 200 Hz (both channels, a fourth-order low pass). */
double lowBandLevelDb (const juce::AudioBuffer<float>& audio, double rate)
{
    double energy = 0.0;
    std::int64_t count = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        juce::IIRFilter first, second;
        first.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 200.0));
        second.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 200.0));
        std::vector<float> x (audio.getReadPointer (c), audio.getReadPointer (c) + audio.getNumSamples());
        first.processSamples (x.data(), (int) x.size());
        second.processSamples (x.data(), (int) x.size());
        for (auto v : x)
            energy += (double) v * v;
        count += (std::int64_t) x.size();
    }
    return count > 0 && energy > 0.0 ? 10.0 * std::log10 (energy / (double) count) : -200.0;
}
} // namespace

int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    std::optional<juce::File> outFolder, projectFile;
    juce::Array<juce::File> audioFiles;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--out" && i + 1 < args.size())
            outFolder = cwd.getChildFile (args[++i]);
        else if (args[i] == "--project" && i + 1 < args.size())
            projectFile = cwd.getChildFile (args[++i]);
        else if (args[i].startsWith ("--"))
        {
            err << "unknown option " << args[i] << "\n";
            return 2;
        }
        else
            audioFiles.add (cwd.getChildFile (args[i]));
    }

    juce::String error;
    auto project = loadProjectArgument (projectFile, audioFiles, error);
    if (!outFolder || !project)
    {
        err << (error.isNotEmpty() && outFolder ? error
                                                : juce::String ("usage: korvane-host render --out DIR (--project FILE | AUDIO_FILE...)"))
            << "\n";
        return 2;
    }
    if (!outFolder->createDirectory())
    {
        err << "cannot make " << outFolder->getFullPathName() << "\n";
        return 1;
    }

    // The controllers made from here on play through the product's renderer.
    installPlaybackRendering();
    ara::host::AraHost host (linkedAnalysisFactory());
    auto* controller = openProductDocument (host, projectFile, &*project, err);
    if (controller == nullptr)
        return 1;
    auto& engine = controller->engine;
    if (!waitForAnalysis (host, engine, err))
    {
        err << "the analysis did not finish within 30 minutes\n";
        return 1;
    }

    double rate = 48000.0;
    std::int64_t length = 0;
    for (auto id : host.getSourceIds())
        rate = host.getSourceSampleRate (id);
    std::map<int, int> instanceOfTrack;
    for (auto trackId : host.getTrackIds())
    {
        for (auto regionId : host.getRegionIdsOfTrack (trackId))
            if (auto* region = host.getPlugInRegion (regionId))
                length = std::max (length, region->getEndInPlaybackSamples (rate));
        const auto id = host.addInstance (std::make_unique<ara::host::BoundInstanceProcessor> ("korvane-host render"),
                                          ara::kARAPlaybackRendererRole, trackId);
        if (id < 0)
        {
            err << "the plug-in refused a playback renderer\n";
            return 1;
        }
        host.assignTrackToInstance (id, trackId);
        instanceOfTrack[trackId] = id;
    }

    constexpr int block = 512;
    host.prepare ({ rate, block, false });
    host.setCaptureOutput (true);
    host.seekToSample (0);
    host.play();
    host.runBlocks ((int) ((length + block - 1) / block));
    host.stop();
    host.runMessageLoop (100); // the renderers' log lines

    juce::AudioBuffer<float> mix (2, (int) length), plain (2, (int) length);
    mix.clear();
    plain.clear();
    out << "track            delay (smp)  polarity\n";
    for (const auto& [trackId, instanceId] : instanceOfTrack)
    {
        const auto& output = host.getCapturedOutput (instanceId);
        const auto n = std::min (output.getNumSamples(), (int) length);
        juce::AudioBuffer<float> aligned (2, (int) length);
        aligned.clear();
        for (int c = 0; c < 2; ++c)
        {
            aligned.copyFrom (c, 0, output, std::min (c, output.getNumChannels() - 1), 0, n);
            mix.addFrom (c, 0, aligned, c, 0, (int) length);
        }
        const auto trackMix = host.renderTrackMix (trackId, 0, (int) length, 2);
        for (int c = 0; c < 2; ++c)
            plain.addFrom (c, 0, trackMix, c, 0, (int) length);

        RegionRenderParams params;
        const auto regions = host.getRegionIdsOfTrack (trackId);
        if (!regions.empty())
            getRegionRenderParams (engine, host.getPlugInRegion (regions.front()), params);
        const auto name = host.getName (trackId);
        out << name.paddedRight (' ', 16) << " " << juce::String (effectiveDelay0 (params), 3).paddedLeft (' ', 11) << "  "
            << (effectivePolarity0 (params) < 0 ? "-1" : "+1") << "\n";
        if (!writeWav (outFolder->getChildFile (juce::File::createLegalFileName (name.isNotEmpty() ? name : "track") + ".wav"), aligned,
                       rate, error))
        {
            err << error << "\n";
            return 1;
        }
    }
    if (!writeWav (outFolder->getChildFile ("mix.wav"), mix, rate, error))
    {
        err << error << "\n";
        return 1;
    }
    out << "mix low band (below 200 Hz): before " << juce::String (lowBandLevelDb (plain, rate), 1) << " dBFS, after "
        << juce::String (lowBandLevelDb (mix, rate), 1) << " dBFS\n";
    host.teardown();
    return 0;
}

} // namespace kvn::tools
