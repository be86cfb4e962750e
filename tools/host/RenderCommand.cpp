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

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

/** A file on disk as the system knows it: device and inode, symbolic links followed. */
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator<(const FileIdentity& o) const { return device != o.device ? device < o.device : inode < o.inode; }
};

std::optional<FileIdentity> identityOf (const juce::File& file)
{
    struct stat st
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return std::nullopt;
    return FileIdentity{ st.st_dev, st.st_ino };
}

/** Whether anything has this name, a dangling symbolic link included. */
bool nameTaken (const juce::File& file)
{
    struct stat st
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0;
}

std::string canonicalPath (const juce::File& file)
{
    std::error_code error;
    const auto path = std::filesystem::weakly_canonical (file.getFullPathName().toStdString(), error);
    return error ? file.getFullPathName().toStdString() : path.string();
}

/** The files a render reads (its audio files and its project file): none of
    them is ever written, whatever the output folder and the options. Two
    names are one file when their paths resolve alike or when they lead to
    the same device and inode (a symbolic or a hard link). */
struct RenderInputs
{
    std::set<FileIdentity> identities;
    std::set<std::string> paths;

    void add (const juce::File& file)
    {
        if (const auto id = identityOf (file))
            identities.insert (*id);
        paths.insert (canonicalPath (file));
    }
    bool holds (const juce::File& file) const
    {
        const auto id = identityOf (file);
        return (id && identities.count (*id) != 0) || paths.count (canonicalPath (file)) != 0;
    }
};

/** Why an output may not be written there, or empty when it may: an input
    of the render never, any other existing file only when replacing was asked for. */
juce::String outputRefusal (const juce::File& file, const RenderInputs& inputs, bool replace)
{
    if (inputs.holds (file))
        return file.getFullPathName() + " is one of the files this render reads: it is never overwritten (give --out another folder)";
    if (!replace && nameTaken (file))
        return file.getFullPathName() + " exists already: give --replace to replace it, or --out another folder";
    return {};
}

/** A WAV file written block by block as the transport plays, to a temporary
    name beside its place; commit gives it its name once it is complete, and
    an output never committed leaves nothing behind (a failed render leaves
    no half file, and no file that was there is touched before then). */
struct WavOut
{
    juce::File file;
    juce::File temporary;
    OutputFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::int64_t clipped = 0;
    bool failed = false;

    WavOut() = default;
    WavOut (WavOut&& o) noexcept
        : file (std::move (o.file))
        , temporary (std::exchange (o.temporary, juce::File()))
        , format (o.format)
        , writer (std::move (o.writer))
        , clipped (o.clipped)
        , failed (o.failed)
    {
    }
    WavOut& operator= (WavOut&&) = delete;
    ~WavOut() { discard(); }

    bool open (const juce::File& f, double rate, int channels, OutputFormat fmt, juce::String& error)
    {
        file = f;
        format = fmt;
        // A name of our own, made here and now (O_EXCL), so that no file
        // that was there before is ever opened for writing.
        for (int attempt = 0; attempt < 100 && temporary == juce::File(); ++attempt)
        {
            const auto candidate = file.getSiblingFile ("." + file.getFileName() + ".rendering-"
                                                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
            const int fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0)
            {
                ::close (fd);
                temporary = candidate;
            }
            else if (errno != EEXIST)
                break;
        }
        if (temporary == juce::File())
        {
            error = "cannot write in " + file.getParentDirectory().getFullPathName() + " (" + juce::String (std::strerror (errno)) + ")";
            return false;
        }
        std::unique_ptr<juce::OutputStream> stream (temporary.createOutputStream().release());
        if (stream == nullptr)
        {
            error = "cannot write " + temporary.getFullPathName();
            return false;
        }
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned) channels, format.writtenBits(), {}, 0));
        if (writer == nullptr)
        {
            error = "cannot write WAV " + temporary.getFullPathName();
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

    /** Gives the finished file its name: beside a file of that name only
        when replacing was asked for, and never in place of an input (looked
        at again here, as the folder may have changed while the render ran). */
    bool commit (const RenderInputs& inputs, bool replace, juce::String& error)
    {
        if (const auto why = outputRefusal (file, inputs, replace); why.isNotEmpty())
        {
            error = why;
            return false;
        }
        const auto from = temporary.getFullPathName().toStdString(), to = file.getFullPathName().toStdString();
        // Without replacing, a link fails where a name was taken meanwhile; a rename would not.
        const bool placed = replace ? ::rename (from.c_str(), to.c_str()) == 0 : ::link (from.c_str(), to.c_str()) == 0;
        if (!placed)
        {
            error = "cannot give the rendered file its name " + file.getFullPathName() + " (" + juce::String (std::strerror (errno)) + ")";
            return false;
        }
        if (!replace)
            ::unlink (from.c_str());
        temporary = juce::File();
        return true;
    }

    /** Removes the temporary file of an output not committed. */
    void discard()
    {
        writer.reset();
        if (temporary != juce::File())
            ::unlink (temporary.getFullPathName().toRawUTF8());
        temporary = juce::File();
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
            // One NaN would make the filters' state and the whole level NaN:
            // such samples are counted and measured as silence.
            for (auto& x : scratch)
                if (!std::isfinite (x))
                {
                    x = 0.0f;
                    ++notFinite;
                }
            filters[(std::size_t) c].first.processSamples (scratch.data(), n);
            filters[(std::size_t) c].second.processSamples (scratch.data(), n);
            for (int i = 0; i < n; ++i)
                energy += (double) scratch[(std::size_t) i] * scratch[(std::size_t) i];
            count += n;
        }
    }

    double levelDb() const { return count > 0 && energy > 0.0 ? 10.0 * std::log10 (energy / (double) count) : -200.0; }

    /** The level, or what kept it from being measured. */
    juce::String levelText() const
    {
        if (notFinite > 0 && notFinite == count)
            return "not measured (every sample is NaN or infinite)";
        auto text = juce::String (levelDb(), 1) + " dBFS";
        if (notFinite > 0)
            text += " (" + juce::String (notFinite) + " samples NaN or infinite, measured as silence)";
        return text;
    }

    std::int64_t notFinite = 0;
};

