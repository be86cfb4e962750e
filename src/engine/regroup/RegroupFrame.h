#pragma once

#include "dsp/OwnHits.h"
#include "dsp/RobustResult.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/CachedPairIndex.h"
#include "engine/core/KeptRegroupResults.h"
#include "engine/core/PairFilling.h"
#include "engine/core/TrackAlignment.h"
#include "engine/grouping/PairCells.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace kvn
{

/** The engine's objects indexed for the regrouping: by track and by audio
    source, as pointers into the engine's object map (nothing is copied).
    Built once per regroup under the main lock. */
struct RegroupObjectIndex
{
    /** Every object of each track, in object-map order. */
    std::map<ara::ARARegionSequence*, std::vector<SourceRecord*>> byTrack;
    /** Every loaded object with a track, per audio source, in object-map order. */
    std::map<ara::ARAAudioSource*, std::vector<const SourceRecord*>> loadedBySource;

    /** One object of a file as the pair sweep walks it: its song span, its
        place in object-map order, and what the sweep and the look-ups read of
        its record. */
    struct Piece
    {
        const SourceRecord* object = nullptr;
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::size_t order = 0;
        PairSide side;
        ara::ARAPlaybackRegion* region = nullptr;
        /** fileStart - position. */
        std::int64_t fileOffset = 0;
    };
    /** The loaded objects of each source sorted by song start, with the
        longest of them (the sweep looks back that far). */
    struct SortedPieces
    {
        std::vector<Piece> byStart;
        std::int64_t longest = 0;
    };
    std::map<ara::ARAAudioSource*, SortedPieces> piecesBySource;
    /** What loadedObjectsOf gives, per track with loaded objects. */
    std::map<ara::ARARegionSequence*, std::vector<SourceRecord*>> loadedByTrack;

    void build (std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects);

    /** The loaded objects of a track by position, then key (the order every
        phase walks them in); sorted once when the index is built, since a
        regroup moves no object. Valid until the next build. */
    const std::vector<SourceRecord*>& loadedObjectsOf (ara::ARARegionSequence* track) const;

    /** The cached measurements of every pair of objects that stand as a and
        b stand (a's file on one track, b's file on another, placed with the
        same file offset difference within 1 sample, overlapping in the song),
        each with whether it lies on other tracks than a's and b's. */
    void collectObjectPairs (AlignmentEngine& engine, CachedPairIndex& pairs, const SourceRecord& a, const SourceRecord& b,
                             std::vector<ObjectPairCell>& out) const;
};

/** A list of objects indexed by song start, to find the ones that overlap
    an object without looking at every one: a regroup asks this for every
    object of a track against the objects of another, and an edited take of
    many pieces would otherwise cost the square of its pieces. */
class OverlapIndex
{
public:
    /** Indexes the list as it is; the list must outlive the index. */
    explicit OverlapIndex (const std::vector<SourceRecord*>& objects);

    /** The positions in the list of the objects that share at least one
        sample of the song with o, in list order. Valid until the next call. */
    const std::vector<std::size_t>& overlapping (const SourceRecord& o);

private:
    struct Entry
    {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::size_t order = 0;
    };
    std::vector<Entry> byStart;
    std::int64_t longest = 0;
    std::vector<std::size_t> found;
};

/** Which objects of a set of track lists could have a cached pair
    measurement with each other: the pairs whose content keys some pair
    cache holds in either order, at any distance. A pair not named here
    has no cached measurement, so a walk over every object pair of two tracks
    need only ask these. Taken under the pair-cache lock when built; valid
    while no new pair is measured. */
class KnownPartners
{
public:
    /** objectsOf[t]: the objects of track t in the order they are walked.
        With a memo, the partner keys are taken from it (and kept there). */
    KnownPartners (AlignmentEngine& engine, const std::vector<std::vector<SourceRecord*>>& objectsOf, PartnerKeyMemo* memo = nullptr);

    /** The positions in track u's list of the objects that object k of
        track t may have a measurement with, in list order. */
    std::vector<std::size_t> partnersOn (int t, std::size_t k, int u) const;

private:
    /** Per track, per object: its partners as (track, position), sorted. */
    std::vector<std::vector<std::vector<std::pair<int, std::size_t>>>> partners;
};

/** A walk over many object pairs (a, b) that takes the cells of
    collectObjectPairs once each: the cells depend only on a's and b's files,
    tracks and file offset difference, so a pair that repeats those gives
    nothing new and is not collected again. */
class ObjectPairWalk
{
public:
    /** collectObjectPairs into out, or false (out emptied) for a pair whose
        cells this walk has collected already. */
    bool collect (const RegroupObjectIndex& index, AlignmentEngine& engine, CachedPairIndex& pairs, const SourceRecord& a,
                  const SourceRecord& b, std::vector<ObjectPairCell>& out);

private:
    using Key = std::tuple<const void*, const void*, const void*, const void*, std::int64_t>;
    std::set<Key> collected;
};

/** The tables one regroup call builds and all its phases share. Pair tables
    are n x n row-major over the track list; per-track tables have n entries
    in track-list order. Lives for one call, under the engine's main lock. */
struct RegroupFrame
{
    explicit RegroupFrame (AlignmentEngine& e);

    AlignmentEngine& engine;
    /** The cached pairs' partner keys (the pair index's) where they may be
        kept (an instant regroup), else null. */
    PartnerKeyMemo* partnerKeyMemo();
    /** In an instant regroup: brings the engine's index of the cached pairs
        (and their partner keys) up to the indexed objects, and sets kept to
        the engine's kept results, started afresh unless they were derived
        from the same caches and objects. Called once, after index. */
    void indexCachedPairs();
    /** The track list the pair matrix is indexed by. */
    std::vector<ara::ARARegionSequence*> trackList;
    int trackCount = 0;
    RegroupObjectIndex index;
    /** Never built: the index of a regroup inside a pass, where every look-up goes to the engine. */
    CachedPairIndex unbuiltIndex;
    /** The pair caches indexed for this call: in an instant regroup the
        engine's own, kept between regroups; elsewhere unbuiltIndex. */
    CachedPairIndex& pairIndex;
    /** The results kept between instant regroups, valid for this model;
        null in a regroup inside a pass (it measures pairs as it goes). */
    KeptRegroupResults* kept = nullptr;

    /** A copy of the engine's pair matrix, changed by the cuts; every phase reads pairs here. */
    PairMatrix cells;
    /** The pair heads the grouping uses. */
    std::vector<PairResult> pairResults;
    /** Hand group, -1 automatic, or a group of its own for a track that must stay alone. */
    std::vector<std::int32_t> presetGroup;
    /** The track must stay alone (no objects, or excluded by the user). */
    std::vector<bool> keptAlone;
    std::vector<bool> forcedReference;
    std::set<ara::ARARegionSequence*> tracksWithObjects;

    std::vector<std::int32_t> nameClass;
    std::vector<bool> unsurePair;
    /** Pairs cut from the grouping before its confidence filter; they stay cut. */
    std::vector<bool> cutPair;
    std::vector<PairResult> measuredPairs;
    std::vector<std::int32_t> referencePriority;
    std::vector<TrackAlignment> alignment;

    int groupCount = 0;
    std::vector<std::int32_t> treeParent;
    std::vector<double> treeDelay;
    std::vector<std::int32_t> treePolarity;
    std::vector<bool> hasTreeDelay;
    std::vector<std::vector<std::int32_t>> treePath;
    /** The track hangs in the tree on the close microphone of the instrument
        its own hits are. */
    std::vector<bool> treeThroughOwnInstrument;
    /** The track hangs in the tree on the close microphone of its drum
        (kick out on kick in), which hears its loudest hits first. */
    std::vector<bool> treeOnSameDrum;
    /** The track's link was moved by what the other close tracks explain
        of it, after its tree path was summed. */
    std::vector<bool> movedByOtherCloseTracks;

    /** Each track pair (a, b) measured on a's and on b's own hits (n x n,
        a's row), from the objects' cached measurements; empty sides where
        nothing was measured. */
    std::vector<OwnHitPair> ownHits;
    /** The same pairs measured on the hits the other track hears latest,
        where those are not the loudest (empty sides otherwise). */
    std::vector<OwnHitPair> latestHits;
    /** The pairs of ownHits that are empty, as measured on each side's hits
        by a full measurement that gave way to a coarse one (its correlation
        was weaker); empty sides otherwise. They only say whether a track is
        the first to hear its hits, and whether a tree path contradicts a
        close microphone's own hits: no link is measured on them. */
    std::vector<OwnHitPair> earlierOwnHits;
    /** The track is a close microphone: its hits stand far above its own
        floor and another track hears them later and weaker, or every track
        that hears them surely hears them well after it (its hits there are
        the latest hits where its loudest are another close microphone's). */
    std::vector<bool> closeMic;
    /** For a microphone of an instrument whose direct input the names
        give (an amplifier's), that DI's track; -1 otherwise. */
    std::vector<std::int32_t> directInputOf;
    /** The track is a close microphone measured on its latest hits: its
        loudest hits are another close microphone's instrument. */
    std::vector<bool> closeByLatestHits;
    /** For such a track, the close microphone whose instrument its loudest
        hits are; -1 otherwise. */
    std::vector<int> loudestHitsOf;

    /** Track m's own-hit measurement against track r: the side of m in the
        pair (r, m), its lag oriented as the delay of m relative to r. */
    bool ownHitLink (int r, int m, double& delay, std::int32_t& polarity) const;

    /** As ownHitLink, where m is a close microphone; false otherwise. Both
        the link such a track is given to r and the step a track hung on it
        takes to r ask this, so that the two cannot part. */
    bool closeMicOwnHitLink (int r, int m, double& delay, std::int32_t& polarity) const;

    /** Whether (a, b) is a full pair of one source at `lag`: it follows
        nearly everything (`similarity`, 0.8 unless the caller knows more of
        the pair) within a sample of that lag, and its full measurement did
        not give way to a coarse one (whose correlation runs as high for
        microphones of different drums). */
    bool fullPairOfOneSource (int a, int b, double lag, double similarity = 0.8) const;

    /** As ownHitLink, or where the pair (r, m) holds no own-hit side of m,
        that side as measured by a full measurement that gave way to a
        coarse one, on a clear peak of its own (1.3 times the best one
        elsewhere). For checks only: no link is measured on it. */
    bool ownHitEvidence (int r, int m, double& delay, std::int32_t& polarity) const;

    /** The record of track t, or null when it has none. */
    TrackState* stateOf (int t) const;
    /** The name of track t; empty when it has no record. */
    juce::String nameOf (int t) const;
    /** Logs a reference-tree line the first time it is met in this
        engine's regroupings; later regroupings that reach it again stay
        quiet. */
    void logTreeLineOnce (const juce::String& line) const;
    /** The pair (a, b) oriented from a to b: the delay of b relative to a. */
    RobustResult pair (int a, int b) const { return pairFromMatrix (trackCount, cells, a, b); }
    /** Index of a track in the list, -1 when absent. */
    int indexOf (ara::ARARegionSequence* track) const;
    bool cellsComplete() const { return cells.size() == (size_t) trackCount * (size_t) trackCount; }
};

/** What the phases of one track share inside the per-track loop. */
struct TrackPass
{
    int t = -1;
    TrackState* state = nullptr;
    ara::ARARegionSequence* track = nullptr;
    ara::ARARegionSequence* referenceKey = nullptr;
    int referenceIndex = -1;
    bool treePathUsed = false;
    bool objectLevelApplies = false;

    std::vector<SourceRecord*> trackObjects;
    std::vector<SourceRecord*> referenceObjects;
    /** A track file's combined measurement against its matched reference file. */
    std::map<ara::ARAAudioSource*, RobustResult> filePairResult;
    std::map<ara::ARAAudioSource*, ara::ARAAudioSource*> matchedReferenceFile;
    std::vector<double> ownDelays;
    std::vector<std::int32_t> ownPolarities;

    /** Rebuilds ownDelays and ownPolarities from the objects that keep their own value. */
    void rebuildOwnDelays();
};

/** Whether a result holds a Mid/Side decision (with its plain peak saved). */
bool holdsMidSideDecision (const RobustResult& r) noexcept;

/** Puts a Mid/Side decision back to the plain measurement it replaced. */
void undoMidSideDecision (RobustResult& r) noexcept;

// The phases, in their order; each documented where it is defined.
void mergePendingSettings (RegroupFrame& f);
void copyPairMatrix (RegroupFrame& f);
void presetGroupsAndPairHeads (RegroupFrame& f);
void cutUnsurePairs (RegroupFrame& f);
void buildGroupingMatrix (RegroupFrame& f);
void groupTracksByPriority (RegroupFrame& f);
void gatherOwnHits (RegroupFrame& f);
/** For a close microphone t linked to reference r: puts t's own-hit lag and
    polarity into r's pair with t (oriented as t's delay against r) when
    they differ from it; true when it did. */
bool linkByOwnHits (RegroupFrame& f, int r, int t, RobustResult& pair);
/** The close microphone among `members` whose instrument track m's own
    hits are: m's hits stand far above its own floor, that microphone hears
    them earlier, and its own hits reach m later and weaker with a sure lag.
    m is then a second, farther microphone of that instrument and is
    measured through it. `excluded` (or -1) is not considered. With a
    `reference` (or -1) and nothing excluded, m's own hits that give the
    reference surely must agree with the path through that microphone
    (within 2 samples); with one excluded (m's link to the reference was
    doubted as the bleed of its instrument), a microphone whose path to the
    reference lands on that link again (within a sample) is not considered.
    With followsMuch, that microphone must also follow
    a good share of what it holds around m's hits (not only another
    instrument's bleed in them). Of several, one that forms a pair of one
    source with m comes first, then the one whose lags mirror each other
    most closely. -1 when there is none. */
int closeMicOfOwnInstrument (const RegroupFrame& f, int m, const std::vector<std::int32_t>& members, int excluded = -1, int reference = -1,
                             bool followsMuch = true);
/** Whether close microphone m's own-hit link to r carries the bleed
    signature: its lag and polarity are another close microphone's
    instrument arriving at m against its arriving at r (within a sample),
    measured on that microphone's own hits. Returns that microphone, or -1. */
int ownHitLinkIsBleedOf (const RegroupFrame& f, int r, int m, const std::vector<std::int32_t>& members);
void buildReferenceTrees (RegroupFrame& f);
/** Measures side by side beforehand the pairs that
    measureObjectsAgainstReference will ask for, so that the track passes find
    them cached; the same pairs, measured the same way (see
    AlignmentEngine::measureFullPairsAhead). After buildReferenceTrees. */
void measureReferencePairsAhead (RegroupFrame& f, int hardwareThreads);
void linkToGroupReference (RegroupFrame& f, TrackPass& pass);
/** For a close microphone linked to a far reference: asks for its
    correlation with the reference once the other close tracks (one per
    instrument) are taken out of both, and where that was measured moves the
    track to the strongest lag the reference hears at least a millisecond
    later than the track, when the lag reached so far loses most of its
    correlation to them while that lag stands clearly stronger, or when the
    reference hears the lag reached first or within a millisecond and that
    lag stands stronger than what is left of it. */
void checkAgainstOtherCloseTracks (RegroupFrame& f, TrackPass& pass);
/** Places the track at a link measured apart from its group's pairs: the
    shift and polarity for the track and every object of it. */
void applyTrackLink (TrackPass& pass, double shift, std::int32_t polarity);
/** Whether track d's name says it is the direct input of track t's
    instrument: a DI, and t of the same instrument by its name or sharing a
    word with it ("BS DI" and "BS AMP"). The names alone: an amplifier's
    microphone is known before any pair is read. */
bool namesDirectInputOf (const RegroupFrame& f, int d, int t);
/** Whether track k's name says it is a DI (a drum's name never does). */
bool namesADirectInput (const RegroupFrame& f, int k);
/** For a track linked to a reference where either is a DI: a DI holds its
    instrument alone, so the link is the pair measured as one source where
    it was measured; an amplifier's microphone linked to its instrument's DI
    otherwise takes their plain correlation, not a measure of which of them
    hears the other's hits first (a DI hears none). */
void linkToDirectInput (RegroupFrame& f, TrackPass& pass);
/** Gives every object of the track the track's shift and polarity (none
    when it is in phase), except those kept out of the file pool. */
void giveObjectsTheTrackValue (TrackPass& pass);
void measureObjectsAgainstReference (RegroupFrame& f, TrackPass& pass);
void poolSiblingPieces (RegroupFrame& f, TrackPass& pass);
void applyGlobalEnvelope (RegroupFrame& f, TrackPass& pass);
void checkTrackConsensus (RegroupFrame& f, TrackPass& pass);
void placeByMajorityDelay (RegroupFrame& f, TrackPass& pass);
/** The hand-link partner of track t in its group (the last track whose
    object carries the partner key), or -1. */
int handLinkPartnerOf (const RegroupFrame& f, int t);
/** The order of the per-track loop: the track list, except that a track
    hand-linked to a later track follows that track. */
std::vector<int> perTrackOrder (const RegroupFrame& f);
/** linkedThisCall: the tracks whose per-track phases ran in this call. */
void applyHandLink (RegroupFrame& f, TrackPass& pass, const std::vector<bool>& linkedThisCall);
void classifyLink (RegroupFrame& f, TrackPass& pass);
/** The track's phase correction limited to the band its link was measured
    in (no band when the link used the full band). */
void limitCorrectionToLinkBand (TrackPass& pass);
void buildMotionFiles (RegroupFrame& f, TrackPass& pass);
void alignLeftRight (RegroupFrame& f, TrackPass& pass);
/** The track's object delay curves joined and limited across neighbouring pieces. */
void passObjectCurves (TrackPass& pass);
void delayPerFile (RegroupFrame& f, TrackPass& pass);
/** One left/right shift per stereo file; then the object delay curves are released. */
void oneLrShiftPerFile (TrackPass& pass);
void undoCheckedPolarityFlip (RegroupFrame& f, TrackPass& pass);
void publishObjectRows (RegroupFrame& f, TrackPass& pass);
/** After the per-track loop: stored results chosen by tracks put back in
    force, and the count of running live sessions. */
void finishRegroup (RegroupFrame& f);

} // namespace kvn
