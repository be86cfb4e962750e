#include "dsp/OwnHits.h"

#include "dsp/Biquad.h"
#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <optional>

namespace kvn
{
namespace
{
constexpr std::size_t fftSize = 8192;
constexpr std::size_t bins = fftSize / 2 + 1;
constexpr std::size_t block = ownHitBlock;
/** A hit's segment starts this far before the block it rises in; its
    window covers hitLength samples from hitOffset within the segment. */
constexpr std::size_t lead = 2048;
constexpr std::size_t hitOffset = lead - 256;
constexpr std::size_t hitLength = 4096;
constexpr std::size_t taper = 64;
constexpr int hitsPerWindow = 8;
/** Hits kept within this range below the window's loudest, dB. */
constexpr double hitRangeDb = 12.0;
/** Hits within this range below the window's loudest are kept out of its floor, dB. */
constexpr double floorRangeDb = 12.0;
/** How long a hit and its decay keep the floor away at most, samples. */
constexpr std::size_t decayLength = 3 * hitLength;
/** Windows kept within this range below the loudest hit of the pair, dB. */
constexpr double windowRangeDb = 15.0;
/** The hits sorted by lag: at most this many per window, within this range
    below the window's loudest, dB. */
constexpr int sortedHitsPerWindow = 16;
constexpr double sortedRangeDb = 24.0;
/** Hits within this many samples of one lag share it. */
constexpr double clusterWidth = 2.0;
constexpr std::size_t maxClusters = 12;
/** Hits of nearly one lag whose levels fall this far apart, at lags at
    least this far apart, are two instruments' (dB, samples). */
constexpr double levelGapDb = 6.0;
constexpr double apartLagSamples = 1.0;
/** A lag shared by fewer than a quarter of the hits counts when it has this
    many hits at least and their median level stands this far above that of
    every other such lag, dB. */
constexpr int minStandingHits = 4;
constexpr double standOutDb = 3.0;
/** The fraction of a sample of the loudest hits' lag is measured on the
    frequencies where the hits that give it stand this far above the floor,
    dB; the lag's choice, and the hits sorted by lag, on those where they
    stand 15 dB above it. */
constexpr double loudestFineFromDb = 6.0;
constexpr double farAboveFloorDb = 15.0;
/** A cycle of the other sign beside the peak stands as high as the peak
    where the peak stands less than this many times above it. */
constexpr double nextCycleRatio = 1.1;
/** Hits are also found above this frequency, Hz: a cymbal's attack stands
    above its own wash there, where the drums' bleed is weak. */
constexpr double highBandHz = 4000.0;
/** What a hit found in the high band is compared with: the three blocks
    before it rose, samples. */
constexpr std::size_t preHitLength = 3 * block;
/** A lag of the high band's hits counts with this many hits at least. */
constexpr int minHighHits = 6;

/** Which frequencies a lag is measured on: from lowHz, each weighted by how
    far the hits stand above their floor there (nothing at startDb, fully
    at startDb + spanDb; its fraction of a sample from a threshold of its
    own, over the same span). The loudest hits stand far above a floor
    measured between them; a hit found in the high band stands less above
    what its own instrument left sounding just before it (a ride's wash), so
    it is measured where it was found, on less. */
struct BandWeights
{
    double lowHz = 25.0;
    double startDb = farAboveFloorDb;
    double spanDb = 15.0;

    double at (double hz, double standsDb) const { return fineAt (hz, standsDb, startDb); }

    double fineAt (double hz, double standsDb, double fromDb) const
    {
        if (hz < lowHz)
            return 0.0;
        return std::clamp ((standsDb - fromDb) / spanDb, 0.0, 1.0);
    }
};

constexpr BandWeights fullBand{};
constexpr BandWeights highBand{ highBandHz, 3.0, 9.0 };
/** A hit whose lag the window's floor does not tell (a tom's ringing, far
    above the floor in its low band alone, gives cycles that stand alike) is
    measured on its attack: from 1 kHz, where its stick stands above what
    sounds just before it. */
constexpr BandWeights attackBand{ 1000.0, 3.0, 9.0 };

/** A peak no higher than this over the best lag more than three samples
    away stands no higher than the cycles beside it. */
constexpr double cyclesAlikeRatio = 1.05;

double db (double power)
{
    return 10.0 * std::log10 (std::max (power, 1e-30));
}

/** The hit window over a segment: flat over the hit, short raised-cosine edges. */
const std::vector<double>& hitWindow()
{
    static const std::vector<double> w = []
    {
        std::vector<double> v (fftSize, 0.0);
        for (std::size_t i = 0; i < hitLength; ++i)
        {
            double g = 1.0;
            if (i < taper)
                g = 0.5 - 0.5 * std::cos (std::numbers::pi * (double) i / (double) taper);
            else if (i >= hitLength - taper)
                g = 0.5 - 0.5 * std::cos (std::numbers::pi * (double) (hitLength - 1 - i) / (double) taper);
            v[hitOffset + i] = g;
        }
        return v;
    }();
    return w;
}

/** The other signal's window over a segment: all of it, tapered at the ends. */
const std::vector<double>& broadWindow()
{
    static const std::vector<double> w = []
    {
        std::vector<double> v (fftSize, 1.0);
        constexpr std::size_t edge = 512;
        for (std::size_t i = 0; i < edge; ++i)
        {
            const double g = 0.5 - 0.5 * std::cos (std::numbers::pi * (double) i / (double) edge);
            v[i] = g;
            v[fftSize - 1 - i] = g;
        }
        return v;
    }();
    return w;
}

double energyOf (const std::vector<double>& w)
{
    double e = 0.0;
    for (const double v : w)
        e += v * v;
    return e;
}

/** Splits bin k of the joint transform of x + iy into the two spectra. The
    split leaves the transform's rounding of one signal in the other (some
    1e-16 of its amplitude): where the other is digital silence (a DI between
    notes) that residue follows the hit exactly, and weighted by phase alone
    it would say the other signal hears the hit at lag 0. A bin of a signal
    more than 200 dB below the segment's energy holds nothing. */
void splitJointSpectra (const std::vector<std::complex<double>>& z, std::size_t k, double energy, std::complex<double>& x,
                        std::complex<double>& y)
{
    splitTwoRealSpectra (z.data(), fftSize, k, x, y);
    const double nothing = 1e-20 * energy;
    if (std::norm (x) <= nothing)
        x = {};
    if (std::norm (y) <= nothing)
        y = {};
}

using Hit = OwnHit;

/** What one hit's joint transform gives, bin by bin: the cross spectrum
    conj (hit) x other, |hit|^2 and |other|^2 scaled to the hit window. */
struct HitSpectra
{
    std::vector<std::complex<double>> cross;
    std::vector<double> hitPower, otherPower;
};

/** Hits' spectra by the start of their segments, shared by the sums and
    sorts of one side that take them. */
using KnownSpectra = std::vector<std::pair<std::size_t, std::shared_ptr<const HitSpectra>>>;

/** The spectra of the hit whose segment starts at `start`: s through the hit
    window and o through the broad one in one transform. */
void hitSpectraOf (HitSpectra& out, std::vector<std::complex<double>>& z, const float* s, const float* o, std::size_t start)
{
    const auto& hw = hitWindow();
    const auto& bw = broadWindow();
    static const double otherScale = energyOf (hw) / energyOf (bw);
    // The sum of squares of both signals, summed alongside the products: its
    // chain of dependent adds runs under their work.
    double energy = 0.0;
    for (std::size_t i = 0; i < fftSize; ++i)
    {
        z[i] = { (double) s[start + i] * hw[i], (double) o[start + i] * bw[i] };
        energy += std::norm (z[i]);
    }
    fftInPlace (z, false);
    out.cross.resize (bins);
    out.hitPower.resize (bins);
    out.otherPower.resize (bins);
    for (std::size_t k = 0; k < bins; ++k)
    {
        std::complex<double> hx, ox;
        splitJointSpectra (z, k, energy, hx, ox);
        out.cross[k] = std::conj (hx) * ox;
        out.hitPower[k] = std::norm (hx);
        out.otherPower[k] = std::norm (ox) * otherScale;
    }
}

/** Block levels (mean square per block) of a signal. */
std::vector<double> blockLevels (const float* s, std::size_t n)
{
    std::vector<double> e (n / block, 0.0);
    for (std::size_t k = 0; k < e.size(); ++k)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < block; ++i)
        {
            const double v = s[k * block + i];
            sum += v * v;
        }
        e[k] = sum / (double) block;
    }
    return e;
}

/** Block levels of a signal above highBandHz (two cascaded high-pass
    biquads: 24 dB per octave below it). */
