/*
 * Turns the state of an AlignmentEngine into a fixed run of tagged sections and back. On a store,
 * writeSections has the collect functions copy engine state under its locks, then writes each
 * section as a tag followed by a record count or a blob length. On a restore, readSections walks
 * the same order into a RestoredArchive and does not touch the engine; installSections and
 * installMeasurements then move that result in. A section has no overall length, so a reader
 * cannot jump over one: writer and reader must agree on the order and on the fields of each
 * record. IDs can be filtered on the way out and mapped on the way in.
 */
#include "ara/ArchiveSections.h"

#include "ara/ArchiveCodec.h"
#include "dsp/PhaseMeasure.h"
#include "engine/core/ObjectThumbnails.h"
#include "shell/Log.h"

#include <algorithm>
#include <map>
#include <set>

namespace kvn::archive
{
namespace
{
// Ceilings for lengths the archive states about itself. They are compared before any bytes are
// read, so a damaged length ends in a rejected blob or record and not in a huge allocation.
constexpr std::int64_t maxThumbnailBlob = 268435455;
constexpr std::int64_t maxLiveRecordBytes = 4194304;
// A snapshot record stating fewer bytes than this ends the snapshot section's loop before
// decodeSnapshot sees it.
constexpr std::int64_t minSnapshotBytes = 16;
constexpr std::int64_t maxSnapshotBytes = 16777216;
constexpr std::int64_t maxMeasurementBlob = 1073741823;
constexpr double maxObjectTrim = 3840.0;

using Filter = std::function<bool (const std::string&)>;

// An empty function stands for "everything", which keep() relies on. With documentData unset and
// no entries the result is a real filter that rejects every ID, so the two cases must not be
// confused.
Filter filterOf (const StoreRequest& request)
{
    if (request.documentData)
        return {};
    std::set<std::string> ids;
    for (const auto& e : request.entries)
        ids.insert (e.persistentId.toStdString());
    // The set is captured by value because the filter outlives this call.
    return [ids] (const std::string& id) { return ids.count (id) > 0; };
}

bool keep (const Filter& filter, const std::string& id)
{
    // Calling an empty std::function throws, hence the test before the call.
    return !filter || filter (id);
}

// Records are copied while mainLock is held and encoded after it is released, which keeps the
// encoding out of the locked stretch.
std::vector<std::uint8_t> collectThumbnailBlob (AlignmentEngine& engine, const Filter& filter)
{
    std::vector<ThumbnailRecord> records;
    {
        const juce::ScopedLock lock (engine.mainLock);
        for (const auto& [key, thumb] : engine.thumbnails)
            if (keep (filter, key.sourceId))
                records.push_back ({ key, thumb.thumbPeaks, thumb.thumbRms });
    }
    return buildThumbnailBlob (records);
}

/** Snapshots of the tracks' stored result sets by source ID, then those
    restored earlier whose sources are not in the document. */
std::map<juce::String, SourceResultSnapshot> collectSnapshots (AlignmentEngine& engine, const Filter& filter)
{
    std::map<juce::String, SourceResultSnapshot> out;
    const juce::ScopedLock lock (engine.mainLock);
    // Several objects may share one source ID. Each one that has something to store overwrites the
    // entry, so the last in the map's order decides.
    for (const auto& [region, s] : engine.objects)
    {
        const auto track = engine.tracks.find (s.track);
        if (s.track == nullptr || track == engine.tracks.end() || !keep (filter, s.sourceId.toStdString()))
            continue;
        SourceResultSnapshot snap;
        // A slot number that fails isValidResultSlot is stored as 0, the same value as the first
        // choice, so an invalid setting alone never causes a record.
        snap.activeResultSet = isValidResultSlot (track->second.settings.resultSlot) ? track->second.settings.resultSlot : 0;
        if (const auto stored = engine.storedResults.find (s.track); stored != engine.storedResults.end())
        {
            const auto& live = stored->second[liveResultSlot];
            snap.liveStored = live.holdsResult ? 1 : 0;
            snap.attackStored = stored->second[attackResultSlot].holdsResult ? 1 : 0;
            // The heard mask is the union of up to three places: the stored live slot here, then
            // the track's own mask, then that of a running session. The slot's mask counts even
            // without a result, provided it has ranges.
            if (live.holdsResult || !live.heard.ranges.empty())
                snap.heard = live.heard;
        }
        const auto addMask = [&snap] (const araLive::HeardMask& mask)
        {
            if (mask.allHeard)
                snap.heard.allHeard = true;
            // Masks hold start and end, while add() is handed start and length: a range 100..250
            // goes in as add (100, 150). Once allHeard is set, single ranges add nothing and are
            // skipped.
            for (const auto& [start, end] : mask.ranges)
                if (!snap.heard.allHeard)
                    snap.heard.add (start, end - start);
        };
        if (const auto heard = engine.heardMasks.find (s.track); heard != engine.heardMasks.end())
            addMask (heard->second);
        if (const auto session = engine.liveSessions.find (s.track); session != engine.liveSessions.end() && session->second != nullptr)
            addMask (session->second->heard);
        // A track with slot 0, no stored result and nothing heard gets no entry, which keeps empty
        // records out of the archive.
        if (snap.activeResultSet != 0 || snap.liveStored != 0 || snap.attackStored != 0 || !snap.heard.ranges.empty()
            || snap.heard.allHeard)
            out[s.sourceId] = snap;
    }
    // Runs after the objects so that fresh state wins: a restored snapshot is added only for an ID
    // that has no entry yet. Without this step, storing again before a source is back in use would
    // lose its results.
    for (const auto& [id, snap] : engine.restoredSnapshots)
        if (out.count (id) == 0 && keep (filter, id.toStdString()))
            out.emplace (id, snap);
    return out;
}

/** Object trims by object span: the objects' own trims, those of objects
    parked while no renderer plays them (they are still the user's), then
    restored ones no object carries (so a save before their objects appear
    keeps them). */
std::map<SourceSpanKey, float> collectObjectTrims (AlignmentEngine& engine, const Filter& filter)
{
    // emplace leaves an existing key alone, so the order of the three loops is the order of
    // precedence. If an object carries 1.5 for a span and a restored trim says 3.0 for the same
    // span, 1.5 is stored.
    std::map<SourceSpanKey, float> out;
    const juce::ScopedLock lock (engine.mainLock);
    const auto add = [&] (const SourceRecord& s)
    {
        SourceSpanKey key{ s.sourceId.toStdString(), s.fileStart, s.fileEnd };
        if (s.ownTrim && keep (filter, key.sourceId))
            out.emplace (std::move (key), s.trim);
    };
    for (const auto& [region, s] : engine.objects)
        add (s);
    // A region present in both maps is judged by engine.objects alone. Otherwise a trim that the
    // current object no longer has could come back from the copy.
    for (const auto& [region, s] : engine.objectsCopy)
        if (engine.objects.count (region) == 0)
            add (s);
    for (const auto& t : engine.restoredObjectTrims)
        if (keep (filter, t.sourceId))
            out.emplace (SourceSpanKey{ t.sourceId, t.fileStart, t.fileEnd }, (float) t.trim);
    return out;
}

// Works in two steps, first the keys the kept objects refer to, then the cache entries for them.
// The first lock is released before the second is taken, so this function never holds mainLock and
// pairCacheLock together. count receives the number of records for the caller's log line.
std::vector<std::uint8_t> collectMeasurementBlob (AlignmentEngine& engine, const Filter& filter, int& count)
{
    std::set<std::uint64_t> keys;
    {
        const juce::ScopedLock lock (engine.mainLock);
        for (const auto& [region, s] : engine.objects)
            if (keep (filter, s.sourceId.toStdString()))
                for (auto key : { s.spectralKey0, s.spectralKey1 })
                    if (key >= 2)
                        keys.insert (key);
    }
    std::vector<MeasurementRecord> records;
    {
        const juce::ScopedLock lock (engine.pairCacheLock);
        for (const auto& [key, measure] : engine.phaseMeasureCache)
        {
            // An entry no kept object refers to is still stored when there is no filter and its
            // key came from an earlier archive (see installMeasurements). A filtered store takes
            // only what its own sources use.
            if (measure == nullptr || (keys.count (key) == 0 && (filter || engine.archivedMeasureKeys.count (key) == 0)))
                continue;
            // The delay value is optional: a measurement without an entry in spectralDelayCache is
            // stored without one.
            MeasurementRecord r{ key, measure, std::nullopt };
            if (const auto v = engine.spectralDelayCache.find (key); v != engine.spectralDelayCache.end())
                r.value = v->second;
            records.push_back (std::move (r));
        }
    }
    count = (int) records.size();
    return buildMeasurementBlob (records);
}

/** Reads a section's tag: false (end of the sections) when the stream failed
    or ended, or the tag is not the expected one. */
bool readTag (ArchiveReader& reader, RestoredArchive& archive, std::int64_t expected)
{
    // A flag left over from the previous section would make a whole tag look cut, so it is cleared
    // first. Ending exactly here returns false without setting cutShort, since stopping between
    // sections is a regular end; ending inside the eight bytes sets it. A different tag also
    // returns false, with its eight bytes already consumed.
    reader.clearShortRead();
    if (reader.exhausted())
        return false;
    const auto tag = reader.readInt64();
    if (reader.shortRead())
        archive.cutShort = true;
    return !reader.shortRead() && tag == expected && !reader.failed();
}

/** Runs a section's record loop: at most maxSectionRecords records, stopping
    at a failed stream, at the end of the archive, or at a record cut off
    (dropped). readRecord returns false to leave the loop. */
template <typename ReadRecord>
void recordLoop (ArchiveReader& reader, RestoredArchive& archive, std::int64_t count, ReadRecord&& readRecord)
{
    // The count itself cut off: the archive ended inside the section.
    if (reader.shortRead())
    {
        // Callers pass r.readInt64() as the count, and arguments are evaluated before the body
        // runs, so the flag seen here belongs to the count itself.
        archive.cutShort = true;
        reader.clearShortRead();
        return;
    }
    // A zero or negative count runs no iteration, which leaves the section empty without an error.
    for (std::int64_t i = 0; i < count && i < maxSectionRecords; ++i)
    {
        if (reader.failed())
            break;
        // The count promised more than the archive holds. With a count of 3 and bytes for two
        // records, the third pass lands here: two records stay and cutShort is set. A failed
        // stream is tested first because exhausted() is true for it as well.
        if (reader.exhausted())
        {
            archive.cutShort = true;
            break;
        }
        reader.clearShortRead();
        // A record can also be refused for its content, such as a length out of range. That ends
        // the loop too, but cutShort is set only if a value was really cut off.
        if (!readRecord() || reader.shortRead())
        {
            archive.cutShort = archive.cutShort || reader.shortRead();
            break;
        }
    }
    reader.clearShortRead();
}

/** Reads a blob's bytes when its length lies in 1..limit; false when the archive ends inside it. */
bool readBlob (ArchiveReader& reader, RestoredArchive& archive, std::int64_t limit, std::vector<std::uint8_t>& bytes)
{
    const auto length = reader.readInt64();
    // Cleared before the early returns, so callers never see bytes from an earlier use of the
    // vector.
    bytes.clear();
    if (reader.shortRead())
    {
        archive.cutShort = true;
        return false;
    }
    // True with an empty vector means "no usable blob, carry on": a length of 0 is simply an empty
    // section. The result is also true after a failed read, which is why callers test failed() as
    // well before parsing.
    if (reader.failed() || length < 1 || length > limit)
        return true;
    if (!reader.readBytes (length, bytes))
    {
        // Without a host failure, a refused read of a positive length means the archive holds
        // fewer bytes than stated, so it counts as cut short.
        archive.cutShort = archive.cutShort || !reader.failed();
        return false;
    }
    return true;
}

// An empty result tells the caller to drop the record. Callers ask only after reading all of the
// record's fields, so a dropped record leaves the reader at the start of the next one.
std::optional<juce::String> mapped (const RestoreRequest& request, const juce::String& id)
{
    if (!request.mapId)
        return id;
    return request.mapId (id);
}
} // namespace

//==============================================================================
bool writeSections (AlignmentEngine& engine, ArchiveWriter& w, const StoreRequest& request, const std::vector<TrackSettings>& settings)
{
    // The return values of the single writes can be ignored because the writer remembers the first
    // failure and skips what follows; ok() at the end covers them all. settings must have at least
    // as many elements as request.entries, as it is indexed without a check.
    const auto filter = filterOf (request);
    const auto n = (std::int64_t) request.entries.size();

    w.writeInt64 (tags::lowerEdges);
    w.writeInt64 (n);
    for (std::size_t i = 0; i < request.entries.size(); ++i)
    {
        w.writeString (request.entries[i].persistentId);
        w.writeDouble (settings[i].lowerEdgeHz);
        w.writeDouble (settings[i].lrLowerEdgeHz);
    }

    w.writeInt64 (tags::thumbnails);
    w.writeBlob (collectThumbnailBlob (engine, filter));

    w.writeInt64 (tags::colours);
    w.writeInt64 (n);
    for (std::size_t i = 0; i < request.entries.size(); ++i)
    {
        w.writeString (request.entries[i].persistentId);
        w.writeInt64 ((std::int64_t) settings[i].colour);
    }

    // Live records of earlier versions are read, never written.
    w.writeInt64 (tags::liveRecords);
    // The empty section still has to be written. readSections stops at the first tag it does not
    // expect here, so leaving this one out would cost the snapshots and everything after them.
    w.writeInt64 (0);

    // Collected in full before the count is written, so that count and records agree. The map also
    // puts the records in the order of their source IDs.
    const auto snapshots = collectSnapshots (engine, filter);
    w.writeInt64 (tags::snapshots);
    w.writeInt64 ((std::int64_t) snapshots.size());
    for (const auto& [id, snap] : snapshots)
    {
        w.writeString (id);
        w.writeBlob (encodeSnapshot (snap));
    }

    const auto trims = collectObjectTrims (engine, filter);
    w.writeInt64 (tags::objectTrims);
    w.writeInt64 ((std::int64_t) trims.size());
    for (const auto& [key, trim] : trims)
    {
        w.writeString (juce::String::fromUTF8 (key.sourceId.data(), (int) key.sourceId.size()));
        w.writeInt64 (key.fileStart);
        w.writeInt64 (key.fileEnd);
        w.writeDouble (trim);
    }

    // One link record per source: the reader keeps one per source, and
    // records per object would repeat it and follow the regions' addresses.
    std::map<juce::String, std::pair<std::int32_t, juce::String>> links;
    {
        const juce::ScopedLock lock (engine.mainLock);
        // Pending settings go first and take priority over those of a track. The test for a
        // pending entry further down applies even when that entry has band 0 and no partner: such
        // a source gets no link record at all, whatever its track says.
        for (const auto& [id, s] : engine.pendingTrackSettings)
            if ((s.alignmentBand != 0 || s.linkPartner.isNotEmpty()) && keep (filter, id.toStdString()))
                links[id] = { s.alignmentBand, s.linkPartner };
        for (const auto& [region, o] : engine.objects)
        {
            const auto track = engine.tracks.find (o.track);
            if (o.track == nullptr || o.sourceId.isEmpty() || track == engine.tracks.end() || links.count (o.sourceId) > 0
                || engine.pendingTrackSettings.count (o.sourceId) > 0 || !keep (filter, o.sourceId.toStdString()))
                continue;
            const auto& s = track->second.settings;
            if (s.alignmentBand != 0 || s.linkPartner.isNotEmpty())
                links[o.sourceId] = { s.alignmentBand, s.linkPartner };
        }
    }
    w.writeInt64 (tags::links);
    w.writeInt64 ((std::int64_t) links.size());
    for (const auto& [id, link] : links)
    {
        w.writeString (id);
        w.writeInt64 (link.first);
        w.writeString (link.second);
    }

    int measurementCount = 0;
    const auto measurements = collectMeasurementBlob (engine, filter, measurementCount);
    writeLog (request.log, "archive: stored " + juce::String (measurementCount) + " spectral measurement(s), "
                               + juce::String ((juce::int64) measurements.size()) + " bytes");
    w.writeInt64 (tags::measurements);
    w.writeBlob (measurements);

    w.writeInt64 (tags::groupNames);
    w.writeInt64 (n);
    for (std::size_t i = 0; i < request.entries.size(); ++i)
    {
        w.writeString (request.entries[i].persistentId);
        w.writeString (settings[i].groupName);
    }
    return w.ok();
}

//==============================================================================
void readSections (ArchiveReader& r, RestoredArchive& a, const RestoreRequest& request)
{
    // A tag that does not match ends the whole restore of sections, not just this one. What was
    // read so far stays in the archive object, and the fields of later sections are left as they
    // were.
    if (!readTag (r, a, tags::lowerEdges))
        return;
    {
        int counted = 0;
        recordLoop (r, a, r.readInt64(),
                    [&]
                    {
                        const auto id = r.readString();
                        const auto low = r.readDouble(), lr = r.readDouble();
                        // Missing bytes read as zeros, so a record cut off halfway would look like
                        // real values. Checking before anything is kept drops it.
                        if (r.failed() || r.shortRead())
                            return false;
                        // Counts what the archive holds, before mapping, so the logged number can
                        // include sources that mapId then drops.
                        if (low > 0.0 || lr > 0.0)
                            ++counted;
                        // Edges are limited to 0..8000: 9000.0 becomes 8000.0, -5.0 becomes 0.0,
                        // and NaN or infinity gives 0.0.
                        if (const auto to = mapped (request, id))
                            a.lowerEdges.push_back (
                                { *to, (float) clampFinite (low, 0.0, 8000.0, 0.0), (float) clampFinite (lr, 0.0, 8000.0, 0.0) });
                        return true;
                    });
        writeLog (request.log, "archive: spectral lower edges restored (" + juce::String (counted) + " source(s) with a lower edge)");
    }

    if (!readTag (r, a, tags::thumbnails))
        return;
    {
        std::vector<std::uint8_t> blob;
        if (!readBlob (r, a, maxThumbnailBlob, blob))
            return;
        if (!blob.empty() && !r.failed())
        {
            for (auto& t : parseThumbnailBlob (blob.data(), blob.size()))
                if (const auto to = mapped (request, juce::String::fromUTF8 (t.key.sourceId.data(), (int) t.key.sourceId.size())))
                {
                    // The key takes on the mapped ID, because installSections files the thumbnail
                    // under exactly this key.
                    t.key.sourceId = to->toStdString();
                    a.thumbnails.push_back (std::move (t));
                }
            writeLog (request.log, "archive: restored " + juce::String ((int) a.thumbnails.size()) + " object thumbnail(s)");
        }
    }

    // The colour section is the one section an archive may lack: whatever
    // stands in its place is dropped and the next section is read.
    r.clearShortRead();
    if (r.exhausted())
        return;
    {
        // Read by hand and not through readTag, whose false would end the restore; here another
        // tag only means that no colours are read.
        const auto tag = r.readInt64();
        if (r.shortRead())
        {
            a.cutShort = true;
            return;
        }
        if (tag == tags::colours && !r.failed())
        {
            int counted = 0;
            recordLoop (r, a, r.readInt64(),
                        [&]
                        {
                            const auto id = r.readString();
                            // Only the low 32 bits are used: a stored -1 gives 0xFFFFFFFF, and
                            // 0x100000005 gives 5.
                            const auto colour = (std::uint32_t) (std::uint64_t) r.readInt64();
                            if (r.failed() || r.shortRead())
                                return false;
                            if (colour != 0)
                                ++counted;
                            if (const auto to = mapped (request, id))
                                a.colours.emplace_back (*to, colour);
                            return true;
                        });
            writeLog (request.log, "archive: track colours restored (" + juce::String (counted) + " source(s) with a user colour)");
        }
    }

    if (!readTag (r, a, tags::liveRecords))
        return;
    {
        int counted = 0;
        recordLoop (r, a, r.readInt64(),
                    [&]
                    {
                        const auto id = r.readString();
                        const auto length = r.readInt64();
                        std::vector<std::uint8_t> bytes;
                        // The length is judged before readBytes, which itself refuses negative
                        // lengths and those beyond the remaining bytes. Without the record's bytes
                        // consumed the next record cannot be found, so the loop ends.
                        if (r.shortRead() || length > maxLiveRecordBytes || r.failed() || !r.readBytes (length, bytes))
                            return false;
                        SavedLiveRecord record;
                        ByteCursor cursor (bytes.data(), bytes.size());
                        // A record that does not parse is skipped alone. Its bytes are already
                        // consumed as a whole, so the next record still starts in the right place.
                        if (parseLiveRecord (cursor, record))
                        {
                            counted += record.liveFlagA ? 1 : (record.liveFlagB ? 1 : 0);
                            if (const auto to = mapped (request, id))
                                a.liveRecords.emplace_back (*to, std::move (record));
                        }
                        return true;
                    });
        writeLog (request.log, "archive: live-in-ara restored (" + juce::String (counted) + " source(s) in live mode)");
    }

    if (!readTag (r, a, tags::snapshots))
        return;
    {
        int counted = 0;
        recordLoop (r, a, r.readInt64(),
                    [&]
                    {
                        const auto id = r.readString();
                        const auto length = r.readInt64();
                        std::vector<std::uint8_t> bytes;
                        if (r.shortRead() || length < minSnapshotBytes || length > maxSnapshotBytes || r.failed()
                            || !r.readBytes (length, bytes))
                            return false;
                        // Undecodable snapshots are passed over in the same way. Unlike most
                        // sections, the count here covers only records that were decoded and
                        // mapped.
                        if (auto snap = decodeSnapshot (bytes.data(), bytes.size()))
                            if (const auto to = mapped (request, id))
                            {
                                a.snapshots.emplace_back (*to, std::move (*snap));
                                ++counted;
                            }
                        return true;
                    });
        writeLog (request.log, "archive: stored results restored for " + juce::String (counted) + " source(s)");
    }

    if (!readTag (r, a, tags::objectTrims))
        return;
    {
        std::vector<AlignmentEngine::RestoredObjectTrim> trims;
        recordLoop (r, a, r.readInt64(),
                    [&]
                    {
                        const auto id = r.readString();
                        const auto start = r.readInt64(), end = r.readInt64();
                        const auto trim = r.readDouble();
                        if (r.failed() || r.shortRead())
                            return false;
                        // The value is rounded to float precision after the clamp, the same
                        // precision in which collectObjectTrims holds trims. NaN or infinity
                        // becomes 0.0.
                        if (const auto to = mapped (request, id))
                            trims.push_back (
                                { to->toStdString(), start, end, (double) (float) clampFinite (trim, -maxObjectTrim, maxObjectTrim, 0.0) });
                        return true;
                    });
        writeLog (request.log, "archive: hand trims of single objects restored (" + juce::String ((int) trims.size()) + ")");
        // Assigned even when the list is empty. installSections can then tell a section without
        // trims, which replaces the engine's list with an empty one, from a missing section, which
        // leaves that list alone.
        a.objectTrims = std::move (trims);
    }

    if (!readTag (r, a, tags::links))
        return;
    {
        int counted = 0;
        recordLoop (r, a, r.readInt64(),
                    [&]
                    {
                        const auto id = r.readString();
                        // Clamped as 64 bits before narrowing. The other way round, 4294967297
                        // would wrap to 1; this way it becomes 2, and -1 becomes 0.
                        const auto band = (std::int32_t) std::clamp<std::int64_t> (r.readInt64(), 0, 2);
                        const auto partner = r.readString();
                        if (r.failed() || r.shortRead())
                            return false;
                        ++counted;
                        if (const auto to = mapped (request, id))
                            a.links.push_back ({ *to, band, partner });
                        return true;
                    });
        writeLog (request.log, "archive: hand alignment band / link restored for " + juce::String (counted) + " source(s)");
    }

    if (!readTag (r, a, tags::measurements))
        return;
    {
        std::vector<std::uint8_t> blob;
        if (!readBlob (r, a, maxMeasurementBlob, blob))
            return;
        if (!blob.empty() && !r.failed())
        {
            a.measurements = parseMeasurementBlob (blob.data(), blob.size());
            writeLog (request.log, "archive: restored " + juce::String ((int) a.measurements.size())
                                       + " spectral measurement(s) - their audio is not read again");
        }
    }

    if (!readTag (r, a, tags::groupNames))
        return;
    {
        int counted = 0;
        recordLoop (r, a, r.readInt64(),
                    [&]
                    {
                        const auto id = r.readString();
                        const auto name = r.readString();
                        if (r.failed() || r.shortRead())
                            return false;
                        if (name.isNotEmpty())
                            ++counted;
                        if (const auto to = mapped (request, id))
                            a.groupNames.emplace_back (*to, name);
                        return true;
                    });
        writeLog (request.log, "archive: group names restored (" + juce::String (counted) + " source(s))");
    }
}

//==============================================================================
void installSections (AlignmentEngine& engine, RestoredArchive& a)
{
    auto& settings = engine.pendingTrackSettings;
    // Looks up without creating: a lower edge, colour, link or group name whose ID has no pending
    // settings is dropped. The pending entries must therefore exist before this function runs.
    const auto entry = [&settings] (const juce::String& id) -> TrackSettings*
    {
        const auto it = settings.find (id);
        return it != settings.end() ? &it->second : nullptr;
    };

    for (const auto& e : a.lowerEdges)
        if (auto* s = entry (e.id))
        {
            s->lowerEdgeHz = e.lowerEdgeHz;
            s->lrLowerEdgeHz = e.lrLowerEdgeHz;
        }
    for (auto& t : a.thumbnails)
    {
        // The window draws 256 columns or none; any other list is not a thumbnail.
        const auto size = t.peaks.size();
        // Both lists must agree in length: 256 peaks with 255 RMS values are skipped, while two
        // empty lists are accepted.
        if (size == t.rms.size() && (size == 0 || size == (std::size_t) thumbnailColumns))
            engine.thumbnails[t.key] = makeThumbnail (t.peaks, t.rms);
    }
    for (const auto& [id, colour] : a.colours)
        if (auto* s = entry (id))
            s->colour = colour;
    // Live records and snapshots are moved out, so the archive object can be installed only once.
    // If an ID occurs twice, the later record wins, and one already in the engine under that ID is
    // replaced.
    for (auto& [id, record] : a.liveRecords)
        engine.savedLiveRecords[id] = std::move (record);
    for (auto& [id, snap] : a.snapshots)
        engine.restoredSnapshots[id] = std::move (snap);
    if (a.objectTrims.has_value())
        engine.restoredObjectTrims = std::move (*a.objectTrims);
    for (const auto& link : a.links)
        if (auto* s = entry (link.id))
        {
            s->alignmentBand = std::min (link.band, 2);
            s->linkPartner = link.partner;
        }
    for (const auto& [id, name] : a.groupNames)
        if (auto* s = entry (id))
            s->groupName = name;
}

// Entries already cached under a restored key are overwritten. With nothing to install, the lock
// is not taken at all.
void installMeasurements (AlignmentEngine& engine, RestoredArchive& a)
{
    if (a.measurements.empty())
        return;
    const juce::ScopedLock lock (engine.pairCacheLock);
    for (auto& m : a.measurements)
    {
        engine.phaseMeasureCache[m.key] = m.measure;
        // A record without a value leaves an existing delay for that key as it is.
        if (m.value.has_value())
            engine.spectralDelayCache[m.key] = *m.value;
        // Marks the key as coming from an archive, so that an unfiltered store in
        // collectMeasurementBlob keeps the measurement even while no object refers to it.
        engine.archivedMeasureKeys.insert (m.key);
    }
}

} // namespace kvn::archive
