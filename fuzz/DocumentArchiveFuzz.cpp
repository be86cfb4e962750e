// The document archive comes from the host's project file: the reader must
// take any bytes without crashing, reading past the archive or allocating
// what a count or length claims, and what it restores must be written again
// without trouble: an archive written from restored data restores to the
// same data, so storing that again gives the same bytes. The archive's log
// lines are built but not written.
#include "FuzzTarget.h"

#include "ara/ArchiveCodec.h"
#include "ara/DocumentArchive.h"

namespace
{
void clearRestored (kvn::AlignmentEngine& e)
{
    const juce::ScopedLock lock (e.mainLock);
    e.pendingTrackSettings.clear();
    e.objectCache.clear();
    e.thumbnails.clear();
    e.restoredSnapshots.clear();
    e.savedLiveRecords.clear();
    e.restoredObjectTrims.clear();
    const juce::ScopedLock pairs (e.pairCacheLock);
    e.pairCache.clear();
    e.coarsePairCache.clear();
    e.phaseMeasureCache.clear();
    e.spectralDelayCache.clear();
    e.archivedMeasureKeys.clear();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static kvn::AlignmentEngine engine;
    const auto quiet = [] (const juce::String&) {};

    juce::MemoryInputStream input (data, size, false);
    kvn::archive::ArchiveReader reader (input);
    kvn::archive::RestoreRequest restore;
    restore.log = quiet;
    kvn::archive::restoreDocumentArchive (engine, reader, restore);

    // Store what came back, with a settings record per restored source.
    kvn::archive::StoreRequest store;
    store.log = quiet;
    {
        const juce::ScopedLock lock (engine.mainLock);
        for (const auto& [id, settings] : engine.pendingTrackSettings)
            store.entries.push_back ({ nullptr, id });
    }
    juce::MemoryOutputStream written;
    kvn::archive::storeDocumentArchive (engine, written, store);
    clearRestored (engine);

    // The archive written from restored data reads back and stores as written.
    juce::MemoryInputStream again (written.getData(), written.getDataSize(), false);
    kvn::archive::ArchiveReader rereader (again);
    kvn::archive::restoreDocumentArchive (engine, rereader, restore);
    juce::MemoryOutputStream rewritten;
    kvn::archive::storeDocumentArchive (engine, rewritten, store);
    clearRestored (engine);
    kvn::fuzz::expectSameBytes (written.getData(), written.getDataSize(), rewritten.getData(), rewritten.getDataSize(),
                                "the document archive changed on its second round trip");
    return 0;
}