std::vector<double> highBandLevels (const float* s, std::size_t n, double sampleRate)
{
    auto first = ownHitHighPass (sampleRate), second = ownHitHighPass (sampleRate);
    std::vector<double> e (n / block, 0.0);
    for (std::size_t k = 0; k < e.size(); ++k)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < block; ++i)
        {
            const double v = second.process (first.process (s[k * block + i]));
            sum += v * v;
        }
        e[k] = sum / (double) block;
    }
    return e;
}

double percentile (std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    const auto at = (std::size_t) std::clamp (q * (double) (v.size() - 1), 0.0, (double) (v.size() - 1));
    std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t) at, v.end());
    return v[at];
}

/** Hits found for the sums of the loudest hits and for the floor follow
    each other by this many blocks at least (128 ms at 48 kHz). */
constexpr std::size_t hitSpacingBlocks = 24;
/** Hits sorted by lag follow each other by one hit window at least (85 ms
    at 48 kHz): every stroke of a fill is a hit of its own there. */
constexpr std::size_t strokeSpacingBlocks = hitLength / block;

/** The loudest attacks of a window: blocks that rise at least 6 dB over the
    three before and stand at least 12 dB over the window's floor, one per
    `refractory` blocks, the loudest first. */
std::vector<Hit> findHits (const std::vector<double>& e, double floor, std::size_t refractory = hitSpacingBlocks)
{
    std::vector<Hit> hits;
    std::size_t next = 3;
    for (std::size_t k = 3; k + 4 < e.size(); ++k)
    {
        if (k < next)
            continue;
        const double before = (e[k - 1] + e[k - 2] + e[k - 3]) / 3.0;
        if (e[k] < 4.0 * before || e[k] < 16.0 * floor || e[k] <= 0.0)
            continue;
        double peak = 0.0;
        for (std::size_t j = k; j < k + 4; ++j)
            peak = std::max (peak, e[j]);
        // The hit lasts until its level has fallen 20 dB, a hit window at
        // least and three at most.
        std::size_t last = k + hitLength / block;
        while (last < e.size() && last < k + decayLength / block && e[last] >= 0.01 * peak)
            ++last;
        hits.push_back ({ k * block, db (peak), last * block });
        next = k + refractory;
    }
    std::stable_sort (hits.begin(), hits.end(), [] (const Hit& p, const Hit& q) { return p.levelDb > q.levelDb; });
    return hits;
}

/** Whether bin k weighs in the lag of a hit at all. */
bool hitLagBin (std::size_t k, double sampleRate)
{
    const double f = (double) k * sampleRate / (double) fftSize;
    return !(k == 0 || f < 25.0 || f > std::min (16000.0, 0.45 * sampleRate));
}

/** The level of the floor per bin (dB) as a hit's lag weighs it. */
double floorDbAt (const std::vector<double>& floorPower, int floorSegments, std::size_t k)
{
    return db (floorPower[k] / (double) floorSegments + 1e-30);
}

/** The bins first to last that can weigh in a hit's lag on a band: those of
    hitLagBin from the band's low edge on (none where first > last). */
struct LagBins
{
    std::size_t first = 1, last = 0;
};

LagBins lagBinsOf (double sampleRate, const BandWeights& weights)
{
    LagBins range;
    bool found = false;
    for (std::size_t k = 0; k < bins; ++k)
    {
        // Below its low edge a band weighs nothing, whatever the levels.
        if (!hitLagBin (k, sampleRate) || (double) k * sampleRate / (double) fftSize < weights.lowHz)
            continue;
        if (!found)
            range.first = k;
        found = true;
        range.last = k;
    }
    return range;
}

/** The lag of the other signal on one hit, whole samples, where its peak
    stands clear (over the best one more than 3 samples away); weights keep
    the frequencies where the hit stands above the window's floor, of the
    bins `weighed` (lagBinsOf the weights). `floorDb`, when given, holds
    floorDbAt of every bin that weighs in. */
std::optional<std::pair<double, double>> hitLag (const std::vector<std::complex<double>>& cross, const std::vector<double>& hitPower,
                                                 const std::vector<double>& floorPower, int floorSegments,
                                                 const std::vector<double>* floorDb, double sampleRate, const BandWeights& weights,
                                                 const LagBins& weighed, std::ptrdiff_t reach, std::vector<std::complex<double>>& g,
                                                 std::vector<double>& r)
{
    // A bin where the hit stands surely below the weights' start (by far
    // more than the rounding of the levels in dB) weighs nothing, and one
    // where it stands surely above their top weighs fully: both are told
    // from the powers, without their logarithms.
    const double surelyBelow = std::pow (10.0, (weights.startDb - 0.01) / 10.0);
    const double surelyFull = std::pow (10.0, (weights.startDb + weights.spanDb + 0.01) / 10.0);
    const auto floorDbOf = [&] (std::size_t k) { return floorDb != nullptr ? (*floorDb)[k] : floorDbAt (floorPower, floorSegments, k); };
    bool any = false;
    std::fill (g.begin(), g.end(), std::complex<double>());
    for (std::size_t k = weighed.first; k <= weighed.last; ++k)
    {
        const double floorLevel = floorPower[k] / (double) floorSegments + 1e-30;
        const double hit = std::max (hitPower[k], 1e-30);
        if (hit <= floorLevel * surelyBelow)
            continue;
        const double f = (double) k * sampleRate / (double) fftSize;
        const double m = std::abs (cross[k]);
        if (m <= 0.0)
            continue;
        const bool fully = hit > floorLevel * surelyFull && f >= weights.lowHz;
        const double w = fully ? 1.0 : weights.at (f, db (hitPower[k]) - floorDbOf (k));
        if (w > 0.0)
        {
            // Each part times the scale, as the complex product by a real
            // number rounds them, written as two parts (the product's own
            // code went through memory, read back whole).
            const double scale = w / m;
            g[k] = { cross[k].real() * scale, cross[k].imag() * scale };
            any = true;
        }
    }
    if (!any)
        return std::nullopt;
    inverseFftRealOutput (g.data(), fftSize, r.data());
    const auto at = [&r] (std::ptrdiff_t l) { return std::abs (r[(std::size_t) (l >= 0 ? l : (std::ptrdiff_t) fftSize + l)]); };
    std::ptrdiff_t best = 0;
    for (std::ptrdiff_t l = -reach; l <= reach; ++l)
        if (at (l) > at (best))
            best = l;
    double other = 0.0;
    for (std::ptrdiff_t l = -reach; l <= reach; ++l)
        if (std::abs (l - best) > 3)
            other = std::max (other, at (l));
    if (at (best) <= 0.0)
        return std::nullopt;
    return std::pair<double, double>{ (double) best, other > 0.0 ? at (best) / other : 100.0 };
}

/** One hit of a window with the lag at which the other signal hears it. */
struct SortedHit
{
    double lag = 0.0;
    double prominenceDb = 0.0;
    double levelDb = 0.0;
    /** Its lag was measured on its attack (against what sounds just before it). */
    bool onAttack = false;
    std::shared_ptr<const HitSpectra> spectra;
    /** What sounds just before the hit, where its sort measures it. */
    const std::vector<double>* floorPower = nullptr;
};

/** Sums hits sorted by lag into clusters of one lag each (with what sounds
    just before each hit where `withFloor`). */
void clusterSorted (const std::vector<SortedHit>& sorted, std::vector<OwnHitCluster>& into, bool withFloor)
{
    const auto addCluster = [&into, &sorted, withFloor] (const std::vector<std::size_t>& members)
    {
        OwnHitCluster c;
        c.cross.assign (bins, {});
        c.hitPower.assign (bins, 0.0);
        c.otherPower.assign (bins, 0.0);
        if (withFloor)
            c.floorPower.assign (bins, 0.0);
        double lagSum = 0.0;
        for (const auto m : members)
        {
            const auto& one = sorted[m];
            const auto& spectra = *one.spectra;
            for (std::size_t k = 0; k < bins; ++k)
            {
                c.cross[k] += spectra.cross[k];
                c.hitPower[k] += spectra.hitPower[k];
                c.otherPower[k] += spectra.otherPower[k];
            }
            if (withFloor)
                for (std::size_t k = 0; k < bins; ++k)
                    c.floorPower[k] += (*one.floorPower)[k];
            lagSum += one.lag;
            c.prominenceDb.push_back (one.prominenceDb);
            c.levelDb.push_back (one.levelDb);
            ++c.hits;
        }
        c.lag = lagSum / (double) c.hits;
        into.push_back (std::move (c));
    };
    std::vector<std::size_t> members, louder;
    for (std::size_t i = 0; i < sorted.size();)
    {
        std::size_t j = i;
        members.clear();
        for (; j < sorted.size() && sorted[j].lag - sorted[i].lag <= clusterWidth; ++j)
            members.push_back (j);
        // Hits of nearly one lag can still be two instruments: a tom's own
        // hits and the snare's bleed in its microphone can reach the other
        // microphone within two samples of each other. One instrument's hits
        // stand at about one level; where the hits fall into two levels far
        // apart, each at a lag of its own, they are two clusters.
        std::stable_sort (members.begin(), members.end(),
                          [&sorted] (std::size_t p, std::size_t q) { return sorted[p].levelDb > sorted[q].levelDb; });
        std::size_t cut = 0;
        double widest = 0.0;
        for (std::size_t m = 1; m < members.size(); ++m)
        {
            const double gap = sorted[members[m - 1]].levelDb - sorted[members[m]].levelDb;
            if (gap > widest)
            {
                widest = gap;
                cut = m;
            }
        }
        bool split = false;
        if (widest >= levelGapDb)
        {
            double upper = 0.0, lower = 0.0;
            for (std::size_t m = 0; m < members.size(); ++m)
                (m < cut ? upper : lower) += sorted[members[m]].lag;
            upper /= (double) cut;
            lower /= (double) (members.size() - cut);
            split = std::abs (upper - lower) >= apartLagSamples;
        }
        if (split)
        {
            louder.assign (members.begin(), members.begin() + (std::ptrdiff_t) cut);
            members.erase (members.begin(), members.begin() + (std::ptrdiff_t) cut);
            addCluster (louder);
        }
        addCluster (members);
        i = j;
    }
}

