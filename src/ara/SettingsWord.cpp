#include "ara/SettingsWord.h"

#include <algorithm>

namespace kvn::archive
{

std::uint64_t fiveStepLimit (std::int32_t code) noexcept
{
    if (code < -36)
        return 0;
    // The division truncates towards zero, so -36..-13 give step 0 as well.
    return (std::uint64_t) std::clamp ((code + 12) / 25, 0, 4);
}

std::uint64_t byteLimit (std::int32_t code) noexcept
{
    if (code >= 1000)
        return 100;
    if (code <= 0)
        return 0;
    return (std::uint64_t) std::min (code, 150);
}

std::uint64_t packSettingsWord (const TrackSettings& s) noexcept
{
    using namespace settingsWord;
    const auto fullV = (std::uint64_t) clampSpectralLimitCode (s.spectralLimit);
    const auto fullW = (std::uint64_t) clampSpectralLimitCode (s.lrSpectralLimit);
    const auto lrReference = s.lrReferenceChannel >= 0 && s.lrReferenceChannel <= 2 ? (std::uint64_t) s.lrReferenceChannel : 0;

    std::uint64_t word = currentMarkers;
    word |= lrReference;
    word |= (s.msConfirmed ? 1ull : 0ull) << 3;
    word |= (s.dynamicShift ? 1ull : 0ull) << 4;
    word |= fiveStepLimit (s.spectralLimit) << 5;
    word |= ((std::uint64_t) s.invertChannel & 3u) << 8;
    word |= ((fullW >> 13) & 1u) << 14;
    word |= byteLimit (s.spectralLimit) << 16;
    word |= byteLimit (s.lrSpectralLimit) << 24;
    word |= (s.msRejected ? 1ull : 0ull) << 32;
    word |= (fullV & 0x3fffu) << 35;
    word |= (fullW & 0x1fffu) << 49;
    word |= s.spectrumOff ? lampOffBit : 0;
    return word;
}

DecodedSettingsWord decodeSettingsWord (std::uint64_t word) noexcept
{
    using namespace settingsWord;
    DecodedSettingsWord d;
    const bool byteCodes = (word & byteCodesMarker) != 0;
    const bool currentScale = (word & currentScaleMarker) != 0;
    const bool fullCodes = (word & fullCodesMarker) != 0;
    d.trimValid = (word & trimValidMarker) != 0;
    d.generation = !byteCodes ? 1 : !currentScale ? 2 : !fullCodes ? 3 : !d.trimValid ? 4 : 5;

    const auto invert = (std::int32_t) ((word >> 8) & 3u);
    d.invertChannel = invert == 3 ? 0 : invert;
    const auto lrReference = (std::int32_t) (word & 7u);
    d.lrReferenceChannel = lrReference <= 2 ? lrReference : 0;
    d.msConfirmed = ((word >> 3) & 1u) != 0;
    d.spectrumOff = (word & lampOffBit) != 0;

    const auto step = (std::int32_t) ((word >> 5) & 7u);
    d.spectralLimit = step <= 4 ? step * 25 : 0;
    d.lrSpectralLimit = TrackSettings::automaticLimitCode;
    d.msRejected = false;
    if (byteCodes)
    {
        d.spectralLimit = std::min ((std::int32_t) ((word >> 16) & 0xffu), 150);
        d.lrSpectralLimit = std::min ((std::int32_t) ((word >> 24) & 0xffu), 150);
        d.msRejected = ((word >> 32) & 1u) != 0;
    }
    if (!currentScale)
    {
        // Codes of the old scale: any limit becomes the old middle or automatic.
        const auto rescale = [] (std::int32_t code) { return code == 0 ? 0 : code < 101 ? 44 : 101; };
        d.spectralLimit = rescale (d.spectralLimit);
        d.lrSpectralLimit = rescale (d.lrSpectralLimit);
    }
    else if (!fullCodes)
    {
        // Byte codes 102..150 of the current scale are no code a record holds
        // (the next store would write them as 100): they read as that value,
        // so an older archive means the same before and after its first save.
        d.spectralLimit = clampSpectralLimitCode (d.spectralLimit);
        d.lrSpectralLimit = clampSpectralLimitCode (d.lrSpectralLimit);
    }
    if (fullCodes)
    {
        // Bit 14 is 0 in every word written before the L/R code had its own
        // top bit there, and bit 62 is never part of the code.
        const auto fieldV = (std::int32_t) ((word >> 35) & 0x3fffu);
        const auto fieldW = (std::int32_t) (((word >> 49) & 0x1fffu) | (((word >> 14) & 1u) << 13));
        d.spectralLimit = clampSpectralLimitCode (fieldV);
        d.lrSpectralLimit = clampSpectralLimitCode (fieldW);
    }
    return d;
}

} // namespace kvn::archive
