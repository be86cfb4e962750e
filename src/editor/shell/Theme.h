#pragma once

#include "engine/core/TrackState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace kvn
{

/** One colour theme of the window: the tint over its background picture, the
    colours of row panels, accents, controls and the row progress line, and
    the eight fallback colours of groups and tracks. Colours are ARGB words. */
struct ThemeRow
{
    /** The theme's Russian name (shown through translate). */
    const char* themeName;
    /** Size of the background picture in pixels (the picture is generated, see ThemePictures.h). */
    int pictureWidth, pictureHeight;
    std::uint32_t tint;
    float pictureTintAlpha;
    float headerTintAlpha;
    std::uint32_t panel;
    float panelAlpha;
    std::uint32_t accent;
    /** Background of combo boxes, popup menus and text buttons. */
    std::uint32_t control;
    std::uint32_t progressStart, progressMiddle, progressEnd;
    std::array<std::uint32_t, 8> groupPalette;
    /** The reference row's "Reference track" label. It stands on the bare row
        ground, which is the theme's picture seen through the row: a dark blue
        on the light pictures, a light blue on the dark one. */
    std::uint32_t referenceText;
    /** The status strip's glass is shaded with this colour (alpha included)
        before its texts, so that its light texts read on the light header
        pictures; transparent on the dark one. */
    std::uint32_t stripShade;
    /** The status strip's second line (the live analysis's state word), opaque. */
    std::uint32_t stripSecondText;
};

/** The three themes: 0 "Облака" (Clouds), 1 "Ночь" (Night), 2 "Воздух" (Air). */
extern const std::array<ThemeRow, 3> themeTable;

/** The bypass tab's colour ("tabcol") per theme. */
extern const std::array<std::uint32_t, 3> themeTabColours;

/** The text colour of the result badge beside a track's name ("живой" and
    the ARA sets). The badge stands on its own ground, so that it reads on
    the light pictures as on the dark ones. */
constexpr std::uint32_t badgeTextColour = 0xffd6dde4;

/** The badge's ground in the theme: the theme's control colour, opaque. Pure. */
std::uint32_t badgeGroundColour (const ThemeRow& theme);

/** The contrast ratio of two colours taken as opaque (their alpha ignored):
    (L1 + 0.05) / (L2 + 0.05) of their relative luminances, lighter over
    darker, 1 to 21. Pure. */
double contrastRatio (std::uint32_t a, std::uint32_t b);

/** The theme of every window of the process (0..2). The first call reads
    "theme.txt" once; later calls return the stored value. Message thread. */
int currentTheme();

/** 1 while the current theme is the night theme, else 0. Message thread. */
int nightTheme();

/** The row of the current theme. Message thread. */
const ThemeRow& currentThemeRow();

/** Makes theme (clamped to 0..2) the current theme of the process, without
    writing the file (the theme action writes it). Message thread. */
void setCurrentTheme (int theme);

/** The file the chosen theme is kept in: "theme.txt" in the program's folder
    of the user's application data. */
juce::File themeFile();

/** The theme number of a theme file's text: blanks trimmed, a leading
    decimal integer read as atol does (no digits: 0), clamped to 0..2. Pure. */
int parseThemeNumber (const juce::String& text);

/** The theme number kept in the file (missing, unreadable or malformed: 0). */
int readThemeNumber (const juce::File& file);

/** Writes the theme number as its digits (no line end), making the folder. */
bool writeThemeNumber (const juce::File& file, int theme);

/** An alpha as a byte: round (a x 255), 0 at or below 0, 255 at or above 1. Pure. */
std::uint8_t alphaByte (float alpha);

/** The colour of the track's group, or transparent black when the track
    shows no group colour (no current result, a group of fewer than two, not
    in its group, or a stereo file aligned only inside itself standing
    alone). Reads the current theme's palette; never allocates. */
std::uint32_t groupColour (const TrackState& track);

/** The colour of the track: the user's colour, else its group's, else a
    stable palette colour by its order in the host. */
std::uint32_t trackColour (const TrackState& track);

/** The two colour rules for a given palette (the rules above use the current theme's). Pure. */
std::uint32_t groupColour (const TrackState& track, const std::array<std::uint32_t, 8>& palette);
std::uint32_t trackColour (const TrackState& track, const std::array<std::uint32_t, 8>& palette);

} // namespace kvn