/** The hits a sort by lag takes, in its order: the loudest first, at most
    sortedHitsPerWindow of those whose transform fits in the window, down to
    sortedRangeDb below `loudestDb`. */
std::vector<const Hit*> hitsToSort (const std::vector<Hit>& hits, double loudestDb, std::size_t n)
{
    std::vector<const Hit*> taken;
    for (const auto& h : hits)
    {
        if ((int) taken.size() >= sortedHitsPerWindow || h.levelDb < loudestDb - sortedRangeDb)
            break;
        if (h.start < lead || h.start - lead + fftSize > n)
            continue;
        taken.push_back (&h);
    }
    return taken;
}

/** What sounds just before a hit (the preHitLength samples before its block
    starts), seen through a Hann window and scaled to the hit window's energy
    so that levels compare bin by bin; `pre` is scratch of fftSize. */
void powerBeforeHit (const float* s, std::size_t hitStart, std::vector<std::complex<double>>& pre, std::vector<double>& out)
{
    static const std::vector<double> preWindow = []
    {
        std::vector<double> w (preHitLength);
        for (std::size_t i = 0; i < preHitLength; ++i)
            w[i] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * ((double) i + 0.5) / (double) preHitLength);
        return w;
    }();
    static const double preScale = energyOf (hitWindow()) / energyOf (preWindow);
    std::fill (pre.begin(), pre.end(), std::complex<double>());
    for (std::size_t i = 0; i < preHitLength; ++i)
        pre[i] = (double) s[hitStart - preHitLength + i] * preWindow[i];
    fftInPlace (pre, false);
    out.resize (bins);
    for (std::size_t k = 0; k < bins; ++k)
        out[k] = std::norm (pre[k]) * preScale;
}

/** The hits a sort by lag of one signal's high band takes, in its order. */
std::vector<const Hit*> highHitsToSort (const OwnHitLevels& levels, std::size_t n)
{
    return hitsToSort (levels.highHits, levels.highHits.empty() ? -200.0 : levels.highHits.front().levelDb, n);
}

/** Sorts the window's hits (the weaker ones too) by the lag at which o
    hears each, and sums the hits of each lag into a cluster of `into`.
    Hits found in the high band (`high`) are weighed against what s holds
    just before each of them, the others against the window's floor.
    `known` holds the spectra of hits of this side already transformed, by
    the start of their segments: those this sort takes are read from it
    instead of being transformed again, and those it transforms are added to
    `transformed` where given. Hits of the full band whose lag stands clear
    only on their attack go to `attackInto`, where given. What sounds just
    before each hit is taken from `levels` where it holds it. */
void sortHitsByLag (OwnHitWindowSums& sums, std::vector<OwnHitCluster>& into, const float* s, const float* o, std::size_t n,
                    const std::vector<Hit>& hits, double floorDb, double sampleRate, bool high, const KnownSpectra& known,
                    KnownSpectra* transformed, const OwnHitLevels& levels, std::vector<OwnHitCluster>* attackInto = nullptr)
{
    const auto reach = (std::ptrdiff_t) std::clamp (std::floor (0.02 * sampleRate), 1.0, (double) (fftSize / 4));
    std::vector<std::complex<double>> z (fftSize), g (bins);
    std::vector<double> r (fftSize);
    std::vector<std::complex<double>> pre (fftSize);
    std::vector<double> windowFloorDb;
    const auto lagBins = lagBinsOf (sampleRate, high ? highBand : fullBand);
    const auto attackBins = attackInto != nullptr ? lagBinsOf (sampleRate, attackBand) : LagBins{};
    /** What sounds before the hits that `levels` does not hold (kept in
        place while the sorted hits point at it). */
    std::deque<std::vector<double>> measuredBefore;

    std::vector<SortedHit> sorted;
    const double loudestDb = hits.empty() ? -200.0 : hits.front().levelDb;
    for (const auto* taken : hitsToSort (hits, high ? loudestDb : sums.loudestHitDb, n))
    {
        const auto& h = *taken;
        const std::size_t start = h.start - lead;
        SortedHit one;
        for (const auto& [at, spectra] : known)
            if (at == start && one.spectra == nullptr)
                one.spectra = spectra;
        if (one.spectra == nullptr)
        {
            auto made = std::make_shared<HitSpectra>();
            hitSpectraOf (*made, z, s, o, start);
            one.spectra = made;
            if (transformed != nullptr)
                transformed->emplace_back (start, std::move (made));
        }
        if (attackInto != nullptr)
            sums.sortedLevelsDb.push_back (h.levelDb);
        const auto& spectra = *one.spectra;
        if (high || attackInto != nullptr)
        {
            one.floorPower = levels.beforeHit (h.start);
            if (one.floorPower == nullptr)
            {
                powerBeforeHit (s, h.start, pre, measuredBefore.emplace_back());
                one.floorPower = &measuredBefore.back();
            }
        }
        // The window's floor is the same for all its hits: its levels are taken once.
        if (!high && windowFloorDb.empty())
        {
            windowFloorDb.assign (bins, 0.0);
            for (std::size_t k = 0; k < bins; ++k)
                if (hitLagBin (k, sampleRate))
                    windowFloorDb[k] = floorDbAt (sums.floorPower, sums.floorSegments, k);
        }
        auto lag = high ? hitLag (spectra.cross, spectra.hitPower, *one.floorPower, 1, nullptr, sampleRate, highBand, lagBins, reach, g, r)
                        : hitLag (spectra.cross, spectra.hitPower, sums.floorPower, sums.floorSegments, &windowFloorDb, sampleRate,
                                  fullBand, lagBins, reach, g, r);
        if ((!lag || lag->second < 1.2) && attackInto != nullptr)
        {
            lag = hitLag (spectra.cross, spectra.hitPower, *one.floorPower, 1, nullptr, sampleRate, attackBand, attackBins, reach, g, r);
            one.onAttack = true;
        }
        // A hit whose peak does not stand clear of the rest says no lag.
        if (!lag || lag->second < 1.2)
            continue;
        one.lag = lag->first;
        one.prominenceDb = h.levelDb - floorDb;
        one.levelDb = h.levelDb;
        sorted.push_back (std::move (one));
    }
    std::stable_sort (sorted.begin(), sorted.end(), [] (const SortedHit& p, const SortedHit& q) { return p.lag < q.lag; });
    std::vector<SortedHit> onAttack;
    for (auto& one : sorted)
        if (one.onAttack)
            onAttack.push_back (std::move (one));
    std::erase_if (sorted, [] (const SortedHit& one) { return one.onAttack; });
    if (attackInto != nullptr)
        clusterSorted (onAttack, *attackInto, true);
    clusterSorted (sorted, into, high || attackInto != nullptr);
}

/** What s holds between its hits, per bin, and the frames that sum: where
    none of its own hits of note sounds (a hit's rise, the hit and its decay
    kept clear), every other frame of the window, each seen through the hit
    window so that levels compare bin by bin. Without such frames (hits
    everywhere) the quietest frames stand in. From s alone. */
