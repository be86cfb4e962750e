/*
 * Turns numbers, text and byte blocks into a little-endian byte layout and back, over JUCE streams
 * or in memory. ArchiveWriter and ArchiveReader work on streams: the writer refuses everything
 * after its first failed write, while the reader hands out zeros for numbers it cannot read in
 * full and records in cut that data ran out. ByteWriter and ByteCursor use the same layout in
 * memory, where a refused read leaves the cursor in place. Fields carry no tags, so they must be
 * read in the order they were written. Text from either reader passes through decodeUtf8.
 */
#include "ara/ArchiveCodec.h"

#include <algorithm>
#include <limits>

namespace kvn::archive
{
namespace
{
// Shifts instead of copying memory, so the layout does not depend on the machine's byte order:
// 0x0102 in four bytes becomes 02 01 00 00.
void putLittleEndian (std::uint8_t* out, std::uint64_t value, int bytes) noexcept
{
    for (int i = 0; i < bytes; ++i)
        out[i] = (std::uint8_t) (value >> (8 * i));
}

// Starts at the last byte, the most significant one. Fewer than eight bytes are not sign-extended;
// getInt32 restores the sign with its casts.
std::uint64_t getLittleEndian (const std::uint8_t* in, int bytes) noexcept
{
    std::uint64_t value = 0;
    for (int i = bytes; --i >= 0;)
        value = (value << 8) | in[i];
    return value;
}
} // namespace

//==============================================================================
bool ArchiveWriter::writeBytes (const void* data, std::size_t size)
{
    // Failure is sticky: a later write that would succeed must not follow a gap in the data.
    if (!good)
        return false;
    if (size > 0 && !out.write (data, size))
        good = false;
    return good;
}

bool ArchiveWriter::writeInt64 (std::int64_t value)
{
    std::uint8_t bytes[8];
    putLittleEndian (bytes, (std::uint64_t) value, 8);
    return writeBytes (bytes, 8);
}

bool ArchiveWriter::writeDouble (double value)
{
    std::int64_t bits = 0;
    // Copies the bit pattern, so negative zero and NaN payloads survive.
    std::memcpy (&bits, &value, 8);
    return writeInt64 (bits);
}

bool ArchiveWriter::writeBool (bool value)
{
    const std::uint8_t byte = value ? 1 : 0;
    return writeBytes (&byte, 1);
}

bool ArchiveWriter::writeString (const juce::String& text)
{
    const auto utf8 = text.toRawUTF8();
    // The terminating zero is stored as the end mark: "ab" takes three bytes, an empty string one.
    return writeBytes (utf8, std::strlen (utf8) + 1);
}

bool ArchiveWriter::writeBlob (const std::vector<std::uint8_t>& bytes)
{
    return writeInt64 ((std::int64_t) bytes.size()) && writeBytes (bytes.data(), bytes.size());
}

//==============================================================================
ArchiveReader::ArchiveReader (juce::InputStream& stream, std::function<bool()> failedFn)
    : in (stream)
    , hostFailed (std::move (failedFn))
{
}

bool ArchiveReader::failed() const
{
    // Without a callback the host counts as never having failed.
    return hostFailed && hostFailed();
}

bool ArchiveReader::exhausted() const
{
    return failed() || in.isExhausted();
}

std::int64_t ArchiveReader::remaining() const
{
    // Clamped because JUCE streams may report a total length of -1 when it is unknown; callers
    // then see nothing left.
    return std::max<std::int64_t> (0, in.getTotalLength() - in.getPosition());
}

bool ArchiveReader::readExactly (void* buffer, int size)
{
    std::memset (buffer, 0, (std::size_t) size);
    auto* bytes = static_cast<char*> (buffer);
    int got = 0;
    // A stream may deliver less than asked without being at its end, so reading goes on until a
    // read brings nothing.
    while (got < size)
    {
        const auto n = in.read (bytes + got, size - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (got < size)
    {
        // A value cut off by the end (or a refused read) is zeros, never half a value.
        std::memset (buffer, 0, (std::size_t) size);
        cut = true;
        return false;
    }
    return true;
}

std::int64_t ArchiveReader::readInt64()
{
    std::uint8_t bytes[8];
    // The result can be ignored: after a short read the buffer is all zeros, so the value is 0.
    readExactly (bytes, 8);
    return (std::int64_t) getLittleEndian (bytes, 8);
}

double ArchiveReader::readDouble()
{
    const auto bits = readInt64();
    double value = 0.0;
    std::memcpy (&value, &bits, 8);
    return value;
}

bool ArchiveReader::readBool()
{
    std::uint8_t byte = 0;
    readExactly (&byte, 1);
    return byte != 0;
}

juce::String ArchiveReader::readString()
{
    std::vector<std::uint8_t> text;
    // Read in chunks bounded by what is left, then step back to just after the
    // terminator: a long or unterminated string costs a few host reads, not one per byte.
    for (;;)
    {
        const auto left = remaining();
        if (left <= 0 || failed())
        {
            // Running out before the terminator marks the archive as cut; a host failure with
            // bytes still left ends the loop without setting it.
            if (left <= 0)
                cut = true;
            break;
        }
        const auto chunk = (int) std::min<std::int64_t> (left, 256);
        const auto start = in.getPosition();
        std::uint8_t buffer[256];
        const auto n = in.read (buffer, chunk);
        if (n <= 0)
        {
            cut = true;
            break;
        }
        const auto* zero = std::find (buffer, buffer + n, std::uint8_t (0));
        text.insert (text.end(), static_cast<const std::uint8_t*> (buffer), zero);
        if (zero != buffer + n)
        {
            // The chunk usually reaches into the next field. With start 100 and the zero at index
            // 5, reading resumes at 106.
            in.setPosition (start + (zero - buffer) + 1);
            break;
        }
    }
    // Decoded only once all chunks are joined, so a character split across two chunks stays whole.
    // Text gathered before a cut is still returned.
    return decodeUtf8 (text.data(), text.size());
}

bool ArchiveReader::readBytes (std::int64_t size, std::vector<std::uint8_t>& out)
{
    out.clear();
    // Checked before resizing, so a claimed size cannot allocate more than the stream says is
    // left. The int limit comes from readExactly's size parameter.
    if (size < 0 || size > remaining() || size > std::numeric_limits<int>::max() || failed())
    {
        if (size > remaining())
            cut = true;
        return false;
    }
    out.resize ((std::size_t) size);
    if (size > 0 && !readExactly (out.data(), (int) size))
    {
        out.clear();
        return false;
    }
    return true;
}

//==============================================================================
juce::String decodeUtf8 (const std::uint8_t* data, std::size_t size)
{
    std::vector<juce::juce_wchar> chars;
    // Each input byte yields at most one character, plus the terminator.
    chars.reserve (size + 1);
    for (std::size_t i = 0; i < size;)
    {
        const auto lead = data[i];
        // The lead byte's top bits give the number of continuation bytes: 0xC3 >> 5 is 6, so one
        // follows. A stray continuation byte such as 0x80 matches nothing and gives -1.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        std::uint32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1fu) : extra == 2 ? (lead & 0x0fu) : (lead & 0x07u);
        bool good = extra >= 0 && i + (std::size_t) extra < size;
        for (int k = 1; good && k <= extra; ++k)
        {
            const auto next = data[i + (std::size_t) k];
            good = (next & 0xc0) == 0x80;
            c = (c << 6) | (next & 0x3fu);
        }
        static constexpr std::uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
        // Refuses overlong forms (C0 AF would give 0x2F, below 0x80), surrogates, values past
        // Unicode's end, and zero, which would end the string early. Testing good first also keeps
        // extra = -1 from indexing the table.
        good = good && c >= smallest[extra] && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff) && c != 0;
        chars.push_back (good ? (juce::juce_wchar) c : (juce::juce_wchar) 0xfffd);
        // A bad sequence skips only its first byte, so valid text after it survives: E2 41 becomes
        // U+FFFD and then "A".
        i += good ? (std::size_t) extra + 1 : 1;
    }
    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data()));
}

