/*
 * Runs the alignment analysis on a project or a list of audio files and prints the result as a
 * text report or as JSON, optionally held against known delays. runAnalyseCommand parses the
 * options, opens the document, waits for the analysis to end, then reads the engine's tracks and
 * objects under its main lock. The helpers before it turn that state into report lines, JSON
 * objects and reasons why a track is in no group. Known values come as plain offsets per file or
 * as arrivals per drum, and both are reduced to a value against the group's reference before they
 * are compared.
 */
#include "AnalyseCommand.h"

#include "AnalysisWait.h"

#include "DocumentCommand.h"
#include "ExampleCommand.h"
#include "ProjectArgument.h"
#include "ara/DocumentController.h"
#include "engine/pass/AlignmentReport.h"
#include "engine/pass/TrackPairMatrix.h"
#include "platform/ara/host/AraHost.h"
#include "platform/ara/host/HostProject.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace kvn::tools
{
namespace
{
/** Known delays (samples, positive later) and polarities by track name;
    the first file of the example is the one the others are known against. */
struct KnownValue
{
    // The defaults are the value of the file the others are measured against: no delay and upright
    // polarity. knownByTrack relies on them when it enters the first file as {}.
    double delay = 0.0;
    int polarity = 1;
};

std::map<juce::String, KnownValue> knownByTrack (const std::vector<KnownOffset>& known, const juce::Array<juce::File>& files)
{
    // Keys are file names without folder or extension, because they are later looked up by track
    // name. Two files of the same name in different folders share one entry, and the later one
    // wins.
    std::map<juce::String, KnownValue> values;
    // Returning before the first file's zero entry is added keeps the map empty when nothing is
    // known, and runAnalyseCommand prints its comparison table only for a map that isn't empty.
    if (known.empty())
        return values;
    // The first file gets its implied zero before the loop, so a line that names it explicitly
    // still overrides that. Without files there is no implied entry, and a reference has a known
    // value only if it is listed.
    if (!files.isEmpty())
        values[files.getFirst().getFileNameWithoutExtension()] = {};
    for (const auto& k : known)
        values[juce::File::createFileWithoutCheckingPath (k.file).getFileNameWithoutExtension()] = { k.delaySamples, k.polarity };
    return values;
}

/** Where every drum reaches every microphone of a multi-microphone example
    ("arrival FILE DRUM SAMPLES POLARITY [own]" lines of its known values), by
    track name, and each close microphone's own drum. */
struct Arrivals
{
    // The outer key is the track name, the inner key the drum. An empty map means that no arrivals
    // were given, which switches knownAgainstReference over to the plain offsets.
    std::map<juce::String, std::map<juce::String, KnownValue>> byTrack;
    // Holds only tracks whose line ends in "own". A track missing here counts as a far microphone
    // in the comparison table.
    std::map<juce::String, juce::String> ownDrum;

    static Arrivals read (const juce::File& file)
    {
        Arrivals a;
        juce::StringArray lines;
        file.readLines (lines);
        for (const auto& line : lines)
        {
            // Quotes keep a file name with spaces in one token but stay part of it, hence the
            // unquoted() below. For example, arrival "room left.wav" snare 412.5 -1 gives five
            // tokens and the track key: room left.
            auto tokens = juce::StringArray::fromTokens (line.trim(), " \t", "\"");
            tokens.removeEmptyStrings();
            // Other kinds of lines are passed over silently, since the same file is also read for
            // plain offsets.
            if ((tokens.size() != 5 && tokens.size() != 6) || tokens[0] != "arrival")
                continue;
            const auto track = juce::File::createFileWithoutCheckingPath (tokens[1].unquoted()).getFileNameWithoutExtension();
            // Any negative number becomes -1 and everything else +1, so that products of
            // polarities stay at +1 or -1. A repeated pair of track and drum replaces the earlier
            // value.
            a.byTrack[track][tokens[2]] = { tokens[3].getDoubleValue(), tokens[4].getIntValue() < 0 ? -1 : 1 };
            if (tokens.size() == 6 && tokens[5] == "own")
                a.ownDrum[track] = tokens[2];
        }
        return a;
    }

    /** A drum's arrival at a track against its arrival at the reference. */
    std::optional<KnownValue> between (const juce::String& track, const juce::String& reference, const juce::String& drum) const
    {
        const auto t = byTrack.find (track), r = byTrack.find (reference);
        if (t == byTrack.end() || r == byTrack.end())
            return std::nullopt;
        const auto td = t->second.find (drum), rd = r->second.find (drum);
        if (td == t->second.end() || rd == r->second.end())
            return std::nullopt;
        // The common start time cancels out: a drum arriving at 150 here and at 30 at the
        // reference is 120 samples later. Polarities multiply, so two inverted microphones are
        // upright to each other (-1 * -1 = +1).
        return KnownValue{ td->second.delay - rd->second.delay, td->second.polarity * rd->second.polarity };
    }

    /** The drum a pair is aligned by: the track's own, else the reference's, else the snare. */
    juce::String drumFor (const juce::String& track, const juce::String& reference) const
    {
        // The track's own drum comes first because it dominates a close microphone. An overhead
        // without one, set against a kick microphone, is judged by the kick.
        if (const auto o = ownDrum.find (track); o != ownDrum.end())
            return o->second;
        if (const auto o = ownDrum.find (reference); o != ownDrum.end())
            return o->second;
        return "snare";
    }

    /** The other drum whose arrival a found delay matches within one sample, if any. */
    juce::String matchingOtherDrum (const juce::String& track, const juce::String& reference, double found) const
    {
        const auto t = byTrack.find (track);
        if (t == byTrack.end())
            return {};
        // The pair's usual drum is left out, since a match on it is no other drum. With several
        // matches the first in name order is returned; polarity is not looked at here, so callers
        // must check it themselves.
        const auto own = drumFor (track, reference);
        for (const auto& [drum, value] : t->second)
            if (drum != own)
                if (const auto k = between (track, reference, drum); k && std::abs (found - k->delay) <= 1.0)
                    return drum;
        return {};
    }
};

// Finds the reference track of the group t belongs to, which is t itself when t is the reference.
// A negative group means no group and gives null; without that test, ungrouped tracks sharing such
// a number could match each other. The result points into engine.tracks, so it is good only while
// that map is left unchanged.
const TrackState* referenceOf (const AlignmentEngine& engine, const TrackState& t)
{
    for (const auto& [track, other] : engine.tracks)
        if (other.alignment.isReference && other.alignment.group == t.alignment.group && t.alignment.group >= 0)
            return &other;
    return nullptr;
}

/** The known value of a track against its group's reference; null when either is unknown. */
std::optional<KnownValue> knownAgainstReference (const std::map<juce::String, KnownValue>& known, const Arrivals& arrivals,
                                                 const AlignmentEngine& engine, const TrackState& t)
{
    // Arrivals take precedence: once there are any, the plain offsets are not consulted, not even
    // for a track the arrivals don't mention.
    if (!arrivals.byTrack.empty())
    {
        const auto* ref = referenceOf (engine, t);
        return ref != nullptr ? arrivals.between (t.name, ref->name, arrivals.drumFor (t.name, ref->name)) : std::nullopt;
    }
    const auto own = known.find (t.name);
    if (own == known.end())
        return std::nullopt;
    // Both values are measured from the first file, which need not be the reference the engine
    // chose. Known delays of 48 for the track and 30 for the reference give 18; the reference
    // itself comes out as 0 and +1.
    if (const auto* other = referenceOf (engine, t))
        if (const auto ref = known.find (other->name); ref != known.end())
            return KnownValue{ own->second.delay - ref->second.delay, own->second.polarity * ref->second.polarity };
    return std::nullopt;
}

// One object with either filter is enough for the whole track to count as filtered.
bool filterApplies (const AlignmentEngine& engine, ara::ARARegionSequence* track)
{
    for (const auto& [region, s] : engine.objects)
        if (s.track == track && (s.fir0 != nullptr || s.fir1 != nullptr))
            return true;
    return false;
}

/** Why a track found no group, in words a user acts on; empty for a track in a group. */
/** Whether no sample of the files a track plays is a finite number (every
    one NaN or infinite): the analysis reads such audio as silence. Reads up
    to the first finite sample only, so ordinary files cost one block. */
bool holdsNoFiniteSample (const ara::host::AraHost& host, ara::ARARegionSequence* track)
{
    constexpr std::int64_t blockFrames = 16384;
    // Turns true only once a block was read and held nothing finite, so a track without audio
    // returns false and isn't reported as NaN or infinite.
    bool any = false;
    for (const auto trackId : host.getTrackIds())
    {
        // The host works with ids and the engine with plug-in pointers, so tracks and sources are
        // matched by asking the host for the pointer behind each id.
        if (host.getPlugInTrack (trackId) != track)
            continue;
        for (const auto regionId : host.getRegionIdsOfTrack (trackId))
        {
            auto* region = host.getPlugInRegion (regionId);
            auto* source = region != nullptr ? region->getAudioModification()->getAudioSource() : nullptr;
            for (const auto sourceId : host.getSourceIds())
            {
                if (source == nullptr || host.getPlugInSource (sourceId) != source)
                    continue;
                const auto& audio = host.getSourceAudio (sourceId);
                juce::AudioBuffer<float> block (audio.getNumChannels(), (int) blockFrames);
                for (std::int64_t at = 0; at < audio.getNumSamples(); at += blockFrames)
                {
                    // The last block is usually shorter: 40000 frames are read as 16384, 16384 and
                    // 7232. The scan stops at n because the rest of the buffer doesn't belong to
                    // this read.
                    const auto n = std::min (blockFrames, audio.getNumSamples() - at);
                    // A failed read proves nothing about the samples, so the answer is false and
                    // notAlignableReason is left to find another cause.
                    if (!audio.read (at, n, block.getArrayOfWritePointers()))
                        return false;
                    for (int c = 0; c < block.getNumChannels(); ++c)
                        for (int i = 0; i < (int) n; ++i)
                            if (std::isfinite (block.getSample (c, i)))
                                return false;
                    any = true;
                }
            }
        }
    }
    return any;
}

// Tests the causes one after another and returns the first that holds, so each later message may
// assume the earlier ones are ruled out. An empty string means the track is in a group. The caller
// passes audioNotFinite in because finding it out takes the host and reads files.
juce::String notAlignableReason (const AlignmentEngine& engine, ara::ARARegionSequence* track, const TrackState& t, bool audioNotFinite)
{
    if (t.alignment.inGroup)
        return {};
    if (audioNotFinite)
        return "its audio is not finite (every sample is NaN or infinite)";
    bool read = false, others = false;
    // Starts at zero, so objects with a gap between them, whose overlap comes out negative, count
    // as not playing together.
    double mostTogether = 0.0; // seconds
    for (const auto& [region, own] : engine.objects)
    {
        if (own.track != track || !own.loaded || own.sampleRate <= 0.0)
            continue;
        read = true;
        for (const auto& [otherRegion, other] : engine.objects)
        {
            // Positions and lengths are counted in samples, so they can be set against each other
            // only at equal rates.
            if (other.track == track || other.track == nullptr || !other.loaded || other.sampleRate != own.sampleRate)
                continue;
            others = true;
            // At 48000 Hz, an object spanning 0 to 96000 and one spanning 72000 to 168000 share
            // 96000 - 72000 = 24000 samples, or 0.5 seconds.
            const auto together =
                std::min (own.position + own.length, other.position + other.length) - std::max (own.position, other.position);
            // Keeps the longest overlap of a single pair rather than a sum: two overlaps of 0.6
            // seconds stay below the limit of one second.
            mostTogether = std::max (mostTogether, (double) together / own.sampleRate);
        }
    }
    if (!read)
        return "its audio could not be read";
    if (!others)
        return "no other track has audio to compare it with";
    if (mostTogether < 1.0)
        return "no other track plays at the same time as it for a second or more";
    return "no other track's audio matches it closely enough (other material, or too little of it in common)";
}

/** The analysed tracks in the host's order (the window's): the pair matrix
    keeps them in an order of its own, which the host's does not change. */
std::vector<ara::ARARegionSequence*> tracksInHostOrder (const AlignmentEngine& engine)
{
    std::vector<ara::ARARegionSequence*> order;
    // Tracks without a state are dropped here, which is what lets the comparison below use at()
    // without throwing.
    for (auto* track : engine.matrixTracks)
        if (engine.tracks.count (track) != 0)
            order.push_back (track);
    // Stable, so tracks that compare as equal keep their matrix order and the output doesn't vary
    // between runs over the same matrix.
    std::stable_sort (order.begin(), order.end(),
                      [&engine] (ara::ARARegionSequence* x, ara::ARARegionSequence* y)
                      {
                          const auto& a = engine.tracks.at (x);
                          const auto& b = engine.tracks.at (y);
                          return compareTrackOrder (a.name, a.orderIndex, b.name, b.orderIndex);
                      });
    return order;
}

// Builds the text shared by both output forms: one line per track, followed by one for each of its
// rows. The caller must hold the engine's main lock.
juce::StringArray reportLines (AlignmentEngine& engine)
{
    juce::StringArray lines;
    lines.add ("=== analysis report ===");
    for (auto* track : tracksInHostOrder (engine))
    {
        const auto it = engine.tracks.find (track);
        if (it == engine.tracks.end())
            continue;
        lines.add (trackReportLine (it->second));
        for (const auto& row : it->second.rows)
            lines.add (objectReportLine (row, {}));
    }
    return lines;
}

juce::var trackJson (AlignmentEngine& engine, ara::ARARegionSequence* track, const TrackState& t, const std::optional<KnownValue>& known,
                     bool audioNotFinite)
{
    // The object is reference counted, and the var made from it at the end takes it over, so
    // nothing here deletes it. The same goes for each j below.
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", t.name);
    o->setProperty ("group", t.alignment.group);
    o->setProperty ("reference", t.alignment.isReference);
    // Holds the group number on the reference track only and is null on the others.
    o->setProperty ("referenceOfGroup", t.alignment.isReference ? juce::var (t.alignment.group) : juce::var());
    o->setProperty ("delaySamples", t.shift);
    // A track without a sample rate gets 0 instead of a division by zero. A shift of 441 samples
    // at 44100 Hz gives 10 ms.
    o->setProperty ("delayMs", t.sampleRate > 0.0 ? t.shift * 1000.0 / t.sampleRate : 0.0);
    o->setProperty ("polarity", t.polarity);
    o->setProperty ("leftRightShiftSamples", t.lrShift);
    o->setProperty ("leftRightPolarity", t.lrPolarity);
    o->setProperty ("leftRightState", t.lrState);
    o->setProperty ("phaseFilter", filterApplies (engine, track));
    // The property is left out for a track in a group, so its mere presence tells a reader that
    // the track could not be aligned.
    if (const auto why = notAlignableReason (engine, track, t, audioNotFinite); why.isNotEmpty())
        o->setProperty ("notAlignable", why);
    if (known)
    {
        o->setProperty ("knownDelaySamples", known->delay);
        o->setProperty ("knownPolarity", known->polarity);
    }
    juce::Array<juce::var> objects;
    for (const auto& [region, s] : engine.objects)
        if (s.track == track)
        {
            auto* j = new juce::DynamicObject();
            j->setProperty ("name", s.name);
            // An object without a delay of its own (a displaced piece, a
            // reference) plays unshifted at +1, as its row shows.
            j->setProperty ("delaySamples", s.hasObjectDelay ? s.objectDelay : 0.0);
            j->setProperty ("polarity", s.hasObjectDelay ? s.objectPolarity : 1);
            j->setProperty ("fileValue", s.valueFromFile);
            j->setProperty ("displaced", s.excludedFromFilePool);
            j->setProperty ("motion", s.delayVerdict);
            // Left and right can be compared only in a two-channel object; others lack these four
            // properties altogether.
            if (s.channels == 2)
            {
                j->setProperty ("leftRightShiftSamples", s.lrResult.lag);
                j->setProperty ("leftRightPolarity", s.lrResult.polarity);
                j->setProperty ("leftRightState", s.lrState);
                j->setProperty ("leftRightMotion", s.lrVerdict);
            }
            objects.add (juce::var (j));
        }
    o->setProperty ("objects", objects);
    return juce::var (o);
}
} // namespace

int runAnalyseCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    bool json = false;
    // Zero stands for no rate requested. It is also what parseRateOption returns on failure, so an
    // accepted rate is never zero.
    int requestedRate = 0;
    std::optional<juce::File> knownFile, projectFile;
    juce::Array<juce::File> audioFiles;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--json")
            json = true;
        else if (args[i] == "--known" && i + 1 < args.size())
            knownFile = cwd.getChildFile (args[++i]);
        else if (args[i] == "--project" && i + 1 < args.size())
            projectFile = cwd.getChildFile (args[++i]);
        else if (args[i] == "--rate" && i + 1 < args.size())
        {
            juce::String rateError;
            requestedRate = parseRateOption (args[++i], rateError);
            if (requestedRate == 0)
            {
                err << rateError << "\n";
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

    juce::String error;
    // Without a project, an empty error means there was no specific complaint, so the usage line
    // takes its place.
    auto project = loadProjectArgument (projectFile, audioFiles, error);
    if (!project && error.isEmpty())
        error = "usage: korvane-host analyse [--json] [--known FILE] [--rate HZ] (--project FILE | AUDIO_FILE...)";
    if (!project)
    {
        err << error << "\n";
        return 2;
    }
    // The same file is read twice, once for plain offsets and once for arrival lines.
    const auto known = knownByTrack (knownFile ? readKnownOffsets (*knownFile) : std::vector<KnownOffset>{}, audioFiles);
    const auto arrivals = knownFile ? Arrivals::read (*knownFile) : Arrivals{};

    // Declared after project, so it is destroyed first and the project outlives the host that was
    // opened on it.
    ara::host::AraHost host (linkedAnalysisFactory());
    auto* controller = openProductDocument (host, projectFile, &*project, err, requestedRate);
    if (controller == nullptr)
        return 1;
    auto& engine = controller->engine;
    if (!waitForAnalysis (host, engine, err))
        return 1;

    // Taken after the wait and held until return, because everything below follows pointers and
    // iterators into the engine's track and object maps.
    const juce::ScopedLock lock (engine.mainLock);
    const auto lines = reportLines (engine);
    const auto hostOrder = tracksInHostOrder (engine);
    if (json)
    {
        auto* root = new juce::DynamicObject();
        juce::Array<juce::var> tracks;
        // The scan for finite samples reads audio files again, so the && limits it to tracks
        // without a group, the only ones whose reason can depend on it.
        for (auto* track : hostOrder)
            if (const auto it = engine.tracks.find (track); it != engine.tracks.end())
                tracks.add (trackJson (engine, track, it->second, knownAgainstReference (known, arrivals, engine, it->second),
                                       !it->second.alignment.inGroup && holdsNoFiniteSample (host, track)));
        root->setProperty ("tracks", tracks);
        juce::Array<juce::var> report;
        for (const auto& line : lines)
            report.add (line);
        root->setProperty ("report", report);
        out << juce::JSON::toString (juce::var (root)) << "\n";
        return 0;
    }

    for (const auto& line : lines)
        out << line << "\n";
    for (auto* track : hostOrder)
        if (const auto it = engine.tracks.find (track); it != engine.tracks.end())
            if (const auto why =
                    notAlignableReason (engine, track, it->second, !it->second.alignment.inGroup && holdsNoFiniteSample (host, track));
                why.isNotEmpty())
                out << "track '" << it->second.name << "' is not alignable: " << why << "\n";
    if (!known.empty())
    {
        // Stays true only if each listed track has a known value and meets it; found and compared
        // count just the tracks that have one.
        bool allFound = true;
        int found = 0, compared = 0;
        out << "\ntrack            group  found (smp)  pol   known (smp)  pol  within 1 smp\n";
        for (auto* track : hostOrder)
            if (const auto it = engine.tracks.find (track); it != engine.tracks.end())
            {
                const auto& t = it->second;
                // A shift that was not measured is compared as 0, which is right for the
                // reference, whose known value against itself is 0.
                const double delay = t.shiftMeasured ? t.shift : 0.0;
                out << t.name.paddedRight (' ', 16) << " " << juce::String (t.alignment.group).paddedLeft (' ', 5) << " "
                    << juce::String (delay, 3).paddedLeft (' ', 12) << " "
                    << juce::String (t.polarity > 0 ? "+1" : "-1").paddedLeft (' ', 4);
                if (const auto k = knownAgainstReference (known, arrivals, engine, t))
                {
                    const auto* ref = referenceOf (engine, t);
                    const auto other = ref != nullptr ? arrivals.matchingOtherDrum (t.name, ref->name, delay) : juce::String();
                    // A far microphone hears the whole kit: aligned on the arrival of
                    // any drum that it and the reference both hear, it is aligned.
                    const bool far = !arrivals.byTrack.empty() && arrivals.ownDrum.count (t.name) == 0;
                    // Both parts must agree: 119.2 against a known 120.0 passes with equal
                    // polarity, while 121.5 fails, as does an exact delay with the opposite sign.
                    const bool onOwnValue = std::abs (delay - k->delay) <= 1.0 && t.polarity == k->polarity;
                    // The order of the tests matters. A non-empty other implies that ref is set
                    // and that between() found a value for this drum, so both can be dereferenced
                    // after it.
                    const bool onOtherDrum =
                        !onOwnValue && far && other.isNotEmpty() && arrivals.between (t.name, ref->name, other)->polarity == t.polarity;
                    const bool hit = onOwnValue || onOtherDrum;
                    allFound = allFound && hit;
                    found += hit ? 1 : 0;
                    ++compared;
                    out << " " << juce::String (k->delay, 3).paddedLeft (' ', 13) << " "
                        << juce::String (k->polarity > 0 ? "+1" : "-1").paddedLeft (' ', 4) << "  " << (hit ? "yes" : "NO");
                    if (onOtherDrum)
                        out << " (on the " << other << ")";
                    else if (!hit && other.isNotEmpty())
                        out << " (by the " << other << "'s bleed)";
                }
                else
                {
                    // A track with nothing to compare against adds to neither count but still
                    // rules out the closing line that says everything was found.
                    allFound = false;
                }
                out << "\n";
            }
        out << "(delays and polarities against the group's reference; positive: later"
            << (arrivals.byTrack.empty() ? ""
                                         : "; known: the track's own drum, else the reference's, else the snare; a far microphone "
                                           "is right on the arrival of any drum it and the reference both hear")
            << ")\n";
        out << found << " of " << compared << " known values found within one sample with the right polarity\n";
        out << (allFound ? "every known delay found within one sample, every polarity right" : "some known values were missed") << "\n";
    }
    // Missed known values don't change the exit code: 0 means the analysis ran, 1 that opening or
    // waiting failed, 2 that the arguments or project were rejected. A script must read the text
    // to learn about misses.
    return 0;
}

} // namespace kvn::tools
