#pragma once

#include "platform/ara/ARADocumentController.h"
#include "platform/ara/ARAFactoryConfig.h"

namespace kvn
{

/** The module's ARA factory configuration: identity, archive ID, API
    generations 3 to 4, and the creation and destruction of one document
    controller per ARA document the host opens. One instance per process,
    made on the first createARAFactory call. Any thread. */
class FactoryConfig final : public ara::FactoryConfig
{
public:
    /** Makes the document controller specialisation for one host document. */
    using ControllerMaker = ara::ARADocumentControllerSpecialisation* (*) (const ara::PlugInEntry*,
                                                                           const ara::ARADocumentControllerHostInstance*);

    static constexpr const char* factoryId = "com.dranmoore.korvane.arafactory.0.1.0";
    static constexpr const char* documentArchiveId = "com.dranmoore.korvane.aradocumentarchive.1";

    /** The specialisation that createDocumentController builds (the default is
        a minimal controller that only logs its creation and destruction).
        Set it before the host asks for the factory. */
    static void setControllerMaker (ControllerMaker maker);

    ara::ARAAPIGeneration getLowestSupportedApiGeneration() const noexcept override { return ara::kARAAPIGeneration_2_0_Final; }
    ara::ARAAPIGeneration getHighestSupportedApiGeneration() const noexcept override { return ara::kARAAPIGeneration_2_X_Draft; }

    /** A new specialisation's framework controller; null when making it
        failed (the failure is logged). */
    ara::ARADocumentController* createDocumentController (const ara::PlugInEntry* entry,
                                                          const ara::ARADocumentControllerHostInstance* instance) const noexcept override;

    /** Deletes the specialisation behind the controller, when it holds one. */
    void destroyDocumentController (ara::ARADocumentController* controller) const noexcept override;

    const char* getFactoryID() const noexcept override { return factoryId; }
    const char* getPlugInName() const noexcept override { return "korvane"; }
    const char* getManufacturerName() const noexcept override { return "Dranmoore"; }
    const char* getInformationURL() const noexcept override { return ""; }
    const char* getVersion() const noexcept override { return "1.0.1"; }
    const char* getDocumentArchiveID() const noexcept override { return documentArchiveId; }
};

} // namespace kvn
