#include "engine/pass/ConditionedStage.h"

#include "dsp/Biquad.h"
#include "dsp/ConditionedCorrelation.h"
#include "dsp/SeparatedCorrelation.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/AudioReading.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/ModelSourceReader.h"
#include "shell/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <thread>

namespace kvn
{
namespace
{
/** A close track is measured on the frames where it is within this of its
    loudest (its 99th percentile): where its own instrument plays. */
constexpr double ownFramesWithinDb = 12.0;
/** A conditioner's instrument sounds in a frame within this of its loudest. */
constexpr double conditionerActiveWithinDb = 20.0;
/** Frames of its own instrument a close track needs to be measured (about
    8.5 s of sound at the frame hop of 85 ms at 48 kHz). */
constexpr int leastOwnFrames = 100;
/** Frames measured per request at most, the loudest of the close track first. */
constexpr int maxFramesPerRequest = 512;
/** Quiet frames a close track needs for the bleed paths to be learnt, and
    the most that are read for them (spread over all of them). */
constexpr int leastTrainingFrames = 64;
constexpr int maxTrainingFrames = 192;
/** A close track whose level rises from a track's quiet frames to its loud
    ones by at least this share of the track's own rise sounds with the
    track's instrument (the kick's inner microphone under its front one, a
    kick under a tom's fills) and is left out of its bleed paths, which are
    learnt where that track may be silent too. */
constexpr double risesWithItAtLeast = 0.7;
/** Two tracks whose frame levels correlate this well hear one instrument. */
constexpr double oneInstrumentLevelCorrelation = 0.9;
/** Own frames of a separated correlation whose residuals are kept between
    finding them and adding them, at most: some 170 KiB each. */
constexpr int maxKeptOwnFrames = 128;
/** Frame levels are read in chunks of this many samples. */
constexpr int levelChunkSamples = 1 << 20;

const double silentLevel = -std::numeric_limits<double>::infinity();

struct TrackAudio
{
    std::vector<SourceRecord> objects; ///< loaded, by position
    /** Per frame of the grid (hop N/2 from the timeline's 0), the level in
        dB of the frame high-passed at 80 Hz; silentLevel where no object
        holds the whole frame or the read failed. */
    std::vector<double> levelDb;
    /** The 99th percentile of levelDb: the level where the track's own
        instrument plays; silentLevel for a track without levels. */
    double loudest = silentLevel;
    double rate = 48000.0;
};

int frameLength()
{
    return ConditionedSettings{}.fftSize;
}

int hopLength()
{
    return frameLength() / 2;
}

/** The object of a track that holds [start, start + length) of the timeline whole, or null. */
const SourceRecord* objectHolding (const TrackAudio& audio, std::int64_t start, std::int64_t length)
{
    for (const auto& o : audio.objects)
        if (o.position <= start && start + length <= o.position + o.length && o.fileStart + (start - o.position) >= 0)
            return &o;
    return nullptr;
}

void readLevels (AlignmentEngine& engine, TrackAudio& audio, std::int64_t frameCount)
{
    const int n = frameLength(), hop = hopLength();
    audio.levelDb.assign ((size_t) frameCount, silentLevel);
    std::vector<double> window ((size_t) n);
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * i / n);
    for (const auto& o : audio.objects)
    {
        const auto opened = openModelSourceReader (engine, o);
        if (opened.reader == nullptr)
            continue;
        audio.rate = o.sampleRate;
        auto filter = highPassBiquad (o.sampleRate, 80.0);
        const std::int64_t firstFrame = (o.position + hop - 1) / hop;
        std::vector<float> chunk;
        std::vector<float> filtered;
        // Frames start every hop; each chunk holds whole frames and the
        // filter runs on, so a chunk starts where the previous one ended.
        std::int64_t frame = std::max<std::int64_t> (0, firstFrame);
        std::int64_t filteredFrom = frame * hop;
        while (frame < frameCount && frame * hop + n <= o.position + o.length)
        {
            const std::int64_t chunkStart = filteredFrom;
            const std::int64_t chunkEnd = std::min<std::int64_t> (o.position + o.length, chunkStart + levelChunkSamples);
            if (chunkEnd <= chunkStart)
                break;
            if (!readBlocks (*opened.reader, chunkStart - o.position + o.fileStart, (int) (chunkEnd - chunkStart), &chunk, nullptr, nullptr))
                return;
            for (const float v : chunk)
                filtered.push_back ((float) filter.process ((double) v));
            filteredFrom = chunkEnd;
            const std::int64_t filteredStart = chunkEnd - (std::int64_t) filtered.size();
            while (frame < frameCount && frame * hop + n <= chunkEnd)
            {
                double sum = 0.0;
                const auto* x = filtered.data() + (frame * hop - filteredStart);
                for (int i = 0; i < n; ++i)
                {
                    const double v = x[i] * window[(size_t) i];
                    sum += v * v;
                }
                audio.levelDb[(size_t) frame] = 10.0 * std::log10 (sum + 1e-30);
                ++frame;
            }
            // Keep what the next frames still need.
            const std::int64_t keepFrom = std::min (frame * hop, chunkEnd);
            filtered.erase (filtered.begin(), filtered.begin() + (keepFrom - filteredStart));
        }
    }
}

double percentileOf (std::vector<double> values, double share)
{
    values.erase (std::remove_if (values.begin(), values.end(), [] (double v) { return !std::isfinite (v); }), values.end());
    if (values.empty())
        return silentLevel;
    const auto at = (size_t) std::clamp ((double) (values.size() - 1) * share, 0.0, (double) (values.size() - 1));
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) at, values.end());
    return values[at];
}

