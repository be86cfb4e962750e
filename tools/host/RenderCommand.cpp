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
#include <limits>
#include <optional>
#include <set>

namespace kvn::tools
{
namespace
{
/** How a bounce is stored: the format of the audio it comes from. */
struct OutputFormat
{
    int bitsPerSample = 16;
    bool floatingPoint = false;

    void include (const ara::host::SourceAudio& audio)
    {
        floatingPoint = floatingPoint || audio.isFloatingPoint();
        bitsPerSample = std::max (bitsPerSample, audio.getBitsPerSample());
    }
    void include (const OutputFormat& other)
    {
        floatingPoint = floatingPoint || other.floatingPoint;
        bitsPerSample = std::max (bitsPerSample, other.bitsPerSample);
    }
    /** JUCE's WAV writer stores 32 bits as float; floats need 32. */
    int writtenBits() const { return floatingPoint ? 32 : bitsPerSample; }
    juce::String describe() const
    {
        return writtenBits() == 32 ? juce::String ("32-bit float") : juce::String (bitsPerSample) + "-bit PCM";
    }
};

/** A WAV file written block by block as the transport plays. */
struct WavOut
{
    juce::File file;
    OutputFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::int64_t clipped = 0;
    bool failed = false;

    bool open (const juce::File& f, double rate, int channels, OutputFormat fmt, juce::String& error)
    {
        file = f;
        format = fmt;
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        if (stream == nullptr)
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned) channels, format.writtenBits(), {}, 0));
        if (writer == nullptr)
        {
            error = "cannot write WAV " + file.getFullPathName();
            return false;
        }
        stream.release();
        return true;
    }

    void write (const juce::AudioBuffer<float>& audio, int start, int count)
    {
        if (count <= 0 || failed)
            return;
        if (format.writtenBits() != 32)
            for (int c = 0; c < audio.getNumChannels(); ++c)
                for (int i = 0; i < count; ++i)
                    clipped += std::abs (audio.getSample (c, start + i)) > 1.0f ? 1 : 0;
        failed = !writer->writeFromAudioSampleBuffer (audio, start, count);
    }

    /** Finishes the file (its header gets the final length). */
    bool close()
    {
        writer.reset();
        return !failed;
    }
};

/** The level below 200 Hz (a fourth-order low pass on every channel), summed as the blocks pass. */
struct LowBandMeter
{
    std::vector<std::pair<juce::IIRFilter, juce::IIRFilter>> filters;
    std::vector<float> scratch;
    double energy = 0.0;
    std::int64_t count = 0;

    LowBandMeter (int channels, double rate)
        : filters ((std::size_t) channels)
    {
        for (auto& [first, second] : filters)
        {
            first.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 200.0));
            second.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 200.0));
        }
    }

    void add (const juce::AudioBuffer<float>& audio, int start, int n)
    {
        scratch.resize ((std::size_t) std::max (n, 0));
        for (int c = 0; c < (int) filters.size() && c < audio.getNumChannels(); ++c)
        {
            std::copy_n (audio.getReadPointer (c, start), n, scratch.data());
            filters[(std::size_t) c].first.processSamples (scratch.data(), n);
            filters[(std::size_t) c].second.processSamples (scratch.data(), n);
            for (int i = 0; i < n; ++i)
                energy += (double) scratch[(std::size_t) i] * scratch[(std::size_t) i];
            count += n;
        }
    }

    double levelDb() const { return count > 0 && energy > 0.0 ? 10.0 * std::log10 (energy / (double) count) : -200.0; }
};

struct TrackOut
{
    int trackId = -1;
    int channels = 2;
    WavOut wav;
};

std::optional<double> secondsOption (const juce::String& text)
{
    if (text.isEmpty() || !text.containsOnly ("0123456789.") || text.indexOfChar ('.') != text.lastIndexOfChar ('.'))
        return std::nullopt;
    const auto value = text.getDoubleValue();
    return std::isfinite (value) && value <= ara::host::HostProject::maxProjectSeconds ? std::optional<double> (value) : std::nullopt;
}

juce::String secondsText (std::int64_t samples, double rate)
{
    return juce::String ((double) samples / rate, 3) + " s";
}
} // namespace