struct TrackOut
{
    int trackId = -1;
    /** The widest file's channels (a mono track gives a mono stem). */
    int channels = 0;
    juce::String fileName;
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
    bool replace = false;
    juce::Array<juce::File> audioFiles;
    juce::String error;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--out" && i + 1 < args.size())
            outFolder = cwd.getChildFile (args[++i]);
        else if (args[i] == "--replace")
            replace = true;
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
        err << (error.isNotEmpty() && outFolder
                    ? error
                    : juce::String ("usage: korvane-host render --out DIR [--replace] [--from SECONDS] [--to SECONDS] "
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

    bool anyRegion = false;
    for (auto trackId : host.getTrackIds())
        anyRegion = anyRegion || !host.getRegionIdsOfTrack (trackId).empty();
    if (!anyRegion)
    {
        err << "nothing to render: the project has no regions with audio\n";
        return 1;
    }

    // Every output is named, and looked at, before the analysis: a render
    // that would write over one of its own inputs (or, unless asked to, over
    // any file that is there) is refused before it begins.
    RenderInputs inputs;
    if (projectFile)
        inputs.add (*projectFile);
    for (const auto& track : project->tracks)
        for (const auto& region : track.regions)
            inputs.add (region.file);
    std::vector<TrackOut> tracks;
    // Every track gets a file of its own: a name that another track (or the
    // mix) has taken already is numbered, so that no bounce overwrites another.
    std::set<juce::String> fileNamesTaken{ "mix.wav" };
    juce::StringArray renamed;
    for (auto trackId : host.getTrackIds())
    {
        TrackOut t;
        t.trackId = trackId;
        const auto name = host.getName (trackId);
        const auto stem = juce::File::createLegalFileName (name.isNotEmpty() ? name : "track");
        t.fileName = stem + ".wav";
        for (int n = 2; !fileNamesTaken.insert (t.fileName.toLowerCase()).second; ++n)
            t.fileName = stem + " " + juce::String (n) + ".wav";
        if (t.fileName != stem + ".wav")
            renamed.add ("track '" + name + "' is written to " + t.fileName + " (another track or the mix has that name)");
        tracks.push_back (std::move (t));
    }
    juce::StringArray refusals;
    for (const auto& t : tracks)
        if (const auto why = outputRefusal (outFolder->getChildFile (t.fileName), inputs, replace); why.isNotEmpty())
            refusals.add (why);
    if (const auto why = outputRefusal (outFolder->getChildFile ("mix.wav"), inputs, replace); why.isNotEmpty())
        refusals.add (why);
    if (!refusals.isEmpty())
    {
        for (const auto& why : refusals)
            err << why << "\n";
        err << "nothing was rendered\n";
        return 1;
    }

    if (!waitForAnalysis (host, engine, err))
        return 1;

    // Every source plays at the project's rate (the document converted the others).
    const auto sourceIds = host.getSourceIds();
    const double rate = host.getSourceSampleRate (sourceIds.front());

    // The span of the regions, or the part of it asked for; 64-bit samples throughout.
    std::int64_t spanStart = std::numeric_limits<std::int64_t>::max(), spanEnd = 0;
    OutputFormat mixFormat;
    int mixChannels = 1;
    for (auto& t : tracks)
    {
        OutputFormat format;
        for (auto regionId : host.getRegionIdsOfTrack (t.trackId))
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
        // A track without audio of its own still plays (silence): one channel.
        t.channels = std::max (t.channels, 1);
        t.wav.format = format;
        mixFormat.include (format);
        mixChannels = std::max (mixChannels, t.channels);
    }
    const auto from = fromSeconds ? (std::int64_t) std::llround (*fromSeconds * rate) : spanStart;
    const auto to = toSeconds ? (std::int64_t) std::llround (*toSeconds * rate) : spanEnd;
    if (spanEnd <= spanStart || to <= from)
    {
        err << "nothing to render: the regions span " << secondsText (spanStart, rate) << " to " << secondsText (spanEnd, rate) << "\n";
        return 1;
    }

    std::map<int, std::size_t> trackOfInstance;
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
        const auto file = outFolder->getChildFile (tracks[i].fileName);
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
        err << "writing the rendered files failed (disk full?): nothing was written to " << outFolder->getFullPathName() << "\n";
        return 1;
    }
    for (auto& t : tracks)
        written = written && t.wav.commit (inputs, replace, error);
    if (!written || !mixOut.commit (inputs, replace, error))
    {
        err << error << "\n";
        return 1;
    }
    out << "mix low band (below 200 Hz): before " << plainMeter.levelText() << ", after " << mixMeter.levelText() << "\n";
    host.teardown();
    return 0;
}

} // namespace kvn::tools
