/*
 * Records two channels from the audio side into fixed-size blocks while a background loop measures
 * them. writeCapture fills blocks that turn has added beforehand, so the audio side neither
 * allocates nor waits for a lock. A turn snapshots the counters under captureLock, adds room,
 * measures the newest window, then serves a due refit, a finish request and a pending publication.
 * The message thread steers the loop through flags, and captureGeneration tells it that a new
 * capture began.
 */
#include "render/StereoInsert.h"

#include "platform/os/Clock.h"
#include "shell/Guard.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvn
{
namespace
{
constexpr std::uint32_t refitDelayMs = 120;
} // namespace

StereoInsert::StereoInsert()
{
    // Reserving up front keeps addFreeRoom's push_back from allocating while it holds captureLock.
    chunks0.reserve (blockPointers);
    chunks1.reserve (blockPointers);
    resetLoopState();
}

StereoInsert::~StereoInsert()
{
    // The thread reads the blocks: it must be gone before they are.
    stopInsertThread (3000);
}

std::unique_ptr<StereoInsertState> makeStereoInsert()
{
    return std::make_unique<StereoInsert>();
}

//==============================================================================
void StereoInsert::resetCapture (double rate)
{
    // The blocks already in the lists stay and are written again from sample 0.
    const juce::ScopedLock lock (captureLock);
    capturedSamples = 0;
    captureRate = rate;
    droppedSamples = 0;
    busySamples = 0;
    const auto maxBlocks = (std::int64_t) blockPointers - 1;
    // At 48000 Hz this gives 28,800,000 samples, well below the 4095-block ceiling. A rate of 0
    // gives a limit of 0, with which writeCapture takes nothing and addFreeRoom adds nothing.
    const double seconds = rate > 0.0 ? std::floor (maxCaptureSeconds * rate) : 0.0;
    captureLimit = (std::int64_t) std::min (seconds, (double) (maxBlocks * blockSamples));
    capturedSeconds = 0.0;
    stability = 0;
    ++captureGeneration;
}

void StereoInsert::startLiveListening()
{
    if (listening)
    {
        finishRequested = true;
        notify();
        return;
    }

    // The finishing analysis reads the last capture in place and resets the
    // store when it ends: a new capture must wait for it.
    if (analysing)
        return;

    // The counters are cleared before listening goes up, since writeCapture and turn use them once
    // they see that flag.
    resetCapture (sampleRate);
    {
        const juce::ScopedLock lock (resultLock);
        heardSeconds = 0.0;
        finishRequested = false;
        listening = true;
        notify();
        statusText = translate ("Слушаю… без ограничения по времени");
    }
}

void StereoInsert::cancelLiveListening()
{
    listening = false;
    finishRequested = false;
    resetCapture (sampleRate);
    {
        const juce::ScopedLock lock (resultLock);
        heardSeconds = 0.0;
        statusText = translate (hasResult ? "анализ остановлен — прежний результат на месте" : "анализ остановлен");
    }
    logLine ("live insert: listening cancelled, heard audio discarded, previous result kept");
}

void StereoInsert::toggleLiveProcessing()
{
    bypass = !bypass.load();
    publishInsertTaps();
}

void StereoInsert::setLiveProcessing (bool lampOn)
{
    bypass = !lampOn;
    publishInsertTaps();
}

void StereoInsert::setLiveManualDelay (float trimSamples)
{
    manualTrim = trimSamples;
    publishInsertTaps();
}

void StereoInsert::setLiveSpectralBand (double lowerHz, double upperHz)
{
    const juce::ScopedLock lock (resultLock);
    lowerEdgeHz = lowerHz;
    upperEdgeHz = upperHz;
    if (!curve.valid)
        return;

    auto fir = insertBandFilter (curve, lowerEdgeHz, upperEdgeHz);
    designedFir = fir;
    publishedFir = std::move (fir);
    tapsChanged = true;
}

//==============================================================================
void StereoInsert::writeCapture (const float* first, const float* second, int count) noexcept
{
    if (count <= 0 || first == nullptr || second == nullptr || !listening)
        return;

    // Waiting here could stall the audio callback, so a missed try gives up the samples and counts
    // them in an atomic, which needs no lock.
    const juce::ScopedTryLock lock (captureLock);
    if (!lock.isLocked())
    {
        busySamples += count;
        return;
    }

    const auto room = std::min ((std::int64_t) chunks0.size() * blockSamples, captureLimit) - capturedSamples;
    const auto take = std::clamp<std::int64_t> (room, 0, count);
    for (std::int64_t done = 0; done < take;)
    {
        // A run ends at a block edge: with 524200 samples captured and 512 arriving, 88 finish
        // block 0 and 424 start block 1.
        const auto at = capturedSamples + done;
        const auto block = (size_t) (at / blockSamples);
        const auto offset = at % blockSamples;
        const auto run = std::min (take - done, blockSamples - offset);
        std::memcpy (chunks0[block].get() + offset, first + done, (size_t) run * sizeof (float));
        std::memcpy (chunks1[block].get() + offset, second + done, (size_t) run * sizeof (float));
        done += run;
    }
    capturedSamples += take;
    droppedSamples += (count - take) + busySamples.exchange (0);
}

std::size_t StereoInsert::captureBlocks() const
{
    const juce::ScopedLock lock (captureLock);
    return chunks0.size();
}

std::int64_t StereoInsert::captureSamples() const
{
    const juce::ScopedLock lock (captureLock);
    return capturedSamples;
}

std::int64_t StereoInsert::captureDroppedSamples() const
{
    const juce::ScopedLock lock (captureLock);
    // Adds the losses writeCapture has not yet folded in; it moves them under this same lock, so
    // none is counted twice.
    return droppedSamples + busySamples.load();
}

void StereoInsert::copyCapture (const Blocks& blocks, std::int64_t from, std::int64_t count, std::int64_t available, float* out)
{
    for (std::int64_t done = 0; done < count;)
    {
        // With from -100, count 300 and available 150, out gets 100 zeros, samples 0 to 149, then
        // 50 zeros.
        const auto at = from + done;
        if (at < 0 || at >= available)
        {
            // Before the start or past the end of the material: silence.
            const auto gap = at < 0 ? std::min (count - done, -at) : count - done;
            std::fill_n (out + done, gap, 0.0f);
            done += gap;
            continue;
        }
        const auto block = (size_t) (at / blockSamples);
        const auto offset = at % blockSamples;
        const auto run = std::min ({ count - done, blockSamples - offset, available - at });
        std::memcpy (out + done, blocks[block].get() + offset, (size_t) run * sizeof (float));
        done += run;
    }
}

//==============================================================================
void StereoInsert::run()
{
    // The guard sits outside the loop, so an exception from a turn is logged and ends the loop.
    guarded ("live insert thread", [this] { liveInsertLoop(); });
}

void StereoInsert::resetLoopState()
{
    running = std::make_unique<PairAnalysisState>();
    history.clear();
    seenGeneration = -1;
    analysedPosition = 0;
    // Starting from the current trim keeps an existing setting from looking like a change that
    // needs a refit.
    seenTrim = manualTrim;
    refitPending = false;
}

void StereoInsert::liveInsertLoop()
{
    resetLoopState();
    while (!threadShouldExit())
    {
        wait (40);
        if (threadShouldExit())
            break;
        turn();
    }
    running.reset();
}

void StereoInsert::turn()
{
    if (listening)
    {
        std::int64_t captured = 0;
        double rate = 0.0;
        std::int64_t limit = 0;
        std::size_t blocks = 0;
        {
            const juce::ScopedLock lock (captureLock);
            captured = capturedSamples;
            rate = captureRate;
            limit = captureLimit;
            blocks = chunks0.size();
        }
        capturedSeconds = rate > 0.0 ? (double) captured / rate : 0.0;

        // Room comes before the measurement, so that the writer is not left short while a window
        // is analysed.
        addFreeRoom (captured, limit, blocks);

        const auto generation = captureGeneration.load();
        // The generation is read after the locked snapshot, so a reset can fall between the two;
        // the position test then catches the smaller count on a later turn.
        if (generation != seenGeneration || captured < analysedPosition)
        {
            seenGeneration = generation;
            running = std::make_unique<PairAnalysisState>();
            history.clear();
            analysedPosition = 0;
        }
        analyseLatestWindow (captured, rate);
    }

    // A burst of trim changes gives one refit, 120 ms after its first change.
    const float trim = manualTrim;
    if (!sameInsertTrim (trim, seenTrim))
    {
        seenTrim = trim;
        if (!refitPending)
        {
            refitPending = true;
            refitPendingSinceMs = os::millisecondCounter();
        }
    }
    // Unsigned subtraction survives a wrap of the counter: from 0xFFFFFFF0 to 0x68 is still 120
    // ms.
    if (refitPending && (std::uint32_t) (os::millisecondCounter() - refitPendingSinceMs) >= refitDelayMs)
    {
        refitPending = false;
        refitCurveAtTrim();
    }

    // The exchange runs even when listening is off, so a request overtaken by a cancel is used up,
    // not left for the next capture.
    if (finishRequested.exchange (false) && listening)
        analyseCapture();

    if (publishPending.exchange (false))
        publishInsertTaps();
}

void StereoInsert::addFreeRoom (std::int64_t captured, std::int64_t limit, std::size_t blocks)
{
    // One block pair at most is added per turn, aiming at two free blocks. At 48000 Hz growth ends
    // at 55 blocks, whose 28,835,840 samples cover the limit.
    const auto capacity = (std::int64_t) blocks * blockSamples;
    if (capacity - captured >= 2 * blockSamples || blocks + 2 > blockPointers || capacity >= limit)
        return;

    // Allocated outside the lock; only the append happens inside it, and the
    // reserved lists never move their pointers.
    std::unique_ptr<float[]> first (new float[(size_t) blockSamples]);
    std::unique_ptr<float[]> second (new float[(size_t) blockSamples]);
    // Both lists grow within one hold of the lock, because writeCapture applies the size of
    // chunks0 to chunks1 too.
    const juce::ScopedLock lock (captureLock);
    chunks0.push_back (std::move (first));
    chunks1.push_back (std::move (second));
}

} // namespace kvn
