// Loads the built VST3 module the way a host does, through JUCE's own VST3
// hosting, and checks what a host sees of it.
#include "ScopedEnvironment.h"
#include "platform/ara/Vst3AraFactory.h"
#include "platform/ara/host/AraHost.h"
#include "platform/ara/host/AraModule.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>
#include <vector>

#ifdef KVN_VST3_MODULE_FILE

namespace
{
/** The module has its own copy of the log, which finds its folder through the
    environment: point it at a temporary folder for one test. */
class ModuleLogFolder
{
public:
    // createTempFile only picks an unused name, so the folder is created here. The variable has to
    // be set before the module looks for its log folder, which is why tests create this object
    // before they load the module.
    ModuleLogFolder()
        : home (juce::File::createTempFile ("kvn-module-log"))
    {
        home.createDirectory();
        environment.set ("XDG_CONFIG_HOME", home.getFullPathName().toStdString());
    }
    // This body runs before the members are destroyed, so the folder goes while the variable still
    // points to it. The module must have written its last line by then.
    ~ModuleLogFolder() { home.deleteRecursively(); }

    juce::File logFile() const { return home.getChildFile ("korvane/log.txt"); }

private:
    juce::File home;
    kvn::testing::ScopedEnvironment environment;
};

// The three steps remove the file name, the architecture folder and Contents, in that order.
juce::File moduleBundle()
{
    // <bundle>/Contents/<architecture>/korvane.so
    return juce::File (KVN_VST3_MODULE_FILE).getParentDirectory().getParentDirectory().getParentDirectory();
}

class ModuleLoad : public ::testing::Test
{
protected:
    // Scanning the bundle loads the module and must find exactly one plug-in, even though its
    // factory lists three classes. The description is copied because the array deletes its entries
    // at the end of this function.
    void SetUp() override
    {
        ASSERT_TRUE (moduleBundle().isDirectory()) << moduleBundle().getFullPathName();
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, moduleBundle().getFullPathName());
        ASSERT_EQ (found.size(), 1);
        description = *found[0];
    }

    // First member, so the environment is set before the format can load the module and put back
    // only after the format is gone.
    ModuleLogFolder logFolder;
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};

TEST_F (ModuleLoad, DescribesItselfAsTheProduct)
{
    EXPECT_EQ (description.name, "korvane");
    EXPECT_EQ (description.manufacturerName, "Dranmoore");
    EXPECT_EQ (description.category, "Fx|Tools");
    EXPECT_EQ (description.version, "1.0.1");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
}

TEST_F (ModuleLoad, InstancePassesAudioThroughSampleForSample)
{
    juce::String error;
    // On failure the pointer is null and the reason is in error, which the check below prints.
    auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    // Only enabled buses count: two channels of the main input and none of the side chain.
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    // The real processor: main input plus a side chain that starts disabled.
    EXPECT_EQ (instance->getBusCount (true), 2);
    EXPECT_FALSE (instance->getBus (true, 1)->isEnabled());
    instance->prepareToPlay (48000.0, 512);

    juce::Random random (42);
    for (int blockIndex = 0; blockIndex < 16; ++blockIndex)
    {
        // Blocks 3, 7, 11 and 15 have 100 samples and the others the full 512, so a block size
        // that changes while playing is covered too.
        const int length = blockIndex % 4 == 3 ? 100 : 512;
        juce::AudioBuffer<float> buffer (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        // processBlock works in place, so the input has to be copied before the call.
        const juce::AudioBuffer<float> input (buffer);

        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i))
                    << "block " << blockIndex << " channel " << c << " sample " << i;
    }

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    // Only a lower bound; the exact size of the state is left open here.
    EXPECT_GE (state.getSize(), 56u);
    // What the host stored restores to the same state: it is stored again byte for byte.
    instance->setStateInformation (state.getData(), (int) state.getSize());
    // Comparing the two stored blocks checks the round trip without knowing their layout.
    juce::MemoryBlock restored;
    instance->getStateInformation (restored);
    EXPECT_EQ (restored, state);
    instance->releaseResources();
}
// Continues behind each match, so matches do not overlap; indexOf returns a negative position when
// there is none left.
int occurrences (const juce::String& text, const juce::String& part)
{
    int count = 0;
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + part.length(), part))
        ++count;
    return count;
}

