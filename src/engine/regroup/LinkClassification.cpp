/*
 * Looks for a delay and polarity for a grouped track that has no measured shift yet, trying
 * several kinds of evidence in a fixed order. classifyLink gathers the group's members in a
 * Classifier and calls its steps, which are skipped once shiftMeasured is set, so the order
 * decides which evidence wins. search finds routes through other tracks for the steps that need
 * them; link passes a result to applyTrackLink, while neighbourPath writes the state itself. A
 * track that correlates with no member can leave the group. limitCorrectionToLinkBand reads the
 * band weakDirectPair stored, so it must run afterwards.
 */
#include "engine/regroup/RegroupFrame.h"

#include "engine/grouping/LinkChoices.h"
#include "engine/grouping/NameRules.h"
#include "shell/Log.h"

#include <cmath>
#include <functional>
#include <limits>

namespace kvn
{
namespace
{
// Without a single frame the other figures of a result mean nothing, so each link test below asks
// this first.
bool measured (const RobustResult& p) noexcept
{
    return p.frames >= 1;
}

bool isStrongLink (const RobustResult& p) noexcept
{
    return measured (p) && p.verdict == 2 && p.weak == 0;
}

// Accepts a strong link, or a weaker one where similarity and sharpness make up for each other:
// 0.18 needs a sharpness of 6, while 0.3 needs only 5. In each case the lag may not spread over
// more than 24 samples.
bool isTreeLink (const RobustResult& p) noexcept
{
    return measured (p) && p.lagSpread <= 24.0
           && ((p.verdict == 2 && p.weak == 0) || (p.similarity >= 0.18 && p.sharpness >= 6.0)
               || (p.similarity >= 0.3 && p.sharpness >= 5.0));
}

// Allows twice the lag spread of a tree link and less sharpness. A similarity of 0.2 with
// sharpness 4.5 passes here but is a tree link only if the pair is strong; from 0.3 upwards the
// sharpness no longer matters.
bool isModerateLink (const RobustResult& p) noexcept
{
    return measured (p) && p.similarity >= 0.18 && (p.similarity >= 0.3 || p.sharpness >= 4.0) && p.lagSpread <= 48.0;
}

// Neither test contains the other: a strong pair with similarity 0.1 is a tree link but not a
// moderate one. A chain may use both kinds.
bool isChainLink (const RobustResult& p) noexcept
{
    return isTreeLink (p) || isModerateLink (p);
}

// The loosest test, which decides whether a track has anything in common with the group.
// Similarity 0.12 with sharpness 4.5 passes, while 0.08 with 4.5 fails, because below 0.1 a
// sharpness of at least 5 is needed.
bool hasUsableCorrelation (const RobustResult& p) noexcept
{
    return measured (p) && !(p.similarity < 0.1 && p.sharpness < 5.0) && (p.similarity >= 0.15 || p.sharpness >= 4.0);
}

using EdgeTest = bool (*) (const RobustResult&) noexcept;
using Chooser = LinkChoice (*) (int, std::vector<LinkCandidate>, int, const PairMatrix&);

/** One track's classification: the frame, the pass and the group's members. */
struct Classifier
{
    // The frame and the pass are held by reference, so a Classifier must not outlive the call that
    // made it. t is the track being classified and r the reference, both as track indices.
    RegroupFrame& f;
    TrackPass& pass;
    int t = -1;
    int r = -1;
    std::vector<int> members;

    TrackState& state() { return *pass.state; }
    RobustResult pair (int a, int b) const { return f.pair (a, b); }

    std::vector<int> intermediates() const
    {
        std::vector<int> out;
        for (const int m : members)
            if (m != t && m != r)
                out.push_back (m);
        return out;
    }

    // Passes the candidates on by value, so a list can be offered to a chooser once in part and
    // then again in full.
    LinkChoice choose (Chooser chooser, std::vector<LinkCandidate> candidates) const
    {
        return chooser (t, std::move (candidates), f.trackCount, f.cells);
    }

