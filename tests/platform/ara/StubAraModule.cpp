// A small VST3 module for the tests: the factory wrapper and entry point of
// the real module around a stand-in for JUCE's factory, and an ARA document
// controller that stores one short archive.
#include "FakeVst3Factory.h"
#include "platform/ara/ARADocumentController.h"
#include "platform/ara/ARAFactoryConfig.h"

#include <cstring>

namespace
{
using namespace kvn::ara;

/** Archive: "STUB", then the number of audio sources of the document. */
class StubDocumentController : public ARADocumentControllerSpecialisation
{
public:
    using ARADocumentControllerSpecialisation::ARADocumentControllerSpecialisation;

protected:
    bool doStoreObjectsToStream (ARAOutputStream& output, const ARAStoreObjectsFilter*) override
    {
        return output.write ("STUB", 4) && output.writeInt ((int) getDocument()->getAudioSources().size());
    }

    bool doRestoreObjectsFromStream (ARAInputStream& input, const ARARestoreObjectsFilter*) override
    {
        char magic[4] = {};
        if (input.read (magic, 4) != 4 || std::memcmp (magic, "STUB", 4) != 0 || input.getNumBytesRemaining() < 4)
            return false;
        return input.readInt() == (int) getDocument()->getAudioSources().size();
    }
};

class StubFactoryConfig : public FactoryConfigFor<StubDocumentController>
{
public:
    const char* getFactoryID() const noexcept override { return "com.dranmoore.korvane.stub.arafactory"; }
    const char* getPlugInName() const noexcept override { return "korvane"; }
    const char* getManufacturerName() const noexcept override { return "Dranmoore"; }
    const char* getInformationURL() const noexcept override { return ""; }
    const char* getVersion() const noexcept override { return "1.0.1"; }
    const char* getDocumentArchiveID() const noexcept override { return "com.dranmoore.korvane.stub.archive.1"; }
};
} // namespace

extern "C" Steinberg::IPluginFactory* PLUGIN_API juceGetPluginFactory()
{
    return new kvn::ara::test::FakeVst3Factory();
}

const kvn::ara::ARAFactory* kvn::createARAFactory()
{
    static const StubFactoryConfig config;
    static const PlugInEntry entry (config);
    return entry.getFactory();
}
