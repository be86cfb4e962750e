/*
 * Writes and restores the document archive as three consecutive parts: the settings of each
 * source, the analysis cache blob and the sections. Restoring first parses everything into a
 * RestoredArchive without changing the engine, then installs it, so a host read error leaves the
 * engine as it was while a cut archive still yields what came before the cut. Each part begins
 * where the last one ended, so a part is read only if those before it were passed completely.
 * Restored settings wait in pendingTrackSettings under their source ID until a track takes them
 * over, and a save in the meantime writes them out again.
 */
#include "ara/DocumentArchive.h"

#include "ara/ArchiveCodec.h"
#include "ara/ArchiveSections.h"
#include "ara/SettingsWord.h"
#include "shell/Log.h"

#include <algorithm>
#include <set>

namespace kvn::archive
{
namespace
{
constexpr double maxManualTrim = 3840.0;

// juce::String's plain char constructor is meant for ASCII, so the Cyrillic literals have to go
// through fromUTF8.
juce::String russian (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

/** The record's group and polarity choice as the engine allows them; anything else is the default. */
std::int32_t groupFrom (std::int64_t stored)
{
    // Only the low 32 bits count: 4294967294 is read as -2 and accepted, while -3 gives the
    // default group.
    const auto low = (std::int32_t) (std::uint32_t) (std::uint64_t) stored;
    return low >= -2 ? low : TrackSettings{}.group;
}

std::int32_t polarityFrom (std::int64_t stored)
{
    // 4294967295 is read as -1 and accepted; 2 is out of range and becomes 0.
    const auto low = (std::int32_t) (std::uint32_t) (std::uint64_t) stored;
    return low >= -1 && low <= 1 ? low : 0;
}

// The field order is the format, and readSettingsBlock reads it back one for one. Settings without
// a field of their own travel in the packed word. The caller tests w.ok() instead of this result.
bool writeSettingsRecord (ArchiveWriter& w, const juce::String& id, const TrackSettings& s)
{
    w.writeString (id);
    w.writeDouble (s.manualTrim);
    w.writeBool (s.bypass);
    w.writeInt64 (s.group);
    w.writeBool (s.handReference);
    w.writeInt64 (s.polarityChoice);
    w.writeBool (s.alignLR);
    w.writeInt64 ((std::int64_t) packSettingsWord (s));
    return w.writeBool (s.hidden);
}

/** Reads the settings block; false when the sections must not be read
    (a host failure, the end of the archive, a record cut off). */
bool readSettingsBlock (ArchiveReader& r, RestoredArchive& a, const RestoreRequest& request)
{
    // No storage is sized from the count. A negative one skips the loop, and one that is too large
    // ends at the exhausted check, which marks the archive as cut short.
    const auto count = r.readInt64();
    if (r.shortRead())
        a.cutShort = true;

    std::int64_t read = 0;
    for (; read < count && !a.cutShort; ++read)
    {
        if (r.failed())
            break;
        if (r.exhausted())
        {
            a.cutShort = true;
            break;
        }
        const auto id = r.readString();
        const auto trim = r.readDouble();
        const auto bypass = r.readBool();
        const auto group = r.readInt64();
        const auto handReference = r.readBool();
        const auto polarity = r.readInt64();
        const auto alignLR = r.readBool();
        const auto word = (std::uint64_t) r.readInt64();
        const auto hidden = r.readBool();
        // A host failure and a cut both end the loop, but only the cut sets cutShort; the failure
        // is picked up later from the reader.
        if (r.failed() || r.shortRead())
        {
            // Half a record is not the user's settings: it is left out.
            a.cutShort = a.cutShort || r.shortRead();
            break;
        }

        const auto d = decodeSettingsWord (word);
        TrackSettings s;
        // The stored trim counts only if the settings word marks it as valid; otherwise it is 0
        // whatever the number says.
        s.manualTrim = d.trimValid ? (float) clampFinite (trim, -maxManualTrim, maxManualTrim, 0.0) : 0.0f;
        s.bypass = bypass;
        s.group = groupFrom (group);
        s.handReference = handReference;
        s.polarityChoice = polarityFrom (polarity);
        s.invertChannel = d.invertChannel;
        s.lrReferenceChannel = d.lrReferenceChannel;
        s.msConfirmed = d.msConfirmed;
        s.msRejected = d.msRejected;
        s.spectrumOff = d.spectrumOff;
        s.spectralLimit = d.spectralLimit;
        s.lrSpectralLimit = d.lrSpectralLimit;

        const auto shown = escapeForLog (id);
        juce::String line = "archive: track setting '" + shown + "': " + russian ("Спектр ") + juce::String (d.spectralLimit) + " L/R "
                            + juce::String (d.lrSpectralLimit);
        if (d.spectrumOff)
            line << " [" << russian ("Спектр") << " lamp OFF]";
        if (d.msConfirmed)
            line << " [user: " << russian ("Это M/S") << "]";
        if (d.msRejected)
            line << " [user: " << russian ("не M/S") << "]";
        if (bypass)
            line << " [" << russian ("Байпас") << "]";
        if (hidden)
            line << " [hidden]";
        if (alignLR)
            line << " [align L/R]";
        // Prints the lowest three bits of the word as stored, not the decoded channel: a word of
        // 45 shows 5.
        line << " lrRef " << juce::String ((int) (word & 7u));
        if (s.manualTrim != 0.0f)
            line << " [manual trim " << juce::String (s.manualTrim, 2) << " smp restored]";
        // Logged before the old zero values are converted below, so the line shows what the
        // archive held.
        writeLog (request.log, line);

        // Only a pair of zeros is converted. With a single zero, such as 0 and 40, both values
        // stay as they are and the case is just logged.
        if (s.spectralLimit == 0 && s.lrSpectralLimit == 0)
        {
            s.spectralLimit = s.lrSpectralLimit = TrackSettings::automaticLimitCode;
            s.spectrumOff = true;
            writeLog (request.log, "archive: '" + shown + "' had spectrum values 0/0 (old slider) -> auto, lamp off (sound as before)");
        }
        else if (s.spectralLimit == 0 || s.lrSpectralLimit == 0)
        {
            writeLog (request.log, "archive: '" + shown + "' keeps an old spectrum 0 on " + (s.spectralLimit == 0 ? "cross" : "L/R")
                                       + " -> measured and shown, not applied (sound as before)");
        }

        // Without a mapping the ID is used as it stands; a mapping that returns nothing drops the
        // setting. If two IDs map to the same one, the later record wins at installation.
        if (const auto to = request.mapId ? request.mapId (id) : std::optional<juce::String> (id))
            a.settings.emplace_back (*to, s);
    }

    const auto total = r.totalLength();
    juce::String summary = "archive: restore " + juce::String (std::max<std::int64_t> (count, 0)) + " source setting(s), "
                           + juce::String (total - r.position()) + " byte(s) left of " + juce::String (total);
    // A failure is named first. An archive that ends exactly after the last record is complete but
    // has no cache block, which is different from one cut within a record.
    if (r.failed())
        summary << " (READ FAILED)";
    else if (r.exhausted() && !a.cutShort)
        summary << " -> no analysis cache in this archive (saved by an older build or before analysis)";
    else if (a.cutShort)
        summary << " (archive cut short)";
    writeLog (request.log, summary);
    // False does not discard anything: the settings read so far stay in the result.
    return !r.failed() && !r.exhausted() && !a.cutShort;
}

/** Reads the cache block; false when the sections must not be read. */
bool readCacheBlock (ArchiveReader& r, RestoredArchive& a, const RestoreRequest& request)
{
    const auto size = r.readInt64();
    if (r.shortRead())
    {
        a.cutShort = true;
        return false;
    }
    // An empty block is no reason to stop, so the sections are still read if bytes follow and the
    // host has not failed.
    if (size <= 0 || r.failed())
    {
        writeLog (request.log, "archive: analysis cache block empty/unreadable (size " + juce::String (size) + ")");
        return !r.failed() && !r.exhausted();
    }
    if (size > cacheBlock::maxBlobBytes)
        return !r.exhausted();

    std::vector<std::uint8_t> blob;
    if (!r.readBytes (size, blob))
    {
        // If the bytes could not be read and the host reported no failure, the archive ended
        // inside the blob.
        a.cutShort = a.cutShort || !r.failed();
        return false;
    }

    // A blob that does not parse costs only the cache. Its bytes have been consumed, so the reader
    // already stands at the sections.
    if (auto records = parseCacheBlob (blob.data(), blob.size()))
    {
        if (request.mapId)
        {
            // Objects are renamed to the mapped ID or dropped. Pairs need no mapping, since their
            // keys name content and not sources.
            std::vector<ObjectCacheEntry> kept;
            for (auto& o : records->objects)
                if (const auto to = request.mapId (juce::String::fromUTF8 (o.sourceId.data(), (int) o.sourceId.size())))
                {
                    o.sourceId = to->toStdString();
                    kept.push_back (std::move (o));
                }
            records->objects = std::move (kept);
        }
        writeLog (request.log,
                  "archive: restored analysis cache: " + juce::String ((int) records->objects.size()) + " object(s), "
                      + juce::String ((int) records->pairs.size()) + " pair(s) "
                      + juce::String::fromUTF8 ("— hint only until sample access is verified; missing sources must not block new ones"));
        // Without document data the block is still parsed and logged, which moves the reader on,
        // but its records are not kept.
        if (request.documentData)
            a.cache = std::move (records);
    }
    else
    {
        writeLog (request.log, "archive: analysis cache ignored (other version / damaged) -> objects will be analysed");
    }
    return !r.failed() && !r.exhausted();
}
} // namespace

//==============================================================================
void writeLog (const ArchiveLog& log, const juce::String& line)
{
    if (log)
        log (line);
    else
        logLine (line);
}

TrackSettings getTrackSettingsForSource (AlignmentEngine& engine, ara::ARAAudioSource* source)
{
    const juce::ScopedLock lock (engine.mainLock);
    // Walks on past regions that have neither pending settings nor a known track, so a later
    // region of the same source can still answer. A null source matches nothing and gives the
    // defaults.
    for (const auto& [region, s] : engine.objects)
    {
        if (s.audioSource != source || source == nullptr)
            continue;
        // Settings restored for the source that no track has taken over yet
        // are the user's: a save before the next regroup must keep them.
        if (const auto pending = engine.pendingTrackSettings.find (s.sourceId); pending != engine.pendingTrackSettings.end())
            return pending->second;
        if (const auto track = engine.tracks.find (s.track); s.track != nullptr && track != engine.tracks.end())
            return track->second.settings;
    }
    return {};
}

namespace
{
TrackSettings settingsForEntry (AlignmentEngine& engine, const StoreEntry& entry)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        const bool onTrack = std::any_of (engine.objects.begin(), engine.objects.end(),
                                          [&] (const auto& o) { return o.second.audioSource == entry.source && entry.source != nullptr; });
        // A source without any region has no object to lead to its pending settings, so they are
        // looked up by the entry's persistent ID. The lock scope ends before the call below, which
        // takes mainLock itself.
        if (!onTrack)
            if (const auto pending = engine.pendingTrackSettings.find (entry.persistentId); pending != engine.pendingTrackSettings.end())
                return pending->second;
    }
    return getTrackSettingsForSource (engine, entry.source);
}
} // namespace