// The library file itself, for tests that open it directly. The JUCE hosting and AraModule get the
// bundle folder instead.
juce::File moduleLibrary()
{
    return juce::File (KVN_VST3_MODULE_FILE);
}

// Only looks the names up and calls none of them, so the module is opened here without being
// started.
TEST (ModuleEntryPoints, AreTheOnesALinuxHostCalls)
{
    juce::DynamicLibrary library;
    ASSERT_TRUE (library.open (moduleLibrary().getFullPathName()));
    for (const char* name : { "ModuleEntry", "ModuleExit", "GetPluginFactory" })
        EXPECT_NE (library.getFunction (name), nullptr) << name;
}

/** The module's VST3 factory as a host gets it, between ModuleEntry and ModuleExit. */
class ModuleFactory : public ::testing::Test
{
protected:
    using GetFactory = Steinberg::IPluginFactory*(PLUGIN_API*) ();

    // The order is fixed: open the library, run ModuleEntry, and only then ask for the factory. A
    // failed check returns from this function at once and leaves the later pointers null.
    void SetUp() override
    {
        ASSERT_TRUE (library.open (moduleLibrary().getFullPathName()));
        auto entry = reinterpret_cast<bool (*) (void*)> (library.getFunction ("ModuleEntry"));
        ASSERT_NE (entry, nullptr);
        // The entry function gets the handle of the opened library.
        ASSERT_TRUE (entry (library.getNativeHandle()));
        auto getFactory = reinterpret_cast<GetFactory> (library.getFunction ("GetPluginFactory"));
        ASSERT_NE (getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE (factory, nullptr);
        // The second interface carries the version, vendor and subcategories that PClassInfo
        // lacks. A successful query adds a reference, so TearDown releases both pointers.
        void* queried = nullptr;
        ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2_iid, &queried), Steinberg::kResultOk);
        factory2 = static_cast<Steinberg::IPluginFactory2*> (queried);
    }

    // Runs even when SetUp stopped halfway, hence the null checks. Both references are given back
    // before ModuleExit, as the factory must not be used after it.
    void TearDown() override
    {
        if (factory2 != nullptr)
            factory2->release();
        if (factory != nullptr)
            factory->release();
        if (auto exit = reinterpret_cast<bool (*)()> (library.getFunction ("ModuleExit")))
            exit();
    }

    /** Creates and initialises the audio module class, as a host does before it
        asks for any of the component's interfaces. */
    void createAudioComponent (Steinberg::Vst::IComponent*& component)
    {
        // The class ID is read from entry 0 and not written out here; the category check makes
        // sure that the entry is the audio module.
        Steinberg::PClassInfo classInfo;
        ASSERT_EQ (factory->getClassInfo (0, &classInfo), Steinberg::kResultOk);
        ASSERT_STREQ (classInfo.category, "Audio Module Class");
        void* created = nullptr;
        ASSERT_EQ (factory->createInstance (classInfo.cid, Steinberg::Vst::IComponent::iid, &created), Steinberg::kResultOk);
        // The caller owns this reference and has to call terminate and release. The result goes
        // out through the parameter because the ASSERT macros work only in functions that return
        // void.
        component = static_cast<Steinberg::Vst::IComponent*> (created);
        ASSERT_EQ (component->initialize (nullptr), Steinberg::kResultOk);
    }

    // Declared before the library and so destroyed after it: the log folder outlives the loaded
    // module.
    ModuleLogFolder logFolder;
    juce::DynamicLibrary library;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::IPluginFactory2* factory2 = nullptr;
};

