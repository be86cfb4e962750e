#pragma once

#include "dsp/PhaseCurve.h"
#include "dsp/PhaseFir.h"
#include "dsp/PhaseMeasure.h"
#include "dsp/RobustResult.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvn
{

/** What the processor owns and stores of its live stereo insert: the thread
    object ("korvane live"), the user's bypass and trim, the last accepted
    result with its phase correction, and the publication of the result as two
    delay-line taps and a filter.

    The measuring insert (the capture, the thread's turns and the analysis)
    derives from this and lives above the shell; the processor makes it
    through its insert factory. On its own this class runs an idle thread
    body. Members follow the insert's record order; resultLock guards every
    plain member from `result` to `fittedTrim`, the atomics are read without
    it. Lock order: resultLock and the derived capture lock are never held
    together. */
class StereoInsertState : public juce::Thread
{
public:
    StereoInsertState();

    /** Stops the thread (stopInsertThread with its 3 s bound). */
    ~StereoInsertState() override;

    /** Asks the thread to exit, wakes it and waits up to timeoutMs. A thread
        that has not ended by then is logged and waited for, never killed: a
        killed thread would leave its locks and blocks in an unknown state.
        True when it ended within the bound (or never ran). Message thread. */
    bool stopInsertThread (int timeoutMs = 3000);

    /** The working sample rate of the insert, from the processor's
        prepareToPlay; a rate that is not a positive finite number is ignored.
        Message thread. */
    void setSampleRate (double rate);

    /** Publishes the taps and the filter from the current state and returns
        the previous value of tapsChanged. Never waits for resultLock: when it
        is busy the taps and the filter stay as they were and publishPending
        is set, so the insert's next turn publishes again. Message thread or
        the insert's thread. */
    bool publishInsertTaps();

    /** Read position of a tap with no shift, samples. */
    static constexpr double centreTapSamples = 1024.0;
    /** Limits of a tap's read position, samples. */
    static constexpr double minTapSamples = 34.0;
    static constexpr double maxTapSamples = 4064.0;

    std::atomic<double> capturedSeconds{ 0.0 };       ///< material in the running capture, s
    std::atomic<std::int32_t> stability{ 0 };         ///< 0 no running result, 1 measuring, 2 stable
    std::atomic<std::int32_t> captureGeneration{ 0 }; ///< +1 at every start, cancel and finish
    std::atomic<bool> bypass{ false };                ///< neutral taps, no filter
    std::atomic<float> manualTrim{ 0.0f };            ///< samples, added to the tap positions
    std::atomic<double> sampleRate{ 48000.0 };        ///< Hz, from the processor's prepareToPlay

    juce::CriticalSection resultLock;

    RobustResult result;                         ///< last accepted measurement; lag = the insert's shift, samples
    PhaseCurve curve;                            ///< phase correction at fittedTrim
    std::vector<float> phaseDisplay;             ///< 48 band phases of curve, degrees; empty when none
    std::shared_ptr<PhaseFir> designedFir;       ///< filter designed from curve and the band edges
    std::shared_ptr<PhaseFir> publishedFir;      ///< filter published for the audio side
    double lowerEdgeHz = 0.0;                    ///< correction band, Hz; 0 = none
    double upperEdgeHz = 0.0;                    ///< correction band, Hz; 0 = 16000
    juce::String statusText;                     ///< status of the live row (the insert writes it translated)
    double heardSeconds = 0.0;                   ///< seconds behind the last finished capture
    std::shared_ptr<const PhaseMeasure> measure; ///< statistics of the accepted capture, kept for refits
    PhaseCurve curveAtZeroTrim;                  ///< curve as measured, at trim 0
    float fittedTrim = 0.0f;                     ///< trim at which curve was fitted, samples

    std::atomic<bool> hasResult{ false };
    std::atomic<bool> listening{ false };
    std::atomic<bool> tapsChanged{ true };
    std::atomic<std::int32_t> channelMode{ 0 }; ///< 1: both taps carry the result; else the second only
    std::atomic<bool> finishRequested{ false };
    std::atomic<bool> analysing{ false };
    std::atomic<bool> spectralReady{ false };  ///< the result may drive the taps
    std::atomic<bool> publishPending{ false }; ///< a publication found resultLock busy

    std::atomic<double> tapPosition0{ centreTapSamples }, tapPosition1{ centreTapSamples };
    std::atomic<float> tapGain0{ 1.0f }, tapGain1{ 1.0f };

protected:
    void run() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoInsertState)
};

/** The 48 band phases of a curve in degrees, bands of equal frequency ratio
    from 15 Hz to 16 kHz; 48 zeros for an empty phase list. Bins beyond the
    list use its last value. Any thread. */
std::vector<float> buildPhaseDisplay (const std::vector<double>& phase, double sampleRate);

} // namespace kvn
