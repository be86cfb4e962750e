#pragma once

#include "ara/CacheBlock.h"
#include "ara/SectionBlobs.h"
#include "engine/core/AlignmentEngine.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace kvn::archive
{
class ArchiveReader;

/** One entry of the store list: an audio modification the host asked to
    store, standing for its audio source. */
struct StoreEntry
{
    ara::ARAAudioSource* source = nullptr;
    juce::String persistentId;
};

/** Where the archive's "archive: " lines go; logLine when empty. */
using ArchiveLog = std::function<void (const juce::String&)>;

/** What a store covers. Without document data only records of the listed
    sources are written (no pair measurements, no other sources' data). */
struct StoreRequest
{
    std::vector<StoreEntry> entries;
    bool documentData = true;
    ArchiveLog log;
};

/** What a restore covers: mapId turns an archived source ID into the ID of
    the source to restore it into, or nothing to leave the record out (a
    host's partial restore); empty: every record under its own ID.
    Without document data the analysis cache block is not restored. */
struct RestoreRequest
{
    std::function<std::optional<juce::String> (const juce::String&)> mapId;
    bool documentData = true;
    ArchiveLog log;
};

/** Writes a line through the request's log. */
void writeLog (const ArchiveLog& log, const juce::String& line);

/** Writes the whole archive: the settings block, the analysis cache block
    and the nine sections. False as soon as one write is refused (nothing
    after it is written). The host's store thread; takes the engine's locks
    per step, never across a stream write. */
bool storeDocumentArchive (AlignmentEngine& engine, juce::OutputStream& stream, const StoreRequest& request);

/** Everything an archive holds, parsed and checked before any of it reaches the engine. */
struct RestoredArchive
{
    struct LowerEdges
    {
        juce::String id;
        float lowerEdgeHz = 0.0f;
        float lrLowerEdgeHz = 0.0f;
    };
    struct Link
    {
        juce::String id;
        std::int32_t band = 0;
        juce::String partner;
    };

    std::vector<std::pair<juce::String, TrackSettings>> settings;
    std::optional<CacheRecords> cache;
    std::vector<LowerEdges> lowerEdges;
    std::vector<ThumbnailRecord> thumbnails;
    std::vector<std::pair<juce::String, std::uint32_t>> colours;
    std::vector<std::pair<juce::String, SavedLiveRecord>> liveRecords;
    std::vector<std::pair<juce::String, SourceResultSnapshot>> snapshots;
    std::optional<std::vector<AlignmentEngine::RestoredObjectTrim>> objectTrims;
    std::vector<Link> links;
    std::vector<MeasurementRecord> measurements;
    std::vector<std::pair<juce::String, juce::String>> groupNames;

    /** The archive ended inside a block or record: what came before it is kept. */
    bool cutShort = false;
    /** The host refused a read. */
    bool hostFailed = false;
};

/** Reads an archive into a RestoredArchive, writing the "archive: " lines;
    touches no engine state. Any thread. */
RestoredArchive parseDocumentArchive (ArchiveReader& reader, const RestoreRequest& request);

/** Puts a parsed archive into the engine under mainLock and then
    pairCacheLock (settings first, so the sections find their entries). */
void installDocumentArchive (AlignmentEngine& engine, RestoredArchive archive);

/** Parses and installs an archive. A host read failure installs nothing,
    so the analysis stays as it was; returns false then and when the archive
    was cut short inside a block (what came before the cut is restored). */
bool restoreDocumentArchive (AlignmentEngine& engine, ArchiveReader& reader, const RestoreRequest& request);

/** The settings of the track of the first object (in object-map order)
    that plays the source on a known track; the defaults when none does.
    Takes mainLock. */
TrackSettings getTrackSettingsForSource (AlignmentEngine& engine, ara::ARAAudioSource* source);

} // namespace kvn::archive
