/*
 * Chooses the track pairs that are measured in full during refinement. The engine's pair matrix is
 * viewed twice, once complete and once reduced to its heads as the coarse view, and a series of
 * rules appends index pairs that are merged into one set. The order of the rules matters: a pair
 * is credited to the first rule that adds it, and the pairs of separate tracks are removed after
 * the index rules but before requested, hand-linked and traceless pairs go in, so those survive.
 * All indexes are positions in matrixTracks, and they are turned into track pointers only on
 * insertion.
 */
#include "engine/pass/RefinePairSelection.h"

#include "engine/core/AlignmentEngine.h"
#include "engine/grouping/ReferenceTree.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

namespace kvn
{
namespace
{
using IndexPairs = std::vector<std::pair<int, int>>;

bool measured (const RobustResult& r) noexcept
{
    return r.frames > 0;
}

// Both values must be low: a similarity of 0.05 with a sharpness of 7 is not weak.
bool weakPair (const RobustResult& r) noexcept
{
    return r.similarity < 0.1 && r.sharpness < 5.0;
}

bool strongPair (const RobustResult& r) noexcept
{
    return !weakPair (r) && ((r.similarity >= 0.18 && r.sharpness >= 6.0) || (r.similarity >= 0.3 && r.sharpness >= 5.0));
}

// Only meaningful for cells of the full matrix, since the coarse copies have their verdict set to
// 0 and can never pass.
bool surePair (const RobustResult& r) noexcept
{
    return r.verdict == 2 && r.weak == 0;
}

// Similarity carries most of the weight. Sharpness adds at most 0.8, and a partner already joined
// to the reference gains as much as 0.1 of similarity would give: 0.2 with sharpness 40 and
// reached scores 2.0 + 0.4 + 1.0 = 3.4.
double candidateScore (const RobustResult& r, bool reached) noexcept
{
    return 10.0 * r.similarity + 0.01 * std::min (r.sharpness, 80.0) + (reached ? 1.0 : 0.0);
}

// An unmeasured cell has to show more to be kept. Similarity 0.12 with sharpness 4 is kept when
// measured, because it is not weak, but passed over when unmeasured.
bool passedOver (const RobustResult& r) noexcept
{
    return measured (r) ? weakPair (r) : r.similarity < 0.18 && r.sharpness < 5.0;
}

// Puts the smaller index first, so that 5-2 and 2-5 become the same entry and insertPairs can
// remove the duplicate. A track paired with itself is dropped.
void addPair (IndexPairs& out, int a, int b)
{
    if (a != b)
        out.emplace_back (std::min (a, b), std::max (a, b));
}

/** A head as a cell the reference tree reads: no verdict, no spread. */
std::vector<RobustResult> cellsOfHeads (const std::vector<PairResult>& heads)
{
    std::vector<RobustResult> cells (heads.size());
    for (size_t i = 0; i < heads.size(); ++i)
    {
        cells[i].setHead (heads[i]);
        cells[i].verdict = 0;
        cells[i].weak = 0;
    }
    return cells;
}

/** What one call works on: the alignment copy, the coarse copy and the groups. */
struct Selection
{
    // The number of tracks, and the side length of both matrices. The members and references below
    // are indexed by group number, with -1 for a group without a reference; full points into the
    // engine's own matrix, which must not be resized while a selection runs.
    int n = 0;
    std::vector<TrackAlignment> alignment;
    std::vector<RobustResult> coarse;
    const std::vector<RobustResult>* full = nullptr;
    std::vector<std::vector<std::int32_t>> members;
    std::vector<int> references;

