#pragma once

#include <string>
#include <vector>

namespace kvn::tools::roomsim
{

/** Writes a mono WAV file: 24-bit PCM (clipped at full scale) or 32-bit float.
    Returns false when the file cannot be written. */
bool writeMonoWav (const std::string& path, const std::vector<float>& samples, double sampleRate, bool floatSamples);

} // namespace kvn::tools::roomsim
