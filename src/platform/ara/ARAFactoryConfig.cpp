#include "platform/ara/ARAFactoryConfig.h"

#include "platform/ara/ARADocumentController.h"

namespace kvn::ara
{

PlugInEntry::PlugInEntry (const FactoryConfig& c)
    : config (c)
{
    factory.structSize = sizeof (ARAFactory);
    factory.lowestSupportedApiGeneration = config.getLowestSupportedApiGeneration();
    factory.highestSupportedApiGeneration = config.getHighestSupportedApiGeneration();
    factory.factoryID = config.getFactoryID();
    factory.initializeARAWithConfiguration = &PlugInEntry::initialize;
    factory.uninitializeARA = &PlugInEntry::uninitialize;
    factory.plugInName = config.getPlugInName();
    factory.manufacturerName = config.getManufacturerName();
    factory.informationURL = config.getInformationURL();
    factory.version = config.getVersion();
    factory.createDocumentControllerWithDocument = &PlugInEntry::createDocumentControllerWithDocument;
    factory.documentArchiveID = config.getDocumentArchiveID();
    factory.compatibleDocumentArchiveIDsCount = config.getCompatibleDocumentArchiveIDsCount();
    factory.compatibleDocumentArchiveIDs = config.getCompatibleDocumentArchiveIDs();
    factory.analyzeableContentTypesCount = config.getAnalyzeableContentTypesCount();
    factory.analyzeableContentTypes = config.getAnalyzeableContentTypes();
    factory.supportedPlaybackTransformationFlags = config.getSupportedPlaybackTransformationFlags();
    factory.supportsStoringAudioFileChunks = config.supportsStoringAudioFileChunks();
    factory.plugInEntry = this;
}

const PlugInEntry* PlugInEntry::fromFactory (const ARAFactory* f) noexcept
{
    // The entry point's address tells this binary's descriptions from those of
    // another copy of this code in a loaded module.
    if (f == nullptr || f->structSize != sizeof (ARAFactory) || f->plugInEntry == nullptr
        || f->createDocumentControllerWithDocument != &PlugInEntry::createDocumentControllerWithDocument)
        return nullptr;

    auto* entry = static_cast<const PlugInEntry*> (f->plugInEntry);
    return &entry->factory == f ? entry : nullptr;
}

void PlugInEntry::initialize (const ARAFactory* f, ARAAPIGeneration generation)
{
    if (auto* entry = fromFactory (f))
        if (generation >= f->lowestSupportedApiGeneration && generation <= f->highestSupportedApiGeneration)
            entry->usedGeneration.store ((int) generation);
}

void PlugInEntry::uninitialize (const ARAFactory* f)
{
    if (auto* entry = fromFactory (f))
        entry->usedGeneration.store (0);
}

DocumentControllerInterface* PlugInEntry::createDocumentControllerWithDocument (const ARAFactory* f,
                                                                                const ARADocumentControllerHostInstance* hostInstance,
                                                                                const ARADocumentProperties* properties)
{
    auto* entry = fromFactory (f);
    // A host that skipped initialisation, or gave no way to read audio or
    // archives, gets no controller rather than one that fails later.
    if (entry == nullptr || entry->getUsedApiGeneration() == 0 || hostInstance == nullptr || hostInstance->audioAccessController == nullptr
        || hostInstance->archivingController == nullptr)
        return nullptr;

    auto* controller = entry->config.createDocumentController (entry, hostInstance);
    if (controller == nullptr)
        return nullptr;

    try
    {
        controller->createDocument (properties);
    }
    catch (...)
    {
        entry->config.destroyDocumentController (controller);
        return nullptr;
    }
    return controller;
}

} // namespace kvn::ara
