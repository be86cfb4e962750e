// The module's VST3 entry point. JUCE's VST3 wrapper is compiled with its own
// GetPluginFactory renamed to juceGetPluginFactory; this export wraps JUCE's
// factory so that it also offers the ARA main factory class.
#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/Vst3AraFactory.h"

extern "C" Steinberg::IPluginFactory* PLUGIN_API juceGetPluginFactory();

extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return kvn::ara::createAraPluginFactory (juceGetPluginFactory(), &kvn::createARAFactory);
}
