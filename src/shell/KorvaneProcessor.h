#pragma once

#include "platform/ara/AudioProcessorARAExtension.h"
#include "shell/StereoInsertState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kvn
{

/** The audio processor the host creates for every instance. In an ARA role it
    hands every block to the instance's ARA renderers; without one it passes
    its main input to its main output unchanged. It owns the live stereo
    insert, keeps its own small state in the host's chunk and reports the
    host track it sits on to the window.

    The VST3 wrapper drives it: construction, destruction, preparation, the
    state chunk, the editor and the track properties on the message thread,
    processBlock on the audio thread. */
class KorvaneProcessor
    : public juce::AudioProcessor
    , public ara::AudioProcessorARAExtension
    , private juce::Timer
{
public:
    /** Makes the window for a processor; see setEditorFactory. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (KorvaneProcessor&);
    /** Makes the live stereo insert of a processor; see setInsertFactory. */
    using InsertFactory = std::unique_ptr<StereoInsertState> (*)();

    /** Message thread. Logs "processor created build ..." with the host's
        description, path and the wrapper type. */
    KorvaneProcessor();

    /** Stops the insert's thread (up to 3 s) before the members go. */
    ~KorvaneProcessor() override;

    const juce::String getName() const override { return "Korvane"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    /** Audio thread. Allocates nothing, takes no lock and logs nothing: the
        first call only sets a flag, and the "first processBlock" line is
        written off the audio thread (the processor's timer, releaseResources
        or the destructor, whichever comes first). */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    /** The one program's name; hosts list it among the factory presets and
        expect every program there to have one. */
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    /** Writes the state chunk. Guarded like every host callback: when it
        fails (it allocates), the failure is logged and destData is left as
        it was. Message thread. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Restores the state chunk. Guarded: a restore that fails (it
        allocates) is logged and leaves the state from before the call.
        Message thread. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The host's name and colour of the track this instance sits on
        (VST3 channel context). Message thread. */
    void updateTrackProperties (const TrackProperties& properties) override;

    /** Main output mono or stereo, main input the same set, and a side chain,
        when present, disabled, mono or stereo. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Replaces the window the processor creates (the default is a plain
        placeholder). Message thread, before the host opens an editor. */
    static void setEditorFactory (EditorFactory factory);

    /** Replaces the live insert that later processors make (the default is
        the shell's own, which stores and publishes but does not measure).
        Message thread, before the host creates processors. */
    static void setInsertFactory (InsertFactory factory);

    /** Build tag written to the log at start-up and by the ARA factory. */
    static constexpr const char* buildTag = "2026-12-14-r3-kit10y";

    /** An ARA role object exists for this instance (playback renderer,
        editor renderer or editor view). Any thread. */
    bool hasARARole() const noexcept { return isPlaybackRenderer() || isEditorRenderer() || isEditorView(); }

    /** The live stereo insert, made in the constructor and kept for the
        processor's whole life; never null. */
    const std::unique_ptr<StereoInsertState> insert;
    /** Set by the first processBlock (audio thread). */
    std::atomic<bool> firstBlockSeen{ false };
    /** The first block's line was written (message or host thread). */
    std::atomic<bool> firstBlockLogged{ false };
    std::int32_t stateWordA = 0; ///< carried through the state chunk only
    std::int32_t stateWordB = 0; ///< carried through the state chunk only

    /** Guards hostTrackName, hostTrackColour and hostTrackColourSet. */
    juce::CriticalSection hostTrackLock;
    juce::String hostTrackName;
    std::uint32_t hostTrackColour = 0; ///< ARGB
    bool hostTrackColourSet = false;
    /** Incremented after every track-properties call, once the new values are
        in place: a reader that sees a new count finds the new values. */
    std::atomic<std::int32_t> hostTrackChanges{ 0 };

private:
    void passThrough (juce::AudioBuffer<float>& buffer);
    /** Writes the first block's line once it was seen. Not the audio thread. */
    void logFirstBlock();
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvaneProcessor)
};

} // namespace kvn
