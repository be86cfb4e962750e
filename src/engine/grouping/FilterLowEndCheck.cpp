/*
 * Measures on the summed signal of each group whether a track's phase filter adds or costs level,
 * and keeps a verdict per track in the model's filterChecks. checkGroupFilterLowEnd copies the
 * groups under the main lock, reads and transforms their audio after releasing it, and takes it
 * again to store each group's verdicts. A candidate is compared with the same sum in which only
 * its own filter is left out, separately below and above 400 Hz. A verdict carries the key of the
 * settings it was measured with, and applyFilterVerdict ignores it once the key differs.
 */
#include "engine/grouping/FilterLowEndCheck.h"

#include "dsp/Fft.h"
#include "engine/core/SpareThreads.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kvn
{
namespace
{
// Length of every transform here. At 48 kHz a bin is 48000 / 8192 = 5.86 Hz wide, so the range
// from 40 to 400 Hz still spans 62 bins (7 to 68).
constexpr int frameSize = 8192;
constexpr int binCount = frameSize / 2 + 1;
/** Frames whose member spectra are made together in the group check. */
constexpr std::size_t framesAtOnce = 8;

struct FilterCandidate
{
    int member = 0;
    // Settings key taken when the group was chosen. It is stored with the verdict, so if the key
    // changes while the audio is being measured, the verdict counts as stale instead of passing
    // for current.
    std::uint64_t key = 0;
};

struct FilterCheckGroup
{
    SourceRecord windowObject;
    std::vector<GroupSumMember> members;
    std::vector<FilterCandidate> candidates;
};

bool hasUsableFilter (const SourceRecord& o)
{
    return o.fir0 != nullptr && !o.fir0->taps.empty() && o.correctionAmount0 > 0.0;
}

// Walks trackMap, so the caller holds the main lock. The groups returned hold copies of the object
// records, which lets the measurement go on after the lock is released.
std::vector<FilterCheckGroup> chooseGroups (GroupCheckModel& model)
{
    std::map<int, FilterCheckGroup> byNumber;

    for (const auto& [track, state] : model.trackMap)
    {
        const auto& a = state.alignment;
        const auto& s = state.settings;
        if (!a.inGroup || s.hidden)
            continue;

        auto& group = byNumber[a.group];
        auto objects = usableObjectsOf (model, track);
        if (objects.empty())
            continue;

        bool hasFilter = false;
        if (s.bypass)
        {
            // A bypassed track plays the host's signal: unshifted and unfiltered.
            for (auto& o : objects)
            {
                o.fir0 = nullptr;
                o.hasObjectDelay = false;
            }
        }
        else
        {
            hasFilter = std::any_of (objects.begin(), objects.end(), hasUsableFilter);
        }

        // Only a non-reference track with a measured shift and a usable filter is a candidate, and
        // only while no verdict exists for its present key. The index is the member count before
        // the push below, so this has to come first. Tracks that fail the test still join the sum
        // as members.
        if (hasFilter && state.shiftMeasured && !a.isReference && model.spectralSettingsKey)
        {
            const auto key = model.spectralSettingsKey (track, state);
            const auto memo = model.state.filterChecks.find (track);
            if (memo == model.state.filterChecks.end() || memo->second.key != key)
                group.candidates.push_back ({ (int) group.members.size(), key });
        }

        for (const auto& o : objects)
            if (group.windowObject.audioSource == nullptr || o.length > group.windowObject.length)
                group.windowObject = o;

        group.members.push_back ({ track, std::move (objects), hasFilter, lrMeetingChannelOf (state) });
    }

    std::vector<FilterCheckGroup> groups;
    for (auto& [number, group] : byNumber)
    {
        if (group.candidates.empty() || group.members.size() < 2)
            continue;

        // Leaving members out shifts positions, so each candidate's index is translated; a
        // negative entry means its member went, and the candidate goes with it. With the old
        // indexes a verdict would be measured on, and stored for, the wrong track.
        const auto newIndex = leaveOutOtherSampleRates (group.members, group.windowObject.sampleRate, model.trackMap);
        std::vector<FilterCandidate> kept;
        for (const auto& c : group.candidates)
            if (const int m = newIndex[(size_t) c.member]; m >= 0)
                kept.push_back ({ m, c.key });
        group.candidates = std::move (kept);
        for (auto& member : group.members)
            member.hasFilter = member.hasFilter && std::any_of (member.objects.begin(), member.objects.end(), hasUsableFilter);

        if (!group.candidates.empty() && group.members.size() >= 2)
            groups.push_back (std::move (group));
    }
    return groups;
}

/** The Hann window of one frame, made once for every member's every frame
    (instead of a cosine per sample and frame). */
const std::vector<double>& hannWindow()
{
    // A function-local static is initialised once even when several threads arrive together, which
    // can happen here because the frames are transformed on spare threads.
    static const std::vector<double> window = []
    {
        std::vector<double> w ((size_t) frameSize);
        for (int j = 0; j < frameSize; ++j)
            w[(size_t) j] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * j / frameSize);
        return w;
    }();
    return window;
}

void hannFrameSpectrum (const float* samples, std::vector<std::complex<double>>& spectrum)
{
    const auto& window = hannWindow();
    spectrum.resize ((size_t) frameSize);
    for (int j = 0; j < frameSize; ++j)
        spectrum[(size_t) j] = { samples[j] * window[(size_t) j], 0.0 };
    fftInPlace (spectrum, false);
}

juce::String verdictText (const FilterVerdict& v)
{
    if (v.noFilter)
        return "no filter (no gain for the group)";
    if (v.noLowCorrection)
        return "no correction below 400 Hz";
    return "filter kept as is";
}
} // namespace

