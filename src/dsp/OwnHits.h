#pragma once

#include "dsp/Biquad.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvn
{

/** A pair measured on the hits of one of its two signals alone: windows that
    start at that signal's loudest attacks, each frequency weighted by how far
    those hits stand above the signal's own between-hits level there. On a
    close microphone this is its own instrument's arrival at the other
    microphone, whatever else the other one hears louder.

    Fixed layout (the document archive keeps it as its raw image); every
    padding byte is zero. */
struct OwnHitSide
{
    std::uint8_t valid = 0; ///< enough hits were measured for a lag
    /** Measured on the hits of one lag that stand above those of every
        other lag at this signal (set only on the hits heard latest). */
    std::uint8_t standsOut = 0;
    /** Those hits, measured one by one, give this lag nearly all: of the
        hits at least as loud, three in four (on the loudest hits, those
        that give their lag within two samples; on the hits heard latest,
        set only where standsOut). */
    std::uint8_t hitsAgree = 0;
    /** A cycle of the other sign beside the peak (within three samples)
        stands as high as the peak: the lag rests on high frequencies close
        together, whose cycles the hits do not tell apart, and neither its
        polarity nor its lag is sure (records older than this flag read 0). */
    std::uint8_t nextCycleAsHigh = 0;
    std::int32_t hits = 0;     ///< hit windows behind the lag
    std::int32_t polarity = 1; ///< of the other signal against this one
    /** The chosen peak over the best one outside the lobe that a perfect
        delay gives with the same weights (0 where not measured): on a
        tonal instrument the neighbouring cycles stand almost as high as the
        peak, and this says whether anything else competes. */
    float lobeRatio = 0.0f;
    double lag = 0.0;          ///< the other signal against this one, samples, positive when it is later
    double peakRatio = 0.0;    ///< the chosen peak over the best one more than 3 samples away
    double prominenceDb = 0.0; ///< median of the hits' level over the signal's own floor between hits
    double heardDb = 0.0;      ///< power of the other signal that follows the hits against all it holds there
    double weightedHz = 0.0;   ///< centre of the frequencies the hits decided on
};

static_assert (sizeof (OwnHitSide) == 56);

/** A pair (a, b) measured on a's hits (b against a) and on b's hits (a
    against b). */
struct OwnHitPair
{
    OwnHitSide onFirst;
    OwnHitSide onSecond;

    /** The same measurement for the pair (b, a). */
    OwnHitPair mirrored() const { return { onSecond, onFirst }; }
};

static_assert (sizeof (OwnHitPair) == 112);

/** Whether one side marks its signal as a close microphone against the
    other: its hits stand far above its own floor, the other signal hears
    them later, and weaker (they stand clearly less above the other signal's
    floor than the other's own hits do there: a far microphone hears every
    instrument). */
bool heardLaterAndWeaker (const OwnHitSide& side, const OwnHitSide& otherSide);

/** Whether a side's lag can decide a link on its own. */
bool ownHitLagSure (const OwnHitSide& side);

/** The hits of one signal that the other signal hears at one lag (within
    two samples) and at about one level, within one analysis window or over
    a pair's windows. */
struct OwnHitCluster
{
    double lag = 0.0; ///< the hits' mean lag of the other signal, samples
    std::int32_t hits = 0;
    std::vector<std::complex<double>> cross; ///< conj (hit) x other, per bin
    std::vector<double> hitPower;            ///< |hit|^2 per bin
    std::vector<double> otherPower;          ///< |other|^2 per bin, scaled to the hit window
    /** |just before each hit|^2 per bin, scaled to the hit window (hits
        found in the high band only: their floor is what the signal holds
        just before each of them). */
    std::vector<double> floorPower;
    std::vector<double> prominenceDb; ///< each hit's level over its window's floor
    std::vector<double> levelDb;      ///< each hit's block level
};

/** The hits of one signal within one analysis window, with the other
    signal in the same places. */
struct OwnHitWindowSums
{
    std::vector<std::complex<double>> cross; ///< conj (hit) x other, per bin
    std::vector<double> hitPower;            ///< |hit|^2 per bin
    std::vector<double> otherPower;          ///< |other|^2 per bin, scaled to the hit window
    std::vector<double> floorPower;          ///< |between hits|^2 per bin
    std::int32_t hits = 0;
    std::int32_t floorSegments = 0;
    double loudestHitDb = -200.0; ///< block level of the window's loudest hit
    double prominenceDb = 0.0;    ///< that hit over the window's floor
    /** The window's hits (weaker ones too) sorted by the lag at which the
        other signal hears each. */
    std::vector<OwnHitCluster> clusters;
    /** The hits found in the high band alone (where a cymbal's attack
        stands above its own wash while another instrument's bleed is the
        loudest in the full band), sorted by lag the same way. */
    std::vector<OwnHitCluster> highClusters;
    /** The hits of the full band whose lag the window's floor does not tell,
        measured on their attack (from 1 kHz, against what sounds just
        before each), sorted by lag the same way: a tom played in a few
        fills rings far above its floor in its low band alone, where its
        cycles stand alike. */
    std::vector<OwnHitCluster> attackClusters;
    /** The level of every hit of the full band the sort by lag took, whether
        it gave a lag or not. */
    std::vector<double> sortedLevelsDb;
};

/** Both sides of one analysis window. */
struct OwnHitWindow
{
    OwnHitWindowSums onFirst, onSecond;
};

/** One attack of a signal found on its block levels. */
struct OwnHit
{
    std::size_t start = 0; ///< first sample of the block the hit rises in
    double levelDb = 0.0;  ///< the block level at its top
    std::size_t end = 0;   ///< where its decay has fallen 20 dB, samples
};

/** What the hits of one signal of a window are found on, from that signal
    alone: its level per block of 256 samples (mean square), in full and
    above 4 kHz, and the hits found on them. Empty for a window too short to
    measure hits on; the high band also empty at a rate <= 0. */
struct OwnHitLevels
{
    std::vector<double> full;
    std::vector<double> high;
    /** The level that a fifth of the blocks stay below, in full and above
        4 kHz (mean square): the floor the hits must stand above. */
    double floor = 0.0, highFloor = 0.0;
    /** The hits of the full band one per 24 blocks (the window's sums and
        its floor), one per hit window (the sort by lag), and those of the
        high band; each the loudest first. */
    std::vector<OwnHit> hits, strokes, highHits;
    /** What the signal holds between its hits, per bin of the hit transform
        (empty without hits), and the frames summed into it. */
    std::vector<double> floorPower;
    std::int32_t floorSegments = 0;
    /** What sounds just before each hit that the sorts of the pair's hits by
        lag take (of the full band and of the high band), per bin of the hit
        transform scaled to the hit window, by the first sample of the block
        the hit rises in, ascending: from the signal alone, so that every
        pair the window is in reads it instead of transforming it again. At
        most 32 hits, 32 KiB each. */
    std::vector<std::pair<std::size_t, std::vector<double>>> beforeHits;

    /** What sounds just before the hit that rises at `start`, or null. */
    const std::vector<double>* beforeHit (std::size_t start) const;
};

/** The levels of `n` samples of a signal. `highLevels`, when given and of
    n / ownHitBlock values, is its level above 4 kHz as the window measures
    it (the mean square per block of the signal through two
    ownHitHighPass biquads in cascade), measured alongside another filter:
    the result is the same. Any thread; allocates. */
OwnHitLevels measureOwnHitLevels (const float* signal, std::size_t n, double sampleRate, const std::vector<double>* highLevels = nullptr);

/** The samples of a block of the levels the hits are found on. */
constexpr std::size_t ownHitBlock = 256;

/** The high-pass (24 dB per octave in cascade of two) of the levels above
    4 kHz that the hits are also found on. */
Biquad ownHitHighPass (double sampleRate);

/** Finds the hits of x and of y within one window (n samples) and sums
    their spectra. `levelsX` and `levelsY`, when given and of n samples,
    are the signals' levels as measureOwnHitLevels gives them (the result is
    the same). Any thread; allocates. */
OwnHitWindow measureOwnHitWindow (const float* x, const float* y, std::size_t n, double sampleRate, const OwnHitLevels* levelsX = nullptr,
                                  const OwnHitLevels* levelsY = nullptr);

/** The windows of one pair, added in measuring order, and their result. */
class OwnHitAccumulator
{
public:
    /** Keeps one window. */
    void add (OwnHitWindow window);

    /** The pair measured on each side's loudest hits; maxLagSamples bounds
        the search either way. Where the two signals are microphones of one
        source (ofOneSource: they follow nearly everything either holds, as
        kick in and kick out do), a side whose sum rests on a boom whose top
        the room moves, while its hits one by one give one lag on the floor
        and on their attack alike, is measured on their attack: the other
        microphone hears the source's attack as clearly, where a far one
        hears the cymbals louder there. */
    OwnHitPair finish (double sampleRate, double maxLagSamples, bool ofOneSource = false) const;

    /** The pair measured on the hits of each side that the other signal
        hears latest (of the lags that enough hits share). The instrument
        nearest a microphone reaches every other microphone latest against
        it: where a microphone's loudest hits are another instrument's (a
        hi-hat microphone hears the snare loudest), these hits are its own.
        A side is empty where its loudest hits already give that lag (within
        two samples) surely or no lag is shared by enough hits. The hits found in
        the high band take part where they give a later lag than all the
        others (a ride heard in its own sections only, under the snare), and
        where they give the latest hits' lag while the sum of those over the
        full band gives another (a hi-hat's hits, some on the kick's boom).
        So do the hits measured on their attack, where with the hits of their
        lag they are a small share of all, stand out above every other lag
        and hit, and are heard later than every lag enough hits share (a
        tom's few strokes in a fill); fewer than four of them leave the side
        empty, since they say the latest of those lags is not this signal's
        own instrument. Where they give the lag of the hits that stand out
        and are heard latest, and their attack is sure of it, the side rests
        on their attack. Three hits of one lag that the floor told stand out
        with the hits of that lag their attack placed, where together they
        are a small share of all (a quarter at most: a tom's few strokes, of
        which the floor tells some); fewer than three that their attack
        placed are measured with those the floor told of their lag. */
    OwnHitPair finishLatest (double sampleRate, double maxLagSamples) const;

private:
    std::vector<OwnHitWindow> windows;
    /** Each side's clusters over the windows added so far, at most a dozen. */
    std::vector<OwnHitCluster> clustersOnFirst, clustersOnSecond;
    /** The same of the hits found in the high band, and of those measured on their attack. */
    std::vector<OwnHitCluster> highClustersOnFirst, highClustersOnSecond;
    std::vector<OwnHitCluster> attackClustersOnFirst, attackClustersOnSecond;
};

} // namespace kvn