    // Looks for a route from r to t through other members, shortest first: one track between, then
    // two, then longer paths. The edge test sets how good each leg must be and the chooser picks
    // among the candidates. Longer routes are tried only if the shorter stage has no accepted
    // choice, and an unfound choice is a normal result that callers must check.
    LinkChoice search (EdgeTest edge, Chooser chooser) const
    {
        const auto direct = pair (r, t);
        const auto via = intermediates();

        std::vector<LinkCandidate> oneHop;
        for (const int m : via)
        {
            const auto rm = pair (r, m), mt = pair (m, t);
            if (!edge (rm) || !edge (mt))
                continue;
            // Lags add up along the route and polarities multiply: r to m of 120 and m to t of -20
            // give 100. The score multiplies the similarities by a factor from the duller leg, so
            // 0.5 and 0.4 with a lower sharpness of 10 give 0.2 * 0.5 = 0.1.
            oneHop.push_back (
                { rm.lag + mt.lag,
                  signOf (rm.polarity) * signOf (mt.polarity),
                  m,
                  1,
                  std::max (rm.similarity, 0.0) * std::max (mt.similarity, 0.0) * (std::min (rm.sharpness, mt.sharpness) / 40.0 + 0.25),
                  { m } });
        }
        if (!oneHop.empty())
        {
            // When the direct pair has verdict 2, even a weak one, routes within 48 samples of its
            // lag get the first say. Only if none of them is accepted do all the one-track routes
            // compete.
            if (direct.verdict == 2)
            {
                std::vector<LinkCandidate> near;
                for (const auto& c : oneHop)
                    if (std::abs (c.delay - direct.lag) <= 48.0)
                        near.push_back (c);
                if (!near.empty())
                    if (auto choice = choose (chooser, near); choice.found)
                        return choice;
            }
            if (auto choice = choose (chooser, oneHop); choice.found)
                return choice;
        }

        std::vector<LinkCandidate> twoHop;
        for (const int a : via)
            for (const int b : via)
            {
                // a is the track next to t and b the one next to r, so both orders of a pair are
                // tried as separate routes. The extra factor 0.5 in the score is the price of the
                // added leg.
                if (a == b)
                    continue;
                const auto at = pair (a, t), ba = pair (b, a), rb = pair (r, b);
                if (!edge (at) || !edge (ba) || !edge (rb))
                    continue;
                twoHop.push_back ({ at.lag + (ba.lag + rb.lag),
                                    signOf (at.polarity) * signOf (ba.polarity) * signOf (rb.polarity),
                                    a,
                                    2,
                                    std::max (at.similarity, 0.0) * 0.5 * std::max (ba.similarity, 0.0) * std::max (rb.similarity, 0.0),
                                    { a, b } });
            }
        // If there is any two-track route, the chooser's answer is final, even when it accepts
        // none. The longer search below runs only when no such route exists.
        if (!twoHop.empty())
            return choose (chooser, twoHop);

        const bool hasT = std::find (members.begin(), members.end(), t) != members.end();
        const bool hasR = std::find (members.begin(), members.end(), r) != members.end();
        // A longer route needs at least three tracks between r and t, hence five members. Both
        // ends must be in the list as well, because position would otherwise give an index past
        // the end.
        if (members.size() < 5 || !hasT || !hasR)
            return {};

        const auto count = members.size();
        const double infinity = std::numeric_limits<double>::infinity();
        // These arrays run parallel to members, not to the track numbers. The distance is a sum of
        // -log (similarity), so the shortest path is the one with the largest product of
        // similarities: 0.5 and 0.4 add up to about 1.61, and exp (-1.61) is again 0.2.
        std::vector<double> distance (count, infinity), delay (count, 0.0);
        std::vector<int> previous (count, -1);
        std::vector<std::int32_t> polarity (count, 1);
        std::vector<bool> done (count, false);
        auto position = [&] (int track) { return (size_t) (std::find (members.begin(), members.end(), track) - members.begin()); };
        distance[position (r)] = 0.0;
        for (size_t step = 0; step < count; ++step)
        {
            int pick = -1;
            // Picks the nearest member not yet settled. Since a similarity of at most 1 adds
            // nothing negative, a settled distance cannot improve later. When only unreachable
            // members remain, the search ends.
            for (size_t k = 0; k < count; ++k)
                if (!done[k] && std::isfinite (distance[k]) && (pick < 0 || distance[k] < distance[(size_t) pick]))
                    pick = (int) k;
            if (pick < 0)
                break;
            done[(size_t) pick] = true;
            const int u = members[(size_t) pick];
            if (u == t)
                continue;
            for (size_t k = 0; k < count; ++k)
            {
                const int q = members[k];
                // t is never entered during the search. Its last leg is added separately below, so
                // a path cannot run through the very track whose delay is sought.
                if (done[k] || q == u || q == t)
                    continue;
                const auto uq = pair (u, q);
                if (!edge (uq))
                    continue;
                // The floor under the similarity keeps the logarithm finite for zero or negative
                // values. The small margin in the comparison stops rounding noise from replacing
                // an equally good path.
                const double d = distance[(size_t) pick] - std::log (std::max (uq.similarity, 1e-6));
                if (d < distance[k] - 1e-12)
                {
                    distance[k] = d;
                    previous[k] = u;
                    delay[k] = uq.lag + delay[(size_t) pick];
                    polarity[k] = signOf (uq.polarity) * polarity[(size_t) pick];
                }
            }
        }

        std::vector<LinkCandidate> paths;
        for (size_t k = 0; k < count; ++k)
        {
            const int m = members[k];
            if (m == t || m == r || !std::isfinite (distance[k]))
                continue;
            const auto mt = pair (m, t);
            if (!edge (mt))
                continue;
            std::vector<std::int32_t> path;
            // Walks back from m to r, so the path starts with the track next to t and leaves r
            // out. This is the same order as { a, b } above. The length limit ends the walk even
            // if the links were to form a loop.
            for (int node = m; node >= 0 && node != r && path.size() <= count; node = previous[position (node)])
                path.push_back (node);
            // Paths with one or two tracks between belong to the stages already tried above.
            if (path.size() < 3)
                continue;
            // The length is read before the path is moved into the candidate. It also sets the
            // penalty in the score, which halves with each further track: three tracks give a
            // factor of 0.25.
            const auto hops = (std::int32_t) path.size();
            paths.push_back ({ mt.lag + delay[k], signOf (mt.polarity) * polarity[k], m, hops,
                               std::max (mt.similarity, 0.0) * std::exp (-distance[k]) * std::pow (2.0, -(hops - 1)), std::move (path) });
        }
        if (paths.empty())
            return {};
        return choose (chooser, paths);
    }