// Makes control characters visible, so text cannot break a log line: a newline becomes \x0a.
// Quotes and backslashes are escaped too, which keeps a literal backslash distinct from an escape.
juce::String escapeForLog (const juce::String& text)
{
    juce::String out;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || c == 0x7f || c == '\'' || c == '\\')
            out << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else
            out += juce::String::charToString (c);
    }
    return out;
}

//==============================================================================
void ByteWriter::appendBytes (const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    bytes.insert (bytes.end(), p, p + size);
}

void ByteWriter::appendInt32 (std::int32_t value)
{
    std::uint8_t b[4];
    putLittleEndian (b, (std::uint32_t) value, 4);
    appendBytes (b, 4);
}

void ByteWriter::appendInt64 (std::int64_t value)
{
    std::uint8_t b[8];
    putLittleEndian (b, (std::uint64_t) value, 8);
    appendBytes (b, 8);
}

void ByteWriter::appendDouble (double value)
{
    std::int64_t bits = 0;
    std::memcpy (&bits, &value, 8);
    appendInt64 (bits);
}

void ByteWriter::appendFloat (float value)
{
    std::int32_t bits = 0;
    std::memcpy (&bits, &value, 4);
    appendInt32 (bits);
}

void ByteWriter::appendString (const juce::String& text)
{
    // Same form as ArchiveWriter::writeString, zero included.
    const auto utf8 = text.toRawUTF8();
    appendBytes (utf8, std::strlen (utf8) + 1);
}

