#include "engine/regroup/RegroupFrame.h"

#include "dsp/CombinePairResults.h"
#include "engine/grouping/NameRules.h"
#include "engine/grouping/TrackGrouping.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace kvn
{
namespace
{
/** The similarity a direct input's strongest pair must reach for its partner
    to be taken as a microphone of its instrument: a confident pair. */
constexpr double directInputPartnerAtLeast = 0.3;

/** The similarity at which a direct input's strongest pair is of one source
    whatever the partner's name: an amplifier's microphone follows its DI so
    closely, a microphone that hears the amplifier as bleed does not. */
constexpr double directInputOneSourceAtLeast = 0.8;

bool scanConfident (const RobustResult& c) noexcept
{
    return c.envScan.ok != 0 && c.envScan.confident != 0 && c.envScan.zScore >= 3.5 && c.envScan.share >= 0.4;
}

bool envelopeContradicted (const RobustResult& c) noexcept
{
    return c.frames > 0 && c.envValid != 0 && c.strongWindows <= 0 && c.envMeanCorrelation < 0.5 && !scanConfident (c);
}

bool weaklySupported (const RobustResult& c) noexcept
{
    return c.frames > 0 && c.envValid != 0 && c.similarity < 0.7 && (c.similarity < 0.3 || c.sharpness < 6.0 || c.strongWindows <= 0)
           && c.strongWindows <= 2 && c.envMeanCorrelation < 0.7;
}

bool nearZeroWithFewWindows (const RobustResult& c) noexcept
{
    return c.frames > 0 && c.windows >= 17 && c.strongWindows <= 1 && std::abs (c.lag) <= 3.0 && c.similarity >= 0.3;
}

bool nearZero (const RobustResult& c) noexcept
{
    return nearZeroWithFewWindows (c) && (c.envValid == 0 || c.envMeanCorrelation < 0.8);
}

std::string nameBytes (const juce::String& s)
{
    return s.toStdString();
}

/** The name rules' reading of a name, kept between instant regroups: a
    track of many pieces names each of them. */
KeptRegroupResults::NameReading readName (RegroupFrame& f, const juce::String& name)
{
    const auto read = [&name]
    {
        const auto bytes = nameBytes (name);
        return KeptRegroupResults::NameReading{ classifyTrackName (bytes), referencePriorityFromName (bytes) };
    };
    if (f.kept == nullptr)
        return read();
    if (const auto found = f.kept->names.find (name); found != f.kept->names.end())
        return found->second;
    return f.kept->names.emplace (name, read()).first->second;
}

/** The larger sim of (i, j) and (j, i) as stored in a pair table. */
double largerSim (const std::vector<PairResult>& table, int n, int i, int j)
{
    return std::max (table[(size_t) i * (size_t) n + (size_t) j].similarity, table[(size_t) j * (size_t) n + (size_t) i].similarity);
}

void cutBothWays (RegroupFrame& f, int i, int j)
{
    const auto n = (size_t) f.trackCount;
    for (const auto c : { (size_t) i * n + (size_t) j, (size_t) j * n + (size_t) i })
    {
        f.pairResults[c].similarity = 0.0;
        f.cutPair[c] = true;
    }
}

/** The longer measurement of the pair (a, k): the cell stored either way
    round that rests on at least 17 analysis windows, or null. */
const RobustResult* longMeasurement (const RegroupFrame& f, int a, int k)
{
    const auto n = (size_t) f.trackCount;
    const auto& ak = f.cells[(size_t) a * n + (size_t) k];
    if (ak.windows >= 17)
        return &ak;
    const auto& ka = f.cells[(size_t) k * n + (size_t) a];
    return ka.windows >= 17 ? &ka : nullptr;
}

bool witnesses (const RegroupFrame& f, int through, int other, int k)
{
    const auto* cell = longMeasurement (f, through, k);
    return cell != nullptr && cell->frames > 0 && cell->strongWindows <= 0 && cell->similarity < 0.2
           && largerSim (f.pairResults, f.trackCount, k, other) >= 0.6;
}

bool usableForGrouping (const RegroupFrame& f, int t)
{
    const auto* s = f.stateOf (t);
    return f.tracksWithObjects.count (f.trackList[(size_t) t]) != 0 && (s == nullptr || s->settings.group != -2);
}

/** The combined cached measurement of the object pairs between two tracks
    that overlap in the song, each object pair taken once. */
RobustResult objectEvidence (RegroupFrame& f, int i, int j)
{
    const auto& objectsI = f.index.loadedObjectsOf (f.trackList[(size_t) i]);
    const auto& objectsJ = f.index.loadedObjectsOf (f.trackList[(size_t) j]);
    std::set<std::pair<const void*, const void*>> seen;
    std::vector<RobustResult> results;
    std::vector<ObjectPairCell> cells;
    ObjectPairWalk walk;
    OverlapIndex overlapping (objectsJ);
    for (const auto* a : objectsI)
        for (const auto k : overlapping.overlapping (*a))
        {
            const auto* b = objectsJ[k];
            if (!walk.collect (f.index, f.engine, f.pairIndex, *a, *b, cells))
                continue;
            for (const auto& cell : cells)
                if (seen.insert ({ cell.first, cell.second }).second)
                    results.push_back (cell.cell);
        }
    return combinePairResults (results);
}

/** objectEvidence, taken from the results kept between instant regroups where they hold it. */
RobustResult keptObjectEvidence (RegroupFrame& f, int i, int j)
{
    const auto c = (size_t) i * (size_t) f.trackCount + (size_t) j;
    auto* kept = f.kept;
    if (kept == nullptr || kept->evidenceKept.size() <= c)
        return objectEvidence (f, i, j);
    if (kept->evidenceKept[c] == 0)
    {
        kept->evidence[c] = objectEvidence (f, i, j);
        kept->evidenceKept[c] = 1;
    }
    return kept->evidence[c];
}
} // namespace

void cutUnsurePairs (RegroupFrame& f)
{
    const int n = f.trackCount;
    const auto nn = (size_t) n * (size_t) n;
    f.unsurePair.assign (nn, false);
    f.cutPair.assign (nn, false);
    const bool complete = f.cellsComplete() && f.pairResults.size() == nn;

    for (size_t c = 0; complete && c < nn; ++c)
        if (envelopeContradicted (f.cells[c]) || weaklySupported (f.cells[c]) || nearZero (f.cells[c]))
        {
            f.pairResults[c].similarity = 0.0;
            f.cutPair[c] = true;
        }

    f.nameClass.assign ((size_t) n, 0);
    for (int t = 0; t < n; ++t)
    {
        std::int32_t cls = -1;
        bool disagree = false;
        if (const auto* s = f.stateOf (t))
        {
            cls = readName (f, s->name).instrumentClass;
            if (cls == 0)
                cls = -1;
        }
        if (const auto found = f.index.byTrack.find (f.trackList[(size_t) t]); found != f.index.byTrack.end())
            for (const auto* o : found->second)
            {
                const auto c = readName (f, o->name).instrumentClass;
                if (c == 0)
                    continue;
                if (cls == -1)
                    cls = c;
                else if (c != cls)
                    disagree = true;
            }
        f.nameClass[(size_t) t] = disagree || cls == -1 ? 0 : cls;
    }

    int count = 0;
    for (int i = 0; complete && i < n; ++i)
        for (int j = i + 1; j < n; ++j)
        {
            const auto ij = (size_t) i * (size_t) n + (size_t) j, ji = (size_t) j * (size_t) n + (size_t) i;
            const auto ci = f.nameClass[(size_t) i], cj = f.nameClass[(size_t) j];
            const bool sameInstrument = ci != 0 && ci == cj;
            const auto& a = f.cells[ij];
            const auto& b = f.cells[ji];
            if ((envelopeContradicted (a) || envelopeContradicted (b) || nearZero (a) || nearZero (b)) && !sameInstrument)
                f.unsurePair[ij] = f.unsurePair[ji] = true;
            if (ci != 0 && cj != 0 && ci != cj && a.strongWindows <= 2 && b.strongWindows <= 2)
            {
                f.unsurePair[ij] = f.unsurePair[ji] = true;
                ++count;
            }
        }

    // A direct input and the microphone of its own instrument (a bass DI and
    // its amplifier's) are one source: the DI hears no room, and all that
    // other tracks share with either is the amplifier's bleed into them or
    // theirs into the amplifier's microphone. Linked to those tracks, the
    // instrument would be delayed by that bleed's path, so the pair is
    // grouped on its own.
    f.directInputOf.assign ((size_t) n, -1);
    for (int d = 0; complete && d < n; ++d)
    {
        const auto* state = f.stateOf (d);
        const auto cls = f.nameClass[(size_t) d];
        if (state == nullptr || !namesADirectInput (f, d))
            continue;
        int partner = -1;
        double best = 0.0;
        for (int u = 0; u < n; ++u)
        {
            const double sim = u == d ? 0.0
                                      : std::max (f.cells[(size_t) d * (size_t) n + (size_t) u].similarity,
                                                  f.cells[(size_t) u * (size_t) n + (size_t) d].similarity);
            if (sim > best)
            {
                best = sim;
                partner = u;
            }
        }
        // Of the same instrument by its name class, or by a word the two
        // names share ("BS DI" and "BS AMP"). The DI hears nothing but its
        // instrument, so the track it follows most is a microphone of that
        // instrument however little of it the amplifier's distortion and
        // the room leave alike: any confident pair will do.
        const auto directName = state->name.toStdString();
        const auto ofItsInstrument = [&] (int u)
        { return (cls != 0 && f.nameClass[(size_t) u] == cls) || sharesInstrumentWord (directName, f.nameOf (u).toStdString()); };
        if (partner < 0 || best < directInputPartnerAtLeast || !ofItsInstrument (partner))
        {
            // No track is of its instrument, and the one it follows most is
            // a drum's or a far microphone that does not follow it as one
            // source: what the two share is the amplifier's sound in the
            // room, heard as bleed. Linked by it, the DI would be delayed by
            // that bleed's path, so it stays out of every group. A partner
            // whose name says nothing ("Marshall") may be its amplifier's
            // microphone and keeps the links it had.
            bool anyOfItsInstrument = false;
            for (int u = 0; u < n && !anyOfItsInstrument; ++u)
                anyOfItsInstrument = u != d && ofItsInstrument (u);
            if (partner < 0 || anyOfItsInstrument || best >= directInputOneSourceAtLeast
                || (f.nameClass[(size_t) partner] != instrumentDrums && referencePriorityFromName (f.nameOf (partner).toStdString()) == 0))
                continue;
            for (int k = 0; k < n; ++k)
                if (k != d)
                    f.unsurePair[(size_t) d * (size_t) n + (size_t) k] = f.unsurePair[(size_t) k * (size_t) n + (size_t) d] = true;
            f.logTreeLineOnce ("   names: '" + state->name + "' is a direct input that no microphone of its instrument follows: it is left out of the groups");
            continue;
        }
        f.directInputOf[(size_t) partner] = d;
        for (int k = 0; k < n; ++k)
            if (k != d && k != partner)
                for (const int t : { d, partner })
                    f.unsurePair[(size_t) t * (size_t) n + (size_t) k] = f.unsurePair[(size_t) k * (size_t) n + (size_t) t] = true;
        f.logTreeLineOnce ("   names: '" + state->name + "' is the direct input of '" + f.nameOf (partner)
                           + "': the two are grouped on their own");
    }

    auto& memory = f.engine.groupChecks.lastUnsureNamePairCount;
    if (count != memory)
    {
        memory = count;
        logLine ("   names: " + juce::String (count) + " unsure pair(s) between differently named instruments not joined");
    }

    for (size_t c = 0; c < nn; ++c)
        if (f.unsurePair[c])
            f.pairResults[c].similarity = 0.0;

    // Cut in the copied cells themselves: every later phase sees the pair as unusable.
    for (auto& cell : f.cells)
        if (nearZeroWithFewWindows (cell))
            cell.similarity = 0.0;
}

void buildGroupingMatrix (RegroupFrame& f)
{
    const int n = f.trackCount;
    const auto nn = (size_t) n * (size_t) n;
    if (f.unsurePair.size() != nn)
        f.unsurePair.assign (nn, false);
    if (f.cutPair.size() != nn)
        f.cutPair.assign (nn, false);
    if (f.nameClass.size() != (size_t) n)
        f.nameClass.assign ((size_t) n, 0);
    const bool complete = f.cellsComplete() && f.pairResults.size() >= nn;

    if (n >= 3 && complete)
    {
        auto cell = [&] (int i, int j) -> const RobustResult& { return f.cells[(size_t) i * (size_t) n + (size_t) j]; };

        std::vector<double> best ((size_t) n, 0.0);
        for (int t = 0; t < n; ++t)
            for (int u = 0; u < n; ++u)
                if (u != t)
                    best[(size_t) t] = std::max (best[(size_t) t], largerSim (f.pairResults, n, t, u));

        std::vector<std::pair<int, int>> cuts;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
            {
                const double s = largerSim (f.pairResults, n, i, j);
                const auto& a = cell (i, j);
                const auto& b = cell (j, i);
                auto sharpAndStrong = [] (const RobustResult& c)
                { return c.similarity >= 0.3 && c.strongWindows >= 1 && c.sharpness >= 6.0; };
                if (s > 0.0 && s < 0.7 && a.strongWindows <= 2 && b.strongWindows <= 2 && !sharpAndStrong (a) && !sharpAndStrong (b)
                    && s < 0.85 * std::max (best[(size_t) i], best[(size_t) j]))
                    cuts.push_back ({ i, j });
            }
        for (const auto& [i, j] : cuts)
            cutBothWays (f, i, j);

        cuts.clear();
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
            {
                if (!(largerSim (f.pairResults, n, i, j) > 0.0 && cell (i, j).windows <= 16 && cell (j, i).windows <= 16))
                    continue;
                for (int k = 0; k < n; ++k)
                {
                    if (k == i || k == j)
                        continue;
                    if (witnesses (f, i, j, k) || witnesses (f, j, i, k))
                    {
                        cuts.push_back ({ i, j });
                        break;
                    }
                }
            }
        for (const auto& [i, j] : cuts)
            cutBothWays (f, i, j);
    }

    f.measuredPairs = f.pairResults;
    if (!f.cellsComplete() || f.pairResults.size() < nn)
        return;

    std::vector<bool> usable ((size_t) n);
    for (int t = 0; t < n; ++t)
        usable[(size_t) t] = usableForGrouping (f, t);

    for (size_t c = 0; c < nn; ++c)
    {
        const int i = (int) (c / (size_t) n), j = (int) (c % (size_t) n);
        if (!usable[(size_t) i] || !usable[(size_t) j])
            continue;
        auto& entry = f.pairResults[c];
        // A pair cut above stays cut: the confidence filter only decides
        // among the pairs the cuts left, it never brings one back.
        if (f.unsurePair[c] || f.cutPair[c])
        {
            entry.similarity = 0.0;
            continue;
        }
        const auto& stored = f.cells[c];
        const auto ci = f.nameClass[(size_t) i];
        if (ci != 0 && ci == f.nameClass[(size_t) j] && stored.frames > 0 && stored.similarity >= 0.25)
        {
            entry.similarity = std::max (stored.similarity, 0.3);
            entry.sharpness = std::max (stored.sharpness, 8.0);
            continue;
        }
        auto evidence = stored;
        // Only the stored direction (i < j) is read by the grouping; the other
        // direction needs no object evidence.
        if (!isConfidentPair (evidence) && i < j)
            if (auto combined = keptObjectEvidence (f, i, j); isConfidentPair (combined))
                evidence = combined;
        if (isConfidentPair (evidence))
        {
            entry.similarity = std::max (evidence.similarity, 0.3);
            entry.sharpness = std::max (evidence.sharpness, 8.0);
        }
        else
        {
            entry.similarity = 0.0;
        }
    }
}

void groupTracksByPriority (RegroupFrame& f)
{
    const int n = f.trackCount;
    f.referencePriority.assign ((size_t) n, 0);
    for (int t = 0; t < n; ++t)
    {
        std::int32_t best = 0;
        bool room = false;
        if (const auto* s = f.stateOf (t))
        {
            const auto p = readName (f, s->name).referencePriority;
            best = std::max (p, 0);
            room = p < 0;
        }
        if (const auto found = f.index.byTrack.find (f.trackList[(size_t) t]); found != f.index.byTrack.end())
            for (const auto* o : found->second)
            {
                const auto q = readName (f, o->name).referencePriority;
                best = std::max (best, q);
                room = room || q < 0;
            }
        f.referencePriority[(size_t) t] = best >= 1 ? best : (room ? -1 : 0);
    }

    const GroupingSettings settings{ 0.3, 6.0 };
    auto group = [&]
    { return groupTracks (n, f.pairResults, settings, f.presetGroup, f.forcedReference, f.measuredPairs, f.referencePriority); };
    f.alignment = group();

    bool again = false;
    for (int t = 0; t < n; ++t)
    {
        const auto& a = f.alignment[(size_t) t];
        if (!a.inGroup || a.isReference)
            continue;
        bool groupForced = false;
        for (int u = 0; u < n; ++u)
            groupForced = groupForced || (f.alignment[(size_t) u].group == a.group && f.forcedReference[(size_t) u]);
        if (groupForced)
            continue;

        std::set<ara::ARAAudioSource*> own, references, others;
        if (const auto found = f.index.byTrack.find (f.trackList[(size_t) t]); found != f.index.byTrack.end())
            for (const auto* o : found->second)
                own.insert (o->audioSource);
        for (int s = 0; s < n; ++s)
        {
            const auto& b = f.alignment[(size_t) s];
            if (s == t || b.group == a.group)
                continue;
            const auto found = f.index.byTrack.find (f.trackList[(size_t) s]);
            if (found == f.index.byTrack.end())
                continue;
            for (const auto* o : found->second)
                (b.isReference && b.inGroup ? references : others).insert (o->audioSource);
        }
        if (own.empty())
            continue;
        const bool holdsReferenceFiles =
            std::all_of (own.begin(), own.end(), [&] (auto* file) { return references.count (file) != 0 && others.count (file) == 0; });
        if (!holdsReferenceFiles)
            continue;
        f.forcedReference[(size_t) t] = true;
        logLine ("   track '" + f.nameOf (t) + "' holds the reference files of another group -> reference of its group");
        again = true;
    }
    if (again)
        f.alignment = group();
}

} // namespace kvn
