/*
 * Opens a VST3 module from disk, lists the classes its plug-in factory offers and fetches the ARA
 * factory description from the first ARA main factory class. Loading goes strictly in order:
 * library, entry call, plug-in factory, main factory, description. Each object obtained is stored
 * in the module at once, so an early return lets the destructor undo just the steps already taken.
 */
#include "platform/ara/host/AraModule.h"

#include "platform/ara/Vst3AraFactory.h"

namespace kvn::ara::host
{
namespace
{
using namespace Steinberg;

using GetFactoryFunction = IPluginFactory*(PLUGIN_API*) ();
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();

// A path that is no directory, even a missing one, comes back unchanged and is left to the
// caller's file check. A directory Gain.vst3 gives Gain.vst3/Contents/x86_64-linux/Gain.so.
juce::File libraryInside (const juce::File& bundleOrLibrary)
{
    if (!bundleOrLibrary.isDirectory())
        return bundleOrLibrary;
    // Linux bundles keep the library under Contents/<architecture>-linux/.
    return bundleOrLibrary.getChildFile ("Contents/x86_64-linux").getChildFile (bundleOrLibrary.getFileNameWithoutExtension() + ".so");
}

// Group size 0 leaves out the spaces between bytes, so the 16 bytes of an ID become 32 hex digits.
juce::String hexOf (const TUID id)
{
    return juce::String::toHexString (reinterpret_cast<const unsigned char*> (id), (int) sizeof (TUID), 0).toUpperCase();
}

// The length is bounded by the field size because a name that fills its field has no terminating
// zero.
juce::String textOf (const char8* text, size_t capacity)
{
    return juce::String::fromUTF8 (text, (int) strnlen (text, capacity));
}
} // namespace

std::unique_ptr<AraModule> AraModule::load (const juce::File& bundleOrLibrary, juce::String& error)
{
    const auto file = libraryInside (bundleOrLibrary);
    std::unique_ptr<AraModule> module (new AraModule());
    if (!file.existsAsFile() || !module->library.open (file.getFullPathName()))
    {
        error = "cannot load module " + file.getFullPathName();
        return nullptr;
    }

    // Runs before the factory is asked for; its result decides whether the destructor calls
    // ModuleExit.
    if (auto entry = reinterpret_cast<ModuleEntryFunction> (module->library.getFunction ("ModuleEntry")))
        module->entered = entry (module->library.getNativeHandle());

    auto getFactory = reinterpret_cast<GetFactoryFunction> (module->library.getFunction ("GetPluginFactory"));
    auto* pluginFactory = getFactory != nullptr ? getFactory() : nullptr;
    if (pluginFactory == nullptr)
    {
        error = "module has no VST3 factory: " + file.getFullPathName();
        return nullptr;
    }
    module->pluginFactory = pluginFactory;

    TUID araClass{};
    bool found = false;
    for (int32 i = 0; i < pluginFactory->countClasses(); ++i)
    {
        PClassInfo info;
        if (pluginFactory->getClassInfo (i, &info) != kResultOk)
            continue;
        module->classes.push_back (
            { textOf (info.category, sizeof (info.category)), textOf (info.name, sizeof (info.name)), hexOf (info.cid) });
        // The first match wins, but the loop runs on so that the class list is complete. The ID is
        // copied because info ends with each pass.
        if (!found && module->classes.back().category == ara::kARAMainFactoryClass)
        {
            std::memcpy (araClass, info.cid, sizeof (TUID));
            found = true;
        }
    }
    if (!found)
    {
        error = "module offers no ARA main factory class";
        return nullptr;
    }

    void* object = nullptr;
    if (pluginFactory->createInstance (reinterpret_cast<FIDString> (araClass), reinterpret_cast<FIDString> (ara::IMainFactory_iid), &object)
            != kResultOk
        || object == nullptr)
    {
        error = "the ARA main factory class could not be created";
        return nullptr;
    }
    module->mainFactory = object;

    const auto* factory = static_cast<ara::IMainFactory*> (object)->getFactory();
    // The description comes from another binary: check its size before use.
    if (factory == nullptr || factory->structSize < sizeof (ARAFactory))
    {
        error = "the module's ARA factory description is missing or too small";
        return nullptr;
    }
    // Only the pointer is kept, so the description must not be used once this module is destroyed.
    module->factory = factory;
    return module;
}

// Both releases run code inside the library, so they come before ModuleExit and the close.
AraModule::~AraModule()
{
    if (mainFactory != nullptr)
        static_cast<ara::IMainFactory*> (mainFactory)->release();
    if (pluginFactory != nullptr)
        static_cast<IPluginFactory*> (pluginFactory)->release();
    if (entered)
        if (auto exit = reinterpret_cast<ModuleExitFunction> (library.getFunction ("ModuleExit")))
            exit();
    library.close();
}

} // namespace kvn::ara::host