//==============================================================================
bool ByteCursor::getBytes (void* out, std::size_t size) noexcept
{
    // Compares with what is left instead of advancing first, so a huge size cannot overflow the
    // pointer. On refusal neither out nor the cursor changes.
    if (size > left)
        return false;
    if (size > 0)
        std::memcpy (out, at, size);
    at += size;
    left -= size;
    return true;
}

bool ByteCursor::skip (std::size_t size) noexcept
{
    if (size > left)
        return false;
    at += size;
    left -= size;
    return true;
}

bool ByteCursor::getInt32 (std::int32_t& value) noexcept
{
    if (left < 4)
        return false;
    // Narrowing to 32 unsigned bits first brings the sign back: FF FF FF FF becomes -1, not
    // 4294967295.
    value = (std::int32_t) (std::uint32_t) getLittleEndian (at, 4);
    return skip (4);
}

bool ByteCursor::getInt64 (std::int64_t& value) noexcept
{
    if (left < 8)
        return false;
    value = (std::int64_t) getLittleEndian (at, 8);
    return skip (8);
}

bool ByteCursor::getUInt64 (std::uint64_t& value) noexcept
{
    // Read into a local first, so value stays untouched when too few bytes are left.
    std::int64_t v = 0;
    if (!getInt64 (v))
        return false;
    value = (std::uint64_t) v;
    return true;
}

bool ByteCursor::getDouble (double& value) noexcept
{
    std::int64_t bits = 0;
    if (!getInt64 (bits))
        return false;
    std::memcpy (&value, &bits, 8);
    return true;
}

bool ByteCursor::getFloat (float& value) noexcept
{
    std::int32_t bits = 0;
    if (!getInt32 (bits))
        return false;
    std::memcpy (&value, &bits, 4);
    return true;
}

bool ByteCursor::getString (juce::String& text)
{
    // Even an empty string occupies its terminator, so having nothing left is a failure, not an
    // empty text.
    if (left == 0)
        return false;
    const auto* zero = static_cast<const std::uint8_t*> (std::memchr (at, 0, left));
    // Without a terminator the rest of the bytes is the text, and the cursor ends at the end;
    // otherwise the zero is skipped as well.
    const auto length = zero != nullptr ? (std::size_t) (zero - at) : left;
    text = decodeUtf8 (at, length);
    skip (zero != nullptr ? length + 1 : length);
    return true;
}

} // namespace kvn::archive
