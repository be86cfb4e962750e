#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace kvn
{

/** A decoded lamp picture: size × size pixels, RGBA bytes, not premultiplied;
    size 0 and rgba null when there is none. */
struct LampBitmap
{
    int size = 0;
    const std::uint8_t* rgba = nullptr;
};

/** How one lamp is drawn. */
struct LampStyle
{
    float red = 0.0f, green = 0.0f, blue = 0.0f; ///< lamp colour, 0..1
    bool on = false;                             ///< lit or dark
    float glow = 0.0f;                           ///< hover brightening, used clamped to 0..1
    float lightY = 0.0f;                         ///< light source height, 0 = top of the window, 1 = bottom
};

/** One lamp pixel: red, green, blue, alpha in 0..1, not premultiplied. */
struct LampPixel
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

/** Decodes a PNG into storage; the bitmap is {0, null} when it cannot be
    decoded. Message thread. */
void decodeLampPng (const void* data, size_t bytes, std::vector<std::uint8_t>& storage, LampBitmap& bitmap);

/** Of the 32, 64 and 128 pixel pictures, the one to resample for a lamp of
    n pixels a side: the smallest one that decoded and is at least n / 1.25
    (40 → 32, 41 → 64, 81 → 128), else the nearest one that decoded. Pure. */
LampBitmap chooseLampBitmap (int n, LampBitmap p32, LampBitmap p64, LampBitmap p128);

/** The picture for a lamp of n pixels a side from the pictures the module
    carries (decoded once); {0, null} when it carries none. Message thread. */
LampBitmap lampImageForSize (int n);

/** The picture resampled to width × height, recoloured and relit by the
    style; transparent when the picture is empty. Pure. */
std::vector<LampPixel> tintLampImage (int width, int height, const LampStyle& style, LampBitmap source);

/** The lamp drawn from its geometry alone (4× supersampled); transparent
    below 4 pixels in either direction. Pure. */
std::vector<LampPixel> renderProceduralLamp (int width, int height, const LampStyle& style);

/** The pixels as a software ARGB image. */
juce::Image lampPixelsToImage (const std::vector<LampPixel>& pixels, int width, int height);

/** The whole lamp of width × height device pixels: the tinted picture when
    the module carries one, else the procedural lamp. Message thread. */
juce::Image renderLamp (int width, int height, const LampStyle& style);

} // namespace kvn
