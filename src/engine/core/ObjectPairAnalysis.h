#pragma once

#include "dsp/AttackLagAccumulator.h"
#include "dsp/LagScan.h"
#include "dsp/PairAnalysisState.h"
#include "dsp/RobustResult.h"
#include "dsp/TrackWindowFeatures.h"
#include "engine/core/AttackCrossCheck.h"
#include "engine/core/PairCacheEntry.h"
#include "engine/core/SampleRateCheck.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kvn
{

/** Analysis windows {start, length} in song samples. */
using SongWindows = std::vector<std::pair<std::int64_t, std::int64_t>>;

/** Reads `length` samples at `start` (samples of the object's audio source)
    into the vector; false when the samples could not be delivered. */
using SampleReadFn = std::function<bool (std::int64_t start, std::int32_t length, std::vector<float>& out)>;

/** Samples that are shared and never change once handed out: a cached
    block is read by every pair that needs it without a copy. */
using SampleBlock = std::shared_ptr<const std::vector<float>>;

/** Hands out `length` samples at `start` (samples of the object's audio
    source) as a shared block; false when they could not be delivered. */
using SharedSampleReadFn = std::function<bool (std::int64_t start, std::int32_t length, SampleBlock& out)>;

/** A shared-block reader over a reader that fills a vector: each read goes
    into a vector of its own, handed out as the block without a copy. */
SharedSampleReadFn sharedSampleReader (SampleReadFn read);

/** The features of one window of an object from its samples read at
    `start` (samples of its audio source), kept for the other pairs of the
    object; null to have the pair measure them itself. Called from the
    pair's window threads at once. */
using WindowFeaturesFn = std::function<std::shared_ptr<const TrackWindowFeatures> (std::int64_t start, const std::vector<float>& samples)>;

/** The level (dB) of the sum of x and the phase-corrected y between about
    31.5 Hz x sqrt 2 and 1 kHz x sqrt 2, relative to the sum of their powers:
    about +3 dB when the two add in phase, strongly negative when they cancel.
    The correction is the filter of the pair's own measured phase curve. -99
    for fewer than 16384 samples, a rate <= 0 or no power in the band.
    Any thread; allocates. */
double lowBandSumScore (const float* x, const float* y, std::size_t count, double sampleRate);

/** lowBandSumScore of x against each of `ys` (each of `count` samples; a null
    one scores -99), x transformed once for all of them: the same scores to
    the bit as one call per signal. Any thread; allocates. */
std::vector<double> lowBandSumScores (const float* x, const std::vector<const float*>& ys, std::size_t count, double sampleRate);

namespace live
{

/** An object's placement as a pair measurement sees it, samples. A song
    position s lies at s + fileStart - position in the audio source. */
struct ObjSpan
{
    std::int64_t position = 0;
    std::int64_t fileStart = 0;
    std::int64_t length = 0;
};

/** The full result of one object pair measurement. The first five members
    are those of AlignmentEngine::CacheEntry, in the same order. */
struct ObjPairResult
{
    RobustResult result;
    std::vector<PairWindow> windows;
    LagScan envelopeScan;
    OwnHitPair ownHits;
    OwnHitPair latestHits;
    GccPeak oneSource; ///< see PairCacheEntry::oneSource
    /** Length of the common song range, seconds; 0 when the spans do not overlap. */
    double overlapSeconds = 0.0;
    std::int32_t windowsTried = 0;
    std::int32_t readFailures = 0;
    /** Measured windows whose peak has similarity >= 0.3 and sharpness >= 8. */
    std::int32_t confidentWindows = 0;

    /** The cached part of the result. */
    PairCacheEntry cacheEntry() const { return { result, windows, envelopeScan, ownHits, latestHits, oneSource }; }
};

/** The score of a candidate lag for the attack cross-check: the low-band sum
    level of up to 12 evenly spread windows, the second object read at the
    lag rounded half away from zero and multiplied by the polarity. */
double scorePairLag (double lag, int polarity, const SongWindows& windows, const SharedSampleReadFn& readA, const ObjSpan& a,
                     const SharedSampleReadFn& readB, const ObjSpan& b, double sampleRate);
double scorePairLag (double lag, int polarity, const SongWindows& windows, const SampleReadFn& readA, const ObjSpan& a,
                     const SampleReadFn& readB, const ObjSpan& b, double sampleRate);

/** scorePairLag of every candidate, in their order and to the bit, each
    object's windows read once where the candidates agree on which windows
    count (a window counts for a lag when both reads succeed) and the first
    object's samples transformed once for all of them. */
std::vector<double> scorePairLags (const std::vector<LagToScore>& candidates, const SongWindows& windows,
                                   const SharedSampleReadFn& readA, const ObjSpan& a, const SharedSampleReadFn& readB, const ObjSpan& b,
                                   double sampleRate);
std::vector<double> scorePairLags (const std::vector<LagToScore>& candidates, const SongWindows& windows, const SampleReadFn& readA,
                                   const ObjSpan& a, const SampleReadFn& readB, const ObjSpan& b, double sampleRate);

/** Measures the ordered pair (a, b) over the windows: the lag and polarity
    that bring b onto a (samples at sampleRate, positive when b is later), how
    similar and how sure, then the attack cross-check scored by the sum level,
    and the pair measured on each object's own hits (ownHits).
    A window whose read fails is skipped and counted. `featuresA` and
    `featuresB`, when given and not empty, supply what each object's windows
    give alone (the result is the same). Any thread. */
ObjPairResult analyseObjectPair (const ObjSpan& a, const ObjSpan& b, double sampleRate, const SongWindows& windows,
                                 const SharedSampleReadFn& readA, const SharedSampleReadFn& readB,
                                 const WindowFeaturesFn* featuresA = nullptr, const WindowFeaturesFn* featuresB = nullptr);

/** analyseObjectPair over any two read callables that fill a vector
    (bool (std::int64_t start, std::int32_t length, std::vector<float>&)). */
template <typename ReadA, typename ReadB>
ObjPairResult analyseObjectPairAtk (const ObjSpan& a, const ObjSpan& b, double sampleRate, const SongWindows& windows, ReadA&& readA,
                                    ReadB&& readB)
{
    const auto fa = sharedSampleReader ([&readA] (std::int64_t s, std::int32_t n, std::vector<float>& out) { return (bool) readA (s, n, out); });
    const auto fb = sharedSampleReader ([&readB] (std::int64_t s, std::int32_t n, std::vector<float>& out) { return (bool) readB (s, n, out); });
    return analyseObjectPair (a, b, sampleRate, windows, fa, fb);
}

} // namespace live
} // namespace kvn
