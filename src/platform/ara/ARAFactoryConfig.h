#pragma once

#include "platform/ara/ARAInterface.h"

#include <atomic>

namespace kvn::ara
{

class ARADocumentController;
class PlugInEntry;

/** What a plug-in declares about its ARA factory, and how it makes and
    destroys its document controllers. The plug-in derives one per process;
    a PlugInEntry turns it into the factory description the host reads. */
class FactoryConfig
{
public:
    virtual ~FactoryConfig() = default;

    virtual ARAAPIGeneration getLowestSupportedApiGeneration() const noexcept { return kARAAPIGeneration_2_0_Final; }
    virtual ARAAPIGeneration getHighestSupportedApiGeneration() const noexcept { return kARAAPIGeneration_2_X_Draft; }

    /** Makes the document controller for one host document: return the
        framework controller of a new ARADocumentControllerSpecialisation. */
    virtual ARADocumentController* createDocumentController (const PlugInEntry* entry,
                                                             const ARADocumentControllerHostInstance* instance) const noexcept = 0;
    /** Deletes what createDocumentController made. */
    virtual void destroyDocumentController (ARADocumentController* controller) const noexcept = 0;

    virtual const char* getFactoryID() const noexcept = 0;
    virtual const char* getPlugInName() const noexcept = 0;
    virtual const char* getManufacturerName() const noexcept = 0;
    virtual const char* getInformationURL() const noexcept = 0;
    virtual const char* getVersion() const noexcept = 0;
    virtual const char* getDocumentArchiveID() const noexcept = 0;
    virtual std::size_t getCompatibleDocumentArchiveIDsCount() const noexcept { return 0; }
    virtual const ARAPersistentID* getCompatibleDocumentArchiveIDs() const noexcept { return nullptr; }
    virtual std::size_t getAnalyzeableContentTypesCount() const noexcept { return 0; }
    virtual const ARAContentType* getAnalyzeableContentTypes() const noexcept { return nullptr; }
    virtual ARAPlaybackTransformationFlags getSupportedPlaybackTransformationFlags() const noexcept { return 0; }
    virtual bool supportsStoringAudioFileChunks() const noexcept { return false; }
};

/** The factory description built from a FactoryConfig, with the entry points
    the host calls. The config must outlive the entry; both normally live
    until the process ends. Creating document controllers requires the host
    to initialise the factory first with a generation in the supported range. */
class PlugInEntry
{
public:
    explicit PlugInEntry (const FactoryConfig& config);

    PlugInEntry (const PlugInEntry&) = delete;
    PlugInEntry& operator= (const PlugInEntry&) = delete;

    const ARAFactory* getFactory() const noexcept { return &factory; }
    const FactoryConfig& getFactoryConfig() const noexcept { return config; }

    /** The generation the host chose; 0 while not initialised. Any thread. */
    ARAAPIGeneration getUsedApiGeneration() const noexcept { return (ARAAPIGeneration) usedGeneration.load(); }

    /** The entry behind a description that a PlugInEntry of this binary made;
        null for any other, a description from another module included. */
    static const PlugInEntry* fromFactory (const ARAFactory* factory) noexcept;

private:
    static void initialize (const ARAFactory* factory, ARAAPIGeneration generation);
    static void uninitialize (const ARAFactory* factory);
    static DocumentControllerInterface* createDocumentControllerWithDocument (const ARAFactory* factory,
                                                                              const ARADocumentControllerHostInstance* hostInstance,
                                                                              const ARADocumentProperties* properties);

    const FactoryConfig& config;
    ARAFactory factory;
    mutable std::atomic<int> usedGeneration{ 0 };
};

} // namespace kvn::ara

namespace kvn
{
/** The module's ARA factory description, defined once by the plug-in (from
    its FactoryConfig through a PlugInEntry). The VST3 module's ARA main
    factory class hands it to the host. Any thread. */
const ara::ARAFactory* createARAFactory();
} // namespace kvn
