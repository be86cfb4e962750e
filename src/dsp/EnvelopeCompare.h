#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvn
{

/** Result of comparing the level envelopes of two signals. */
struct EnvCompareResult
{
    uint8_t ok = 0;            ///< a comparison was made
    double correlation = 0.0;  ///< peak of the normalised envelope correlation (0.62 at least when the bands agree)
    double lagSamples = 0.0;   ///< lag of that peak, signal samples (positive: second signal later)
    double peakRatio = 0.0;    ///< peak over the RMS of the whole correlation function
    int32_t bandsAgreeing = 0; ///< bands (low, mid, high) correlating at least 0.55 at the lag
};

/** Compares 40 ms level envelopes of two signals of `count` samples within
    +-80 ms. Nothing is compared below 1000 Hz sample rate or 0.4 s. */
EnvCompareResult compareEnvelopes (const float* x, const float* y, size_t count, double sampleRate);

/** What compareEnvelopes reads of one signal: its level envelope at 5 ms
    steps and the same of its low, mid and high band (splitThreeBands). */
struct EnvelopeLevels
{
    bool measured = false; ///< the window is long enough and the rate high enough to compare
    std::vector<float> level;
    std::array<std::vector<float>, 3> bands;
};

/** The envelopes compareEnvelopes measures of one signal of `count` samples. */
EnvelopeLevels measureEnvelopeLevels (const float* signal, size_t count, double sampleRate);

/** compareEnvelopes of two signals of the same length from their envelopes:
    the same result. Nothing is compared unless both were measured. */
EnvCompareResult compareEnvelopeLevels (const EnvelopeLevels& x, const EnvelopeLevels& y, double sampleRate);

/** Log RMS level in frames of 40 ms at `stepSamples` (at least 8), with the
    local mean over +-0.3 s removed once there are 3 frames or more. */
std::vector<float> levelEnvelope (const float* signal, size_t count, double sampleRate, int stepSamples);

/** Splits a signal into below 250 Hz, 250-2500 Hz and the rest with two
    one-pole low-passes; the three parts sum to the signal. */
void splitThreeBands (const float* signal, size_t count, double sampleRate, std::vector<float>& low, std::vector<float>& mid,
                      std::vector<float>& high);

} // namespace kvn
