/*
 * Lets the plug-in's save and load code work on the host's archive through JUCE streams, and works
 * out which objects such a store or restore covers. Each stream keeps its own position and hands
 * it to the host with every transfer, so a seek is pure bookkeeping. A refused transfer latches a
 * flag that the document controller checks after the plug-in's callback returns. The filters
 * digest the host's optional properties once, in their constructors, and answer lookups from the
 * result.
 */
#include "platform/ara/ARAArchiveStreams.h"

#include "platform/ara/ARAModelObjects.h"

#include <algorithm>
#include <cstring>

namespace kvn::ara
{

ARAInputStream::ARAInputStream (HostArchiveReader* reader)
    : archiveReader (reader)
{
    // Sizes beyond what a stream position can hold are treated as unreadable.
    const auto hostSize = reader != nullptr ? reader->getArchiveSize() : 0;
    size = hostSize > (std::size_t) std::numeric_limits<juce::int64>::max() ? 0 : (juce::int64) hostSize;
    // read() tests this flag before it touches archiveReader, which is what keeps a null reader
    // from being dereferenced.
    failure = reader == nullptr;
}

int ARAInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (maxBytesToRead <= 0 || destBuffer == nullptr)
        return 0;

    // At position 90 of a 100-byte archive, a request for 20 yields 10. The result never exceeds
    // maxBytesToRead, so the cast to int loses nothing.
    const auto bytes = (int) std::min<juce::int64> (maxBytesToRead, std::max<juce::int64> (0, size - position));
    if (bytes == 0)
        return 0;

    if (failure
        || !archiveReader->readBytesFromArchive ((std::size_t) position, (std::size_t) bytes, static_cast<std::uint8_t*> (destBuffer)))
    {
        failure = true;
        // The whole requested length is cleared, not just the bytes asked of the host, which may
        // have filled part of the buffer before refusing. The position stays where it was.
        std::memset (destBuffer, 0, (size_t) maxBytesToRead);
        return 0;
    }

    position += bytes;
    return bytes;
}

bool ARAInputStream::setPosition (juce::int64 newPosition)
{
    // Keeps position within 0 and size, so the cast to an unsigned offset in read() holds. Seeking
    // to 150 in a 100-byte archive lands on 100 and still reports success.
    position = juce::jlimit<juce::int64> (0, size, newPosition);
    return true;
}

//==============================================================================
ARAOutputStream::ARAOutputStream (HostArchiveWriter* writer)
    : archiveWriter (writer)
{
    failure = writer == nullptr;
}

bool ARAOutputStream::write (const void* dataToWrite, size_t numberOfBytes)
{
    if (numberOfBytes == 0)
        return true;

    // An earlier failure does not stop later writes from reaching the host; the flag only records
    // that one was refused.
    if (archiveWriter == nullptr || dataToWrite == nullptr
        || !archiveWriter->writeBytesToArchive ((std::size_t) position, numberOfBytes, static_cast<const std::uint8_t*> (dataToWrite)))
    {
        failure = true;
        return false;
    }

    position += (juce::int64) numberOfBytes;
    return true;
}

bool ARAOutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;
    position = newPosition;
    return true;
}

//==============================================================================
ARAStoreObjectsFilter::ARAStoreObjectsFilter (const ARADocument& document, const ARAStoreObjectsFilterProperties* properties)
    : documentData (properties == nullptr || properties->documentData)
{
    const auto& known = document.getAudioSources();
    // A null list means every source, while a non-null list with a count of 0 means none.
    if (properties == nullptr || properties->audioSourceRefs == nullptr)
        sources = known;
    else
        for (std::size_t i = 0; i < properties->audioSourceRefsCount; ++i)
        {
            // Only sources of this document count; a stale ref from the host is ignored.
            auto* source = reinterpret_cast<ARAAudioSource*> (properties->audioSourceRefs[i]);
            // The host's pointer is only compared, never dereferenced, until it is found among the
            // known sources. The second test drops duplicates: A, B, A is stored as A, B.
            if (std::find (known.begin(), known.end(), source) != known.end() && !shouldStoreAudioSource (source))
                sources.push_back (source);
        }

    const bool allModifications = properties == nullptr || properties->audioModificationRefs == nullptr;
    for (auto* source : sources)
        for (auto* modification : source->getAudioModifications())
        {
            // Only modifications of the chosen sources are visited, so one the host lists without
            // its source is left out. When allModifications is false, properties is non-null,
            // which the loop below relies on.
            bool listed = allModifications;
            for (std::size_t i = 0; !listed && i < properties->audioModificationRefsCount; ++i)
                listed = reinterpret_cast<ARAAudioModification*> (properties->audioModificationRefs[i]) == modification;
            if (listed)
                modifications.push_back (modification);
        }
}

bool ARAStoreObjectsFilter::shouldStoreAudioSource (const ARAAudioSource* source) const noexcept
{
    return std::find (sources.begin(), sources.end(), source) != sources.end();
}

bool ARAStoreObjectsFilter::shouldStoreAudioModification (const ARAAudioModification* modification) const noexcept
{
    return std::find (modifications.begin(), modifications.end(), modification) != modifications.end();
}

//==============================================================================
ARARestoreObjectsFilter::ARARestoreObjectsFilter (const ARADocument& doc, const ARARestoreObjectsFilterProperties* properties)
    : document (doc)
    , documentData (properties == nullptr || properties->documentData)
    , mapped (properties != nullptr && properties->audioSourceArchiveIDs != nullptr)
{
    if (!mapped)
        return;

    for (std::size_t i = 0; i < properties->audioSourceArchiveIDsCount; ++i)
    {
        const auto* archived = properties->audioSourceArchiveIDs[i];
        const auto* current = properties->audioSourceCurrentIDs != nullptr ? properties->audioSourceCurrentIDs[i] : archived;
        // The two ID arrays run in parallel. A pair with a null on either side is skipped, so that
        // archived ID is later not found and not restored.
        if (archived != nullptr && current != nullptr)
            archivedToCurrent.emplace_back (juce::String::fromUTF8 (archived), juce::String::fromUTF8 (current));
    }
}

ARAAudioSource* ARARestoreObjectsFilter::findSourceFor (ARAPersistentID archivedID) const noexcept
{
    if (archivedID == nullptr)
        return nullptr;

    auto wanted = juce::String::fromUTF8 (archivedID);
    if (mapped)
    {
        // If an archived ID is listed twice, the first pair wins.
        const auto it =
            std::find_if (archivedToCurrent.begin(), archivedToCurrent.end(), [&] (const auto& p) { return p.first == wanted; });
        if (it == archivedToCurrent.end())
            return nullptr;
        wanted = it->second;
    }

    for (auto* source : document.getAudioSources())
        if (wanted == juce::String::fromUTF8 (source->getPersistentID()))
            return source;
    return nullptr;
}

} // namespace kvn::ara
