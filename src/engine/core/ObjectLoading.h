#pragma once

#include "dsp/HeardMask.h"
#include "dsp/RobustResult.h"
#include "dsp/SpecAccum.h"
#include "engine/core/ObjectPairAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kvn
{

/** Seed of the content key: pair-cache keys stored in document archives match
    only keys made with it. */
inline constexpr std::uint64_t contentKeySeed = 0x14650fb0739d0383ull;

/** The content key of an object of `length` analysed samples before any sample is folded in. */
inline std::uint64_t startContentKey (std::int64_t length) noexcept
{
    return (std::uint64_t) length ^ contentKeySeed;
}

/** Folds analysed mono samples into a content key (FNV-1a over the 32-bit
    patterns of the floats, in reading order). */
std::uint64_t foldContentKey (std::uint64_t key, const float* samples, std::size_t count) noexcept;

/** An object's range clamped to its audio source, samples. */
struct ClampedRange
{
    std::int64_t start = 0;
    std::int64_t length = 0;
};

/** Clamps [start, start + length) to a source of sourceLength samples: a start
    before the source shortens the length by the same amount; a range past the
    end is empty. */
ClampedRange clampObjectRange (std::int64_t sourceLength, std::int64_t start, std::int64_t length) noexcept;

/** The analysis windows {offset, length} of an object of `length` samples:
    none below one second, the whole object up to five seconds, one centred
    five-second window below ten seconds, else up to 60 evenly spread
    five-second windows from the start to the end. */
SongWindows objectAnalysisWindows (std::int64_t length, double sampleRate);

/** What the object reading hands back; the pointers are optional. */
struct ObjectLoadOutputs
{
    RobustResult* lrResult = nullptr;
    bool* isStereo = nullptr;
    std::uint64_t* contentKey = nullptr;
    std::shared_ptr<const SpecAccum>* objectSpec = nullptr;
    std::vector<std::pair<double, double>>* lrPoints = nullptr;
    std::vector<float>* thumbPeaks = nullptr;
    std::vector<float>* thumbRms = nullptr;
};

/** Reads one object through a reader whose source holds sourceLength
    samples and measures it by itself: its stereo flag and content key (both
    written once the clamped range is known to be non-empty), its thumbnail
    (from the analysis read), and for a two-channel object the measurement of
    its right channel against its left with the attack cross-check (on the
    source around it when the object is shorter than four seconds), its L/R
    spectra and its per-window L/R lags. With a heard mask only heard windows
    are analysed (maskOffset is the mask position of sample `start`). Writes
    its "   load: " detail lines; false when the range is empty, a read
    failed or `stop` was seen set. Analysis workers or the engine thread;
    takes no lock; the reader is used by this call alone. */
bool loadObjectSamples (juce::AudioFormatReader& reader, std::int64_t sourceLength, std::int64_t start, std::int64_t length,
                        double sampleRate, const ObjectLoadOutputs& out, const araLive::HeardMask* mask, std::int64_t maskOffset,
                        const std::atomic<bool>& stop);

/** The five-second L/R windows of the source around an object shorter than
    four seconds: {context start, context length}, or length 0 when the
    source offers too little around it. */
ClampedRange shortObjectContext (std::int64_t sourceLength, const ClampedRange& object, double sampleRate) noexcept;

} // namespace kvn
