/*
 * Declares the plug-in that the ARA tests load into their host. The factory configuration names
 * the controller class, the controller creates the renderer, and the processor reaches that
 * renderer through its ARA extension once an instance is bound. The model hooks of the controller
 * do nothing but log, so a test can compare the exact order of host actions. Logs and block
 * records are plain public members without locks, so read them only when no block is being
 * processed.
 */
#pragma once

// A small ARA plug-in for the tests: a document controller that records every
// call it gets, a playback renderer that records the blocks it is given, a
// processor that forwards to its ARA roles, and a factory for all of it.

#include "platform/ara/ARADocumentController.h"
#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/ARAPlugInInstanceRoles.h"
#include "platform/ara/AudioProcessorARAExtension.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <string>
#include <vector>

namespace kvn::ara::test
{

/** What the recording renderer saw of one block. */
struct RenderedBlock
{
    // -1 means the play head gave no sample position.
    std::int64_t timeInSamples = -1;
    // Can be smaller than the prepared maximum, for example 88 of 256 where a block ends at a loop
    // end.
    int numSamples = 0;
    bool isPlaying = false;
    bool isLooping = false;
    bool realtime = true;
    // Channel 0, sample 0 of the buffer as it came from the host, before the renderer's gain.
    float firstHostSample = 0.0f;
};

// Stands in for real rendering: it scales the host's signal instead of reading audio from its
// regions. That makes the output predictable as gain times input, and what the host sent stays
// visible in the block records.
class RecordingPlaybackRenderer : public ARAPlaybackRenderer
{
public:
    using ARAPlaybackRenderer::ARAPlaybackRenderer;

    // Also reserves room in blocks, so it has to run before the first block that should be
    // recorded. Precision and the non-realtime flag are ignored.
    void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels, juce::AudioProcessor::ProcessingPrecision precision,
                        AlwaysNonRealtime alwaysNonRealtime) override;
    void releaseResources() override;
    // Returns true for every block and works in place on the buffer.
    bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;

    // Prepare, release and region changes in order. Blocks leave no line here, so calls.back() can
    // still be the last prepare after many of them.
    std::vector<std::string> calls;
    // Grows over the renderer's whole life; neither a release nor a new prepare empties it.
    std::vector<RenderedBlock> blocks;
    /** Output gain applied to the host signal (the renderer "renders" it). */
    float gain = 1.0f;

protected:
    void didAddPlaybackRegion (ARAPlaybackRegion* region) override;
    // Runs while the region still exists, so its name can be read.
    void willRemovePlaybackRegion (ARAPlaybackRegion* region) override;
};

/** Archive layout of the recording controller: "KVTA", a count, then per
    audio source its persistent ID and a 32-bit note. */
class RecordingDocumentController : public ARADocumentControllerSpecialisation
{
public:
    using ARADocumentControllerSpecialisation::ARADocumentControllerSpecialisation;
    // Publishes the log through callsOfLastDestroyed.
    ~RecordingDocumentController() override;

    /** The calls of the last controller destroyed (teardown is checked after it). */
    static std::vector<std::string>& callsOfLastDestroyed();

    /** Every call in order, e.g. "didAddRegionSequenceToDocument Drums". */
    std::vector<std::string> calls;
    /** Notes stored per audio source persistent ID, and what a restore read. */
    std::map<std::string, int> notes;
    // Kept apart from notes, so a test can compare what was stored with what came back. Entries
    // rejected by the restore filter are missing here.
    std::map<std::string, int> restoredNotes;
    // Set when the archive's count cannot fit into the remaining bytes, not for a wrong magic.
    // Nothing in the class resets it.
    bool restoreFailedOnBadData = false;

    /** Calls recorded since the mark, and a new mark. */
    std::vector<std::string> takeCalls();