    // The one way from the steps to applyTrackLink. A via of -1 stands for a direct link with no
    // track between, and the reason is the text for that decision.
    juce::String link (double delay, std::int32_t polarity, int via, const juce::String& reason)
    {
        TrackLinkContext context{ state(), t, f.trackList, f.engine.tracks, f.cells, pass.trackObjects };
        return applyTrackLink (context, delay, polarity, via, reason);
    }

    // Runs only if the direct pair is not strong, and asks for a route on which each leg is
    // strong. It fills the state, the alignment and the objects itself instead of calling link, so
    // a new field of a track link has to be set here as well.
    void neighbourPath()
    {
        if (isStrongLink (pair (r, t)))
            return;
        const auto choice = search (isStrongLink, pickBestNeighbourPath);
        if (!choice.found)
            return;

        auto& s = state();
        // One value applies to the whole track, so the smallest and largest object shift coincide
        // and the spread derived from them is zero.
        s.minObjectShift = s.maxObjectShift = s.shift = choice.delay;
        s.polarity = signOf (choice.polarity);
        s.shiftMeasured = true;
        s.handLinked = true;
        s.alignment.delay = choice.delay;
        s.alignment.polarity = s.polarity;
        s.alignment.via = choice.via;
        s.alignment.path = choice.path;

        auto label = [this] (int x) { return trackPathLabel (x, f.trackList, f.engine.tracks, f.engine.objects); };
        s.linkName = label (choice.via);
        if (choice.path.size() >= 2)
        {
            juce::StringArray labels;
            for (const int x : choice.path)
                labels.add (label (x));
            // For routes through several tracks the name lists them in path order, beginning with
            // the one next to the track itself. linkDelay and linkPolarity below describe only
            // that last leg, not the total.
            s.linkName = labels.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")));
        }
        if (choice.via >= 0 && choice.via < f.trackCount)
        {
            const auto viaPair = pair (choice.via, t);
            s.linkTrack = f.trackList[(size_t) choice.via];
            s.linkDelay = viaPair.lag;
            s.linkPolarity = signOf (viaPair.polarity);
        }
        logLine ("   track '" + s.name + "' no accepted direct pair to the reference -> shift " + juce::String (choice.delay, 3)
                 + " smp via '" + s.linkName + "' (neighbour path)");

        for (auto* o : pass.trackObjects)
        {
            // An object kept out of the file pool gets no delay from the track and is not counted
            // in trackValueObjects.
            if (o->excludedFromFilePool)
            {
                o->hasObjectDelay = false;
                continue;
            }
            // The copy of refPair keeps the direct pair's quality figures, while lag and polarity
            // are replaced by those of the route. refDerived marks that the value was not measured
            // on the object.
            o->refResult = s.refPair;
            o->refResult.lag = s.shift;
            o->refResult.polarity = s.polarity;
            o->refDerived = true;
            o->hasObjectDelay = true;
            o->objectDelay = s.shift;
            o->objectPolarity = s.polarity;
            ++s.trackValueObjects;
        }
        // Up to a quarter sample with positive polarity counts as in phase, and the object delays
        // just set are taken back. An inverted track with the same small delay keeps them, because
        // its polarity still has to be applied.
        if (std::abs (choice.delay) <= 0.25)
        {
            s.inPhase = s.polarity > 0;
            if (s.polarity > 0)
                for (auto* o : pass.trackObjects)
                {
                    o->hasObjectDelay = false;
                    o->objectDelay = 0.0;
                    o->objectPolarity = 1;
                }
        }
        else
        {
            s.inPhase = false;
        }
    }

