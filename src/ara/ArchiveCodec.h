#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kvn::archive
{

/** Writes the document archive's values to a stream: numbers little-endian,
    doubles as their 64-bit patterns, bools as one byte, strings as UTF-8 with
    a terminating zero. After the first write the stream refuses, every later
    write is skipped and ok() stays false. One thread (the host's store). */
class ArchiveWriter
{
public:
    explicit ArchiveWriter (juce::OutputStream& stream) noexcept
        : out (stream)
    {
    }

    bool writeInt64 (std::int64_t value);
    bool writeDouble (double value);
    bool writeBool (bool value);
    /** The text's UTF-8 bytes and a zero byte. */
    bool writeString (const juce::String& text);
    bool writeBytes (const void* data, std::size_t size);
    /** An int64 byte count, then the bytes. */
    bool writeBlob (const std::vector<std::uint8_t>& bytes);

    bool ok() const noexcept { return good; }

private:
    juce::OutputStream& out;
    bool good = true;
};

/** Reads the archive's values from a stream that may be cut short, damaged
    or hostile. Missing bytes read as zeros (as the archive's format allows
    for older archives), but a value that could only be read in part is noted
    as a short read, so a caller can drop the record it belongs to. Nothing is
    allocated from a length before it is checked against the bytes left. One
    thread (the host's restore). */
class ArchiveReader
{
public:
    /** hostFailed: whether the host's archive reader has refused a read
        (null: the stream never fails). */
    ArchiveReader (juce::InputStream& stream, std::function<bool()> hostFailed = {});

    std::int64_t readInt64();
    double readDouble();
    /** Any non-zero byte is true. */
    bool readBool();
    /** Everything up to the first zero byte or the end; invalid UTF-8 becomes U+FFFD. */
    juce::String readString();
    /** Reads exactly size bytes into out; false (out empty, nothing read) when
        the size is negative or more than remain, or when the read fails. */
    bool readBytes (std::int64_t size, std::vector<std::uint8_t>& out);

    /** The host refused a read at some point. */
    bool failed() const;
    /** Failed, or every byte has been read. */
    bool exhausted() const;
    /** Some value was cut off by the end of the archive. Cleared by clearShortRead. */
    bool shortRead() const noexcept { return cut; }
    void clearShortRead() noexcept { cut = false; }

    std::int64_t remaining() const;
    std::int64_t position() const { return in.getPosition(); }
    std::int64_t totalLength() const { return in.getTotalLength(); }

private:
    bool readExactly (void* buffer, int size);

    juce::InputStream& in;
    std::function<bool()> hostFailed;
    bool cut = false;
};

/** Decodes UTF-8 bytes; malformed sequences become U+FFFD instead of being
    read past their end. Any thread. */
juce::String decodeUtf8 (const std::uint8_t* data, std::size_t size);

/** An identifier (host or archive ID) made safe for a log line: control
    characters, the quote and the backslash become \xNN escapes. */
juce::String escapeForLog (const juce::String& text);

/** A byte vector being built little-endian, value after value, unaligned. */
struct ByteWriter
{
    std::vector<std::uint8_t> bytes;

    void appendBytes (const void* data, std::size_t size);
    void appendInt32 (std::int32_t value);
    void appendInt64 (std::int64_t value);
    void appendUInt64 (std::uint64_t value) { appendInt64 ((std::int64_t) value); }
    void appendDouble (double value);
    void appendFloat (float value);
    /** UTF-8 bytes and a zero byte. */
    void appendString (const juce::String& text);
};

/** A bounded read position in a byte blob read from the archive. Every get
    reads a value only when it lies wholly inside the blob; otherwise it
    returns false and consumes nothing. */
class ByteCursor
{
public:
    ByteCursor (const std::uint8_t* data, std::size_t size) noexcept
        : at (data)
        , left (data != nullptr ? size : 0)
    {
    }

    std::size_t remaining() const noexcept { return left; }
    const std::uint8_t* data() const noexcept { return at; }

    bool getBytes (void* out, std::size_t size) noexcept;
    bool skip (std::size_t size) noexcept;
    bool getInt32 (std::int32_t& value) noexcept;
    bool getInt64 (std::int64_t& value) noexcept;
    bool getUInt64 (std::uint64_t& value) noexcept;
    bool getDouble (double& value) noexcept;
    bool getFloat (float& value) noexcept;
    /** Up to the first zero byte (consumed) or the end of the blob; false only when nothing is left. */
    bool getString (juce::String& text);

private:
    const std::uint8_t* at;
    std::size_t left;
};

/** The eight letters of a section tag as the int64 the archive carries. */
constexpr std::int64_t sectionTag (const char (&letters)[9]) noexcept
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | (std::uint8_t) letters[i];
    return (std::int64_t) value;
}

/** A double from the archive, or fallback when it is NaN or infinite. */
inline double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

/** A double from the archive limited to low..high; NaN or infinite gives fallback. */
inline double clampFinite (double value, double low, double high, double fallback) noexcept
{
    if (!std::isfinite (value))
        return fallback;
    return value < low ? low : (value > high ? high : value);
}

} // namespace kvn::archive
