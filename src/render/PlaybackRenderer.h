#pragma once

#include "ara/DocumentController.h"
#include "engine/core/RegionRenderParams.h"
#include "platform/ara/ARAAudioSourceReader.h"
#include "render/FractionalDelay.h"
#include "render/HeadCachedReader.h"
#include "render/HostCompare.h"
#include "render/PartitionedConvolver.h"
#include "render/ReadAheadThread.h"
#include "render/RenderLog.h"
#include "render/RetireQueue.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kvn
{

struct PhaseFir;

/** The stream state of one source channel played through a phase filter:
    the convolver and what it was last fed, so that the next block goes on
    where the last one ended and only a jump or a new parameter set primes
    the filter's history again. Audio thread. */
struct FilterStream
{
    PartitionedConvolver convolver;
    /** The generation of the filter in the convolver, 0 none. */
    std::uint64_t loaded = 0;
    std::int64_t nextStart = -1;
    double delay = 0.0;
    std::int32_t polarity = 1;
    std::int32_t sourceChannel = 0;
    const void* source = nullptr;
};

/** What the renderer keeps per playback region: the parameters in force,
    those being faded out and those waiting for a running crossfade to end,
    the crossfade's progress, and the filter streams of both parameter sets
    and both channels. Made on the message thread in prepareToPlay; the
    audio thread only uses it. */
struct RegionRenderState
{
    RegionRenderParams current;
    RegionRenderParams previous;
    RegionRenderParams pending;
    bool hasParams = false;
    bool pendingValid = false;
    std::int32_t seenChangeCount = 0;
    std::int32_t fadeRemaining = 0;
    std::int32_t fadeLength = 0;
    std::int64_t lastPrimedPosition = -1;
    /** [set][source channel]: set 0 the current parameters, 1 the previous
        ones; one stream per channel of the region's source (at least two),
        sized on the message thread. */
    std::array<std::vector<FilterStream>, 2> streams;
};

/** The plug-in's ARA playback renderer. It plays every region the host
    assigned to it from the region's audio source through the engine's
    alignment (fractional delay and polarity per channel, phase filter per
    channel), crossfades parameter changes over 40 ms, compares its dry read
    with the host's own signal (lag, channel swap, level), falls back to the
    host's signal when the render is proven different, fades out a block
    whose audio did not arrive in time and fades back in.

    Threads: construction, the region hooks and destruction on the message
    thread; prepareToPlay and releaseResources on the host's thread for them,
    never while processBlock runs; processBlock on one audio thread at a time
    per renderer (several renderers run on several audio threads at once).
    The audio thread never waits, allocates, frees or logs: locks are only
    tried, log lines go to a fixed-record queue that the message thread
    writes, filters it lets go of are handed to a queue freed on the message
    thread. */
class PlaybackRenderer
    : public ara::ARAPlaybackRenderer
    , private juce::Timer
{
public:
    explicit PlaybackRenderer (DocumentController& controller);
    ~PlaybackRenderer() override;

    void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels, juce::AudioProcessor::ProcessingPrecision precision,
                        AlwaysNonRealtime alwaysNonRealtime) override;
    void releaseResources() override;
    bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;
    using ara::ARAPlaybackRenderer::processBlock;

    /** Asks for a prepare when a reader went invalid, writes the queued log
        lines and frees retired filters. Message thread (the renderer's timer
        does it every 50 ms). */
    void drainMessages();

    /** The maker to hand to DocumentController::setPlaybackRendererMaker. */
    static ara::ARAPlaybackRenderer* make (DocumentController& controller);

    //==============================================================================
    // Read by tests and reports (audio thread writes; read when it is idle).
    struct Counters
    {
        std::int32_t readMisses = 0;
        std::int32_t readMissFadeBlocks = 0;
        std::int32_t directReads = 0;
        std::int32_t directReadFailures = 0;
        std::int32_t firBlocks = 0;
        std::int32_t firSkipped = 0;
        std::int32_t paramsBusy = 0;
        std::int32_t notRendered = 0;
        std::int32_t hostSignalBlocks = 0;
        std::int32_t positionJumps = 0;
        std::int32_t readAheadPrimes = 0;
    };
    const Counters& getCounters() const noexcept { return counters; }
    /** The whole-output mute gain reached at the end of the last block (1 unmuted, 0 muted). */
    float getMuteGain() const noexcept { return muteGain; }
    /** Output channel the test mode cleared in the last block, -1 none. */
    int getClearedChannel() const noexcept { return clearedChannel; }

    /** A source's audio changed or went away while its reader was in use:
        the region plays the host's signal until the host prepares the
        renderer again, which reads the source anew. Set on the message
        thread (the renderer's timer), cleared by prepareToPlay. Any thread. */
    bool isPrepareRequested() const noexcept { return prepareRequested.load(); }
    const HostCompare& getHostCompare() const noexcept { return hostCompare; }
    float getFollowGain (int channel) const noexcept { return followGain[(size_t) channel]; }
    bool isRealtime() const noexcept { return realtime; }
    const RegionRenderState* findRegionState (ara::ARAPlaybackRegion* region) const;
    /** The head-cached reader of a source in real time, else null. Not while processBlock runs. */
    HeadCachedReader* getHeadCache (ara::ARAAudioSource* source) const;
    /** Heads read into the cache and head reads that failed. Any thread. */
    int getHeadSpansAdded() const noexcept { return headSpansAdded.load(); }
    int getHeadFillsFailed() const noexcept { return headFillsFailed.load(); }

    /** Queues the read of a region's head (from a quarter second plus 1280
        samples before its start to one second plus 10240 samples after it)
        for the read-ahead thread, unless the cache already holds it or the
        same read is queued. Only in real time; message thread or the host's
        prepare thread. */
    void requestHeadPrefill (ara::ARAPlaybackRegion* region);

protected:
    void didAddPlaybackRegion (ara::ARAPlaybackRegion* region) override;
    void willRemovePlaybackRegion (ara::ARAPlaybackRegion* region) override;

private:
    struct BlockInfo;

    /** One queued head read, with a reader of its own. */
    struct HeadRequest
    {
        ara::ARAAudioSource* source = nullptr;
        std::shared_ptr<juce::AudioFormatReader> reader;
        std::int64_t start = 0;
        std::int32_t length = 0;
        /** The renderer's regions on the source when the head was asked for. */
        std::int32_t regionHeads = 0;
    };

    /** The read-ahead thread's client that serves the head requests. */
    struct HeadFill
    {
        explicit HeadFill (PlaybackRenderer& o)
            : owner (o)
        {
        }
        /** One request; 0 when more may wait, else ms to rest. Read-ahead thread. */
        int useTimeSlice();
        PlaybackRenderer& owner;
    };

    /** Where a host's loop starts inside a region, for the read-ahead thread
        to hold in the head cache: every jump back then plays from memory,
        however far the loop end lies from its start. */
    struct LoopHead
    {
        std::atomic<ara::ARAAudioSource*> source{ nullptr };
        std::atomic<std::int64_t> position{ -1 };
    };
    static constexpr int maxLoopHeads = 4;
    /** Tells the read-ahead thread of the loop in the block's play head when
        it moved. Audio thread; no lock, no allocation. */
    void noteLoopStart (const juce::AudioPlayHead::PositionInfo& info) noexcept;
    /** Reads the head at a loop start the audio thread posted, when the cache
        lacks it; true when it read one. Read-ahead thread. */
    bool fillLoopHeads();

    void timerCallback() override;
    /** Asks for a prepare when a reader in use went invalid for good. Message thread. */
    void checkReaders();
    void buildReaders (ara::ARAAudioSource* source);
    /** Drops the readers of a source whose host reader went invalid for good (its content or layout changed). */
    void dropInvalidReaders();
    /** The two log lines of how a region's source channels reach the outputs. */
    void logChannelLines (const ara::ARAPlaybackRegion& region, const ara::ARAAudioSource* source, int outputs);
    void deleteReaders();
    void log (const RenderLogRecord& record) noexcept;

    void renderBlock (juce::AudioBuffer<float>& buffer, bool realtimeBlock, const juce::AudioPlayHead::PositionInfo& info) noexcept;
    void renderRegions (juce::AudioBuffer<float>& buffer, BlockInfo& block) noexcept;
    void verifyAgainstHost (juce::AudioBuffer<float>& buffer, BlockInfo& block) noexcept;
    void finishMainPath (juce::AudioBuffer<float>& buffer, BlockInfo& block) noexcept;
    /** The host's signal into the output; when measuring, its energy goes to the first-seconds sums. */
    void copyHostSignal (juce::AudioBuffer<float>& buffer, int n, bool measuring = false) noexcept;
    /** The output test mode's clear of one output channel (and its bit for the window). */
    void clearTestChannel (juce::AudioBuffer<float>& buffer, int n) noexcept;
    /** The end of the main path after the output is decided: test mode, the
        returned signal, the output path line, the meters and the first seconds. */
    void finishOutput (juce::AudioBuffer<float>& buffer, BlockInfo& block) noexcept;
    void accumulateWetDry (const juce::AudioBuffer<float>& buffer, BlockInfo& block) noexcept;
    /** Opens the 300 ms wet/dry window at the position with the waiting label. */
    void armWetDry (std::int64_t position) noexcept;
    /** How a region starting now meets the previous object of its track. */
    EventLabel objectStartLabel (ara::ARAPlaybackRegion& region, std::int64_t regionStart) const noexcept;
    /** Reads 16 samples at the position so the buffering reader turns there early. */
    void primeReader (juce::AudioFormatReader& reader, std::int64_t sourcePosition) noexcept;
    void primeWhileStopped (std::int64_t stopPosition) noexcept;
    bool sourcePlaysInBlock (const ara::ARAAudioSource* source, const BlockInfo& block) const noexcept;
    void logRegionParams (ara::ARAPlaybackRegion* region, const RegionRenderParams& p, int sourceChannels, int bufferChannels) noexcept;

    /** The interpolator of a delay, from the few last used (a block reads
        the same delays again and again; a kernel takes 64 Bessel sums). */
    const FractionalDelay& kernelFor (double delay) noexcept;
    bool readDelayedSource (juce::AudioFormatReader& reader, std::int64_t sourceLength, std::int64_t start, int count, double delay,
                            std::int32_t polarity, int sourceChannel, float* dest) noexcept;
    bool readSourceWithFir (juce::AudioFormatReader& reader, std::int64_t sourceLength, std::int64_t start, int count, double delay,
                            std::int32_t polarity, int sourceChannel, float* dest, const PhaseFir* fir, FilterStream* stream,
                            const void* source) noexcept;
    /** Filters one region's parameter update can let go of: two per record
        of pending, previous, current and the fetched copy, and the pending
        record once more. */
    static constexpr std::uint32_t maxRetiresPerRegion = 10;
    void retire (std::shared_ptr<const PhaseFir>& fir) noexcept;
    void retireParams (RegionRenderParams& p, const RegionRenderParams& keep) noexcept;

    DocumentController& controller;

    // Audio thread (processBlock): the whole-output mute ramp, and the track
    // of the first region as renderBlock found it inside the edit lock.
    float muteGain = 1.0f;
    float muteTarget = 1.0f;
    ara::ARARegionSequence* muteTrack = nullptr;
    bool muteTrackKnown = false;

    double sampleRate = 48000.0;
    int maxBlockSize = 0;
    int numChannels = 2;
    bool realtime = true;

    // Changed only in prepareToPlay, releaseResources and destruction (never
    // while processBlock runs); readerLock keeps the read-ahead thread out.
    std::map<ara::ARAAudioSource*, std::unique_ptr<juce::AudioFormatReader>> readerBySource;
    std::map<ara::ARAAudioSource*, std::unique_ptr<juce::AudioFormatReader>> directReaderBySource;
    std::map<ara::ARAPlaybackRegion*, std::unique_ptr<RegionRenderState>> regionStates;
    juce::CriticalSection readerLock;
    juce::AudioFormatReader* directReader = nullptr;
    /** The host reader under each source's reader (owned there), to see when it went invalid. */
    std::map<ara::ARAAudioSource*, ara::ARAAudioSourceReader*> hostReaderBySource;
    /** The source's name when its readers were made (the source may be gone when it is logged). */
    std::map<ara::ARAAudioSource*, juce::String> sourceNames;

    std::array<float, 8> followGain{};
    std::array<float, 8> appliedGain{};
    std::array<bool, 8> followGainValid{};
    std::array<bool, 8> followGainLogged{};
    float fadeLevel = 1.0f;
    std::int32_t unprovenSamples = 0;

    juce::AudioBuffer<float> readBuffer, renderScratch, fadeScratch, dryAheadBuffer, dryScratch, dryBuffer, firScratch, hostCapture;
    HostCompare hostCompare;
    std::int64_t expectedBlockPosition = -1;
    std::int64_t lastStopPrimePosition = -1;
    std::int32_t hostSyncLogCount = 0;
    float hostMixWeight = 0.0f;
    bool hostSilentLastBlock = true;
    bool wasPlaying = false;
    bool passHostThisBlock = false, lastPassThrough = false, passThroughDecided = false;
    std::int32_t outputSwitchPending = 0;
    bool hostEverNonSilent = false;
    std::int32_t notRenderedLogs = 0;

    // The watch over the first 300 ms of the last region that started while playing.
    std::int64_t objectStartWatchEnd = -1;
    double objectStartTime = 0.0;
    std::int32_t objectStartBlocks = 0, objectStartHostBlocks = 0, objectStartReadMisses = 0, objectStartReaderHits = 0;
    std::int32_t objectStartLines = 0;
    bool objectStartHeadInMemory = false;
    HeadCachedReader* objectStartReader = nullptr;

    // The two-second output path window.
    std::int32_t processedBlocks = 0, fadingBlocks = 0, hostNotVerifiedBlocks = 0, readMissBlocks = 0, bypassBlocks = 0;
    std::int64_t outputPathSamples = 0;
    double diffEnergy = 0.0, hostEnergy = 0.0, monoDiffEnergy = 0.0, monoHostEnergy = 0.0;
    std::int32_t testClearBlocks = 0, blockProofs = 0, realtimeCalls = 0, offlineCalls = 0;
    /** The lifetime counters' values at the last output path line. */
    std::int32_t primesAtLine = 0, jumpsAtLine = 0;

    // The 300 ms wet/dry window after a playback start, a seek or an object
    // start (-1 none, -2 to be opened at the next rendered block), with its
    // running 50 ms window.
    std::int64_t wetDryWindowEnd = -1;
    double wetEnergy = 0.0, dryEnergy = 0.0;
    double windowMaxDb = -200.0, windowMinDb = 200.0;
    std::int64_t wetDrySamples = 0;
    EventLabel eventLabel;
    std::int32_t wetDryLines = 0, wetDryReadMissBlocks = 0, rawHostBlocks = 0;
    double windowWet = 0.0, windowDry = 0.0;
    std::int32_t windowSamples = 0;

    // Host input and output energies of the first three seconds of each playback.
    std::array<double, 2> firstHostEnergy{}, firstOutputEnergy{};
    std::int64_t firstSamples = 0;
    bool firstSecondsDone = false;
    std::int32_t firstSecondsLines = 0;

    // The output test mode as last seen, the channel it cleared in the last
    // block and the block's RMS before the mute.
    bool lastTestMode = false;
    std::int32_t clearedChannel = -1;
    std::array<double, 2> preMuteRms{};

    // Audio thread: the interpolators of the delays read last (both
    // parameter sets of a crossfade, both channels and the dry read).
    struct CachedKernel
    {
        double delay = 0.0;
        bool valid = false;
        FractionalDelay kernel{ 0.0 };
    };
    std::array<CachedKernel, 6> kernels{};
    size_t nextKernel = 0;

    // The loop start last told (audio thread), and the heads handed to the
    // read-ahead thread under a sequence count (odd while the audio thread
    // writes them; the read-ahead thread takes a set only when the count is
    // even and the same before and after it copied).
    std::int64_t loopStartTold = -1;
    std::array<LoopHead, maxLoopHeads> loopHeads;
    std::atomic<std::uint32_t> loopHeadsSequence{ 0 };
    /** Read-ahead thread. */
    std::uint32_t loopHeadsTaken = 0;

    Counters counters;
    HeadFill headFill{ *this };
    ReadAheadThread readAhead{ [this] { return headFill.useTimeSlice(); } };
    /** Guarded by readerLock. */
    std::vector<HeadRequest> headRequests;
    std::atomic<int> headSpansAdded{ 0 };
    std::atomic<int> headFillsFailed{ 0 };
    RenderLogQueue logQueue;
    RetireQueue retired;
    /** Set by checkReaders, cleared by prepareToPlay. */
    std::atomic<bool> prepareRequested{ false };
    /** Sources whose invalid reader checkReaders has reported. Message thread. */
    std::set<ara::ARAAudioSource*> reportedInvalid;

    JUCE_DECLARE_NON_COPYABLE (PlaybackRenderer)
};

/** Makes the document controllers' playback renderers this library's
    PlaybackRenderer and fills the engine's render-parameter service of every
    controller made afterwards. Once, before hosts bind instances. */
void installPlaybackRendering();

} // namespace kvn
