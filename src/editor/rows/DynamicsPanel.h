#pragma once

#include "editor/rows/SpectrumTheme.h"
#include "engine/core/TrackState.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kvn
{

/** What the dynamics panel draws from besides the track: the view, the
    mouse, the host's play head and the theme's colours. */
struct DynamicsInputs
{
    bool lrView = false;
    int hoverX = -1;
    int width = 0;
    /** At least 160 (the caller raises it). */
    int height = 160;
    double viewStart = 0.0, viewEnd = -1.0;
    /** The host's play head, s; -1 none. */
    double playheadSeconds = -1.0;
    SpectrumColours colours;
};

/** The delay at time t of a curve of (time, value) points: the first value
    before the first time, the last after the last, linear in between (the
    earlier value where times do not increase); 0 without points. */
double curveValueAt (const std::vector<float>& times, const std::vector<float>& values, double t) noexcept;

/** The object labels of the panel left to right: each label's span in px,
    its text and whether it fits (its span is wide enough and it does not
    overlap the one before). Those that do not fit pop up under the mouse. */
struct DriftLabel
{
    int x = 0, width = 0;
    juce::String text;
    bool drawn = false;
};
std::vector<DriftLabel> layoutDriftLabels (const TrackState& track, const DynamicsInputs& in, const juce::Font& font);

/** The time labels of the panel: left x, width and text of each label drawn. */
struct TimeLabel
{
    int x = 0, width = 0;
    juce::String text;
};
std::vector<TimeLabel> layoutTimeLabels (double s0, double s1, int plotRight, const juce::Font& font);

/** The play-head read-out: "сейчас +12,5 смп · +0,26 мс" (one decimal
    below 10 samples, else the short form; signs on values of 0 or more). */
juce::String dynamicsNowText (double delaySamples, double sampleRate);

/** The mouse read-out: time in s, delay in samples and in ms. */
juce::String dynamicsMouseText (double seconds, double delaySamples, double sampleRate);

/** Where the mouse read-out box goes: at y 68, or just below the play
    head's read-out (the right-aligned "now" text) when the two would
    overlap. Pure. */
juce::Rectangle<int> dynamicsMouseBox (juce::Rectangle<int> box, juce::Rectangle<int> nowText);

/** The delay range (d0, d1) in samples the panel shows for its valid curves:
    8 samples around the middle below a spread of 8, else 12 % margins of at
    least 1 sample. */
std::pair<double, double> dynamicsDelayRange (const TrackState& track, bool lrView);

/** Draws the whole face of a spectrum row in dynamics mode: the delay of
    every object over time with its drift verdict, the axes, the play head
    and the delay under the mouse, and the time not yet listened to. */
void paintDynamicsPanel (juce::Graphics& g, const TrackState& track, const DynamicsInputs& in);

} // namespace kvn