// A missing verdict or one with another key changes nothing: the filter is designed from the given
// lower edge. Otherwise noFilter wins over noLowCorrection, and the latter can only raise the
// edge: 250 Hz becomes 400, 600 Hz stays 600.
FilterVerdictEffect applyFilterVerdict (const FilterCheck* verdict, std::uint64_t currentKey, double lowerEdgeHz)
{
    FilterVerdictEffect effect{ true, lowerEdgeHz };
    if (verdict == nullptr || verdict->key != currentKey)
        return effect;
    if (verdict->noFilter)
        effect.designFilter = false;
    else if (verdict->noLowCorrection)
        effect.lowerEdgeHz = std::max (lowerEdgeHz, 400.0);
    return effect;
}

// The levels are the sum with the filter over the sum without it, so a positive value means the
// filter makes the group louder. The flags exclude each other: -0.5 dB low and 0.1 dB high give
// noFilter, -0.5 and 1.0 give noLowCorrection, 0.1 and 0.5 keep the filter as is.
FilterVerdict filterVerdictFromLevels (double lowDb, double highDb) noexcept
{
    FilterVerdict v;
    v.noFilter = lowDb < 0.2 && highDb < 0.2;
    v.noLowCorrection = !v.noFilter && lowDb <= -0.3;
    return v;
}

std::vector<std::complex<double>> filterRingSpectrum (const PhaseFir& filter)
{
    if (filter.taps.empty())
        return {};

    // The centre tap goes to index 0, so multiplying by this spectrum adds no delay and the member
    // stays in time with the others; the tap before the centre lands at 8191. Taps that wrap onto
    // the same index are added together.
    std::vector<std::complex<double>> ring ((size_t) frameSize);
    for (size_t t = 0; t < filter.taps.size(); ++t)
    {
        // Taken positive: taps before the centre belong at the ring's end.
        const auto index = (((std::int64_t) t - PhaseFir::centreTap) % frameSize + frameSize) % frameSize;
        ring[(size_t) index] += filter.taps[t];
    }
    fftInPlace (ring, false);
    ring.resize ((size_t) binCount);
    return ring;
}

