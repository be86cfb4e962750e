#include "engine/regroup/RegroupFrame.h"

#include "engine/core/OwnHitDecision.h"
#include "engine/core/PairCaches.h"
#include "engine/grouping/NameRules.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>

namespace kvn
{
namespace
{
int hitsOf (const OwnHitPair& p) noexcept
{
    return p.onFirst.hits + p.onSecond.hits;
}

/** The own hits of the asked object pairs' full measurements that gave way
    to coarse ones (their correlation was weaker): each the one with the most
    hits. */
struct EarlierHits
{
    OwnHitPair ownHits, latestHits;
};

EarlierHits earlierHits (const RegroupFrame& f, const std::vector<std::pair<const PairSide*, const PairSide*>>& asked)
{
    EarlierHits earlier;
    const juce::ScopedLock lock (f.engine.pairCacheLock);
    for (const auto& [sideA, sideB] : asked)
    {
        const auto* a = sideA->object;
        const auto* b = sideB->object;
        bool mirrored = false;
        auto it = f.engine.earlierPairCache.find (fullPairKey (*a, *b));
        if (it == f.engine.earlierPairCache.end())
        {
            it = f.engine.earlierPairCache.find (fullPairKey (*b, *a));
            mirrored = true;
        }
        if (it == f.engine.earlierPairCache.end())
            continue;
        if (hitsOf (it->second.ownHits) > hitsOf (earlier.ownHits))
            earlier.ownHits = mirrored ? it->second.ownHits.mirrored() : it->second.ownHits;
        if (hitsOf (it->second.latestHits) > hitsOf (earlier.latestHits))
            earlier.latestHits = mirrored ? it->second.latestHits.mirrored() : it->second.latestHits;
    }
    return earlier;
}

/** Below this share of its power that follows a side's hits, dB, a track
    follows little of what the hits' windows hold. Tracks that hear the hits'
    instrument beside their own follow about -8 to +3 dB of it, one that
    hears only bleed of another instrument in those windows about -16 dB (a
    distant instrument too, heard weakly: -10 to -15 dB). */
constexpr double heardByTrackDb = -10.0;

/** A side whose lag rests on frequencies centred above this, Hz, was
    measured up high: on a cymbal's hits found in the high band, where its
    own microphone hears it above every drum. */
constexpr double ownHitsUpHighHz = 4000.0;

/** Whether a side measured on hits heard latest gives a sure lag up high
    that counts: up high a sample is a large part of a cycle, so only on a
    clear peak (1.3 over the next; a bass DI's string harmonics around
    12 kHz gave 1.12 half a cycle off, at the wrong polarity). */
bool sureUpHigh (const OwnHitSide& latest)
{
    return ownHitLagSure (latest) && latest.peakRatio >= 1.3 && latest.weightedHz >= ownHitsUpHighHz;
}

/** A second microphone of an instrument (snare bottom beside snare top)
    stands about as near it as its close microphone: its loudest hits stand
    within some 10 dB as far above its floor as they do at that one. A
    microphone of another instrument (a hi-hat beside the snare) hears them
    as bleed, 15 dB and more less above its floor. Beyond this, dB, they are
    bleed. */
constexpr double bleedOfAnotherInstrumentDb = 12.0;
/** How much of everything a full pair must follow to be a second microphone
    of a close microphone's instrument where that one's own hits reach the
    other track surely at the lag of their correlation. */
constexpr double followsItsInstrument = 0.75;

/** Whether t's side with u lies where the instrument of close microphone c
    reaches u against t (within a sample, with its polarity): c's own hits
    reach u and t these many samples after c, both surely. */
bool atArrivalOfInstrumentOf (const RegroupFrame& f, int c, int t, int u, const OwnHitSide& side)
{
    const int n = f.trackCount;
    if (c < 0 || c >= n || c == u || c == t)
        return false;
    const auto& towardsU = f.ownHits[(size_t) c * (size_t) n + (size_t) u].onFirst;
    const auto& towardsT = f.ownHits[(size_t) c * (size_t) n + (size_t) t].onFirst;
    if (!ownHitLagSure (towardsU) || !ownHitLagSure (towardsT))
        return false;
    return std::abs (side.lag - (towardsU.lag - towardsT.lag)) <= 1.0
           && signOf (side.polarity) == signOf (towardsU.polarity) * signOf (towardsT.polarity);
}

/** Whether t's hits that track u hears at `side` are u's own instrument:
    u is a close microphone whose own hits t hears surely at the mirror of
    that lag (within two samples), with the same polarity. The snare top
    hears a hi-hat microphone's snare before it as a matter of course. */
bool heardAsItsOwnInstrument (const RegroupFrame& f, int t, int u, const OwnHitSide& side)
{
    const int n = f.trackCount;
    if (!f.closeMic[(size_t) u])
        return false;
    const auto& own = f.ownHits[(size_t) u * (size_t) n + (size_t) t].onFirst;
    return ownHitLagSure (own) && std::abs (side.lag + own.lag) <= 2.0 && signOf (side.polarity) == signOf (own.polarity);
}

/** Whether t's side with u (measured on the hits u hears latest) lies
    where u's side, on its own loudest or latest hits, mirrors it: the same
    hits, which u hears earlier, standing clearly higher above u's floor. */
bool heardFirstAsItsOwn (const RegroupFrame& f, int t, int u, const OwnHitSide& side)
{
    const auto at = (size_t) u * (size_t) f.trackCount + (size_t) t;
    for (const auto* own : { &f.ownHits[at].onFirst, &f.latestHits[at].onFirst })
        if (ownHitLagSure (*own) && heardLaterAndWeaker (*own, side) && std::abs (side.lag + own->lag) <= 2.0
            && signOf (side.polarity) == signOf (own->polarity))
            return true;
    return false;
}

/** Whether track t is the first to hear its own hits by a wide margin: they
    stand clearly above its floor, at least minLater other tracks hear them
    surely and every track that hears them surely does so at least
    marginSamples later; takenLatest (per track, null where t is judged on its loudest
    hits) says which of t's pairs were put on the hits the others hear
    latest. A microphone set apart with its instrument (a tambourine or shaker played
    off the kit) is such a track although its hits stand less above its floor
    than a drum's close microphone: the kit's bleed keeps its floor up. A far
    microphone is not: some close microphone hears its loudest hits earlier.
    bleedOf (-1 for none) is the close microphone whose instrument t's
    loudest hits are as bleed: that microphone hears them first as a matter
    of course, and so does any other that hears them where that instrument
    reaches it, which says nothing of t's own instrument. With
    othersOwnSkipped, so does every close microphone whose own hits reach
    t at the mirror of the lag of t's side (heardAsItsOwnInstrument).
    With othersFirstSkipped (t judged on its hits heard latest), so does
    every track that has those hits first as its own (heardFirstAsItsOwn).
    minLater tracks hearing them later suffice. */
bool firstToHearItsHits (const RegroupFrame& f, int t, double marginSamples, const std::vector<bool>* takenLatest, int bleedOf = -1,
                         int minLater = 2, bool othersOwnSkipped = false, bool othersFirstSkipped = false)
{
    const int n = f.trackCount;
    const double margin = marginSamples;
    int later = 0;
    for (int u = 0; u < n; ++u)
    {
        if (u == t)
            continue;
        const auto& live = f.ownHits[(size_t) t * (size_t) n + (size_t) u].onFirst;
        // A pair whose full measurement gave way to a coarse one (its
        // correlation was weaker) still says where the other track hears t's
        // loudest hits. Nothing else of that measurement backs its lag then,
        // so it counts only on a clear peak of its own (1.3 times the best
        // one elsewhere, as ownHitLagSure asks first), not on the allowance
        // for a ringing instrument's cycles: a bass amplifier's few hits,
        // weighted around 8 kHz, peaked barely above their neighbours at a
        // wrong lag and polarity in two such pairs.
        const auto& earlier = f.earlierOwnHits[(size_t) t * (size_t) n + (size_t) u].onFirst;
        const bool takeEarlier = takenLatest == nullptr && live.valid == 0 && earlier.peakRatio >= 1.3;
        const auto& side = takeEarlier ? earlier : live;
        if (!ownHitLagSure (side))
            continue;
        // Judged on the hits the others hear latest, a pair not put on such
        // a lag (it has none, or one that was not taken) keeps its loudest
        // hits, which are another instrument's. Where the other track
        // follows only a small share of what it holds in those windows, its
        // sure lag is bleed of yet another instrument that t hears too (a
        // guitar DI follows the amplifier's bleed around a hi-hat's hits,
        // earlier than the hi-hat), not t's instrument.
        if (takenLatest != nullptr && !(*takenLatest)[(size_t) u] && side.heardDb < heardByTrackDb)
            continue;
        // A hi-hat microphone's loudest hits are the snare it hears beside
        // it: snare top has them earlier, while the hi-hat itself reaches
        // snare top, as every other microphone, after the hi-hat's own. So
        // has every microphone nearer the snare where it hears those hits
        // as the snare reaches it against t (a ride microphone's loudest
        // hits are the snare, which kick in hears 96 samples before the
        // ride microphone does): they say nothing of t's own instrument.
        if (takenLatest != nullptr && !(*takenLatest)[(size_t) u] && (u == bleedOf || atArrivalOfInstrumentOf (f, bleedOf, t, u, side)))
            continue;
        if (othersOwnSkipped && heardAsItsOwnInstrument (f, t, u, side))
            continue;
        // Hits that the other track hears first, standing far higher above
        // its floor than above t's, are its own instrument heard by t (a bass
        // amplifier's notes, the only hits of a ride microphone the
        // amplifier hears, some 12 ms before it): they say nothing of t's.
        if (othersFirstSkipped && takenLatest != nullptr && side.lag < 0.0 && heardFirstAsItsOwn (f, t, u, side))
            continue;
        if (side.prominenceDb < 12.0 || side.lag < margin)
            return false;
        ++later;
    }
    return later >= minLater;
}

/** Puts track t's sides measured on the hits the other tracks hear latest
    in place of its own-hit sides, with each track u whose side `use (u,
    side)` accepts, and marks those u in taken (one flag per track); true
    when any was put in place. */
template <typename Use>
bool takeLatestHits (RegroupFrame& f, int t, std::vector<bool>& taken, Use use)
{
    const int n = f.trackCount;
    taken.assign ((size_t) n, false);
    bool any = false;
    for (int u = 0; u < n; ++u)
    {
        const auto& latest = f.latestHits[(size_t) t * (size_t) n + (size_t) u].onFirst;
        if (u == t || latest.valid == 0 || !use (u, latest))
            continue;
        f.ownHits[(size_t) t * (size_t) n + (size_t) u].onFirst = latest;
        f.ownHits[(size_t) u * (size_t) n + (size_t) t].onSecond = latest;
        taken[(size_t) u] = true;
        any = true;
    }
    return any;
}

/** Whether track t, whose loudest hits give no sure lag against any track
    (a ride's wash, whose peak barely stands above its neighbours, or the
    kick's boom it hears under it), is the first to hear its hits heard
    latest up high: where those give sure lags and every track that hears
    them surely hears them marginSamples later at least, they are its own
    instrument (a cymbal's attack) and its pairs are put on them (marked in
    taken); else t keeps its pairs. Hits heard latest lower down that do
    not stand out may be any instrument's; up high a lag counts only on a
    clear peak (sureUpHigh). A track whose pair with t holds no attack of
    t's, only its own hits heard by t, does not count against t. */
bool firstToHearItsLatestHitsAlone (RegroupFrame& f, int t, double marginSamples, std::vector<bool>& taken)
{
    const int n = f.trackCount;
    for (int u = 0; u < n; ++u)
    {
        const auto at = (size_t) t * (size_t) n + (size_t) u;
        if (u != t && (ownHitLagSure (f.ownHits[at].onFirst) || ownHitLagSure (f.earlierOwnHits[at].onFirst)))
            return false;
    }
    const auto kept = f.ownHits;
    if (takeLatestHits (f, t, taken,
                        [] (int, const OwnHitSide& latest) { return sureUpHigh (latest); })
        && firstToHearItsHits (f, t, marginSamples, &taken, -1, 2, false, true))
        return true;
    f.ownHits = kept;
    return false;
}

/** Whether a side gives a sure lag at which the other track hears the
    hits later. */
bool heardLaterSurely (const OwnHitSide& side)
{
    return ownHitLagSure (side) && side.lag > 0.0;
}

/** How many tracks give a sure lag on any of track t's hits, its loudest
    (in ownHits) or those heard latest, hearing them later. A track that
    hears them surely earlier has them as its own instrument (a bass DI, the
    notes a tom microphone hears from the amplifier): it says nothing of
    which of t's hits are t's own. */
int tracksSureOnItsHits (const RegroupFrame& f, const std::vector<OwnHitPair>& ownHits, int t)
{
    const int n = f.trackCount;
    int sure = 0;
    for (int u = 0; u < n; ++u)
    {
        const auto at = (size_t) t * (size_t) n + (size_t) u;
        if (u != t && (heardLaterSurely (ownHits[at].onFirst) || heardLaterSurely (f.latestHits[at].onFirst)))
            ++sure;
    }
    return sure;
}

/** How far track t's loudest hits stand above its floor, dB: the most any
    of its pairs measured on them says (0 where none did). */
double loudestHitsOverFloorDb (const std::vector<OwnHitPair>& ownHits, int n, int t)
{
    double most = 0.0;
    for (int u = 0; u < n; ++u)
    {
        const auto& side = ownHits[(size_t) t * (size_t) n + (size_t) u].onFirst;
        if (u != t && side.valid != 0)
            most = std::max (most, side.prominenceDb);
    }
    return most;
}

/** Whether a close microphone's hits that stand out (latest) measure a pair
    better than its loudest hits, within two samples of them: a tom's loudest
    hits may be sure only by agreeing one by one on its ringing body below
    1 kHz, where the room moves the phase by more than a sample and their sum
    gives its neighbouring cycles almost as high, while its hits that stand
    out give a clear peak (1.3 over the next) on higher frequencies, the
    stick's attack. Farther apart they are not the same arrival. */
bool attackClearerNearby (const OwnHitSide& loudest, const OwnHitSide& latest)
{
    return loudest.valid != 0 && latest.valid != 0 && std::abs (latest.lag - loudest.lag) <= 2.0 && latest.standsOut != 0
           && ownHitLagSure (latest) && latest.peakRatio >= 1.3 && loudest.peakRatio < 1.3 && loudest.weightedHz < 1000.0
           && latest.weightedHz > loudest.weightedHz;
}

/** How far from an unsure side's lag (samples) the hits of its own
    instrument may lie: a quarter cycle at the frequencies it rests on, where
    those are low and its top is unsure with nothing outside its lobe
    competing (a kick's boom, whose top the floor's reflection and the room
    move by several samples), else two samples. */
double withinBoomOf (const OwnHitSide& own, double sampleRate)
{
    if (own.valid == 0 || own.weightedHz <= 0.0 || own.weightedHz >= 1000.0 || own.lobeRatio < 1.3f || sampleRate <= 0.0)
        return 2.0;
    return std::max (2.0, 0.25 * sampleRate / own.weightedHz);
}

/** Whether some of track t's hits stand out above all else it hears, give a
    track a sure lag, and stand at least as far above t's floor as its
    loudest hits do. */
bool standsOutAboveItsLoudest (const RegroupFrame& f, const std::vector<OwnHitPair>& ownHits, int t)
{
    const int n = f.trackCount;
    const double loudestDb = loudestHitsOverFloorDb (ownHits, n, t);
    for (int u = 0; u < n; ++u)
    {
        const auto& latest = f.latestHits[(size_t) t * (size_t) n + (size_t) u].onFirst;
        if (u != t && latest.valid != 0 && latest.standsOut != 0 && ownHitLagSure (latest) && latest.prominenceDb >= loudestDb)
            return true;
    }
    return false;
}

/** Track t's side with u measured on its hits that stand out, where those
    were measured, else on its loudest hits. Hits heard latest that do not
    stand out may be another instrument's that t hears up high (a guitar
    amplifier's beside a tom, which its DI has first), not t's own. */
const OwnHitSide& ownHitsThatStandOut (const RegroupFrame& f, int t, int u)
{
    const auto at = (size_t) t * (size_t) f.trackCount + (size_t) u;
    const auto& standing = f.latestHits[at].onFirst;
    return standing.valid != 0 && standing.standsOut != 0 ? standing : f.ownHits[at].onFirst;
}

/** The sample rate of a track's objects (48 kHz for a track without any). */
double rateOfObjects (const std::vector<SourceRecord*>& objects)
{
    return objects.empty() ? 48000.0 : objects.front()->sampleRate;
}

/** The close microphone whose instrument track t is a second microphone
    of (-1 for none): their full pair follows nearly everything either holds at
    the lag at which the close microphone's own hits reach t surely (within
    margin samples), or, without such hits, follows it as closely as a
    pair of one source must. Where those hits reach t surely, a little less
    of everything is enough: a kick's outer microphone, out in the room,
    follows kick in 0.78 in some kits. With only (>= 0), that close
    microphone alone is asked. */
int secondMicrophoneOfAClose (const RegroupFrame& f, int t, double margin, int only = -1)
{
    const int n = f.trackCount;
    for (int u = 0; u < n && f.cellsComplete(); ++u)
    {
        const double lag = f.pair (u, t).lag;
        if (u == t || (only >= 0 && u != only) || !f.closeMic[(size_t) u] || !f.fullPairOfOneSource (u, t, lag, followsItsInstrument))
            continue;
        const auto& heard = f.ownHits[(size_t) u * (size_t) n + (size_t) t].onFirst;
        if (ownHitLagSure (heard) ? std::abs (heard.lag - lag) <= margin : f.fullPairOfOneSource (u, t, lag))
            return u;
    }
    return -1;
}

/** Whether track t is a second microphone of a close microphone's
    instrument (as above) whose close microphone hears t's hits heard latest
    no later than t does, or not at all: the cymbals a kick's outer
    microphone hears up high over its drum's boom reach kick in earlier.
    Hits heard latest that reach that close microphone later, even at an
    unsure lag, are no hits of its instrument (a hi-hat beside the snare,
    whose pair with snare top follows nearly as much). */
bool secondMicrophoneHearingNothingBeforeIt (const RegroupFrame& f, int t, double margin, int only = -1)
{
    const int u = secondMicrophoneOfAClose (f, t, margin, only);
    if (u < 0)
        return false;
    const auto& latest = f.latestHits[(size_t) t * (size_t) f.trackCount + (size_t) u].onFirst;
    return !(latest.valid != 0 && latest.lag > 0.0);
}

/** Two microphones of one drum (kick in and kick out) follow nearly
    everything either holds, and their correlation may follow another drum
    that both hear, louder up high than their own (the snare through the
    shell and the resonant head): it then lies where that drum's close
    microphone c has its own hits reach the two (within a sample, both
    surely). Where a's hits that stand out, far above its floor, reach b
    surely at another lag, later and within 3 ms, and b's own loudest hits
    reach a nearer the mirror of that lag than of the correlation's, both
    microphones' hits are the same hits, their drum's: the pair is put on
    a's lag. */
void putPairsOfOneDrumOnItsHits (RegroupFrame& f, const std::vector<std::vector<SourceRecord*>>& objects)
{
    const int n = f.trackCount;
    if (!f.cellsComplete())
        return;
    constexpr double sameDrumSeconds = 0.003;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
        {
            if (a == b)
                continue;
            const auto shared = f.pair (a, b);
            if (shared.frames <= 0 || shared.similarity < 0.8)
                continue;
            const auto& own = ownHitsThatStandOut (f, a, b);
            const double rate = rateOfObjects (objects[(size_t) a]);
            if (!ownHitLagSure (own) || own.prominenceDb < 30.0 || own.lag < 0.5 || own.lag > sameDrumSeconds * rate
                || std::abs (own.lag - shared.lag) <= 1.0)
                continue;
            // A full measurement that gave way to a coarse one (its
            // correlation was weaker) still holds the hits it measured.
            const auto at = (size_t) a * (size_t) n + (size_t) b;
            const auto& mirror = f.ownHits[at].onSecond.valid != 0 ? f.ownHits[at].onSecond : f.earlierOwnHits[at].onSecond;
            if (mirror.valid == 0 || signOf (mirror.polarity) != signOf (own.polarity)
                || std::abs (mirror.lag + own.lag) >= std::abs (mirror.lag + shared.lag))
                continue;
            OwnHitSide correlation;
            correlation.lag = shared.lag;
            correlation.polarity = signOf (shared.polarity);
            int drum = -1;
            for (int c = 0; c < n && drum < 0; ++c)
                if (f.closeMic[(size_t) c] && atArrivalOfInstrumentOf (f, c, a, b, correlation))
                    drum = c;
            if (drum < 0)
                continue;
            auto& cell = a < b ? f.cells[(size_t) a * (size_t) n + (size_t) b] : f.cells[(size_t) b * (size_t) n + (size_t) a];
            cell.lag = a < b ? own.lag : -own.lag;
            cell.polarity = signOf (own.polarity);
            const auto line = "   own hits: the pair of '" + f.nameOf (a) + "' and '" + f.nameOf (b) + "' follows the instrument of '"
                              + f.nameOf (drum) + "' (" + juce::String (shared.lag, 2) + " smp); on the hits of '" + f.nameOf (a)
                              + "', which both hear as their own: " + juce::String (own.lag, 2) + " smp pol "
                              + juce::String (signOf (own.polarity));
            f.logTreeLineOnce (line);
        }
}

/** The tracks in the pair matrix's order, except that a direct input the
    matrix lists after its amplifier's microphone is taken just before that
    microphone: the DI is the source of the pair. */
std::vector<int> directInputsBeforeTheirAmplifiers (const RegroupFrame& f)
{
    const int n = f.trackCount;
    std::vector<int> order;
    std::vector<bool> placed ((size_t) n, false);
    for (int t = 0; t < n; ++t)
    {
        if (placed[(size_t) t])
            continue;
        if (!namesDirectInput (f.nameOf (t).toStdString()))
            for (int d = t + 1; d < n; ++d)
                if (!placed[(size_t) d] && namesDirectInputOf (f, d, t))
                {
                    order.push_back (d);
                    placed[(size_t) d] = true;
                }
        order.push_back (t);
        placed[(size_t) t] = true;
    }
    return order;
}

/** Half a millisecond at the rate of a track's objects, samples. */
double halfMillisecond (const std::vector<SourceRecord*>& objects)
{
    return 0.0005 * rateOfObjects (objects);
}
} // namespace

bool RegroupFrame::ownHitLink (int r, int m, double& delay, std::int32_t& polarity) const
{
    if (r < 0 || m < 0 || r >= trackCount || m >= trackCount || ownHits.size() != (size_t) trackCount * (size_t) trackCount)
        return false;
    const auto& side = ownHits[(size_t) r * (size_t) trackCount + (size_t) m].onSecond;
    if (!ownHitLagSure (side))
        return false;
    // The side of m holds r's delay against m.
    delay = -side.lag;
    polarity = side.polarity < 0 ? -1 : 1;
    return true;
}

bool RegroupFrame::closeMicOwnHitLink (int r, int m, double& delay, std::int32_t& polarity) const
{
    return m >= 0 && (size_t) m < closeMic.size() && closeMic[(size_t) m] && ownHitLink (r, m, delay, polarity);
}

bool RegroupFrame::fullPairOfOneSource (int a, int b, double lag, double similarity) const
{
    const auto n = (size_t) trackCount;
    if (!cellsComplete() || earlierOwnHits.size() != n * n)
        return false;
    const auto shared = pair (a, b);
    return shared.frames > 0 && shared.similarity >= similarity && std::abs (shared.lag - lag) <= 1.0
           && hitsOf (earlierOwnHits[(size_t) a * n + (size_t) b]) == 0;
}

bool RegroupFrame::ownHitEvidence (int r, int m, double& delay, std::int32_t& polarity) const
{
    if (ownHitLink (r, m, delay, polarity))
        return true;
    if (r < 0 || m < 0 || r >= trackCount || m >= trackCount || earlierOwnHits.size() != ownHits.size())
        return false;
    const auto at = (size_t) r * (size_t) trackCount + (size_t) m;
    if (ownHits[at].onSecond.valid != 0)
        return false;
    const auto& side = earlierOwnHits[at].onSecond;
    if (side.peakRatio < 1.3 || !ownHitLagSure (side))
        return false;
    delay = -side.lag;
    polarity = side.polarity < 0 ? -1 : 1;
    return true;
}

namespace
{
/** f.ownHits and f.latestHits of every track pair from the cached object
    pairs, where keptPair (i, j) does not say they are there already. */
template <typename KeptPair>
void gatherOwnHitPairs (RegroupFrame& f, const std::vector<std::vector<SourceRecord*>>& objects, KeptPair&& keptPair)
{
    const int n = f.trackCount;
    // Only the tracks of the pairs asked take part in the partner search.
    std::vector<std::vector<SourceRecord*>> asking ((size_t) n);
    bool anyAsked = false;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (!keptPair (i, j))
            {
                asking[(size_t) i] = objects[(size_t) i];
                asking[(size_t) j] = objects[(size_t) j];
                anyAsked = true;
            }
    if (!anyAsked)
        return;

    // A track of several objects takes the object pair with the most hits:
    // the measurement with the most of the instrument behind it. Only the
    // object pairs that some cache names are asked (a piece cut from a
    // measured file holds its file's pairs, overlapping or not).
    const KnownPartners known (f.engine, asking, f.partnerKeyMemo());
    std::vector<std::vector<PairSide>> sides ((size_t) n);
    for (int t = 0; t < n; ++t)
        for (const auto* o : asking[(size_t) t])
            sides[(size_t) t].push_back (PairSide::of (*o));
    std::vector<std::pair<const PairSide*, const PairSide*>> asked;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
        {
            if (keptPair (i, j))
                continue;
            asked.clear();
            const auto& firsts = sides[(size_t) i];
            const auto& others = sides[(size_t) j];
            for (std::size_t k = 0; k < firsts.size(); ++k)
                for (const auto m : known.partnersOn (i, k, j))
                    asked.push_back ({ &firsts[k], &others[m] });

            OwnHitPair best, latest;
            f.pairIndex.visitRun (
                f.engine, asked.size(), [&asked] (std::size_t p) { return asked[p]; },
                [&best, &latest] (std::size_t, const PairCacheEntry& entry, bool mirrored)
                {
                    // A mirror holds the same hits, the other way round.
                    if (entry.result.frames > 0 && hitsOf (entry.ownHits) > hitsOf (best))
                    {
                        best = mirrored ? entry.ownHits.mirrored() : entry.ownHits;
                        latest = mirrored ? entry.latestHits.mirrored() : entry.latestHits;
                    }
                },
                CachedPairIndex::Reads::ownHits);
            // A full measurement that gave way to the coarse one (its
            // correlation was weaker) still holds the hits measured latest,
            // and the pair measured on each side's hits.
            const bool noOwnHits = hitsOf (best) == 0, noLatestHits = latest.onFirst.valid == 0 && latest.onSecond.valid == 0;
            OwnHitPair earlierOwn;
            if (noOwnHits || noLatestHits)
            {
                const auto earlier = earlierHits (f, asked);
                if (noOwnHits)
                    earlierOwn = earlier.ownHits;
                if (noLatestHits)
                    latest = earlier.latestHits;
            }
            f.ownHits[(size_t) i * (size_t) n + (size_t) j] = best;
            f.ownHits[(size_t) j * (size_t) n + (size_t) i] = best.mirrored();
            f.earlierOwnHits[(size_t) i * (size_t) n + (size_t) j] = earlierOwn;
            f.earlierOwnHits[(size_t) j * (size_t) n + (size_t) i] = earlierOwn.mirrored();
            f.latestHits[(size_t) i * (size_t) n + (size_t) j] = latest;
            f.latestHits[(size_t) j * (size_t) n + (size_t) i] = latest.mirrored();
        }
}
} // namespace

void gatherOwnHits (RegroupFrame& f)
{
    const int n = f.trackCount;
    f.ownHits.assign ((size_t) n * (size_t) n, OwnHitPair{});
    f.latestHits.assign ((size_t) n * (size_t) n, OwnHitPair{});
    f.earlierOwnHits.assign ((size_t) n * (size_t) n, OwnHitPair{});
    f.closeMic.assign ((size_t) n, false);
    f.closeByLatestHits.assign ((size_t) n, false);
    f.loudestHitsOf.assign ((size_t) n, -1);

    std::vector<std::vector<SourceRecord*>> objects ((size_t) n);
    for (int t = 0; t < n; ++t)
        objects[(size_t) t] = f.index.loadedObjectsOf (f.trackList[(size_t) t]);

    auto* kept = f.kept != nullptr && f.kept->ownHitsKept.size() == f.ownHits.size() && f.kept->earlierOwnHits.size() == f.ownHits.size()
                     ? f.kept
                     : nullptr;
    if (kept == nullptr)
    {
        gatherOwnHitPairs (f, objects, [] (int, int) { return false; });
    }
    else
    {
        // The pairs the kept results hold are taken from there; the others
        // are gathered and kept.
        const auto at = [n] (int i, int j) { return (size_t) i * (size_t) n + (size_t) j; };
        const auto keptPair = [kept, &at] (int i, int j) { return kept->ownHitsKept[at (i, j)] != 0; };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (i != j && keptPair (std::min (i, j), std::max (i, j)))
                {
                    f.ownHits[at (i, j)] = kept->ownHits[at (i, j)];
                    f.latestHits[at (i, j)] = kept->latestHits[at (i, j)];
                    f.earlierOwnHits[at (i, j)] = kept->earlierOwnHits[at (i, j)];
                }
        gatherOwnHitPairs (f, objects, keptPair);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (i != j && !keptPair (std::min (i, j), std::max (i, j)))
                {
                    kept->ownHits[at (i, j)] = f.ownHits[at (i, j)];
                    kept->latestHits[at (i, j)] = f.latestHits[at (i, j)];
                    kept->earlierOwnHits[at (i, j)] = f.earlierOwnHits[at (i, j)];
                }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                kept->ownHitsKept[at (i, j)] = i != j ? 1 : 0;
    }

    std::vector<bool> firstToHear ((size_t) n, false), farAboveFloor ((size_t) n, false);
    for (int t = 0; t < n; ++t)
    {
        for (int u = 0; u < n && !f.closeMic[(size_t) t]; ++u)
        {
            const auto& pair = f.ownHits[(size_t) t * (size_t) n + (size_t) u];
            f.closeMic[(size_t) t] = u != t && heardLaterAndWeaker (pair.onFirst, pair.onSecond) && ownHitLagSure (pair.onFirst);
        }
        if (!f.closeMic[(size_t) t])
        {
            const double rate = rateOfObjects (objects[(size_t) t]);
            // Hits that stand far above the track's floor (as a close
            // microphone's do) are its own instrument's: every other track
            // hearing them half a millisecond later (some 17 cm) says it is
            // the nearest to them (a hi-hat microphone beside the snare top,
            // 0.85 ms away, while the overhead hears the hi-hat almost as
            // clearly as it does). Hits that stand less above it (percussion
            // off the kit, whose floor the kit's bleed keeps up) need a
            // millisecond.
            farAboveFloor[(size_t) t] = loudestHitsOverFloorDb (f.ownHits, n, t) >= 20.0;
            firstToHear[(size_t) t] = firstToHearItsHits (f, t, (farAboveFloor[(size_t) t] ? 0.0005 : 0.001) * rate, nullptr);
            f.closeMic[(size_t) t] = firstToHear[(size_t) t];
        }
    }

    // A track whose loudest hits are another close microphone's instrument
    // (a hi-hat microphone hears the snare loudest) is measured on the hits
    // that the other tracks hear latest: the instrument nearest a
    // microphone reaches every other one latest against it. Where it is the
    // first to hear those hits by a wide margin, they are its own instrument
    // and its pairs are measured on them.
    std::vector<int> loudestOf ((size_t) n, -1);
    std::vector<std::int32_t> everyTrack ((size_t) n);
    for (int t = 0; t < n; ++t)
        everyTrack[(size_t) t] = t;
    // Their instrument is named only where its microphone follows a good
    // share of what the track holds around them: a guitar DI follows only
    // the amplifier's bleed around a cowbell's hits, at the mirror of its
    // own lag, so they are not the guitar.
    std::vector<int> namedOf ((size_t) n, -1);
    std::vector<bool> taken;
    for (int t = 0; t < n; ++t)
    {
        loudestOf[(size_t) t] = closeMicOfOwnInstrument (f, t, everyTrack, -1, -1, false);
        if (loudestOf[(size_t) t] >= 0)
            namedOf[(size_t) t] = closeMicOfOwnInstrument (f, t, everyTrack, -1, -1, true);
    }
    const auto beforeLatest = f.ownHits;
    const auto judgeOnLatestHits = [&] (int t)
    {
        const auto kept = f.ownHits;
        // A close microphone whose loudest hits are also another close
        // microphone's instrument may be a second microphone of it (snare
        // bottom, kick out): they are its own too. Its latest hits are its
        // own instrument where they stand above all else it hears (a tom
        // heard in the fills, the snare at every beat).
        // Where its loudest hits stand far less above its floor than they
        // do at that instrument's close microphone, they are that
        // instrument's bleed (a hi-hat microphone hears the snare louder
        // than its hi-hat, which does not stand out then): its latest hits
        // that give a sure lag are its own, where the other track hears them
        // later: hits another microphone has first are not this one's
        // instrument (a tom microphone's latest hits against a bass
        // amplifier up high are a tambourine the amplifier hears earlier,
        // which would say the tom is not the first to hear its own). An
        // unsure one never takes the place of its loudest hits, which still
        // tell who hears them first.
        // So are they where some of its hits stand out above all else it
        // hears, at a sure lag, and stand at least as far above its floor:
        // its own instrument rises higher over what it holds between hits
        // than the one its loudest hits are (a tom microphone hears the
        // snare up high at every beat, 10 dB less above its floor than
        // snare top does, and its own tom in the fills higher still). A
        // second microphone of that instrument hears nothing higher than it.
        const bool alreadyClose = f.closeMic[(size_t) t];
        const bool loudestAreBleed =
            loudestHitsOverFloorDb (beforeLatest, n, loudestOf[(size_t) t]) - loudestHitsOverFloorDb (beforeLatest, n, t)
                >= bleedOfAnotherInstrumentDb
            || standsOutAboveItsLoudest (f, beforeLatest, t);
        // A second microphone of that instrument (kick out beside kick in)
        // whose loudest hits are not its bleed hangs on its close
        // microphone: what it hears latest, the cymbals up high over its
        // drum's boom, is not its own.
        if (!alreadyClose && !loudestAreBleed
            && secondMicrophoneHearingNothingBeforeIt (f, t, halfMillisecond (objects[(size_t) t]), loudestOf[(size_t) t]))
            return;
        // Where the other track hears t's loudest hits surely and later
        // than the hits taken for its latest, the loudest are the latest
        // hits of that pair: they stay.
        const bool any = takeLatestHits (f, t, taken,
                                         [alreadyClose, loudestAreBleed, &beforeLatest, t, n] (int u, const OwnHitSide& latest)
                                         {
                                             const auto& loudest = beforeLatest[(size_t) t * (size_t) n + (size_t) u].onFirst;
                                             if (ownHitLagSure (loudest) && loudest.lag > latest.lag + 2.0)
                                                 return false;
                                             return !alreadyClose || latest.standsOut != 0
                                                    || (loudestAreBleed && latest.lag > 0.0 && ownHitLagSure (latest));
                                         });
        // Its loudest hits being another close microphone's instrument
        // already says it is a close microphone of its own; half a
        // millisecond (some 17 cm nearer its instrument than any other
        // microphone) is margin enough then.
        // Where a single pair gives its latest hits a sure lag, a far
        // microphone hearing them later up high on a clear peak is enough:
        // a cymbal's attack reaches every far microphone after the
        // microphone beside it (a hi-hat's pairs with the other close
        // microphones may hold no measurement of its latest hits at all).
        // Another drum's close microphone may hear a cymbal after this one
        // by where the two stand, and lower down the hits may be any
        // instrument's: two tracks must hear them later then.
        int sureLatest = 0, farUpHigh = 0;
        for (int u = 0; u < n; ++u)
            if (const auto& side = f.ownHits[(size_t) t * (size_t) n + (size_t) u].onFirst;
                u != t && taken[(size_t) u] && ownHitLagSure (side))
            {
                ++sureLatest;
                farUpHigh += !f.closeMic[(size_t) u] && sureUpHigh (side) ? 1 : 0;
            }
        const int enoughLater = sureLatest == 1 && farUpHigh == 1 ? 1 : 2;
        if (any
            && firstToHearItsHits (f, t, halfMillisecond (objects[(size_t) t]), &taken, loudestAreBleed ? loudestOf[(size_t) t] : -1,
                                   enoughLater))
        {
            f.closeMic[(size_t) t] = true;
            f.closeByLatestHits[(size_t) t] = true;
            const int named = namedOf[(size_t) t];
            f.loudestHitsOf[(size_t) t] = named;
            const auto line =
                "   own hits: '" + f.nameOf (t) + "' is a close microphone: "
                + (named >= 0
                       ? "its loudest hits are the instrument of '" + f.nameOf (named) + "'"
                       : "its loudest hits are heard earlier by '" + f.nameOf (loudestOf[(size_t) t]) + "', which follows little of them")
                + "; it is measured on the hits the other tracks hear latest, which it hears first by half a millisecond at least";
            f.logTreeLineOnce (line);
            return;
        }
        f.ownHits = kept;
        if (f.closeMic[(size_t) t])
            loudestOf[(size_t) t] = -1;
    };
    for (int t = 0; t < n; ++t)
        if (loudestOf[(size_t) t] >= 0)
            judgeOnLatestHits (t);

    // Tracks made close microphones below by hits other than their loudest.
    std::vector<bool> byStandingHits ((size_t) n, false);
    const auto markCloseByStandingHits = [&f, &byStandingHits] (int t, const char* why)
    {
        f.closeMic[(size_t) t] = true;
        byStandingHits[(size_t) t] = true;
        f.logTreeLineOnce ("   own hits: '" + f.nameOf (t) + "' is a close microphone: " + why);
    };

    // A track whose loudest hits give no sure lag against a track (a tom's
    // ringing body, mixed with the snare and kick it hears at every beat)
    // is measured there on its hits that stand above all else it hears,
    // where those give a sure lag. Where every track that hears them surely
    // hears them half a millisecond later at least, they are its own
    // instrument and it is a close microphone measured on them. Unlike a
    // track whose loudest hits are another instrument's, its pairs measured
    // on what both hear loudest may still be its own instrument. A track
    // with a second microphone of its own instrument beside it (a kick in
    // beside its kick out) is not moved alone: the pair of one source is the
    // surest measurement there is, and moving one of its tracks would tear
    // it apart. Such a pair follows nearly everything (similarity 0.8 at
    // least) at the lag at which the other hears the track's own hits (its
    // hits that stand out, else its loudest where those give the same lag);
    // a tom microphone that follows the snare top as closely follows it at
    // the snare's lag, not at its tom's.
    // Whether track t's loudest hits give no track a lag at all, standing
    // nowhere far enough above its floor in any band (kick out's boom,
    // ringing on between its hits), though as a whole they stand about as
    // high above it as close microphone c's own do above c's: a second
    // microphone of c's instrument (a hi-hat microphone's loudest hits, the
    // snare it hears beside it, stand some 14 dB less high than at snare
    // top: bleed).
    const auto secondWhoseLoudestGiveNoLag = [&f, n] (int t, int c)
    {
        double overFloorDb = 0.0;
        for (int u = 0; u < n; ++u)
        {
            const auto& side = f.ownHits[(size_t) t * (size_t) n + (size_t) u].onFirst;
            if (u != t && side.valid != 0)
                return false;
            if (u != t && side.hits > 0)
                overFloorDb = std::max (overFloorDb, side.prominenceDb);
        }
        return c >= 0 && overFloorDb > 0.0 && loudestHitsOverFloorDb (f.ownHits, n, c) - overFloorDb < bleedOfAnotherInstrumentDb;
    };
    const auto hasOneSourcePartner = [&f, n, &loudestOf, &secondWhoseLoudestGiveNoLag] (int t)
    {
        if (!f.cellsComplete())
            return false;
        for (int u = 0; u < n; ++u)
        {
            const auto shared = f.pair (t, u);
            if (u == t || shared.frames <= 0 || shared.similarity < 0.8)
                continue;
            // A pair whose full measurement gave way to the coarse one is
            // none: a full result that the own hits back stays, and the
            // coarse correlation runs as high for two microphones of
            // different drums at the lag at which one hears the other's
            // drum loudest (a tom microphone and the snare top, 0.83).
            if (hitsOf (f.earlierOwnHits[(size_t) t * (size_t) n + (size_t) u]) > 0)
                continue;
            // A second microphone that is no close microphone of its own and
            // whose loudest hits are t's instrument hangs on t whatever t's
            // link (kick out on kick in): moving t moves it too. So does one
            // whose loudest hits give no track a lag at all.
            if (!f.closeMic[(size_t) u] && (loudestOf[(size_t) u] == t || secondWhoseLoudestGiveNoLag (u, t)))
                continue;
            const auto& own = ownHitsThatStandOut (f, t, u);
            if (ownHitLagSure (own) && std::abs (own.lag - shared.lag) <= 1.0)
                return true;
        }
        return false;
    };
    for (int t = 0; t < n; ++t)
    {
        if (loudestOf[(size_t) t] >= 0 || f.closeByLatestHits[(size_t) t] || hasOneSourcePartner (t))
            continue;
        const auto kept = f.ownHits;
        const bool any = takeLatestHits (f, t, taken,
                                         [&kept, t, n] (int u, const OwnHitSide& latest)
                                         {
                                             return latest.standsOut != 0 && ownHitLagSure (latest)
                                                    && !ownHitLagSure (kept[(size_t) t * (size_t) n + (size_t) u].onFirst);
                                         });
        // Where one track alone gives a sure lag on any of its hits, that
        // track hearing them later is enough: a tom's pairs with the other
        // close microphones may hold no measurement of its hits at all (they
        // were measured by their correlation alone) while the overhead hears
        // its hits that stand out surely and later. Where another track gives
        // a sure lag on other hits of it, those were not heard as its own
        // and two tracks must hear these (a bass DI's stand-out plucks, which
        // the overhead follows around 12 kHz among the kit's cymbals, the
        // wrong way round, while a tambourine microphone hears others of its
        // hits surely).
        const int enough = tracksSureOnItsHits (f, kept, t) == 1 ? 1 : 2;
        if (any && firstToHearItsHits (f, t, halfMillisecond (objects[(size_t) t]), &taken, -1, enough))
        {
            markCloseByStandingHits (t, "it is measured on its hits that stand above all else it hears, which it hears first by "
                                        "half a millisecond at least");
            continue;
        }
        f.ownHits = kept;
    }

    const auto secondMicrophoneWhoseLoudestGiveNoLag = [&f, &secondWhoseLoudestGiveNoLag] (int t, double margin)
    {
        const int c = secondMicrophoneOfAClose (f, t, margin);
        return secondWhoseLoudestGiveNoLag (t, c) && secondMicrophoneHearingNothingBeforeIt (f, t, margin, c);
    };
    // A cymbal's microphone may hear its loudest hits nowhere surely (the
    // wash, the kick's boom under it) while its attacks, found up high where
    // they stand above the wash, give sure lags: where every track hears
    // those later, it is the first to hear them, and a close microphone
    // measured on them.
    for (int t = 0; t < n; ++t)
    {
        // A second microphone of a close microphone's instrument whose
        // loudest hits give no track a lag at all (kick out beside kick in)
        // hears the cymbals up high over its drum's boom: those hits are not
        // its own.
        const double margin = halfMillisecond (objects[(size_t) t]);
        if (f.closeMic[(size_t) t] || loudestOf[(size_t) t] >= 0 || hasOneSourcePartner (t)
            || secondMicrophoneWhoseLoudestGiveNoLag (t, margin)
            || !firstToHearItsLatestHitsAlone (f, t, margin, taken))
            continue;
        markCloseByStandingHits (t, "its loudest hits give no sure lag; it is measured on the hits the other tracks hear latest, "
                                    "which it hears first by half a millisecond at least");
    }

    // A close microphone found on its hits that stand out (a snare top whose
    // loudest hits give no sure lag) names the instrument of another track's
    // loudest hits only now: a hi-hat microphone that hears that snare
    // loudest is judged on its latest hits then, as above.
    if (std::find (byStandingHits.begin(), byStandingHits.end(), true) != byStandingHits.end())
        for (int t = 0; t < n; ++t)
        {
            if (f.closeMic[(size_t) t] || loudestOf[(size_t) t] >= 0)
                continue;
            loudestOf[(size_t) t] = closeMicOfOwnInstrument (f, t, everyTrack, -1, -1, false);
            if (loudestOf[(size_t) t] < 0)
                continue;
            namedOf[(size_t) t] = closeMicOfOwnInstrument (f, t, everyTrack, -1, -1, true);
            judgeOnLatestHits (t);
        }

    // A cymbal's microphone (a hi-hat's) hears the drums beside it loudest
    // in the full band: its loudest hits are a snare's bleed, or no lag at
    // all where several drums share them, and the snare top or the kick
    // microphones hear little of the cymbal under their own drum. Up high
    // its own hits stand above all else it hears, and its hits found there
    // give a track that hears them a sure lag on those frequencies. Where
    // every such lag is half a millisecond later at least, and every other
    // track that hears its hits surely either hears them later too or is
    // the close microphone of the instrument those hits are, it is a close
    // microphone measured on them. Its loudest hits must give no sure lag
    // but with such a close microphone: an overhead's crash, up high,
    // reaches the other overhead later, but its loudest hits, the snare,
    // give that one the snare's arrival surely, and it is aligned by that.
    // A DI is the source of its pair with its amplifier's microphone: found
    // first, it makes that microphone a second microphone of it.
    for (const int t : directInputsBeforeTheirAmplifiers (f))
    {
        // A second microphone of a close microphone's instrument (kick out
        // beside kick in, a full pair of one source) hears the cymbals up
        // high over the boom of its drum, which gives no sure lag: those
        // hits are not its own.
        if (f.closeMic[(size_t) t] || hasOneSourcePartner (t))
            continue;
        // The pair's correlation must follow that microphone's own
        // instrument: lie near where t hears its hits surely (kick out hears
        // kick in's beater some 12 samples off the boom its correlation
        // rests on). A bass DI correlates with a hi-hat microphone 0.86 at
        // lag zero, where no sound travels, while its plucks reach that
        // microphone 464 samples later: they share no source. Where that
        // microphone's own hits reach t surely at the lag of their
        // correlation, the pair follows its instrument, and a little less of
        // everything is enough: a kick's outer microphone, out in the room,
        // follows kick in 0.78 in some kits.
        const double margin = halfMillisecond (objects[(size_t) t]);
        if (secondMicrophoneOfAClose (f, t, margin) >= 0)
            continue;
        const auto kept = f.ownHits;
        bool loudestSureElsewhere = false, secondMicrophone = false;
        for (int u = 0; u < n; ++u)
        {
            const auto& loudest = kept[(size_t) t * (size_t) n + (size_t) u].onFirst;
            if (u == t || loudest.valid == 0)
                continue;
            const bool othersOwn = heardAsItsOwnInstrument (f, t, u, loudest);
            if (ownHitLagSure (loudest) && !othersOwn)
                loudestSureElsewhere = true;
            // Loudest hits that are a close microphone's instrument and stand
            // about as far above the floor as they do there are a second
            // microphone's of it (a snare bottom, whose hits up high are the
            // hi-hat above it), not its bleed.
            if (othersOwn && loudestHitsOverFloorDb (kept, n, u) - loudestHitsOverFloorDb (kept, n, t) < bleedOfAnotherInstrumentDb)
                secondMicrophone = true;
        }
        if (loudestSureElsewhere || secondMicrophone)
            continue;
        const bool any = takeLatestHits (
            f, t, taken, [] (int, const OwnHitSide& latest) { return sureUpHigh (latest); });
        if (any && firstToHearItsHits (f, t, margin, &taken, -1, 1, true))
        {
            f.closeMic[(size_t) t] = true;
            f.closeByLatestHits[(size_t) t] = true;
            f.loudestHitsOf[(size_t) t] = namedOf[(size_t) t];
            const auto line = "   own hits: '" + f.nameOf (t)
                              + "' is a close microphone: its hits found up high, where they stand above all else it hears, are "
                                "heard later by every track that hears them surely, but for the close microphones of the instrument "
                                "they are";
            f.logTreeLineOnce (line);
            continue;
        }
        f.ownHits = kept;
    }

    // A close microphone's loudest hits may give no sure lag against a
    // track (a ride's wash, whose peak barely stands above its neighbours),
    // while its hits that the track hears latest give one surely within two
    // samples of it: both are its own instrument there, and the sure one
    // measures the pair. Where its loudest are sure only as a ringing body
    // (attackClearerNearby), its hits that stand out measure the pair too;
    // that holds for a close microphone found on those hits as well (a tom
    // whose ringing body is sure against the reference only, its stick
    // standing above all else it hears), whose other pairs were put on them
    // already. Where its loudest rest on a boom whose top is unsure (a kick
    // in beside its kick out, which keeps it from being measured on its hits
    // that stand out alone), its hits that stand out and are sure lie within
    // a quarter cycle of the boom's frequency: the floor's reflection and the
    // room move the boom's top by that much.
    for (int t = 0; t < n; ++t)
    {
        if (!f.closeMic[(size_t) t] || loudestOf[(size_t) t] >= 0 || f.closeByLatestHits[(size_t) t])
            continue;
        const bool onStandingHits = byStandingHits[(size_t) t];
        const auto loudest = f.ownHits;
        const double rate = rateOfObjects (objects[(size_t) t]);
        takeLatestHits (f, t, taken,
                        [&loudest, onStandingHits, t, n, rate] (int u, const OwnHitSide& latest)
                        {
                            const auto& own = loudest[(size_t) t * (size_t) n + (size_t) u].onFirst;
                            if (own.valid == 0 || !ownHitLagSure (latest))
                                return false;
                            if (!onStandingHits && !ownHitLagSure (own) && latest.standsOut != 0
                                && std::abs (latest.lag - own.lag) <= withinBoomOf (own, rate))
                                return true;
                            if (std::abs (latest.lag - own.lag) > 2.0)
                                return false;
                            return (!onStandingHits && !ownHitLagSure (own)) || attackClearerNearby (own, latest);
                        });
    }

    for (int t = 0; t < n; ++t)
        if (f.closeMic[(size_t) t] && loudestOf[(size_t) t] < 0 && !f.closeByLatestHits[(size_t) t] && !byStandingHits[(size_t) t])
        {
            const auto line = "   own hits: '" + f.nameOf (t) + "' is a close microphone ("
                              + (firstToHear[(size_t) t]
                                     ? juce::String ("the first to hear its hits: every other track that hears them surely hears them "
                                                     "at least ")
                                           + (farAboveFloor[(size_t) t] ? "half a millisecond" : "1 ms") + " later)"
                                     : juce::String ("its hits stand far above its floor, another track hears them later and weaker)"));
            f.logTreeLineOnce (line);
        }

    putPairsOfOneDrumOnItsHits (f, objects);
}

int closeMicOfOwnInstrument (const RegroupFrame& f, int m, const std::vector<std::int32_t>& members, int excluded, int reference,
                             bool followsMuch)
{
    const int n = f.trackCount;
    if (m < 0 || m >= n || f.ownHits.size() != (size_t) n * (size_t) n || f.closeMic.size() != (size_t) n)
        return -1;
    int best = -1;
    double bestMismatch = 0.0;
    bool bestOneSource = false;
    for (const int c : members)
    {
        if (c == m || c == excluded || c < 0 || c >= n || !f.closeMic[(size_t) c])
            continue;
        const auto& pair = f.ownHits[(size_t) c * (size_t) n + (size_t) m];
        const auto& close = pair.onFirst; // m against c, on c's hits
        // c against m, on m's hits. Where m's loudest hits give no sure lag
        // with c, its hits heard latest that stand above all else it hears
        // stand in for them: a snare bottom's loudest hits may be the kick's
        // boom, around 50 Hz, where a lag is known to a quarter of a cycle
        // only and any other microphone's lag seems to mirror it, while its
        // hits that stand out are the snare's, mirroring snare top's within
        // a sample. Hits heard latest that do not stand out may be any
        // instrument's (a kick out's, against kick in, a cymbal's).
        const auto& latestOwn =
            f.latestHits.size() == f.ownHits.size() ? f.latestHits[(size_t) c * (size_t) n + (size_t) m].onSecond : pair.onSecond;
        const auto& own = !ownHitLagSure (pair.onSecond) && latestOwn.valid != 0 && latestOwn.standsOut != 0 ? latestOwn : pair.onSecond;
        // c is a close microphone against some track already; m need only
        // hear c's hits later. A second close microphone of the same
        // instrument (kick out beside kick in) hears them almost as clearly
        // as c does, and the checks below ask m's own hits to be c's
        // instrument, standing out less at m than at c.
        if (close.valid == 0 || close.prominenceDb < 20.0 || close.lag < 0.5 || !ownHitLagSure (close))
            continue;
        // m's own hits must be c's instrument: they stand far above m's
        // floor, c hears them earlier by about the lag c's own hits give
        // (m's measurement may rest on few frequencies, such as a kick's
        // boom outside its front head, so only roughly), with the same
        // polarity, and they stand out less at m than c's hits do at c.
        if (own.valid == 0 || own.hits < 4 || own.prominenceDb < 20.0 || own.prominenceDb >= close.prominenceDb
            || signOf (own.polarity) != signOf (close.polarity))
            continue;
        // ... and, for m to be measured through c, c must follow a good
        // share of what it holds around them: a microphone that hears
        // another's loudest hits follows them with most of its power. A DI
        // follows little of a hi-hat's hits (only the amplifier's bleed
        // around them, at the mirror of its own lag): they are not the
        // guitar, though not the hi-hat's own instrument either.
        if (followsMuch && own.heardDb < heardByTrackDb)
            continue;
        const double ratio = -own.lag / close.lag;
        if (ratio < 0.5 || ratio > 1.5)
            continue;
        // Within m's hit windows c hears its own instrument loudest, so m's
        // measurement with c shows c's instrument even where m's hits are
        // another (a hi-hat's hits with the snare top). Where m's own hits
        // give the reference surely and that link is not doubted, they must
        // reach it the way c's instrument does: c's lag to the reference
        // less its lag to m.
        if (excluded < 0 && reference >= 0 && reference < n && reference != m && reference != c)
        {
            const auto& mToReference = f.ownHits[(size_t) m * (size_t) n + (size_t) reference].onFirst;
            const auto& cToReference = f.ownHits[(size_t) c * (size_t) n + (size_t) reference].onFirst;
            if (ownHitLagSure (mToReference) && ownHitLagSure (cToReference)
                && std::abs (mToReference.lag - (cToReference.lag - close.lag)) > 2.0)
                continue;
        }
        // Where m's link was doubted as the bleed of the excluded
        // microphone's instrument, a second microphone of that instrument
        // (snare bottom beside snare top) would give m the same bleed
        // again: a path through c to the reference that lands on the
        // doubted link (within a sample) is not m's own instrument.
        if (excluded >= 0 && reference >= 0 && reference < n && reference != m && reference != c)
        {
            double doubted = 0.0, throughC = 0.0;
            std::int32_t doubtedPolarity = 1, cPolarity = 1;
            if (f.ownHitLink (reference, m, doubted, doubtedPolarity) && f.ownHitLink (reference, c, throughC, cPolarity)
                && std::abs (throughC + close.lag - doubted) <= 1.0 && cPolarity * signOf (close.polarity) == doubtedPolarity)
                continue;
        }
        // A microphone of the same instrument beside m follows nearly
        // everything m holds, at the lag at which m hears c's hits (kick in
        // with kick out): that instrument is m's own, even where another
        // close microphone's lags with m mirror each other more closely (a
        // tom microphone over the kick, against kick out's rough lag on its
        // boom alone).
        const bool oneSource = f.cellsComplete() && f.pair (c, m).frames > 0 && f.pair (c, m).similarity >= 0.8
                               && std::abs (f.pair (c, m).lag - close.lag) <= 1.0;
        const double mismatch = std::abs (own.lag + close.lag);
        if (best < 0 || (oneSource && !bestOneSource) || (oneSource == bestOneSource && mismatch < bestMismatch))
        {
            best = c;
            bestMismatch = mismatch;
            bestOneSource = oneSource;
        }
    }
    return best;
}

namespace
{
/** Whether m and close microphone c are two microphones of one source: a
    full pair of one source at `lag`, the lag at which m hears c's hits, and
    no other close microphone of members that m follows more closely. */
bool followsAsItsOwnSource (const RegroupFrame& f, int c, int m, double lag, const std::vector<std::int32_t>& members)
{
    const int n = f.trackCount;
    if (!f.fullPairOfOneSource (c, m, lag))
        return false;
    const double similarity = f.pair (c, m).similarity;
    for (const int other : members)
        if (other != c && other != m && other >= 0 && other < n && f.closeMic[(size_t) other] && f.pair (other, m).frames > 0
            && f.pair (other, m).similarity > similarity)
            return false;
    return true;
}
} // namespace

int ownHitLinkIsBleedOf (const RegroupFrame& f, int r, int m, const std::vector<std::int32_t>& members)
{
    const int n = f.trackCount;
    double delay = 0.0;
    std::int32_t polarity = 1;
    if (r < 0 || r >= n || m < 0 || m >= n || f.closeMic.size() != (size_t) n || !f.ownHitLink (r, m, delay, polarity))
        return -1;
    for (const int c : members)
    {
        if (c == m || c == r || c < 0 || c >= n || !f.closeMic[(size_t) c])
            continue;
        const auto& towardsR = f.ownHits[(size_t) c * (size_t) n + (size_t) r];
        const auto& towardsM = f.ownHits[(size_t) c * (size_t) n + (size_t) m];
        if (!heardLaterAndWeaker (towardsR.onFirst, towardsR.onSecond) || !ownHitLagSure (towardsR.onFirst)
            || !heardLaterAndWeaker (towardsM.onFirst, towardsM.onSecond) || !ownHitLagSure (towardsM.onFirst))
            continue;
        // Two microphones of one source (a DI and its amplifier): their pair
        // follows nearly everything at the lag at which m hears c's hits,
        // and m follows no other close microphone as closely, so c's
        // instrument is m's own, not its bleed. (Kick out follows the snare
        // top's snare almost as closely, 0.80, but kick in's kick more,
        // 0.92.) Not where that pair's full measurement gave way to a coarse
        // one, whose correlation runs as high for two drums' microphones at
        // the lag at which one hears the other's drum loudest.
        if (followsAsItsOwnSource (f, c, m, towardsM.onFirst.lag, members))
            continue;
        // c's instrument reaches m and r these many samples after c.
        const double bleed = towardsM.onFirst.lag - towardsR.onFirst.lag;
        const int bleedPolarity = signOf (towardsM.onFirst.polarity) * signOf (towardsR.onFirst.polarity);
        if (std::abs (bleed - delay) <= 1.0 && bleedPolarity == polarity)
            return c;
    }
    return -1;
}

bool linkByOwnHits (RegroupFrame& f, int r, int t, RobustResult& pair)
{
    double delay = 0.0;
    std::int32_t polarity = 1;
    if (!f.closeMicOwnHitLink (r, t, delay, polarity))
        return false;
    if (auto* state = f.stateOf (t))
    {
        state->linkedByOwnHits = true;
        const int loudest = (size_t) t < f.loudestHitsOf.size() ? f.loudestHitsOf[(size_t) t] : -1;
        state->loudestHitsInstrumentOf = loudest >= 0 ? f.nameOf (loudest) : juce::String();
    }
    if (std::abs (delay - pair.lag) <= 0.25 && signOf (pair.polarity) == polarity)
        return false;
    const auto line = "   own hits: '" + f.nameOf (t) + "' linked to '" + f.nameOf (r) + "' by its own instrument: delay "
                      + juce::String (delay, 3) + " pol " + juce::String (polarity) + " (correlation " + juce::String (pair.lag, 3)
                      + " pol " + juce::String (signOf (pair.polarity)) + ")";
    f.logTreeLineOnce (line);
    pair.lag = delay;
    pair.polarity = polarity;
    return true;
}

} // namespace kvn