void floorBetweenHits (const float* s, std::size_t n, const std::vector<double>& e, const std::vector<Hit>& hits, double loudestHitDb,
                       std::vector<double>& floorPower, std::int32_t& floorSegments)
{
    const auto& hw = hitWindow();
    floorPower.assign (bins, 0.0);
    floorSegments = 0;
    std::vector<std::size_t> frames, all;
    for (std::size_t g = 0; g + hitLength <= n; g += 2 * hitLength)
    {
        all.push_back (g);
        bool clear = true;
        for (const auto& h : hits)
            if (h.levelDb >= loudestHitDb - floorRangeDb && g + hitLength + block > h.start && g < h.end)
                clear = false;
        if (clear)
            frames.push_back (g);
    }
    if (frames.size() < 2)
    {
        std::vector<std::pair<double, std::size_t>> quiet;
        for (const auto g : all)
        {
            double sum = 0.0;
            for (std::size_t k = g / block; k < (g + hitLength) / block && k < e.size(); ++k)
                sum += e[k];
            quiet.push_back ({ sum, g });
        }
        std::stable_sort (quiet.begin(), quiet.end());
        frames.clear();
        for (std::size_t q = 0; q < std::min<std::size_t> (2, quiet.size()); ++q)
            frames.push_back (quiet[q].second);
    }
    // Two frames per transform, one real and one imaginary.
    std::vector<std::complex<double>> z (fftSize);
    for (std::size_t q = 0; q < frames.size(); q += 2)
    {
        std::fill (z.begin(), z.end(), std::complex<double>());
        const bool pair = q + 1 < frames.size();
        for (std::size_t i = 0; i < hitLength; ++i)
            z[hitOffset + i] = { (double) s[frames[q] + i] * hw[hitOffset + i],
                                 pair ? (double) s[frames[q + 1] + i] * hw[hitOffset + i] : 0.0 };
        fftInPlace (z, false);
        for (std::size_t k = 0; k < bins; ++k)
        {
            std::complex<double> first, second;
            splitTwoRealSpectra (z.data(), fftSize, k, first, second);
            floorPower[k] += std::norm (first) + (pair ? std::norm (second) : 0.0);
        }
        floorSegments += pair ? 2 : 1;
    }
}

bool levelsOf (const OwnHitLevels* levels, std::size_t n)
{
    return levels != nullptr && levels->full.size() == n / block && levels->high.size() == n / block;
}

/** The hits of s, with o in the same places, summed into one side; the
    levels of s are taken from `given` when they are of n samples, else
    measured here. */
OwnHitWindowSums sumSide (const float* s, const float* o, std::size_t n, double sampleRate, const OwnHitLevels* given)
{
    OwnHitWindowSums sums;
    if (n < fftSize + block)
        return sums;
    OwnHitLevels measured;
    if (!levelsOf (given, n))
        measured = measureOwnHitLevels (s, n, sampleRate);
    const auto& levels = levelsOf (given, n) ? *given : measured;
    const auto& hits = levels.hits;
    if (hits.empty())
        return sums;

    sums.loudestHitDb = hits.front().levelDb;
    sums.prominenceDb = hits.front().levelDb - db (levels.floor);
    sums.cross.assign (bins, {});
    sums.hitPower.assign (bins, 0.0);
    sums.otherPower.assign (bins, 0.0);

    std::vector<std::complex<double>> z (fftSize);

    // The sort by lag below takes most of the hits summed here, and the sort
    // of the high band many of those of the full band: each hit is
    // transformed once for all of them.
    KnownSpectra known;
    int used = 0;
    for (const auto& h : hits)
    {
        if (used >= hitsPerWindow || h.levelDb < sums.loudestHitDb - hitRangeDb)
            break;
        if (h.start < lead || h.start - lead + fftSize > n)
            continue;
        auto one = std::make_shared<HitSpectra>();
        hitSpectraOf (*one, z, s, o, h.start - lead);
        for (std::size_t k = 0; k < bins; ++k)
        {
            sums.cross[k] += one->cross[k];
            sums.hitPower[k] += one->hitPower[k];
            sums.otherPower[k] += one->otherPower[k];
        }
        known.emplace_back (h.start - lead, std::move (one));
        ++used;
    }
    sums.hits = used;

    sums.floorPower = levels.floorPower;
    sums.floorSegments = levels.floorSegments;
    if (sums.floorSegments > 0 && sampleRate > 0.0)
    {
        // A tom heard only in fills is a few quick strokes now and then,
        // some 110 ms apart: with one hit per 128 ms every other stroke would
        // be lost, and with it the share of hits that makes its lag stand
        // out above the snare and kick it hears at every beat.
        sortHitsByLag (sums, sums.clusters, s, o, n, levels.strokes, db (levels.floor), sampleRate, false, known, &known, levels,
                       &sums.attackClusters);
        // Only the spectra that the sort of the high band takes are kept for it.
        const auto highTaken = highHitsToSort (levels, n);
        const auto takenByHigh = [&highTaken] (std::size_t start)
        { return std::any_of (highTaken.begin(), highTaken.end(), [start] (const Hit* h) { return h->start - lead == start; }); };
        std::erase_if (known, [&takenByHigh] (const auto& one) { return !takenByHigh (one.first); });
        sortHitsByLag (sums, sums.highClusters, s, o, n, levels.highHits, db (levels.highFloor), sampleRate, true, known, nullptr, levels);
    }
    return sums;
}

/** Adds the spectra of one sum of hits to another's, bin by bin (what sounds
    between or before the hits where both hold it). */
template <typename Into, typename From>
void addSpectra (Into& into, const From& from)
{
    const bool floors = into.floorPower.size() == bins && from.floorPower.size() == bins;
    for (std::size_t k = 0; k < bins; ++k)
    {
        into.cross[k] += from.cross[k];
        into.hitPower[k] += from.hitPower[k];
        into.otherPower[k] += from.otherPower[k];
        if (floors)
            into.floorPower[k] += from.floorPower[k];
    }
}

void addSums (OwnHitWindowSums& total, const OwnHitWindowSums& w)
{
    if (w.hits <= 0)
        return;
    if (total.cross.empty())
    {
        total.cross.assign (bins, {});
        total.hitPower.assign (bins, 0.0);
        total.otherPower.assign (bins, 0.0);
        total.floorPower.assign (bins, 0.0);
    }
    addSpectra (total, w);
    total.hits += w.hits;
    total.floorSegments += w.floorSegments;
}

/** The lag, polarity and weights of one side's summed hits; the fraction of
    a sample rests on the frequencies where they stand fineFromDb above the
    floor (weighted fully 15 dB higher). */
