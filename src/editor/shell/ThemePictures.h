#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace kvn
{

/** Bytes of a picture the window carries. */
struct PictureData
{
    const void* data = nullptr;
    std::size_t size = 0;
};

/** The background picture of a theme (0..2) as a baseline JPEG at the size
    of its theme row: soft gradients, light shapes and a fine grain drawn by
    the program itself, encoded once per process on first use. Message thread. */
PictureData themePicture (int theme);

/** The wordmark picture: "Korvane" in white letters with a dark outline on a
    transparent ground, 209 x 78 pixels, as a PNG made once per process from
    the window's semi-bold face. Message thread. */
PictureData logoPicture();

/** The pictures before encoding (what the two functions above encode). */
juce::Image drawThemePicture (int theme);
juce::Image drawLogoPicture();

} // namespace kvn