    // The argument order matters for the lag: it is the delay of b against a, so a positive value
    // means that a hears first.
    RobustResult coarseCell (int a, int b) const { return pairFromMatrix (n, coarse, a, b); }
    RobustResult fullCell (int a, int b) const { return pairFromMatrix (n, *full, a, b); }
    double d (int a, int b) const { return coarseCell (a, b).lag; }
};

/** Members that a chain of passing links joins to the reference within n links. */
template <typename LinkPasses>
std::vector<bool> reachedMembers (const Selection& s, const std::vector<std::int32_t>& tree, int reference, LinkPasses&& passes)
{
    std::vector<bool> reached ((size_t) s.n, false);
    reached[(size_t) reference] = true;
    for (int m = 0; m < s.n; ++m)
    {
        int x = m;
        // Climbs from the member towards the reference and stops at the first link that fails or
        // is missing. The bound of n links ends the walk even if the parents form a loop; such a
        // member counts as not reached. The reference itself is reached with no link at all.
        for (int links = 0; links < s.n && x != reference; ++links)
        {
            const int parent = tree[(size_t) x];
            if (parent < 0 || parent == x || !passes (x, parent))
                break;
            x = parent;
        }
        reached[(size_t) m] = x == reference;
    }
    return reached;
}

/** Close candidate partners of every unreached member. */
template <typename CellOf>
void addCandidates (IndexPairs& out, const std::vector<std::int32_t>& group, int reference, const std::vector<bool>& reached,
                    CellOf&& cellOf)
{
    // In a group of fewer than nine the limit exceeds the number of candidates, so each one that
    // is not passed over is taken. Larger groups take from the best four ranks, and beyond those
    // only partners that are reached or score at least 1.8.
    const size_t limit = group.size() < 9 ? group.size() : 4;
    for (const int m : group)
    {
        if (m == reference || reached[(size_t) m])
            continue;
        struct Candidate
        {
            int member;
            double score;
            RobustResult cell;
        };
        std::vector<Candidate> candidates;
        for (const int c : group)
            if (c != m)
            {
                const auto cell = cellOf (m, c);
                candidates.push_back ({ c, candidateScore (cell, reached[(size_t) c]), cell });
            }
        // The stable sort keeps equal scores in group order, so the same input gives the same
        // selection.
        std::stable_sort (candidates.begin(), candidates.end(), [] (const Candidate& x, const Candidate& y) { return x.score > y.score; });
        for (size_t k = 0; k < candidates.size(); ++k)
        {
            const auto& c = candidates[k];
            // A candidate passed over still uses up its rank, so in a large group fewer than four
            // may be taken by rank. Past that, similarity 0.15 with sharpness 20 scores 1.7 and is
            // left out if unreached, while 0.17 scores 1.9 and is taken.
            if (passedOver (c.cell))
                continue;
            if (k < limit || reached[(size_t) c.member] || c.score >= 1.8)
                addPair (out, m, c.member);
        }
    }
}

/** The pairs of the coarse selection, by the rule that picks them. */
struct CoarsePicks
{
    IndexPairs tree, triangles, candidates, paths;
};

// Works group by group on the coarse view and keeps each rule's pairs apart, so that they can be
// counted separately. Groups without a second member or without a reference give nothing.
void coarseSelection (const Selection& s, CoarsePicks& out)
{
    std::vector<PairResult> heads;
    for (const auto& c : s.coarse)
        heads.push_back (c.head());
    for (size_t g = 0; g < s.members.size(); ++g)
    {
        const auto& group = s.members[g];
        const int reference = s.references[g];
        if (group.size() < 2 || reference < 0)
            continue;
        const auto tree = buildCoarseReferenceTree (s.n, group, reference, heads);
        // Accepts -1 and returns -1 for it, so the parent of a parent can be asked for without
        // checking the first step.
        const auto parentOf = [&] (int x) { return x >= 0 && x < s.n ? tree[(size_t) x] : -1; };

        for (const int a : group)
            if (const int p = parentOf (a); p >= 0 && p != a)
                addPair (out.tree, a, p);
        for (const int a : group)
        {
            const int p = parentOf (a);
            const int q = parentOf (p);
            if (p < 0 || q < 0 || q == a || !measured (s.coarseCell (q, a)))
                continue;
            // The delay over the parent should equal the direct delay to the grandparent. With 100
            // from p to a, 50 from q to p and 170 from q to a, the two ways differ by 20, which is
            // above 12, so the direct pair a-q is picked for a full measurement.
            if (std::abs (s.d (p, a) + s.d (q, p) - s.d (q, a)) > 12.0)
                addPair (out.triangles, a, q);
        }

        // A group of two has no other partner to offer; its single pair is picked by
        // referencePairs.
        if (group.size() >= 3)
        {
            const auto reached = reachedMembers (s, tree, reference,
                                                 [&] (int x, int parent)
                                                 {
                                                     const auto cell = s.coarseCell (x, parent);
                                                     return measured (cell) && strongPair (cell);
                                                 });
            addCandidates (out.candidates, group, reference, reached, [&] (int m, int c) { return s.coarseCell (m, c); });
        }

        for (const int m : group)
        {
            const auto& path = s.alignment[(size_t) m].path;
            if (m == reference || path.empty())
                continue;
            // The path holds only the tracks between the member and the reference, so both end
            // links are added separately. Member 7 with path 3, 5 and reference 0 gives 3-7, 3-5
            // and 0-5. An index out of range drops the links that touch it and leaves the others.
            const auto valid = [&] (int t) { return t >= 0 && t < s.n; };
            if (valid (path.front()))
                addPair (out.paths, m, path.front());
            for (size_t i = 0; i + 1 < path.size(); ++i)
                if (valid (path[i]) && valid (path[i + 1]))
                    addPair (out.paths, path[i], path[i + 1]);
            if (valid (path.back()))
                addPair (out.paths, path.back(), reference);
        }
    }
}

// Repeats the candidate search on the full matrix. A link carries the chain only if it is
// measured, its lag spread is at most 24, and it is sure or strong, so members hanging on an
// unsteady link get more partners measured.
void fullCandidates (const Selection& s, IndexPairs& out)
{
    for (size_t g = 0; g < s.members.size(); ++g)
    {
        const auto& group = s.members[g];
        const int reference = s.references[g];
        if (group.size() < 3 || reference < 0)
            continue;
        const auto tree = buildReferenceTree (s.n, group, reference, *s.full);
        const auto reached = reachedMembers (s, tree, reference,
                                             [&] (int x, int parent)
                                             {
                                                 const auto cell = s.fullCell (parent, x);
                                                 return measured (cell) && cell.lagSpread <= 24.0 && (surePair (cell) || strongPair (cell));
                                             });
        addCandidates (out, group, reference, reached, [&] (int m, int c) { return s.fullCell (c, m); });
    }
}

// Ties tracks that no reference tree covers to the track with the most usable links. This also
// serves tracks outside every group, which the group rules cannot reach.
void hubLinks (const Selection& s, IndexPairs& out)
{
    std::vector<bool> covered ((size_t) s.n, false);
    for (size_t g = 0; g < s.members.size(); ++g)
    {
        const auto& group = s.members[g];
        const int reference = s.references[g];
        if (group.size() < 2 || reference < 0)
            continue;
        const auto tree = buildReferenceTree (s.n, group, reference, *s.full);
        covered[(size_t) reference] = true;
        // A tree entry of -1 means the member found no parent, so it stays uncovered although it
        // belongs to a group.
        for (const int m : group)
            if (tree[(size_t) m] != -1)
                covered[(size_t) m] = true;
    }

    const auto linked = [&] (int h, int k)
    {
        const auto cell = s.fullCell (h, k);
        return measured (cell) && !weakPair (cell);
    };
    int hub = 0, bestCount = 0;
    double bestSum = 0.0;
    for (int h = 0; h < s.n; ++h)
    {
        int count = 0;
        double sum = 0.0;
        for (int k = 0; k < s.n; ++k)
            if (k != h && linked (h, k))
            {
                ++count;
                sum += std::max (s.fullCell (h, k).similarity, 0.0);
            }
        // The higher link count wins, then the larger sum of similarities, with negative ones
        // counted as 0. A full tie keeps the lower index because both comparisons are strict.
        if (count > bestCount || (count == bestCount && count > 0 && sum > bestSum))
        {
            hub = h;
            bestCount = count;
            bestSum = sum;
        }
    }
    if (bestCount == 0)
        return;
    // Pairs between two covered tracks are left out, since their trees already join them to a
    // reference.
    for (int k = 0; k < s.n; ++k)
        if (k != hub && linked (hub, k) && (!covered[(size_t) hub] || !covered[(size_t) k]))
            addPair (out, hub, k);
}

// Picks pairs of one group whose result is neither clearly good nor clearly bad and rests on at
// most 16 windows. Similarity 0.25 with sharpness 5 is picked, and so is 0.35 with 5; 0.35 with 7
// is good enough to be left alone. Group numbers are only compared for equality, so two tracks
// with the same negative number count as together too.
void middlingPairs (const Selection& s, IndexPairs& out)
{
    for (int i = 0; i < s.n; ++i)
        for (int j = i + 1; j < s.n; ++j)
        {
            if (s.alignment[(size_t) i].group != s.alignment[(size_t) j].group)
                continue;
            const auto& c = (*s.full)[(size_t) (i * s.n + j)];
            if (c.windows <= 16 && measured (c) && c.similarity >= 0.18
                && ((c.similarity < 0.3 && c.sharpness >= 4.0) || (c.similarity >= 0.3 && c.sharpness < 6.0)))
                addPair (out, i, j);
        }
}

/** Every member's own pair with its group's reference: the direct pair is
    the one a close microphone is linked by when measured on its own hits, so
    it must be measured in full whatever the tree chose. */
void referencePairs (const Selection& s, IndexPairs& out)
{
    for (std::size_t g = 0; g < s.members.size(); ++g)
    {
        const int reference = s.references[g];
        if (reference < 0)
            continue;
        for (const int m : s.members[g])
            if (m != reference)
                addPair (out, m, reference);
    }
}

/** Every member's pair with the member that hears what they share earliest
    and most cleanly: the coarse pair with the sharpest peak among the
    partners that hear it before this member does. A microphone whose
    loudest hits are another instrument (a kick's outside microphone hearing
    the snare) has that instrument's close microphone there; only the full
    measurement of that pair tells its hits for bleed, so it is measured.
    One pair per member at most, so the selection grows with the tracks, not
    with their pairs. */
void earliestCleanPartners (const Selection& s, IndexPairs& out)
{
    for (std::size_t g = 0; g < s.members.size(); ++g)
    {
        const auto& group = s.members[g];
        const int reference = s.references[g];
        if (group.size() < 3 || reference < 0)
            continue;
        for (const int m : group)
        {
            if (m == reference)
                continue;
            int best = -1;
            double bestSharpness = 0.0;
            for (const int c : group)
            {
                // The reference is left out as a partner because referencePairs already picks
                // every member's pair with it.
                if (c == m || c == reference)
                    continue;
                // The lag is m's delay against c: positive when c hears first.
                const auto cell = s.coarseCell (c, m);
                // A lag below 0.5 means the partner hears at practically the same time or later,
                // so it cannot be the earlier source.
                if (!measured (cell) || !strongPair (cell) || cell.lag < 0.5)
                    continue;
                // Among the earlier partners sharpness decides, not the size of the lag: one with
                // lag 40 and sharpness 12 loses to one with lag 90 and sharpness 20. Equal
                // sharpness keeps the first in group order.
                if (best < 0 || cell.sharpness > bestSharpness)
                {
                    best = c;
                    bestSharpness = cell.sharpness;
                }
            }
            if (best >= 0)
                addPair (out, m, best);
        }
    }
}

/** Every member's pairs with the two partners that follow it most closely in
    the coarse pass. A second microphone of the member's own source (kick in
    and kick out, a DI and its amp) follows nearly everything it holds, but
    the coarse pass's similarity cannot tell it from a microphone that
    follows the same drum's envelope a little closer; only the full
    measurement tells them apart, and a second microphone is linked by that
    pair alone. Two pairs per member at most. */
void closestFollowers (const Selection& s, IndexPairs& out)
{
    // Unlike the other group rules this one needs no reference, and a reference takes part like
    // any other member.
    for (std::size_t g = 0; g < s.members.size(); ++g)
    {
        const auto& group = s.members[g];
        if (group.size() < 3)
            continue;
        for (const int m : group)
        {
            std::vector<std::pair<double, int>> partners;
            for (const int c : group)
                if (c != m)
                    if (const auto cell = s.coarseCell (m, c); measured (cell) && strongPair (cell))
                        partners.emplace_back (cell.similarity, c);
            // Highest similarity first; ties stay in group order. Two members that choose each
            // other yield one pair after the duplicates are removed.
            std::stable_sort (partners.begin(), partners.end(), [] (const auto& x, const auto& y) { return x.first > y.first; });
            for (std::size_t k = 0; k < partners.size() && k < 2; ++k)
                addPair (out, m, partners[k].second);
        }
    }
}

// The set holds pairs ordered by pointer, which need not agree with the index order. A pair has to
// pass through here before insertion, or the same two tracks could be held twice.
TrackPair keyPair (ara::ARARegionSequence* a, ara::ARARegionSequence* b)
{
    return { std::min (a, b), std::max (a, b) };
}

/** Adds a rule's pairs to the result and counts them in `rule`: every
    distinct pair it picks, and those no earlier rule picked. */
void insertPairs (std::set<TrackPair>& result, IndexPairs& pairs, const std::vector<ara::ARARegionSequence*>& tracks,
                  RefineRuleCounts::Rule& rule)
{
    // Sorting brings duplicates together for unique, so picked counts distinct pairs. If a rule
    // delivers 2-5, 2-5 and 1-3 while 1-3 is already in the result, picked grows by 2 and added by
    // 1. The list is emptied at the end so that the next rule can reuse it.
    std::sort (pairs.begin(), pairs.end());
    pairs.erase (std::unique (pairs.begin(), pairs.end()), pairs.end());
    rule.picked += (int) pairs.size();
    for (const auto& [i, j] : pairs)
        rule.added += result.insert (keyPair (tracks[(size_t) i], tracks[(size_t) j])).second ? 1 : 0;
    pairs.clear();
}

/** Adds pairs picked outside the index rules and counts them in `rule`. */
template <typename AddPairs>
void countedInsert (std::set<TrackPair>& result, RefineRuleCounts::Rule& rule, AddPairs&& add)
{
    // Collected in a set of its own first, so that picked also counts pairs the result already
    // holds. The pairs are compared as they stand, so add must deliver them in keyPair order.
    std::set<TrackPair> picked;
    add (picked);
    rule.picked += (int) picked.size();
    for (const auto& pair : picked)
        rule.added += result.insert (pair).second ? 1 : 0;
}

/** The last separate-track line, shared by every engine of the process. */
bool isNewSeparateLine (const std::string& line)
{
    // The mutex guards the remembered text, as engines on different threads may get here together.
    // Only the latest line is kept, so a repeat is suppressed only when it directly follows
    // itself.
    static std::mutex lock;
    static std::string remembered;
    const std::lock_guard<std::mutex> guard (lock);
    if (line == remembered)
        return false;
    remembered = line;
    return true;
}

// Takes out the pairs of tracks that left no trace in any other track, as measuring them in full
// would cost time for nothing. Returns how many pairs were removed.
int removeSeparateTracks (AlignmentEngine& engine, const Selection& s, std::set<TrackPair>& result)
{
    const auto& tracks = engine.matrixTracks;
    std::vector<int> separate;
    for (int t = 0; t < s.n; ++t)
    {
        // A track the user's settings put into a group is never treated as separate, however empty
        // its cells are.
        if (const auto it = engine.tracks.find (tracks[(size_t) t]); it != engine.tracks.end() && it->second.settings.group >= 0)
            continue;
        // Both directions of each pair are looked at, and a single cell with a verdict, a strong
        // window or a similarity of 0.02 or more is enough to keep the track.
        bool traceless = true;
        for (int k = 0; k < s.n && traceless; ++k)
            if (k != t)
                for (const auto* c : { &engine.pairMatrix[(size_t) (t * s.n + k)], &engine.pairMatrix[(size_t) (k * s.n + t)] })
                    traceless = traceless && c->verdict == 0 && c->strongWindows <= 0 && c->similarity < 0.02;
        if (traceless)
            separate.push_back (t);
    }

    int removed = 0;
    for (auto it = result.begin(); it != result.end();)
    {
        const bool involved = std::any_of (separate.begin(), separate.end(),
                                           [&] (int t) { return it->first == tracks[(size_t) t] || it->second == tracks[(size_t) t]; });
        if (involved)
        {
            // The erase returns the next position, so the iterator is advanced by hand only when
            // the pair stays.
            it = result.erase (it);
            ++removed;
        }
        else
        {
            ++it;
        }
    }
    if (removed == 0)
        return 0;

    juce::String line ("refine: separate source(s) with no trace in any other track, not refined:");
    for (const int t : separate)
        if (const auto it = engine.tracks.find (tracks[(size_t) t]); it != engine.tracks.end())
            line << " '" << it->second.name << "'";
    line << " (" << removed << " pair(s) skipped)";
    if (isNewSeparateLine (line.toStdString()))
        logLine (line);
    return removed;
}

// Adds the pair for each link set by hand. The partner is stored as a source id, so the objects
// are searched for it; the first match on another track is used, and a match on the same track is
// ignored.
void handLinks (AlignmentEngine& engine, std::set<TrackPair>& result)
{
    for (const auto& [track, state] : engine.tracks)
    {
        const auto& partner = state.settings.linkPartner;
        if (partner.isEmpty())
            continue;
        for (const auto& [region, object] : engine.objects)
            if (object.sourceId == partner && object.track != nullptr && object.track != track)
            {
                result.insert (keyPair (track, object.track));
                break;
            }
    }
}

// Gives a second chance to tracks whose audio has no usable pair in either cache, by pairing them
// with every other visible track.
void tracksWithoutTrace (AlignmentEngine& engine, std::set<TrackPair>& result)
{
    // The distinct pieces of audio on each track; the same content placed twice on one track
    // counts once.
    std::map<ara::ARARegionSequence*, std::set<std::uint64_t>> identities;
    for (const auto& [region, object] : engine.objects)
        if (object.track != nullptr)
            identities[object.track].insert (object.contentKey);

    std::set<std::uint64_t> traced;
    std::map<std::uint64_t, std::set<std::uint64_t>> partners;
    {
        const juce::ScopedLock lock (engine.pairCacheLock);
        const auto visit = [&] (std::uint64_t a, std::uint64_t b, const RobustResult& r)
        {
            // Only a measured pair that is not weak leaves a trace. Every cache entry, even a weak
            // one, is recorded as a partner below, because it shows that the comparison was
            // already made.
            if (measured (r) && !weakPair (r))
                traced.insert ({ a, b });
            partners[a].insert (b);
            partners[b].insert (a);
        };
        for (const auto& [key, entry] : engine.pairCache)
            visit (key.contentKeyA, key.contentKeyB, entry.result);
        for (const auto& [key, entry] : engine.coarsePairCache)
            visit (key.contentKeyA, key.contentKeyB, entry.result);
    }
    // Adds up the counts per track, so content that lies on two tracks is counted twice.
    size_t total = 0;
    for (const auto& [track, ids] : identities)
        total += ids.size();

    const auto visible = [&] (ara::ARARegionSequence* t)
    {
        const auto it = engine.tracks.find (t);
        return it != engine.tracks.end() && !it->second.settings.hidden;
    };
    for (const auto& [track, ids] : identities)
    {
        // A track is left alone if one of its contents has a trace, or has already been compared
        // with as many partners as there are contents elsewhere. With five in total and one on
        // this track, four partners give 1 + 4 >= 5 and nothing is added; with three the track is
        // paired again.
        const bool anyTraced =
            std::any_of (ids.begin(), ids.end(),
                         [&] (std::uint64_t id)
                         {
                             const auto p = partners.find (id);
                             return traced.count (id) != 0 || ids.size() + (p != partners.end() ? p->second.size() : 0) >= total;
                         });
        // Hidden tracks neither ask for pairs nor serve as partners.
        if (anyTraced || !visible (track))
            continue;
        for (const auto& [other, otherIds] : identities)
            if (other != track && visible (other))
                result.insert (keyPair (track, other));
    }
}
} // namespace

// Builds the tree from the heads alone, so that verdicts from full measurements have no influence
// on the coarse links.
std::vector<std::int32_t> buildCoarseReferenceTree (int n, const std::vector<std::int32_t>& members, int reference,
                                                    const std::vector<PairResult>& heads)
{
    return buildReferenceTree (n, members, reference, cellsOfHeads (heads));
}

std::set<TrackPair> selectRefinePairs (AlignmentEngine& engine, RefineRuleCounts* counts)
{
    const auto& tracks = engine.matrixTracks;
    const int n = (int) tracks.size();
    RefineRuleCounts local;
    auto& c = counts != nullptr ? *counts : local;
    // Reset before any early return, so a caller that reuses its counts never sees those of the
    // previous call.
    c = RefineRuleCounts{};
    c.tracks = n;
    // The rules index the matrix without further checks, so a matrix that does not match the track
    // list ends the selection with an empty set.
    if (n < 2 || engine.pairMatrix.size() != (size_t) n * (size_t) n)
        return {};

    Selection s;
    s.n = n;
    s.full = &engine.pairMatrix;
    for (auto* t : tracks)
    {
        const auto it = engine.tracks.find (t);
        // A track missing from the map still gets an entry, which keeps the positions in line with
        // matrixTracks.
        s.alignment.push_back (it != engine.tracks.end() ? it->second.alignment : TrackAlignment{});
    }
    std::vector<PairResult> heads;
    for (const auto& c : engine.pairMatrix)
        heads.push_back (c.head());
    s.coarse = cellsOfHeads (heads);

    // The count follows the highest group number, so gaps become empty groups: numbers 0 and 2
    // give three groups, and the rules pass over the middle one. Tracks with a negative number
    // enter no member list.
    int groups = 0;
    for (const auto& a : s.alignment)
        groups = std::max (groups, a.group + 1);
    s.members.resize ((size_t) groups);
    s.references.assign ((size_t) groups, -1);
    for (int i = 0; i < n; ++i)
        if (const int g = s.alignment[(size_t) i].group; g >= 0)
        {
            s.members[(size_t) g].push_back (i);
            if (s.alignment[(size_t) i].isReference)
                s.references[(size_t) g] = i;
        }

    std::set<TrackPair> result;
    CoarsePicks coarse;
    coarseSelection (s, coarse);
    insertPairs (result, coarse.tree, tracks, c.coarseTree);
    insertPairs (result, coarse.triangles, tracks, c.coarseTriangles);
    insertPairs (result, coarse.candidates, tracks, c.coarseCandidates);
    insertPairs (result, coarse.paths, tracks, c.paths);
    IndexPairs pairs;
    fullCandidates (s, pairs);
    insertPairs (result, pairs, tracks, c.fullCandidates);
    hubLinks (s, pairs);
    insertPairs (result, pairs, tracks, c.hubLinks);
    middlingPairs (s, pairs);
    insertPairs (result, pairs, tracks, c.middling);
    referencePairs (s, pairs);
    insertPairs (result, pairs, tracks, c.referencePairs);
    earliestCleanPartners (s, pairs);
    insertPairs (result, pairs, tracks, c.earliestClean);
    closestFollowers (s, pairs);
    insertPairs (result, pairs, tracks, c.closestFollowers);

    // Has to stand between the index rules and the additions below: pairs the user asked for stay
    // in the selection even when a track has no trace elsewhere.
    c.separateRemoved = removeSeparateTracks (engine, s, result);

    countedInsert (result, c.requested,
                   [&] (std::set<TrackPair>& out)
                   {
                       // A requested pair is skipped when either of its tracks has since left the
                       // engine.
                       for (const auto& pair : engine.forcedRefinePairs)
                           if (engine.tracks.count (pair.first) != 0 && engine.tracks.count (pair.second) != 0)
                               out.insert (pair);
                   });
    countedInsert (result, c.handLinks, [&] (std::set<TrackPair>& out) { handLinks (engine, out); });
    countedInsert (result, c.withoutTrace, [&] (std::set<TrackPair>& out) { tracksWithoutTrace (engine, out); });

    // With up to eight tracks a full recalculation takes every pair, at most 28. Above that only
    // pairs within a group are taken, so a group of five among twelve tracks adds up to ten.
    if (engine.fullRecalcRequested)
        countedInsert (
            result, c.fullRecalculation,
            [&] (std::set<TrackPair>& out)
            {
                for (int i = 0; i < n; ++i)
                    for (int j = i + 1; j < n; ++j)
                        if (n <= 8
                            || (s.alignment[(size_t) i].group == s.alignment[(size_t) j].group && s.alignment[(size_t) i].group >= 0))
                            out.insert (keyPair (tracks[(size_t) i], tracks[(size_t) j]));
            });
    // Equals the sum of all added counts minus separateRemoved.
    c.selected = (int) result.size();
    return result;
}

} // namespace kvn