TEST_F (ModuleFactory, OffersThreeClassesWithTheProductIdentity)
{
    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Dranmoore");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);

    // The table below is compared by position, so the order of the classes is checked along with
    // their number.
    ASSERT_EQ (factory->countClasses(), 3);
    // The SDK's class-ID layout on this platform: the four words in reading order.
    const struct
    {
        const char* category;
        Steinberg::uint32 classWord;
    } expected[] = { { "Audio Module Class", 0x9182FAEB },
                     { "Component Controller Class", 0x1234ABCD },
                     { "ARA Main Factory Class", 0xA1B2C3D4 } };

    for (int i = 0; i < 3; ++i)
    {
        Steinberg::PClassInfo2 classInfo;
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);
        EXPECT_STREQ (classInfo.category, expected[i].category);
        EXPECT_STREQ (classInfo.name, "korvane");
        EXPECT_STREQ (classInfo.subCategories, "Fx|Tools");
        EXPECT_STREQ (classInfo.vendor, "Dranmoore");
        EXPECT_STREQ (classInfo.version, "1.0.1");
        EXPECT_STREQ (classInfo.sdkVersion, "VST 3.8.0");
        EXPECT_EQ (classInfo.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (classInfo.classFlags, 0u);

        // The three IDs differ only in their second word. INLINE_UID lays the words out as the SDK
        // does on the platform, and all 16 bytes are compared.
        const Steinberg::TUID id = INLINE_UID (0xABCDEF01, expected[i].classWord, 0x44726E6D /* Drnm */, 0x4B76416E /* KvAn */);
        EXPECT_EQ (std::memcmp (classInfo.cid, id, sizeof (id)), 0) << expected[i].category;
    }
}

TEST_F (ModuleFactory, TheOneFactoryProgramHasAName)
{
    // What a host (and Steinberg's validator) reads of the audio module's
    // program lists: one list with one program, which must have a name.
    Steinberg::Vst::IComponent* component = nullptr;
    // A failed ASSERT in the helper leaves only the helper. This wrapper ends the test as well,
    // before a null component could be used.
    ASSERT_NO_FATAL_FAILURE (createAudioComponent (component));

    void* queried = nullptr;
    // The component object also answers for its program lists. The query adds a reference that is
    // released separately below.
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, &queried), Steinberg::kResultOk);
    auto* units = static_cast<Steinberg::Vst::IUnitInfo*> (queried);
    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list{};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    // VST3 strings are arrays of UTF-16 units; the cast gives them the character type JUCE
    // expects, so the comparison is made on real text.
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) list.name)), "Factory Presets");
    ASSERT_EQ (list.programCount, 1);
    Steinberg::Vst::String128 name{};
    // Programs are asked for by the list's ID and not by its index, so the ID from the info above
    // is used.
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name)), "Default");

    // The extra interface goes first, then terminate undoes initialize, and the last release gives
    // the component up.
    units->release();
    component->terminate();
    component->release();
}