    /** A close microphone whose direct pair with the reference was measured
        on its own hits takes that lag, however weak the pair's correlation:
        its hits stand far above all else it holds, so the lag is where the
        reference hears its own instrument. Paths and bands through other
        tracks follow the kit's bleed into it (a tambourine played away from
        the kit hears the snare late), which other tracks confirm as readily.
        Not where that link is itself another close microphone's bleed. */
    void closeMicrophoneOnItsOwnHits()
    {
        auto& s = state();
        double delay = 0.0;
        std::int32_t polarity = 1;
        // Nothing is linked if a shift exists, if there is no own-hit link between r and t, or if
        // ownHitLinkIsBleedOf names a track by returning an index of zero or more.
        if (s.shiftMeasured || !f.closeMicOwnHitLink (r, t, delay, polarity)
            || ownHitLinkIsBleedOf (f, r, t, std::vector<std::int32_t> (members.begin(), members.end())) >= 0)
            return;
        link (delay, polarity, -1, "close microphone, direct pair on its own hits");
    }

    // Handles a direct pair that was measured but marked weak. It first looks for a lag of that
    // pair which a route through a third track confirms, then for one clearly sharper frequency
    // band. If neither turns up it links nothing and leaves the track to the steps after it.
    void weakDirectPair()
    {
        auto& s = state();
        const auto& R = s.refPair;
        if (s.shiftMeasured || !measured (R) || R.weak == 0)
            return;

        std::vector<LagCandidate> thirdLags;
        for (const int m : members)
        {
            if (m == t || m == r || !f.hasTreeDelay[(size_t) m])
                continue;
            // A third track counts only if its tree path leads to r over tree links throughout. A
            // path through t is refused, since it would confirm t by its own delay. The step limit
            // ends the walk even if the parents formed a loop.
            bool reached = false;
            int current = m;
            for (int step = 0; step < f.trackCount; ++step)
            {
                const int parent = f.treeParent[(size_t) current];
                if (parent < 0 || parent == t || !isTreeLink (pair (parent, current)))
                    break;
                current = parent;
                if (current == r)
                {
                    reached = true;
                    break;
                }
            }
            if (!reached)
                continue;
            for (auto lag : lagsOf (m, t))
            {
                // Adding the tree delay turns the lag from m to t into one from the reference to
                // t, comparable with the direct lags: a tree delay of 200 and a lag of -50 give
                // 150. slot remembers which track gave it.
                lag.delay += f.treeDelay[(size_t) m];
                lag.polarity *= f.treePolarity[(size_t) m];
                lag.slot = m;
                thirdLags.push_back (lag);
            }
        }
        const auto directLags = lagsOf (r, t);

        // Both pointers lead into the two lag lists, which must not change until the link has been
        // made.
        const LagCandidate* bestA = nullptr;
        const LagCandidate* bestI = nullptr;
        double bestScore = -1.0;
        if (!thirdLags.empty() && !directLags.empty())
            for (const auto& A : directLags)
            {
                if (!(A.sharp >= 5.0 && A.sim >= 0.15))
                    continue;
                for (const auto& I : thirdLags)
                {
                    if (!(I.sharp >= 5.0 && I.sim >= 0.15) || I.polarity != A.polarity || std::abs (A.delay - I.delay) > 3.0)
                        continue;
                    // Among pairs of equal polarity at most 3 samples apart, the score adds the
                    // strength of both sides and takes off a little for the gap. Similarity 0.3
                    // with sharpness 10, and 0.2 with 8, one sample apart, give 3 + 1.6 - 0.1 =
                    // 4.5.
                    const double score = A.sim * A.sharp + I.sharp * I.sim - 0.1 * std::abs (A.delay - I.delay);
                    if (score > bestScore)
                    {
                        bestScore = score;
                        bestA = &A;
                        bestI = &I;
                    }
                }
            }

        const juce::String head = "   track '" + s.name + "' weak direct pair (" + juce::String (R.lag, 2) + " smp pol "
                                  + juce::String (signOf (R.polarity)) + ", sharp " + juce::String (R.sharpness, 1);
        if (bestA != nullptr)
        {
            // The band of the confirmed lag is stored, because the phase correction is later kept
            // within it. The delay linked is the direct one; the route only confirms it.
            s.crossCheckTrack = f.nameOf (bestI->slot);
            s.bandInUse = bestA->bandCode;
            s.bandLowHz = bestA->lowHz;
            s.bandHighHz = bestA->highHz;
            logLine (head + ") cross-checked via '" + s.crossCheckTrack + "': direct " + bandText (*bestA) + bandRange (*bestA)
                     + juce::String (bestA->delay, 2) + " smp pol " + juce::String (bestA->polarity) + " (sharp "
                     + juce::String (bestA->sharp, 1) + ") agrees with the path " + juce::String (bestI->delay, 2) + " smp pol "
                     + juce::String (bestI->polarity) + " (err " + juce::String (std::abs (bestA->delay - bestI->delay), 2) + ")");
            link (bestA->delay, bestA->polarity, -1, "weak pair, cross-checked");
            return;
        }

        if (!directLags.empty())
        {
            // The first direct lag is the yardstick: a low or mid band must be at least 1.5 times
            // as sharp. It must also share the first lag's polarity, unless its own sharpness
            // reaches 16.
            const auto& first = directLags.front();
            std::vector<const LagCandidate*> selected;
            for (const auto& lag : directLags)
                if ((lag.bandCode == 2 || lag.bandCode == 3) && lag.sharp >= 8.0 && lag.sim >= 0.3 && lag.sharp >= 1.5 * first.sharp
                    && (lag.sharp >= 16.0 || lag.polarity == first.polarity))
                    selected.push_back (&lag);
            // If the first two selected bands differ by more than 3 samples or in polarity,
            // neither is used, as there would be no ground for preferring one. Otherwise the
            // highest product of similarity and sharpness wins.
            const LagCandidate* band = nullptr;
            if (!selected.empty()
                && !(selected.size() >= 2
                     && (std::abs (selected[0]->delay - selected[1]->delay) > 3.0 || selected[0]->polarity != selected[1]->polarity)))
                for (const auto* lag : selected)
                    if (band == nullptr || lag->sim * lag->sharp > band->sim * band->sharp)
                        band = lag;
            if (band != nullptr)
            {
                s.crossCheckTrack = {};
                s.bandInUse = band->bandCode;
                s.bandLowHz = band->lowHz;
                s.bandHighHz = band->highHz;
                logLine (head + "), " + (thirdLags.empty() ? "no third track" : "no third track agrees") + " -> aligned by the "
                         + (band->bandCode == 2 ? "low" : "mid") + " band " + juce::String (band->lowHz, 0) + "-"
                         + juce::String (band->highHz, 0) + " Hz alone: " + juce::String (band->delay, 2) + " smp pol "
                         + juce::String (band->polarity) + " (sim " + juce::String (band->sim, 3) + ", sharp "
                         + juce::String (band->sharp, 1) + ")");
                link (band->delay, band->polarity, -1, "weak pair, one confident band");
                return;
            }
        }
        if (!thirdLags.empty())
            logLine ("   track '" + s.name + "' weak direct pair: no lag agrees with a third track, no confident band -> previous rules");
    }

