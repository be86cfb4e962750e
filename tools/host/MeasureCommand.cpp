/*
 * Measures delay and polarity between audio files by running the alignment engine without a DAW.
 * The files become tracks of an in-process ARA host document, whose regions are copied into engine
 * records, loaded and measured pair by pair. Results come back through the engine's pair cache and
 * are copied into rows, which outlive the engine and feed either the JSON or the table output. The
 * order is fixed: log folder, host document, records, loading, pair filling, cache lookup, and the
 * log is read before its folder is deleted.
 */
#include "MeasureCommand.h"

#include "ExampleCommand.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/PairFilling.h"
#include "platform/ara/ARADocumentController.h"
#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/host/HostProject.h"
#include "platform/os/AppDataFolder.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace kvn::tools
{
namespace
{
using namespace kvn::ara;

/** The document side of the measure command: the engine reads the document
    itself, so the controller keeps nothing in the archive. */
class MeasureDocumentController : public ARADocumentControllerSpecialisation
{
public:
    using ARADocumentControllerSpecialisation::ARADocumentControllerSpecialisation;

protected:
    // Reports success without touching the stream, as does the store below, so a restore or store
    // by the host counts as done.
    bool doRestoreObjectsFromStream (ARAInputStream&, const ARARestoreObjectsFilter*) override { return true; }
    bool doStoreObjectsToStream (ARAOutputStream&, const ARAStoreObjectsFilter*) override { return true; }
};

class MeasureFactoryConfig : public FactoryConfigFor<MeasureDocumentController>
{
public:
    const char* getFactoryID() const noexcept override { return "com.dranmoore.korvane-host.measure"; }
    const char* getPlugInName() const noexcept override { return "korvane-host measure"; }
    const char* getManufacturerName() const noexcept override { return "Dranmoore"; }
    const char* getInformationURL() const noexcept override { return ""; }
    const char* getVersion() const noexcept override { return "1.0.1"; }
    const char* getDocumentArchiveID() const noexcept override { return "com.dranmoore.korvane-host.measure.1"; }
};

// Both objects are function statics, built on the first call and kept until the program ends, so
// the returned reference stays valid for every host. The config comes first because the entry is
// constructed from it, and statics are destroyed in reverse order.
const ARAFactory& measureFactory()
{
    static const MeasureFactoryConfig config;
    static const PlugInEntry entry (config);
    return *entry.getFactory();
}

/** The engine's record of a playback region, as the document walk makes it. */
SourceRecord recordOf (ARAPlaybackRegion* region)
{
    // The record keeps raw pointers to the region, its sequence and its source, so it must not be
    // used after the host's document is gone.
    auto* source = region->getAudioModification()->getAudioSource();
    SourceRecord s;
    s.region = region;
    s.track = region->getRegionSequence();
    s.audioSource = source;
    s.sourceId = source->getPersistentID();
    // A region without a name of its own takes the name of its audio source.
    s.name = convertOptionalARAString (region->getName(), convertOptionalARAString (source->getName()).toRawUTF8());
    s.sampleRate = source->getSampleRate();
    s.channels = source->getChannelCount();
    // Position and length are counted at the source's own rate, not a project rate: a region
    // starting at 2 s in a 48000 Hz source gets position 96000.
    s.position = region->getStartInPlaybackSamples (s.sampleRate);
    s.fileStart = region->getStartInAudioModificationSamples();
    s.length = region->getDurationInPlaybackSamples (s.sampleRate);
    // One past the last sample: a start of 1000 and a length of 500 give 1500.
    s.fileEnd = s.fileStart + s.length;
    s.samplesAccessible = source->isSampleAccessEnabled();
    return s;
}

const char* verdictWord (const RobustResult& r)
{
    // Tested first, because without frames the verdict and weak fields describe no measurement.
    if (r.frames == 0)
        return "not measured";
    if (r.verdict == 2)
        return r.weak != 0 ? "same source, weak peak" : "ok";
    return r.verdict == 1 ? "ambiguous" : "unrelated";
}

// One object pair of the output, holding copies of the names and the result so that it can be
// printed after the engine is destroyed.
struct PairRow
{
    juce::String first, second;
    RobustResult result;
    double sampleRate = 48000.0;
    // Points into the list of known values in runMeasureCommand, which must neither change nor go
    // away while rows exist. Null when the pair has nothing to be compared with.
    const KnownOffset* known = nullptr;
    // Starts true so that pairs without a known value do not fail the run.
    bool hit = true;
};

juce::String fixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

/** Lines of the log that contain the text, without their time stamps. */
juce::StringArray logLinesWith (const std::filesystem::path& log, const juce::String& text)
{
    juce::StringArray found;
    // A log that cannot be opened gives an empty list, not an error. Binary mode keeps a carriage
    // return in the line on Windows too, so it is stripped below on every platform.
    std::ifstream in (log, std::ios::binary);
    for (std::string line; std::getline (in, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto s = juce::String::fromUTF8 (line.c_str());
        // The first 20 characters are cut as the time stamp; a matching line of 20 characters or
        // fewer is kept whole.
        if (s.contains (text))
            found.add (s.length() > 20 ? s.substring (20) : s);
    }
    return found;
}
} // namespace

// Returns 0 on success, 1 when the document cannot be built, 2 for wrong arguments and 3 when a
// known value was missed or matched no pair. Without known values, pairs that were not measured
// still end in 0.
int runMeasureCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    bool json = false;
    std::optional<juce::File> knownFile;
    juce::Array<juce::File> audioFiles;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        // A "--known" in last place has no value to take, so it falls through to the unknown
        // option branch and returns 2.
        if (args[i] == "--json")
            json = true;
        else if (args[i] == "--known" && i + 1 < args.size())
            knownFile = cwd.getChildFile (args[++i]);
        else if (args[i].startsWith ("--"))
        {
            err << "unknown option " << args[i] << "\n";
            return 2;
        }
        else
            audioFiles.add (cwd.getChildFile (args[i]));
    }
    if (audioFiles.size() < 2)
    {
        err << "usage: korvane-host measure [--json] [--known FILE] AUDIO_FILE AUDIO_FILE...\n";
        return 2;
    }
    const auto known = knownFile ? readKnownOffsets (*knownFile) : std::vector<KnownOffset>{};

    // The engine's log goes to a folder of this run, from which the pair lines are printed.
    const auto logRoot = std::filesystem::temp_directory_path()
                         / ("korvane-measure-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).toStdString());
    // Declared before the host and the engine, so it is still in force while both are destroyed.
    const os::ScopedAppDataFolder logScope (logRoot);

    // Must outlive the engine below, whose records point at this document's regions and sources.
    ara::host::AraHost host (measureFactory());
    juce::String error;
    // The project is built only once a controller exists. If creating the controller fails, error
    // is still empty, which selects the fallback message.
    if (!host.createDocumentController ("measure")
        || !ara::host::buildProject (host, ara::host::HostProject::fromFiles (audioFiles), error))
    {
        err << (error.isEmpty() ? juce::String ("the ARA factory gave no document controller") : error) << "\n";
        return 1;
    }

    // Declared outside the engine's block so that the rows survive it.
    std::vector<PairRow> rows;
    {
        AlignmentEngine engine;
        const ScopedThreadStopFlag stopScope (&engine.stopFlag);
        std::vector<ARARegionSequence*> trackOrder;
        {
            // Held only while tracks and records are entered, and released before the loading and
            // the pair filling.
            const juce::ScopedLock lock (engine.mainLock);
            for (const int trackId : host.getTrackIds())
            {
                auto* track = host.getPlugInTrack (trackId);
                // Keeps the host's track order, since engine.objects is keyed by region pointer
                // and its order need not follow the files. The first entry is the reference for
                // known values.
                trackOrder.push_back (track);
                engine.tracks[track].name = host.getName (trackId);
                for (const int regionId : host.getRegionIdsOfTrack (trackId))
                {
                    auto* region = host.getPlugInRegion (regionId);
                    engine.objects[region] = recordOf (region);
                }
            }
        }
        logLine ("measure: " + juce::String ((int) engine.objects.size()) + " object(s) on " + juce::String ((int) trackOrder.size())
                 + " track(s)");
        for (auto& [region, s] : engine.objects)
        {
            logLine ("measure: reading '" + s.name + "'");
            bool stereo = false;
            std::uint64_t key = 0;
            // Fills the record in place, apart from the stereo flag and the content key, which
            // pass through locals. A file that cannot be read is reported and the run goes on with
            // the others.
            s.loaded = engine.loadObject (s.audioSource, s.fileStart, s.length, s.sampleRate, s.lrResult, stereo, key, s.objectSpec,
                                          &s.lrPoints, &s.thumbPeaks, &s.thumbRms, nullptr, 0);
            s.lrAnalysed = stereo;
            s.contentKey = key;
            if (!s.loaded)
                err << "'" << s.name << "' could not be read\n";
        }

        // Every pair of tracks is selected, so the pair filling measures every object pair.
        engine.services.selectRefinePairs = [trackOrder] (AlignmentEngine&)
        {
            // Each pair is stored with the smaller pointer first, so it has one form whatever the
            // track order. Three tracks give three pairs.
            std::set<TrackPair> all;
            for (size_t i = 0; i < trackOrder.size(); ++i)
                for (size_t j = i + 1; j < trackOrder.size(); ++j)
                    all.insert ({ std::min (trackOrder[i], trackOrder[j]), std::max (trackOrder[i], trackOrder[j]) });
            return all;
        };
        // Needs the records loaded and selectRefinePairs set beforehand; the results are fetched
        // from the cache below.
        fillPairsBeforeRegroup (engine, "measure", true);

        std::vector<const SourceRecord*> ordered;
        for (auto* track : trackOrder)
            for (const auto* s : collectTrackObjects (engine.objects, track))
                ordered.push_back (s);
        // Pairs run in file order with the earlier file first: three files of one region each give
        // 1-2, 1-3 and 2-3.
        for (size_t i = 0; i < ordered.size(); ++i)
            for (size_t j = i + 1; j < ordered.size(); ++j)
            {
                if (ordered[i]->track == ordered[j]->track)
                    continue;
                PairRow row{ ordered[i]->name, ordered[j]->name, {}, ordered[i]->sampleRate };
                AlignmentEngine::CacheEntry entry;
                if (engine.findCachedPairResult (*ordered[i], *ordered[j], entry))
                    row.result = entry.result;
                // Known values are those of each file against the first one.
                const auto& secondTrack = engine.tracks[ordered[j]->track].name;
                // A known name matches with or without its last extension, so "snare.top.wav" fits
                // a track called "snare.top". If several entries match, the last one is used.
                if (ordered[i]->track == trackOrder.front())
                    for (const auto& k : known)
                        if (k.file == secondTrack || k.file.upToLastOccurrenceOf (".", false, false) == secondTrack)
                            row.known = &k;
                // The frames test keeps an unmeasured pair from passing on its default values. A
                // known delay of 12 accepts lags from 11.75 to 12.25, with equal polarity.
                if (row.known != nullptr)
                    row.hit = row.result.frames > 0 && std::abs (row.result.lag - row.known->delaySamples) <= 0.25
                              && row.result.polarity == row.known->polarity;
                rows.push_back (row);
            }
    }
    // Read before the folder is removed on the next lines; the error code overload keeps a failed
    // removal from changing the outcome.
    const auto pairLines = logLinesWith (logRoot / "korvane" / "log.txt", "   pair '");
    std::error_code ignored;
    std::filesystem::remove_all (logRoot, ignored);

    bool allHit = true;
    for (const auto& row : rows)
        allHit = allHit && row.hit;
    // Compares addresses, not names: a known entry that no row points to, such as one for a file
    // not on the command line, fails the run.
    for (const auto& k : known)
        if (std::none_of (rows.begin(), rows.end(), [&k] (const PairRow& row) { return row.known == &k; }))
        {
            err << "no pair of the first file with " << k.file << "\n";
            allHit = false;
        }

    if (json)
    {
        juce::Array<juce::var> pairs;
        for (const auto& row : rows)
        {
            // Reference counted: the var made from it below takes over its lifetime, so there is
            // no delete.
            auto* p = new juce::DynamicObject();
            p->setProperty ("first", row.first);
            p->setProperty ("second", row.second);
            p->setProperty ("lagSamples", row.result.lag);
            // Uses the rate of the pair's first object: 24 samples at 48000 Hz are 0.5 ms.
            p->setProperty ("lagMs", row.result.lag * 1000.0 / row.sampleRate);
            p->setProperty ("polarity", row.result.polarity);
            p->setProperty ("similarity", row.result.similarity);
            p->setProperty ("confidence", row.result.confidence);
            p->setProperty ("verdict", juce::String (verdictWord (row.result)));
            // These three properties are absent, not null, for pairs without a known value.
            if (row.known != nullptr)
            {
                p->setProperty ("knownLagSamples", row.known->delaySamples);
                p->setProperty ("knownPolarity", row.known->polarity);
                p->setProperty ("found", row.hit);
            }
            pairs.add (juce::var (p));
        }
        auto* root = new juce::DynamicObject();
        root->setProperty ("pairs", pairs);
        juce::Array<juce::var> lines;
        for (const auto& l : pairLines)
            lines.add (l);
        root->setProperty ("pairLines", lines);
        out << juce::JSON::toString (juce::var (root)) << "\n";
        return allHit ? 0 : 3;
    }

    out << "pair                                lag (smp)   lag (ms)  pol  similarity  confidence  verdict";
    if (!known.empty())
        out << "                   known (smp)  known pol  found";
    out << "\n";
    for (const auto& row : rows)
    {
        // Padding never shortens, so a longer pair of names pushes its row's columns to the right.
        const auto name = (row.first + " x " + row.second).paddedRight (' ', 34);
        out << name << " " << fixed (row.result.lag, 3).paddedLeft (' ', 10) << " "
            << fixed (row.result.lag * 1000.0 / row.sampleRate, 3).paddedLeft (' ', 10) << " "
            << juce::String (row.result.polarity > 0 ? "+1" : "-1").paddedLeft (' ', 4) << " "
            << fixed (row.result.similarity, 3).paddedLeft (' ', 11) << " " << fixed (row.result.confidence, 3).paddedLeft (' ', 11) << "  "
            << juce::String (verdictWord (row.result)).paddedRight (' ', 24);
        if (row.known != nullptr)
            out << " " << fixed (row.known->delaySamples, 3).paddedLeft (' ', 11) << " "
                << juce::String (row.known->polarity > 0 ? "+1" : "-1").paddedLeft (' ', 10) << "  " << (row.hit ? "yes" : "NO");
        out << "\n";
    }
    out << "\nlog:\n";
    for (const auto& l : pairLines)
        out << l << "\n";
    if (!known.empty())
        out << "\n"
            << (allHit ? "every known delay found within a quarter sample, every polarity right" : "some known values were missed") << "\n";
    return allHit ? 0 : 3;
}

} // namespace kvn::tools