bool storeDocumentArchive (AlignmentEngine& engine, juce::OutputStream& stream, const StoreRequest& request)
{
    ArchiveWriter w (stream);
    // Gathered in full before the first write, so mainLock is not held while the stream is
    // written. settings[i] belongs to entries[i], and writeSections receives the same list.
    std::vector<TrackSettings> settings;
    settings.reserve (request.entries.size());
    for (const auto& e : request.entries)
        settings.push_back (settingsForEntry (engine, e));

    w.writeInt64 ((std::int64_t) request.entries.size());
    for (std::size_t i = 0; i < request.entries.size() && w.ok(); ++i)
        writeSettingsRecord (w, request.entries[i].persistentId, settings[i]);
    if (!w.ok())
        return false;

    std::function<bool (const std::string&)> filter;
    if (!request.documentData)
    {
        std::set<std::string> ids;
        for (const auto& e : request.entries)
            ids.insert (e.persistentId.toStdString());
        // The set is captured by value because the filter outlives this block.
        filter = [ids] (const std::string& id) { return ids.count (id) > 0; };
    }
    const auto records = collectCacheRecords (engine, filter);
    const auto blob = buildCacheBlob (records);
    writeLog (request.log, "archive: stored analysis cache: " + juce::String ((int) records.objects.size()) + " object(s), "
                               + juce::String ((int) records.pairs.size()) + " pair(s), " + juce::String ((juce::int64) blob.size())
                               + " bytes");
    if (!w.writeBlob (blob))
        return false;

    return writeSections (engine, w, request, settings);
}

