#pragma once

#include "platform/ara/ARADocumentController.h"

namespace kvn
{

/** The document controller the factory makes until the analysing one is
    plugged in with FactoryConfig::setControllerMaker: it follows the host's
    document through the framework, stores nothing in the archive and logs
    "ARA: document controller created" and "... destroyed". Message thread. */
class PlaceholderDocumentController final : public ara::ARADocumentControllerSpecialisation
{
public:
    PlaceholderDocumentController (const ara::PlugInEntry* entry, const ara::ARADocumentControllerHostInstance* instance);
    ~PlaceholderDocumentController() override;

protected:
    bool doRestoreObjectsFromStream (ara::ARAInputStream&, const ara::ARARestoreObjectsFilter*) override { return true; }
    bool doStoreObjectsToStream (ara::ARAOutputStream&, const ara::ARAStoreObjectsFilter*) override { return true; }
};

} // namespace kvn
