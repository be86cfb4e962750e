/*
 * Builds a complete little-endian WAV file in memory and writes it in one go. The sizes in the
 * header are computed from the sample count before a byte is appended, so the header arithmetic
 * and the chunks that follow must be changed together.
 */
#include "roomsim/WavFile.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace kvn::tools::roomsim
{

namespace
{
void put16 (std::vector<unsigned char>& b, std::uint32_t v)
{
    b.push_back ((unsigned char) (v & 0xff));
    b.push_back ((unsigned char) ((v >> 8) & 0xff));
}

// Low half first, which with put16 gives little-endian order whatever the host's own byte order.
void put32 (std::vector<unsigned char>& b, std::uint32_t v)
{
    put16 (b, v & 0xffff);
    put16 (b, v >> 16);
}

void putTag (std::vector<unsigned char>& b, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        b.push_back ((unsigned char) tag[i]);
}
} // namespace

bool writeMonoWav (const std::string& path, const std::vector<float>& samples, double sampleRate, bool floatSamples)
{
    const std::uint32_t bytesPerSample = floatSamples ? 4 : 3;
    const auto dataBytes = (std::uint32_t) (samples.size() * bytesPerSample);
    const auto rate = (std::uint32_t) std::lround (sampleRate);
    std::vector<unsigned char> bytes;
    bytes.reserve (dataBytes + 64);
    putTag (bytes, "RIFF");
    const std::uint32_t fmtSize = floatSamples ? 18 : 16;
    const std::uint32_t factSize = floatSamples ? 12 : 0;
    // Counts what follows this field: "WAVE", the chunks with their 8-byte headers, and the pad
    // byte. Three 24-bit samples make 9 data bytes: 4 + 24 + 0 + 17 + 1 = 46, in a file of 54
    // bytes.
    put32 (bytes, 4 + (8 + fmtSize) + factSize + (8 + dataBytes) + (dataBytes & 1));
    putTag (bytes, "WAVE");
    putTag (bytes, "fmt ");
    put32 (bytes, fmtSize);
    // Format tag 3 is IEEE float and 1 is integer PCM. The float form also carries an empty
    // extension field and a "fact" chunk with the sample count, hence the larger sizes above.
    put16 (bytes, floatSamples ? 3 : 1);
    put16 (bytes, 1);
    put32 (bytes, rate);
    put32 (bytes, rate * bytesPerSample);
    put16 (bytes, bytesPerSample);
    put16 (bytes, bytesPerSample * 8);
    if (floatSamples)
    {
        put16 (bytes, 0);
        putTag (bytes, "fact");
        put32 (bytes, 4);
        put32 (bytes, (std::uint32_t) samples.size());
    }
    putTag (bytes, "data");
    put32 (bytes, dataBytes);
    for (const float s : samples)
    {
        if (floatSamples)
        {
            std::uint32_t v = 0;
            static_assert (sizeof (float) == 4);
            const float f = s;
            std::memcpy (&v, &f, 4);
            put32 (bytes, v);
        }
        else
        {
            double x = std::round ((double) s * 8388607.0);
            // Clamped before the cast, since converting a double outside the integer's range is
            // undefined. An input of 1.0 gives 8388607 and -1.0 gives -8388607.
            x = x > 8388607.0 ? 8388607.0 : (x < -8388608.0 ? -8388608.0 : x);
            // Going through a signed integer yields two's complement, so the low three bytes of -1
            // are ff ff ff.
            const auto v = (std::uint32_t) (std::int32_t) x;
            bytes.push_back ((unsigned char) (v & 0xff));
            bytes.push_back ((unsigned char) ((v >> 8) & 0xff));
            bytes.push_back ((unsigned char) ((v >> 16) & 0xff));
        }
    }
    // RIFF chunks start at even offsets. An odd number of 24-bit samples needs this byte, which
    // the data chunk's own size leaves out.
    if (dataBytes & 1)
        bytes.push_back (0);
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write ((const char*) bytes.data(), (std::streamsize) bytes.size());
    return (bool) file;
}

} // namespace kvn::tools::roomsim
