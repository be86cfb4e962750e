/*
 * Runs one plug-in instance for the host: audio goes to the ARA renderers when the instance has an
 * ARA role and is passed through otherwise. Two process-wide factory pointers decide which insert
 * the constructor makes and which window createEditor opens, so they have to be set before those
 * calls. For logging, the audio thread just sets firstBlockSeen; a timer, releaseResources or the
 * destructor later turns it into one log line. Saving and restoring go through stateChunk, which
 * works on the insert and on copies of the two carried words.
 */
#include "shell/KorvaneProcessor.h"

#include "platform/os/Process.h"
#include "shell/Guard.h"
#include "shell/Language.h"
#include "shell/Log.h"
#include "shell/PlaceholderEditor.h"
#include "shell/StateChunk.h"

namespace kvn
{
namespace
{
// Shared by all processors in the process; null selects the built-in default.
std::atomic<KorvaneProcessor::EditorFactory> editorFactory{ nullptr };
std::atomic<KorvaneProcessor::InsertFactory> insertFactory{ nullptr };

std::unique_ptr<StereoInsertState> makeInsert()
{
    // The pointer is loaded once, so the null test and the call use the same value. A factory that
    // returns null falls through to the default, which keeps the insert member non-null.
    if (auto factory = insertFactory.load())
        if (auto made = factory())
            return made;
    return std::make_unique<StereoInsertState>();
}

const char* flag (bool value)
{
    return value ? "1" : "0";
}
} // namespace

KorvaneProcessor::KorvaneProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false))
    , insert (makeInsert())
{
    setLatencySamples (0);
    vst3LogHook = &vst3LogLine;
    chooseUiLanguage();
    // Polls four times a second for the first audio block; timerCallback stops it once that block
    // is logged.
    startTimer (250);

    logLine (juce::String ("processor created build ") + buildTag + "; host: " + juce::PluginHostType().getHostDescription()
             + " path: " + juce::String (os::hostIdentity().path.string()) + " wrapper: " + getWrapperTypeDescription (wrapperType));
}

KorvaneProcessor::~KorvaneProcessor()
{
    // The timer stops first so that no callback runs during teardown. A block the timer had not
    // yet reported is logged here, and the insert's thread is stopped while the insert still
    // exists.
    stopTimer();
    logFirstBlock();
    insert->stopInsertThread (3000);
}

void KorvaneProcessor::setEditorFactory (EditorFactory factory)
{
    editorFactory = factory;
}

void KorvaneProcessor::setInsertFactory (InsertFactory factory)
{
    insertFactory = factory;
}

void KorvaneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    insert->setSampleRate (sampleRate);
    const int outputChannels = getMainBusNumOutputChannels();
    // An offline bounce is told to the renderers, which then wait for their audio.
    prepareToPlayForARA (sampleRate, maximumExpectedSamplesPerBlock, outputChannels, getProcessingPrecision(),
                         isNonRealtime() ? ara::ARARenderer::AlwaysNonRealtime::yes : ara::ARARenderer::AlwaysNonRealtime::no);

    logLine ("prepareToPlay sr " + juce::String (sampleRate) + " block " + juce::String (maximumExpectedSamplesPerBlock) + " ch "
             + juce::String (outputChannels) + " boundToARA " + flag (hasARARole()));

    setLatencySamples (0);
}

void KorvaneProcessor::logFirstBlock()
{
    // The seen flag is tested first: otherwise an early call would set firstBlockLogged and the
    // line would never be written. The exchange lets one caller through when the timer and a host
    // call meet.
    if (firstBlockSeen.load() && !firstBlockLogged.exchange (true))
        logLine (juce::String ("first processBlock: boundToARA ") + flag (hasARARole()) + " mainCh "
                 + juce::String (getMainBusNumInputChannels()) + " inBuses " + juce::String (getBusCount (true)));
}

void KorvaneProcessor::timerCallback()
{
    logFirstBlock();
    if (firstBlockLogged.load())
        stopTimer();
}

void KorvaneProcessor::releaseResources()
{
    logFirstBlock();
    releaseResourcesForARA();
}

double KorvaneProcessor::getTailLengthSeconds() const
{
    // The ARA extension's value counts only when its call returns true; otherwise the tail is 0.
    double tail = 0.0;
    return getTailLengthSecondsForARA (tail) ? tail : 0.0;
}

void KorvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The cheap relaxed load spares later blocks the store; the flag never goes back to false.
    if (!firstBlockSeen.load (std::memory_order_relaxed))
        firstBlockSeen.store (true);

    if (!hasARARole())
    {
        passThrough (buffer);
        return;
    }

    // The renderers get a view of the main input channels inside the host's buffer, not a copy, so
    // what they render lands directly in that memory.
    auto mainInput = getBusBuffer (buffer, true, 0);
    const auto realtime = isNonRealtime() ? Realtime::no : Realtime::yes;
    if (!processBlockForARA (mainInput, realtime, getPlayHead()))
    {
        // A role without a document controller renders nothing: only channels
        // beyond the main input would hold stale data.
        for (int channel = getMainBusNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
            buffer.clear (channel, 0, buffer.getNumSamples());
    }
}

void KorvaneProcessor::passThrough (juce::AudioBuffer<float>& buffer)
{
    // Without a main output there is nothing to write, and asking for output bus 0 would have no
    // bus to refer to.
    if (getBusCount (false) == 0 || getMainBusNumOutputChannels() == 0)
        return;

    // With no input bus an empty buffer stands in: its channel count of 0 skips the copy loop, and
    // the last loop silences the whole output.
    const auto input = getBusCount (true) > 0 ? getBusBuffer (buffer, true, 0) : juce::AudioBuffer<float>();
    auto output = getBusBuffer (buffer, false, 0);
    const int inputChannels = input.getNumChannels();
    const int outputChannels = output.getNumChannels();
    const int samples = buffer.getNumSamples();

    // In and out normally share the host's memory: then the input already is
    // the output.
    if (inputChannels == outputChannels && inputChannels > 0 && input.getReadPointer (0) == output.getReadPointer (0))
        return;

    // Handles the channels both sides have. A buffer flagged as cleared is answered with a clear,
    // since the bus views do not carry that flag; a channel whose input and output share memory
    // needs no copy.
    for (int channel = 0; channel < juce::jmin (inputChannels, outputChannels); ++channel)
    {
        if (buffer.hasBeenCleared())
            output.clear (channel, 0, samples);
        else if (input.getReadPointer (channel) != output.getReadPointer (channel))
            output.copyFrom (channel, 0, input, channel, 0, samples);
    }

    // Outputs without a matching input would keep stale data. With 1 input and 2 outputs, channel
    // 0 is copied above and channel 1 is cleared here.
    for (int channel = inputChannels; channel < outputChannels; ++channel)
        output.clear (channel, 0, samples);
}

juce::AudioProcessorEditor* KorvaneProcessor::createEditor()
{
    // The caller takes ownership of the editor, whether it comes from the factory or is the
    // placeholder.
    if (auto factory = editorFactory.load())
        return factory (*this);
    return new PlaceholderEditor (*this);
}

void KorvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    guarded ("KorvaneProcessor::getStateInformation",
             [&]
             {
                 // The chunk is built in a local block and swapped in last, so an exception while
                 // writing leaves destData untouched.
                 juce::MemoryBlock chunk;
                 stateChunk::write (*insert, { stateWordA, stateWordB }, chunk);
                 destData.swapWith (chunk);
             });
}

void KorvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The chunk reader changes nothing until the whole chunk is parsed, so a
    // restore that fails (it allocates) leaves the state from before.
    guarded ("KorvaneProcessor::setStateInformation",
             [&]
             {
                 // The reader works on a copy that starts with the current words. A chunk without
                 // words hands them back unchanged, and an exception skips the two assignments
                 // below.
                 stateChunk::CarriedWords words{ stateWordA, stateWordB };
                 stateChunk::read (data, sizeInBytes > 0 ? (std::size_t) sizeInBytes : 0, *insert, words);
                 stateWordA = words.stateWordA;
                 stateWordB = words.stateWordB;
             });
}

void KorvaneProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // A default-constructed colour means the host gave none, so hostTrackColour is stored as 0
    // with the set flag false.
    const bool colourSet = properties.colour != juce::Colour();
    {
        const juce::ScopedLock lock (hostTrackLock);
        hostTrackName = properties.name;
        hostTrackColour = colourSet ? properties.colour.getARGB() : 0;
        hostTrackColourSet = colourSet;
    }
    // Counted after the lock is released and the three values are stored; counting earlier could
    // let a reader see the new count with the old name.
    ++hostTrackChanges;
    logAsync ("host track of this instance: '" + properties.name + "' (VST3 IInfoListener)");
}

bool KorvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto isMonoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    const auto output = layouts.getMainOutputChannelSet();
    // Input and output must match exactly: stereo in with mono out is refused, and so is a
    // disabled main output, which is neither mono nor stereo.
    if (!isMonoOrStereo (output) || layouts.getMainInputChannelSet() != output)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sideChain = layouts.inputBuses.getReference (1);
        return sideChain.isDisabled() || isMonoOrStereo (sideChain);
    }
    return true;
}

} // namespace kvn
