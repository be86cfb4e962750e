#include "DocumentCommand.h"

#include "platform/ara/ARADocumentController.h"
#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/host/AraModule.h"
#include "platform/ara/host/HostProject.h"

namespace kvn::tools
{
namespace
{
using namespace kvn::ara;

/** A document controller that only mirrors the document; it keeps nothing
    in the archive. */
class ListingDocumentController : public ARADocumentControllerSpecialisation
{
public:
    using ARADocumentControllerSpecialisation::ARADocumentControllerSpecialisation;

protected:
    bool doRestoreObjectsFromStream (ARAInputStream&, const ARARestoreObjectsFilter*) override { return true; }
    bool doStoreObjectsToStream (ARAOutputStream&, const ARAStoreObjectsFilter*) override { return true; }
};

class ListingFactoryConfig : public FactoryConfigFor<ListingDocumentController>
{
public:
    const char* getFactoryID() const noexcept override { return "com.dranmoore.korvane-host.listing"; }
    const char* getPlugInName() const noexcept override { return "korvane-host listing"; }
    const char* getManufacturerName() const noexcept override { return "Dranmoore"; }
    const char* getInformationURL() const noexcept override { return ""; }
    const char* getVersion() const noexcept override { return "1.0.1"; }
    const char* getDocumentArchiveID() const noexcept override { return "com.dranmoore.korvane-host.listing.1"; }
};

const ARAFactory& listingFactory()
{
    static const ListingFactoryConfig config;
    static const PlugInEntry entry (config);
    return *entry.getFactory();
}

juce::String describePlugInView (const ARADocument& document)
{
    juce::String text;
    text << "plug-in view: " << (int) document.getRegionSequences().size() << " region sequence(s), "
         << (int) document.getAudioSources().size() << " audio source(s)\n";
    for (auto* sequence : document.getRegionSequences())
    {
        text << "  sequence '" << convertOptionalARAString (sequence->getName(), "<no name>") << "' order " << sequence->getOrderIndex()
             << "\n";
        for (auto* region : sequence->getPlaybackRegions())
        {
            auto* source = region->getAudioModification()->getAudioSource();
            const auto rate = source->getSampleRate();
            text << "    region '" << convertOptionalARAString (region->getName(), "<no name>") << "': playback samples "
                 << region->getStartInPlaybackSamples (rate) << ".." << region->getEndInPlaybackSamples (rate) << ", source '"
                 << convertOptionalARAString (source->getName()) << "' samples " << region->getStartInAudioModificationSamples() << ".."
                 << region->getEndInAudioModificationSamples() << "\n";
        }
    }
    return text;
}
} // namespace

int runDocumentCommand (const juce::StringArray& args, const juce::File& defaultBundle, std::ostream& out, std::ostream& err)
{
    std::optional<juce::File> bundle;
    std::optional<juce::File> projectFile;
    juce::Array<juce::File> audioFiles;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--module")
        {
            // The bundle is optional: a following .vst3 or .so names it, anything else is an audio file.
            const bool named = i + 1 < args.size() && (args[i + 1].endsWith (".vst3") || args[i + 1].endsWith (".so"));
            bundle = named ? cwd.getChildFile (args[++i]) : defaultBundle;
        }
        else if (args[i] == "--project" && i + 1 < args.size())
            projectFile = cwd.getChildFile (args[++i]);
        else if (args[i].startsWith ("--"))
        {
            err << "unknown option " << args[i] << "\n";
            return 2;
        }
        else
            audioFiles.add (cwd.getChildFile (args[i]));
    }

    juce::String error;
    std::optional<ara::host::HostProject> project;
    if (projectFile)
        project = ara::host::HostProject::load (*projectFile, error);
    else if (!audioFiles.isEmpty())
        project = ara::host::HostProject::fromFiles (audioFiles);
    else
        error = "no audio files and no --project given";
    if (!project)
    {
        err << error << "\n";
        return 2;
    }

    std::unique_ptr<ara::host::AraModule> module;
    if (bundle)
    {
        module = ara::host::AraModule::load (*bundle, error);
        if (module == nullptr)
        {
            err << error << "\n";
            return 1;
        }
    }
    const auto& factory = module != nullptr ? module->getFactory() : listingFactory();

    ara::host::AraHost host (factory);
    if (!host.createDocumentController (projectFile ? projectFile->getFileNameWithoutExtension() : juce::String ("Audio files")))
    {
        err << "the ARA factory gave no document controller\n";
        return 1;
    }
    if (!ara::host::buildProject (host, *project, error))
    {
        err << error << "\n";
        return 1;
    }

    out << "ARA factory: " << factory.factoryID << " (" << factory.plugInName << " " << factory.version << ")\n";
    out << host.describeDocument();
    if (auto* controller = host.getPlugInController())
        out << describePlugInView (*controller->getDocument());
    return 0;
}

} // namespace kvn::tools
