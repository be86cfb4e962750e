/*
 * Builds an ARA document in a simulated host from command-line arguments and prints it from up to
 * three sides: the host's model, the plug-in's view and the engine's tracks and objects. The order
 * is fixed: parse the arguments, load the project, choose the factory, create the document
 * controller, fill the document, print. Exit code 2 means that the arguments or the project could
 * not be used, 1 that the module, the controller or the build failed. The engine's side needs the
 * controller linked into this program; otherwise a line of text stands in for it.
 */
#include "DocumentCommand.h"

#include "ProjectArgument.h"
#include "ara/DocumentController.h"

#include "platform/ara/ARADocumentController.h"
#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/host/AraModule.h"
#include "platform/ara/host/HostProject.h"

namespace kvn::tools
{
namespace
{
using namespace kvn::ara;

/** The product's document controller, linked into this program. */
class AnalysisFactoryConfig : public FactoryConfigFor<DocumentController>
{
public:
    const char* getFactoryID() const noexcept override { return "com.dranmoore.korvane-host.analysis"; }
    const char* getPlugInName() const noexcept override { return "korvane-host analysis"; }
    const char* getManufacturerName() const noexcept override { return "Dranmoore"; }
    const char* getInformationURL() const noexcept override { return ""; }
    const char* getVersion() const noexcept override { return "1.0.1"; }
    // ARA matches saved archives by this ID, separately from the factory ID above.
    const char* getDocumentArchiveID() const noexcept override { return "com.dranmoore.korvane-host.analysis.1"; }
};

const ARAFactory& analysisFactory()
{
    // Both objects are built on the first call and live until the program ends, so the returned
    // reference stays valid. The config comes first because the entry is built on it, which also
    // means that it is destroyed last.
    static const AnalysisFactoryConfig config;
    static const PlugInEntry entry (config);
    return *entry.getFactory();
}

/** What the document walk made of the document: the engine's tracks and objects. */
juce::String describeWalk (AlignmentEngine& engine)
{
    // Held until the text is complete, so that the counts in the heading and the lists below
    // describe the same state of the engine.
    const juce::ScopedLock lock (engine.mainLock);
    juce::String text;
    text << "document walk: " << (int) engine.tracks.size() << " track(s), " << (int) engine.objects.size() << " object(s)"
         << (engine.analysisRequested ? ", analysis requested" : "") << "\n";
    for (const auto& [track, state] : engine.tracks)
    {
        text << "  track '" << state.name << "' order " << state.orderIndex << ": " << state.objectCount << " object(s), "
             << state.stereoObjectCount << " stereo" << (state.waitingForHost ? ", no objects" : "")
             << (state.audioMissing ? ", waiting for audio" : "") << "\n";
        // Every track goes through all objects and picks its own, which groups the listing by
        // track. An object whose track is not in the engine's list is counted in the heading but
        // gets no line.
        for (const auto& [region, s] : engine.objects)
        {
            if (s.track != track)
                continue;
            // With no known rate the divisor is 1, so the raw sample count is printed instead of a
            // division by zero. At 48000 Hz, position 96000 prints as 2.000 s.
            const auto rate = s.sampleRate > 0.0 ? s.sampleRate : 1.0;
            text << "    object '" << s.name << "': start " << juce::String ((double) s.position / rate, 3) << " s, length "
                 << juce::String ((double) s.length / rate, 3) << " s, source '" << s.sourceId << "' samples " << s.fileStart << ".."
                 << s.fileEnd << ", " << s.channels << " ch, " << juce::String (s.sampleRate, 0) << " Hz"
                 << (s.loaded ? ", read" : ", to be read") << (s.waitingForAudio ? ", waiting for audio" : "")
                 << (s.cutParentKey != 0 ? ", piece of a cut" : "") << "\n";
        }
    }
    return text;
}

juce::String describePlugInView (const ARADocument& document)
{
    juce::String text;
    text << "plug-in view: " << (int) document.getRegionSequences().size() << " region sequence(s), "
         << (int) document.getAudioSources().size() << " audio source(s)\n";
    for (auto* sequence : document.getRegionSequences())
    {
        // Names are optional in ARA, so a missing one gets a placeholder.
        text << "  sequence '" << convertOptionalARAString (sequence->getName(), "<no name>") << "' order " << sequence->getOrderIndex()
             << "\n";
        for (auto* region : sequence->getPlaybackRegions())
        {
            auto* source = region->getAudioModification()->getAudioSource();
            // Playback positions are converted at the source's own rate, which puts both printed
            // ranges in the same unit. A region at 2 s from a 44100 Hz source starts at 88200,
            // whatever the rate of the project.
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

const ARAFactory& linkedAnalysisFactory()
{
    // Passes on the factory from the unnamed namespace to other code; each call returns the same
    // one.
    return analysisFactory();
}

int runDocumentCommand (const juce::StringArray& args, const juce::File& defaultBundle, std::ostream& out, std::ostream& err)
{
    // An empty bundle means the linked controller; --module sets it, to the default bundle if no
    // other is named.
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
            // A named bundle is consumed by ++i. In "--module kick.wav" the index stays put, so
            // the next turn adds kick.wav as an audio file.
            bundle = named ? cwd.getChildFile (args[++i]) : defaultBundle;
        }
        else if (args[i] == "--project" && i + 1 < args.size())
            projectFile = cwd.getChildFile (args[++i]);
        else if (args[i].startsWith ("--"))
        {
            // Also reached by a --project that is the last argument, since the branch above
            // requires a value after it.
            err << "unknown option " << args[i] << "\n";
            return 2;
        }
        else
            audioFiles.add (cwd.getChildFile (args[i]));
    }

    juce::String error;
    auto project = loadProjectArgument (projectFile, audioFiles, error);
    // No project and no error text means that there was nothing to load; a real load error keeps
    // its own message.
    if (!project && error.isEmpty())
        error = "no audio files and no --project given";
    if (!project)
    {
        err << error << "\n";
        return 2;
    }

    // Declared before the host, and outside the if, so that it is destroyed after it: the host
    // works with a factory that lives in the module.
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
    const auto& factory = module != nullptr ? module->getFactory() : analysisFactory();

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
    // Without a plug-in controller this part of the listing is left out, and the command still
    // succeeds.
    if (auto* controller = host.getPlugInController())
        out << describePlugInView (*controller->getDocument());
    // Null when the controller is not this program's own DocumentController, as with a loaded
    // module; the engine cannot be read then.
    if (auto* specialisation = host.getSpecialisation<DocumentController>())
        out << describeWalk (specialisation->engine);
    else
        out << "document walk: inside the module (its log has the walk's summary)\n";
    return 0;
}

} // namespace kvn::tools
