/*
 * Tests saving and restoring a plug-in's document state at two levels. The first tests build a
 * small project in a test host, store it through a recording document controller and restore it
 * into another host, with writes refused, archives cut short or reads refused where a test asks
 * for it. The later tests drive the input and output streams alone over an in-memory archive whose
 * refusals are switched by flags. Saved notes are matched by the audio sources' persistent IDs, so
 * a project must be rebuilt with the same IDs before its archive is restored. Both levels rely on
 * a stream remembering its first failure.
 */
#include "TestPlugIn.h"
#include "platform/ara/host/AraHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace kvn::ara
{
namespace
{
using host::AraHost;
using host::ArchiveFaults;
using test::RecordingDocumentController;

/** The same project opened twice: the host rebuilds the document from its own
    project file and hands the plug-in its archive inside that edit. */
void buildProject (AraHost& host)
{
    ASSERT_TRUE (host.createDocumentController ("Project"));
    // The edit stays open until this function returns, so the whole graph is built in one editing
    // bracket, which is closed before a caller stores or restores.
    const AraHost::ScopedEdit edit (host);
    const auto vocals = host.addTrack ("Vocals");
    const auto piano = host.addTrack ("Piano");
    // 4800 samples at 48000 Hz last 0.1 s, the same length the regions below are given. The order
    // matters too: a test takes the keys source as index 1 of the source list.
    const auto vox = host.addAudioSource ("vox.wav", test::makeSignal (1, 4800, 1.0f), 48000.0, "vox-id");
    const auto keys = host.addAudioSource ("keys.wav", test::makeSignal (2, 4800, 2.0f), 48000.0, "keys-id");
    host.addPlaybackRegion (host.addAudioModification (vox), vocals, { 0.0, 0.1, 0.0 }, "Vox");
    host.addPlaybackRegion (host.addAudioModification (keys), piano, { 0.0, 0.1, 0.0 }, "Keys");
}

TEST (ARAArchiveStreams, ProjectSaveAndReopenRoundTrip)
{
    // Declared outside the block so that the bytes outlive the saving host, which is destroyed
    // before the second one is built.
    juce::MemoryBlock archive;
    {
        AraHost saving (test::testFactory());
        buildProject (saving);
        auto* controller = saving.getSpecialisation<RecordingDocumentController>();
        controller->notes = { { "vox-id", 7 }, { "keys-id", -123456 } };
        const auto stored = saving.storeDocument();
        ASSERT_TRUE (stored.has_value());
        archive = *stored;
    }
    // Each entry is an ID with its terminating zero plus a four-byte value: "vox-id" takes 6 + 1 +
    // 4 and "keys-id" 7 + 1 + 4. With the eight bytes in front that makes 31.
    EXPECT_EQ (archive.getSize(), 4u + 4u + (7u + 4u) + (8u + 4u));

    AraHost reopened (test::testFactory());
    buildProject (reopened);
    auto* controller = reopened.getSpecialisation<RecordingDocumentController>();
    // Discards the calls recorded while the project was built, so the comparison at the end sees
    // only those of the restore.
    controller->takeCalls();
    ASSERT_TRUE (reopened.restoreDocument (archive));
    EXPECT_EQ (controller->restoredNotes, (std::map<std::string, int>{ { "vox-id", 7 }, { "keys-id", -123456 } }));
    // The restore happens inside the host's editing bracket.
    EXPECT_EQ (controller->takeCalls(), (std::vector<std::string>{ "willBeginEditing", "doRestoreObjectsFromStream", "didEndEditing" }));
}

TEST (ARAArchiveStreams, APartialStoreCoversTheListedSourcesAndTheirModifications)
{
    AraHost host (test::testFactory());
    buildProject (host);
    const auto keys = host.getSourceIds()[1];
    {
        const AraHost::ScopedEdit edit (host);
        // Gives keys a second modification. The project then has three modifications on two
        // sources, so the two counts below cannot be confused.
        host.addAudioModification (keys);
    }
    auto* controller = host.getSpecialisation<RecordingDocumentController>();
    controller->notes = { { "vox-id", 1 }, { "keys-id", 2 } };

    const auto archive = host.storeDocument ({}, { keys });
    ASSERT_TRUE (archive.has_value());
    // Only the keys entry is left: 8 bytes in front, 8 for "keys-id" with its zero and 4 for the
    // value, 20 in all. The second modification adds no bytes.
    EXPECT_EQ (archive->getSize(), 4u + 4u + 8u + 4u);

    // A null filter selects the whole document.
    const ARAStoreObjectsFilter whole (*controller->getDocument(), nullptr);
    EXPECT_EQ (whole.getAudioSourcesToStore().size(), 2u);
    EXPECT_EQ (whole.getAudioModificationsToStore().size(), 3u) << "every modification, source by source";
    // Vox has one modification, at index 0, so indices 1 and 2 both belong to keys.
    EXPECT_EQ (whole.getAudioModificationsToStore()[2]->getAudioSource(), host.getPlugInSource (keys));
}

TEST (ARAArchiveStreams, ACutArchiveGivesShortReadsAndAFailedRestore)
{
    AraHost saving (test::testFactory());
    buildProject (saving);
    saving.getSpecialisation<RecordingDocumentController>()->notes = { { "vox-id", 1 } };
    const auto archive = *saving.storeDocument();

    // The count still promises two entries; the bytes no longer hold them.
    AraHost reopened (test::testFactory());
    buildProject (reopened);
    auto* controller = reopened.getSpecialisation<RecordingDocumentController>();
    // Twelve bytes hold the eight in front and only the first four characters of "vox-id", so the
    // cut falls inside the first entry.
    EXPECT_FALSE (reopened.restoreDocument (archive, ArchiveFaults{ -1, 12, false }));
    EXPECT_TRUE (controller->restoreFailedOnBadData);
    EXPECT_TRUE (controller->restoredNotes.empty());

    // Two bytes end inside the first four-byte field; the next case keeps the full length but
    // refuses the reads. The last restore shows that the same host still accepts the intact
    // archive after three failures.
    EXPECT_FALSE (reopened.restoreDocument (archive, ArchiveFaults{ -1, 2, false }));
    EXPECT_FALSE (reopened.restoreDocument (archive, ArchiveFaults{ -1, -1, true }));
    EXPECT_TRUE (reopened.restoreDocument (archive));
}

TEST (ARAArchiveStreams, ARefusedWriteFailsTheStore)
{
    AraHost host (test::testFactory());
    buildProject (host);
    EXPECT_FALSE (host.storeDocument (ArchiveFaults{ 0, -1, false }).has_value());
    // A limit of 0 stops the store at its start and 10 stops it partway, while 1000 is far above
    // the 31 bytes this project takes with both notes.
    EXPECT_FALSE (host.storeDocument (ArchiveFaults{ 10, -1, false }).has_value());
    EXPECT_TRUE (host.storeDocument (ArchiveFaults{ 1000, -1, false }).has_value());
}

/** The streams on their own, over a host archiving controller that a test
    drives directly. */
struct FakeArchive : HostArchivingController
{
    std::vector<std::uint8_t> bytes;
    bool refuse = false;
    bool failRead = false;

    std::size_t getArchiveSize (ARAArchiveReaderHostRef) override { return bytes.size(); }
    bool readBytesFromArchive (ARAArchiveReaderHostRef, std::size_t position, std::size_t length, std::uint8_t* buffer) override
    {
        // A read is all or nothing: with 5 bytes, asking for 8 at position 3 is refused outright.
        // The stream must therefore trim its request to what is left, or a short read would count
        // as a failure.
        if (failRead || position + length > bytes.size())
            return false;
        std::copy_n (bytes.data() + position, length, buffer);
        return true;
    }
    bool writeBytesToArchive (ARAArchiveWriterHostRef, std::size_t position, std::size_t length, const std::uint8_t* buffer) override
    {
        if (refuse)
            return false;
        // Grows but never shrinks, so rewriting earlier bytes keeps the later ones. The copy must
        // follow the resize, which may move the storage.
        bytes.resize (std::max (bytes.size(), position + length));
        std::copy_n (buffer, length, bytes.data() + position);
        return true;
    }
    void notifyDocumentArchivingProgress (float) override {}
    void notifyDocumentUnarchivingProgress (float) override {}
    ARAPersistentID getDocumentArchiveID (ARAArchiveReaderHostRef) override { return "id"; }
};

TEST (ARAArchiveStreams, InputStreamReadsShortPastTheEndAndRemembersAFailure)
{
    FakeArchive fake;
    fake.bytes = { 1, 2, 3, 4, 5 };
    HostArchiveReader reader (fake, nullptr);
    ARAInputStream input (&reader);
    EXPECT_EQ (input.getTotalLength(), 5);

    std::uint8_t buffer[8] = {};
    EXPECT_EQ (input.read (buffer, 3), 3);
    // Two bytes are left after the first three, so 4 and 5 land at the front of the buffer.
    // Reading at the end, or a negative count, gives 0 without marking the stream as failed.
    EXPECT_EQ (input.read (buffer, 8), 2);
    EXPECT_EQ (buffer[1], 5);
    EXPECT_TRUE (input.isExhausted());
    EXPECT_EQ (input.read (buffer, 8), 0);
    EXPECT_EQ (input.read (buffer, -4), 0);
    EXPECT_FALSE (input.failed());

    // Positions are clamped to the archive, here 0 to 5, and the call still returns true.
    EXPECT_TRUE (input.setPosition (99));
    EXPECT_EQ (input.getPosition(), 5);
    EXPECT_TRUE (input.setPosition (-3));
    EXPECT_EQ (input.getPosition(), 0);

    fake.failRead = true;
    // A marker that differs from both the archive's first byte, 1, and the expected 0, so the
    // check proves that a failed read clears the buffer.
    buffer[0] = 77;
    EXPECT_EQ (input.read (buffer, 2), 0);
    EXPECT_EQ (buffer[0], 0);
    EXPECT_TRUE (input.failed());
    fake.failRead = false;
    EXPECT_EQ (input.read (buffer, 2), 0) << "a failed stream stays failed";
}

/** An input stream that gives up with an exception once a helper has read
    from it far more often than any archive this small needs, so a helper that
    would loop for ever on a failed stream fails the test instead of hanging it. */
struct BoundedInputStream : ARAInputStream
{
    using ARAInputStream::ARAInputStream;

    // The JUCE helpers fetch their bytes through this virtual call, so counting here catches a
    // loop inside any of them.
    int read (void* destBuffer, int maxBytesToRead) override
    {
        if (++reads > 1000)
            throw std::runtime_error ("the helper keeps reading a failed stream");
        return ARAInputStream::read (destBuffer, maxBytesToRead);
    }

    int reads = 0;
};

TEST (ARAArchiveStreams, EveryReadingHelperEndsOnAStreamWhoseHostRefusesReads)
{
    // An eight-byte archive the host refuses to read: after the first refused
    // read nothing moves the position, so only the failure can end the helpers.
    FakeArchive fake;
    fake.bytes = { 1, 2, 3, 4, 5, 6, 7, 8 };
    fake.failRead = true;
    HostArchiveReader reader (fake, nullptr);

    const std::vector<std::pair<const char*, std::function<void (juce::InputStream&)>>> helpers = {
        { "readInt then skipNextBytes",
          [] (juce::InputStream& in)
          {
              in.readInt();
              // The skip starts on a stream that readInt has already made fail.
              in.skipNextBytes (4);
          } },
        { "skipNextBytes", [] (juce::InputStream& in) { in.skipNextBytes (1 << 20); } },
        { "readByte", [] (juce::InputStream& in) { in.readByte(); } },
        { "readBool", [] (juce::InputStream& in) { in.readBool(); } },
        { "readShort", [] (juce::InputStream& in) { in.readShort(); } },
        { "readShortBigEndian", [] (juce::InputStream& in) { in.readShortBigEndian(); } },
        { "readIntBigEndian", [] (juce::InputStream& in) { in.readIntBigEndian(); } },
        { "readInt64", [] (juce::InputStream& in) { in.readInt64(); } },
        { "readInt64BigEndian", [] (juce::InputStream& in) { in.readInt64BigEndian(); } },
        { "readFloat", [] (juce::InputStream& in) { in.readFloat(); } },
        { "readDouble", [] (juce::InputStream& in) { in.readDouble(); } },
        { "readCompressedInt", [] (juce::InputStream& in) { in.readCompressedInt(); } },
        { "readString", [] (juce::InputStream& in) { in.readString(); } },
        { "readNextLine", [] (juce::InputStream& in) { in.readNextLine(); } },
        { "readEntireStreamAsString", [] (juce::InputStream& in) { in.readEntireStreamAsString(); } },
        { "readIntoMemoryBlock",
          [] (juce::InputStream& in)
          {
              juce::MemoryBlock block;
              in.readIntoMemoryBlock (block);
          } },
        { "writeFromInputStream",
          [] (juce::InputStream& in)
          {
              juce::MemoryOutputStream out;
              // The -1 means copy until the input is exhausted, so the end depends on the stream
              // reporting that after a failure.
              out.writeFromInputStream (in, -1);
          } },
    };
    for (const auto& [name, helper] : helpers)
    {
        // A new stream for each helper, because a failure sticks: a reused one would already have
        // failed before the next helper began.
        BoundedInputStream input (&reader);
        EXPECT_NO_THROW (helper (input)) << name;
        EXPECT_TRUE (input.failed()) << name;
        EXPECT_TRUE (input.isExhausted()) << name << ": a failed stream has nothing more to give";
    }
}

TEST (ARAArchiveStreams, OutputStreamStopsAtARefusedWrite)
{
    FakeArchive fake;
    HostArchiveWriter writer (fake, nullptr);
    ARAOutputStream output (&writer);
    EXPECT_TRUE (output.writeInt (0x01020304));
    EXPECT_EQ (output.getPosition(), 4);

    fake.refuse = true;
    // The refused write leaves the position at 4 and the archive at its first four bytes, which
    // are 4, 3, 2, 1 because writeInt stores the lowest byte first.
    EXPECT_FALSE (output.writeInt (5));
    EXPECT_EQ (output.getPosition(), 4);
    EXPECT_TRUE (output.failed());
    EXPECT_EQ (fake.bytes, (std::vector<std::uint8_t>{ 4, 3, 2, 1 }));
    EXPECT_FALSE (output.setPosition (-1));
}

} // namespace
} // namespace kvn::ara
