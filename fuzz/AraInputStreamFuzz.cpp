// The document archive comes from the host, which may also refuse reads: the
// first input byte says after how many bytes the host starts refusing (255:
// never), the rest is the archive. Every reading helper the restore code uses
// must end. (JUCE's readCompressedInt is left out: nothing of ours calls it,
// and it negates a stored INT_MIN.)
#include "FuzzTarget.h"

#include "platform/ara/ARAArchiveStreams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
struct FuzzArchive : kvn::ara::HostArchivingController
{
    std::vector<std::uint8_t> bytes;
    std::size_t refuseFrom = 0;

    std::size_t getArchiveSize (kvn::ara::ARAArchiveReaderHostRef) override { return bytes.size(); }
    bool readBytesFromArchive (kvn::ara::ARAArchiveReaderHostRef, std::size_t position, std::size_t length, std::uint8_t* buffer) override
    {
        if (position + length > bytes.size() || position + length > refuseFrom)
            return false;
        std::memcpy (buffer, bytes.data() + position, length);
        return true;
    }
    bool writeBytesToArchive (kvn::ara::ARAArchiveWriterHostRef, std::size_t, std::size_t, const std::uint8_t*) override { return false; }
    void notifyDocumentArchivingProgress (float) override {}
    void notifyDocumentUnarchivingProgress (float) override {}
    kvn::ara::ARAPersistentID getDocumentArchiveID (kvn::ara::ARAArchiveReaderHostRef) override { return "fuzz"; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    FuzzArchive archive;
    archive.refuseFrom = data[0] == 255 ? (std::size_t) -1 : (std::size_t) data[0];
    archive.bytes.assign (data + 1, data + size);
    kvn::ara::HostArchiveReader reader (archive, nullptr);

    {
        kvn::ara::ARAInputStream in (&reader);
        // A count and a length read from the archive, then used as the
        // restore code would use them: never trusted beyond what is there.
        const auto count = in.readInt();
        in.readString();
        in.skipNextBytes (std::clamp (count, 0, 1 << 20));
        in.readDouble();
        in.readInt64BigEndian();
        in.readNextLine();
        in.setPosition (in.readShort());
        in.readEntireStreamAsString();
    }
    {
        kvn::ara::ARAInputStream in (&reader);
        juce::MemoryBlock block;
        in.readIntoMemoryBlock (block, -1);
    }
    return 0;
}
