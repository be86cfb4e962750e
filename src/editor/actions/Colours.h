#pragma once

#include "engine/core/AraForward.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kvn
{
class AlignmentEngine;
}

namespace kvn::actions
{

// Track and group colours: 32-bit ARGB values, 0 = no colour chosen. Pure
// functions except setTrackColour; any thread for the pure ones.

/** 2 dR^2 + 4 dG^2 + 3 dB^2 over the 8-bit channels (alpha ignored). */
int colourDistance (std::uint32_t a, std::uint32_t b) noexcept;
/** Below 9075: the two colours read as the same. */
bool coloursTooClose (std::uint32_t a, std::uint32_t b) noexcept;
/** Clear of every colour of the list. */
bool colourClearOf (std::uint32_t c, const std::vector<std::uint32_t>& inUse) noexcept;

/** Hue, saturation and value 0..1 to an opaque colour (channels rounded half away from zero). */
std::uint32_t hsvColour (double hue, double saturation, double value) noexcept;
struct Hsv
{
    double hue = 0.0, saturation = 0.0, value = 0.0;
};
Hsv colourToHsv (std::uint32_t c) noexcept;
/** The fractional part of a hue, in 0..1. */
double wrapHue (double hue) noexcept;

/** The twelve group colours in their order. */
const std::array<std::uint32_t, 12>& groupPalette() noexcept;

/** A colour near the opposite hue of base that keeps clear of the colours
    in use (the best-scoring of 48 hue steps in three variants), or the plain
    opposite hue when none keeps clear. */
std::uint32_t pickDistinctColour (std::uint32_t base, const std::vector<std::uint32_t>& inUse);

/** One entry per display group: its preset colour (the user's) and a base
    colour to keep clear of (0 none). */
struct GroupColourEntry
{
    std::uint32_t preset = 0;
    std::uint32_t base = 0;
};
/** One colour per entry, in entry order: presets as they are, then picks
    around the bases, then the palette in rotation, golden-ratio hue steps
    and last the widest gap to the colours in use. */
std::vector<std::uint32_t> assignGroupColours (const std::vector<GroupColourEntry>& entries);

/** Stores a user colour for one track (an undo step first) and logs it;
    nothing for an unknown track or the colour it has. Message thread; takes
    the engine's main lock. */
void setTrackColour (AlignmentEngine& engine, ara::ARARegionSequence* track, std::uint32_t colour);

/** The colour as the log writes it: lowercase hexadecimal without leading zeros, "auto" for 0. */
juce::String colourLogText (std::uint32_t colour);

} // namespace kvn::actions