OwnHitSide solveSide (const OwnHitWindowSums& s, double prominenceDb, double sampleRate, double maxLagSamples, double fineFromDb,
                      const BandWeights& weights = fullBand)
{
    OwnHitSide out;
    out.hits = s.hits;
    out.prominenceDb = prominenceDb;
    if (s.hits < 3 || s.floorSegments < 1 || sampleRate <= 0.0)
        return out;

    std::vector<double> weight (bins, 0.0), fineWeight (bins, 0.0);
    double weightSum = 0.0, weightedHz = 0.0, heardOther = 0.0, heardOwn = 0.0;
    for (std::size_t k = 1; k < bins; ++k)
    {
        const double f = (double) k * sampleRate / (double) fftSize;
        if (f < 25.0 || f > std::min (16000.0, 0.45 * sampleRate))
            continue;
        const double hit = s.hitPower[k] / (double) s.hits;
        const double floor = s.floorPower[k] / (double) s.floorSegments;
        const double standsDb = db (hit) - db (floor + 1e-30);
        const double w = weights.at (f, standsDb);
        weight[k] = w;
        fineWeight[k] = weights.fineAt (f, standsDb, fineFromDb);
        weightSum += w;
        weightedHz += w * f;
        // The share of the other signal in these windows that follows the
        // hits: the coherent power |cross|^2 / |hit|^2 of each bin against
        // all the other signal holds there.
        if (s.hitPower[k] > 0.0)
            heardOther += w * std::norm (s.cross[k]) / s.hitPower[k];
        heardOwn += w * s.otherPower[k];
    }
    if (weightSum <= 0.0)
        return out;
    out.weightedHz = weightedHz / weightSum;
    out.heardDb = db (heardOther) - db (heardOwn);

    std::vector<std::complex<double>> g (bins);
    for (std::size_t k = 0; k < bins; ++k)
    {
        const double m = std::abs (s.cross[k]);
        g[k] = m > 0.0 ? s.cross[k] * (weight[k] / m) : std::complex<double>();
    }
    std::vector<double> r (fftSize);
    auto scratch = g; // the inverse transform works in its spectrum
    inverseFftRealOutput (scratch.data(), fftSize, r.data());

    const auto reach = (std::ptrdiff_t) std::clamp (std::floor (maxLagSamples), 1.0, (double) (fftSize / 4));
    const auto at = [&r] (std::ptrdiff_t l) { return r[(std::size_t) (l >= 0 ? l : (std::ptrdiff_t) fftSize + l)]; };
    std::ptrdiff_t best = 0;
    for (std::ptrdiff_t l = -reach; l <= reach; ++l)
        if (std::abs (at (l)) > std::abs (at (best)))
            best = l;
    double other = 0.0;
    for (std::ptrdiff_t l = -reach; l <= reach; ++l)
        if (std::abs (l - best) > 3)
            other = std::max (other, std::abs (at (l)));
    const double peak = std::abs (at (best));
    if (peak <= 0.0)
        return out;
    out.polarity = at (best) < 0.0 ? -1 : 1;
    out.peakRatio = other > 0.0 ? peak / other : 100.0;
    // Within three samples the peak's own lobe is compared with the cycles
    // of the other sign beside it: weights on a broad band keep those far
    // lower, weights on high frequencies close together (a DI's pluck far
    // above its ringing notes, whose amplifier's microphone hears the kit's
    // cymbals there louder) leave them as high, and a floor reflection
    // decides between them.
    double nextCycle = 0.0;
    for (std::ptrdiff_t l = std::max (best - 3, -reach); l <= std::min (best + 3, reach); ++l)
        if (at (l) * at (best) < 0.0)
            nextCycle = std::max (nextCycle, std::abs (at (l)));
    out.nextCycleAsHigh = nextCycle * nextCycleRatio >= peak ? 1 : 0;

    // What a perfect delay gives with these weights: its lobe (where it
    // stands above half its top, either sign) is the peak's own shape, and
    // only what stands outside it competes.
    std::vector<std::complex<double>> shapeSpectrum (bins);
    for (std::size_t k = 0; k < bins; ++k)
        shapeSpectrum[k] = weight[k];
    std::vector<double> shape (fftSize);
    inverseFftRealOutput (shapeSpectrum.data(), fftSize, shape.data());
    const double shapeTop = shape[0];
    double outside = 0.0;
    if (shapeTop > 0.0)
        for (std::ptrdiff_t l = -reach; l <= reach; ++l)
        {
            const auto d = l - best;
            const double s = shape[(std::size_t) (d >= 0 ? d : (std::ptrdiff_t) fftSize + d)];
            if (std::abs (d) > 3 && std::abs (s) < 0.5 * shapeTop)
                outside = std::max (outside, std::abs (at (l)));
        }
    out.lobeRatio = (float) (outside > 0.0 ? std::min (peak / outside, 100.0) : 100.0);

    // The fraction of a sample: the weighted correlation is a sum of the
    // spectrum's bins, so it can be evaluated between samples exactly; it is
    // sampled at sixteenths around the peak and the top refined by a parabola.
    // The peak was chosen on the frequencies where the hits stand far above
    // the floor, which keeps the bleed of other instruments out of the
    // choice. Within a sample of it the top is a phase slope, and every
    // frequency where the hits hold clearly more than the floor sharpens it:
    // a kick stands far above its floor only in its low boom, where the
    // floor's reflection and the room shift the phase by a sizeable part of
    // a sample, and its beater's click, a few dB above the bleed over most of
    // the band, holds its arrival.
    std::vector<std::complex<double>> fine (bins);
    for (std::size_t k = 0; k < bins; ++k)
    {
        const double m = std::abs (s.cross[k]);
        fine[k] = m > 0.0 ? s.cross[k] * (fineWeight[k] / m) : std::complex<double>();
    }
    const double sign = out.polarity;
    // The top within a sample of the peak on the given weighted spectrum;
    // atEdge where it lies at the edge of that sample (the weights' own top
    // is further off).
    const auto fractionOn = [sign, best] (const std::vector<std::complex<double>>& spectrum, bool& atEdge)
    {
        const auto valueAt = [&spectrum] (double tau)
        {
            double sum = 0.0;
            for (std::size_t k = 1; k < bins - 1; ++k)
            {
                const double turn = 2.0 * std::numbers::pi * (double) k / (double) fftSize;
                sum += spectrum[k].real() * std::cos (turn * tau) - spectrum[k].imag() * std::sin (turn * tau);
            }
            return sum;
        };
        double fraction = 0.0, top = -1.0e300;
        std::vector<double> grid (33);
        for (int i = 0; i < 33; ++i)
        {
            grid[(size_t) i] = sign * valueAt ((double) best + (double) (i - 16) / 16.0);
            if (grid[(size_t) i] > top)
            {
                top = grid[(size_t) i];
                fraction = (double) (i - 16) / 16.0;
            }
        }
        const int at16 = (int) std::lround (fraction * 16.0) + 16;
        atEdge = at16 <= 0 || at16 >= 32;
        if (atEdge)
            return fraction;
        const double l = grid[(size_t) at16 - 1], c = grid[(size_t) at16], r = grid[(size_t) at16 + 1];
        const double curve = l - 2.0 * c + r;
        if (curve < 0.0)
            fraction += std::clamp (0.5 * (l - r) / curve, -0.5, 0.5) / 16.0;
        return fraction;
    };
    bool atEdge = true;
    double fraction = fineFromDb < farAboveFloorDb ? fractionOn (fine, atEdge) : 0.0;
    if (atEdge)
        fraction = fractionOn (g, atEdge);
    out.lag = (double) best + fraction;
    out.valid = 1;
    // Where no lag stands out at all, the lows may have split the peak: a
    // far microphone's high-pass turns the phase of a kick's boom, where its
    // hits stand furthest above the floor, by up to half a cycle, which no
    // delay does. From the attack band's edge up the phase is the arrival's,
    // and a lag sure there stands.
    if (weights.lowHz < attackBand.lowHz && out.peakRatio < cyclesAlikeRatio && !ownHitLagSure (out))
    {
        const BandWeights above{ attackBand.lowHz, weights.startDb, weights.spanDb };
        if (auto onHighs = solveSide (s, prominenceDb, sampleRate, maxLagSamples, fineFromDb, above); ownHitLagSure (onHighs))
            return onHighs;
    }
    return out;
}

OwnHitSide finishSide (const std::vector<OwnHitWindow>& windows, bool first, double sampleRate, double maxLagSamples, double fineFromDb)
{
    double loudest = -200.0;
    for (const auto& w : windows)
    {
        const auto& s = first ? w.onFirst : w.onSecond;
        if (s.hits > 0)
            loudest = std::max (loudest, s.loudestHitDb);
    }
    OwnHitWindowSums total;
    std::vector<double> prominence;
    for (const auto& w : windows)
    {
        const auto& s = first ? w.onFirst : w.onSecond;
        if (s.hits <= 0 || s.loudestHitDb < loudest - windowRangeDb)
            continue;
        addSums (total, s);
        prominence.push_back (s.prominenceDb);
    }
    return solveSide (total, percentile (prominence, 0.5), sampleRate, maxLagSamples, fineFromDb);
}
} // namespace

bool heardLaterAndWeaker (const OwnHitSide& side, const OwnHitSide& otherSide)
{
    // A close microphone's own instrument reaches every other microphone
    // after it, and stands out less there among everything else it hears.
    return side.valid != 0 && side.prominenceDb >= 20.0 && side.lag >= 0.5 && side.prominenceDb >= otherSide.prominenceDb + 5.0;
}

bool ownHitLagSure (const OwnHitSide& side)
{
    if (side.valid == 0 || side.hits < 4 || side.nextCycleAsHigh != 0)
        return false;
    if (side.peakRatio >= 1.3)
        return true;
    // A tonal instrument (a tom) rings: its neighbouring cycles stand almost
    // as high as the peak. Its lag is sure when nothing outside the peak's
    // own lobe competes, the chosen cycle still stands above its neighbours,
    // and the lag rests on frequencies where a sample is a sizeable part of
    // a cycle: below about 1 kHz the reflections and the room move the
    // phase by more than a sample's worth.
    // Where the hits, measured one by one, nearly all give the lag, they
    // have told the cycles apart already, whatever frequencies they rest on.
    if (side.lobeRatio < 1.3f)
        return false;
    if (side.peakRatio >= cyclesAlikeRatio)
        return side.weightedHz >= 1000.0 || side.hitsAgree != 0;
    // A neighbouring cycle stands almost as high in the sum. A kick's
    // beater and shell ring at a few kHz: the sum of its hits holds cycles
    // some ten samples apart, while its loudest hits, dozens of them, one
    // by one nearly all give one cycle; that tells them apart where the lag
    // rests on frequencies where a sample is a sizeable part of a cycle (a
    // kick's outer microphone, which hears only the boom, is a fraction of a
    // sample off). A few hits that stand out agree by chance too easily.
    return side.hitsAgree != 0 && side.standsOut == 0 && side.weightedHz >= 1000.0;
}

Biquad ownHitHighPass (double sampleRate)
{
    return highPassBiquad (sampleRate, highBandHz);
}

