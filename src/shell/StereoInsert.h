#pragma once

#include "dsp/PhaseCurve.h"
#include "dsp/PhaseFir.h"
#include "dsp/RobustResult.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvn
{

/** The processor's live stereo insert: a measuring thread ("korvane live")
    that compares the instance's two channels and publishes the result as two
    delay-line taps and a phase-correction filter.

    This is the part of the insert that the processor owns and restores: the
    thread object (created, stopped, never started here), the user's bypass
    and trim, the last accepted result with its phase correction, and the
    publication of the taps. Members are listed in the insert's record order;
    resultLock guards every plain member from `result` to `fittedTrim`, the
    atomics are read without it. */
class StereoInsert : public juce::Thread
{
public:
    StereoInsert();

    /** Stops the thread, waiting up to 3 s (returns at once when it never
        ran). Message thread. */
    ~StereoInsert() override;

    /** Publishes the taps and the filter from the current state; never waits
        for resultLock (a busy lock publishes neutral taps and keeps the
        filter). Returns the previous value of tapsChanged. Message thread or
        the insert's thread. */
    bool publishInsertTaps();

    /** Read position of a tap with no shift, samples. */
    static constexpr double centreTapSamples = 1024.0;

    std::atomic<double> capturedSeconds{ 0.0 };
    std::atomic<std::int32_t> stability{ 0 };
    std::atomic<std::int32_t> captureGeneration{ 0 };
    std::atomic<bool> bypass{ false };     ///< neutral taps, no filter
    std::atomic<float> manualTrim{ 0.0f }; ///< samples, added to the tap positions
    double sampleRate = 48000.0;           ///< Hz, fixed at construction

    juce::CriticalSection resultLock;

    RobustResult result;                    ///< last accepted measurement; lag = the insert's shift, samples
    PhaseCurve curve;                       ///< phase correction at fittedTrim
    std::vector<float> phaseDisplay;        ///< 48 band phases of curve, degrees; empty when none
    std::shared_ptr<PhaseFir> designedFir;  ///< filter designed from curve and the band edges
    std::shared_ptr<PhaseFir> publishedFir; ///< filter published for the audio side
    double lowerEdgeHz = 0.0;               ///< correction band, Hz; 0 = none
    double upperEdgeHz = 0.0;               ///< correction band, Hz; 0 = 16000
    juce::String statusText;                ///< Russian status words of the live row
    double heardSeconds = 0.0;              ///< seconds behind the result
    float fittedTrim = 0.0f;                ///< trim at which curve was fitted, samples

    std::atomic<bool> hasResult{ false };
    std::atomic<bool> listening{ false };
    std::atomic<bool> tapsChanged{ true };
    std::atomic<std::int32_t> channelMode{ 0 }; ///< 1: both taps carry the result; else the second only
    std::atomic<bool> finishRequested{ false };
    std::atomic<bool> analysing{ false };
    std::atomic<bool> spectralReady{ false }; ///< the result may drive the taps

    std::atomic<double> tapPosition0{ centreTapSamples }, tapPosition1{ centreTapSamples };
    std::atomic<float> tapGain0{ 1.0f }, tapGain1{ 1.0f };

private:
    void run() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoInsert)
};

/** The 48 band phases of a curve in degrees, bands of equal frequency ratio
    from 15 Hz to 16 kHz; 48 zeros for an empty phase list. Bins beyond the
    list use its last value. Any thread. */
std::vector<float> buildPhaseDisplay (const std::vector<double>& phase, double sampleRate);

} // namespace kvn