bool readFrame (AlignmentEngine& engine, const TrackAudio& audio, std::int64_t start, std::map<const SourceRecord*, ModelSourceReader>& readers,
                std::vector<float>& out)
{
    const auto* o = objectHolding (audio, start, frameLength());
    if (o == nullptr)
        return false;
    auto& opened = readers[o];
    if (opened.reader == nullptr)
        opened = openModelSourceReader (engine, *o);
    return opened.reader != nullptr && readBlocks (*opened.reader, start - o->position + o->fileStart, frameLength(), &out, nullptr, nullptr)
           && (int) out.size() == frameLength();
}

/** The correlation of two tracks' frame levels (dB) over the frames both
    hold, -1 where too few. */
double levelCorrelation (const TrackAudio& a, const TrackAudio& b)
{
    double n = 0.0, sa = 0.0, sb = 0.0, saa = 0.0, sbb = 0.0, sab = 0.0;
    for (size_t f = 1; f < a.levelDb.size() && f < b.levelDb.size(); ++f)
    {
        if (!std::isfinite (a.levelDb[f]) || !std::isfinite (b.levelDb[f]) || !std::isfinite (a.levelDb[f - 1]) || !std::isfinite (b.levelDb[f - 1]))
            continue;
        // The rise from the frame before: where each track's sounds start.
        const double x = std::max (0.0, a.levelDb[f] - a.levelDb[f - 1]), y = std::max (0.0, b.levelDb[f] - b.levelDb[f - 1]);
        n += 1.0;
        sa += x;
        sb += y;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
    }
    if (n < 16.0)
        return -1.0;
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0.0 && vb > 0.0 ? (sab - sa * sb / n) / std::sqrt (va * vb) : -1.0;
}

/** One conditioner per instrument (`withTrack`: each candidate's level
    correlation with the close track): two microphones rise and fall together
    from frame to frame when they hear one instrument (a kick's inner and
    outer microphone, a snare's top and bottom, a tom microphone whose drum
    is silent and that carries the kick). Of such a set only the loudest
    speaks, since two of them together can cancel their instrument and leave
    the others' bleed, which would then explain the close track's own sound
    away; and none that moves with the close track itself. */