OwnHitLevels measureOwnHitLevels (const float* signal, std::size_t n, double sampleRate, const std::vector<double>* highLevels)
{
    OwnHitLevels levels;
    if (signal == nullptr || n < fftSize + block)
        return levels;
    levels.full = blockLevels (signal, n);
    if (sampleRate > 0.0)
        levels.high = highLevels != nullptr && highLevels->size() == n / block ? *highLevels : highBandLevels (signal, n, sampleRate);
    levels.floor = percentile (levels.full, 0.2);
    levels.hits = findHits (levels.full, std::max (levels.floor, 1e-14));
    levels.strokes = findHits (levels.full, std::max (levels.floor, 1e-14), strokeSpacingBlocks);
    levels.highFloor = percentile (levels.high, 0.2);
    levels.highHits = findHits (levels.high, std::max (levels.highFloor, 1e-14));
    const auto& hits = levels.hits;
    if (hits.empty())
        return levels;
    floorBetweenHits (signal, n, levels.full, hits, hits.front().levelDb, levels.floorPower, levels.floorSegments);
    if (levels.floorSegments <= 0 || sampleRate <= 0.0)
        return levels;

    // The hits the two sorts by lag of every pair take (sumSide), and what
    // sounds just before each.
    std::vector<std::size_t> starts;
    for (const auto* h : hitsToSort (levels.strokes, hits.front().levelDb, n))
        starts.push_back (h->start);
    for (const auto* h : highHitsToSort (levels, n))
        starts.push_back (h->start);
    std::sort (starts.begin(), starts.end());
    starts.erase (std::unique (starts.begin(), starts.end()), starts.end());
    std::vector<std::complex<double>> pre (fftSize);
    levels.beforeHits.reserve (starts.size());
    for (const auto start : starts)
    {
        auto& [at, power] = levels.beforeHits.emplace_back();
        at = start;
        powerBeforeHit (signal, start, pre, power);
    }
    return levels;
}

const std::vector<double>* OwnHitLevels::beforeHit (std::size_t start) const
{
    const auto it =
        std::lower_bound (beforeHits.begin(), beforeHits.end(), start, [] (const auto& e, std::size_t s) { return e.first < s; });
    return it != beforeHits.end() && it->first == start ? &it->second : nullptr;
}

OwnHitWindow measureOwnHitWindow (const float* x, const float* y, std::size_t n, double sampleRate, const OwnHitLevels* levelsX,
                                  const OwnHitLevels* levelsY)
{
    OwnHitWindow w;
    if (x == nullptr || y == nullptr)
        return w;
    w.onFirst = sumSide (x, y, n, sampleRate, levelsX);
    w.onSecond = sumSide (y, x, n, sampleRate, levelsY);
    return w;
}