    // Document
    void willBeginEditing (ARADocument*) override { record ("willBeginEditing"); }
    // The document pointer is not logged, so lines from this group carry no name.
    void didEndEditing (ARADocument*) override { record ("didEndEditing"); }
    void willNotifyModelUpdates (ARADocument*) override { record ("willNotifyModelUpdates"); }
    void didNotifyModelUpdates (ARADocument*) override { record ("didNotifyModelUpdates"); }
    void didAddMusicalContextToDocument (ARADocument*, ARAMusicalContext*) override { record ("didAddMusicalContextToDocument"); }
    void willRemoveMusicalContextFromDocument (ARADocument*, ARAMusicalContext*) override
    {
        // Logged without a name, so lines for several musical contexts look alike.
        record ("willRemoveMusicalContextFromDocument");
    }
    void didAddRegionSequenceToDocument (ARADocument*, ARARegionSequence* s) override
    {
        record ("didAddRegionSequenceToDocument", s->getName());
    }
    void willRemoveRegionSequenceFromDocument (ARADocument*, ARARegionSequence* s) override
    {
        // Reads the name before the removal; a sequence without one is logged as the bare call
        // name.
        record ("willRemoveRegionSequenceFromDocument", s->getName());
    }
    void didReorderRegionSequencesInDocument (ARADocument*) override { record ("didReorderRegionSequencesInDocument"); }
    void didAddAudioSourceToDocument (ARADocument*, ARAAudioSource* s) override { record ("didAddAudioSourceToDocument", s->getName()); }
    void willRemoveAudioSourceFromDocument (ARADocument*, ARAAudioSource* s) override
    {
        record ("willRemoveAudioSourceFromDocument", s->getName());
    }
    void willDestroyDocument (ARADocument*) override { record ("willDestroyDocument"); }

    // Region sequence
    void willUpdateRegionSequenceProperties (ARARegionSequence* s, PropertiesPtr<ARARegionSequenceProperties> p) override
    {
        // Logs two names, the sequence's own and the one in the new properties. With Drums in the
        // first and Perc in the second the line ends in "Drums Perc".
        record ("willUpdateRegionSequenceProperties", s->getName(), p->name);
    }
    void didUpdateRegionSequenceProperties (ARARegionSequence* s) override { record ("didUpdateRegionSequenceProperties", s->getName()); }
    void willRemovePlaybackRegionFromRegionSequence (ARARegionSequence* s, ARAPlaybackRegion* r) override
    {
        // Sequence first, region second, parted by a space and not quoted: region "Snare 1" on
        // track "Snare" ends the line with "Snare Snare 1".
        record ("willRemovePlaybackRegionFromRegionSequence", s->getName(), r->getName());
    }
    void didAddPlaybackRegionToRegionSequence (ARARegionSequence* s, ARAPlaybackRegion* r) override
    {
        record ("didAddPlaybackRegionToRegionSequence", s->getName(), r->getName());
    }
    void willDestroyRegionSequence (ARARegionSequence* s) override { record ("willDestroyRegionSequence", s->getName()); }

    // Audio source
    void willUpdateAudioSourceProperties (ARAAudioSource* s, PropertiesPtr<ARAAudioSourceProperties>) override
    {
        record ("willUpdateAudioSourceProperties", s->getName());
    }
    void didUpdateAudioSourceProperties (ARAAudioSource* s) override { record ("didUpdateAudioSourceProperties", s->getName()); }
    void doUpdateAudioSourceContent (ARAAudioSource* s, ARAContentUpdateScopes scopes) override
    {
        // Of all the update scopes only the effect on samples is logged; updates that differ in
        // other scopes give the same line.
        record ("doUpdateAudioSourceContent", s->getName(), scopes.affectSamples() ? "samples" : "no samples");
    }
    void willEnableAudioSourceSamplesAccess (ARAAudioSource* s, bool enable) override
    {
        // The flag is written as a word, so switching access on and off give different lines.
        record ("willEnableAudioSourceSamplesAccess", s->getName(), enable ? "on" : "off");
    }
    void didEnableAudioSourceSamplesAccess (ARAAudioSource* s, bool enable) override
    {
        record ("didEnableAudioSourceSamplesAccess", s->getName(), enable ? "on" : "off");
    }
    void didAddAudioModificationToAudioSource (ARAAudioSource* s, ARAAudioModification*) override
    {
        // Names the source only, so two modifications added to one source produce equal lines.
        record ("didAddAudioModificationToAudioSource", s->getName());
    }
    void willRemoveAudioModificationFromAudioSource (ARAAudioSource* s, ARAAudioModification*) override
    {
        record ("willRemoveAudioModificationFromAudioSource", s->getName());
    }
    void willDestroyAudioSource (ARAAudioSource* s) override { record ("willDestroyAudioSource", s->getName()); }

