/*
 * Turns a command's arguments into an open document. The project is loaded first, then built on
 * the host together with its controller, at a rate that may come from the parsed option. Failures
 * come back as null or 0 with a message, so callers stop there.
 */
#include "ProjectArgument.h"

#include "ara/DocumentController.h"
#include "platform/ara/host/AraHost.h"

namespace kvn
{

std::optional<ara::host::HostProject> loadProjectArgument (const std::optional<juce::File>& projectFile,
                                                           const juce::Array<juce::File>& audioFiles, juce::String& error)
{
    // A project file wins: audio files given with it are ignored, even when loading fails.
    if (projectFile)
        return ara::host::HostProject::load (*projectFile, error);
    if (!audioFiles.isEmpty())
        return ara::host::HostProject::fromFiles (audioFiles);
    return std::nullopt;
}

DocumentController* openProductDocument (ara::host::AraHost& host, const std::optional<juce::File>& projectFile,
                                         const ara::host::HostProject* project, std::ostream& err, int requestedRate)
{
    juce::String error;
    ara::host::ProjectRates rates;
    // The project is built only once a controller exists.
    if (!host.createDocumentController (projectFile ? projectFile->getFileNameWithoutExtension() : juce::String ("Audio files"))
        || (project != nullptr && !ara::host::buildProject (host, *project, error, requestedRate, &rates)))
    {
        // Only building fills error, so an empty one here means the controller was not created.
        err << (error.isNotEmpty() ? error : juce::String ("the ARA factory gave no document controller")) << "\n";
        return nullptr;
    }
    for (const auto& cut : rates.cutShort)
        err << cut.file.getFileName() << " is cut short: its header announces " << cut.framesInHeader << " frames ("
            << juce::String ((double) cut.framesInHeader / cut.sampleRate, 3) << " s), the file holds " << cut.framesInFile << " ("
            << juce::String ((double) cut.framesInFile / cut.sampleRate, 3) << " s); the frames there are used\n";
    for (const auto& [file, rate] : rates.converted)
        err << "converting " << file.getFileName() << " from " << rate << " Hz to the project's " << rates.sampleRate << " Hz\n";
    auto* controller = host.getSpecialisation<DocumentController>();
    if (controller == nullptr)
        err << "no document controller of the product\n";
    return controller;
}

int parseRateOption (const juce::String& text, juce::String& error)
{
    const auto rate = text.getLargeIntValue();
    // Parsing stops at the first non-digit, so "48000.5" would pass as 48000 without the digits
    // check.
    if (!text.containsOnly ("0123456789") || text.isEmpty() || rate < 8000 || rate > 768000)
    {
        error = "--rate takes a sample rate in hertz from 8000 to 768000, not '" + text + "'";
        // Callers must stop on 0: openProductDocument takes it as no rate requested.
        return 0;
    }
    return (int) rate;
}

} // namespace kvn