namespace
{
/** Whether two clusters of nearly one lag are two instruments' hits: at
    lags apart, with levels far apart. */
bool twoInstruments (const OwnHitCluster& a, const OwnHitCluster& b)
{
    if (a.levelDb.empty() || b.levelDb.empty() || std::abs (a.lag - b.lag) < apartLagSamples)
        return false;
    const auto [aLow, aHigh] = std::minmax_element (a.levelDb.begin(), a.levelDb.end());
    const auto [bLow, bHigh] = std::minmax_element (b.levelDb.begin(), b.levelDb.end());
    return *aLow - *bHigh >= levelGapDb || *bLow - *aHigh >= levelGapDb;
}

/** Whether two clusters are hits of one lag (within two samples) and one instrument. */
bool oneLagOneInstrument (const OwnHitCluster& a, const OwnHitCluster& b)
{
    return std::abs (a.lag - b.lag) <= clusterWidth && !twoInstruments (a, b);
}

/** Adds a window's clusters to a side's clusters over the windows: a
    cluster joins the one of its lag (within two samples) that is not
    another instrument's, else starts one;
    past a dozen the one with the fewest hits goes (a stray lag of a hit or
    two). */
void mergeClusters (std::vector<OwnHitCluster>& total, std::vector<OwnHitCluster>& window)
{
    for (auto& c : window)
    {
        OwnHitCluster* into = nullptr;
        for (auto& t : total)
            if (oneLagOneInstrument (t, c) && (into == nullptr || std::abs (t.lag - c.lag) < std::abs (into->lag - c.lag)))
                into = &t;
        if (into == nullptr)
        {
            total.push_back (std::move (c));
            continue;
        }
        addSpectra (*into, c);
        into->lag = (into->lag * into->hits + c.lag * c.hits) / (double) (into->hits + c.hits);
        into->hits += c.hits;
        into->prominenceDb.insert (into->prominenceDb.end(), c.prominenceDb.begin(), c.prominenceDb.end());
        into->levelDb.insert (into->levelDb.end(), c.levelDb.begin(), c.levelDb.end());
    }
    window.clear();
    window.shrink_to_fit();
    while (total.size() > maxClusters)
    {
        auto fewest = total.begin();
        for (auto it = total.begin(); it != total.end(); ++it)
            if (it->hits < fewest->hits)
                fewest = it;
        total.erase (fewest);
    }
}

/** A cluster's hits with the floor of every window of its side. */
OwnHitWindowSums clusterSums (const std::vector<OwnHitWindow>& windows, const OwnHitCluster& cluster, bool first)
{
    OwnHitWindowSums sums;
    sums.cross = cluster.cross;
    sums.hitPower = cluster.hitPower;
    sums.otherPower = cluster.otherPower;
    sums.hits = cluster.hits;
    sums.floorPower.assign (bins, 0.0);
    for (const auto& w : windows)
    {
        const auto& side = first ? w.onFirst : w.onSecond;
        if (side.hits <= 0 || side.floorPower.size() != bins)
            continue;
        for (std::size_t k = 0; k < bins; ++k)
            sums.floorPower[k] += side.floorPower[k];
        sums.floorSegments += side.floorSegments;
    }
    return sums;
}

/** Whether the hits of one cluster are nearly all the hits as loud as its
    quietest (three in four), over every cluster of the side. */
bool nearlyAllHitsAsLoud (const std::vector<OwnHitCluster>& clusters, const OwnHitCluster& own)
{
    if (own.levelDb.empty())
        return false;
    const double quietest = *std::min_element (own.levelDb.begin(), own.levelDb.end());
    int asLoud = 0;
    for (const auto& c : clusters)
        for (const double level : c.levelDb)
            asLoud += level >= quietest ? 1 : 0;
    return 4 * own.hits >= 3 * asLoud;
}

/** The loudest hits' side, its fraction of a sample measured on every
    frequency where the hits stand clearly above the floor. That fraction is
    measured on all the loudest hits and on those that give the lag each
    (the cluster of most hits within two samples of it): the loudest hits
    may hold another instrument too (a tom microphone hears the snare as
    loud as its tom), and bleed that the other signal hears far louder than
    the hits' instrument may rule those frequencies, and either pulls the
    two apart. Where they differ by more than a quarter sample, the fraction
    rests on the frequencies where the hits stand far above the floor. */
OwnHitSide loudestSumSide (const std::vector<OwnHitWindow>& windows, const std::vector<OwnHitCluster>& clusters, bool first,
                           double sampleRate, double maxLagSamples)
{
    auto side = finishSide (windows, first, sampleRate, maxLagSamples, farAboveFloorDb);
    if (side.valid == 0)
        return side;
    const OwnHitCluster* own = nullptr;
    for (const auto& c : clusters)
        if (std::abs (c.lag - side.lag) <= clusterWidth && c.hits >= minStandingHits && (own == nullptr || c.hits > own->hits))
            own = &c;
    side.hitsAgree = own != nullptr && nearlyAllHitsAsLoud (clusters, *own) ? 1 : 0;
    const auto all = finishSide (windows, first, sampleRate, maxLagSamples, loudestFineFromDb);
    if (all.valid == 0 || all.polarity != side.polarity || std::abs (all.lag - side.lag) > 1.0)
        return side;
    if (own == nullptr)
    {
        side.lag = all.lag;
        return side;
    }
    const auto fine = solveSide (clusterSums (windows, *own, first), side.prominenceDb, sampleRate, maxLagSamples, loudestFineFromDb);
    if (fine.valid != 0 && fine.polarity == side.polarity && std::abs (fine.lag - all.lag) <= 0.25)
        side.lag = fine.lag;
    return side;
}

/** A cluster's hits against what sounds just before each of them. */
OwnHitWindowSums sumsOnOwnFloors (const OwnHitCluster& cluster)
{
    OwnHitWindowSums sums;
    sums.cross = cluster.cross;
    sums.hitPower = cluster.hitPower;
    sums.otherPower = cluster.otherPower;
    sums.floorPower = cluster.floorPower;
    sums.hits = cluster.hits;
    sums.floorSegments = cluster.hits;
    return sums;
}

/** The level of every hit of one side's windows that the sort by lag took. */
std::vector<double> sortedLevelsOf (const std::vector<OwnHitWindow>& windows, bool first)
{
    std::vector<double> levels;
    for (const auto& w : windows)
    {
        const auto& sums = first ? w.onFirst : w.onSecond;
        levels.insert (levels.end(), sums.sortedLevelsDb.begin(), sums.sortedLevelsDb.end());
    }
    return levels;
}

/** The loudest hits' side. Where their sum rests on low frequencies and
    its top is unsure while nothing outside its lobe competes (a kick's
    boom, whose broad lobe the floor's reflection and the room move by
    several samples), the hits measured one by one may still give one lag:
    nearly all of those as loud whose lag the floor told give it, and hits
    whose lag stands clear only on their attack give it too. Where those,
    measured on their attack (from 1 kHz, where the beater's click stands
    above what sounds just before it), are sure of it with the sum's
    polarity, the side rests on them. */
OwnHitSide loudestSide (const std::vector<OwnHitWindow>& windows, const std::vector<OwnHitCluster>& clusters,
                        const std::vector<OwnHitCluster>& attackClusters, bool first, double sampleRate, double maxLagSamples,
                        bool ofOneSource)
{
    auto side = loudestSumSide (windows, clusters, first, sampleRate, maxLagSamples);
    if (!ofOneSource || side.valid == 0 || ownHitLagSure (side) || side.weightedHz >= 1000.0 || side.lobeRatio < 1.3f)
        return side;
    const OwnHitCluster* told = nullptr;
    for (const auto& c : clusters)
        if (c.hits >= minStandingHits && (told == nullptr || c.hits > told->hits))
            told = &c;
    if (told == nullptr || !nearlyAllHitsAsLoud (clusters, *told))
        return side;
    // Told hits quieter than most are another instrument's (a kick out's
    // snare, whose hits stand clear where the kick's boom does not).
    if (percentile (told->levelDb, 0.5) < percentile (sortedLevelsOf (windows, first), 0.5))
        return side;
    const OwnHitCluster* attack = nullptr;
    for (const auto& a : attackClusters)
        if (a.hits >= minStandingHits && a.floorPower.size() == bins && oneLagOneInstrument (a, *told)
            && (attack == nullptr || a.hits > attack->hits))
            attack = &a;
    if (attack == nullptr)
        return side;
    auto onAttack = solveSide (sumsOnOwnFloors (*attack), side.prominenceDb, sampleRate, maxLagSamples, attackBand.startDb, attackBand);
    if (onAttack.valid == 0 || onAttack.polarity != side.polarity || std::abs (onAttack.lag - told->lag) > clusterWidth
        || !ownHitLagSure (onAttack))
        return side;
    onAttack.hits = told->hits + attack->hits;
    onAttack.hitsAgree = 1;
    return onAttack;
}

/** The levels of a cluster's hits. Where it holds three hits or more but
    fewer than minHits, with them those of the hits of its lag that their
    attack placed, where together they are at most a quarter of all
    allHits sorted: an instrument played seldom, whose few strokes the floor
    does not all tell. */
std::vector<double> levelsWithItsAttackHits (const OwnHitCluster& c, const std::vector<OwnHitCluster>& attackClusters, int minHits,
                                             std::size_t allHits)
{
    std::vector<double> levels = c.levelDb;
    if (c.hits < 3 || c.hits >= minHits)
        return levels;
    for (const auto& a : attackClusters)
        if (oneLagOneInstrument (a, c))
            levels.insert (levels.end(), a.levelDb.begin(), a.levelDb.end());
    if (4 * levels.size() > allHits)
        return c.levelDb;
    return levels;
}

/** Of the clusters of at least minHits hits, the one whose hits are the
    loudest by a clear margin (their median level against that of every
    other such cluster); null where none stands out so. Given the clusters
    measured on their attack and the number of all hits sorted, a cluster
    counts the hits of its lag that their attack placed as
    levelsWithItsAttackHits says. */
const OwnHitCluster* clusterStandingOut (const std::vector<OwnHitCluster>& clusters, int minHits,
                                         const std::vector<OwnHitCluster>* attackClusters = nullptr, std::size_t allHits = 0)
{
    const OwnHitCluster* loudest = nullptr;
    double loudestDb = 0.0, nextDb = -1.0e300;
    for (const auto& c : clusters)
    {
        const auto levels = attackClusters != nullptr ? levelsWithItsAttackHits (c, *attackClusters, minHits, allHits) : c.levelDb;
        if ((int) levels.size() < minHits)
            continue;
        const double p = percentile (levels, 0.5);
        if (loudest == nullptr || p > loudestDb)
        {
            if (loudest != nullptr)
                nextDb = loudestDb;
            loudest = &c;
            loudestDb = p;
        }
        else
            nextDb = std::max (nextDb, p);
    }
    return loudest != nullptr && loudestDb >= nextDb + standOutDb ? loudest : nullptr;
}

/** An attack cluster with the hits of its lag whose lag the floor told,
    where those hold what sounds just before each. */
OwnHitCluster withToldOfItsLag (const OwnHitCluster& attack, const std::vector<OwnHitCluster>& clusters)
{
    OwnHitCluster merged = attack;
    for (const auto& c : clusters)
        if (c.floorPower.size() == bins && oneLagOneInstrument (attack, c))
        {
            addSpectra (merged, c);
            merged.hits += c.hits;
        }
    return merged;
}

/** Of the clusters of hits measured on their attack (three hits at least,
    or fewer with those of their lag whose lag the floor told, three at least
    together, where those are too few to stand out alone), the one whose
    hits, with those of the same lag whose lag the floor told
    (`clusters`), are a small share of all the hits sorted
    (`allLevelsDb`, at most a quarter: an instrument played seldom) and are
    the loudest by a clear margin (their median level against that of every
    other lag of as many hits, and against all the other hits, those that
    gave no lag too), with the number of those hits; null where none
    stands out so. */
std::pair<const OwnHitCluster*, int> attackStandingOut (const std::vector<OwnHitCluster>& clusters,
                                                        const std::vector<OwnHitCluster>& attackClusters,
                                                        const std::vector<double>& allLevelsDb)
{
    const OwnHitCluster* loudest = nullptr;
    std::vector<double> own; // the levels of the loudest's hits and of those of its lag
    double loudestDb = -1.0e300, nextDb = -1.0e300;
    for (const auto& a : attackClusters)
    {
        if (a.floorPower.size() != bins)
            continue;
        std::vector<double> levels = a.levelDb;
        for (const auto& c : clusters)
            if (oneLagOneInstrument (a, c))
                levels.insert (levels.end(), c.levelDb.begin(), c.levelDb.end());
        // Fewer than three hits placed by their attack count with those the
        // floor told of their lag, where those are too few to stand alone.
        const auto told = levels.size() - a.levelDb.size();
        if (levels.size() < 3 || (a.hits < 3 && told >= (std::size_t) minStandingHits))
            continue;
        const double p = percentile (levels, 0.5);
        if (p > loudestDb)
        {
            nextDb = std::max (nextDb, loudestDb);
            loudest = &a;
            loudestDb = p;
            own = std::move (levels);
        }
        else
            nextDb = std::max (nextDb, p);
    }
    if (loudest == nullptr)
        return {};
    for (const auto& c : clusters)
        if (c.hits >= minStandingHits && !oneLagOneInstrument (*loudest, c))
            nextDb = std::max (nextDb, percentile (c.levelDb, 0.5));
    // The others: all the hits sorted but those of the loudest lag.
    std::vector<double> others = allLevelsDb;
    for (const double level : own)
        if (const auto at = std::find (others.begin(), others.end(), level); at != others.end())
            others.erase (at);
    if (4 * own.size() > allLevelsDb.size() || others.empty())
        return {};
    nextDb = std::max (nextDb, percentile (others, 0.5));
    if (loudestDb < nextDb + standOutDb)
        return {};
    return { loudest, (int) own.size() };
}

OwnHitSide finishLatestSide (const std::vector<OwnHitWindow>& windows, const std::vector<OwnHitCluster>& clusters,
                             const std::vector<OwnHitCluster>& highClusters, const std::vector<OwnHitCluster>& attackClusters, bool first,
                             const OwnHitSide& loudest, double sampleRate, double maxLagSamples)
{
    int all = 0;
    for (const auto& c : clusters)
        all += c.hits;
    // Of the lags that a sizeable share of the hits give, the latest: a
    // microphone's own instrument is a good part of what it hears, even
    // where another is louder. A far microphone's latest instrument (a
    // cymbal nearest it) is a small part.
    // An instrument played seldom (a tom in the fills) is a small part of
    // the hits too, but where it is the microphone's own its hits are the
    // loudest there by a clear margin (the median level of the hits of one
    // lag against every other lag's).
    const auto allLevelsDb = sortedLevelsOf (windows, first);
    const OwnHitCluster* standsOut = clusterStandingOut (clusters, minStandingHits, &attackClusters, allLevelsDb.size());
    const OwnHitCluster* latest = nullptr;
    for (const auto& c : clusters)
        if ((c.hits >= std::max (6, all / 4) || &c == standsOut) && (latest == nullptr || c.lag > latest->lag))
            latest = &c;
    // A cymbal's hits found in the high band count where they are the
    // loudest there by a clear margin (a cymbal's own microphone hears it
    // louder up high than any other cymbal or drum, wherever it plays),
    // heard later than every other lag that enough hits share and no
    // earlier than the loudest hits: the instrument nearest the microphone
    // (a ride played in some sections, whose microphone hears the snare
    // loudest throughout). Where its loudest hits give the same lag surely,
    // they hold it already. Hits heard earlier elsewhere are another
    // instrument's (a bass amplifier's string attacks at a tom microphone,
    // which the DI has first).
    const auto* high = clusterStandingOut (highClusters, minHighHits);
    const bool highMayBeOwn = high != nullptr && (loudest.valid == 0 || high->lag >= loudest.lag - clusterWidth)
                              && (!ownHitLagSure (loudest) || high->lag > loudest.lag + clusterWidth);
    const auto onHighBand = [high, sampleRate, maxLagSamples]
    {
        // Hits that stand above what sounds before each of them only here
        // and there (a tambourine shaken on) say nothing together.
        return solveSide (sumsOnOwnFloors (*high), percentile (high->prominenceDb, 0.5), sampleRate, maxLagSamples, highBand.startDb,
                          highBand);
    };
    if (highMayBeOwn && (latest == nullptr || high->lag > latest->lag + clusterWidth))
        if (auto side = onHighBand(); side.valid != 0)
            return side;
    // A tom played in a few fills: its hits ring far above the floor in its
    // low band alone, where the cycles of its lag stand alike, and most of
    // them say no lag against the window's floor. Measured on their attack
    // they give one; with the hits of that lag the floor did tell, they are
    // the loudest by a clear margin, and heard later than every lag that
    // enough hits share: the microphone's own instrument.
    // The hits behind its lag are those the floor told too: each gave it.
    // Fewer than minStandingHits of them still say that the latest of the
    // lags many hits share is not the microphone's own instrument (the
    // snare's bleed, 18 dB below the tom's few hits), but not its lag.
    // Plain variables rather than a structured binding: the lambdas below
    // capture them, which clang before 16 refuses for a binding.
    const auto standingOut = attackStandingOut (clusters, attackClusters, allLevelsDb);
    const OwnHitCluster* const attack = standingOut.first;
    const int hits = standingOut.second;
    const auto onAttack = [attack, sampleRate, maxLagSamples] (const OwnHitCluster& c)
    {
        return solveSide (sumsOnOwnFloors (c), percentile (attack->prominenceDb, 0.5), sampleRate, maxLagSamples, attackBand.startDb,
                          attackBand);
    };
    if (attack != nullptr && attack->lag > 0.0 && (latest == nullptr || attack->lag > latest->lag + clusterWidth))
    {
        if (hits < minStandingHits)
            return {};
        // Measured on the hits their attack placed; where those are too few,
        // or do not give their lag together, with the hits of that lag that
        // the floor told.
        const auto givesItsLag = [attack] (const OwnHitSide& side)
        { return side.valid != 0 && std::abs (side.lag - attack->lag) <= clusterWidth; };
        auto side = onAttack (attack->hits >= 3 ? *attack : withToldOfItsLag (*attack, clusters));
        if (!givesItsLag (side) && attack->hits >= 3)
            side = onAttack (withToldOfItsLag (*attack, clusters));
        if (givesItsLag (side))
        {
            side.hits = hits;
            side.standsOut = 1;
            return side;
        }
    }
    // Where the latest lag is that of the hits that stand out and the hits
    // measured on their attack give it too, they are strokes of the same
    // instrument measured on what tells their cycles apart: where they are
    // sure of the lag that the ringing of the others leaves unsure, they hold.
    else if (attack != nullptr && latest != nullptr && latest == standsOut && attack->lag > 0.0
             && std::abs (attack->lag - latest->lag) <= clusterWidth && hits >= minStandingHits)
    {
        auto side = onAttack (*attack);
        if (side.valid != 0 && std::abs (side.lag - latest->lag) <= clusterWidth && ownHitLagSure (side))
        {
            side.hits = hits;
            side.standsOut = 1;
            return side;
        }
    }
    if (latest == nullptr)
        return {};
    // Within two samples of the loudest hits' lag the latest hits give that
    // lag already, unless the loudest hits are another instrument's lying
    // near: a lag nearer the loudest one whose hits stand at another level.
    // Where the loudest hits give that lag without being sure of it, the
    // latest hits are measured on their own: a ringing tom's cycles stand
    // almost alike in the sum of its hits, and hits that stand out may still
    // tell them apart one by one; a hi-hat's loudest hits hold the snare it
    // hears on every other beat, whose lag stands almost as high beside its
    // own, where the hits the other signal hears latest are the hi-hat's
    // alone.
    if (loudest.valid != 0 && std::abs (latest->lag - loudest.lag) <= clusterWidth && ownHitLagSure (loudest))
    {
        bool another = false;
        for (const auto& c : clusters)
            if (&c != latest && std::abs (c.lag - loudest.lag) < std::abs (latest->lag - loudest.lag) && twoInstruments (c, *latest))
                another = true;
        if (!another)
            return {};
    }

    const auto sums = clusterSums (windows, *latest, first);
    // Nothing else measures these hits' fraction to check it against (the
    // loudest hits are another instrument's): it rests on the frequencies
    // where they stand far above the floor.
    auto side = solveSide (sums, percentile (latest->prominenceDb, 0.5), sampleRate, maxLagSamples, farAboveFloorDb);
    // The hits, one by one, give their lag, while their sum over the full
    // band gives another one or none: it rests on the low frequencies where
    // they stand farthest above the floor, another drum's that sounds with
    // some of them (a kick's boom on every other hi-hat hit), while the
    // cymbal's own wash keeps its floor up high. Where the other signal
    // hears them later (hits it has first are another instrument's, as a
    // bass amplifier's attacks up high at a tom microphone) and the hits
    // found in the high band stand out there at that lag (a cymbal's own
    // microphone hears it louder up high than any drum), they are measured
    // on those frequencies, as a cymbal heard later than every other lag is.
    if (highMayBeOwn && latest->lag > 0.0 && std::abs (high->lag - latest->lag) <= clusterWidth
        && (side.valid == 0 || std::abs (side.lag - latest->lag) > clusterWidth))
        if (auto onHigh = onHighBand(); onHigh.valid != 0 && std::abs (onHigh.lag - latest->lag) <= clusterWidth)
            return onHigh;
    side.standsOut = latest == standsOut && side.valid != 0 ? 1 : 0;
    if (side.standsOut != 0)
    {
        // Three strokes the floor told stood out with those of their lag
        // that their attack placed: all of them are behind the lag.
        if (latest->hits < minStandingHits)
            side.hits = (int) levelsWithItsAttackHits (*latest, attackClusters, minStandingHits, allLevelsDb.size()).size();
        // A ringing drum's cycles stand almost alike in the sum of its hits;
        // measured one hit at a time, the hits of one instrument scatter over
        // cycles where the choice is unsure, and agree where it is not.
        side.hitsAgree = nearlyAllHitsAsLoud (clusters, *latest) ? 1 : 0;
    }
    return side;
}
} // namespace

