/*
 * Turns project text, or a plain list of files, into tracks of regions, then replays them into an
 * AraHost's document. On the text side load fetches the bytes, parseData checks them and parse
 * reads them line by line, giving up at the first error. buildProject works in passes: it opens
 * each distinct path, settles one sample rate, converts the files that differ, and only then calls
 * the host. Both of its failure returns come before that point, so a refused project adds nothing
 * to the document.
 */
#include "platform/ara/host/HostProject.h"

#include "platform/ara/host/ResampledAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace kvn::ara::host
{
namespace
{
/** A non-negative number of seconds up to maxProjectSeconds, or nothing. */
std::optional<double> parseSeconds (const juce::String& token)
{
    // Signs and exponents are refused here, so "-1" cannot slip in as the negative length that
    // means "to the end of the file". The first and last dot must be the same one; without a dot
    // both searches give -1 and still agree.
    if (!token.containsOnly ("0123456789.") || token.isEmpty() || token.indexOfChar ('.') != token.lastIndexOfChar ('.'))
        return std::nullopt;
    const auto value = token.getDoubleValue();
    // A very long run of digits can overflow to infinity, hence the finite test. The limit itself
    // is allowed: 1000000 passes, 1000000.5 does not.
    return std::isfinite (value) && value <= HostProject::maxProjectSeconds ? std::optional<double> (value) : std::nullopt;
}

/** Splits a line into words; double quotes keep spaces in a word. */
juce::StringArray words (const juce::String& line)
{
    juce::StringArray tokens;
    tokens.addTokens (line, " \t", "\"");
    // Runs of spaces and tabs leave empty tokens, dropped while the quotes are still on. A quoted
    // "" therefore survives as a word and reaches parse as an empty string, which is why parse
    // tests for empty names.
    tokens.removeEmptyStrings();
    for (auto& t : tokens)
        t = t.unquoted();
    return tokens;
}
} // namespace

std::optional<HostProject> HostProject::parse (const juce::String& text, const juce::File& folder, juce::String& error)
{
    HostProject project;
    juce::StringArray lines;
    lines.addLines (text);

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto where = "line " + juce::String (i + 1) + ": ";
        // The comment is cut off before the line is split into words, so a '#' inside quotes
        // starts one too.
        const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;

        const auto tokens = words (line);
        if (tokens[0] == "track")
        {
            // Joins every word after the keyword, so a name of several words needs no quotes;
            // outside quotes, runs of spaces shrink to one.
            const auto name = tokens.joinIntoString (" ", 1).trim();
            if (name.isEmpty())
            {
                error = where + "a track needs a name";
                return std::nullopt;
            }
            project.tracks.push_back ({ name, {} });
        }
        else if (tokens[0] == "region")
        {
            if (project.tracks.empty())
            {
                error = where + "a region needs a track before it";
                return std::nullopt;
            }
            // The count includes the keyword: a file and at most three numbers. The upper bound
            // also keeps the index into fields below within its three entries.
            if (tokens.size() < 2 || tokens.size() > 5)
            {
                error = where + "region FILE [START [LENGTH [OFFSET]]]";
                return std::nullopt;
            }

            // An empty name would resolve to the project's folder itself.
            if (tokens[1].trim().isEmpty())
            {
                error = where + "a region needs a file";
                return std::nullopt;
            }
            Region region;
            // An absolute path is taken as it stands. Whether the file exists is not asked here;
            // buildProject finds out when it opens it.
            region.file = folder.getChildFile (tokens[1]);
            // In the order the words come: word f fills fields[f - 2]. "region a.wav 2 3" sets
            // start 2 and length 3 and leaves the offset at its default of 0.
            double* fields[] = { &region.startSeconds, &region.lengthSeconds, &region.offsetSeconds };
            for (int f = 2; f < tokens.size(); ++f)
            {
                const auto seconds = parseSeconds (tokens[f]);
                if (!seconds)
                {
                    error = where + "'" + tokens[f] + "' is not a number of seconds (0 to " + juce::String ((juce::int64) maxProjectSeconds)
                            + ")";
                    return std::nullopt;
                }
                *fields[f - 2] = *seconds;
            }
            project.tracks.back().regions.push_back (region);
        }
        else
        {
            error = where + "unknown statement '" + tokens[0] + "'";
            return std::nullopt;
        }
    }
    return project;
}

std::optional<HostProject> HostProject::load (const juce::File& file, juce::String& error)
{
    if (!file.existsAsFile())
    {
        error = "no project file " + file.getFullPathName();
        return std::nullopt;
    }
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
    {
        error = "cannot read project file " + file.getFullPathName();
        return std::nullopt;
    }
    return parseData (bytes.getData(), bytes.getSize(), file.getParentDirectory(), error);
}

std::optional<HostProject> HostProject::parseData (const void* data, std::size_t size, const juce::File& folder, juce::String& error)
{
    // A text would end at a NUL byte and silently lose the lines after it.
    const auto* bytes = static_cast<const char*> (data);
    if (const auto* nul = size == 0 ? nullptr : static_cast<const char*> (std::memchr (bytes, 0, size)))
    {
        error = "line " + juce::String (1 + std::count (bytes, nul, '\n')) + ": a NUL byte";
        return std::nullopt;
    }
    if (!juce::CharPointer_UTF8::isValidString (bytes, (int) std::min<std::size_t> (size, (std::size_t) std::numeric_limits<int>::max())))
    {
        error = "the project file is not UTF-8 text";
        return std::nullopt;
    }
    return parse (juce::String::fromUTF8 (bytes, (int) size), folder, error);
}

