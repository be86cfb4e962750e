#pragma once

#include "engine/core/AraForward.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace kvn
{

class AlignmentEngine;
struct SourceRecord;

/** A reader of an object's audio source and what the source said of itself,
    all taken while the object was known to be in the model. */
struct ModelSourceReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::int64_t sourceSamples = 0;
    int sourceChannels = 0;
    /** The object was in the model with that source when the reader was asked for. */
    bool objectPresent = false;
    /** It was, but a host edit had changed its audio since the copy was taken
        (no reader then). */
    bool audioChanged = false;
    /** The host allowed sample access then. */
    bool sampleAccess = false;
};

/** Opens a reader of the object's audio source only while the object (region)
    is still in the model with that source. The host destroys a source only
    after the document controller has taken its objects out under mainLock,
    so under that lock a source whose object is still there is alive; the
    reader made then follows the source's destruction by itself (its reads
    fail). Work that copied an object's record and let the lock go must open
    its readers through this, never from the copied pointer alone. No reader
    when the object is gone, its source changed or the host gives no access.
    Takes mainLock; engine thread or its workers. */
ModelSourceReader openModelSourceReader (AlignmentEngine& engine, ara::ARAPlaybackRegion* region, ara::ARAAudioSource* source);

/** As above for a copy of an object's record, which must also still describe
    the object's audio: no reader once a host edit changed that audio after
    the copy was taken (its edit count moved on). Takes mainLock. */
ModelSourceReader openModelSourceReader (AlignmentEngine& engine, const SourceRecord& copy);

} // namespace kvn