RestoredArchive parseDocumentArchive (ArchiveReader& reader, const RestoreRequest& request)
{
    RestoredArchive a;
    if (readSettingsBlock (reader, a, request) && readCacheBlock (reader, a, request) && !reader.failed())
        readSections (reader, a, request);
    // Taken last, so that a failure while reading the sections counts too.
    a.hostFailed = reader.failed();
    return a;
}

void installDocumentArchive (AlignmentEngine& engine, RestoredArchive a)
{
    auto cache = std::move (a.cache);
    {
        const juce::ScopedLock lock (engine.mainLock);
        // Replaces settings already pending for the same source; settings pending for other
        // sources stay.
        for (auto& [id, s] : a.settings)
            engine.pendingTrackSettings[id] = s;
        installSections (engine, a);
    }
    // Runs after mainLock is released, as does installCacheRecords, which takes its own locks.
    installMeasurements (engine, a);
    if (cache.has_value())
        installCacheRecords (engine, std::move (*cache));
}

bool restoreDocumentArchive (AlignmentEngine& engine, ArchiveReader& reader, const RestoreRequest& request)
{
    auto archive = parseDocumentArchive (reader, request);
    // Tested before anything is installed; this is what keeps a failed read from changing the
    // engine.
    if (archive.hostFailed)
    {
        writeLog (request.log, "archive: restore FAILED (host read error) - nothing restored, the analysis stays as it was");
        return false;
    }
    // Has to be read before the archive is moved away in the next line. A cut archive returns
    // false although its contents were installed, so false alone does not mean that nothing
    // changed.
    const bool complete = !archive.cutShort;
    installDocumentArchive (engine, std::move (archive));
    if (!complete)
        writeLog (request.log, "archive: archive cut short - what came before the cut was restored");
    return complete;
}

} // namespace kvn::archive