namespace
{
// At 48 kHz this admits bins 7 (41.0 Hz) to 2730 (15996 Hz). The group sum and the candidate sums
// share the test, so no bin is compared that was not summed.
bool checkedBin (int j, double r) noexcept
{
    const double f = j * r / frameSize;
    return f >= 40.0 && f < 16000.0;
}

/** The group's sum with every member's filter, per bin of one frame (bins
    outside the checked range stay zero). */
void filteredGroupSum (const std::vector<std::vector<std::complex<double>>>& spectra,
                       const std::vector<std::vector<std::complex<double>>>& filters, double r, std::vector<std::complex<double>>& u)
{
    u.assign ((size_t) binCount, {});
    for (int j = 1; j <= frameSize / 2; ++j)
    {
        if (!checkedBin (j, r))
            continue;
        std::complex<double> sum;
        for (size_t m = 0; m < spectra.size(); ++m)
            sum += filters[m].empty() ? spectra[m][(size_t) j] : filters[m][(size_t) j] * spectra[m][(size_t) j];
        u[(size_t) j] = sum;
    }
}

/** Adds one frame of one candidate member m (which has a filter) to its sums. */
void addCandidateFrame (const std::vector<std::vector<std::complex<double>>>& spectra,
                        const std::vector<std::vector<std::complex<double>>>& filters, const std::vector<std::complex<double>>& u,
                        std::size_t m, double r, FilterBandSums& s)
{
    for (int j = 1; j <= frameSize / 2; ++j)
    {
        if (!checkedBin (j, r))
            continue;
        const double f = j * r / frameSize;
        const auto x = spectra[m][(size_t) j];
        const double with = std::norm (u[(size_t) j]);
        // Swaps the member's filtered part for its plain one inside the finished sum, which saves
        // summing all members again; the others keep their filters. With u = 3, a filter value of
        // -1 and x = 1, the energy is 9 with the filter and (3 + 1 + 1) squared = 25 without it.
        const double without = std::norm (u[(size_t) j] - filters[m][(size_t) j] * x + x);
        (f < 400.0 ? s.lowWith : s.highWith) += with;
        (f < 400.0 ? s.lowWithout : s.highWithout) += without;
    }
}
} // namespace

void addFilterCheckFrame (const std::vector<std::vector<std::complex<double>>>& spectra,
                          const std::vector<std::vector<std::complex<double>>>& filters, const std::vector<int>& candidates, double r,
                          std::vector<FilterBandSums>& sums)
{
    std::vector<std::complex<double>> u;
    filteredGroupSum (spectra, filters, r, u);
    for (size_t c = 0; c < candidates.size(); ++c)
        if (const auto m = (size_t) candidates[c]; !filters[m].empty())
            addCandidateFrame (spectra, filters, u, m, r, sums[c]);
}