void OwnHitAccumulator::add (OwnHitWindow window)
{
    mergeClusters (clustersOnFirst, window.onFirst.clusters);
    mergeClusters (clustersOnSecond, window.onSecond.clusters);
    mergeClusters (highClustersOnFirst, window.onFirst.highClusters);
    mergeClusters (highClustersOnSecond, window.onSecond.highClusters);
    mergeClusters (attackClustersOnFirst, window.onFirst.attackClusters);
    mergeClusters (attackClustersOnSecond, window.onSecond.attackClusters);
    windows.push_back (std::move (window));
}

OwnHitPair OwnHitAccumulator::finish (double sampleRate, double maxLagSamples, bool ofOneSource) const
{
    OwnHitPair p;
    p.onFirst = loudestSide (windows, clustersOnFirst, attackClustersOnFirst, true, sampleRate, maxLagSamples, ofOneSource);
    p.onSecond = loudestSide (windows, clustersOnSecond, attackClustersOnSecond, false, sampleRate, maxLagSamples, ofOneSource);
    return p;
}

OwnHitPair OwnHitAccumulator::finishLatest (double sampleRate, double maxLagSamples) const
{
    // Whether the loudest hits already give the latest hits' lag is judged
    // on the lag they give on the frequencies where they stand far above the
    // floor, the one their choice rests on.
    OwnHitPair p;
    p.onFirst = finishLatestSide (windows, clustersOnFirst, highClustersOnFirst, attackClustersOnFirst, true,
                                  finishSide (windows, true, sampleRate, maxLagSamples, farAboveFloorDb), sampleRate, maxLagSamples);
    p.onSecond = finishLatestSide (windows, clustersOnSecond, highClustersOnSecond, attackClustersOnSecond, false,
                                   finishSide (windows, false, sampleRate, maxLagSamples, farAboveFloorDb), sampleRate, maxLagSamples);
    return p;
}

} // namespace kvn
