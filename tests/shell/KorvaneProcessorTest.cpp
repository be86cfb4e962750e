/*
 * Checks the processor first by itself and then inside an ARA host. By itself it must pass its
 * input through, clear outputs that have no input, and report its layout, track and start-up data;
 * with an ARA role the renderer's output must replace the block. Tests that read the log call
 * dispatchPendingMessages first, because some lines are written only by the message thread.
 */
#include "shell/KorvaneProcessor.h"

#include "platform/ara/TestPlugIn.h"
#include "platform/ara/host/AraHost.h"
#include "shell/FactoryConfig.h"

#include "shell/TemporaryAppData.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout with the side chain as second input bus. Leaving the argument out gives one
// input bus, while Set::disabled() gives two, the second without channels; the processor itself
// has two, so layouts meant for setBusesLayout pass the third argument.
juce::AudioProcessor::BusesLayout layout (Set input, Set output, std::optional<Set> sideChain = std::nullopt)
{
    juce::AudioProcessor::BusesLayout result;
    result.inputBuses.add (input);
    if (sideChain)
        result.inputBuses.add (*sideChain);
    result.outputBuses.add (output);
    return result;
}

using KorvaneProcessorLayout = testing::TemporaryAppData;

TEST_F (KorvaneProcessorLayout, AcceptsMonoAndStereoWithAMatchingInput)
{
    KorvaneProcessor processor;
    struct Case
    {
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
        const char* what;
    };
    // The main input and output must be equal and either mono or stereo. A discrete pair has two
    // channels too but is refused, so the check goes by channel set and not by channel count.
    const Case cases[] = {
        { layout (Set::stereo(), Set::stereo(), Set::disabled()), true, "stereo, side chain off" },
        { layout (Set::stereo(), Set::stereo(), Set::mono()), true, "stereo, mono side chain" },
        { layout (Set::stereo(), Set::stereo(), Set::stereo()), true, "stereo, stereo side chain" },
        { layout (Set::mono(), Set::mono()), true, "mono" },
        { layout (Set::stereo(), Set::mono()), false, "stereo in, mono out" },
        { layout (Set::mono(), Set::stereo()), false, "mono in, stereo out" },
        { layout (Set::stereo(), Set::stereo(), Set::create5point1()), false, "5.1 side chain" },
        { layout (Set::create5point1(), Set::create5point1()), false, "5.1" },
        { layout (Set::discreteChannels (2), Set::discreteChannels (2)), false, "discrete pair" },
        { layout (Set::disabled(), Set::disabled()), false, "no output" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.what;

    // True selects the input side. The side chain bus exists from the start but is switched off.
    EXPECT_EQ (processor.getBusCount (true), 2);
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

/** A host that ignores isBusesLayoutSupported. */
struct AnyLayoutProcessor : KorvaneProcessor
{
    // Lets setBusesLayout apply arrangements the real class refuses, so that processBlock can be
    // tested with fewer inputs than outputs.
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

void fillNoise (juce::AudioBuffer<float>& buffer, int seed)
{
    // A fixed seed makes the noise repeatable. nextFloat lies in [0, 1), so the samples lie in
    // [-1, 1).
    juce::Random random (seed);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
}

using KorvaneProcessorTest = testing::TemporaryAppData;

TEST_F (KorvaneProcessorTest, PassesStereoThroughUntouched)
{
    KorvaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    // An empty block, a single sample, the prepared maximum of 256 and one sample less.
    for (int length : { 0, 1, 256, 255 })
    {
        // At least one sample is allocated, so that length 0 still has a sample per channel that
        // must stay as it was.
        juce::AudioBuffer<float> buffer (2, std::max (length, 1));
        fillNoise (buffer, length);
        const juce::AudioBuffer<float> expected (buffer);
        // Refers to the memory of buffer without copying it, so what processBlock writes through
        // it is seen in the comparison below.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, length);

        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (c, i), expected.getSample (c, i)) << "length " << length;
    }
}

TEST_F (KorvaneProcessorTest, MonoInputIntoStereoOutputClearsTheSecondChannel)
{
    AnyLayoutProcessor processor;
    // One input channel for two output channels: channel 1 of the buffer holds noise that belongs
    // to no input and must not reach the output.
    ASSERT_TRUE (processor.setBusesLayout (layout (Set::mono(), Set::stereo(), Set::disabled())));
    juce::AudioBuffer<float> buffer (2, 64);
    fillNoise (buffer, 3);
    const juce::AudioBuffer<float> input (buffer);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));
        ASSERT_EQ (buffer.getSample (1, i), 0.0f);
    }
}