HostProject HostProject::fromFiles (const juce::Array<juce::File>& files)
{
    HostProject project;
    for (const auto& file : files)
        project.tracks.push_back ({ file.getFileNameWithoutExtension(), { Region{ file } } });
    return project;
}

// rates is written only once all files are open. When a conversion is refused after that, it keeps
// what was gathered so far.
bool buildProject (AraHost& host, const HostProject& project, juce::String& error, int requestedRate, ProjectRates* rates)
{
    // One per distinct path. audio may be swapped for its converted form, while rate stays the
    // file's own.
    struct Opened
    {
        juce::File file;
        std::shared_ptr<const SourceAudio> audio;
        int rate = 0;
    };
    std::vector<Opened> files;
    std::map<juce::String, std::size_t> fileIndexByPath;
    std::map<int, int> filesByRate;
    for (const auto& track : project.tracks)
        for (const auto& region : track.regions)
        {
            const auto path = region.file.getFullPathName();
            // A file used by many regions is opened once and counts once towards the project's
            // rate, however often it plays.
            if (fileIndexByPath.count (path) != 0)
                continue;
            double rate = 0.0;
            auto audio = openAudioFile (region.file, rate, error);
            if (audio == nullptr)
                return false;
            fileIndexByPath[path] = files.size();
            files.push_back ({ region.file, std::move (audio), (int) rate });
            ++filesByRate[(int) rate];
        }

    int projectRate = requestedRate;
    // The map runs from the lowest rate up and >= lets a later one win a tie: two files at 44100
    // and two at 48000 give 48000. The lookup adds no entry during the walk, since projectRate is
    // already a key when it is reached.
    if (projectRate <= 0)
        for (const auto& [rate, count] : filesByRate)
            if (projectRate <= 0 || count >= filesByRate[projectRate])
                projectRate = rate;
    if (rates != nullptr)
    {
        *rates = { projectRate, {}, {} };
        // Must run before the conversion below, which replaces the audio with one whose sample
        // count is at the project's rate instead of the file's.
        for (const auto& f : files)
            if (f.audio->getFramesInHeader() > f.audio->getNumSamples())
                rates->cutShort.push_back ({ f.file, f.audio->getFramesInHeader(), f.audio->getNumSamples(), f.rate });
    }

    for (auto& f : files)
    {
        if (f.rate == projectRate)
            continue;
        constexpr int maxRatio = 16;
        // Compared by 64-bit products, so nothing is rounded and exactly 16 to 1 passes: for a
        // project at 48000 Hz a file at 3000 Hz is converted, one at 2999 Hz (16 × 2999 = 47984)
        // is refused. The error text spells out the 16 and has to follow maxRatio.
        if ((std::int64_t) f.rate > (std::int64_t) maxRatio * projectRate || (std::int64_t) projectRate > (std::int64_t) maxRatio * f.rate)
        {
            error = f.file.getFullPathName() + " is at " + juce::String (f.rate) + " Hz: it cannot be converted to the project's "
                    + juce::String (projectRate) + " Hz (more than 16 to 1)";
            return false;
        }
        f.audio = makeResampledAudio (std::move (f.audio), f.rate, projectRate);
        if (rates != nullptr)
            rates->converted.emplace_back (f.file, f.rate);
    }

    // Lives until the function returns, so all the additions below share one bracket.
    const AraHost::ScopedEdit edit (host);
    std::map<juce::String, std::pair<int, int>> sourceAndModificationByPath;
    for (const auto& f : files)
    {
        const auto source = host.addAudioSource (f.file.getFileName(), f.audio, (double) projectRate, f.file.getFullPathName());
        sourceAndModificationByPath[f.file.getFullPathName()] = { source, host.addAudioModification (source) };
    }

    for (const auto& track : project.tracks)
    {
        const auto trackId = host.addTrack (track.name);
        int number = 0;
        for (const auto& region : track.regions)
        {
            // at() finds every path, because the first pass went through these same regions.
            const auto [source, modification] = sourceAndModificationByPath.at (region.file.getFullPathName());
            const auto fileSeconds = (double) host.getSourceAudio (source).getNumSamples() / host.getSourceSampleRate (source);
            // For a file of 10 s and an offset of 4 s, 6 s are available: a length left out
            // becomes 6, 8 is cut to 6, 2 stays 2. An offset past the end gives a region of length
            // 0, which is still added.
            const auto available = std::max (0.0, fileSeconds - region.offsetSeconds);
            const auto length = region.lengthSeconds < 0.0 ? available : std::min (region.lengthSeconds, available);
            host.addPlaybackRegion (modification, trackId, { region.startSeconds, length, region.offsetSeconds },
                                    track.name + " " + juce::String (++number));
        }
    }
    return true;
}

} // namespace kvn::ara::host
