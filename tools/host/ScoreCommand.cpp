/*
 * Scores the delay and polarity that the analysis finds for each track against the known arrivals
 * of a session, next to two baselines, GCC-PHAT and plain cross-correlation. One session is a
 * folder with known.txt and its audio files: the text becomes a SessionKnowledge, the whole pass
 * runs on the files, and both feed two printed tables and a Totals. A family run starts this same
 * executable once per seed as score-session and adds up the "totals" line it finds in each child's
 * output. That line is therefore the interface between the processes, so Totals::line and
 * Totals::parse have to change together.
 */
#include "ScoreCommand.h"

#include "AnalyseCommand.h"
#include "DocumentCommand.h"
#include "ExampleAudio.h"
#include "MicrophoneSession.h"
#include "PairBaselines.h"
#include "ProjectArgument.h"
#include "ara/DocumentController.h"
#include "platform/ara/host/AraHost.h"
#include "platform/ara/host/HostProject.h"
#include "roomsim/RoomSession.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace kvn::tools
{
namespace
{
/** The baselines search as far as the pass does by default (20 ms). */
constexpr int baselineMaxLagSamples = 960;

// Serves both for an arrival as read and for the difference of two arrivals that between()
// returns. The delay is in samples and may be fractional; the polarity is +1 or -1, so that
// polarities combine by multiplication.
struct KnownArrival
{
    double delay = 0.0;
    int polarity = 1;
};

/** What a session's known.txt says: tracks in file order, every source's
    arrival at every track, each close track's own source, the pairs of one source. */
struct SessionKnowledge
{
    // Names relative to the session folder. An empty list means that nothing could be read, and
    // scoreSession stops there.
    juce::StringArray files;
    // Keyed by track file first, then by source; a missing inner entry means the track does not
    // hear that source.
    std::map<juce::String, std::map<juce::String, KnownArrival>> arrivals;
    // Keyed by track file. A track without an entry counts as a far microphone and gets no row in
    // the close table.
    std::map<juce::String, juce::String> own;
    struct Pair
    {
        // The second track is measured against the first, so a positive delay means that the
        // source reaches the second one later.
        juce::String first, second, source;
    };
    std::vector<Pair> pairs;
    juce::String title;
    /** How often each source sounds, where the session says ("# hits SOURCE COUNT"). */
    std::map<juce::String, int> hits;

    // A missing or unreadable file gives an empty result instead of an error; the caller has to
    // test files.
    static SessionKnowledge read (const juce::File& file)
    {
        SessionKnowledge k;
        juce::StringArray lines;
        file.readLines (lines);
        for (const auto& line : lines)
        {
            // Quotes hold names with spaces together: arrival "Kick In.wav" kick 12.5 -1 own gives
            // six tokens. Runs of blanks leave empty tokens, which have to go because the kinds of
            // line are told apart by their token count.
            auto tokens = juce::StringArray::fromTokens (line.trim(), " \t", "\"");
            tokens.removeEmptyStrings();
            for (auto& token : tokens)
                token = token.unquoted();
            if (line.startsWith ("# microphone session"))
                k.title = line.fromFirstOccurrenceOf ("# ", false, false);
            // These lines start with # like plain remarks, so they must be read before the skip
            // below. A count of 0 is kept and later takes the source's close microphone out of the
            // scoring; a source without such a line is scored as usual.
            if (tokens.size() == 4 && tokens[0] == "#" && tokens[1] == "hits" && tokens[3].containsOnly ("0123456789"))
                k.hits[tokens[2]] = tokens[3].getIntValue();
            if (tokens.isEmpty() || tokens[0].startsWith ("#"))
                continue;
            // Three tokens alone make a track line, whatever the first one says, so a new kind of
            // line needs another count or a test ahead of this one.
            if (tokens.size() == 3)
                k.files.add (tokens[0]);
            else if (tokens[0] == "arrival" && (tokens.size() == 5 || tokens.size() == 6))
            {
                // Any negative number becomes -1 and everything else +1, which keeps the products
                // of polarities at +1 or -1.
                k.arrivals[tokens[1]][tokens[2]] = { tokens[3].getDoubleValue(), tokens[4].getIntValue() < 0 ? -1 : 1 };
                if (tokens.size() == 6 && tokens[5] == "own")
                    k.own[tokens[1]] = tokens[2];
            }
            else if (tokens[0] == "pair" && tokens.size() == 4)
                k.pairs.push_back ({ tokens[1], tokens[2], tokens[3] });
        }
        return k;
    }

    /** A source's arrival at `file` against its arrival at `reference`; null when either does not hear it. */
    std::optional<KnownArrival> between (const juce::String& file, const juce::String& reference, const juce::String& source) const
    {
        const auto f = arrivals.find (file), r = arrivals.find (reference);
        if (f == arrivals.end() || r == arrivals.end())
            return std::nullopt;
        const auto fs = f->second.find (source), rs = r->second.find (source);
        if (fs == f->second.end() || rs == r->second.end())
            return std::nullopt;
        // With the source at 130.5 samples and polarity -1 in the file, and at 100 and +1 in the
        // reference, the result is 30.5 and -1: the file hears it later and inverted.
        return KnownArrival{ fs->second.delay - rs->second.delay, fs->second.polarity * rs->second.polarity };
    }
};

/** One track's result of the pass. */
struct TrackResult
{
    // Stays -1 for a track that the pass left out of every group.
    int group = -1;
    bool reference = false;
    // Scored as the track's delay in samples against its group's reference, positive when the
    // track is later; 0 when the pass measured none.
    double shift = 0.0;
    int polarity = 1;
};

/** Hits within one sample and within a quarter sample, of how many. */
struct Tally
{
    // Every hit within a quarter sample is also one within a sample, so withinQuarter <= withinOne
    // <= count.
    int count = 0, withinOne = 0, withinQuarter = 0;

    // An estimate that was not found, or that has the wrong polarity, still raises the count and
    // so lowers the rate. An error of -0.6 with the right polarity adds to count and withinOne but
    // not to withinQuarter.
    void add (bool found, double error, int polarity, int knownPolarity)
    {
        ++count;
        const bool right = found && polarity == knownPolarity;
        withinOne += right && std::abs (error) <= 1.0 ? 1 : 0;
        withinQuarter += right && std::abs (error) <= 0.25 ? 1 : 0;
    }
    void operator+= (const Tally& o)
    {
        count += o.count;
        withinOne += o.withinOne;
        withinQuarter += o.withinQuarter;
    }
};

/** The three methods' tallies for close microphones and for pairs of one source. */
struct Totals
{
    // The index stands for the method everywhere: the tables fill slot 0 from the pass and slot m
    // + 1 from baseline m, and the names in the family summary follow the same order.
    std::array<Tally, 3> close, pairs; // the pass, GCC-PHAT, plain cross-correlation
    /** Close microphones whose source never sounds: no arrival of it to find, so not scored. */
    int silent = 0;

    // Writes the word, then three numbers for each of the six tallies, close before pairs, then
    // the silent count: 1 + 18 + 1 = 20 tokens.
    juce::String line() const
    {
        juce::String s ("totals");
        for (const auto* set : { &close, &pairs })
            for (const auto& t : *set)
                s << " " << t.count << " " << t.withinOne << " " << t.withinQuarter;
        return s << " " << silent;
    }
    // Takes 19 tokens as well, a line without the silent count, which then stays 0. Any other
    // length gives null, and the family run counts that session as not scored.
    static std::optional<Totals> parse (const juce::String& line)
    {
        auto tokens = juce::StringArray::fromTokens (line, " ", "");
        tokens.removeEmptyStrings();
        if ((tokens.size() != 19 && tokens.size() != 20) || tokens[0] != "totals")
            return std::nullopt;
        Totals t;
        int i = 1;
        // Has to visit the tallies in the order line() writes them. Starting at 1, i has reached
        // 19 after the 18 numbers, the place of the silent count.
        for (auto* set : { &t.close, &t.pairs })
            for (auto& tally : *set)
            {
                tally.count = tokens[i++].getIntValue();
                tally.withinOne = tokens[i++].getIntValue();
                tally.withinQuarter = tokens[i++].getIntValue();
            }
        if (tokens.size() == 20)
            t.silent = tokens[i].getIntValue();
        return t;
    }
    void operator+= (const Totals& o)
    {
        for (size_t m = 0; m < 3; ++m)
        {
            close[m] += o.close[m];
            pairs[m] += o.pairs[m];
        }
        silent += o.silent;
    }
};

// Uses the same limits as Tally::add, both inclusive, so that the marks in a table agree with its
// totals. Polarity is tested first: a perfect lag with the wrong sign shows as pol.
juce::String mark (bool found, double error, int polarity, int knownPolarity)
{
    if (!found)
        return "  -";
    if (polarity != knownPolarity)
        return "pol";
    return std::abs (error) <= 0.25 ? "  =" : std::abs (error) <= 1.0 ? "  ~" : "  x";
}

// Prints the estimate itself but marks its distance from the known value: 12.40 against 12.00 with
// equal polarity shows 12.40 +1 and the mark ~, as the error is 0.40.
juce::String cell (bool found, double delay, int polarity, double known, int knownPolarity)
{
    if (!found)
        return juce::String ("-").paddedLeft (' ', 9) + "   " + mark (found, 0.0, polarity, knownPolarity);
    return juce::String (delay, 2).paddedLeft (' ', 9) + (polarity < 0 ? " -1" : " +1") + " "
           + mark (found, delay - known, polarity, knownPolarity);
}

/** Runs the whole pass on the files and returns each track's result by file name. */
std::optional<std::map<juce::String, TrackResult>> analyse (const juce::Array<juce::File>& files, std::ostream& err)
{
    juce::String error;
    auto project = loadProjectArgument (std::nullopt, files, error);
    if (!project)
    {
        err << error << "\n";
        return std::nullopt;
    }
    ara::host::AraHost host (linkedAnalysisFactory());
    auto* controller = openProductDocument (host, std::nullopt, &*project, err);
    if (controller == nullptr)
        return std::nullopt;
    auto& engine = controller->engine;
    if (!waitForAnalysis (host, engine, err))
    {
        err << "the analysis did not finish within 30 minutes\n";
        return std::nullopt;
    }
    // Held while the engine's tracks are read. The results are plain copies, so they stay valid
    // after the lock, the host and the project are gone.
    const juce::ScopedLock lock (engine.mainLock);
    std::map<juce::String, TrackResult> results;
    // The key is the track's name with .wav added, and scoreSession looks results up by the file
    // names in known.txt. A track whose key matches no listed file gets no score.
    for (const auto& [track, t] : engine.tracks)
        results[t.name + ".wav"] = { t.alignment.group, t.alignment.isReference, t.shiftMeasured ? t.shift : 0.0, t.polarity };
    return results;
}

// Returns 1 when there are no known values or the analysis fails, otherwise 0 however poor the
// score is.
int scoreSession (const juce::File& folder, std::ostream& out, std::ostream& err)
{
    const auto known = SessionKnowledge::read (folder.getChildFile ("known.txt"));
    if (known.files.isEmpty())
    {
        err << "no known values in " << folder.getChildFile ("known.txt").getFullPathName() << "\n";
        return 1;
    }
    juce::Array<juce::File> files;
    for (const auto& f : known.files)
        files.add (folder.getChildFile (f));
    const auto results = analyse (files, err);
    if (!results)
        return 1;

    // The reference of each group, and the one the baselines use for a track
    // the pass left out of every group: the reference of the largest group.
    std::map<int, juce::String> referenceOf;
    std::map<int, int> members;
    for (const auto& [file, r] : *results)
    {
        // A group without a reference gets no entry here, and its tracks are later treated as
        // ungrouped.
        if (r.reference && r.group >= 0)
            referenceOf[r.group] = file;
        if (r.group >= 0)
            ++members[r.group];
    }
    juce::String fallback;
    int largest = 0;
    // The groups come in ascending order and only a larger one replaces the choice, so a tie goes
    // to the lower number: groups 0, 1 and 2 with 3, 5 and 5 tracks give the reference of group 1.
    for (const auto& [group, n] : members)
        if (n > largest && referenceOf.count (group) != 0)
        {
            largest = n;
            fallback = referenceOf[group];
        }
    // Else the first far microphone (a track without a source of its own).
    for (const auto& file : known.files)
        if (fallback.isEmpty() && known.own.count (file) == 0)
            fallback = file;
    // The list was checked for emptiness above, so there is a first file.
    if (fallback.isEmpty())
        fallback = known.files[0];

    std::map<juce::String, Signal> signals;
    // Reads a file when it is first asked for and keeps it. The returned references survive later
    // insertions because std::map does not move its elements; the calls below rely on this when
    // they hold two signals at once.
    auto signal = [&] (const juce::String& file) -> const Signal&
    {
        if (signals.count (file) == 0)
            signals[file] = readFirstChannel (folder.getChildFile (file));
        return signals[file];
    };

    Totals totals;
    out << known.title << "\n"
        << "close track      source       reference           known     analysis           GCC-PHAT           xcorr\n";
    // Prints and scores one close microphone. A reference in parentheses is the fallback: the pass
    // did not group the track, so its cell shows a dash and a miss, while the baselines are still
    // measured against that fallback.
    auto row = [&] (std::array<Tally, 3>& tallies, const juce::String& file, const juce::String& source, const juce::String& reference,
                    bool grouped, const std::optional<KnownArrival>& k, double passDelay, int passPolarity)
    {
        const bool passFound = grouped;
        out << file.paddedRight (' ', 16) << " " << source.paddedRight (' ', 12) << " "
            << (grouped ? reference : "(" + reference + ")").paddedRight (' ', 16) << " ";
        // An ungrouped track also ends here when the fallback does not hear its source.
        if (!k)
        {
            // The pass grouped the track with a reference that does not hear
            // its source: no delay is right, and the baselines measure the same pair.
            out << "  (the reference does not hear it)\n";
            // A miss for all three methods keeps their counts equal, so that their percentages
            // cover the same tracks.
            for (auto& t : tallies)
                t.add (false, 0.0, 1, 1);
            return;
        }
        // The reference goes first and the file second, the same direction as the known delay;
        // swapped, the lags would be compared with the wrong sign.
        const auto baselines = measurePairBaselines (signal (reference), signal (file), baselineMaxLagSamples);
        out << juce::String (k->delay, 2).paddedLeft (' ', 9) << (k->polarity < 0 ? " -1" : " +1") << " ";
        const BaselineEstimate* b[] = { &baselines.gccPhat, &baselines.crossCorrelation };
        out << cell (passFound, passDelay, passPolarity, k->delay, k->polarity);
        tallies[0].add (passFound, passDelay - k->delay, passPolarity, k->polarity);
        for (int m = 0; m < 2; ++m)
        {
            // The baselines have no way to leave a track out, so their estimates count as found.
            out << cell (true, b[m]->lagSamples, b[m]->polarity, k->delay, k->polarity);
            tallies[(size_t) m + 1].add (true, b[m]->lagSamples - k->delay, b[m]->polarity, k->polarity);
        }
        out << "\n";
    };
    for (const auto& file : known.files)
    {
        const auto own = known.own.find (file);
        const auto result = results->find (file);
        // Far microphones and files without a result are passed over and do not enter any tally.
        if (own == known.own.end() || result == results->end())
            continue;
        const auto& r = result->second;
        // A reference has no delay to find against itself, so it is listed but not scored.
        if (r.reference)
        {
            out << file.paddedRight (' ', 16) << " " << own->second.paddedRight (' ', 12) << " (the group's reference)\n";
            continue;
        }
        const bool grouped = r.group >= 0 && referenceOf.count (r.group) != 0;
        const auto reference = grouped ? referenceOf[r.group] : fallback;
        if (const auto hits = known.hits.find (own->second); hits != known.hits.end() && hits->second == 0)
        {
            // Its drum is never struck: whatever lag it gets comes from what it hears of the others.
            out << file.paddedRight (' ', 16) << " " << own->second.paddedRight (' ', 12) << " "
                << (grouped ? reference : "(" + reference + ")").paddedRight (' ', 16)
                << "   (its source never plays: not scored; the pass "
                << (grouped ? "shifted it " + juce::String (r.shift, 2) : juce::String ("left it out")) << ")\n";
            ++totals.silent;
            continue;
        }
        row (totals.close, file, own->second, reference, grouped, known.between (file, reference, own->second), r.shift, r.polarity);
    }
    out << "one-source pair                         second           known     analysis           GCC-PHAT           xcorr\n";
    for (const auto& p : known.pairs)
    {
        const auto a = results->find (p.first), b = results->find (p.second);
        // Shifts can be subtracted only within one group, where they share a reference. Shifts of
        // 40 and 52.5 samples give a delay of 12.5 for the second track; polarities of -1 and +1
        // give -1.
        const bool linked = a != results->end() && b != results->end() && a->second.group >= 0 && a->second.group == b->second.group;
        const double delay = linked ? b->second.shift - a->second.shift : 0.0;
        const int polarity = linked ? a->second.polarity * b->second.polarity : 1;
        // The baselines measure the second track against the first: the first is their reference here.
        out << p.second.paddedRight (' ', 16) << " " << p.source.paddedRight (' ', 12) << " ";
        const auto baselines = measurePairBaselines (signal (p.first), signal (p.second), baselineMaxLagSamples);
        const auto k = known.between (p.second, p.first, p.source);
        out << p.first.paddedRight (' ', 16) << " ";
        // Unlike a close microphone, a pair without a known value is left out of all tallies
        // instead of counting as a miss.
        if (!k)
        {
            out << "  (no known value)\n";
            continue;
        }
        out << juce::String (k->delay, 2).paddedLeft (' ', 9) << (k->polarity < 0 ? " -1" : " +1") << " ";
        out << cell (linked, delay, polarity, k->delay, k->polarity);
        totals.pairs[0].add (linked, delay - k->delay, polarity, k->polarity);
        const BaselineEstimate* bl[] = { &baselines.gccPhat, &baselines.crossCorrelation };
        for (int m = 0; m < 2; ++m)
        {
            out << cell (true, bl[m]->lagSamples, bl[m]->polarity, k->delay, k->polarity);
            totals.pairs[(size_t) m + 1].add (true, bl[m]->lagSamples - k->delay, bl[m]->polarity, k->polarity);
        }
        out << "\n";
    }
    // The totals go on a line of their own, because the family run searches for a line that starts
    // with that word.
    out << "(= within 0.25 sample, ~ within one, x further, pol wrong polarity, - not linked)\n" << totals.line() << "\n";
    return 0;
}

/** The simulators that write scored sessions: the kit of recorded drum
    samples (micro) and the synthesised rooms of korvane-roomsim (room). */
enum class SessionFamily
{
    micro,
    room
};

/** Reads --family NAME; false when args[i] is not that option. */
bool readFamilyOption (const juce::StringArray& args, int& i, SessionFamily& family, bool& bad)
{
    // Moves i on to the value, so the caller's loop then steps past both. An unknown name returns
    // true with bad set, and the caller must test bad; --family without a value returns false and
    // ends as an unknown option.
    if (args[i] != "--family" || i + 1 >= args.size())
        return false;
    const auto value = args[++i];
    bad = value != "micro" && value != "room";
    family = value == "room" ? SessionFamily::room : SessionFamily::micro;
    return true;
}

/** Writes the session of the options with the family's simulator; the exit code. */
int writeFamilySession (SessionFamily family, const SessionOptions& options, const juce::File& folder, std::ostream& err)
{
    // Takes what the simulators write to their output stream, so that the command's own output
    // holds just the score.
    std::ostringstream written;
    if (family == SessionFamily::room)
        return roomsim::writeRoomSession ({ options.seed, options.tracks, options.seconds }, folder, written, err);
    return writeSession (planSession (options), folder, written, err);
}

/** Reads --seed/--tracks/--seconds; false with the reason on err for a value that is not a number. */
bool readSessionOption (const juce::StringArray& args, int& i, SessionOptions& options, bool& given, std::ostream& err)
{
    // Refers to the element in args, not to i, so it still names the option after i has moved on
    // to the value.
    const auto& name = args[i];
    if ((name != "--seed" && name != "--tracks" && name != "--seconds") || i + 1 >= args.size())
        return false;
    const auto value = args[++i];
    if (value.isEmpty() || !value.containsOnly ("0123456789."))
    {
        err << name << " needs a number\n";
        // Ends the caller's loop: its test of i against the size then prints the usage and returns
        // 2.
        i = args.size();
        return false;
    }
    // Any of the three options allows a session to be generated, not just --seed.
    given = true;
    // Tracks and seconds out of range are clamped, not refused: --tracks 100 gives 64 and
    // --seconds 0 gives 1.
    if (name == "--seed")
        options.seed = (std::uint64_t) value.getLargeIntValue();
    else if (name == "--tracks")
        options.tracks = juce::jlimit (1, 64, value.getIntValue());
    else
        options.seconds = juce::jlimit (1.0, 3600.0, value.getDoubleValue());
    return true;
}

// Three hits of four print as 3 of 4 ( 75 %). An empty tally shows 0 % without a division by zero.
juce::String percent (const Tally& t, bool quarter)
{
    const int n = quarter ? t.withinQuarter : t.withinOne;
    return (juce::String (n) + " of " + juce::String (t.count)).paddedLeft (' ', 9) + " ("
           + juce::String (t.count > 0 ? juce::roundToInt (100.0 * n / t.count) : 0).paddedLeft (' ', 3) + " %)";
}
} // namespace

// Returns 2 for wrong arguments or a folder without a session and no leave to generate one, the
// simulator's code when generating fails, and otherwise the result of scoreSession.
int runScoreSessionCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    SessionOptions options;
    SessionFamily family = SessionFamily::micro;
    bool generate = false, badFamily = false;
    juce::File folder;
    const char* usage = "usage: korvane-host score-session [--family micro|room] [--seed N] [--tracks N] [--seconds S] DIR\n";
    for (int i = 0; i < args.size(); ++i)
    {
        if (readFamilyOption (args, i, family, badFamily) && !badFamily)
            continue;
        if (!badFamily && readSessionOption (args, i, options, generate, err))
            continue;
        // The size test has to come before the use of args[i]: after a bad number i is past the
        // end, where StringArray gives an empty string that would pass for a folder name.
        if (badFamily || i >= args.size() || args[i].startsWith ("--"))
        {
            err << usage;
            return 2;
        }
        folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[i]);
    }
    if (folder == juce::File())
    {
        err << usage;
        return 2;
    }
    // A session already in the folder is scored as it stands; the family, seed, tracks and seconds
    // given then have no effect.
    if (!folder.getChildFile ("known.txt").existsAsFile())
    {
        if (!generate)
        {
            err << "no known.txt in " << folder.getFullPathName() << " (give --seed to generate the session)\n";
            return 2;
        }
        if (const int code = writeFamilySession (family, options, folder, err); code != 0)
            return code;
    }
    // The pass runs with a settings folder of the session's own, so that no
    // user setting changes the score.
    const auto config = folder.getChildFile ("config");
    config.createDirectory();
    // Must come before scoreSession, which opens the product in this same process. The last
    // argument replaces a value inherited from the environment.
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    return scoreSession (folder, out, err);
}

int runScoreFamilyCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    int sessions = 12, jobs = 3;
    std::uint64_t firstSeed = 1;
    // Goes to every child as given. The values of --tracks and --seconds are not checked here, so
    // a bad one shows up as sessions that were not scored.
    juce::StringArray passOn;
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("family");
    const char* usage = "usage: korvane-host score-family [--family micro|room] [--sessions N] [--first-seed S] [--jobs J] [--tracks N] "
                        "[--seconds S] [DIR]\n";
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--family" && i + 1 < args.size())
        {
            if (args[i + 1] != "micro" && args[i + 1] != "room")
            {
                err << usage;
                return 2;
            }
            passOn.addArray ({ args[i], args[i + 1] }), ++i;
        }
        else if ((args[i] == "--sessions" || args[i] == "--first-seed" || args[i] == "--jobs") && i + 1 < args.size())
        {
            const auto value = args[++i].getLargeIntValue();
            // After the ++i above, args[i - 1] is the option's name. Values are clamped, so --jobs
            // 0 gives 1 and --jobs 40 gives 16.
            if (args[i - 1] == "--sessions")
                sessions = (int) juce::jlimit<juce::int64> (1, 1000, value);
            else if (args[i - 1] == "--jobs")
                jobs = (int) juce::jlimit<juce::int64> (1, 16, value);
            else
                firstSeed = (std::uint64_t) std::max<juce::int64> (0, value);
        }
        else if ((args[i] == "--tracks" || args[i] == "--seconds") && i + 1 < args.size())
            passOn.addArray ({ args[i], args[i + 1] }), ++i;
        else if (args[i].startsWith ("--"))
        {
            err << usage;
            return 2;
        }
        else
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[i]);
    }
    if (!folder.createDirectory())
    {
        err << "cannot make " << folder.getFullPathName() << "\n";
        return 1;
    }

    // Every session in a process of its own: the pass uses the process's
    // engine, and a crash or hang in one session stays in its own table.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::vector<juce::String> outputs ((size_t) sessions);
    // Neighbouring elements of vector<bool> share storage, so even writes to different sessions
    // need the lock.
    std::vector<bool> succeeded ((size_t) sessions, false);
    std::mutex lock;
    int next = 0, finished = 0;
    auto worker = [&]
    {
        for (;;)
        {
            int s;
            {
                // Held just long enough to take a number. Were it held while the child runs, the
                // sessions would run one after another.
                const std::lock_guard<std::mutex> guard (lock);
                if (next >= sessions)
                    return;
                s = next++;
            }
            // Seeds run on from the first: with --first-seed 5, session 2 gets seed 7 and the
            // folder seed-7.
            const auto seed = juce::String ((juce::int64) (firstSeed + (std::uint64_t) s));
            juce::StringArray command{ self, "score-session", "--seed", seed };
            command.addArray (passOn);
            command.add (folder.getChildFile ("seed-" + seed).getFullPathName());
            juce::ChildProcess child;
            juce::String text;
            // The output is read to its end before the wait, since a child facing a full pipe
            // would block and not finish. A child that does not start leaves the text empty, and
            // the missing totals line marks it as not scored.
            if (child.start (command, juce::ChildProcess::wantStdOut))
                text = child.readAllProcessOutput();
            const bool ok = child.waitForProcessToFinish (60 * 60 * 1000) && child.getExitCode() == 0;
            // Also covers the counter and the progress line, so that workers do not write over
            // each other.
            const std::lock_guard<std::mutex> guard (lock);
            outputs[(size_t) s] = text;
            succeeded[(size_t) s] = ok;
            err << "\rscored " << ++finished << " of " << sessions << " session(s)" << std::flush;
        }
    };
    std::vector<std::thread> threads;
    // No more threads than sessions, as a further one would find nothing to take.
    for (int j = 0; j < std::min (jobs, sessions); ++j)
        threads.emplace_back (worker);
    // After the joins no worker is left, so the results are read below without the lock.
    for (auto& t : threads)
        t.join();
    err << "\n";

    Totals family;
    int failed = 0;
    // Goes by index, so the tables appear in seed order whatever order the children finished in.
    for (int s = 0; s < sessions; ++s)
    {
        out << outputs[(size_t) s] << "\n";
        std::optional<Totals> t;
        juce::StringArray lines;
        lines.addLines (outputs[(size_t) s]);
        for (const auto& line : lines)
            if (line.startsWith ("totals "))
                t = Totals::parse (line);
        // Both are needed: a child may print its totals and still fail, or exit with 0 without a
        // line that parses.
        if (!succeeded[(size_t) s] || !t)
        {
            out << "session of seed " << (juce::int64) (firstSeed + (std::uint64_t) s) << " was not scored\n\n";
            ++failed;
            continue;
        }
        // Adds counts, not percentages, so a session with more tracks weighs more in the family's
        // rates.
        family += *t;
    }
    const char* names[] = { "analysis", "GCC-PHAT", "plain xcorr" };
    out << "family of " << sessions << " session(s) (seeds " << (juce::int64) firstSeed << " to "
        << (juce::int64) (firstSeed + (std::uint64_t) sessions - 1) << ")"
        << (failed > 0 ? ", " + juce::String (failed) + " not scored" : juce::String()) << ":\n"
        << "method        close: within 1 smp    within 0.25 smp     one-source pairs: within 1 smp    within 0.25 smp\n";
    for (size_t m = 0; m < 3; ++m)
        out << juce::String (names[m]).paddedRight (' ', 13) << "  " << percent (family.close[m], false) << "  "
            << percent (family.close[m], true) << "                  " << percent (family.pairs[m], false) << "  "
            << percent (family.pairs[m], true) << "\n";
    if (family.silent > 0)
        out << family.silent << " close microphone(s) whose source never plays in its session, not scored\n";
    // Reports whether every session was scored, not how well.
    return failed > 0 ? 1 : 0;
}

} // namespace kvn::tools
