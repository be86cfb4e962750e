#include "shell/StereoInsertState.h"

#include "shell/Guard.h"
#include "shell/Log.h"

#include <cmath>

namespace kvn
{

StereoInsertState::StereoInsertState()
    : juce::Thread ("korvane live")
{
    statusText = juce::String::fromUTF8 ("Нажмите «Слушать»");
}

StereoInsertState::~StereoInsertState()
{
    stopInsertThread();
}

bool StereoInsertState::stopInsertThread (int timeoutMs)
{
    signalThreadShouldExit();
    notify();
    if (waitForThreadToExit (timeoutMs))
        return true;

    logLine ("live insert: thread still running after " + juce::String (timeoutMs) + " ms, waiting for it to end");
    waitForThreadToExit (-1);
    return false;
}

void StereoInsertState::setSampleRate (double rate)
{
    if (std::isfinite (rate) && rate > 0.0)
        sampleRate = rate;
}

void StereoInsertState::run()
{
    // Only the measuring insert has turns to run; this one idles until asked
    // to exit rather than touching state it does not own.
    guarded ("live insert thread",
             [this]
             {
                 while (!threadShouldExit())
                     wait (40);
             });
}

bool StereoInsertState::publishInsertTaps()
{
    const juce::ScopedTryLock lock (resultLock);
    if (!lock.isLocked())
    {
        // Neutral taps here would drop a valid alignment for a moment; the
        // holder of the lock is the insert thread or the message thread,
        // and the insert's next turn publishes what is current then.
        publishPending = true;
        return tapsChanged.load();
    }

    const double trim = (double) manualTrim.load();
    double position0 = bypass ? centreTapSamples : centreTapSamples + trim;
    double position1 = position0;
    float gain0 = 1.0f, gain1 = 1.0f;

    if (hasResult && !bypass && spectralReady)
    {
        // The filter was fitted at fittedTrim: the taps follow that trim
        // until the refit catches up with the user's.
        const double basis = measure != nullptr && designedFir != nullptr ? (double) fittedTrim : trim;
        const double shifted = centreTapSamples - result.lag + basis;
        const float gain = (float) result.polarity;
        if (channelMode == 1)
        {
            position0 = shifted;
            gain0 = gain;
        }
        else
        {
            position0 = centreTapSamples;
            gain0 = 1.0f;
        }
        position1 = shifted;
        gain1 = gain;
    }

    // A restored chunk can carry any bit pattern: a position that is not a
    // number falls back to the centre instead of reaching the delay line.
    const auto limit = [] (double position)
    { return std::isfinite (position) ? juce::jlimit (minTapSamples, maxTapSamples, position) : centreTapSamples; };
    tapPosition0.exchange (limit (position0));
    tapPosition1.exchange (limit (position1));
    tapGain0.exchange (gain0);
    tapGain1.exchange (gain1);

    publishedFir = hasResult && !bypass && designedFir != nullptr ? designedFir : nullptr;
    return tapsChanged.exchange (true);
}

std::vector<float> buildPhaseDisplay (const std::vector<double>& phase, double sampleRate)
{
    constexpr int bands = 48;
    std::vector<float> display ((size_t) bands, 0.0f);
    if (phase.empty())
        return display;

    const double last = (double) (phase.size() - 1);
    // Computed in double and limited before the cast: a restored sample rate
    // of 0 or NaN must not turn into an undefined integer conversion.
    const auto binAt = [&] (double hz)
    {
        const double bin = hz * 8192.0 / sampleRate;
        return std::isfinite (bin) ? std::trunc (juce::jlimit (0.0, last, bin)) : (bin > 0 ? last : 0.0);
    };

    for (int b = 0; b < bands; ++b)
    {
        const double lowHz = 15.0 * std::pow (16000.0 / 15.0, (double) b / bands);
        const double highHz = 15.0 * std::pow (16000.0 / 15.0, (double) (b + 1) / bands);
        const auto first = (size_t) juce::jmin (last, juce::jmax (1.0, binAt (lowHz)));
        const auto lastBin = juce::jmax (first, (size_t) binAt (highHz));

        double c = 0.0, s = 0.0;
        for (size_t i = first; i <= lastBin; ++i)
        {
            c += std::cos (phase[i]);
            s += std::sin (phase[i]);
        }
        if (std::hypot (c, s) > 1e-12)
            display[(size_t) b] = (float) (std::atan2 (s, c) * 180.0 / juce::MathConstants<double>::pi);
    }
    return display;
}

} // namespace kvn
