#pragma once

#include "platform/ara/ARAInterface.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kvn::ara
{

class ARADocument;
class ARAAudioSource;
class ARAAudioModification;

/** The host archive being restored from, as the host's archiving controller
    exposes it. */
class HostArchiveReader
{
public:
    HostArchiveReader (HostArchivingController& controller, ARAArchiveReaderHostRef ref) noexcept
        : controller (controller)
        , ref (ref)
    {
    }

    std::size_t getArchiveSize() const { return controller.getArchiveSize (ref); }
    bool readBytesFromArchive (std::size_t position, std::size_t length, std::uint8_t* buffer) const
    {
        return controller.readBytesFromArchive (ref, position, length, buffer);
    }
    /** The archive ID the host stored with the data; may be null. */
    ARAPersistentID getDocumentArchiveID() const { return controller.getDocumentArchiveID (ref); }

private:
    HostArchivingController& controller;
    ARAArchiveReaderHostRef ref;
};

/** The host archive being stored to. */
class HostArchiveWriter
{
public:
    HostArchiveWriter (HostArchivingController& controller, ARAArchiveWriterHostRef ref) noexcept
        : controller (controller)
        , ref (ref)
    {
    }

    bool writeBytesToArchive (std::size_t position, std::size_t length, const std::uint8_t* buffer) const
    {
        return controller.writeBytesToArchive (ref, position, length, buffer);
    }

private:
    HostArchivingController& controller;
    ARAArchiveWriterHostRef ref;
};

/** The host's archive as a JUCE input stream. Reads past the end are short;
    a read the host refuses gives zeros, returns 0 and sets failed(), which
    stays set. A failed stream counts as exhausted, so JUCE's helpers that read
    until the stream is exhausted (skipNextBytes among them) end. Message
    thread, inside a restore. */
class ARAInputStream : public juce::InputStream
{
public:
    explicit ARAInputStream (HostArchiveReader* reader);

    juce::int64 getPosition() override { return position; }
    juce::int64 getTotalLength() override { return size; }
    int read (void* destBuffer, int maxBytesToRead) override;
    /** Positions are clamped to [0, total length]. */
    bool setPosition (juce::int64 newPosition) override;
    bool isExhausted() override { return failure || position >= size; }

    /** A host read failed at some point. */
    bool failed() const noexcept { return failure; }

private:
    HostArchiveReader* archiveReader;
    juce::int64 position = 0;
    juce::int64 size = 0;
    bool failure = false;
};

/** The host's archive as a JUCE output stream. A write that the host refuses
    returns false, does not move the position and sets failed(), which stays
    set. Message thread, inside a store. */
class ARAOutputStream : public juce::OutputStream
{
public:
    explicit ARAOutputStream (HostArchiveWriter* writer);

    juce::int64 getPosition() override { return position; }
    void flush() override {}
    bool write (const void* dataToWrite, size_t numberOfBytes) override;
    /** Any position at or after 0; the host archive grows as it is written. */
    bool setPosition (juce::int64 newPosition) override;

    bool failed() const noexcept { return failure; }

private:
    HostArchiveWriter* archiveWriter;
    juce::int64 position = 0;
    bool failure = false;
};

/** Which audio sources and modifications a store covers. The plug-in always
    gets one: without host properties it covers the whole document (every
    source in document order, every modification source by source). */
class ARAStoreObjectsFilter
{
public:
    ARAStoreObjectsFilter (const ARADocument& document, const ARAStoreObjectsFilterProperties* properties);

    bool shouldStoreDocumentData() const noexcept { return documentData; }
    bool shouldStoreAudioSource (const ARAAudioSource* source) const noexcept;
    bool shouldStoreAudioModification (const ARAAudioModification* modification) const noexcept;
    template <typename AudioSource_t = ARAAudioSource>
    const std::vector<AudioSource_t*>& getAudioSourcesToStore() const noexcept
    {
        return reinterpret_cast<const std::vector<AudioSource_t*>&> (sources);
    }
    template <typename AudioModification_t = ARAAudioModification>
    const std::vector<AudioModification_t*>& getAudioModificationsToStore() const noexcept
    {
        return reinterpret_cast<const std::vector<AudioModification_t*>&> (modifications);
    }

private:
    bool documentData = true;
    std::vector<ARAAudioSource*> sources;
    std::vector<ARAAudioModification*> modifications;
};

/** Which archived audio sources a restore covers and which current source
    each one is restored into (by persistent ID, through the host's mapping;
    without host properties every archived ID maps to the source with the
    same ID). The plug-in always gets one. */
class ARARestoreObjectsFilter
{
public:
    ARARestoreObjectsFilter (const ARADocument& document, const ARARestoreObjectsFilterProperties* properties);

    bool shouldRestoreDocumentData() const noexcept { return documentData; }
    /** The host named the archived sources to restore and the current source
        each goes into (a partial restore); otherwise every archived ID stands for itself. */
    bool mapsAudioSources() const noexcept { return mapped; }
    /** The current source to restore the state archived under archivedID into;
        null when it is not to be restored. */
    template <typename AudioSource_t = ARAAudioSource>
    AudioSource_t* getAudioSourceToRestoreStateWithID (ARAPersistentID archivedID) const noexcept
    {
        return static_cast<AudioSource_t*> (findSourceFor (archivedID));
    }

private:
    ARAAudioSource* findSourceFor (ARAPersistentID archivedID) const noexcept;

    const ARADocument& document;
    bool documentData = true;
    bool mapped = false;
    std::vector<std::pair<juce::String, juce::String>> archivedToCurrent;
};

} // namespace kvn::ara