    // Audio modification
    void didUpdateAudioModificationContent (ARAAudioModification*, ARAContentUpdateScopes) override
    {
        // Neither the modification nor the scopes are logged; a test can count these lines but not
        // tell them apart.
        record ("didUpdateAudioModificationContent");
    }
    void didAddPlaybackRegionToAudioModification (ARAAudioModification*, ARAPlaybackRegion* r) override
    {
        // Names the region, not the modification it was added to.
        record ("didAddPlaybackRegionToAudioModification", r->getName());
    }
    void willRemovePlaybackRegionFromAudioModification (ARAAudioModification*, ARAPlaybackRegion* r) override
    {
        record ("willRemovePlaybackRegionFromAudioModification", r->getName());
    }
    void willDestroyAudioModification (ARAAudioModification*) override { record ("willDestroyAudioModification"); }

    // Playback region
    void willUpdatePlaybackRegionProperties (ARAPlaybackRegion* r, PropertiesPtr<ARAPlaybackRegionProperties>) override
    {
        // Only the region's current name is logged, unlike the sequence hook above, which adds the
        // incoming one.
        record ("willUpdatePlaybackRegionProperties", r->getName());
    }
    void didUpdatePlaybackRegionProperties (ARAPlaybackRegion* r) override { record ("didUpdatePlaybackRegionProperties", r->getName()); }
    void didUpdatePlaybackRegionContent (ARAPlaybackRegion* r, ARAContentUpdateScopes) override
    {
        // The scopes are dropped, so a sample change and any other change read the same.
        record ("didUpdatePlaybackRegionContent", r->getName());
    }
    void willDestroyPlaybackRegion (ARAPlaybackRegion* r) override { record ("willDestroyPlaybackRegion", r->getName()); }

protected:
    // Accepts a null filter and then restores all entries. Failing part way leaves the notes read
    // so far in place.
    bool doRestoreObjectsFromStream (ARAInputStream& input, const ARARestoreObjectsFilter* filter) override;
    // Writes only the sources the filter lists and needs a filter to do so.
    bool doStoreObjectsToStream (ARAOutputStream& output, const ARAStoreObjectsFilter* filter) override;
    ARAPlaybackRenderer* doCreatePlaybackRenderer() override;

private:
    // Appends the call name and up to two arguments, separated by spaces; null ones are left out.
    void record (const char* what, const char* a = nullptr, const char* b = nullptr);
    // Index in calls of the first line that takeCalls has not returned yet. It only holds while
    // calls is not cleared by hand.
    size_t mark = 0;
};

/** A processor that hands its blocks to its ARA roles and passes audio
    through without them. */
class TestProcessor
    : public juce::AudioProcessor
    , public AudioProcessorARAExtension
{
public:
    // Sets up one stereo input and one stereo output, both enabled, so prepareToPlay passes 2
    // channels on.
    TestProcessor();

    const juce::String getName() const override { return "TestProcessor"; }
    // Has to reach the ARA side before any block does, because the renderer reserves its block
    // records there.
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // Tells the renderer through the Realtime argument whether the host is rendering offline, and
    // ignores the MIDI buffer.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Asks the ARA side, so the result follows the regions of the instance's renderer: 0.3 when
    // one of them has a 0.3 s tail and the others have none.
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // Consistent with hasEditor, which returns false.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // The processor saves no state of its own; what persists in this plug-in is the controller's
    // archive.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    using AudioProcessorARAExtension::getTailLengthSecondsForARA;
};

/** The tests' factory configuration. */
class TestFactoryConfig : public FactoryConfigFor<RecordingDocumentController>
{
public:
    const char* getFactoryID() const noexcept override { return "com.dranmoore.korvane.test.arafactory"; }
    const char* getPlugInName() const noexcept override { return "korvane"; }
    const char* getManufacturerName() const noexcept override { return "Dranmoore"; }
    const char* getInformationURL() const noexcept override { return ""; }
    const char* getVersion() const noexcept override { return "1.0.1"; }
    // Names the archive format, so it belongs together with the layout that the controller's store
    // and restore agree on.
    const char* getDocumentArchiveID() const noexcept override { return "com.dranmoore.korvane.test.archive.1"; }
};

/** The one factory of the tests (made on first use). */
const ARAFactory& testFactory();

/** n samples per channel of a distinct ramp-plus-sine signal. */
juce::AudioBuffer<float> makeSignal (int channels, int numSamples, float seed);

} // namespace kvn::ara::test
