#pragma once

#include "platform/ara/ARAInterface.h"

#include <pluginterfaces/base/ipluginbase.h>

// The VST3 side of the ARA factory: the module's VST3 factory offers a third
// class, "ARA Main Factory Class", whose instances hand out the ARA factory
// description. JUCE's VST3 wrapper makes the first two classes; the module
// exports its own GetPluginFactory (Vst3ModuleEntry.cpp) that wraps JUCE's.

namespace kvn::ara
{

/** Category of the third factory class. */
constexpr const char* kARAMainFactoryClass = "ARA Main Factory Class";

/** What an instance of the ARA main factory class implements: the host gets
    the ARA factory description through it. Any thread; the description lives
    until the module is unloaded. */
class IMainFactory : public Steinberg::FUnknown
{
public:
    virtual const ARAFactory* PLUGIN_API getFactory() = 0;
};

/** Interface ID of IMainFactory. */
DECLARE_CLASS_IID (IMainFactory, 0x4B766E41, 0x52414D46, 0x8A3C5E11, 0x2D9F6B07)

/** The class ID of the ARA main factory class for a plug-in whose audio
    component has the given class ID: the component's ID with its second word
    replaced by 0xA1B2C3D4 (the manufacturer and plug-in codes stay). */
void araMainFactoryClassId (const Steinberg::TUID componentClassId, Steinberg::TUID result);

/** Provides the module's ARA factory description. */
using ARAFactoryProvider = const ARAFactory* (*) ();

/** Wraps a VST3 factory: its classes come first and unchanged, then the ARA
    main factory class, described like the inner factory's audio component
    (which must exist; otherwise nothing is added). Takes over one reference
    of inner. The result has one reference for the caller. */
Steinberg::IPluginFactory* createAraPluginFactory (Steinberg::IPluginFactory* inner, ARAFactoryProvider provider);

} // namespace kvn::ara
