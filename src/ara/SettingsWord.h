#pragma once

#include "engine/core/TrackSettings.h"

#include <cstdint>

namespace kvn::archive
{

/** The small settings of a track packed into one 64-bit word of the
    archive's settings record. Bits: 0-2 L/R reference channel, 3 Mid/Side
    confirmed, 4 dynamic shift, 5-7 the spectral limit in five steps, 8-9 the
    inverted channel, 14 the top bit of the L/R limit's full code (new
    words), 15 marker of the byte codes, 16-23 and 24-31 both limits as byte
    codes, 32 Mid/Side rejected, 33 marker of the current code scale, 34
    marker of the full codes, 35-48 the spectral limit's full code, 49-61 the
    low 13 bits of the L/R limit's full code, 62 marker of a valid manual
    trim, 63 spectral correction off.

    Every field has a position of its own and the word is formed by OR: the
    full L/R code needs 14 bits, and its top bit lives in bit 14 (always 0 in
    words of earlier generations) instead of bit 62, where it would collide
    with the trim marker. */
namespace settingsWord
{
inline constexpr std::uint64_t byteCodesMarker = std::uint64_t (1) << 15;
inline constexpr std::uint64_t currentScaleMarker = std::uint64_t (1) << 33;
inline constexpr std::uint64_t fullCodesMarker = std::uint64_t (1) << 34;
inline constexpr std::uint64_t trimValidMarker = std::uint64_t (1) << 62;
inline constexpr std::uint64_t lampOffBit = std::uint64_t (1) << 63;
/** The markers of a word written now: 0x4000000600008000. */
inline constexpr std::uint64_t currentMarkers = byteCodesMarker | currentScaleMarker | fullCodesMarker | trimValidMarker;
} // namespace settingsWord

/** The packed word of a track's settings as this version writes it. */
std::uint64_t packSettingsWord (const TrackSettings& settings) noexcept;

/** What a packed word of any of the five generations says. */
struct DecodedSettingsWord
{
    /** 1 (no markers) to 5 (current). */
    int generation = 1;
    std::int32_t lrReferenceChannel = 0;
    bool msConfirmed = false;
    bool msRejected = false;
    std::int32_t invertChannel = 0;
    /** Spectral and L/R spectral limit codes as decoded. */
    std::int32_t spectralLimit = TrackSettings::automaticLimitCode;
    std::int32_t lrSpectralLimit = TrackSettings::automaticLimitCode;
    bool spectrumOff = false;
    /** The record's manual trim may be used. */
    bool trimValid = false;
};

/** Decodes a packed word; reference channels outside 0..2 read as 0 and an
    inverted channel of 3 as 0. */
DecodedSettingsWord decodeSettingsWord (std::uint64_t word) noexcept;

/** The limit code's five-step form (bits 5-7) and byte form (bits 16-31). */
std::uint64_t fiveStepLimit (std::int32_t code) noexcept;
std::uint64_t byteLimit (std::int32_t code) noexcept;

} // namespace kvn::archive
