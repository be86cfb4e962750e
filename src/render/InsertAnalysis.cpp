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
        const juce::ScopedLock lock (captureLock);
        if (captureGeneration.load() != seenGeneration || capturedSamples < from + length)
        {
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

    if (captureGeneration.load() == seenGeneration)
        stability = insertStability (history);
}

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
        if (frame.windowLength <= 0)
            continue;

        const auto length = frame.windowLength;
        const auto readFrom = frame.windowStart - wholeLag - 32;
        window0.resize ((size_t) length);
        window1.resize ((size_t) (length + 64));
        delayedScratch.resize ((size_t) length);
        copyCapture (chunks0, frame.windowStart, length, count, window0.data());
        copyCapture (chunks1, readFrom, length + 64, count, window1.data());

        // The second channel delayed by the lag and given the first's polarity.
        for (std::int64_t k = 0; k < length; ++k)
        {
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
        dropped = droppedSamples;
    }

    // The writer has stopped (listening is off) and a new capture waits for
    // this analysis, so samples [0, count) are read from the blocks in place.
    RobustResult passResult;
    InsertVerdict verdict{ false, "мало материала" };
    int windows = 0;
    PhaseCurve passCurve;
    std::shared_ptr<PhaseFir> fir;
    auto passMeasure = std::make_shared<PhaseMeasure>();

    if (count > 0 && rate > 0.0 && std::isfinite (rate) && count >= (std::int64_t) rate)
    {
        const auto grid = chooseAnalysisWindows (0, count, rate);
        PairAnalysisState state;
        for (const auto& window : grid)
        {
            if (threadShouldExit())
            {
                analysing = false;
                return;
            }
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
        passResult = measured;
        passResult.lag = -measured.lag;
        windows = (int) grid.size();
        verdict = insertVerdict (measured);

        if (verdict.aligned)
        {
            if (!measureCapturePhase (count, rate, measured.lag, measured.polarity, *passMeasure))
            {
                analysing = false;
                return;
            }
            passCurve = measurePhaseCurve (*passMeasure, rate);
            if (passCurve.valid)
                fir = designPhaseFir (passCurve, 1.0);
        }
    }

    const double heard = rate > 0.0 ? (double) count / rate : 0.0;
    {
        const juce::ScopedLock lock (resultLock);
        analysing = false;
        heardSeconds = heard;
        if (verdict.aligned)
        {
            result = passResult;
            hasResult = true;
            spectralReady = true;
            measure = passMeasure;
            measureRate = rate;
            curveAtZeroTrim = passCurve;
            curve = passCurve;
            fittedTrim = 0.0f;
            designedFir = fir;
            publishedFir = fir;
            phaseDisplay = buildPhaseDisplay (passCurve.phase, passCurve.sampleRate);
            statusText = translate (passCurve.valid ? "выровнено · спектр" : "выровнено");
        }
        else
        {
            statusText = translate (verdict.text);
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

    juce::String line = juce::String::fromUTF8 ("live insert «Готово» (ARA functions): ");
    line << (verdict.aligned ? "applied" : "not applied") << " delay " << juce::String (passResult.lag, 3) << " pol " << passResult.polarity
         << " sim " << juce::String (passResult.similarity, 3) << " sharp " << juce::String (passResult.sharpness, 1) << " iqr "
         << juce::String (passResult.lagSpread, 2) << " verdict " << passResult.verdict << (passResult.weak != 0 ? " low-conf" : "")
         << " mode " << channelMode.load() << " on " << juce::String (heard, 1) << " s heard (" << windows << " windows)";
    if (dropped != 0)
        line << ", " << juce::String (rate > 0.0 ? (double) dropped / rate : 0.0, 1) << " s dropped (no free chunk)";
    line << " spectrum " << (passCurve.valid ? "gain " + juce::String (passCurve.gainDb, 2) + " dB" : juce::String ("none")) << " | "
         << juce::String::fromUTF8 (verdict.text);
    logLine (line);
}

void StereoInsert::refitCurveAtTrim()
{
    const float trim = manualTrim;
    {
        const juce::ScopedLock lock (resultLock);
        if (measure == nullptr || !hasResult || !spectralReady || sameInsertTrim (trim, fittedTrim))
            return;

        curve = trim != 0.0f ? measurePhaseCurveAtShift (*measure, -(double) trim, measureRate) : curveAtZeroTrim;
        designedFir = insertBandFilter (curve, lowerEdgeHz, upperEdgeHz);
        phaseDisplay = buildPhaseDisplay (curve.phase, curve.sampleRate);
        fittedTrim = trim;
    }

    publishInsertTaps();
    logLine (juce::String::fromUTF8 ("live insert: «Спектр» refitted at trim ") + juce::String ((double) trim, 3) + " smp");
}

} // namespace kvn
