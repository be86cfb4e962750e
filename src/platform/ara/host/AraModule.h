#pragma once

#include "platform/ara/ARAInterface.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace kvn::ara::host
{

/** A VST3 module loaded the way a host loads it, asked for its ARA factory
    through the module's "ARA Main Factory Class". The factory stays valid
    while this object lives. Message thread. */
class AraModule
{
public:
    /** One class of the module's VST3 factory. */
    struct ClassInfo
    {
        juce::String category;
        juce::String name;
        juce::String classIdHex;
    };

    /** Loads a .vst3 bundle (or the shared library inside one); null with an
        error text when it is no module or offers no ARA factory. */
    static std::unique_ptr<AraModule> load (const juce::File& bundleOrLibrary, juce::String& error);
    ~AraModule();

    const ARAFactory& getFactory() const noexcept { return *factory; }
    const std::vector<ClassInfo>& getClasses() const noexcept { return classes; }

    AraModule (const AraModule&) = delete;
    AraModule& operator= (const AraModule&) = delete;

private:
    AraModule() = default;

    juce::DynamicLibrary library;
    void* pluginFactory = nullptr;
    void* mainFactory = nullptr;
    const ARAFactory* factory = nullptr;
    std::vector<ClassInfo> classes;
    bool entered = false;
};

} // namespace kvn::ara::host
