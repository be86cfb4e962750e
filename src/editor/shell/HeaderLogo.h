#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kvn
{

/** A column range [x0, x1) of the wordmark picture with the rows [top,
    bottom) in which it holds visible pixels: one letter, or letters that touch. */
struct GlyphRun
{
    int x0 = 0, x1 = 0, top = 0, bottom = 0;
};

/** The runs of a picture, left to right: maximal ranges of columns holding
    a pixel of alpha 17 or more (every pixel of an RGB picture counts). Pure. */
std::vector<GlyphRun> findGlyphRuns (const juce::Image& picture);

/** The sideways shift (-1, 0 or +1) of row t (0 at a glyph's top, 1 at its
    bottom) while the ripple has run the fraction a (0..1) of its course. Pure. */
int rippleShift (float t, float a);

/** The picture as drawn in a frame of the ripple: only the pixels of the
    glyph runs, the rows in the wave band shifted one pixel sideways, pixels
    pushed past the picture's edge dropped. logoAnimation runs from 1 (just
    clicked) to 0. Pure. */
juce::Image rippledLogo (const juce::Image& picture, float logoAnimation);

/** The decoded wordmark of the process (a software image), null when its
    picture cannot be decoded. Message thread. */
juce::Image logoImage();

/** The wordmark's box in the window: (24, 12) and 0.82 of the picture's size. */
juce::Rectangle<float> logoBounds (int pictureWidth = 209, int pictureHeight = 78);

/** Draws the wordmark at the top left of the window for the ripple state
    logoAnimation; without a picture, the name in the bold face with a shadow.
    picture: the wordmark (logoImage() in the window). Message thread. */
void drawHeaderLogo (juce::Graphics& g, float logoAnimation, const juce::Image& picture);

} // namespace kvn
