/*
 * Hands the host one process-wide ARA factory and makes or deletes a document controller when
 * asked. The host holds only the framework controller, while the specialisation behind it is the
 * object created and deleted here.
 */
#include "shell/FactoryConfig.h"

#include "shell/Guard.h"
#include "shell/KorvaneProcessor.h"
#include "shell/PlaceholderDocumentController.h"

#include <atomic>

namespace kvn
{
namespace
{
// Null selects the placeholder controller.
std::atomic<FactoryConfig::ControllerMaker> controllerMaker{ nullptr };
} // namespace

void FactoryConfig::setControllerMaker (ControllerMaker maker)
{
    controllerMaker = maker;
}

ara::ARADocumentController* FactoryConfig::createDocumentController (const ara::PlugInEntry* entry,
                                                                     const ara::ARADocumentControllerHostInstance* instance) const noexcept
{
    // The host must never see an exception, and this call cannot pass one on:
    // a controller that cannot be made is no controller.
    return guardedOr ("createDocumentController", (ara::ARADocumentController*) nullptr,
                      [&]
                      {
                          auto* specialisation = controllerMaker.load() != nullptr ? controllerMaker.load() (entry, instance)
                                                                                   : new PlaceholderDocumentController (entry, instance);
                          // The result is dereferenced at once, so a maker must report failure by
                          // throwing, which guardedOr turns into null, and not by returning null.
                          return specialisation->getDocumentController();
                      });
}

void FactoryConfig::destroyDocumentController (ara::ARADocumentController* controller) const noexcept
{
    // Looks up the specialisation from the host's pointer and deletes that, the counterpart of the
    // object made in createDocumentController.
    guarded ("destroyDocumentController",
             [controller] { delete ara::ARADocumentControllerSpecialisation::getSpecialisedDocumentController (controller); });
}

const ara::ARAFactory* createARAFactory()
{
    logLine (juce::String ("createARAFactory() requested by host, build ") + KorvaneProcessor::buildTag);

    // Both statics are built once, on the first call; config comes first because entry is
    // constructed from it.
    static const FactoryConfig config;
    static const ara::PlugInEntry entry (config);
    return entry.getFactory();
}

} // namespace kvn
