/*
 * Checks the wrapper that adds an ARA main factory class to an existing VST3 plug-in factory. The
 * first test runs on a fake factory in memory and follows class listing, the newer factory
 * interfaces, instance creation and reference counts in one pass. The module test takes the host's
 * way instead: it loads a built module, gets the ARA factory from it, stores a document and
 * restores it into a second host. The last test covers the error text of a failed load.
 */
#include "platform/ara/Vst3AraFactory.h"
#include "FakeVst3Factory.h"
#include "TestPlugIn.h"
#include "platform/ara/host/AraHost.h"
#include "platform/ara/host/AraModule.h"

#include <gtest/gtest.h>

namespace kvn::ara
{
namespace
{
using namespace Steinberg;

// Has to return the address of one lasting object, since the test compares the result of
// getFactory() with &test::testFactory().
const ARAFactory* provideTestFactory()
{
    return &test::testFactory();
}

// Gives null when the object refuses the interface. On success the caller holds a reference of its
// own and must release it. Interface and iid have to name the same interface, because the cast
// from void* checks nothing.
template <typename Interface>
Interface* queryAs (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    return object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
}

TEST (Vst3AraFactory, OffersTheAraMainFactoryClassAfterTheWrappedOnes)
{
    std::atomic<int> live{ 0 };
    auto* inner = new test::FakeVst3Factory (&live);
    auto* factory = createAraPluginFactory (inner, &provideTestFactory);
    ASSERT_EQ (factory->countClasses(), 3);

    PClassInfo info;
    ASSERT_EQ (factory->getClassInfo (0, &info), kResultOk);
    EXPECT_STREQ (info.category, "Audio Module Class");
    const TUID componentId = INLINE_UID (0xABCDEF01, 0x9182FAEB, test::FakeVst3Factory::manufacturer, test::FakeVst3Factory::plugIn);
    EXPECT_EQ (std::memcmp (info.cid, componentId, sizeof (TUID)), 0);

    ASSERT_EQ (factory->getClassInfo (2, &info), kResultOk);
    EXPECT_STREQ (info.category, "ARA Main Factory Class");
    EXPECT_STREQ (info.name, "korvane");
    EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
    const TUID araId = INLINE_UID (0xABCDEF01, 0xA1B2C3D4, test::FakeVst3Factory::manufacturer, test::FakeVst3Factory::plugIn);
    EXPECT_EQ (std::memcmp (info.cid, araId, sizeof (TUID)), 0);
    // Only the class word differs from the component's ID.
    EXPECT_EQ (std::memcmp (info.cid, componentId, 4), 0);
    // An ID is 16 bytes, four words of 4. Bytes 4 to 7 are left out because that word differs:
    // 0x9182FAEB for the component, 0xA1B2C3D4 for the ARA class.
    EXPECT_EQ (std::memcmp (info.cid + 8, componentId + 8, 8), 0);
    EXPECT_NE (factory->getClassInfo (3, &info), kResultOk);

    auto* factory2 = queryAs<IPluginFactory2> (factory, IPluginFactory2_iid);
    ASSERT_NE (factory2, nullptr);
    PClassInfo2 info2;
    ASSERT_EQ (factory2->getClassInfo2 (2, &info2), kResultOk);
    EXPECT_STREQ (info2.category, "ARA Main Factory Class");
    EXPECT_STREQ (info2.subCategories, "Fx|Tools");
    EXPECT_STREQ (info2.vendor, "Dranmoore");
    EXPECT_STREQ (info2.version, "1.0.1");
    factory2->release();

    auto* factory3 = queryAs<IPluginFactory3> (factory, IPluginFactory3_iid);
    ASSERT_NE (factory3, nullptr);
    PClassInfoW infoW;
    ASSERT_EQ (factory3->getClassInfoUnicode (2, &infoW), kResultOk);
    EXPECT_STREQ (infoW.category, "ARA Main Factory Class");
    factory3->release();

    void* object = nullptr;
    ASSERT_EQ (factory->createInstance (reinterpret_cast<FIDString> (araId), reinterpret_cast<FIDString> (IMainFactory_iid), &object),
               kResultOk);
    auto* mainFactory = static_cast<IMainFactory*> (object);
    EXPECT_EQ (mainFactory->getFactory(), &test::testFactory());
    mainFactory->release();

    // object still holds the address of the main factory released above, so the null check passes
    // only if the refused call clears it.
    const TUID otherInterface = INLINE_UID (1, 2, 3, 4);
    EXPECT_EQ (factory->createInstance (reinterpret_cast<FIDString> (araId), reinterpret_cast<FIDString> (otherInterface), &object),
               kNoInterface);
    EXPECT_EQ (object, nullptr);

    // Everything else goes to the wrapped factory.
    factory->createInstance (reinterpret_cast<FIDString> (componentId), reinterpret_cast<FIDString> (FUnknown_iid), &object);
    // Three instances were asked of the wrapper, but it answers the two requests for the ARA class
    // itself, so the fake counts one.
    EXPECT_EQ (inner->instancesAsked, 1);

    EXPECT_EQ (live.load(), 1);
    factory->release();
    EXPECT_EQ (live.load(), 0) << "the wrapper releases the wrapped factory";
}

#ifdef KVN_TEST_ARA_MODULE
TEST (AraModule, AHostGetsTheAraFactoryThroughTheLoadedModule)
{
    juce::String error;
    auto module = host::AraModule::load (juce::File (KVN_TEST_ARA_MODULE), error);
    ASSERT_NE (module, nullptr) << error;
    ASSERT_EQ (module->getClasses().size(), 3u);
    EXPECT_EQ (module->getClasses()[2].category, "ARA Main Factory Class");
    // Two hex digits make a byte, so digits 8 to 15 are the second word of the ID, the one that
    // marks the ARA class.
    EXPECT_EQ (module->getClasses()[2].classIdHex.substring (8, 16), "A1B2C3D4");

    // module is declared before both hosts and so is destroyed after them, which matters because
    // their controllers live in its code.
    const auto& factory = module->getFactory();
    EXPECT_STREQ (factory.factoryID, "com.dranmoore.korvane.stub.arafactory");
    EXPECT_EQ (factory.highestSupportedApiGeneration, kARAAPIGeneration_2_X_Draft);

    // Run once per host, so that the archive of the first meets an identical document in the
    // second. The edit closes when the lambda returns, before anything is stored or restored.
    auto build = [] (host::AraHost& host)
    {
        ASSERT_TRUE (host.createDocumentController ("Module song"));
        const host::AraHost::ScopedEdit edit (host);
        const auto a = host.addTrack ("A");
        const auto b = host.addTrack ("B");
        const auto mod1 = host.addAudioModification (host.addAudioSource ("one", test::makeSignal (1, 480, 1.0f), 48000.0, "one"));
        const auto mod2 = host.addAudioModification (host.addAudioSource ("two", test::makeSignal (1, 480, 2.0f), 48000.0, "two"));
        host.addPlaybackRegion (mod1, a, { 0.0, 0.01, 0.0 }, "A1");
        host.addPlaybackRegion (mod1, a, { 0.02, 0.005, 0.0 }, "A2");
        host.addPlaybackRegion (mod2, b, { 0.0, 0.01, 0.0 }, "B1");
    };

    // Declared outside the block: the saving host is gone before the second one is built, and only
    // these bytes pass between them.
    juce::MemoryBlock archive;
    {
        host::AraHost saving (factory);
        build (saving);
        EXPECT_EQ (saving.getPlugInController(), nullptr) << "the controller lives in the module";
        const auto stored = saving.storeDocument();
        ASSERT_TRUE (stored.has_value());
        archive = *stored;
    }
    EXPECT_EQ (archive.getSize(), 8u);

    host::AraHost reopened (factory);
    build (reopened);
    EXPECT_TRUE (reopened.restoreDocument (archive));
    // The same archive was accepted just above, so the refusal comes from the faults alone.
    EXPECT_FALSE (reopened.restoreDocument (archive, host::ArchiveFaults{ -1, 6, false }));
}
#endif

TEST (AraModule, AFileThatIsNoModuleIsReported)
{
    juce::String error;
    EXPECT_EQ (host::AraModule::load (juce::File ("/nonexistent/korvane.vst3"), error), nullptr);
    EXPECT_TRUE (error.contains ("cannot load module"));
}

} // namespace
} // namespace kvn::ara
