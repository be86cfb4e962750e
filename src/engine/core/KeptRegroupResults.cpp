#include "engine/core/KeptRegroupResults.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace kvn
{
namespace
{
using File = const ara::ARAAudioSource*;
using Files = std::vector<File>;

std::pair<File, File> orderedPair (File a, File b)
{
    return std::less<File>() (b, a) ? std::pair (b, a) : std::pair (a, b);
}

void addFile (Files& files, File file)
{
    if (std::find (files.begin(), files.end(), file) == files.end())
        files.push_back (file);
}

/** What changed between two bases, by file: the files whose pieces were
    added, removed or placed anew, and the pairs of files (in pointer
    order) between whose pieces a cache entry changed. A result read from
    the entries between the pieces of two sets of files holds while neither
    set has a file of the first kind and no changed pair joins the sets. */
struct FileChanges
{
    Files placed;
    std::vector<std::pair<File, File>> pairs;

    bool touches (const Files& first, const Files& second) const
    {
        for (const auto* files : { &first, &second })
            for (const auto file : *files)
                if (std::find (placed.begin(), placed.end(), file) != placed.end())
                    return true;
        for (const auto a : first)
            for (const auto b : second)
                if (std::binary_search (pairs.begin(), pairs.end(), orderedPair (a, b)))
                    return true;
        return false;
    }
};

FileChanges changesBetween (const KeptRegroupResults::Basis& before, const KeptRegroupResults::Basis& after,
                            const std::vector<KeptRegroupResults::ChangedPair>& changedPairs)
{
    FileChanges changes;
    std::unordered_map<const ara::ARAPlaybackRegion*, const KeptRegroupResults::Placement*> earlier;
    for (const auto& p : before.objects)
        earlier.emplace (p.region, &p);
    for (const auto& p : after.objects)
    {
        const auto found = earlier.find (p.region);
        if (found != earlier.end() && *found->second == p)
        {
            earlier.erase (found);
            continue;
        }
        addFile (changes.placed, p.audioSource);
        if (found != earlier.end())
        {
            addFile (changes.placed, found->second->audioSource);
            earlier.erase (found);
        }
    }
    // What is left of the earlier objects is gone now.
    for (const auto& [region, p] : earlier)
        addFile (changes.placed, p->audioSource);

    std::unordered_map<std::uint64_t, Files> filesOfKey;
    for (const auto* basis : { &before, &after })
        for (const auto& p : basis->objects)
            addFile (filesOfKey[p.contentKey], p.audioSource);
    auto keys = changedPairs;
    std::sort (keys.begin(), keys.end());
    keys.erase (std::unique (keys.begin(), keys.end()), keys.end());
    for (const auto& [a, b] : keys)
    {
        // An entry between keys no object has is read by no regroup.
        const auto first = filesOfKey.find (a);
        const auto second = filesOfKey.find (b);
        if (first == filesOfKey.end() || second == filesOfKey.end())
            continue;
        for (const auto x : first->second)
            for (const auto y : second->second)
                changes.pairs.push_back (orderedPair (x, y));
    }
    std::sort (changes.pairs.begin(), changes.pairs.end());
    changes.pairs.erase (std::unique (changes.pairs.begin(), changes.pairs.end()), changes.pairs.end());
    return changes;
}

/** Drops the results of object lists that the changes touch, or whose
    objects the earlier basis does not know. */
template <typename Value>
void dropTouched (std::map<KeptRegroupResults::ObjectLists, Value>& results, const std::unordered_map<const void*, File>& fileOf,
                  const FileChanges& changes)
{
    Files first, second;
    for (auto it = results.begin(); it != results.end();)
    {
        first.clear();
        second.clear();
        auto* side = &first;
        bool known = true;
        for (const auto* object : it->first)
        {
            if (object == nullptr)
            {
                side = &second;
                continue;
            }
            const auto found = fileOf.find (object);
            if (found == fileOf.end())
            {
                known = false;
                break;
            }
            addFile (*side, found->second);
        }
        if (known && !changes.touches (first, second))
            ++it;
        else
            it = results.erase (it);
    }
}
} // namespace

void KeptRegroupResults::restart (Basis newBasis)
{
    basis = std::move (newBasis);
    const auto cells = basis.tracks.size() * basis.tracks.size();
    ownHitsKept.assign (cells, 0);
    ownHits.assign (cells, OwnHitPair{});
    latestHits.assign (cells, OwnHitPair{});
    earlierOwnHits.assign (cells, OwnHitPair{});
    evidence.assign (cells, RobustResult{});
    evidenceKept.assign (cells, 0);
    againstReference.clear();
    filePools.clear();
    envelopes.clear();
    names.clear();
    holds = true;
}

void KeptRegroupResults::carryOver (Basis newBasis, const std::vector<ChangedPair>* changedPairs)
{
    if (!holds || changedPairs == nullptr || newBasis.heardLiveTrack != basis.heardLiveTrack)
    {
        restart (std::move (newBasis));
        return;
    }
    const auto changes = changesBetween (basis, newBasis, *changedPairs);

    // The files each track plays, before and now: a track whose pieces
    // changed reads its old files' pairs in the kept results.
    std::unordered_map<const ara::ARARegionSequence*, Files> filesOfTrack;
    for (const auto* b : { &basis, &newBasis })
        for (const auto& p : b->objects)
            addFile (filesOfTrack[p.track], p.audioSource);
    const auto filesOf = [&filesOfTrack] (const ara::ARARegionSequence* track) -> const Files&
    {
        static const Files none;
        const auto found = filesOfTrack.find (track);
        return found != filesOfTrack.end() ? found->second : none;
    };

    std::unordered_map<const ara::ARARegionSequence*, std::size_t> oldPlace;
    for (std::size_t t = 0; t < basis.tracks.size(); ++t)
        oldPlace.emplace (basis.tracks[t], t);
    const auto oldCount = basis.tracks.size();
    const auto count = newBasis.tracks.size();
    std::vector<std::uint8_t> newOwnHitsKept (count * count, 0), newEvidenceKept (count * count, 0);
    std::vector<OwnHitPair> newOwnHits (count * count), newLatestHits (count * count), newEarlierOwnHits (count * count);
    std::vector<RobustResult> newEvidence (count * count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto fromI = oldPlace.find (newBasis.tracks[i]);
        if (fromI == oldPlace.end())
            continue;
        for (std::size_t j = 0; j < count; ++j)
        {
            const auto fromJ = oldPlace.find (newBasis.tracks[j]);
            if (fromJ == oldPlace.end() || changes.touches (filesOf (newBasis.tracks[i]), filesOf (newBasis.tracks[j])))
                continue;
            const auto from = fromI->second * oldCount + fromJ->second;
            const auto to = i * count + j;
            if (from >= ownHitsKept.size() || from >= evidenceKept.size())
                continue;
            if (ownHitsKept[from] != 0)
            {
                newOwnHitsKept[to] = 1;
                newOwnHits[to] = ownHits[from];
                newLatestHits[to] = latestHits[from];
                newEarlierOwnHits[to] = from < earlierOwnHits.size() ? earlierOwnHits[from] : OwnHitPair{};
            }
            if (evidenceKept[from] != 0)
            {
                newEvidenceKept[to] = 1;
                newEvidence[to] = evidence[from];
            }
        }
    }
    ownHitsKept = std::move (newOwnHitsKept);
    ownHits = std::move (newOwnHits);
    latestHits = std::move (newLatestHits);
    earlierOwnHits = std::move (newEarlierOwnHits);
    evidenceKept = std::move (newEvidenceKept);
    evidence = std::move (newEvidence);

    // The lists hold the objects of the earlier basis.
    std::unordered_map<const void*, File> fileOf;
    for (const auto& p : basis.objects)
        fileOf.emplace (p.record, p.audioSource);
    dropTouched (againstReference, fileOf, changes);
    dropTouched (filePools, fileOf, changes);
    dropTouched (envelopes, fileOf, changes);

    // Readings depend on the name alone; a session renamed at length does
    // not keep every name it ever had.
    if (names.size() > 4 * (newBasis.objects.size() + newBasis.tracks.size()) + 64)
        names.clear();
    basis = std::move (newBasis);
}

} // namespace kvn
