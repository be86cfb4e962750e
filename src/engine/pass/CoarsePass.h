#pragma once

#include "engine/core/PairCacheEntry.h"

#include <complex>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace kvn
{

class AlignmentEngine;
struct PassContext;
struct SourceRecord;

/** A window of the coarse pass on the song timeline, samples. */
struct CoarseWindow
{
    std::int64_t start = 0;
    std::int64_t length = 0;

    bool operator== (const CoarseWindow&) const = default;
};

/** The key of a window's samples and spectra: the object's content key and
    the window's start in the audio source and length, samples. */
struct WindowKey
{
    std::uint64_t contentKey = 0;
    std::int64_t start = 0;
    std::int32_t length = 0;

    bool operator<(const WindowKey& o) const noexcept
    {
        return std::tie (contentKey, start, length) < std::tie (o.contentKey, o.start, o.length);
    }
};

/** One transformed frame of a window: the energy of its raw samples and the
    bins 0..N of the 2N-point transform of the Hann-windowed, zero-padded
    frame (N = the coarse frame size), the bins a spectral accumulation uses. */
struct FrameSpectrum
{
    double energy = 0.0;
    std::vector<std::complex<double>> bins;
};

/** The coarse pass's frame size, samples; frames advance by half of it. */
inline constexpr int coarseFrameSize = 8192;

/** The two stores of the coarse pass: each object's window samples as read
    and their frames. They live for one coarse pass only. */
struct CoarseStores
{
    std::map<WindowKey, std::vector<float>> windowSamples;
    std::map<WindowKey, std::vector<FrameSpectrum>> windowSpectra;
};

/** Windows of one length inside the common range of two spans: none when
    the range is shorter than the length (truncated to whole samples), one
    when it is 1 to 2 lengths long (centred), else up to four spread evenly
    from the range's start to its end. Pure. */
std::vector<CoarseWindow> spreadWindows (std::int64_t startA, std::int64_t lengthA, std::int64_t startB, std::int64_t lengthB,
                                         double windowLength);

/** The frames of one window's samples: 8192 samples every 4096 while they
    fit, each with its energy and transform; none for fewer than 8192 samples. */
std::vector<FrameSpectrum> coarseFrames (const std::vector<float>& samples);

/** One object's windows in the stores: per window of spreadWindows over the
    object's own span (one second each), pointers to its samples and frames,
    null where the store has none. */
void readCoarseWindows (const CoarseStores& stores, const SourceRecord& object, std::int64_t position, std::int64_t length,
                        std::vector<const std::vector<float>*>& samples, std::vector<const std::vector<FrameSpectrum>*>& spectra);

/** The windows of one object as readCoarseWindows gives them. */
struct ObjectWindows
{
    std::vector<const std::vector<float>*> samples;
    std::vector<const std::vector<FrameSpectrum>*> spectra;
};

/** The coarse measurement of a pair in both orders (a against b, then b
    against a) from the objects' windows, window i of a beside window i of b:
    the correlation peak over all frames of the windows both have, the 20 ms
    envelope-lag scan and the level-envelope comparison, the verdict of the
    coarse rule and the count of strong windows. Pure given its inputs. */
std::pair<PairCacheEntry, PairCacheEntry> measureCoarsePair (double sampleRate, const ObjectWindows& a, const ObjectWindows& b);

/** Stores one order's coarse result under the key of the ordered pair
    (a, b), replacing an older one. Takes pairCacheLock. */
void storeCoarseResult (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b, const PairCacheEntry& entry);

/** Builds the pass's per-track copies of its read objects, in matrix order
    (see PassContext::objectRoster). Caller holds mainLock. */
void buildObjectRoster (PassContext& ctx);

/** The coarse stage: reads up to four one-second windows per object once,
    measures every object pair on two tracks of which one object is to be
    analysed, stores both orders in the coarse cache, rebuilds the matrix from
    coarse results (regroup and snapshot) and logs its line. False when a
    stop or exit request ended the pass. Engine thread; takes the locks itself. */
bool runCoarseStage (PassContext& ctx);

} // namespace kvn
