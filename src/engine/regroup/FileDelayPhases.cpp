/*
 * Brings the objects cut from one source file on a track to one common delay and polarity, and
 * takes back a polarity flip that a stored low-end check has rejected. delayPerFile pools the
 * values the objects already carry as weighted votes per file, so it needs those values handed out
 * first. An earlier committed result replaces the votes when a file was only cut or shortened. The
 * results go to the objects, the track state and the engine's delay records.
 * undoCheckedPolarityFlip reads the state's shift and polarity, which delayPerFile sets.
 */
#include "engine/regroup/RegroupFrame.h"

#include "engine/grouping/PolarityLowEndCheck.h"
#include "engine/grouping/Votes.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvn
{
namespace
{
// The source range covers all objects of the file, while pieces and pieceCount take in only those
// that carry a delay. The range starts inverted so that the first object sets both ends.
struct TrackFile
{
    juce::String key;
    std::vector<PolarityVote> pieces;
    std::int64_t lowestStart = std::numeric_limits<std::int64_t>::max();
    std::int64_t highestEnd = std::numeric_limits<std::int64_t>::min();
    int pieceCount = 0;
    PolarityMedian result;
    double weight = 0.0;
};

// Negative weights count as zero.
double sumOfWeights (const std::vector<PolarityVote>& votes)
{
    double sum = 0.0;
    for (const auto& v : votes)
        sum += std::max (v.weight, 0.0);
    return sum;
}
} // namespace

void delayPerFile (RegroupFrame& f, TrackPass& pass)
{
    auto& state = *pass.state;
    std::vector<TrackFile> files;
    // Adds the file at its first use. Adding can move the vector's contents, so a returned
    // reference holds only until the next call with a new key.
    auto fileOf = [&files] (const juce::String& key) -> TrackFile&
    {
        for (auto& file : files)
            if (file.key == key)
                return file;
        files.push_back ({});
        files.back().key = key;
        return files.back();
    };

    for (const auto* o : pass.trackObjects)
    {
        auto& file = fileOf (o->sourceId);
        // Done before the skip below, so that pieces without a delay still widen the range
        // compared with the committed record.
        file.lowestStart = std::min (file.lowestStart, o->fileStart);
        file.highestEnd = std::max (file.highestEnd, o->fileEnd);
        if (!o->hasObjectDelay)
            continue;
        const double seconds = std::max ((double) o->length / std::max (o->sampleRate, 1.0), 1.0);
        // A borrowed track value counts for half the track's confidence. Ten seconds with an own
        // confidence of 0.8 weigh 8; the same length with a borrowed value and a track confidence
        // of 0.6 weighs 3. The floors of one second and 0.05 keep every vote above zero.
        const double c = o->refConfident ? o->refResult.confidence : std::max (state.objectConfidence, 0.05) * 0.5;
        file.pieces.push_back ({ o->objectDelay, o->objectPolarity, seconds * std::max (c, 0.05) });
        ++file.pieceCount;
    }

    for (auto& file : files)
    {
        if (file.pieces.empty())
            continue;
        const FileDelayKey key{ pass.track, pass.referenceKey, file.key };
        const auto committed = f.engine.committedFileDelayRecords.find (key);
        if (committed == f.engine.committedFileDelayRecords.end())
            continue;
        const auto& R = committed->second;
        // The recorded delay is kept only if the file now uses no source outside the recorded
        // range and something did change. A piece over 0 to 1000 split into 0 to 400 and 600 to
        // 1000 has the same range but two pieces, so it qualifies; one extended to 1200 is decided
        // by its new votes.
        const bool inside = R.lowestSourceStart <= file.lowestStart && file.highestEnd <= R.highestSourceEnd;
        const bool unchanged =
            R.lowestSourceStart == file.lowestStart && R.highestSourceEnd == file.highestEnd && R.pieceCount == file.pieceCount;
        if (!inside || unchanged)
            continue;
        auto copy = file.pieces;
        const auto m = weightedMedianByPolarity (std::move (copy));
        if (std::abs (m.median - R.delay) > 1e-6 || m.polarity != R.polarity)
            logLine ("   file '" + file.key + "' on '" + state.name + "': cut / shortened -> keeps its file's delay "
                     + juce::String (R.delay, 3) + " (pieces alone would give " + juce::String (m.median, 3) + ")");
        // One vote stands for all pieces with their summed weight, so the file keeps its influence
        // on the track's median. pieceCount still tells the real number.
        file.pieces = { { R.delay, R.polarity, sumOfWeights (file.pieces) } };
    }

    if (files.empty())
        return;
    std::vector<PolarityVote> perFile;
    double lowest = 1e300, highest = -1e300;
    int withResult = 0, distinct = 0;
    std::vector<double> counted;
    for (auto& file : files)
    {
        file.weight = sumOfWeights (file.pieces);
        if (file.pieces.empty())
            continue;
        auto copy = file.pieces;
        file.result = weightedMedianByPolarity (std::move (copy));
        if (!file.result.ok)
            continue;
        ++withResult;
        perFile.push_back ({ file.result.median, file.result.polarity, file.weight });
        lowest = std::min (lowest, file.result.median);
        highest = std::max (highest, file.result.median);
        // A median within 0.05 of one seen earlier is not a new value. Since each median joins the
        // list, closeness can chain: 0, 0.04 and 0.08 count as one.
        if (std::none_of (counted.begin(), counted.end(), [&] (double d) { return std::abs (d - file.result.median) <= 0.05; }))
            ++distinct;
        counted.push_back (file.result.median);
    }
    // Nothing has been written to the state or the objects yet, so the values from before stay in
    // force.
    if (withResult == 0)
        return;

    // The track's own value is the median over files, each with the weight of its pieces. It also
    // serves files that have no result.
    const auto one = weightedMedianByPolarity (std::move (perFile));
    const double range = highest - lowest;
    if (range > 1e-6 || distinct >= 2 || files.size() >= 2)
    {
        juce::String line = "   track '" + state.name + "' delay per file: " + juce::String ((int) files.size()) + " file(s), "
                            + juce::String (distinct) + " different value(s)";
        // The number of distinct values changes only this text; the files' delays are not merged.
        if (distinct < 2)
            line << " -> ONE delay " << juce::String (one.median, 3) << " pol " << one.polarity;
        line << " (files ranged " << juce::String (range, 3) << " smp; each file keeps its own delay)";
        logLine (line);
    }

    double smallest = 1e300, largest = -1e300;
    for (auto* o : pass.trackObjects)
    {
        // A displaced piece sits beyond the search range from its siblings:
        // it plays without a shift instead of taking its file's delay.
        if (o->excludedFromFilePool)
            continue;
        // Each key was added in the first loop, so this finds an existing entry and moves nothing.
        const auto& file = fileOf (o->sourceId);
        const double delay = file.result.ok ? file.result.median : one.median;
        const std::int32_t polarity = file.result.ok ? file.result.polarity : one.polarity;
        if (o->hasObjectDelay && (std::abs (o->objectDelay - delay) > 1e-6 || o->objectPolarity != polarity))
            logLine ("   object '" + o->name + "' own " + juce::String (o->objectDelay, 3) + " pol " + juce::String (o->objectPolarity)
                     + " -> its file's " + juce::String (delay, 3));
        o->hasObjectDelay = true;
        o->objectDelay = delay;
        o->objectPolarity = polarity;
        smallest = std::min (smallest, delay);
        largest = std::max (largest, delay);
    }

    // Written to fileDelayRecords, while the lookup above reads committedFileDelayRecords, so
    // results of this run do not feed back into it.
    for (const auto& file : files)
        if (file.result.ok)
            f.engine.fileDelayRecords[{ pass.track, pass.referenceKey, file.key }] = { file.result.median, file.result.polarity,
                                                                                       file.lowestStart, file.highestEnd, file.pieceCount };

    // The bounds are still at their starting values when every object was skipped as excluded.
    if (smallest > largest)
        smallest = largest = one.median;
    state.minObjectShift = smallest;
    state.maxObjectShift = largest;
    state.shift = withResult == 1 ? smallest : one.median;
    state.polarity = one.polarity;
    state.shiftMeasured = true;
    state.objectShiftSpread = state.maxObjectShift - state.minObjectShift;
}

// Acts only on an automatic negative polarity of a measured, grouped track that is not the
// reference. A polarityChoice other than 0 is left alone.
void undoCheckedPolarityFlip (RegroupFrame& f, TrackPass& pass)
{
    auto& state = *pass.state;
    if (!state.shiftMeasured || !state.alignment.inGroup || state.alignment.isReference || state.polarity >= 0
        || state.settings.polarityChoice != 0 || pass.referenceKey == nullptr)
        return;

    auto& engine = f.engine;
    const GroupCheckModel model{ engine.mainLock, engine.tracks, engine.objects, engine.stopFlag, engine.groupChecks, {}, {} };
    // The key is computed afresh and must equal the stored one, so a verdict reached under another
    // key is not applied.
    const auto key = polarityCheckKey (model, pass.track, pass.referenceKey);
    const auto found = engine.groupChecks.polarityChecks.find (pass.track);
    if (found == engine.groupChecks.polarityChecks.end() || found->second.key != key || !found->second.flipUndone)
        return;

    state.polarity = 1;
    // The polarity is now positive, so the shift alone decides whether the track is in phase.
    state.inPhase = std::abs (state.shift) <= 0.25;
    if (const auto objects = f.index.byTrack.find (pass.track); objects != f.index.byTrack.end())
        for (auto* o : objects->second)
            if (o->hasObjectDelay && o->objectPolarity < 0)
                o->objectPolarity = 1;

    auto& memo = found->second;
    // The undo is repeated on each call, but logged once per key.
    if (memo.loggedKey != key)
    {
        memo.loggedKey = key;
        logLine ("   track '" + state.name + "': polarity flip undone by the low-end check (sum with its group, +1 vs -1: 40-400 Hz "
                 + juce::String (memo.lowDb, 2) + " dB, 400 Hz-16 kHz " + juce::String (memo.highDb, 2) + " dB)");
    }
}

} // namespace kvn
