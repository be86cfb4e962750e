#pragma once

#include "engine/core/ObjectPairAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

namespace kvn
{

class AlignmentEngine;
struct SourceRecord;

/** Whether a pair of objects is measured in the order asked: each pair is
    measured one way round only, the object of the lower content key first
    (of equal keys the earlier position; objects of different rates as
    asked), and the other order is its mirror or, where a stage measures
    both orders, the other order of that one measurement. Pure; any thread. */
bool measuredAsAsked (const SourceRecord& a, const SourceRecord& b) noexcept;

/** The key under which the samples of one channel of an object's content
    are kept (0: the mean of the channels, as the content key itself). */
std::uint64_t channelContentKey (std::uint64_t contentKey, int channel) noexcept;

/** Reads `length` mono samples at `start` of an object's audio source (the
    mean of its channels, or channel 1 or 2 alone as `channel` says) through
    the engine's sample cache, keyed by the object's content key and the
    channel:
    a cached block is handed out as it is (shared, never changed), otherwise
    it is read from the host outside the cache lock and then cached. Nothing
    is delivered while the calling thread's stop flag is set, when the
    reader's audio source is gone or when the read fails; failed reads are
    never cached. Engine thread or workers; takes only the sample-cache lock. */
bool readCachedSamples (AlignmentEngine& engine, std::uint64_t contentKey, juce::AudioFormatReader& reader, std::int64_t start,
                        std::int32_t length, SampleBlock& out, int channel = 0);

/** readCachedSamples into a vector of the caller's: the block is copied out
    (outside the cache lock). */
bool readCachedSamples (AlignmentEngine& engine, std::uint64_t contentKey, juce::AudioFormatReader& reader, std::int64_t start,
                        std::int32_t length, std::vector<float>& out, int channel = 0);

/** What an object is compared with other objects by: 0 the mean of its
    channels, 1 its left and 2 its right channel. A stereo object whose
    channels are a reliable lag (or an inversion) apart plays with one of
    them moved onto the other, and its delay is that of the channel they meet
    on: the reference channel of its track (chosen by hand, else the earlier
    one), which is what its pairs measure. Their mean as recorded would be a
    comb of the two. Takes mainLock briefly; never call it under
    pairCacheLock or sampleCacheLock. */
int pairMeasureChannel (AlignmentEngine& engine, const SourceRecord& object);

/** The analysis windows of a pair's common song range at the first object's
    rate (empty when the objects overlap by less than one second). */
SongWindows commonRangeWindows (const SourceRecord& a, const SourceRecord& b);

} // namespace kvn