std::vector<const TrackAudio*> onePerInstrument (const std::vector<const TrackAudio*>& candidates, const std::vector<double>& withTrack)
{
    std::vector<std::pair<double, const TrackAudio*>> byLoudness;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (withTrack[i] < oneInstrumentLevelCorrelation)
            byLoudness.emplace_back (candidates[i]->loudest, candidates[i]);
    std::stable_sort (byLoudness.begin(), byLoudness.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const TrackAudio*> chosen;
    for (const auto& [level, c] : byLoudness)
        if (std::isfinite (level)
            && std::none_of (chosen.begin(), chosen.end(),
                             [c] (const TrackAudio* kept) { return levelCorrelation (*kept, *c) >= oneInstrumentLevelCorrelation; }))
            chosen.push_back (c);
    return chosen;
}

/** The separated correlation of a close track with its reference (see
    SeparatedCorrelation): the bleed paths of the other close tracks (those
    whose level rises with its own left out, and `risesWithIt` set for
    them), learnt on frames where the track sounds well below its own
    instrument's level, and its own frames found among `loudFrames` as those
    where what the paths leave of it stands within the margin of the most
    they leave anywhere. False when the pass is stopped. */
bool measureSeparated (AlignmentEngine& engine, const TrackAudio& track, const TrackAudio& reference,
                       const std::vector<const TrackAudio*>& candidates, const std::vector<double>& withTrack,
                       const std::vector<std::pair<double, std::int64_t>>& loudFrames, ConditionedCorrelation::Curves& out,
                       bool& risesWithIt)
{
    std::map<const SourceRecord*, ModelSourceReader> readers;
    std::set<std::int64_t> loud;
    for (const auto& entry : loudFrames)
        loud.insert (entry.second);
    std::vector<std::int64_t> quiet;
    for (size_t f = 0; f < track.levelDb.size(); ++f)
        if (std::isfinite (track.levelDb[f]) && track.levelDb[f] < track.loudest - ownFramesWithinDb && f < reference.levelDb.size()
            && std::isfinite (reference.levelDb[f]) && loud.count ((std::int64_t) f) == 0)
            quiet.push_back ((std::int64_t) f);
    if (quiet.size() < (size_t) leastTrainingFrames)
        return true;

    // How far a track's level rises from the quiet frames to the loud ones.
    const auto rise = [&] (const TrackAudio& a)
    {
        double high = 0.0, low = 0.0;
        int highCount = 0, lowCount = 0;
        for (const auto& entry : loudFrames)
            if ((size_t) entry.second < a.levelDb.size() && std::isfinite (a.levelDb[(size_t) entry.second]))
                high += a.levelDb[(size_t) entry.second], ++highCount;
        for (const auto f : quiet)
            if ((size_t) f < a.levelDb.size() && std::isfinite (a.levelDb[(size_t) f]))
                low += a.levelDb[(size_t) f], ++lowCount;
        return highCount > 0 && lowCount > 0 ? high / highCount - low / lowCount : 0.0;
    };
    const double ownRise = rise (track);
    std::vector<const TrackAudio*> others;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (withTrack[i] < oneInstrumentLevelCorrelation && std::isfinite (candidates[i]->loudest))
        {
            if (rise (*candidates[i]) >= risesWithItAtLeast * ownRise)
            {
                risesWithIt = true;
                continue;
            }
            others.push_back (candidates[i]);
        }
    if (others.empty())
        return true;

    SeparatedCorrelation separated ((int) others.size(), track.rate);
    std::vector<float> x, y;
    std::vector<std::vector<float>> z (others.size());
    std::vector<const float*> pointers (others.size());
    auto readOthers = [&] (std::int64_t start)
    {
        for (size_t k = 0; k < others.size(); ++k)
            pointers[k] = readFrame (engine, *others[k], start, readers, z[k]) ? z[k].data() : nullptr;
    };

    // Evenly over the quiet frames.
    const size_t step = (quiet.size() + (size_t) maxTrainingFrames - 1) / (size_t) maxTrainingFrames;
    for (size_t i = 0; i < quiet.size(); i += step)
    {
        if (engine.stopFlag.load())
            return false;
        const std::int64_t start = quiet[i] * hopLength();
        if (!readFrame (engine, track, start, readers, x) || !readFrame (engine, reference, start, readers, y))
            continue;
        readOthers (start);
        separated.addTrainingFrame (x.data(), y.data(), pointers);
    }
    if (!separated.learn())
        return true;

    // The own frames are where the track itself is loud. From its loudest
    // frame down, the search ends at the first frame whose own power (its
    // level, of the whole band high-passed, bounds the band's power within a
    // factor of four) could not stand within the margin of the most that
    // the paths left so far.
    auto byLevel = loudFrames;
    std::stable_sort (byLevel.begin(), byLevel.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
    const double fromMost = std::pow (10.0, -ownFramesWithinDb / 10.0);
    const double bandPowerPerLevel = 4.0 * frameLength();
    std::vector<std::pair<double, std::int64_t>> left;
    double most = 0.0;
    // What the paths leave of the track and the reference in the frames
    // that may still be own frames (those within the margin of the most
    // left so far), kept in slots of one block so that their conditioners
    // are not read and transformed a second time.
    const auto bins = (size_t) separated.bandBins();
    std::vector<std::complex<double>> slots;
    std::vector<size_t> freeSlots;
    std::map<std::int64_t, std::pair<double, size_t>> kept; ///< frame -> {power, slot}
    const auto slotAt = [&] (size_t slot) { return slots.data() + slot * 2 * bins; };
    for (const auto& entry : byLevel)
    {
        if (engine.stopFlag.load())
            return false;
        if (bandPowerPerLevel * std::pow (10.0, entry.first / 10.0) < most * fromMost)
            break;
        const std::int64_t start = entry.second * hopLength();
        if (!readFrame (engine, track, start, readers, x))
            continue;
        readOthers (start);
        if (freeSlots.empty() && slots.size() < (size_t) maxKeptOwnFrames * 2 * bins)
        {
            if (slots.empty())
                slots.reserve ((size_t) maxKeptOwnFrames * 2 * bins);
            freeSlots.push_back (slots.size() / (2 * bins));
            slots.resize (slots.size() + 2 * bins);
        }
        const bool keep = !freeSlots.empty() && readFrame (engine, reference, start, readers, y);
        const auto slot = keep ? freeSlots.back() : 0;
        if (keep)
            freeSlots.pop_back();
        const double power = keep ? separated.residualPower (x.data(), y.data(), pointers, slotAt (slot), slotAt (slot) + bins)
                                  : separated.residualPower (x.data(), pointers);
        bool taken = false;
        if (power > 0.0)
        {
            left.emplace_back (power, entry.second);
            if (power > most)
            {
                most = power;
                for (auto one = kept.begin(); one != kept.end();)
                    if (one->second.first < most * fromMost)
                    {
                        freeSlots.push_back (one->second.second);
                        one = kept.erase (one);
                    }
                    else
                        ++one;
            }
            taken = keep && power >= most * fromMost;
            if (taken)
                kept.emplace (entry.second, std::make_pair (power, slot));
        }
        if (keep && !taken)
            freeSlots.push_back (slot);
    }
    const double from = most * fromMost;
    std::sort (left.begin(), left.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [power, frame] : left)
    {
        if (power < from)
            continue;
        if (engine.stopFlag.load())
            return false;
        const std::int64_t start = frame * hopLength();
        if (!readFrame (engine, track, start, readers, x) || !readFrame (engine, reference, start, readers, y))
            continue;
        if (const auto one = kept.find (frame); one != kept.end())
        {
            separated.addOwnFrame (x.data(), y.data(), slotAt (one->second.second), slotAt (one->second.second) + bins);
            continue;
        }
        readOthers (start);
        separated.addOwnFrame (x.data(), y.data(), pointers);
    }
    out = separated.curves();
    return true;
}

/** What both halves of a link's measurement start from: the close track's
    candidates and the conditioners kept of them (one per instrument), its
    own frames by position, and what the candidates say of the link. */
struct RequestPlan
{
    const TrackAudio* track = nullptr;
    const TrackAudio* reference = nullptr;
    std::vector<const TrackAudio*> candidates;
    std::vector<double> withTrack; ///< each candidate's level correlation with the track
    std::vector<const TrackAudio*> others;
    std::vector<std::pair<double, std::int64_t>> byLevel; ///< {level, frame}, by frame
    bool measurable = false;                              ///< the track has levels
    bool explains = true;
    bool anotherMicrophoneOfItsInstrument = false;
};

RequestPlan planRequest (const ConditionedRequest& request, const std::map<ara::ARARegionSequence*, TrackAudio>& audio)
{
    RequestPlan plan;
    const auto& track = audio.at (request.track);
    const auto& reference = audio.at (request.reference);
    plan.track = &track;
    plan.reference = &reference;
    auto& candidates = plan.candidates;
    auto& withTrack = plan.withTrack;
    for (auto* c : request.conditioners)
    {
        candidates.push_back (&audio.at (c));
        withTrack.push_back (levelCorrelation (track, *candidates.back()));
    }
    const auto& others = plan.others = onePerInstrument (candidates, withTrack);

    // The close track's own frames: within the margin of its loudest, the
    // loudest first, enough for the conditioners to be solved for.
    const double top = track.loudest;
    if (!std::isfinite (top))
        return plan;
    plan.measurable = true;
    // A second microphone of an instrument (a kick's outer one, a snare's
    // bottom) is placed with the louder one it moves with, not by what the
    // others explain.
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        if (withTrack[i] >= oneInstrumentLevelCorrelation && candidates[i]->loudest > top)
            plan.explains = false;
        if (withTrack[i] >= oneInstrumentLevelCorrelation)
            plan.anotherMicrophoneOfItsInstrument = true;
    }
    auto& byLevel = plan.byLevel;
    for (size_t f = 0; f < track.levelDb.size(); ++f)
        if (std::isfinite (track.levelDb[f]) && f < reference.levelDb.size() && std::isfinite (reference.levelDb[f]))
            byLevel.emplace_back (track.levelDb[f], (std::int64_t) f);
    std::sort (byLevel.begin(), byLevel.end(), [] (const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    const size_t least = std::max<size_t> (8, 3 * others.size());
    size_t count = 0;
    while (count < byLevel.size() && (byLevel[count].first >= top - ownFramesWithinDb || count < least) && count < (size_t) maxFramesPerRequest)
        ++count;
    // An instrument heard in too few frames of its own (a tom that plays
    // only in fills) leaves a correlation that the other instruments' bleed
    // and the cymbals nobody holds a microphone to decide.
    size_t own = 0;
    while (own < byLevel.size() && byLevel[own].first >= top - ownFramesWithinDb)
        ++own;
    if (own < (size_t) leastOwnFrames)
        plan.explains = false;
    byLevel.resize (count);
    std::sort (byLevel.begin(), byLevel.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
    return plan;
}

/** The conditioned correlation of a planned link over its own frames into
    `out`; false when the pass is stopped. */
bool measureConditioned (AlignmentEngine& engine, const RequestPlan& plan, ConditionedCorrelation::Curves& out)
{
    const auto& others = plan.others;
    std::vector<double> activeFrom;
    for (const auto* o : others)
        activeFrom.push_back (o->loudest - conditionerActiveWithinDb);

    ConditionedCorrelation measure ((int) others.size(), plan.track->rate);
    std::map<const SourceRecord*, ModelSourceReader> readers;
    std::vector<float> x, y;
    std::vector<std::vector<float>> z (others.size());
    std::vector<const float*> pointers (others.size());
    std::vector<bool> active (others.size());
    for (const auto& [level, frame] : plan.byLevel)
    {
        if (engine.stopFlag.load())
            return false; // not stored: the next pass measures it
        const std::int64_t start = frame * hopLength();
        if (!readFrame (engine, *plan.track, start, readers, x) || !readFrame (engine, *plan.reference, start, readers, y))
            continue;
        for (size_t k = 0; k < others.size(); ++k)
        {
            const auto& levels = others[k]->levelDb;
            active[k] = (size_t) frame < levels.size() && std::isfinite (levels[(size_t) frame]) && levels[(size_t) frame] >= activeFrom[k]
                        && readFrame (engine, *others[k], start, readers, z[k]);
            pointers[k] = active[k] ? z[k].data() : nullptr;
        }
        measure.addFrame (x.data(), y.data(), pointers, active);
    }
    if (measure.frames() > 0)
        out = measure.curves();
    return true;
}

/** The two halves of a link's measurement, measured apart (each on readers
    of its own) so that the workers share out half links: with as many links
    as workers or a few more, whole links leave most workers idle while the
    last ones finish. */
struct LinkHalves
{
    bool conditionedDone = false, separatedDone = false; ///< false: stopped (or out of memory)
    RequestPlan plan;
    ConditionedCorrelation::Curves conditioned, separated;
    bool risesWithIt = false;
};

void measureHalf (AlignmentEngine& engine, const ConditionedRequest& request, const std::map<ara::ARARegionSequence*, TrackAudio>& audio,
                  bool separatedHalf, LinkHalves& into)
{
    auto plan = planRequest (request, audio);
    if (!plan.measurable)
        (separatedHalf ? into.separatedDone : into.conditionedDone) = true;
    else if (separatedHalf)
        into.separatedDone = measureSeparated (engine, *plan.track, *plan.reference, plan.candidates, plan.withTrack, plan.byLevel,
                                               into.separated, into.risesWithIt);
    else
        into.conditionedDone = measureConditioned (engine, plan, into.conditioned);
    if (!separatedHalf)
        into.plan = std::move (plan);
}

/** The link the two halves give: none when the pass was stopped (the next
    pass measures it), one that measured nothing without frames of its own. */
std::shared_ptr<const MeasuredConditionedLink> linkOf (const LinkHalves& halves)
{
    if (!halves.conditionedDone || !halves.separatedDone)
        return nullptr;
    if (!halves.plan.measurable || halves.conditioned.frames == 0)
        return std::make_shared<const MeasuredConditionedLink>();
    auto link = std::make_shared<MeasuredConditionedLink>();
    link->explains = halves.plan.explains;
    link->anotherMicrophoneOfItsInstrument = halves.plan.anotherMicrophoneOfItsInstrument;
    link->curves = halves.conditioned;
    link->separated = halves.separated;
    link->anotherCloseTrackRisesWithIt = halves.risesWithIt;
    return link;
}

template <typename Work>
void runOnWorkers (AlignmentEngine& engine, int items, int workers, Work&& work)
{
    std::atomic<int> next{ 0 };
    auto body = [&]
    {
        const ScopedThreadStopFlag stop (&engine.stopFlag);
        for (int i = next++; i < items && !engine.stopFlag.load(); i = next++)
            work (i);
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < std::min (workers, items); ++w)
    {
        try
        {
            threads.emplace_back (body);
        }
        catch (...)
        {
            break; // the calling thread takes the rest
        }
    }
    body();
    for (auto& t : threads)
        t.join();
}
} // namespace

bool measureConditionedLinks (AlignmentEngine& engine, int workers)
{
    std::vector<ConditionedRequest> wanted;
    std::map<ara::ARARegionSequence*, TrackAudio> audio;
    std::int64_t timelineEnd = 0;
    {
        const juce::ScopedLock lock (engine.mainLock);
        auto& links = engine.conditionedLinks;
        std::set<std::uint64_t> asked;
        for (const auto& r : links.requests)
        {
            asked.insert (r.key);
            if (links.curves.count (r.key) == 0
                && std::none_of (wanted.begin(), wanted.end(), [&] (const ConditionedRequest& w) { return w.key == r.key; }))
                wanted.push_back (r);
        }
        for (auto it = links.curves.begin(); it != links.curves.end();)
            it = asked.count (it->first) == 0 ? links.curves.erase (it) : std::next (it);
        for (const auto& r : wanted)
        {
            audio[r.track];
            audio[r.reference];
            for (auto* c : r.conditioners)
                audio[c];
        }
        for (const auto& [region, o] : engine.objects)
            if (o.loaded && audio.count (o.track) != 0)
            {
                audio[o.track].objects.push_back (o);
                timelineEnd = std::max (timelineEnd, o.position + o.length);
            }
    }
    if (wanted.empty())
        return false;
    for (auto& [track, a] : audio)
        std::sort (a.objects.begin(), a.objects.end(), [] (const SourceRecord& x, const SourceRecord& y) { return x.position < y.position; });

    const std::int64_t frameCount = std::max<std::int64_t> (0, (timelineEnd - frameLength()) / hopLength() + 1);
    std::vector<TrackAudio*> tracks;
    for (auto& [track, a] : audio)
        tracks.push_back (&a);
    runOnWorkers (engine, (int) tracks.size(), workers,
                  [&] (int i)
                  {
                      auto& a = *tracks[(size_t) i];
                      readLevels (engine, a, frameCount);
                      a.loudest = percentileOf (a.levelDb, 0.99);
                  });
    if (engine.stopFlag.load())
        return false;

    // A link's work grows with the square of its conditioners: the largest
    // go first, so that the workers run out at about the same time instead
    // of waiting for one large link started last. Each half of a link is
    // measured on its own, so the order changes nothing it gives.
    std::vector<size_t> order (wanted.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort (order.begin(), order.end(),
                      [&wanted] (size_t a, size_t b) { return wanted[a].conditioners.size() > wanted[b].conditioners.size(); });
    std::vector<LinkHalves> halves (wanted.size());
    runOnWorkers (engine, 2 * (int) wanted.size(), workers,
                  [&] (int next)
                  {
                      const auto i = order[(size_t) next / 2];
                      try
                      {
                          measureHalf (engine, wanted[i], audio, next % 2 == 1, halves[i]);
                      }
                      catch (const std::bad_alloc&)
                      {
                          // Left undone: the regroup keeps what it reached.
                      }
                  });
    std::vector<std::shared_ptr<const MeasuredConditionedLink>> measured (wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i)
        measured[i] = linkOf (halves[i]);
    if (engine.stopFlag.load())
        return false;

    bool stored = false;
    const juce::ScopedLock lock (engine.mainLock);
    for (size_t i = 0; i < wanted.size(); ++i)
        if (measured[i] != nullptr)
        {
            engine.conditionedLinks.curves[wanted[i].key] = measured[i];
            stored = true;
        }
    logLine ("conditioned links: " + juce::String ((int) wanted.size()) + " close track(s) measured against the other close tracks");
    return stored;
}

} // namespace kvn
