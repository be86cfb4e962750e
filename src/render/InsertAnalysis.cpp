// The measuring steps of the live insert's turn: the running five-second
// measurement, the finishing analysis of a whole capture and the refit of
// its phase correction at the user's trim.

#include "render/StereoInsert.h"

#include "dsp/PhaseCurveMeasurement.h"
#include "platform/os/Clock.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <cmath>

namespace kvn
{

// Measures the next five seconds after analysedPosition, one window per call, without overlap. At
// 48 kHz a window is 240000 samples, so from position 240000 nothing happens until 480000 are
// captured.
void StereoInsert::analyseLatestWindow (std::int64_t captured, double rate)
{
    if (!(rate > 0.0) || !std::isfinite (rate))
        return;
    const auto length = (std::int64_t) (5.0 * rate);
    const auto from = analysedPosition;
    if (length <= 0 || captured < from + length)
        return;

    analysedPosition = from + length;
    window0.resize ((size_t) length);
    window1.resize ((size_t) length);
    {
        // The check and both copies share one hold of the lock, so a change made under it cannot
        // fall between them and mix two captures.
        const juce::ScopedLock lock (captureLock);
        if (captureGeneration.load() != seenGeneration || capturedSamples < from + length)
        {
            // The window was not measured, so its claim on the position is taken back.
            analysedPosition = from;
            return;
        }
        copyCapture (chunks0, from, length, capturedSamples, window0.data());
        copyCapture (chunks1, from, length, capturedSamples, window1.data());
    }

    // The second channel is the pair's first signal: its lag is how much later
    // the first channel is, and the insert's shift is that lag negated.
    running->addWindow (window1.data(), window0.data(), (size_t) length, rate);
    RobustResult measured;
    running->finish (measured, rate);
    history.add (-measured.lag, measured.polarity, measured.verdict == 2);

    // The measurement ran without the lock; if the capture has been replaced meanwhile, its
    // stability is not reported for the new one.
    if (captureGeneration.load() == seenGeneration)
        stability = insertStability (history);
}

// Adds the frames of the first channel and the aligned second one to the spectrum. Returns false
// only when the thread is asked to exit, and the spectrum may then be partly filled.
bool StereoInsert::measureCapturePhase (std::int64_t count, double rate, double lagSamples, std::int32_t polarity, PhaseMeasure& into)
{
    const auto kernel = insertDelayKernel (lagSamples);
    const auto wholeLag = (std::int64_t) std::floor (lagSamples);
    const auto sign = polarity < 0 ? -1.0 : 1.0;

    for (const auto& window : insertSpectralWindows (count, (std::int64_t) (5.0 * rate)))
    {
        if (threadShouldExit())
            return false;

        const auto frame = insertKernelFrame (window, lagSamples);
        // The lag leaves no room for the kernel in this window, so it adds nothing.
        if (frame.windowLength <= 0)
            continue;

        const auto length = frame.windowLength;
        // With a lag of 2.25 and a frame at 1000, reading starts at 966. Tap 31 of the first
        // output then takes index 32, which is sample 998, the whole lag of 2 earlier.
        const auto readFrom = frame.windowStart - wholeLag - 32;
        window0.resize ((size_t) length);
        window1.resize ((size_t) (length + 64));
        delayedScratch.resize ((size_t) length);
        copyCapture (chunks0, frame.windowStart, length, count, window0.data());
        copyCapture (chunks1, readFrom, length + 64, count, window1.data());

        // The second channel delayed by the lag and given the first's polarity.
        for (std::int64_t k = 0; k < length; ++k)
        {
            // Tap 0 takes the newest sample and the taps run backwards, so an output k uses
            // indices k to k + 63 and stays inside the length + 64 values.
            const float* in = window1.data() + k + 63;
            double sum = 0.0;
            for (size_t l = 0; l < kernel.size(); ++l)
                sum += (double) in[-(std::ptrdiff_t) l] * kernel[l];
            delayedScratch[(size_t) k] = (float) (sign * sum);
        }
        into.addFrames (window0.data(), delayedScratch.data(), length);
    }
    return true;
}

// Returns false only for an exit request. A capture that could not be aligned returns true with
// pass.aligned false and the reason in verdictText.
bool StereoInsert::measureCapture (std::int64_t count, double rate, InsertPassResult& pass)
{
    // This text stands for captures shorter than one second or with an unusable rate, which leave
    // on the next lines.
    pass.verdictText = "мало материала";
    if (count <= 0 || !(rate > 0.0) || !std::isfinite (rate) || count < (std::int64_t) rate)
        return true;

    const auto grid = chooseAnalysisWindows (0, count, rate);
    PairAnalysisState state;
    for (const auto& window : grid)
    {
        if (threadShouldExit())
            return false;
        if (window.windowStart < 0 || window.windowLength <= 0 || window.windowStart + window.windowLength > count)
            continue;
        window0.resize ((size_t) window.windowLength);
        window1.resize ((size_t) window.windowLength);
        copyCapture (chunks0, window.windowStart, window.windowLength, count, window0.data());
        copyCapture (chunks1, window.windowStart, window.windowLength, count, window1.data());
        state.addWindow (window1.data(), window0.data(), (size_t) window.windowLength, rate);
    }

    RobustResult measured;
    state.finish (measured, rate);
    pass.result = measured;
    // The published lag has the opposite sign to the measured one. If the first channel is 12.5
    // samples late, measured.lag is 12.5 and this becomes -12.5.
    pass.result.lag = -measured.lag;
    // Counts the whole grid, including windows passed over for lying outside the capture.
    pass.windows = (std::int32_t) grid.size();
    const auto verdict = insertVerdict (measured);
    pass.aligned = verdict.aligned;
    pass.verdictText = verdict.text;
    if (!pass.aligned)
        return true;

    auto spectrum = std::make_shared<PhaseMeasure>();
    // Takes the lag before negation, because here the second channel is delayed to meet the first.
    if (!measureCapturePhase (count, rate, measured.lag, measured.polarity, *spectrum))
        return false;
    pass.curve = measurePhaseCurve (*spectrum, rate);
    // Without a valid curve the pass still counts as aligned, but by delay and polarity alone,
    // with no filter designed.
    if (pass.curve.valid)
        pass.fir = designPhaseFir (pass.curve, 1.0);
    pass.measure = std::move (spectrum);
    return true;
}

// Finishes a capture: takes its counters under captureLock, measures without holding a lock,
// stores the outcome under resultLock, then clears the capture and publishes the taps.
void StereoInsert::analyseCapture()
{
    // analysing first: a start that sees listening off must also see the
    // analysis that still reads this capture, and wait for it.
    analysing = true;
    listening = false;

    std::int64_t count = 0, dropped = 0;
    double rate = 0.0;
    {
        const juce::ScopedLock lock (captureLock);
        count = capturedSamples;
        rate = captureRate;
        dropped = droppedSamples + busySamples.load();
    }

    // The writer has stopped (listening is off) and a new capture waits for
    // this analysis, so samples [0, count) are read from the blocks in place.
    InsertPassResult pass;
    if (!measureCapture (count, rate, pass))
    {
        analysing = false; // the thread is asked to exit: the result stays
        return;
    }

    const double heard = rate > 0.0 ? (double) count / rate : 0.0;
    {
        const juce::ScopedLock lock (resultLock);
        analysing = false;
        heardSeconds = heard;
        // All parts of the result change under one hold of the lock, so whoever reads them under
        // it does not see a new delay with an old filter.
        if (pass.aligned)
        {
            result = pass.result;
            hasResult = true;
            spectralReady = true;
            measure = pass.measure;
            measureRate = rate;
            curveAtZeroTrim = pass.curve;
            curve = pass.curve;
            // The curve and filter were fitted with no trim, and recording 0 lets refitCurveAtTrim
            // see that a trim in force still needs its own fit.
            fittedTrim = 0.0f;
            designedFir = pass.fir;
            publishedFir = pass.fir;
            phaseDisplay = buildPhaseDisplay (pass.curve.phase, pass.curve.sampleRate);
            statusText = translate (pass.curve.valid ? "выровнено · спектр" : "выровнено");
        }
        else
        {
            statusText = translate (pass.verdictText);
            // A failed pass leaves the earlier result untouched, and the status says so.
            if (hasResult)
                statusText += translate (" — прежний результат на месте");
        }
    }

    resetCapture (rate);

    // A trim set before the finish applies at once: the refit runs next turn.
    if (manualTrim != 0.0f)
    {
        refitPending = true;
        refitPendingSinceMs = os::millisecondCounter() - 120;
    }

    publishInsertTaps();

    const auto& r = pass.result;
    juce::String line = juce::String::fromUTF8 ("live insert «Готово» (ARA functions): ");
    line << (pass.aligned ? "applied" : "not applied") << " delay " << juce::String (r.lag, 3) << " pol " << r.polarity << " sim "
         << juce::String (r.similarity, 3) << " sharp " << juce::String (r.sharpness, 1) << " iqr " << juce::String (r.lagSpread, 2)
         << " verdict " << r.verdict << (r.weak != 0 ? " low-conf" : "") << " mode " << channelMode.load() << " on "
         << juce::String (heard, 1) << " s heard (" << pass.windows << " windows)";
    if (dropped != 0)
        line << ", " << juce::String (rate > 0.0 ? (double) dropped / rate : 0.0, 1) << " s dropped (no free chunk)";
    line << " spectrum " << (pass.curve.valid ? "gain " + juce::String (pass.curve.gainDb, 2) + " dB" : juce::String ("none")) << " | "
         << juce::String::fromUTF8 (pass.verdictText);
    logLine (line);
}

// Fits the phase curve again from the stored spectrum at the present trim, without needing the
// captured samples, which are cleared after each finished analysis.
void StereoInsert::refitCurveAtTrim()
{
    // Read once, so the trim used for the fit is the one recorded in fittedTrim even if the user
    // moves it meanwhile.
    const float trim = manualTrim;
    {
        const juce::ScopedLock lock (resultLock);
        if (measure == nullptr || !hasResult || !spectralReady || sameInsertTrim (trim, fittedTrim))
            return;

        // At zero trim the curve stored by the analysis is reused. Otherwise the shift is the trim
        // negated, so a trim of 0.5 measures at -0.5.
        curve = trim != 0.0f ? measurePhaseCurveAtShift (*measure, -(double) trim, measureRate) : curveAtZeroTrim;
        // The band edges act on the filter only; curve itself and the display stay unfaded. An
        // invalid curve gives a null filter.
        designedFir = insertBandFilter (curve, lowerEdgeHz, upperEdgeHz);
        phaseDisplay = buildPhaseDisplay (curve.phase, curve.sampleRate);
        fittedTrim = trim;
    }

    // Called after the lock's scope has closed, as in analyseCapture.
    publishInsertTaps();
    logLine (juce::String::fromUTF8 ("live insert: «Спектр» refitted at trim ") + juce::String ((double) trim, 3) + " smp");
}

} // namespace kvn
