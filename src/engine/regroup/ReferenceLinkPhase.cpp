/*
 * Decides, for one track at a time, which delay and polarity tie it to its group's reference, and
 * whether that link counts as strong. The pass takes one of two routes: through the summed path in
 * the pair tree when another track lies between, or straight from the pair measured with the
 * reference. linksThroughTree makes that choice, and its complement also selects the object pairs
 * that are measured ahead in bulk, so both entry points agree. Measured pairs arrive through the
 * shared RegroupFrame; results go into the track's state and the TrackPass. A track's state has to
 * be filled before tracks hung on it read its shift.
 */
#include "engine/regroup/RegroupFrame.h"

#include "engine/core/PairFilling.h"
#include "shell/Log.h"

#include <cmath>
#include <tuple>
#include <utility>

namespace kvn
{
namespace
{
// Besides the two values accept writes, this asks for frames, so calling accept on a result
// without frames still does not make it strong.
bool alreadyStrong (const RobustResult& r) noexcept
{
    return r.verdict == 2 && r.frames > 0 && r.weak == 0;
}

// All limits have to hold together: similarity 0.2 with sharpness 6.5 passes, but the same pair
// with a lag spread of 30 fails.
bool distantRuleHolds (const RegroupFrame& f, int reference, const RobustResult& r)
{
    return isDistantTrack (reference, f.trackCount, f.cells) && r.frames > 0 && r.similarity >= 0.18 && r.sharpness >= 6.0
           && r.lagSpread <= 24.0;
}

bool confirmedRuleHolds (bool confirmed, const RobustResult& r) noexcept
{
    // Confirmation by other tracks lowers the bar: one of the two measures is enough, and lag
    // spread is not looked at. The last clause removes pairs poor in both, so similarity 0.05 with
    // sharpness 4.5 fails although it clears 4.0, while 0.05 with 5.0 passes.
    return confirmed && r.frames > 0 && (r.similarity >= 0.15 || r.sharpness >= 4.0) && !(r.similarity < 0.1 && r.sharpness < 5.0);
}

void accept (RobustResult& r) noexcept
{
    r.verdict = 2;
    r.weak = 0;
}

/** Every step from t up to the reference is a pair good enough for a tree path. */
bool strongTreePath (const RegroupFrame& f, int t, int reference)
{
    int node = t;
    // The step limit ends the walk if the parents form a loop; a path that has not met the
    // reference after trackCount steps counts as not strong.
    for (int step = 0; step < f.trackCount; ++step)
    {
        const int parent = f.treeParent[(size_t) node];
        if (parent < 0)
            return false;
        const auto p = f.pair (parent, node);
        const bool strong = p.verdict == 2 && p.weak == 0;
        // Higher similarity buys a lower sharpness limit: 0.2 needs 6.0, so 0.2 with 5.5 fails,
        // while 0.32 with 5.0 passes.
        const bool good = !(p.similarity < 0.1 && p.sharpness < 5.0)
                          && ((p.similarity >= 0.18 && p.sharpness >= 6.0) || (p.similarity >= 0.3 && p.sharpness >= 5.0));
        // Missing frames or a wide lag spread rule a step out even when its verdict is strong, and
        // a single bad step fails the whole path.
        if (p.frames <= 0 || p.lagSpread > 24.0 || !(strong || good))
            return false;
        if (parent == reference)
            return true;
        node = parent;
    }
    return false;
}

/** The reference of t's group (the last track marked so), or -1. */
int groupReferenceOf (const RegroupFrame& f, int t)
{
    int reference = -1;
    for (int u = 0; u < f.trackCount; ++u)
        if (f.alignment[(size_t) u].group == f.alignment[(size_t) t].group && f.alignment[(size_t) u].isReference)
            reference = u;
    return reference;
}

/** t's delay and polarity along its tree path. A second microphone of a
    drum hung on the drum's close microphone, where that microphone was
    moved by what the other close tracks explain after the path was summed,
    steps from where the microphone now stands. */
std::pair<double, std::int32_t> treePathOf (const RegroupFrame& f, int t)
{
    // Only the step from drum to t is kept from the summed path. With tree delays of 100 for the
    // drum and 130 for t, and the drum now at 110, the result is 110 + 130 - 100 = 140.
    // Multiplying both tree signs likewise gives the polarity of t relative to the drum. If the
    // drum's shift is not measured yet, the summed path is returned unchanged.
    const int drum = f.treeParent[(size_t) t];
    if ((size_t) t < f.treeOnSameDrum.size() && f.treeOnSameDrum[(size_t) t] && drum >= 0
        && (size_t) drum < f.movedByOtherCloseTracks.size() && f.movedByOtherCloseTracks[(size_t) drum] && f.hasTreeDelay[(size_t) drum])
        if (const auto* close = f.stateOf (drum); close != nullptr && close->shiftMeasured)
            return { close->shift + f.treeDelay[(size_t) t] - f.treeDelay[(size_t) drum],
                     close->polarity * f.treePolarity[(size_t) t] * f.treePolarity[(size_t) drum] };
    return { f.treeDelay[(size_t) t], f.treePolarity[(size_t) t] };
}

/** A member that takes its delay from its tree path through another track. */
bool linksThroughTree (const RegroupFrame& f, int t, int reference)
{
    // A track whose tree parent is the reference itself is excluded, because its direct pair
    // already holds the whole delay.
    const auto& a = f.alignment[(size_t) t];
    const int treeParent = f.treeParent[(size_t) t];
    return a.inGroup && !a.isReference && reference >= 0 && f.hasTreeDelay[(size_t) t] && treeParent >= 0 && treeParent != reference;
}

/** A member linked directly to its group reference, whose objects are measured against the reference's. */
bool objectsMeasuredAgainstReference (const RegroupFrame& f, int t, int reference)
{
    const auto& a = f.alignment[(size_t) t];
    return a.inGroup && !a.isReference && reference >= 0 && a.quality >= 0.3 && !linksThroughTree (f, t, reference);
}
} // namespace

// Fills the engine's results for many pairs in one go and changes no track state. A member with 3
// loaded objects and a reference with 4 add 12 pairs; with no pairs at all the engine is not
// called.
void measureReferencePairsAhead (RegroupFrame& f, int hardwareThreads)
{
    // The pairs measureObjectsAgainstReference asks for, track by track:
    // every object of a member linked directly to its reference with every
    // object of the reference.
    std::vector<std::pair<const SourceRecord*, const SourceRecord*>> pairs;
    for (const int t : perTrackOrder (f))
    {
        if (f.stateOf (t) == nullptr)
            continue;
        const int r = groupReferenceOf (f, t);
        if (!objectsMeasuredAgainstReference (f, t, r) || f.trackList[(size_t) r] == nullptr)
            continue;
        const auto referenceObjects = f.index.loadedObjectsOf (f.trackList[(size_t) r]);
        for (const auto* o : f.index.loadedObjectsOf (f.trackList[(size_t) t]))
            for (const auto* ro : referenceObjects)
                pairs.push_back ({ o, ro });
    }
    if (!pairs.empty())
        f.engine.measureFullPairsAhead (pairs, pairFillWorkerCount (hardwareThreads, (int) pairs.size()));
}

// Expects pass.t, pass.track and a non-null pass.state. It rewrites the link fields from the
// current measurements and leaves the reference, the route taken and objectLevelApplies in the
// pass.
void linkToGroupReference (RegroupFrame& f, TrackPass& pass)
{
    const int n = f.trackCount;
    const int t = pass.t;
    auto& state = *pass.state;
    const auto& a = f.alignment[(size_t) t];
    const juce::String name = state.name;

    state.alignment = a;
    state.analysed = true;
    state.refPair = RobustResult{};
    state.referenceByHand = state.settings.handReference && a.isReference;
    state.confirmedByOthers = false;
    state.linkedByOwnHits = false;
    state.loudestHitsInstrumentOf = {};
    state.closeMicrophone = (size_t) t < f.closeMic.size() && f.closeMic[(size_t) t];

    pass.referenceKey = nullptr;
    pass.referenceIndex = groupReferenceOf (f, t);
    if (pass.referenceIndex >= 0)
        pass.referenceKey = f.trackList[(size_t) pass.referenceIndex];
    const int r = pass.referenceIndex;
    const bool member = a.inGroup && !a.isReference;

    pass.treePathUsed = false;
    bool confirmed = false;
    const int treeParent = f.treeParent[(size_t) t];
    if (linksThroughTree (f, t, r))
    {
        auto& R = state.refPair;
        R = f.pair (treeParent, t);
        // The pair copied above holds only the last step, from the tree parent to t. Its lag and
        // polarity are replaced by those of the whole path, while similarity, sharpness and frames
        // still describe that last step.
        std::tie (R.lag, R.polarity) = treePathOf (f, t);
        confirmed = isTriangleConsistent (t, r, n, f.cells);
        // Another group member with a tree delay within 12 samples also confirms the track: 240
        // and 250 agree, 240 and 253 do not. The reference is left out of this comparison.
        for (int u = 0; u < n && !confirmed; ++u)
            confirmed = u != t && u != r && f.alignment[(size_t) u].group == a.group && f.hasTreeDelay[(size_t) u]
                        && std::abs (f.treeDelay[(size_t) u] - f.treeDelay[(size_t) t]) <= 12.0;
        state.confirmedByOthers = confirmed;
        if (!alreadyStrong (R) && (distantRuleHolds (f, r, R) || confirmedRuleHolds (confirmed, R)))
            accept (R);
        logLine ("   track '" + name + "' delay " + juce::String (R.lag, 1) + " smp via secondary reference '" + f.nameOf (treeParent)
                 + "' (tree path to the group reference" + (confirmed ? ", confirmed by other tracks)" : ")"));
        pass.treePathUsed = true;
        pass.objectLevelApplies = false;
    }
    else
    {
        if (member && r >= 0 && r < n)
        {
            auto& R = state.refPair;
            const int low = std::min (t, r), high = std::max (t, r);
            // A pair is stored once, at the row of the lower index: with 8 tracks, tracks 2 and 5
            // meet at 2 * 8 + 5 = 21. Until the cells are complete the result stays empty.
            if (f.cellsComplete())
                R = f.cells[(size_t) low * (size_t) n + (size_t) high];
            // The stored lag is that of the higher track relative to the lower. When t is the
            // lower one, the sign turns to give t relative to the reference: 30 becomes -30.
            if (t == low)
                R.lag = -R.lag;
            if (R.frames > 0)
                linkByOwnHits (f, r, t, R);
            confirmed = isTriangleConsistent (t, r, n, f.cells);
            state.confirmedByOthers = confirmed;
            // Remembered before accept changes the result, so the log can tell a link raised by
            // the distant rule from one that was strong from the start.
            const bool wasStrong = alreadyStrong (R);
            const bool distant = !wasStrong && distantRuleHolds (f, r, R);
            if (!wasStrong && (distant || confirmedRuleHolds (confirmed, R)))
                accept (R);
            if (confirmed)
                logLine ("   track '" + name + "' delay " + juce::String (R.lag, 1) + " smp " + (R.weak != 0 ? "(still weak)" : "applied")
                         + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 confirmed by other tracks")));
            else if (distant && alreadyStrong (R))
                logLine ("   track '" + name + "' delay " + juce::String (R.lag, 1)
                         + " smp accepted against a distant / room reference (adaptive threshold)");
        }
        pass.objectLevelApplies = objectsMeasuredAgainstReference (f, t, r);
    }

    state.bestPair = RobustResult{};
    state.bestMatchName = {};
    state.midSideHint = false;
    for (int k = 0; k < n && !state.midSideHint; ++k)
        state.midSideHint = k != t && (holdsMidSideDecision (f.pair (t, k)) || holdsMidSideDecision (f.pair (k, t)));

    state.takeCount = 0;
    state.takeMinShift = 0.0;
    state.takeMaxShift = 0.0;
    // A track without a group gets no link here, only its most similar partner for information.
    // Similarity must exceed zero, and on a tie the lower index stays.
    if (!a.inGroup)
    {
        int best = -1;
        double bestSim = 0.0;
        for (int k = 0; k < n; ++k)
        {
            if (k == t)
                continue;
            const auto p = f.pair (k, t);
            if (p.frames > 0 && p.similarity > bestSim)
            {
                bestSim = p.similarity;
                best = k;
            }
        }
        if (best >= 0)
        {
            // pair (k, t) holds the delay of t relative to k.
            state.bestPair = f.pair (best, t);
            state.bestMatchName = f.nameOf (best);

            const auto mine = f.index.loadedObjectsOf (pass.track);
            const auto theirs = f.index.loadedObjectsOf (f.trackList[(size_t) best]);
            AlignmentEngine::CacheEntry entry;
            // Only results already in the cache are counted; nothing is measured here. The first
            // lag seeds both limits, so lags of -40 and -10 give the range -40 to -10 and not one
            // stretched to 0.
            std::int64_t count = 0;
            double low = 0.0, high = 0.0;
            for (const auto* x : mine)
                for (const auto* y : theirs)
                    if (f.engine.findCachedPairResult (*x, *y, entry) && entry.result.frames > 0)
                    {
                        const double d = entry.result.lag;
                        low = count == 0 ? d : std::min (low, d);
                        high = count == 0 ? d : std::max (high, d);
                        ++count;
                    }
            if (count > 0)
            {
                state.takeCount = count;
                state.takeMinShift = low;
                state.takeMaxShift = high;
            }
        }
    }

    state.ownDelayObjects = 0;
    state.trackValueObjects = 0;
    state.lrMeasuredObjects = 0;
    state.shiftMeasured = false;
    // The link's values start afresh as well: a track no phase links must not
    // carry the shift of an earlier regroup, so that every regroup depends on
    // the measurements alone.
    state.shift = state.minObjectShift = state.maxObjectShift = 0.0;
    state.polarity = 1;
    state.inPhase = false;
    state.fileValueUsed = false;
    state.handLinked = false;
    state.linkName = {};
    state.linkTrack = nullptr;
    state.linkDelay = 0.0;
    state.linkPolarity = 1;
    state.stereoPairFallback = false;
    state.closerGroupMember = nullptr;
    // This empties the path in the state's own alignment; the tree branch at the end fills it
    // again, so it has to run after these resets.
    state.alignment.path.clear();

    if (member && r >= 0 && r < n)
    {
        const double direct = f.pair (r, t).similarity;
        int best = -1;
        double bestSim = -1.0;
        for (int u = 0; u < n; ++u)
        {
            if (u == t || u == r || !f.alignment[(size_t) u].inGroup || f.alignment[(size_t) u].group != a.group)
                continue;
            const auto p = f.pair (u, t);
            if (p.frames > 0 && (p.similarity >= 0.1 || p.sharpness >= 5.0) && p.similarity > bestSim)
            {
                bestSim = p.similarity;
                best = u;
            }
        }
        // Another member must reach 0.35 and also beat the reference by 0.15. With a direct
        // similarity of 0.25 it needs 0.40; with 0.1 the floor of 0.35 decides. The member is only
        // noted, and the link stays as it is.
        if (best >= 0 && bestSim >= 0.35 && bestSim >= direct + 0.15)
            state.closerGroupMember = f.trackList[(size_t) best];
    }

    state.bandInUse = -1;
    state.bandLowHz = 0.0;
    state.bandHighHz = 0.0;
    state.crossCheckTrack = {};
    state.linkedByHand = false;
    state.rejectedLinkName = {};
    state.linkRejected = false;
    state.rejectedLinkSimilarity = 0.0;
    state.bandPending = false;

    state.secondaryReference = {};
    state.hungOnOwnInstrument = false;
    if (pass.treePathUsed && treeParent >= 0)
    {
        // Two delays are kept apart from here on: the link delay is the last step alone, the
        // alignment delay the whole path. If the parent sits at 100 and the step is 30, they are
        // 30 and 130.
        const auto viaPair = f.pair (treeParent, t);
        // The spectral stage measures such a track against the member it hangs on.
        state.secondaryReference = { true, f.trackList[(size_t) treeParent], viaPair.lag, signOf (viaPair.polarity) };
        state.hungOnOwnInstrument = (size_t) t < f.treeThroughOwnInstrument.size() && f.treeThroughOwnInstrument[(size_t) t];
        state.handLinked = true;
        state.linkName = f.nameOf (treeParent);
        state.linkTrack = f.trackList[(size_t) treeParent];
        state.linkDelay = viaPair.lag;
        state.linkPolarity = signOf (viaPair.polarity);
        state.alignment.via = treeParent;
        state.alignment.path = f.treePath[(size_t) t];
        const auto [pathDelay, pathPolarity] = treePathOf (f, t);
        state.alignment.delay = pathDelay;
        state.alignment.polarity = pathPolarity;

        auto& R = state.refPair;
        // The first test looks at every step of the path, the others at the result in refPair. If
        // none holds, the alignment still carries the path delay, but shift stays 0 and
        // shiftMeasured false, so treePathOf will not build on this track.
        if (strongTreePath (f, t, r) || alreadyStrong (R) || distantRuleHolds (f, r, R) || confirmedRuleHolds (confirmed, R))
        {
            accept (R);
            state.minObjectShift = state.maxObjectShift = state.shift = pathDelay;
            state.polarity = pathPolarity;
            state.shiftMeasured = true;
            // In phase means positive polarity and at most a quarter of a sample of shift: 0.2
            // qualifies, 0.3 does not.
            state.inPhase = state.polarity > 0 && std::abs (state.shift) <= 0.25;
        }
    }
}

} // namespace kvn
