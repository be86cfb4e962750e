#pragma once

#include "engine/core/AlignmentEngine.h"
#include "engine/core/SourceRecord.h"
#include "engine/core/SourceSpanKey.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kvn
{

// How the document walk decides, region by region, what the engine already
// knows about an object and what the next analysis pass must do with it. The
// decision is a step over plain values (classifyObject); readHostRegion is the
// thin part that reads the ARA objects. Everything runs inside the walk, on
// the message thread, with the engine's main lock held.

/** What the host says of one playback region at this walk. Sample values are
    samples of the audio source's rate, rounded to the nearest sample. */
struct HostRegionValues
{
    ara::ARAPlaybackRegion* region = nullptr;
    ara::ARAAudioSource* audioSource = nullptr;
    ara::ARARegionSequence* track = nullptr;
    /** The audio source's persistent ID (empty when the host gave none). */
    juce::String key;
    /** The region's name, else the audio source's, else empty. */
    juce::String name;
    double sampleRate = 48000.0;
    std::int32_t channels = 1;
    bool samplesAccessible = false;
    std::int64_t position = 0;
    std::int64_t fileStart = 0;
    std::int64_t fileEnd = 0;
};

/** Reads the region's values from the host's model. A rate or time that is
    not a finite number gives sample values of 0 instead of an undefined
    conversion. Message thread. */
HostRegionValues readHostRegion (ara::ARAPlaybackRegion& region);

/** Seconds to samples of a rate: floor (seconds x rate + 0.5), 0 when the
    product is not finite, clamped to the 64-bit range. */
std::int64_t secondsToSamples (double seconds, double sampleRate) noexcept;

/** What the walk decided for an object. */
enum class ObjectOutcome
{
    /** Nothing changes. */
    keep,
    /** No sample access: the object waits for its audio; no analysis is requested for it. */
    waitForAudio,
    /** The samples are read again (with a cached measurement shown meanwhile when one fits). */
    readAgain,
    /** The object moved: its pairs are measured again. */
    analyseAgain,
    /** The object moved back to where it was analysed: nothing to measure. */
    backWhereAnalysed
};

/** The engine's state that the decision reads, beside the object's own record. */
struct ClassificationContext
{
    const std::map<SourceSpanKey, ObjectCacheEntry>* objectCache = nullptr;
    const std::map<SourceSpanKey, ObjectThumbnail>* thumbnails = nullptr;
    const std::vector<AlignmentEngine::RestoredObjectTrim>* restoredObjectTrims = nullptr;
    /** The objects of the model before this walk, in map order (candidate cut parents). */
    const std::map<ara::ARAPlaybackRegion*, SourceRecord>* objects = nullptr;
    /** The host reported that the samples of the object's audio source changed. */
    bool contentChanged = false;
    /** A pass is running or requested: it reads every object still unread, so
        an unread object whose range, placement and audio stayed is no new work. */
    bool readPending = false;
    /** Engine clock, ms. */
    std::uint32_t nowMs = 0;
};

/** The decision for one object and what it means for the walk. */
struct ClassifiedObject
{
    SourceRecord record;
    ObjectOutcome outcome = ObjectOutcome::keep;
    /** The walk must record an analysis request. */
    bool newWork = false;
    /** The model changed (the walk writes its summary). */
    bool documentChanged = false;
    /** The measurement was taken over from the object cache at the look-up. */
    bool cacheTakeover = false;
    /** Lines for the log, in order. */
    std::vector<juce::String> logLines;
};

/** Decides one object. known is the object's record before this walk (from
    the object map or the parked map), or nothing for a new object. The
    record is refreshed from the host's values, given a restored hand trim
    (new objects), a cached measurement and thumbnail, a cut parent, and the
    flags of its outcome. Pure: reads only its arguments. */
ClassifiedObject classifyObject (const std::optional<SourceRecord>& known, const HostRegionValues& host,
                                 const ClassificationContext& context);

/** "document: '<name>' hand trim of the object restored: <trim> smp". */
juce::String restoredTrimLine (const juce::String& name, double trim);

} // namespace kvn
