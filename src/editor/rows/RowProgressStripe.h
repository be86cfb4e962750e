#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvn
{

/** The three colours of the progress gauge, bottom to top (ARGB). */
struct GaugeColours
{
    juce::uint32 bottom, middle, top;
};

/** The gauge colours of the current colour theme. Message thread. */
GaugeColours currentGaugeColours();

/** Centre of the stripe's running light band at clock time nowSeconds, for
    a gauge filled from e (its top) over f px: one pass every 1.4 s from 30 px
    below the bottom to 30 px above the top of the filled part. Pure. */
float stripeBandCentre (float e, float f, double nowSeconds) noexcept;

/** The 3 px stripe at a row's left edge: a plain bar in the colour while
    progress is below 0; otherwise a gauge filled from the bottom by the
    smoothed progress of key (above 1 counts as 1) with a light band running
    up. Message thread (inside paint). */
void drawProgressStripe (juce::Graphics& g, int height, juce::Colour colour, double progress, const void* key);

/** The same with the shown (already smoothed) fraction, the clock time and
    the gauge colours given. */
void drawProgressStripeShown (juce::Graphics& g, int height, juce::Colour colour, double progress, double shown, double nowSeconds,
                              const GaugeColours& gauge);

/** A thin progress bar in the area: the empty track, then, unless value is
    below 0, the smoothed value of key (at most 1) as a blue gradient. Used by
    the track rows and the window. Message thread (inside paint). */
void drawRowProgress (juce::Graphics& g, juce::Rectangle<int> area, double value, const void* key);

/** The same with the shown fraction given (value < 0: the empty track only). */
void drawRowProgressShown (juce::Graphics& g, juce::Rectangle<int> area, double value, double shown);

} // namespace kvn