TEST_F (KorvaneProcessorTest, DisabledInputGivesSilence)
{
    AnyLayoutProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout (layout (Set::disabled(), Set::stereo(), Set::disabled())));
    juce::AudioBuffer<float> buffer (2, 64);
    fillNoise (buffer, 4);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // The largest absolute sample over both channels; zero means that all the noise was cleared.
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST_F (KorvaneProcessorTest, LogsStartUpPreparationAndTheFirstBlockOnce)
{
    {
        // The inner block ends the processor's life before the log is read.
        KorvaneProcessor processor;
        EXPECT_EQ (vst3LogHook, &vst3LogLine);
        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 32);
        juce::MidiBuffer midi;
        for (int i = 0; i < 10; ++i)
            processor.processBlock (buffer, midi);
        // Writes out the lines that were posted to the message thread; without it they could be
        // missing from the text.
        dispatchPendingMessages();
    }
    const auto text = logText();
    // With position 0, rfind can match only at the very start, so this line must be the first in
    // the log.
    EXPECT_EQ (text.rfind ("processor created build 2026-12-14-r3-kit10y; host: ", 0), 0u) << text;
    EXPECT_NE (text.find (" path: "), std::string::npos);
    EXPECT_NE (text.find (" wrapper: "), std::string::npos);
    EXPECT_NE (text.find ("\r\nprepareToPlay sr 48000 block 512 ch 2 boundToARA 0\r\n"), std::string::npos) << text;

    const std::string first = "first processBlock: boundToARA 0 mainCh 2 inBuses 2\r\n";
    const auto at = text.find (first);
    ASSERT_NE (at, std::string::npos) << text;
    // Searching on from one character behind the first match would find a second line; ten blocks
    // may leave only one.
    EXPECT_EQ (text.find ("first processBlock", at + 1), std::string::npos);
}

TEST_F (KorvaneProcessorTest, TrackPropertiesReachTheWindowFields)
{
    KorvaneProcessor processor;
    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Kick In";
    properties.colour = juce::Colour (0xff336699);
    processor.updateTrackProperties (properties);
    {
        // The name, the colour and its flag are read together under the lock, so they belong to
        // the same update. The change counter is read without it.
        const juce::ScopedLock lock (processor.hostTrackLock);
        EXPECT_EQ (processor.hostTrackName, "Kick In");
        EXPECT_EQ (processor.hostTrackColour, 0xff336699u);
        EXPECT_TRUE (processor.hostTrackColourSet);
    }
    EXPECT_EQ (processor.hostTrackChanges.load(), 1);

    // Properties without a name or a colour reset the fields instead of leaving the old ones. The
    // flag is what tells a missing colour from a colour of value 0, and the update still raises
    // the counter to 2.
    processor.updateTrackProperties ({});
    {
        const juce::ScopedLock lock (processor.hostTrackLock);
        EXPECT_EQ (processor.hostTrackName, "");
        EXPECT_EQ (processor.hostTrackColour, 0u);
        EXPECT_FALSE (processor.hostTrackColourSet);
    }
    EXPECT_EQ (processor.hostTrackChanges.load(), 2);

    dispatchPendingMessages();
    const auto text = logText();
    EXPECT_NE (text.find ("host track of this instance: 'Kick In' (VST3 IInfoListener)\r\n"), std::string::npos);
    EXPECT_NE (text.find ("host track of this instance: '' (VST3 IInfoListener)\r\n"), std::string::npos);
}

