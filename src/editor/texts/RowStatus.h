#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kvn
{

/** The window's status colours (32-bit ARGB), shared by every row text. */
inline constexpr std::uint32_t statusGreen = 0xFF6FB8A0;
inline constexpr std::uint32_t statusRed = 0xFFC85A6E;
inline constexpr std::uint32_t statusBlue = 0xFF4A78B8;
inline constexpr std::uint32_t statusGrey = 0xFF8E8C96;
inline constexpr std::uint32_t statusAmber = 0xFFC9B58A;
/** The light grey of a reference channel and of a running L/R analysis. */
inline constexpr std::uint32_t statusLightGrey = 0xFFD3D3D3;

/** The status of a track or an object row: the short state word or phrase,
    a second short text (may be empty), the long explanation and the colour.
    A plain value; every text function fills all four fields. */
struct RowStatus
{
    juce::String label;
    juce::String second;
    juce::String detail;
    std::uint32_t colour = statusGrey;
};

/** A spectrum line of a track row (main or in-file L/R phase correction). */
struct SpectrumLine
{
    /** The line comes from the correction measurement (false for plain notices). */
    bool active = true;
    /** 0 phase result or correction off; 1 nothing to compare or already in
        phase; 2 measuring; 3 plain notice. */
    int kind = 0;
    /** Largest phase rotation of the corrected objects, degrees; 0 when none. */
    double maxRotation = 0.0;
    /** The line, starting with the translated "Spectrum: " prefix. */
    juce::String text;
};

/** One channel line of a stereo track's L/R sub-row and its colour. */
struct ShiftText
{
    juce::String text;
    std::uint32_t colour = statusLightGrey;
};

} // namespace kvn
