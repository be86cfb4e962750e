/*
 * Implements the recording side of the test plug-in. The host's calls reach TestProcessor, which
 * passes them to its ARA roles, and the renderer created by the controller logs them as text lines
 * and block records. The controller keeps its own log, read in portions through takeCalls and
 * handed to a static list on destruction. Storing and restoring must agree on one byte layout,
 * since both spell it out by hand.
 */
#include "TestPlugIn.h"

#include <cmath>
#include <cstring>

namespace kvn::ara::test
{

void RecordingPlaybackRenderer::prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                                               juce::AudioProcessor::ProcessingPrecision, AlwaysNonRealtime)
{
    // The rate is cut to an integer, so 44100.0 with 100 samples and 2 channels logs
    // "prepareToPlay 44100 100 2". Earlier blocks are kept, so a record can span several prepares.
    calls.push_back ("prepareToPlay " + std::to_string ((int) sampleRate) + " " + std::to_string (maximumSamplesPerBlock) + " "
                     + std::to_string (numChannels));
    // Room for the blocks of a test, so the audio thread does not allocate.
    blocks.reserve (blocks.size() + 4096);
}

void RecordingPlaybackRenderer::releaseResources()
{
    calls.push_back ("releaseResources");
}

bool RecordingPlaybackRenderer::processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                                              const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept
{
    RenderedBlock block;
    // -1 marks a block for which the play head gave no sample position.
    block.timeInSamples = positionInfo.getTimeInSamples().orFallback (-1);
    block.numSamples = buffer.getNumSamples();
    block.isPlaying = positionInfo.getIsPlaying();
    block.isLooping = positionInfo.getIsLooping();
    block.realtime = realtime == juce::AudioProcessor::Realtime::yes;
    // Must be read before the gain below, which overwrites the host's signal in place. An empty
    // buffer has no sample to read and counts as 0.
    block.firstHostSample = buffer.getNumSamples() > 0 ? buffer.getSample (0, 0) : 0.0f;
    // Appending only within the reserved capacity keeps the vector from allocating here. Blocks
    // beyond it go unrecorded but still get the gain.
    if (blocks.size() < blocks.capacity())
        blocks.push_back (block);
    buffer.applyGain (gain);
    return true;
}

void RecordingPlaybackRenderer::didAddPlaybackRegion (ARAPlaybackRegion* region)
{
    calls.push_back (std::string ("didAddPlaybackRegion ") + (region->getName() != nullptr ? region->getName() : "<none>"));
}

void RecordingPlaybackRenderer::willRemovePlaybackRegion (ARAPlaybackRegion* region)
{
    calls.push_back (std::string ("willRemovePlaybackRegion ") + (region->getName() != nullptr ? region->getName() : "<none>"));
}

//==============================================================================
void RecordingDocumentController::record (const char* what, const char* a, const char* b)
{
    // Null arguments are skipped without a placeholder, so a null a with b "x" gives just the call
    // name and "x".
    std::string line (what);
    for (const char* arg : { a, b })
        if (arg != nullptr)
            line += std::string (" ") + arg;
    calls.push_back (line);
}

RecordingDocumentController::~RecordingDocumentController()
{
    // The log dies with the object, so it is copied out here. Each further destruction overwrites
    // the previous copy.
    callsOfLastDestroyed() = calls;
}

std::vector<std::string>& RecordingDocumentController::callsOfLastDestroyed()
{
    static std::vector<std::string> lastCalls;
    return lastCalls;
}

std::vector<std::string> RecordingDocumentController::takeCalls()
{
    // With 5 calls logged and the mark at 3, this returns the last 2 and moves the mark to 5. The
    // log must not be shortened from outside, or the mark would point past its end.
    std::vector<std::string> recent (calls.begin() + (std::ptrdiff_t) mark, calls.end());
    mark = calls.size();
    return recent;
}

