#pragma once

#include "dsp/PairAnalysisState.h"
#include "render/InsertSpectralMeasure.h"
#include "shell/StereoInsertState.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvn
{

/** The processor's live stereo insert with its measuring thread "korvane
    live": it keeps a capture of two channels, measures the delay and polarity
    of the second channel against the first every five seconds while material
    arrives, measures the whole capture with a spectral phase correction when
    the user finishes it, refits that correction when the user's trim changes,
    and publishes the result as two delay-line taps and a filter
    (StereoInsertState).

    Nothing in the product starts the thread or writes the capture yet: the
    processor creates the insert (through its insert factory) and stops it.
    Threads: the window's actions and the state chunk on the message thread,
    the turns on the insert's thread, writeCapture on the audio side.
    captureLock guards the capture store and its counters; it is never held
    together with resultLock. */
class StereoInsert final : public StereoInsertState
{
public:
    /** Samples of one channel in one capture block (2^19). */
    static constexpr std::int64_t blockSamples = 524288;
    /** Block pointers reserved per channel; a capture holds at most one
        fewer blocks, so the lists never reallocate. */
    static constexpr std::size_t blockPointers = 4096;
    /** Longest capture kept, s: the finishing analysis spreads at most 60
        windows of 5 s over it, and each instance holds its blocks until it
        goes. Later samples are counted as dropped. */
    static constexpr double maxCaptureSeconds = 600.0;

    StereoInsert();

    /** Stops the thread (3 s bound, never killed) and frees every block. */
    ~StereoInsert() override;

    //==============================================================================
    // The window's live-row actions. Message thread.

    /** Starts a capture when not listening (refused while the finishing
        analysis still reads the last one); while listening, asks the next
        turn to finish the capture. */
    void startLiveListening();
    /** Stops listening and discards the heard material; the result stays. */
    void cancelLiveListening();
    /** Inverts bypass and publishes the taps. */
    void toggleLiveProcessing();
    /** bypass = !lampOn, then publishes the taps. */
    void setLiveProcessing (bool lampOn);
    /** Sets the manual trim (samples) and publishes; the thread refits the
        correction 120 ms after the first change of a burst. */
    void setLiveManualDelay (float trimSamples);
    /** Sets the correction band (Hz, 0 = no edge) and redesigns the filter
        from the current curve under resultLock. */
    void setLiveSpectralBand (double lowerHz, double upperHz);

    //==============================================================================
    /** The capture writer: appends `count` samples of both channels while
        listening. Real-time safe: only tries captureLock; samples that find
        the lock busy, no free block or the capture full are counted as
        dropped. Audio thread (one writer at a time). */
    void writeCapture (const float* first, const float* second, int count) noexcept;

    /** One turn of the thread after its 40 ms wait: the capture's room and
        running measurement, the trim watch, a finish request and a pending
        publication. The insert's thread; a test may call it while the
        thread does not run. */
    void turn();

    /** Number of block pairs in the capture store. Any thread (takes
        captureLock). */
    std::size_t captureBlocks() const;

    /** Samples captured per channel, and samples dropped from the running
        capture (no room, or the lock busy). Any thread (takes captureLock). */
    std::int64_t captureSamples() const;
    std::int64_t captureDroppedSamples() const;

private:
    void run() override;
    void liveInsertLoop();
    void resetLoopState();
    void resetCapture (double rate);
    void addFreeRoom (std::int64_t captured, std::int64_t limit, std::size_t blocks);
    void analyseLatestWindow (std::int64_t captured, double rate);
    void analyseCapture();
    void refitCurveAtTrim();
    /** Measures a finished capture of `count` samples into pass; false when
        the thread was asked to exit first. */
    bool measureCapture (std::int64_t count, double rate, InsertPassResult& pass);
    /** Measures the phase of the aligned capture into measure; false when the
        thread was asked to exit first. */
    bool measureCapturePhase (std::int64_t count, double rate, double lagSamples, std::int32_t polarity, PhaseMeasure& measure);

    using Blocks = std::vector<std::unique_ptr<float[]>>;
    /** Copies samples [from, from + count) of one channel, silence outside
        [0, available). The blocks are read in place: the caller holds
        captureLock or is the insert's thread with no writer active. */
    static void copyCapture (const Blocks& blocks, std::int64_t from, std::int64_t count, std::int64_t available, float* out);

    /** Guards chunks0, chunks1, capturedSamples, captureRate, droppedSamples. */
    juce::CriticalSection captureLock;
    Blocks chunks0;                   ///< capture of the first channel
    Blocks chunks1;                   ///< capture of the second channel
    std::int64_t capturedSamples = 0; ///< per channel since the capture began
    double captureRate = 48000.0;     ///< Hz
    std::int64_t droppedSamples = 0;  ///< samples that found no room
    std::int64_t captureLimit = 0;    ///< most samples per channel this capture keeps
    /** Samples the writer could not place because captureLock was busy;
        added to droppedSamples by its next write. */
    std::atomic<std::int64_t> busySamples{ 0 };

    // The loop's own state: insert thread only.
    std::unique_ptr<PairAnalysisState> running;
    InsertHistory history;
    std::int32_t seenGeneration = -1;
    std::int64_t analysedPosition = 0;
    float seenTrim = 0.0f;
    bool refitPending = false;
    std::uint32_t refitPendingSinceMs = 0;
    std::vector<float> window0, window1; ///< scratch of one window per channel
    std::vector<float> delayedScratch;   ///< the delayed second channel of the spectral measurement

    /** Rate of the capture behind `measure`, Hz; the refit fits at it even
        when the host has since prepared another rate. Guarded by resultLock. */
    double measureRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoInsert)
};

/** The factory the processor takes (KorvaneProcessor::setInsertFactory). */
std::unique_ptr<StereoInsertState> makeStereoInsert();

} // namespace kvn