bool checkGroupFilterLowEnd (GroupCheckModel& model)
{
    std::vector<FilterCheckGroup> groups;
    {
        const juce::ScopedLock lock (model.mainLock);
        groups = chooseGroups (model);
    }

    bool result = false;
    for (const auto& group : groups)
    {
        const double r = group.windowObject.sampleRate;
        const auto memberCount = group.members.size();
        std::vector<FilterBandSums> sums (group.candidates.size());
        std::vector<int> candidateMembers;
        for (const auto& c : group.candidates)
            candidateMembers.push_back (c.member);

        // A member's filter spectrum is remade only when another object covers the window.
        // Starting from nullptr agrees with the empty filters: a member with no covering object in
        // the first window needs no update.
        std::vector<const SourceRecord*> lastCovering (memberCount, nullptr);
        std::vector<std::vector<std::complex<double>>> filters (memberCount);
        // Spectra of a few frames of every member at once (128 KiB each).
        std::vector<std::vector<std::vector<std::complex<double>>>> frameSpectra (
            framesAtOnce, std::vector<std::vector<std::complex<double>>> (memberCount));
        std::vector<std::vector<std::complex<double>>> groupSums (framesAtOnce);
        std::vector<std::vector<float>> signals (memberCount);
        int frames = 0;

        for (const auto& window : groupSumWindows (model, group.windowObject))
        {
            if (model.stopRequested())
                return result;
            if (window.length < frameSize || window.length > std::numeric_limits<int>::max())
                continue;

            // Each member read, and its frames transformed, into its own
            // slots side by side; the frames are added in order afterwards.
            runOnSpareThreads (memberCount,
                               [&] (std::size_t m)
                               {
                                   const auto* covering = coveringObject (group.members[m], window.start, window.length);
                                   if (covering != lastCovering[m])
                                   {
                                       lastCovering[m] = covering;
                                       filters[m] = covering != nullptr && covering->fir0 != nullptr
                                                        ? filterRingSpectrum (*covering->fir0)
                                                        : std::vector<std::complex<double>>();
                                   }
                                   readAlignedMember (group.members[m], window.start, window.length, true, signals[m],
                                                      &model.stopRequest, &model);
                               });

            std::vector<std::int64_t> offsets;
            // Frames overlap by half and must fit whole: 16384 samples give the offsets 0, 4096
            // and 8192.
            for (std::int64_t o = 0; o + frameSize <= window.length; o += frameSize / 2)
                offsets.push_back (o);
            for (size_t first = 0; first < offsets.size(); first += framesAtOnce)
            {
                const auto count = std::min (framesAtOnce, offsets.size() - first);
                runOnSpareThreads (memberCount,
                                   [&] (std::size_t m)
                                   {
                                       for (size_t k = 0; k < count; ++k)
                                           hannFrameSpectrum (signals[m].data() + offsets[first + k], frameSpectra[k][m]);
                                   });
                runOnSpareThreads (count, [&] (std::size_t k) { filteredGroupSum (frameSpectra[k], filters, r, groupSums[k]); });
                // Each candidate adds to its own sums only, its frames in
                // order: the candidates run side by side.
                runOnSpareThreads (candidateMembers.size(),
                                   [&] (std::size_t c)
                                   {
                                       const auto m = (size_t) candidateMembers[c];
                                       // The candidate plays unfiltered in this window. Both
                                       // energies would be equal and would only pull the ratio
                                       // towards 0 dB.
                                       if (filters[m].empty())
                                           return;
                                       for (size_t k = 0; k < count; ++k)
                                           addCandidateFrame (frameSpectra[k], filters, groupSums[k], m, r, sums[c]);
                                   });
                frames += (int) count;
            }
        }

        // A stop during the last window leaves its reads cut short: a verdict
        // from them would be stored under the current key and never made again.
        if (model.stopRequested())
            return result;
        // Counted over all windows of the group; a single window needs 8192 + 7 * 4096 = 36864
        // samples to reach 8. With fewer frames nothing is stored, so the tracks remain candidates
        // for the next call.
        if (frames < 8)
            continue;

        const juce::ScopedLock lock (model.mainLock);
        for (size_t c = 0; c < group.candidates.size(); ++c)
        {
            const auto& s = sums[c];
            // A band without energy, as in silence or for a candidate whose filter never came into
            // play, has no ratio to take. The track's earlier entry is left as it was.
            if (s.lowWith <= 0.0 || s.lowWithout <= 0.0 || s.highWith <= 0.0 || s.highWithout <= 0.0)
                continue;

            const double lowDb = 10.0 * std::log10 (s.lowWith / s.lowWithout);
            const double highDb = 10.0 * std::log10 (s.highWith / s.highWithout);
            const auto verdict = filterVerdictFromLevels (lowDb, highDb);

            auto* track = group.members[(size_t) group.candidates[c].member].track;
            auto& memo = model.state.filterChecks[track];
            // Read before the entry is overwritten. Lifting an earlier restriction has to be
            // reported like setting one: a track that goes from noFilter to a kept filter also
            // makes the function return true.
            const bool previous = memo.noFilter || memo.noLowCorrection;
            memo.key = group.candidates[c].key;
            memo.noLowCorrection = verdict.noLowCorrection;
            memo.noFilter = verdict.noFilter;
            memo.lowDb = lowDb;
            memo.highDb = highDb;

            const auto name = trackNameOrUnknown (model.trackMap, track);
            logLine ("   spectral low-end check '" + name + "' in the sum of its group (" + juce::String ((int) memberCount)
                     + " tracks): with vs without its filter = 40-400 Hz " + juce::String (lowDb, 2) + " dB, 400 Hz-16 kHz "
                     + juce::String (highDb, 2) + " dB -> " + verdictText (verdict));

            if (previous || verdict.noFilter || verdict.noLowCorrection)
                result = true;
        }
    }
    return result;
}

} // namespace kvn
