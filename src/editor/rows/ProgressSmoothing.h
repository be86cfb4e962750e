#pragma once

namespace kvn
{

/** The state of one smoothed progress bar. */
struct ProgressTrack
{
    double shown = 0.0;      ///< the value last returned, 0..1
    double speed = 0.0;      ///< forward speed of shown, fraction per second
    double rate = 0.02;      ///< estimated rate of the raw progress, fraction per second
    double lastTime = -1.0;  ///< time of the previous call, seconds; -1 = never
    double startTime = -1.0; ///< start of the current run, seconds; -1 = not started
    double lastRaw = 0.0;    ///< raw value of the previous accepted call, 0..1
};

/** An entry not asked for longer than this (seconds) starts afresh when its
    raw value is below the last one, so a bar whose key is a recycled address
    never inherits another bar's run; with a value that goes on it keeps its
    bar (a window not painted for a while). */
constexpr double progressForgetSeconds = 1.0;

/** One step of the smoothing for a bar at time nowSeconds: returns the value
    to draw (0..1) and updates the track. A negative raw value yields 1.
    Pure; any thread. */
double advanceProgress (ProgressTrack& track, double raw, double nowSeconds);

/** The shown value of the progress bar identified by key for the raw fraction
    (callers limit it to at most 1), on the high-resolution clock. One
    process-wide map of tracks, one entry per key. Message thread only. */
double smoothProgress (const void* key, double raw);

} // namespace kvn
