#pragma once

#include "ara/ArchiveCodec.h"
#include "ara/DocumentArchive.h"

namespace kvn::archive
{
class ArchiveWriter;

/** The tags of the nine sections, in archive order. */
namespace tags
{
inline constexpr std::int64_t lowerEdges = sectionTag ("KVNLO001");
inline constexpr std::int64_t thumbnails = sectionTag ("KVNENV01");
inline constexpr std::int64_t colours = sectionTag ("KVNCOL01");
inline constexpr std::int64_t liveRecords = sectionTag ("KVNLIV01");
inline constexpr std::int64_t snapshots = sectionTag ("KVNSNP01");
inline constexpr std::int64_t objectTrims = sectionTag ("KVNOBT01");
inline constexpr std::int64_t links = sectionTag ("KVNLNK01");
inline constexpr std::int64_t measurements = sectionTag ("KVNMEA01");
inline constexpr std::int64_t groupNames = sectionTag ("KVNGRN01");
} // namespace tags

/** Most records a section's loop reads, whatever its count says. */
inline constexpr std::int64_t maxSectionRecords = 100000;

/** Writes the nine sections; settings[i] belongs to request.entries[i].
    False at the first refused write. */
bool writeSections (AlignmentEngine& engine, ArchiveWriter& writer, const StoreRequest& request,
                    const std::vector<TrackSettings>& settings);

/** Reads the sections that follow the cache block, as far as they are there. */
void readSections (ArchiveReader& reader, RestoredArchive& archive, const RestoreRequest& request);

/** Puts the sections but the measurements into the engine. Caller holds mainLock. */
void installSections (AlignmentEngine& engine, RestoredArchive& archive);

/** Puts the restored measurements into the engine; takes pairCacheLock.
    Caller holds no lock. */
void installMeasurements (AlignmentEngine& engine, RestoredArchive& archive);

} // namespace kvn::archive