TEST_F (KorvaneProcessorTest, HasNoProgramsOrMidiAndAnEditor)
{
    KorvaneProcessor processor;
    EXPECT_EQ (processor.getName(), "Korvane");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    // The live thread object exists in a new processor but has not been started.
    EXPECT_FALSE (processor.insert->isThreadRunning());
    EXPECT_EQ (processor.insert->getThreadName(), "korvane live");

    EXPECT_TRUE (processor.hasEditor());
    // The caller owns the editor. It is declared after the processor and so is destroyed before
    // it.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 0);
}
TEST_F (KorvaneProcessorTest, InAnAraRoleTheRenderersTakeTheBlock)
{
    ara::host::AraHost host (*createARAFactory());
    ASSERT_TRUE (host.createDocumentController());
    const int id = host.addInstance (std::make_unique<KorvaneProcessor>(), ara::kARAPlaybackRendererRole | ara::kARAEditorRendererRole);
    ASSERT_GE (id, 0);
    // The host owns the instance now, so the test goes on with a reference. A cast to a reference
    // throws on a wrong type, which fails the test.
    auto& processor = dynamic_cast<KorvaneProcessor&> (host.getInstance (id));
    EXPECT_TRUE (processor.isBoundToARA());
    EXPECT_TRUE (processor.hasARARole());

    processor.prepareToPlay (44100.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    // Noise in the block makes the silence checked below proof that the signal was replaced.
    fillNoise (buffer, 9);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // A playback renderer without regions plays silence in place of the host's signal.
    EXPECT_EQ (buffer.getMagnitude (0, 128), 0.0f);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    processor.releaseResources();

    dispatchPendingMessages();
    const auto text = logText();
    EXPECT_NE (text.find ("prepareToPlay sr 44100 block 128 ch 2 boundToARA 1\r\n"), std::string::npos) << text;
    EXPECT_NE (text.find ("first processBlock: boundToARA 1 mainCh 2 inBuses 2\r\n"), std::string::npos) << text;
}
TEST_F (KorvaneProcessorTest, InAnAraRoleTheBlockIsWhatTheRendererWrote)
{
    // A renderer that writes a known signal (the host's block times -0.5):
    // silence or the untouched input would both show that it did not run.
    ara::host::AraHost host (ara::test::testFactory());
    ASSERT_TRUE (host.createDocumentController());
    const int id = host.addInstance (std::make_unique<KorvaneProcessor>(), ara::kARAPlaybackRendererRole);
    ASSERT_GE (id, 0);
    auto& processor = dynamic_cast<KorvaneProcessor&> (host.getInstance (id));
    // Asks for the renderer by its test type, so that its gain can be set and its recorded blocks
    // counted.
    auto* renderer = host.getExtension (id).getPlaybackRenderer<ara::test::RecordingPlaybackRenderer>();
    ASSERT_NE (renderer, nullptr);
    renderer->gain = -0.5f;

    processor.prepareToPlay (44100.0, 128);
    // A full block and one shorter than the 128 samples prepared. A sample of 0.5 must come out as
    // -0.25; the comparison can be exact because halving such a float and changing its sign does
    // not round.
    for (const int length : { 128, 77 })
    {
        juce::AudioBuffer<float> buffer (2, length);
        fillNoise (buffer, length);
        const juce::AudioBuffer<float> input (buffer);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (buffer.getSample (c, i), -0.5f * input.getSample (c, i)) << "length " << length << " channel " << c;
    }
    // One recorded block for each processBlock call: the renderer was neither skipped nor run
    // twice.
    EXPECT_EQ (renderer->blocks.size(), 2u);
    processor.releaseResources();
}

} // namespace
} // namespace kvn
