#pragma once

#include "dsp/LagScan.h"
#include "dsp/OwnHits.h"
#include "dsp/RobustResult.h"
#include "engine/core/AraForward.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvn
{

/** What an instant regroup derives from the pair caches and the placement
    of the objects alone, kept for the next instant regroup: the own hits of
    every track pair and the combined object evidence of the track pairs the
    grouping asked for, and the combined measurements of the object lists the
    per-track phases measured against each other. A settings change or a
    window action regroups a model whose measurements and objects did not
    change, and these are the parts of a regroup that read every cached
    object pair.

    Each regroup compares the basis it would derive them from with the one
    they were derived from (carryOver) and keeps what the difference leaves
    as it was: a result rests on the entries between the pieces of some
    files and on the placement of those pieces, so a pair stored, replaced
    or removed, or an object added, removed, moved, trimmed, put on another
    track or given other audio, forgets only the results that read those
    files. A track added or removed keeps the pairs of the other tracks. A
    pair-cache change that names no entry, and a change of the live track
    heard, forget everything. Guarded by the engine's mainLock. */
struct KeptRegroupResults
{
    /** What of one loaded object the kept results depend on. */
    struct Placement
    {
        /** The object's record, compared only (it may be gone). */
        const void* record = nullptr;
        const ara::ARAPlaybackRegion* region = nullptr;
        const ara::ARARegionSequence* track = nullptr;
        const ara::ARAAudioSource* audioSource = nullptr;
        std::int64_t position = 0;
        std::int64_t fileStart = 0;
        std::int64_t length = 0;
        std::uint64_t contentKey = 0;

        bool operator== (const Placement&) const = default;
    };
    /** Everything the kept results were derived from. */
    struct Basis
    {
        /** The regroup's track list. */
        std::vector<const ara::ARARegionSequence*> tracks;
        /** The loaded objects of each track in the order the regroup walks them. */
        std::vector<Placement> objects;
        /** The change marks of the full, earlier, live and coarse cache. */
        std::array<std::uint64_t, 4> cacheMarks{};
        /** The track whose pairs are answered from the live cache first, or null. */
        const ara::ARARegionSequence* heardLiveTrack = nullptr;
    };
    /** The content keys of a cache entry stored, written or removed since the basis. */
    using ChangedPair = std::pair<std::uint64_t, std::uint64_t>;

    /** Forgets every kept result and takes this basis for the next ones. */
    void restart (Basis newBasis);

    /** Takes newBasis for the next results, keeping of the present ones
        what it leaves as it was: changedPairs are the content keys of the
        cache entries changed since the present basis, or null when the
        caches cannot say (then, and when the live track heard changed,
        everything is forgotten). Kept per-track-pair results move to the
        tracks' places in the new track list. */
    void carryOver (Basis newBasis, const std::vector<ChangedPair>* changedPairs);

    Basis basis;
    /** False until restart. */
    bool holds = false;

    /** The regroup's own-hit tables of every track pair as the cached object
        pairs give them (n x n over basis.tracks), before any track's rules
        change them; valid where ownHitsKept, set for both orders of a pair. */
    std::vector<std::uint8_t> ownHitsKept;
    std::vector<OwnHitPair> ownHits;
    std::vector<OwnHitPair> latestHits;
    std::vector<OwnHitPair> earlierOwnHits;

    /** The combined cached measurement of the overlapping object pairs of
        track pair (i, j), n x n over basis.tracks; valid where evidenceKept. */
    std::vector<RobustResult> evidence;
    std::vector<std::uint8_t> evidenceKept;

    /** A combined measurement of a set of object pairs: how many pairs it
        rests on, and how many of them lie on other tracks. */
    struct Combined
    {
        RobustResult result;
        int pairs = 0;
        int otherTrackPairs = 0;
    };
    /** Lists of objects, the first list, a null, then the second. */
    using ObjectLists = std::vector<const void*>;
    /** The measured pairs of the objects of one list against those of another, combined. */
    std::map<ObjectLists, Combined> againstReference;
    /** A file pool: its pieces against the reference list with the same
        file's pairs on other tracks, combined. */
    std::map<ObjectLists, Combined> filePools;
    /** The summed envelope scans of a track's objects against its reference's, evaluated. */
    std::map<ObjectLists, LagScanResult> envelopes;

    /** What the name rules read in a track or object name: its instrument
        class and its reference priority. */
    struct NameReading
    {
        std::int32_t instrumentClass = 0;
        std::int32_t referencePriority = 0;
    };
    struct NameHash
    {
        std::size_t operator() (const juce::String& name) const noexcept { return (std::size_t) name.hashCode64(); }
    };
    /** The name rules' readings of the names met, by name (they depend on the name alone). */
    std::unordered_map<juce::String, NameReading, NameHash> names;
};

} // namespace kvn