int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    std::optional<juce::File> outFolder, projectFile;
    std::optional<double> fromSeconds, toSeconds;
    int requestedRate = 0;
    juce::Array<juce::File> audioFiles;
    juce::String error;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--out" && i + 1 < args.size())
            outFolder = cwd.getChildFile (args[++i]);
        else if (args[i] == "--project" && i + 1 < args.size())
            projectFile = cwd.getChildFile (args[++i]);
        else if ((args[i] == "--from" || args[i] == "--to") && i + 1 < args.size())
        {
            const auto seconds = secondsOption (args[i + 1]);
            if (!seconds)
            {
                err << args[i] << " takes a number of seconds (0 to " << (juce::int64) ara::host::HostProject::maxProjectSeconds
                    << "), not '" << args[i + 1] << "'\n";
                return 2;
            }
            (args[i] == "--from" ? fromSeconds : toSeconds) = seconds;
            ++i;
        }
        else if (args[i] == "--rate" && i + 1 < args.size())
        {
            requestedRate = parseRateOption (args[++i], error);
            if (requestedRate == 0)
            {
                err << error << "\n";
                return 2;
            }
        }
        else if (args[i].startsWith ("--"))
        {
            err << "unknown option " << args[i] << "\n";
            return 2;
        }
        else
            audioFiles.add (cwd.getChildFile (args[i]));
    }

    auto project = loadProjectArgument (projectFile, audioFiles, error);
    if (!outFolder || !project)
    {
        err << (error.isNotEmpty() && outFolder ? error
                                                : juce::String ("usage: korvane-host render --out DIR [--from SECONDS] [--to SECONDS] "
                                                                "[--rate HZ] (--project FILE | AUDIO_FILE...)"))
            << "\n";
        return 2;
    }
    if (fromSeconds && toSeconds && *toSeconds <= *fromSeconds)
    {
        err << "--to must lie after --from\n";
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
    auto* controller = openProductDocument (host, projectFile, &*project, err, requestedRate);
    if (controller == nullptr)
        return 1;
    auto& engine = controller->engine;
    if (!waitForAnalysis (host, engine, err))
        return 1;

    // Every source plays at the project's rate (the document converted the others).
    const auto sourceIds = host.getSourceIds();
    const double rate = host.getSourceSampleRate (sourceIds.front());

    // The span of the regions, or the part of it asked for; 64-bit samples throughout.
    std::int64_t spanStart = std::numeric_limits<std::int64_t>::max(), spanEnd = 0;
    std::vector<TrackOut> tracks;
    OutputFormat mixFormat;
    int mixChannels = 2;
    for (auto trackId : host.getTrackIds())
    {
        TrackOut t;
        t.trackId = trackId;
        OutputFormat format;
        for (auto regionId : host.getRegionIdsOfTrack (trackId))
            if (auto* region = host.getPlugInRegion (regionId))
            {
                spanStart = std::min (spanStart, region->getStartInPlaybackSamples (rate));
                spanEnd = std::max (spanEnd, region->getEndInPlaybackSamples (rate));
                auto* source = region->getAudioModification()->getAudioSource();
                for (auto id : sourceIds)
                    if (host.getPlugInSource (id) == source)
                    {
                        format.include (host.getSourceAudio (id));
                        // A host gives a track the width of its widest file.
                        t.channels = std::max (t.channels, host.getSourceAudio (id).getNumChannels());
                    }
            }
        t.wav.format = format;
        mixFormat.include (format);
        mixChannels = std::max (mixChannels, t.channels);
        tracks.push_back (std::move (t));
    }
    const auto from = fromSeconds ? (std::int64_t) std::llround (*fromSeconds * rate) : spanStart;
    const auto to = toSeconds ? (std::int64_t) std::llround (*toSeconds * rate) : spanEnd;
    if (spanEnd <= spanStart || to <= from)
    {
        err << "nothing to render: the regions span " << secondsText (spanStart, rate) << " to " << secondsText (spanEnd, rate) << "\n";
        return 1;
    }

    std::map<int, std::size_t> trackOfInstance;
    // Every track gets a file of its own: a name that another track (or the
    // mix) has taken already is numbered, so that no bounce overwrites another.
    std::set<juce::String> fileNamesTaken{ "mix.wav" };
    juce::StringArray renamed;
    for (std::size_t i = 0; i < tracks.size(); ++i)
    {
        const auto id = host.addInstance (std::make_unique<ara::host::BoundInstanceProcessor> ("korvane-host render", tracks[i].channels),
                                          ara::kARAPlaybackRendererRole, tracks[i].trackId);
        if (id < 0)
        {
            err << "the plug-in refused a playback renderer\n";
            return 1;
        }
        host.assignTrackToInstance (id, tracks[i].trackId);
        trackOfInstance[id] = i;
        const auto name = host.getName (tracks[i].trackId);
        const auto stem = juce::File::createLegalFileName (name.isNotEmpty() ? name : "track");
        auto fileName = stem + ".wav";
        for (int n = 2; !fileNamesTaken.insert (fileName.toLowerCase()).second; ++n)
            fileName = stem + " " + juce::String (n) + ".wav";
        if (fileName != stem + ".wav")
            renamed.add ("track '" + name + "' is written to " + fileName + " (another track or the mix has that name)");
        const auto file = outFolder->getChildFile (fileName);
        if (!tracks[i].wav.open (file, rate, tracks[i].channels, tracks[i].wav.format, error))
        {
            err << error << "\n";
            return 1;
        }
    }
    WavOut mixOut;
    if (!mixOut.open (outFolder->getChildFile ("mix.wav"), rate, mixChannels, mixFormat, error))
    {
        err << error << "\n";
        return 1;
    }

    // The blocks go to the files as they are played (a bounce to disk): the
    // stand-in holds one block of every track, never the rendered project.
    constexpr int block = 512;
    juce::AudioBuffer<float> mixBlock (mixChannels, block), plainBlock (mixChannels, block);
    LowBandMeter plainMeter (mixChannels, rate), mixMeter (mixChannels, rate);
    std::int64_t blockPosition = -1;
    int blockStart = 0, blockCount = 0;
    auto flushMix = [&]
    {
        if (blockPosition < 0)
            return;
        mixOut.write (mixBlock, blockStart, blockCount);
        mixMeter.add (mixBlock, blockStart, blockCount);
        plainMeter.add (plainBlock, blockStart, blockCount);
        blockPosition = -1;
    };
    host.prepare ({ rate, block, false });
    host.setOutputSink (
        [&] (int instanceId, std::int64_t position, const juce::AudioBuffer<float>& output)
        {
            const auto first = std::max (position, from), last = std::min (position + output.getNumSamples(), to);
            if (first >= last)
                return;
            if (position != blockPosition)
            {
                flushMix();
                blockPosition = position;
                blockStart = (int) (first - position);
                blockCount = (int) (last - first);
                mixBlock.clear();
                plainBlock.clear();
            }
            auto& track = tracks[trackOfInstance.at (instanceId)];
            track.wav.write (output, blockStart, blockCount);
            const auto plain = host.renderTrackMix (track.trackId, first, blockCount, output.getNumChannels());
            for (int c = 0; c < std::min (mixChannels, output.getNumChannels()); ++c)
            {
                mixBlock.addFrom (c, blockStart, output, c, blockStart, blockCount);
                plainBlock.addFrom (c, blockStart, plain, c, 0, blockCount);
            }
        });

    ProgressLine progress (err, "rendering");
    host.seekToSample (from);
    host.play();
    const auto blocksPerStep = std::max<std::int64_t> (1, (std::int64_t) rate / block);
    while (host.getPositionSamples() < to)
    {
        const auto left = (to - host.getPositionSamples() + block - 1) / block;
        host.runBlocks ((int) std::min (left, blocksPerStep));
        const auto done = host.getPositionSamples() - from;
        const auto text = (secondsText (std::min (done, to - from), rate) + " of " + secondsText (to - from, rate)).toStdString();
        progress.show ((double) done / (double) (to - from), text.c_str());
    }
    host.stop();
    flushMix();
    host.setOutputSink ({});
    progress.finish();
    host.runMessageLoop (100); // the renderers' log lines

    out << "rendered " << secondsText (from, rate) << " to " << secondsText (to, rate) << " (" << (to - from) << " samples at "
        << juce::String (rate, 0) << " Hz)\n";
    for (const auto& line : renamed)
        out << line << "\n";
    out << "track            delay (smp)  polarity  format\n";
    bool written = true;
    for (auto& t : tracks)
    {
        RegionRenderParams params;
        const auto regions = host.getRegionIdsOfTrack (t.trackId);
        if (!regions.empty())
            getRegionRenderParams (engine, host.getPlugInRegion (regions.front()), params);
        out << host.getName (t.trackId).paddedRight (' ', 16) << " " << juce::String (effectiveDelay0 (params), 3).paddedLeft (' ', 11)
            << "  " << (effectivePolarity0 (params) < 0 ? "-1" : "+1") << "        " << t.wav.format.describe() << ", " << t.channels
            << " ch\n";
        if (t.wav.clipped > 0)
            out << "  " << t.wav.clipped << " samples clipped at full scale in " << t.wav.file.getFileName() << "\n";
        written = t.wav.close() && written;
    }
    if (mixOut.clipped > 0)
        out << mixOut.clipped << " samples clipped at full scale in mix.wav (" << mixFormat.describe() << ")\n";
    written = mixOut.close() && written;
    if (!written)
    {
        err << "writing the rendered files failed (disk full?)\n";
        return 1;
    }
    out << "mix low band (below 200 Hz): before " << juce::String (plainMeter.levelDb(), 1) << " dBFS, after "
        << juce::String (mixMeter.levelDb(), 1) << " dBFS\n";
    host.teardown();
    return 0;
}

} // namespace kvn::tools