    // Takes the direct pair if it passes the tree or the moderate test, and searches for a chain
    // only if it does not. The direct lag is preferred because errors add up over several legs.
    void moderate()
    {
        if (state().shiftMeasured)
            return;
        const auto direct = pair (r, t);
        if (isTreeLink (direct) || isModerateLink (direct))
        {
            link (direct.lag, signOf (direct.polarity), -1, "moderate direct pair");
            return;
        }
        if (const auto choice = search (isChainLink, pickBestChain); choice.found)
            link (choice.delay, choice.polarity, choice.via, "moderate chain");
    }

    // Leans on a likely stereo partner or a loosely similar track. Of the members that qualify,
    // the one with the highest similarity is chosen, and its known delay is taken over for this
    // track.
    void stereoFallback()
    {
        if (state().shiftMeasured)
            return;
        const auto sideT = sideFromFileName (state().name.toStdString());
        int winner = -1;
        double bestSim = -1.0;
        for (const int m : members)
        {
            if (m == t)
                continue;
            const auto p = pair (m, t);
            const auto sideM = sideFromFileName (f.nameOf (m).toStdString());
            // File names must show opposite sides, L against R or 1 against 2. A mix such as L
            // with 2 does not make twins.
            const bool twins = sideT != 0 && sideM != 0 && sideT != sideM
                               && ((sideT == 'L' && sideM == 'R') || (sideT == 'R' && sideM == 'L') || (sideT == '1' && sideM == '2')
                                   || (sideT == '2' && sideM == '1'));
            const bool loose = measured (p) && p.similarity >= 0.25 && !(p.similarity < 0.1 && p.sharpness < 5.0)
                               && (p.lagSpread > 24.0 || p.sharpness < 6.0);
            if (!(twins || loose))
                continue;
            // The member's own place must be known through the reference or the tree. Twins are
            // let through without that, and then stand at delay 0 with positive polarity below.
            if (!(m == r || f.alignment[(size_t) m].isReference || twins || f.hasTreeDelay[(size_t) m]))
                continue;
            if (p.similarity > bestSim)
            {
                bestSim = p.similarity;
                winner = m;
            }
        }
        if (winner < 0)
            return;

        double delay = 0.0;
        std::int32_t polarity = 1;
        int via = -1;
        const auto& R = state().refPair;
        // With another member as winner, its tree delay is used unchanged; the lag between the two
        // tracks is not added. With the reference as winner, the measured direct lag is used, or 0
        // if there was no frame.
        if (winner != r)
        {
            if (f.hasTreeDelay[(size_t) winner])
            {
                delay = f.treeDelay[(size_t) winner];
                polarity = f.treePolarity[(size_t) winner];
            }
            via = winner;
        }
        else
        {
            delay = measured (R) ? R.lag : 0.0;
            polarity = signOf (R.polarity);
        }
        state().stereoPairFallback = true;
        link (delay, polarity, via, "stereo-pair fallback");
    }

