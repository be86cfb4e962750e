/*
 * Settles which delay a track's objects get against the reference, in two steps that share the
 * pass's object list and own delays. checkTrackConsensus runs three outlier tests and takes the
 * confident mark from objects whose lag contradicts the rest, rebuilding the own delays after the
 * tests that can change them. placeByMajorityDelay then derives the track's shift, polarity and
 * confidence from what is left and hands a value to the objects. If the measured objects agree on
 * a majority delay, that result replaces the first one, though a file with solid evidence of its
 * own keeps its delay. The consensus check has to run first, because the placement reads the
 * confident marks it leaves.
 */
#include "engine/regroup/RegroupFrame.h"

#include "engine/grouping/Votes.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kvn
{
namespace
{
struct Weighted
{
    double delay = 0.0;
    double weight = 0.0;
};

/** The delay at which the running weight of the sorted list first reaches
    half the total; with no weight the smallest delay. */
double weightedMedian (std::vector<Weighted> list)
{
    // The weight breaks ties between equal delays, so the order does not depend on how the input
    // was arranged.
    std::sort (list.begin(), list.end(),
               [] (const Weighted& a, const Weighted& b) { return a.delay != b.delay ? a.delay < b.delay : a.weight < b.weight; });
    double total = 0.0;
    for (const auto& e : list)
        total += e.weight;
    if (list.empty())
        return 0.0;
    if (total <= 0.0)
        return list.front().delay;
    // Half is enough, so an even split gives the lower delay: delays 0, 5 and 9 with weights 1, 1
    // and 2 total 4, the sum reaches 2 at the second entry and 5 is returned.
    double running = 0.0;
    for (const auto& e : list)
    {
        running += e.weight;
        if (running >= total * 0.5)
            return e.delay;
    }
    // The total was summed in the same order, so the loop has returned by its last entry unless a
    // weight is NaN.
    return list.back().delay;
}

// Withdraws an object's own delay but leaves its refResult alone. The lag can therefore still
// count among the strong lags and in votesOf, which do not look at refConfident.
void flag (SourceRecord& o)
{
    o.refConfident = false;
    o.ownDisagrees = true;
}

// Takes every object measured over at least one frame, flagged or not. The length is raised to at
// least 1 so that an empty object does not enter with zero.
std::vector<DelayVote> votesOf (const std::vector<SourceRecord*>& objects)
{
    std::vector<DelayVote> votes;
    for (const auto* o : objects)
        if (o->refResult.frames >= 1)
            votes.push_back ({ o->refResult.lag, (double) std::max<std::int64_t> (o->length, 1), o->refResult.sharpness,
                               signOf (o->refResult.polarity) });
    return votes;
}
} // namespace

// The tests run from coarse to fine: over 50 samples from the weighted median, over 50 from a
// crowd of strong lags, then over 1.5 from the other objects. Each later test sees only the
// objects still confident as candidates.
void checkTrackConsensus (RegroupFrame&, TrackPass& pass)
{
    auto& objects = pass.trackObjects;

    if (pass.ownDelays.size() >= 2)
    {
        std::vector<Weighted> list;
        double total = 0.0;
        for (const auto* o : objects)
            if (o->refConfident)
            {
                list.push_back ({ o->refResult.lag, (double) std::max (o->refResult.frames, 1) });
                total += list.back().weight;
            }
        // With frames 100, 80 and 60 at lags 0, 5 and 70 the total is 240 and the median 5. The
        // first two lie within 10 samples and hold 180, at least half, so the object at 70 is 65
        // away and loses its own delay.
        const double m = weightedMedian (list);
        double near = 0.0, sharpest = 0.0;
        std::set<ara::ARAAudioSource*> files;
        for (const auto* o : objects)
            if (o->refConfident && std::abs (o->refResult.lag - m) <= 10.0)
            {
                near += std::max (o->refResult.frames, 1);
                files.insert (o->audioSource);
                sharpest = std::max (sharpest, o->refResult.sharpness);
            }
        // Without half the weight close to the median there is no consensus to contradict, and
        // nothing is flagged. Lags between 10 and 50 samples away are neither support nor
        // contradiction.
        if (near >= total * 0.5)
        {
            // Several objects cut from one file repeat the same evidence, so their agreement
            // counts only if at least one peak reaches sharpness 8.
            if (files.size() <= 1 && sharpest < 8.0)
                logLine ("   track consensus " + juce::String (m, 3) + " comes from one file with a weak peak (sharp "
                         + juce::String (sharpest, 1) + ") -> does NOT override other objects");
            else
                for (auto* o : objects)
                    if (o->refConfident && std::abs (o->refResult.lag - m) > 50.0)
                    {
                        flag (*o);
                        logLine ("   object '" + o->name + "' delay " + juce::String (o->refResult.lag, 3) + " contradicts track consensus "
                                 + juce::String (m, 3) + " by > 50 smp -> track value");
                    }
        }
        pass.rebuildOwnDelays();
    }

    // Flagged objects stay in this list, since only verdict and frames are asked. It does not
    // change while objects are flagged below, so the outcome does not depend on their order.
    std::vector<double> strong;
    for (const auto* o : objects)
        if (o->refResult.verdict == 2 && o->refResult.frames >= 1)
            strong.push_back (o->refResult.lag);
    bool changed = false;
    if (strong.size() >= 2)
        for (auto* o : objects)
        {
            // A sharpness of 8 or more protects an object from the crowd, however far away it
            // lies.
            if (!o->refConfident || o->refResult.sharpness >= 8.0)
                continue;
            size_t bestCount = 0;
            double bestRange = 0.0, centre = 0.0;
            // Tries each strong lag as the middle of a window of 20 samples either way and keeps
            // the fullest, or the narrowest among equals. For 0, 10, 30 and 200 the window around
            // 10 holds three lags, so the centre is their mean, 13.3.
            for (const double c : strong)
            {
                size_t count = 0;
                double low = c, high = c, sum = 0.0;
                for (const double d : strong)
                    if (std::abs (d - c) <= 20.0)
                    {
                        ++count;
                        low = std::min (low, d);
                        high = std::max (high, d);
                        sum += d;
                    }
                if (count > bestCount || (count == bestCount && high - low < bestRange))
                {
                    bestCount = count;
                    bestRange = high - low;
                    centre = sum / (double) count;
                }
            }
            // The mean can lie away from the lag whose window was counted, so support is counted
            // again around it. Two strong lags 100 apart give a support of 1, and nothing is
            // flagged.
            const auto support =
                std::count_if (strong.begin(), strong.end(), [centre] (double d) { return std::abs (d - centre) <= 20.0; });
            if (support >= 2 && std::abs (o->refResult.lag - centre) > 50.0)
            {
                flag (*o);
                changed = true;
                logLine ("   object '" + o->name + "' weak own " + juce::String (o->refResult.lag, 3) + " sharp "
                         + juce::String (o->refResult.sharpness, 1) + " is > 50 smp from the crowd around " + juce::String (centre, 1)
                         + " -> track value (not treated as a real object offset)");
            }
        }
    if (changed)
        pass.rebuildOwnDelays();

    // This test works on small deviations, so it is left out when the track's dynamicShift setting
    // is on.
    if (pass.ownDelays.size() >= 2 && !pass.state->settings.dynamicShift)
    {
        std::vector<SourceRecord*> kept;
        for (auto* o : objects)
            if (o->refConfident)
                kept.push_back (o);
        std::vector<std::pair<SourceRecord*, double>> deviating;
        for (auto* x : kept)
        {
            // The object is left out of its own comparison, otherwise a long one would pull the
            // median towards itself.
            std::vector<Weighted> others;
            double best = 0.0;
            for (const auto* y : kept)
                if (y != x)
                {
                    others.push_back ({ y->refResult.lag, y->refResult.frames * y->refResult.confidence });
                    best = std::max (best, y->refResult.confidence);
                }
            const double m = weightedMedian (others);
            const auto& r = x->refResult;
            // Weak means low similarity or fewer than half of the windows strong: 4 of 10 is weak,
            // 5 of 10 is not.
            const bool weak = r.similarity < 0.6 || 2.0 * r.strongWindows < std::max (r.windows, 1);
            // All three must hold: weak, off by more than 1.5 samples, and less than half as
            // confident as the best of the others. A weak object that agrees, or has no clearly
            // better rival, keeps its delay.
            if (weak && std::abs (r.lag - m) > 1.5 && best * 0.5 > r.confidence)
                deviating.push_back ({ x, m });
        }
        // Flagging waits for the whole list, because at least one object must remain to stand for
        // the consensus.
        if (!deviating.empty() && deviating.size() < kept.size())
            for (auto& [x, m] : deviating)
            {
                flag (*x);
                logLine ("   object '" + x->name + "' delay " + juce::String (x->refResult.lag, 3) + " deviates from consensus "
                         + juce::String (m, 3) + " -> track value");
            }
        pass.rebuildOwnDelays();
    }
}

// Works in two rounds. The first hands out own delays and a median track value; the second
// overwrites them if majorityDelay finds agreement. Without agreement the first round stands,
// unless the lags are so scattered that the track gets no shift at all.
void placeByMajorityDelay (RegroupFrame&, TrackPass& pass)
{
    auto& state = *pass.state;
    auto& objects = pass.trackObjects;

    double weightSum = 0.0, confidenceSum = 0.0;
    for (const auto* o : objects)
        if (o->refConfident)
        {
            const double w = std::max (o->refResult.frames, 1);
            weightSum += w;
            confidenceSum += w * o->refResult.confidence;
        }
    // A mean weighted by frames; with no confident object the confidence of the whole track pair
    // stands in.
    state.objectConfidence = weightSum > 0.0 ? confidenceSum / weightSum : state.refPair.confidence;

    if (pass.ownDelays.empty())
    {
        const auto& R = state.refPair;
        // With no own delay left, the track pair's lag is used only for a grouped track that is
        // not the reference, and only with verdict 2 and no weak mark. Otherwise shiftMeasured is
        // left as it was.
        if (state.alignment.inGroup && !state.alignment.isReference && R.verdict == 2 && R.weak == 0)
        {
            state.minObjectShift = state.maxObjectShift = state.shift = R.lag;
            state.polarity = signOf (R.polarity);
            state.shiftMeasured = true;
        }
    }
    else
    {
        // Sorts a copy, so pass.ownDelays keeps its order. The middle is the upper one for an even
        // count: 1, 2, 8, 9 gives 8. Polarities are put to a vote, and a tie gives +1.
        auto sorted = pass.ownDelays;
        std::sort (sorted.begin(), sorted.end());
        state.minObjectShift = sorted.front();
        state.maxObjectShift = sorted.back();
        state.shift = sorted[sorted.size() / 2];
        std::int64_t polaritySum = 0;
        for (const auto p : pass.ownPolarities)
            polaritySum += p;
        state.polarity = polaritySum < 0 ? -1 : 1;
        state.shiftMeasured = true;
    }
    // Both extremes are tested, so one object more than 0.25 samples off is enough to clear it.
    state.inPhase =
        state.shiftMeasured && std::abs (state.minObjectShift) <= 0.25 && std::abs (state.maxObjectShift) <= 0.25 && state.polarity > 0;

    for (auto* o : objects)
    {
        if (o->excludedFromFilePool)
        {
            o->hasObjectDelay = false;
        }
        else if (o->refConfident)
        {
            o->hasObjectDelay = true;
            o->objectDelay = o->refResult.lag;
            o->objectPolarity = signOf (o->refResult.polarity);
            ++state.ownDelayObjects;
        }
        else if (state.shiftMeasured)
        {
            o->hasObjectDelay = true;
            o->objectDelay = state.shift;
            o->objectPolarity = state.polarity;
            ++state.trackValueObjects;
        }
    }

    // The first measured lag seeds both bounds, so the starting zeros never count as a lag.
    int measured = 0;
    double smallest = 0.0, largest = 0.0;
    for (const auto* o : objects)
        if (o->refResult.frames >= 1)
        {
            smallest = measured == 0 ? o->refResult.lag : std::min (smallest, o->refResult.lag);
            largest = measured == 0 ? o->refResult.lag : std::max (largest, o->refResult.lag);
            ++measured;
        }

    const auto R = majorityDelay (votesOf (objects));
    if (!R.ok)
    {
        // Scattered lags on a track that barely resembles its reference are taken as no
        // measurement: the marks and counters from the first round are withdrawn. In the other
        // cases without a majority those values stay.
        if (largest - smallest > 100.0 && measured >= 2 && state.refPair.similarity < 0.45)
        {
            logLine ("   track '" + state.name + "' sim " + juce::String (state.refPair.similarity, 3) + " object delays "
                     + juce::String (smallest, 1) + ".." + juce::String (largest, 1) + " -> no shift (no agreeing majority)");
            state.shiftMeasured = false;
            state.ownDelayObjects = 0;
            state.trackValueObjects = 0;
            for (auto* o : objects)
                if (!o->excludedFromFilePool)
                {
                    o->refConfident = false;
                    o->hasObjectDelay = false;
                }
        }
        return;
    }

    logLine ("   track '" + state.name + "' majority delay " + juce::String (R.delay, 2) + " pol " + juce::String (R.polarity) + " ("
             + juce::String (R.count) + " objects, share " + juce::String (R.share, 2) + ")");
    state.minObjectShift = state.maxObjectShift = state.shift = R.delay;
    state.polarity = R.polarity;
    state.shiftMeasured = true;
    // Reset because the loop below counts the objects again.
    state.ownDelayObjects = 0;
    state.trackValueObjects = 0;

    std::map<ara::ARAAudioSource*, std::vector<SourceRecord*>> fileObjects;
    for (auto* o : objects)
        fileObjects[o->audioSource].push_back (o);

    struct FileValue
    {
        double delay = 0.0;
        std::int32_t polarity = 1;
    };
    std::map<ara::ARAAudioSource*, FileValue> fileValue;
    // With a single file there is nothing to tell apart, and its objects all take the majority.
    if (fileObjects.size() >= 2)
        for (const auto& [file, members] : fileObjects)
        {
            std::vector<SourceRecord*> usable;
            for (auto* o : members)
                if (o->refResult.frames >= 1 && !o->excludedFromFilePool)
                    usable.push_back (o);
            if (usable.size() == 1)
            {
                const auto& r = usable.front()->refResult;
                if ((r.similarity >= 0.1 || r.sharpness >= 5.0) && (r.verdict == 2 || r.confirmed != 0 || r.reason == 1))
                    fileValue[file] = { r.lag, signOf (r.polarity) };
            }
            else if (usable.size() >= 2)
            {
                // A file with several usable pieces keeps its own delay only if all of them agree;
                // one dissenting piece sends the file to the track majority.
                const auto R2 = majorityDelay (votesOf (usable));
                if (R2.ok && R2.count == (std::int32_t) usable.size())
                    fileValue[file] = { R2.delay, R2.polarity };
            }
        }

    std::set<ara::ARAAudioSource*> loggedFiles;
    for (auto* o : objects)
    {
        if (o->excludedFromFilePool)
        {
            o->hasObjectDelay = false;
            continue;
        }
        if (const auto value = fileValue.find (o->audioSource); value != fileValue.end())
        {
            if (std::abs (value->second.delay - R.delay) > 1e-6 && loggedFiles.insert (o->audioSource).second)
                logLine ("   file '" + o->name + "' keeps its own delay " + juce::String (value->second.delay, 3) + " pol "
                         + juce::String (value->second.polarity) + " (track majority " + juce::String (R.delay, 2) + " not forced)");
            // Excluded objects count here too. The sole object of a file owns its value and
            // becomes confident, even if flagged earlier; with two or more the value is marked as
            // the file's.
            const auto count = fileObjects[o->audioSource].size();
            o->hasObjectDelay = true;
            o->objectDelay = value->second.delay;
            o->objectPolarity = value->second.polarity;
            o->valueFromFile = count >= 2;
            o->refConfident = count == 1;
            ++state.ownDelayObjects;
            continue;
        }
        // Only the log line depends on this difference of 12 samples or polarity; the majority is
        // assigned either way.
        if (std::abs (o->refResult.lag - R.delay) > 12.0 || signOf (o->refResult.polarity) != R.polarity)
            logLine ("   object '" + o->name + "' own " + juce::String (o->refResult.lag, 2) + " pol "
                     + juce::String (signOf (o->refResult.polarity)) + " -> majority " + juce::String (R.delay, 2) + " pol "
                     + juce::String (R.polarity));
        o->hasObjectDelay = true;
        o->objectDelay = R.delay;
        o->objectPolarity = R.polarity;
        o->refConfident = false;
        o->valueFromFile = true;
        ++state.trackValueObjects;
    }

    for (const auto* o : objects)
        if (o->valueFromFile && o->hasObjectDelay)
            state.fileValueUsed = true;
    // The bounds start at the majority delay and only widen, so they include it even if no object
    // carries it.
    for (const auto* o : objects)
        if (o->hasObjectDelay)
        {
            state.minObjectShift = std::min (state.minObjectShift, o->objectDelay);
            state.maxObjectShift = std::max (state.maxObjectShift, o->objectDelay);
        }
}

} // namespace kvn