TEST_F (ModuleFactory, PassesTheHostsSeparateInputBuffersToItsOutputBuffers)
{
    // Without a document controller the module is a plain insert: what a host
    // reads from the output buffers is its input, channel for channel, even
    // though the host's input and output buffers are separate memory.
    namespace Vst = Steinberg::Vst;
    Vst::IComponent* component = nullptr;
    ASSERT_NO_FATAL_FAILURE (createAudioComponent (component));
    void* queried = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, &queried), Steinberg::kResultOk);
    auto* processor = static_cast<Vst::IAudioProcessor*> (queried);
    // A failed check leaves the loop early: the module is still shut down as a
    // host would, so the tests after this one find it as they expect.
    const juce::ScopeGuard shutDown{ [&]
                                     {
                                         // Switches off in the reverse order of the start:
                                         // processing, then the active state, then the references
                                         // and the component. After a complete run the first two
                                         // calls only repeat what the loop has already done.
                                         processor->setProcessing (false);
                                         component->setActive (false);
                                         processor->release();
                                         component->terminate();
                                         component->release();
                                     } };

    // Only matching main buses are offered: a mono input into a stereo output
    // is refused, so that arrangement is never processed.
    Vst::SpeakerArrangement monoIn[] = { Vst::SpeakerArr::kMono }, stereoOut[] = { Vst::SpeakerArr::kStereo };
    EXPECT_EQ (processor->setBusArrangements (monoIn, 1, stereoOut, 1), Steinberg::kResultFalse);

    // Both arrangements run on the same component. A bus arrangement is set while the component is
    // inactive, so each pass has to end with setActive (false).
    for (const auto arrangement : { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono })
    {
        const int channels = Vst::SpeakerArr::getChannelCount (arrangement);
        SCOPED_TRACE (channels);
        Vst::SpeakerArrangement inputs[] = { arrangement }, outputs[] = { arrangement };
        ASSERT_EQ (processor->setBusArrangements (inputs, 1, outputs, 1), Steinberg::kResultTrue);
        // Only the main buses, index 0 on each side, are activated; the side chain is neither
        // arranged nor switched on.
        ASSERT_EQ (component->activateBus (Vst::kAudio, Vst::kInput, 0, true), Steinberg::kResultOk);
        ASSERT_EQ (component->activateBus (Vst::kAudio, Vst::kOutput, 0, true), Steinberg::kResultOk);

        constexpr int maximumBlock = 512;
        // Real-time mode with 32-bit samples. The setup is passed while the component is inactive,
        // then setActive and setProcessing follow in that order.
        Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, maximumBlock, 48000.0 };
        ASSERT_EQ (processor->setupProcessing (setup), Steinberg::kResultOk);
        ASSERT_EQ (component->setActive (true), Steinberg::kResultOk);
        ASSERT_EQ (processor->setProcessing (true), Steinberg::kResultOk);

        // Each channel its own signal, so a swap or a copy of one channel into
        // the other shows; the output starts as garbage the module must replace.
        std::vector<std::vector<float>> in ((size_t) channels, std::vector<float> (maximumBlock)),
            out ((size_t) channels, std::vector<float> (maximumBlock));
        // process takes an array of channel pointers. The vectors are never resized after this, so
        // the pointers stay valid for all the blocks.
        std::vector<float*> inPointers, outPointers;
        for (int c = 0; c < channels; ++c)
        {
            inPointers.push_back (in[(size_t) c].data());
            outPointers.push_back (out[(size_t) c].data());
        }

        juce::Random random (7 + channels);
        for (int blockIndex = 0; blockIndex < 8; ++blockIndex)
        {
            // Blocks 3 and 7 are shorter than the announced maximum, which a host may do at any
            // time.
            const int length = blockIndex % 4 == 3 ? 100 : maximumBlock;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                {
                    // Channel 0 has an amplitude of 0.25 and channel 1 has 0.5 at twice the
                    // frequency. The offset of 1000 per block moves the phase, so output left over
                    // from an earlier block does not match.
                    in[(size_t) c][(size_t) i] =
                        0.25f * (float) (c + 1) * std::sin (0.01f * (float) (i + blockIndex * 1000) * (float) (c + 1));
                    // Lies from 2 up to 6, while the signal stays within 0.5 of zero: a sample the
                    // module did not write cannot pass as correct.
                    out[(size_t) c][(size_t) i] = random.nextFloat() * 4.0f + 2.0f;
                }

            // The bus structures only point to the test's memory, so the module reads and writes
            // the vectors above directly.
            Vst::AudioBusBuffers inputBus, outputBus;
            inputBus.numChannels = outputBus.numChannels = channels;
            inputBus.channelBuffers32 = inPointers.data();
            outputBus.channelBuffers32 = outPointers.data();
            Vst::ProcessData data;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = length;
            // One bus each way, matching the arrangement set above, so the block carries no side
            // chain data.
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inputBus;
            data.outputs = &outputBus;
            ASSERT_EQ (processor->process (data), Steinberg::kResultOk);

            // Checks just the samples of this block; behind a short one the buffers still hold
            // older data.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (out[(size_t) c][(size_t) i], in[(size_t) c][(size_t) i])
                        << "block " << blockIndex << " channel " << c << " sample " << i;
        }

        EXPECT_EQ (processor->setProcessing (false), Steinberg::kResultOk);
        EXPECT_EQ (component->setActive (false), Steinberg::kResultOk);
    }
}