    // Accepts a direct lag within a quarter sample, unless similarity and sharpness are both so
    // low that the near-zero lag may be chance. Polarity is not looked at here.
    bool alreadyInPhase() const
    {
        const auto& R = pass.state->refPair;
        return measured (R) && !(R.similarity < 0.1 && R.sharpness < 5.0) && std::abs (R.lag) <= 0.25;
    }

    void measuredInPhase (const juce::String& reason)
    {
        // A delay within a quarter sample needs no shift; the track is in
        // phase only when its polarity is +1 as well (applyTrackLink decides).
        link (0.0, signOf (state().refPair.polarity), -1, reason);
    }

    // Serves two decisions in classifyLink: whether bestRemaining is worth trying, and whether the
    // track has any tie to the group at all.
    bool anyUsableCorrelation() const
    {
        for (const int m : members)
            if (m != t && hasUsableCorrelation (pair (t, m)))
                return true;
        return false;
    }

    void bestRemaining()
    {
        int best = -1;
        double bestScore = -1.0;
        for (const int x : members)
        {
            // Only the reference or a track with a tree delay can serve, since the delay to the
            // reference must be known on the far side of the link.
            if (x == t || !(x == r || f.hasTreeDelay[(size_t) x]))
                continue;
            const auto p = pair (x, t);
            if (!measured (p) || (p.similarity < 0.1 && (p.sharpness < 5.0 || p.strongWindows < 1)))
                continue;
            // Similarity decides and sharpness only breaks near ties. Sharpness is capped at 80
            // and so adds at most 0.08, as much as a similarity difference of 0.008.
            const double score = std::min (p.sharpness, 80.0) * 0.001 + p.similarity * 10.0;
            if (score > bestScore)
            {
                bestScore = score;
                best = x;
            }
        }
        if (best < 0)
        {
            if (alreadyInPhase())
                measuredInPhase ("in group, measured delay already in phase");
            return;
        }
        const auto p = pair (best, t);
        if (best != r)
            link (f.treeDelay[(size_t) best] + p.lag, f.treePolarity[(size_t) best] * signOf (p.polarity), best,
                  "best remaining group link");
        else
            link (p.lag, signOf (p.polarity), -1, "best remaining group link");
    }

