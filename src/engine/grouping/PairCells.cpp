/*
 * Reads the pair matrix and judges what its cells are worth. Everything goes through readCell,
 * which turns a cell to the direction asked for; the triangle and distance tests build on that to
 * compare a pair with the other tracks. isConfidentPair weighs one cell by itself, and
 * collectTrackObjectPairs leaves the matrix aside and gathers measurements from the caches through
 * the caller's lookup.
 */
#include "engine/grouping/PairCells.h"

#include <algorithm>
#include <cmath>

namespace kvn
{
namespace
{
template <typename Cell>
Cell readCell (int n, const std::vector<Cell>& matrix, int i, int j)
{
    // Sizes in size_t: a large track count must not wrap into a matching size.
    if (i == j || i < 0 || j < 0 || i >= n || j >= n || n < 2 || matrix.size() != (size_t) n * (size_t) n)
        return {};

    if (i < j)
        return matrix[(size_t) i * (size_t) n + (size_t) j];

    // A copy, so negating the lag leaves the stored cell untouched.
    auto mirrored = matrix[(size_t) j * (size_t) n + (size_t) i];
    mirrored.lag = -mirrored.lag;
    return mirrored;
}

bool isUsableForTriangle (const RobustResult& cell) noexcept
{
    // Rejected only when both values are low: similarity 0.05 with sharpness 6 is still usable.
    return cell.frames > 0 && !(cell.similarity < 0.1 && cell.sharpness < 5.0);
}

std::int64_t fileOffset (const SourceRecord& s) noexcept
{
    // Stays the same when an object is split or trimmed in place: file start 1000 at position 5000
    // gives -4000, and so does a piece cut 300 samples later, 1300 at 5300.
    return s.fileStart - s.position;
}
} // namespace

RobustResult pairFromMatrix (int n, const PairMatrix& matrix, int i, int j)
{
    return readCell (n, matrix, i, j);
}

PairResult pairFromMatrix (int n, const std::vector<PairResult>& matrix, int i, int j)
{
    return readCell (n, matrix, i, j);
}

bool isConfidentPartner (const PairResult& pair) noexcept
{
    return pair.frames > 0 && pair.similarity >= 0.18 && (pair.similarity >= 0.3 || pair.sharpness >= 4.0);
}

std::vector<LagCandidate> pairLagCandidates (const RobustResult& cell)
{
    std::vector<LagCandidate> candidates;
    if (cell.frames <= 0)
        return candidates;

    candidates.push_back ({ cell.lag, cell.similarity, cell.sharpness, 0.0, 0.0, signOf (cell.polarity), 0, -1 });

    // Limits the reads below to three entries; a negative count yields none.
    const int bands = std::clamp (cell.bandCount, 0, 3);
    for (int b = 0; b < bands; ++b)
    {
        const auto& e = cell.bands[b];
        candidates.push_back ({ (double) e.lag, (double) e.similarity, (double) e.sharpness, (double) e.lowHz, (double) e.highHz,
                                signOf (e.polarity), e.kind, -1 });
    }
    return candidates;
}

bool isConfidentPair (const RobustResult& cell)
{
    const auto& scan = cell.envScan;
    const bool scanConfident = scan.ok != 0 && scan.confident != 0 && scan.zScore >= 3.5 && scan.share >= 0.4;
    // The limits leave a gap to scanConfident: a zScore of 3 with a share of 0.3 neither supports
    // nor contradicts the pair.
    const bool scanContradicts = scan.ok != 0 && scan.windows >= 3 && (scan.zScore < 2.0 || scan.share < 0.2);
    const bool envValid = cell.envValid != 0;
    const bool envConfident =
        envValid && cell.envMeanCorrelation >= 0.62 && (cell.envMaxPeakRatio >= 1.12 || cell.envMaxBandsAgreeing >= 2);
    const bool envWeak = envValid && cell.envMeanCorrelation < 0.28;

    // Without measured frames the envelope scan is the only evidence used.
    if (cell.frames <= 0)
        return scanConfident;

    // Any verdict other than 2 needs support from the scan or the envelopes; from here on the
    // verdict is 2 and the tests look for reasons to doubt it.
    if (cell.verdict != 2)
        return scanConfident || envConfident;

    if (envValid && cell.strongWindows <= 0 && cell.envMeanCorrelation < 0.5 && !scanConfident)
        return false;

    if (scanContradicts || envWeak)
    {
        // Contrary evidence alone does not reject the pair: it must also be marked weak, or be
        // unconfirmed with a similarity below 0.45.
        if (cell.weak != 0)
            return false;
        if (cell.confirmed == 0 && cell.similarity < 0.45)
            return false;
    }

    if (!envWeak)
        return true;

    return scanConfident || cell.sharpness >= 200.0;
}

bool isTriangleConsistent (int i, int j, int n, const PairMatrix& matrix)
{
    if (i < 0 || j < 0 || i == j || n <= 2)
        return false;

    // Read as (j, i), so p.lag is the delay of i relative to j.
    const auto p = pairFromMatrix (n, matrix, j, i);
    if (!isUsableForTriangle (p))
        return false;

    for (int k = 0; k < n; ++k)
    {
        if (k == i || k == j)
            continue;

        const auto q = pairFromMatrix (n, matrix, j, k);
        if (!isUsableForTriangle (q))
            continue;

        // Tracks i and k arrive together as seen from j, which is enough without measuring i
        // against k.
        if (std::abs (p.lag - q.lag) <= 12.0)
            return true;

        // Around the triangle, j to k should equal j to i plus i to k: with 100 and 50, a q.lag of
        // 155 is off by 5 and passes.
        const auto r = pairFromMatrix (n, matrix, i, k);
        if (isUsableForTriangle (r) && std::abs (q.lag - (p.lag + r.lag)) <= 12.0)
            return true;
    }
    return false;
}

bool isDistantTrack (int t, int n, const PairMatrix& matrix)
{
    if (t < 0 || t >= n)
        return false;

    std::vector<double> sims;
    for (int k = 0; k < n; ++k)
    {
        if (k == t)
            continue;
        const auto cell = pairFromMatrix (n, matrix, t, k);
        if (isConfidentPartner (cell.head()))
            sims.push_back (cell.similarity);
    }

    if (sims.size() < 2)
        return false;

    std::sort (sims.begin(), sims.end());
    // For an even count this is the upper of the two middle values: 0.3 and 0.5 give 0.5, so the
    // track is not distant.
    return sims[sims.size() / 2] < 0.45;
}

void collectTrackObjectPairs (std::vector<ObjectPairCell>& out, const SourceRecord& a, const SourceRecord& b,
                              const std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects, const CachedPairLookup& lookup)
{
    out.clear();
    const auto wantedOffset = fileOffset (b) - fileOffset (a);

    for (const auto& [regionA, first] : objects)
    {
        // Matches by audio source, so other objects cut from the same recording take part as well
        // as `a` itself.
        if (first.audioSource != a.audioSource || !first.loaded || first.track == nullptr)
            continue;

        for (const auto& [regionB, second] : objects)
        {
            if (second.audioSource != b.audioSource || !second.loaded)
                continue;
            if (second.track == nullptr || second.track == first.track)
                continue;

            const auto offset = fileOffset (second) - fileOffset (first);
            if (std::abs ((double) (offset - wantedOffset)) > 1.0)
                continue;

            const auto laterStart = std::max (first.position, second.position);
            const auto earlierEnd = std::min (first.position + first.length, second.position + second.length);
            // Objects that merely touch, one ending at the sample where the other starts, do not
            // overlap.
            if (laterStart >= earlierEnd)
                continue;

            RobustResult found;
            // The lookup is tested first because calling an empty std::function throws.
            if (!lookup || !lookup (first, second, found) || found.frames == 0)
                continue;

            out.push_back ({ regionB, regionA, first.track != a.track || second.track != b.track, found });
        }
    }
}

} // namespace kvn