TEST (ModuleAraFactory, CreatesAndDestroysDocumentControllersThroughTheModule)
{
    // Has to come before the module is loaded and outlive it, because the log is read after the
    // unloading.
    const ModuleLogFolder logFolder;

    juce::String error;
    auto module = kvn::ara::host::AraModule::load (moduleBundle(), error);
    ASSERT_NE (module, nullptr) << error;

    // The description belongs to the module, so the reference and the hosts made from it may not
    // be used after module.reset().
    const auto& factory = module->getFactory();
    EXPECT_STREQ (factory.factoryID, "com.dranmoore.korvane.arafactory.0.1.0");
    EXPECT_STREQ (factory.documentArchiveID, "com.dranmoore.korvane.aradocumentarchive.1");
    EXPECT_STREQ (factory.plugInName, "korvane");
    EXPECT_STREQ (factory.manufacturerName, "Dranmoore");
    EXPECT_STREQ (factory.version, "1.0.1");
    EXPECT_EQ (factory.lowestSupportedApiGeneration, 3);
    EXPECT_EQ (factory.highestSupportedApiGeneration, 4);

    {
        // Both hosts end with this block, which destroys their controllers while the module is
        // still loaded.
        kvn::ara::host::AraHost first (factory), second (factory);
        ASSERT_TRUE (first.createDocumentController ("One"));
        ASSERT_TRUE (second.createDocumentController ("Two"));
        EXPECT_NE (first.getDocumentController(), second.getDocumentController());
    }
    module.reset();

    const auto log = logFolder.logFile().loadFileAsString();
    // One request is enough for both controllers, as the hosts share the factory the module was
    // loaded with.
    EXPECT_EQ (occurrences (log, "createARAFactory() requested by host, build 2026-12-14-r3-kit10y\r\n"), 1);
    EXPECT_EQ (occurrences (log, "ARA: document controller created\r\n"), 2);
    EXPECT_EQ (occurrences (log, "ARA: document controller destroyed\r\n"), 2);
}
TEST (ModuleAraFactory, ItsDocumentControllerWalksTheDocumentIntoTheAnalysis)
{
    const ModuleLogFolder logFolder;

    juce::String error;
    auto module = kvn::ara::host::AraModule::load (moduleBundle(), error);
    ASSERT_NE (module, nullptr) << error;
    {
        kvn::ara::host::AraHost host (module->getFactory());
        ASSERT_TRUE (host.createDocumentController ("Song"));
        // Two seconds of silence at 48000 Hz: the content does not matter here, only that the
        // objects are found.
        juce::AudioBuffer<float> samples (2, 96000);
        samples.clear();
        // Declared after the host, so it ends first when the block closes: all additions belong to
        // one edit, which is completed while the host still exists.
        const kvn::ara::host::AraHost::ScopedEdit edit (host);
        const auto track = host.addTrack ("Drums");
        const auto source = host.addAudioSource ("kick.wav", samples, 48000.0, juce::String ("kick-id"));
        // A region needs a modification of the source and a track to lie on. Its first two numbers
        // come back in the log as start 0.500 s and length 1.000 s.
        host.addPlaybackRegion (host.addAudioModification (source), track, { 0.5, 1.0, 0.0 }, "Kick");
    }
    module.reset();

    const auto log = logFolder.logFile().loadFileAsString();
    // One summary for the whole edit, not one for each object added.
    EXPECT_EQ (occurrences (log, "document changed: 1 track(s) 'Drums'#0 , 1 object(s) -> incremental analysis in 1 s (only new/changed "
                                 "objects)\r\n"),
               1)
        << log;
    // The object line also names the source by the persistent ID given above, "kick-id", and not
    // by its file name.
    EXPECT_EQ (occurrences (log, "track 'Drums' objects: 1\r\n      object 1 'Kick' start 0.500 s len 1.000 s ch 2 src kick-id\r\n"), 1);
    EXPECT_EQ (occurrences (log, "ARA: document controller destroyed\r\n"), 1);
}
} // namespace

#endif