bool RecordingDocumentController::doStoreObjectsToStream (ARAOutputStream& output, const ARAStoreObjectsFilter* filter)
{
    record ("doStoreObjectsToStream");
    const auto& sources = filter->getAudioSourcesToStore();
    // Once a write fails, ok stays false and the short-circuit skips the remaining writes. The
    // filter must not be null here, unlike in the restore.
    bool ok = output.write ("KVTA", 4) && output.writeInt ((int) sources.size());
    for (auto* source : sources)
    {
        // A source without a note is stored with 0, so the archive does not tell a missing note
        // from a zero one.
        const auto it = notes.find (source->getPersistentID());
        ok = ok && output.writeString (juce::String::fromUTF8 (source->getPersistentID()))
             && output.writeInt (it != notes.end() ? it->second : 0);
    }
    return ok;
}

bool RecordingDocumentController::doRestoreObjectsFromStream (ARAInputStream& input, const ARARestoreObjectsFilter* filter)
{
    record ("doRestoreObjectsFromStream");
    char magic[4] = {};
    if (input.read (magic, 4) != 4 || std::memcmp (magic, "KVTA", 4) != 0)
        return false;

    // A terminator of 1 byte and a note of 4 make 5 bytes at least: a count of 1000 with 12 bytes
    // left is refused. The 64-bit product keeps a huge count from overflowing. Only this check
    // sets restoreFailedOnBadData.
    const auto count = input.readInt();
    // A count from the archive is only believed as far as the bytes go: each
    // entry needs at least its terminator and its note.
    if (count < 0 || (juce::int64) count * 5 > input.getNumBytesRemaining())
    {
        restoreFailedOnBadData = true;
        return false;
    }

    for (int i = 0; i < count; ++i)
    {
        const auto id = input.readString();
        const auto note = input.readInt();
        // Entries read before a failure stay in restoredNotes.
        if (input.failed() || input.getPosition() > input.getTotalLength())
            return false;
        // The entry has already been read in full, so skipping it leaves the stream at the next
        // one. A null filter accepts every entry.
        if (filter != nullptr && filter->getAudioSourceToRestoreStateWithID (id.toRawUTF8()) == nullptr)
            continue;
        restoredNotes[id.toStdString()] = note;
    }
    return !input.failed();
}

ARAPlaybackRenderer* RecordingDocumentController::doCreatePlaybackRenderer()
{
    record ("doCreatePlaybackRenderer");
    // Gives instances the recording type, which lets the fixture ask its extension for exactly
    // that class.
    return new RecordingPlaybackRenderer (getDocumentController());
}

//==============================================================================
TestProcessor::TestProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

void TestProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The channel count comes from the main output bus, 2 with the buses set in the constructor.
    prepareToPlayForARA (sampleRate, maximumExpectedSamplesPerBlock, getMainBusNumOutputChannels(), getProcessingPrecision());
}

void TestProcessor::releaseResources()
{
    releaseResourcesForARA();
}

void TestProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockForARA (buffer, isNonRealtime() ? juce::AudioProcessor::Realtime::no : juce::AudioProcessor::Realtime::yes, getPlayHead());
}

double TestProcessor::getTailLengthSeconds() const
{
    // Stays 0.0 when the ARA side supplies no tail.
    double tail = 0.0;
    getTailLengthSecondsForARA (tail);
    return tail;
}

//==============================================================================
const ARAFactory& testFactory()
{
    // Declared before entry, so it is built first and destroyed last, and entry can rely on it
    // throughout.
    static const TestFactoryConfig config;
    static const PlugInEntry entry (config);
    return *entry.getFactory();
}

// Depends on nothing but its arguments, so equal calls give equal buffers. Channels differ in
// frequency and by an offset of 0.1, which exposes swapped channels; the small ramp restarts every
// 1000 samples. Sample 0 of channel 0 is exactly 0, so it cannot tell signal from silence.
juce::AudioBuffer<float> makeSignal (int channels, int numSamples, float seed)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i,
                              0.5f * std::sin (0.01f * (float) i * (seed + (float) c)) + 1e-5f * (float) (i % 1000) + 0.1f * (float) c);
    return buffer;
}

} // namespace kvn::ara::test