    std::vector<LagCandidate> lagsOf (int from, int to) const
    {
        // The matrix is read with the lower index first, so a request the other way round takes
        // the same cell and turns the sign of each delay. Polarity is the same in both directions.
        const int low = std::min (from, to), high = std::max (from, to);
        auto lags = pairLagCandidates (f.cells[(size_t) low * (size_t) f.trackCount + (size_t) high]);
        if (from > to)
            for (auto& lag : lags)
                lag.delay = -lag.delay;
        return lags;
    }

    static juce::String bandText (const LagCandidate& lag)
    {
        switch (lag.bandCode)
        {
            case 1:
                return "accumulated full band ";
            case 2:
                return "low band ";
            case 3:
                return "mid band ";
            default:
                return {};
        }
    }

    static juce::String bandRange (const LagCandidate& lag)
    {
        if (lag.bandCode != 2 && lag.bandCode != 3)
            return {};
        return juce::String (lag.lowHz, 0) + "-" + juce::String (lag.highHz, 0) + " Hz ";
    }
};
} // namespace

// Does nothing for a track that already has a shift, is outside a group or is the reference, nor
// without a reference or with an incomplete pair matrix. The order of the steps below is the order
// of preference, so moving one changes which link a track ends up with.
void classifyLink (RegroupFrame& f, TrackPass& pass)
{
    auto& state = *pass.state;
    const int t = pass.t;
    const auto& a = f.alignment[(size_t) t];
    if (state.shiftMeasured || !a.inGroup || a.isReference || pass.referenceIndex < 0 || !f.cellsComplete())
        return;

    Classifier c{ f, pass, t, pass.referenceIndex, {} };
    // Members are collected by group number. The list holds t itself, so the steps have to skip
    // it.
    for (int u = 0; u < f.trackCount; ++u)
        if (f.alignment[(size_t) u].group == a.group)
            c.members.push_back (u);

    c.closeMicrophoneOnItsOwnHits();
    if (pass.referenceKey != nullptr && !state.shiftMeasured)
        c.neighbourPath();
    c.weakDirectPair();
    c.moderate();
    c.stereoFallback();
    if (!state.shiftMeasured && c.alreadyInPhase())
        c.measuredInPhase ("measured delay already in phase");
    if (!state.shiftMeasured && c.anyUsableCorrelation())
        c.bestRemaining();
    // Only a track whose group setting is negative may leave; with a setting of zero or more it
    // stays even without correlation. Both copies of the flag, in the state and in the frame, are
    // cleared together so that they agree.
    if (!state.shiftMeasured && !c.anyUsableCorrelation() && state.settings.group < 0)
    {
        state.alignment.inGroup = false;
        f.alignment[(size_t) t].inGroup = false;
        logLine ("   track '" + state.name + "' has no correlation with any group member -> other source, not in this group");
    }
}

void limitCorrectionToLinkBand (TrackPass& pass)
{
    auto& s = *pass.state;
    // A delay found in one band holds in that band: the phase correction
    // measured against it is kept inside the same band.
    const bool band = s.bandInUse >= 0 && s.bandHighHz > 0.0;
    // Both limits become 0 when no band is in use, which clears values left from an earlier link.
    s.correctionBandLowHz = band ? s.bandLowHz : 0.0;
    s.correctionBandHighHz = band ? s.bandHighHz : 0.0;
}

} // namespace kvn
