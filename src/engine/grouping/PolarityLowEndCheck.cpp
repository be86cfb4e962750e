#include "engine/grouping/PolarityLowEndCheck.h"

#include "engine/core/SpareThreads.h"
#include "shell/Log.h"

#include <cmath>

namespace kvn
{
namespace
{
constexpr std::uint64_t fnvPrime = 0x100000001b3ull;
/** A pair this similar hears one source nearly alone. */
constexpr double oneSourceSimilarity = 0.8;

std::uint64_t mix (std::uint64_t k, std::uint64_t value) noexcept
{
    return (k ^ value) * fnvPrime;
}

struct Candidate
{
    ara::ARARegionSequence* track = nullptr;
    std::uint64_t key = 0;
};

struct PolarityCheckGroup
{
    int group = -1;
    SourceRecord windowObject;
    std::vector<GroupSumMember> members;
    std::vector<Candidate> candidates;
};

bool isFlipped (const GroupCheckModel& model, ara::ARARegionSequence* track, const TrackState& state)
{
    if (state.polarity < 0)
        return true;
    for (const auto& [region, o] : model.objectMap)
        if (o.track == track && o.hasObjectDelay && o.objectPolarity < 0)
            return true;
    return false;
}

const SourceRecord* longestAlignedObject (const GroupCheckModel& model, ara::ARARegionSequence* track)
{
    const SourceRecord* best = nullptr;
    for (const auto& [region, o] : model.objectMap)
        if (o.track == track && o.loaded && o.hasObjectDelay && (best == nullptr || o.length > best->length))
            best = &o;
    return best;
}

ara::ARARegionSequence* referenceOf (const GroupCheckModel& model, int group)
{
    ara::ARARegionSequence* reference = nullptr;
    for (const auto& [track, state] : model.trackMap)
        if (state.alignment.inGroup && state.alignment.isReference && state.alignment.group == group)
            reference = track;
    return reference;
}

/** Candidates and members of every group, chosen under the main lock. */
std::vector<PolarityCheckGroup> chooseGroups (GroupCheckModel& model)
{
    std::map<int, PolarityCheckGroup> byNumber;

    for (const auto& [track, state] : model.trackMap)
    {
        const auto& a = state.alignment;
        const auto& s = state.settings;
        if (!state.shiftMeasured || !a.inGroup || a.isReference || s.bypass || s.hidden || s.polarityChoice != 0)
            continue;
        // A close microphone's polarity was measured on its own instrument,
        // which it hears far louder than anything else; the low end of the
        // group's sum is mostly the other instruments' bleed in it (a snare
        // bottom's kick and toms), and says nothing about that instrument.
        if (state.closeMicrophone)
            continue;
        // So was the polarity of a track hung on another microphone of its
        // source by a pair that hears that source nearly alone (a snare's
        // top and bottom, a DI and its amplifier: similarity 0.8 or more): a
        // snare bottom's low end is the kick's bleed. (A pair with the
        // group's reference, which hears the whole kit, says less of one
        // source.)
        if (state.secondaryReference.set && state.refPair.frames > 0 && state.refPair.similarity >= oneSourceSimilarity)
            continue;
        // And the polarity of a track linked through the close microphone of
        // the instrument its own hits are, however much of the rest that pair
        // also hears (a snare bottom and top at similarity 0.76).
        if (state.secondaryReference.set && state.hungOnOwnInstrument)
            continue;

        auto* reference = referenceOf (model, a.group);
        if (reference == nullptr)
            continue;

        const auto key = polarityCheckKey (model, track, reference);
        if (const auto memo = model.state.polarityChecks.find (track); memo != model.state.polarityChecks.end() && memo->second.key == key)
            continue;

        if (!isFlipped (model, track, state))
            continue;

        const auto* best = longestAlignedObject (model, track);
        if (best == nullptr)
            continue;

        auto& group = byNumber[a.group];
        group.group = a.group;
        if (group.windowObject.audioSource == nullptr || best->length > group.windowObject.length)
            group.windowObject = *best;
        group.candidates.push_back ({ track, key });
    }

    std::vector<PolarityCheckGroup> groups;
    for (auto& [number, group] : byNumber)
    {
        group.members = collectGroupMembers (model, number);
        leaveOutOtherSampleRates (group.members, group.windowObject.sampleRate, model.trackMap);
        if (group.members.size() >= 2)
            groups.push_back (std::move (group));
    }
    return groups;
}
} // namespace

std::uint64_t polarityCheckKey (const GroupCheckModel& model, ara::ARARegionSequence* track, ara::ARARegionSequence* reference)
{
    std::uint64_t k = ((std::uint64_t) reinterpret_cast<std::uintptr_t> (reference) ^ 0x14650fb0739d0383ull) * fnvPrime;

    double delay = 0.0;
    if (const auto found = model.trackMap.find (track); found != model.trackMap.end())
        delay = found->second.shift;
    k = mix (k, (std::uint64_t) std::llrint (delay * 1000.0));

    for (const auto& [region, o] : model.objectMap)
    {
        if (o.track != track && o.track != reference)
            continue;
        k = mix (k, o.contentKey);
        k = mix (k, (std::uint64_t) o.position);
        k = mix (k, (std::uint64_t) o.fileStart);
        k = mix (k, (std::uint64_t) o.length);
    }
    return k == 0 ? 1 : k;
}

bool polarityFlipUndone (double lowDb, double highDb) noexcept
{
    return lowDb >= 0.3 && highDb >= -1.0 && lowDb + highDb >= 0.3;
}

std::optional<PolarityLevels> polarityLevelsFromMeasure (const PhaseMeasure& measure, double r)
{
    if (measure.frames < 8 || !measure.hasFullSpectra())
        return std::nullopt;

    double lowPlus = 0.0, lowMinus = 0.0, highPlus = 0.0, highMinus = 0.0;
    for (int j = 1; j <= 4095; ++j)
    {
        const double f = j * r / 8192.0;
        if (f < 40.0 || f >= 16000.0)
            continue;
        const double a = measure.autoFirst[(size_t) j] + measure.autoSecond[(size_t) j];
        const double c = measure.cross[(size_t) j].real();
        // plus: power of x + y, the group with the track at +1; minus: x - y, the group as aligned.
        (f < 400.0 ? lowPlus : highPlus) += a + 2.0 * c;
        (f < 400.0 ? lowMinus : highMinus) += a - 2.0 * c;
    }

    PolarityLevels levels;
    if (lowPlus <= 0.0 || lowMinus <= 0.0 || highPlus <= 0.0 || highMinus <= 0.0)
        return levels;

    levels.lowDb = 10.0 * std::log10 (lowPlus / lowMinus);
    levels.highDb = 10.0 * std::log10 (highPlus / highMinus);
    levels.flipUndone = polarityFlipUndone (levels.lowDb, levels.highDb);
    return levels;
}

bool checkGroupPolarityLowEnd (GroupCheckModel& model)
{
    std::vector<PolarityCheckGroup> groups;
    {
        const juce::ScopedLock lock (model.mainLock);
        groups = chooseGroups (model);
    }

    bool result = false;
    for (const auto& group : groups)
    {
        const double r = group.windowObject.sampleRate;
        std::vector<PhaseMeasure> measures (group.candidates.size());
        std::vector<int> memberOf;
        for (const auto& c : group.candidates)
        {
            int index = -1;
            for (size_t m = 0; m < group.members.size(); ++m)
                if (group.members[m].track == c.track)
                    index = (int) m;
            memberOf.push_back (index);
        }

        std::vector<std::vector<float>> signals (group.members.size());
        std::vector<float> sum;
        for (const auto& window : groupSumWindows (model, group.windowObject))
        {
            if (model.stopRequested())
                return result;

            const auto n = (size_t) window.length;
            sum.assign (n, 0.0f);
            // The members are read side by side, each into its own signal, and
            // summed in member order.
            runOnSpareThreads (group.members.size(),
                               [&] (std::size_t m)
                               {
                                   readAlignedMember (group.members[m], window.start, window.length, false, signals[m],
                                                      &model.stopRequest, &model);
                               });
            for (size_t m = 0; m < group.members.size(); ++m)
                for (size_t j = 0; j < n; ++j)
                    sum[j] += signals[m][j];

            // Each candidate adds to its own measure only: they run side by
            // side, and every measure still takes its windows in order.
            runOnSpareThreads (group.candidates.size(),
                               [&] (std::size_t c)
                               {
                                   if (memberOf[c] < 0)
                                       return;
                                   const auto& own = signals[(size_t) memberOf[c]];
                                   thread_local std::vector<float> rest, reversed;
                                   rest.resize (n);
                                   reversed.resize (n);
                                   for (size_t j = 0; j < n; ++j)
                                   {
                                       rest[j] = sum[j] - own[j];
                                       reversed[j] = -own[j];
                                   }
                                   measures[c].addFrames (rest.data(), reversed.data(), (std::int64_t) n);
                               });
        }

        // A stop during the last window leaves its reads cut short: a verdict
        // from them would be stored under the current key and never made again.
        if (model.stopRequested())
            return result;

        const juce::ScopedLock lock (model.mainLock);
        for (size_t c = 0; c < group.candidates.size(); ++c)
        {
            const auto levels = polarityLevelsFromMeasure (measures[c], r);
            if (!levels)
                continue;

            const auto& candidate = group.candidates[c];
            auto& memo = model.state.polarityChecks[candidate.track];
            const bool previous = memo.flipUndone;
            memo.key = candidate.key;
            memo.flipUndone = levels->flipUndone;
            memo.lowDb = levels->lowDb;
            memo.highDb = levels->highDb;

            const auto name = trackNameOrUnknown (model.trackMap, candidate.track);
            logLine ("   low-end check '" + name + "' in the sum of its group (" + juce::String ((int) group.members.size())
                     + " tracks): +1 vs -1 = 40-400 Hz " + juce::String (levels->lowDb, 2) + " dB, 400 Hz-16 kHz "
                     + juce::String (levels->highDb, 2) + " dB -> "
                     + (levels->flipUndone ? "polarity +1 (flip undone)" : "analysis polarity kept"));

            if (levels->flipUndone || previous)
                result = true;
        }
    }
    return result;
}

} // namespace kvn
