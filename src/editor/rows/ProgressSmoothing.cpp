#include "editor/rows/ProgressSmoothing.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace kvn
{

double advanceProgress (ProgressTrack& t, double raw, double now)
{
    // A bar asked again after a pause goes on where it was (a hidden window's
    // bar must not fall back to 0); one that comes back below its last value
    // is another bar at a recycled address and starts afresh.
    if (t.lastTime >= 0.0 && now - t.lastTime > progressForgetSeconds && raw >= 0.0 && std::min (raw, 1.0) < t.lastRaw)
        t = ProgressTrack{};

    const double dt = t.lastTime < 0.0 ? 0.0 : std::clamp (now - t.lastTime, 0.0, 0.25);
    t.lastTime = now;

    if (raw < 0.0)
        return 1.0;

    const double f = std::min (raw, 1.0);

    // A fall back to near zero, or from completion, is a new run; a smaller
    // step back is noise of the reporter and keeps the bar where it is.
    if (t.lastRaw > f + 0.05 && (f < 0.03 || t.lastRaw >= 0.999))
    {
        t.shown = 0.0;
        t.speed = 0.0;
        t.rate = 0.02;
        t.startTime = now;
    }
    else if (t.lastRaw > f)
    {
        return t.shown;
    }

    t.lastRaw = f;
    if (t.startTime < 0.0)
        t.startTime = now;

    const double elapsed = now - t.startTime;
    const double observed = (f > 0.0 && elapsed > 1.5) ? f / elapsed : 0.02;
    t.rate += (1.0 - std::exp (-dt / 3.0)) * (observed - t.rate);

    const bool finished = f >= 0.999;
    double wanted, tau;
    if (finished)
    {
        wanted = std::max ({ t.speed, (1.0 - t.shown) / 0.35, 0.25 });
        tau = 0.12;
    }
    else
    {
        const double k = std::clamp ((f - t.shown) * 4.0 + 1.0, 0.7, 1.4);
        wanted = std::clamp (t.rate * k, 0.002, 0.06);
        tau = 1.5;
    }

    t.speed += (1.0 - std::exp (-dt / tau)) * (wanted - t.speed);
    const double v = std::max (t.speed, 0.0);

    double c;
    if (finished)
    {
        c = t.shown + v * dt;
    }
    else
    {
        // The speed fades out over the last 0.12 below the cap; a slow pull
        // keeps a stalled bar creeping toward a point a little ahead.
        const double cap = std::min (f + 0.15, 0.99);
        const double b = std::clamp ((cap - t.shown) / 0.12, 0.0, 1.0);
        const double d = t.shown + b * b * (3.0 - 2.0 * b) * v * dt;
        const double e = t.shown + (1.0 - std::exp (-dt / 25.0)) * (std::min (f + 0.3, 0.99) - t.shown);
        c = std::max (d, e);
    }

    if (c > t.shown)
        t.shown = std::min (c, 1.0);

    if (finished && 1.0 - t.shown < 0.0004)
    {
        t.shown = 1.0;
        return 1.0;
    }
    return t.shown;
}

double smoothProgress (const void* key, double raw)
{
    static std::map<const void*, ProgressTrack> progressTracks;
    return advanceProgress (progressTracks[key], raw, juce::Time::getMillisecondCounterHiRes() * 0.001);
}

} // namespace kvn
