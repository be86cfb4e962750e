#include "engine/regroup/RegroupFrame.h"

#include "engine/grouping/NameRules.h"
#include "engine/grouping/ReferenceTree.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvn
{
namespace
{
struct TreeWalk
{
    bool reached = false;
    double delay = 0.0;
    std::int32_t polarity = 1;
    std::vector<std::int32_t> path;
};

/** The members ordered by the number of links from each up its parents to
    the reference, fewest first (members that do not reach it last), in
    member order where equal. */
std::vector<std::int32_t> membersNearestFirst (const std::vector<std::int32_t>& members, const std::vector<std::int32_t>& parent,
                                               int reference)
{
    const auto links = [&parent, &members, reference] (int m)
    {
        int count = 0;
        for (int node = m; node != reference; ++count)
        {
            if (count > (int) members.size() || node < 0 || (size_t) node >= parent.size())
                return std::numeric_limits<int>::max();
            node = parent[(size_t) node];
        }
        return count;
    };
    std::vector<std::pair<int, std::int32_t>> ranked;
    for (const auto m : members)
        ranked.emplace_back (links (m), m);
    std::stable_sort (ranked.begin(), ranked.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::int32_t> order;
    for (const auto& [count, m] : ranked)
        order.push_back (m);
    return order;
}

/** Walks from m up the parents to the reference, at most n steps, summing
    the oriented pair delays and multiplying their polarities. A track hung
    on its instrument's close microphone (ownStep) takes its step by the lag
    that microphone's own hits give. */
TreeWalk walkToReference (const RegroupFrame& f, const std::vector<std::int32_t>& parent, int m, int reference,
                          const std::vector<bool>* ownStep = nullptr)
{
    TreeWalk w;
    w.path.push_back (m);
    int node = m;
    std::int32_t ownPolarity = 1;
    for (int step = 0; step < f.trackCount; ++step)
    {
        const int p = parent[(size_t) node];
        if (p < 0)
            return w;
        const auto n = (size_t) f.trackCount;
        if (ownStep != nullptr && (size_t) node < ownStep->size() && (*ownStep)[(size_t) node] && f.ownHits.size() == n * n)
        {
            // The close microphone's side holds node against it.
            const auto& close = f.ownHits[(size_t) p * n + (size_t) node].onFirst;
            w.delay += close.lag;
            w.polarity *= signOf (close.polarity);
        }
        else if (double own = 0.0; p == reference && f.closeMicOwnHitLink (reference, node, own, ownPolarity))
        {
            // A close microphone on the reference is placed by its own hits:
            // a track that hangs on it follows it there.
            w.delay += own;
            w.polarity *= ownPolarity;
        }
        else
        {
            const auto pair = f.pair (p, node);
            w.delay += pair.lag;
            w.polarity *= signOf (pair.polarity);
        }
        w.path.push_back (p);
        if (p == reference)
        {
            w.reached = true;
            return w;
        }
        node = p;
    }
    return w;
}

/** Whether m hangs on a close microphone p that its own hits link to the
    reference, by a full pair of one source (two microphones of one drum,
    which follow nearly everything either holds) whose lag p's own hits give
    too, on a path (pathDelay, m against the reference) that has m hear the
    instrument before the reference does: both steps of that path rest on the
    instrument itself, where m's direct pair with the reference may rest on
    the bleed every microphone hears. */
bool hangsByOneSourceOnOwnHits (const RegroupFrame& f, const std::vector<std::int32_t>& parent, int m, int reference, double pathDelay)
{
    const int n = f.trackCount;
    const int p = parent[(size_t) m];
    double own = 0.0;
    std::int32_t ownPolarity = 1;
    if (p < 0 || p == reference || parent[(size_t) p] != reference || !f.closeMicOwnHitLink (reference, p, own, ownPolarity))
        return false;
    // A second microphone of p's instrument stands by it, nearer than the
    // reference: a path that has the reference hear the instrument first
    // does not rest on it. A DI's hits, which stand above nothing but
    // silence, may give its amplifier at a lag some notes of the bass repeat
    // at (18 ms for an amplifier 2 ms later), past the overhead's arrival.
    if (pathDelay >= 0.0)
        return false;
    // The pair's correlation must land where p's own hits give m.
    if (f.ownHits.size() != (size_t) n * (size_t) n)
        return false;
    const auto& onP = f.ownHits[(size_t) p * (size_t) n + (size_t) m].onFirst;
    return ownHitLagSure (onP) && f.fullPairOfOneSource (p, m, onP.lag) && signOf (onP.polarity) == signOf (f.pair (p, m).polarity);
}

/** Why m's tree path (pathDelay) does not stand against m's direct pair
    with the reference, or null when it stands. Only a steady direct pair
    (six windows or more, every one confident, all within a sample) that
    parts from the path by more than a sample outweighs it, and only for a
    track that is not a close microphone (those have their own checks):
    - where m hangs, by a pair that is not of one source, on a close
      microphone p that its own hits link to the reference: the path's first
      step is p's own instrument; its second, the pair of two microphones of
      different sources, rests on what m's microphone holds loudest and p's
      hears as bleed (a bass amplifier in a tom's microphone): the sum of two
      instruments' arrival differences is neither's arrival;
    - where m hangs on a track that is not a close microphone: that track's
      own place rests on correlations only, which may follow another source
      than the pair m hangs by (a tambourine's microphone full of the bass
      amplifier, placed by what it shares with an overhead). */
const char* pathAgainstSteadyDirectPair (const RegroupFrame& f, const std::vector<std::int32_t>& parent, int m, int reference,
                                         double pathDelay, const RobustResult& direct)
{
    const int p = parent[(size_t) m];
    if (p < 0 || p == reference || f.closeMic[(size_t) m])
        return nullptr;
    if (direct.windows < 6 || direct.strongWindows != direct.windows || direct.lagSpread > 1.0 || std::abs (pathDelay - direct.lag) <= 1.0)
        return nullptr;
    if (!f.closeMic[(size_t) p])
        return "runs through a track that no own hits place";
    double own = 0.0;
    std::int32_t ownPolarity = 1;
    if (parent[(size_t) p] == reference && f.closeMicOwnHitLink (reference, p, own, ownPolarity) && f.pair (p, m).similarity < 0.8)
        return "crosses from that close microphone's instrument to another's";
    return nullptr;
}

/** The close microphone of m's drum where m is a second microphone of it
    (kick in, m being kick out), hung on the reference directly or, where
    the tree hung the two the other way round, on m; or -1. Its own hits
    reach m surely at the lag of their full pair of one source, later and
    standing clearly less above m's floor, and it hears m's loudest hits
    before m does too: those are no instrument of m's own, so m's own-hit
    measurement against the reference rests on the drum's shell or another
    drum's bleed, where the path through the drum's close microphone rests
    on the drum itself.
    A microphone of a neighbouring instrument hears its own hits first.
    Where m's loudest hits give no sure lag (a kick's boom alone, whose
    cycles stand alike), their lag still says which of the two hears them
    first, within the span of one drum. Where m has no link of its own hits
    to the reference, neither needs one, nor need m be taken for a close
    microphone: a far microphone whose lows are cut turns the phase of a
    kick's boom and leaves both without one, while the pair of the two
    microphones keeps the drum. Where, besides, neither's hits give a lag
    at the other at all (a snare's top and bottom can leave both sides
    unmeasured), the full pair of one source still says which of the two
    hears the drum first, within the span of one drum. A far microphone or
    a DI is no microphone of a drum. */
int closeMicOfSameDrum (const RegroupFrame& f, const std::vector<std::int32_t>& parent, const std::vector<std::int32_t>& members, int m,
                        int reference)
{
    const auto n = (size_t) f.trackCount;
    const auto* state = f.stateOf (m);
    if (f.ownHits.size() != n * n || state == nullptr)
        return -1;
    if (const auto name = f.nameOf (m).toStdString(); referencePriorityFromName (name) != 0 || namesDirectInput (name))
        return -1;
    // A close microphone that its own hits link to the reference follows
    // p only where p, hung on the reference, is linked by its own too.
    double own = 0.0;
    std::int32_t ownPolarity = 1;
    const bool ownHitsPlaceM = f.closeMicOwnHitLink (reference, m, own, ownPolarity);
    constexpr double sameDrumSeconds = 0.003;
    const double rate = state->sampleRate;
    for (const int p : members)
    {
        if (p == m || p == reference)
            continue;
        if (ownHitsPlaceM ? parent[(size_t) p] != reference || !f.closeMicOwnHitLink (reference, p, own, ownPolarity)
                          : parent[(size_t) p] != reference && parent[(size_t) p] != m)
            continue;
        const auto& sides = f.ownHits[(size_t) p * n + (size_t) m];
        // Where neither's hits give a lag at the other, the full pair's own
        // lag stands for theirs.
        const bool unmeasured = sides.onFirst.valid == 0 && sides.onSecond.valid == 0;
        double lag = sides.onFirst.lag;
        if (unmeasured)
        {
            lag = f.pair (p, m).lag;
            if (ownHitsPlaceM || lag <= 0.0)
                continue;
        }
        else
        {
            const bool heardFirstByP = ownHitLagSure (sides.onSecond)
                                       || (sides.onSecond.valid != 0 && -sides.onSecond.lag <= sameDrumSeconds * rate);
            if (!heardLaterAndWeaker (sides.onFirst, sides.onSecond) || !ownHitLagSure (sides.onFirst) || !heardFirstByP
                || sides.onSecond.lag >= 0.0)
                continue;
        }
        // Two microphones of one drum stand within about a metre of each
        // other, and the drum is m's own instrument: its hits stand far above
        // m's floor. A cymbal's microphone hears a drum beside it over its
        // own wash, which keeps its floor up (some 24 dB).
        if (lag > sameDrumSeconds * rate || sides.onSecond.prominenceDb < 30.0)
            continue;
        if (f.fullPairOfOneSource (p, m, lag) && (unmeasured || signOf (sides.onFirst.polarity) == signOf (f.pair (p, m).polarity)))
            return p;
    }
    return -1;
}

/** Whether a walk's sum agrees with some lag the direct pair offers (within 64 samples). */
bool directPairAllows (const RegroupFrame& f, int reference, int m, double sum)
{
    const int low = std::min (reference, m), high = std::max (reference, m);
    const auto& stored = f.cells[(size_t) low * (size_t) f.trackCount + (size_t) high];
    for (auto candidate : pairLagCandidates (stored))
    {
        const double delay = m == low ? -candidate.delay : candidate.delay;
        if (std::abs (delay - sum) <= 64.0)
            return true;
    }
    return false;
}
} // namespace

void buildReferenceTrees (RegroupFrame& f)
{
    const int n = f.trackCount;
    f.groupCount = 0;
    for (const auto& a : f.alignment)
        f.groupCount = std::max (f.groupCount, a.group + 1);
    f.treeParent.assign ((size_t) n, -1);
    f.treeDelay.assign ((size_t) n, 0.0);
    f.treePolarity.assign ((size_t) n, 1);
    f.hasTreeDelay.assign ((size_t) n, false);
    f.treePath.assign ((size_t) n, {});
    f.treeThroughOwnInstrument.assign ((size_t) n, false);
    f.treeOnSameDrum.assign ((size_t) n, false);
    f.movedByOtherCloseTracks.assign ((size_t) n, false);

    for (int g = 0; g < f.groupCount; ++g)
    {
        std::vector<std::int32_t> members;
        int reference = -1;
        for (int t = 0; t < n; ++t)
            if (f.alignment[(size_t) t].group == g)
            {
                members.push_back (t);
                if (f.alignment[(size_t) t].isReference)
                    reference = t;
            }
        if (reference < 0 || members.size() < 2)
            continue;

        auto parent = buildReferenceTree (n, members, reference, f.cells);
        if (parent.size() != (size_t) n)
            parent.assign ((size_t) n, -1);

        // A track whose own hits are a close microphone's instrument is
        // measured through that microphone: both steps of the path rest on
        // that instrument, where its direct pair with the reference rests on
        // whatever it hears loudest of the rest.
        std::vector<bool> throughOwnInstrument ((size_t) n, false);
        if (f.cellsComplete())
            for (const int m : members)
            {
                if (m == reference)
                    continue;
                // A close microphone that its own hits already link keeps
                // that link, unless the link is another instrument's arrival
                // (the bleed its hits hold too) and its own hits are also
                // the instrument of a third close microphone. Between two
                // microphones of one instrument (snare top and bottom) the
                // link is that instrument's, and stays.
                const int bleedOf = f.closeMic[(size_t) m] ? ownHitLinkIsBleedOf (f, reference, m, members) : -1;
                if (f.closeMic[(size_t) m] && bleedOf < 0)
                    continue;
                const int c = closeMicOfOwnInstrument (f, m, members, bleedOf, reference);
                if (c < 0)
                    continue;
                if (bleedOf >= 0)
                {
                    const auto line = "   own hits: the link of '" + f.nameOf (m) + "' to '" + f.nameOf (reference)
                                      + "' is the arrival of the instrument of '" + f.nameOf (bleedOf) + "' (bleed) -> doubted";
                    f.logTreeLineOnce (line);
                }
                const auto kept = parent[(size_t) m];
                parent[(size_t) m] = c;
                if (!walkToReference (f, parent, c, reference).reached)
                {
                    double own = 0.0;
                    std::int32_t ownPolarity = 1;
                    if (c != reference && f.ownHitLink (reference, c, own, ownPolarity))
                        parent[(size_t) c] = reference;
                    else
                    {
                        parent[(size_t) m] = kept;
                        continue;
                    }
                }
                throughOwnInstrument[(size_t) m] = true;
                const auto line = "   tree: '" + f.nameOf (m) + "' hangs on '" + f.nameOf (c)
                                  + "', the close microphone of the instrument its own hits are";
                f.logTreeLineOnce (line);
            }
        // A track that hung on such a track did so by a pair measured on what
        // both hear loudest, which agreed with that track's old link, not
        // with the one through its own instrument: it hangs on the reference
        // directly, where its own checks apply.
        // So does a track that hung on a close microphone measured on its
        // latest hits: their pair rests on that microphone's loudest hits,
        // another instrument, where its link rests on its own.
        for (const int d : members)
        {
            const int p = parent[(size_t) d];
            if (d != reference && p >= 0 && p != reference && !throughOwnInstrument[(size_t) d]
                && (throughOwnInstrument[(size_t) p] || (p < (int) f.closeByLatestHits.size() && f.closeByLatestHits[(size_t) p]))
                && closeMicOfOwnInstrument (f, p, members) != d)
                parent[(size_t) d] = reference;
        }

        if (f.cellsComplete())
        {
            // Hangs a track on another, saying why in the log.
            const auto hangOn = [&f, &parent] (int track, int onto, const juce::String& line)
            {
                f.logTreeLineOnce (line);
                parent[(size_t) track] = onto;
            };
            // Hangs a second microphone of a drum on the drum's close
            // microphone, which stays on the reference.
            const auto hangOnDrum = [&f, &parent, &hangOn, reference] (int m, int drum)
            {
                if (parent[(size_t) drum] == m)
                    parent[(size_t) drum] = reference;
                hangOn (m, drum, "   tree: '" + f.nameOf (m) + "' hangs on '" + f.nameOf (drum)
                                     + "', the close microphone of its drum, which hears its loudest hits first");
            };
            for (size_t pass = 0; pass < members.size(); ++pass)
            {
                bool changed = false;
                // A track's path is judged after the tracks it passes
                // through (nearest the reference first): a path through a
                // track that is itself about to hang elsewhere would
                // otherwise be judged on that track's old path, and the
                // outcome would follow the order the host lists the tracks
                // in.
                for (const int m : membersNearestFirst (members, parent, reference))
                {
                    if (m == reference || parent[(size_t) m] < 0)
                        continue;
                    // A second microphone of a drum hangs on the drum's close
                    // microphone also where its loudest hits were taken for
                    // another close microphone's instrument (kick out on the
                    // snare it hears through its resonant head): the drum's
                    // close microphone hears them first.
                    if (throughOwnInstrument[(size_t) m])
                    {
                        if (const int drum = closeMicOfSameDrum (f, parent, members, m, reference); drum >= 0 && parent[(size_t) m] != drum)
                        {
                            throughOwnInstrument[(size_t) m] = false;
                            hangOnDrum (m, drum);
                            changed = true;
                        }
                        continue;
                    }
                    const bool onReference = parent[(size_t) m] == reference;
                    const auto walk = walkToReference (f, parent, m, reference, &throughOwnInstrument);
                    if (!walk.reached)
                        continue;

                    // A second microphone of a drum follows the drum's close
                    // microphone, whose hits it hears later, rather than its
                    // own hits, also where its path agrees with them: its
                    // loudest hits are heard first by that microphone, so
                    // its own-hit link and a path through another drum's
                    // microphone may both rest on that drum's bleed (kick out
                    // on the snare it hears through its resonant head, hung
                    // on snare bottom). So too where it hangs on the
                    // reference directly by that own-hit link, unless the
                    // link was measured on its hits heard latest: those are
                    // its own instrument, not the drum its loudest hits are
                    // (a hi-hat's microphone, loudest on the snare).
                    const bool byLatestHits = (size_t) m < f.closeByLatestHits.size() && f.closeByLatestHits[(size_t) m];
                    if (!(onReference && byLatestHits))
                        if (const int drum = closeMicOfSameDrum (f, parent, members, m, reference); drum >= 0)
                        {
                            // Hung on it, it stays whatever its direct pair
                            // with the reference says: that pair rests on
                            // what the second microphone hears loudest.
                            if (parent[(size_t) m] == drum)
                                continue;
                            hangOnDrum (m, drum);
                            changed = true;
                            continue;
                        }
                    if (onReference)
                        continue;

                    // A close microphone's direct pair measured on its own
                    // instrument is the one measurement that cannot be the
                    // bleed every microphone shares: a path that disagrees
                    // with it by more than a sample does not stand. So too
                    // where that pair's full measurement gave way to a
                    // coarse one during the pass: its own hits still say
                    // where the reference hears the instrument.
                    double own = 0.0;
                    std::int32_t ownPolarity = 1;
                    if (f.closeMic[(size_t) m] && f.ownHitEvidence (reference, m, own, ownPolarity)
                        && (std::abs (walk.delay - own) > 1.0 || walk.polarity != ownPolarity))
                    {
                        // A second microphone of a drum follows the drum's
                        // close microphone rather than its own hits (it
                        // hangs on it already: above).
                        if (closeMicOfSameDrum (f, parent, members, m, reference) >= 0)
                            continue;
                        const auto line = "   tree: '" + f.nameOf (m) + "' path via '" + f.nameOf (parent[(size_t) m])
                                          + "' = " + juce::String (walk.delay, 2) + " smp contradicts its direct pair on its own hits ("
                                          + juce::String (own, 2) + " smp) -> hangs on the reference directly";
                        const int kept = parent[(size_t) m];
                        hangOn (m, reference, line);
                        // The tracks that hung on m chose it by pairs that
                        // agreed with its contradicted path, and a pair of
                        // two microphones of different instruments is either
                        // one's bleed in the other: they hang on the
                        // reference directly, where their own checks apply.
                        // A second microphone of m's own instrument stays,
                        // and so does one hung on m because its own hits are
                        // m's instrument: that pair rests on the instrument
                        // both share, not on what m's old path agreed with.
                        for (const int d : members)
                            if (d != reference && parent[(size_t) d] == m && !throughOwnInstrument[(size_t) d]
                                && closeMicOfOwnInstrument (f, d, members) != m)
                                parent[(size_t) d] = reference;
                        // The track m hung on is wrong on its own path, or
                        // their pair is: where that pair is stronger than the
                        // one that track hangs by (an amplifier's microphone
                        // with its DI, one source, against the amplifier with
                        // an overhead), its path is the wrong one, and it
                        // hangs on m, whose own hits link it surely.
                        if (kept >= 0 && kept != reference && !f.closeMic[(size_t) kept] && parent[(size_t) kept] >= 0
                            && closeMicOfSameDrum (f, parent, members, kept, reference) != parent[(size_t) kept])
                        {
                            const auto shared = f.pair (m, kept);
                            const auto own = f.pair (parent[(size_t) kept], kept);
                            if (shared.frames > 0 && shared.similarity >= 0.8 && shared.similarity > own.similarity)
                            {
                                const auto turned = "   tree: '" + f.nameOf (kept) + "' hangs on '" + f.nameOf (m)
                                                    + "' (their pair is stronger than the one its contradicted path began with)";
                                hangOn (kept, m, turned);
                            }
                        }
                        changed = true;
                        continue;
                    }

                    // A second microphone of a close microphone's drum,
                    // hung on it by their pair, follows that drum's own
                    // hits: the correlation of its direct pair with the
                    // reference does not take it off them.
                    if (hangsByOneSourceOnOwnHits (f, parent, m, reference, walk.delay))
                        continue;

                    const auto direct = f.pair (reference, m);
                    if (direct.frames < 1 || direct.strongWindows < 3 || (direct.similarity < 0.1 && direct.sharpness < 5.0))
                        continue;
                    if (const char* why = pathAgainstSteadyDirectPair (f, parent, m, reference, walk.delay, direct))
                    {
                        const auto line = "   tree: '" + f.nameOf (m) + "' path via '" + f.nameOf (parent[(size_t) m])
                                          + "' = " + juce::String (walk.delay, 1) + " smp " + why
                                          + " and contradicts its steady direct pair with the reference (" + juce::String (direct.lag, 1)
                                          + " smp, " + juce::String (direct.strongWindows) + " of " + juce::String (direct.windows)
                                          + " windows confident) -> hangs on the reference directly";
                        hangOn (m, reference, line);
                        changed = true;
                        continue;
                    }
                    if (directPairAllows (f, reference, m, walk.delay))
                        continue;

                    const auto line =
                        "   tree: '" + f.nameOf (m) + "' path via '" + f.nameOf (parent[(size_t) m]) + "' = " + juce::String (walk.delay, 1)
                        + " smp contradicts every lag of its direct pair with the reference (chosen " + juce::String (direct.lag, 1)
                        + " smp, " + juce::String (direct.strongWindows) + " confident windows) -> hangs on the reference directly";
                    hangOn (m, reference, line);
                    changed = true;
                }
                if (!changed)
                    break;
            }
        }

        // A close track's delay is no sum of steps through a microphone that
        // is not its own instrument's (another instrument's, or a far one):
        // each step is measured on what its pair hears loudest, and a sum of
        // two instruments' differences of arrival is neither's. It hangs on
        // the reference directly, where its own checks apply. A microphone of
        // its own instrument (a second microphone of its drum, a pair of one
        // source, its DI or amplifier) keeps it: both steps are that
        // instrument's.
        if (f.cellsComplete())
            for (const int m : members)
            {
                const int p = parent[(size_t) m];
                if (m == reference || p < 0 || p == reference || throughOwnInstrument[(size_t) m])
                    continue;
                const auto mName = f.nameOf (m).toStdString();
                if (referencePriorityFromName (mName) != 0 || namesDirectInput (mName))
                    continue;
                const auto shared = f.pair (p, m);
                if (f.fullPairOfOneSource (p, m, shared.lag) || namesDirectInputOf (f, p, m) || namesDirectInputOf (f, m, p))
                    continue;
                if (closeMicOfSameDrum (f, parent, members, m, reference) == p)
                    continue;
                f.logTreeLineOnce ("   tree: '" + f.nameOf (m) + "' path via '" + f.nameOf (p)
                                   + "' runs through a microphone not of its own instrument -> hangs on the reference directly");
                parent[(size_t) m] = reference;
            }

        for (const int m : members)
        {
            f.treeParent[(size_t) m] = parent[(size_t) m];
            f.treeThroughOwnInstrument[(size_t) m] = throughOwnInstrument[(size_t) m];
            f.treeOnSameDrum[(size_t) m] = f.cellsComplete() && m != reference && parent[(size_t) m] >= 0 && parent[(size_t) m] != reference
                                           && closeMicOfSameDrum (f, parent, members, m, reference) == parent[(size_t) m];
        }
        f.hasTreeDelay[(size_t) reference] = true;

        for (const int m : members)
        {
            if (m == reference)
            {
                f.treePath[(size_t) m] = { reference };
                f.treeDelay[(size_t) m] = 0.0;
                f.treePolarity[(size_t) m] = 1;
                continue;
            }
            auto walk = walkToReference (f, parent, m, reference, &throughOwnInstrument);
            if (!walk.reached)
                continue;
            f.treeDelay[(size_t) m] = walk.delay;
            f.treePolarity[(size_t) m] = walk.polarity;
            f.hasTreeDelay[(size_t) m] = true;
            f.treePath[(size_t) m] = std::move (walk.path);
        }
    }
}

} // namespace kvn
