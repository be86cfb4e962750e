#pragma once

#include "engine/core/ObjectPairAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

namespace kvn
{

class AlignmentEngine;
struct SourceRecord;

/** Reads `length` mono samples at `start` of an object's audio source
    through the engine's sample cache, keyed by the object's content key:
    a cached block is copied out, otherwise it is read from the host outside
    the cache lock and then cached. Nothing is delivered while the calling
    thread's stop flag is set, when the reader's audio source is gone or when
    the read fails; failed reads are never cached. Engine thread or workers;
    takes only the sample-cache lock. */
bool readCachedSamples (AlignmentEngine& engine, std::uint64_t contentKey, juce::AudioFormatReader& reader, std::int64_t start,
                        std::int32_t length, std::vector<float>& out);

/** The analysis windows of a pair's common song range at the first object's
    rate (empty when the objects overlap by less than one second). */
SongWindows commonRangeWindows (const SourceRecord& a, const SourceRecord& b);

} // namespace kvn
