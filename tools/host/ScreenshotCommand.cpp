#include "ScreenshotCommand.h"

#include "AnalyseCommand.h"
#include "DocumentCommand.h"
#include "ProjectArgument.h"
#include "ScreenshotScenes.h"

#include "ara/DocumentController.h"
#include "editor/actions/EditorActions.h"
#include "editor/rows/InstallRows.h"
#include "editor/shell/BareDisplay.h"
#include "editor/shell/KorvaneEditor.h"
#include "editor/shell/Theme.h"
#include "editor/texts/InstallRowTexts.h"
#include "platform/ara/host/AraHost.h"
#include "platform/ara/host/BoundInstanceProcessor.h"
#include "platform/ara/host/HostProject.h"
#include "platform/os/AppDataFolder.h"
#include "render/PlaybackRenderer.h"
#include "shell/KorvaneProcessor.h"
#include "shell/Language.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>

namespace kvn::tools
{
namespace
{
const char* const usageText = "usage: korvane-host screenshot --out DIR [--scenes] [--project FILE | AUDIO_FILE...]\n"
                              "       (the window needs a display; without one: xvfb-run -a korvane-host screenshot ...)";

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}
} // namespace

int runScreenshotCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    std::optional<juce::File> outFolder, projectFile;
    juce::Array<juce::File> audioFiles;
    bool scenes = false;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--out" && i + 1 < args.size())
            outFolder = cwd.getChildFile (args[++i]);
        else if (args[i] == "--scenes")
            scenes = true;
        else if (args[i] == "--project" && i + 1 < args.size())
            projectFile = cwd.getChildFile (args[++i]);
        else if (args[i].startsWith ("--"))
        {
            err << "unknown option " << args[i] << "\n" << usageText << "\n";
            return 2;
        }
        else
            audioFiles.add (cwd.getChildFile (args[i]));
    }
    if (!outFolder)
    {
        err << usageText << "\n";
        return 2;
    }
    juce::String error;
    auto project = loadProjectArgument (projectFile, audioFiles, error);
    if (!project && error.isNotEmpty())
    {
        err << error << "\n";
        return 2;
    }
    prepareBareDisplay();
    if (std::getenv ("DISPLAY") == nullptr || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        err << "no display to open the window on; run it as xvfb-run -a korvane-host screenshot ...\n";
        return 1;
    }
    if (!outFolder->createDirectory())
    {
        err << "cannot make " << outFolder->getFullPathName() << "\n";
        return 1;
    }

    // The window starts from its defaults (no saved size, theme or language of
    // the user's) and leaves its settings and log beside the pictures.
    const os::ScopedAppDataFolder settings (outFolder->getChildFile ("settings").getFullPathName().toStdString());

    // What the module installs at load: its renderer, its window and what the window uses.
    installPlaybackRendering();
    installEditorActions();
    installEditorRows();
    installRowTexts();
    KorvaneProcessor::setEditorFactory (&makeKorvaneEditor);

    ara::host::AraHost host (linkedAnalysisFactory());
    auto* controller = openProductDocument (host, projectFile, project ? &*project : nullptr, err);
    if (controller == nullptr)
        return 1;
    if (!waitForAnalysis (host, controller->engine, err))
        return 1; // the wait said why

    // The window belongs to the first track's instance; every track plays
    // through a renderer of the plug-in, so none is left out of the list.
    int windowInstance = -1;
    for (auto trackId : host.getTrackIds())
    {
        const bool first = windowInstance < 0;
        std::unique_ptr<juce::AudioProcessor> processor;
        if (first)
            processor = std::make_unique<KorvaneProcessor>();
        else
            processor = std::make_unique<ara::host::BoundInstanceProcessor> ("korvane-host screenshot");
        const auto roles = first ? ara::kARAPlaybackRendererRole | ara::kARAEditorViewRole : ara::kARAPlaybackRendererRole;
        const auto id = host.addInstance (std::move (processor), roles, trackId);
        if (id < 0)
        {
            err << "the plug-in refused an instance\n";
            return 1;
        }
        host.assignTrackToInstance (id, trackId);
        if (first)
        {
            windowInstance = id;
            host.reportTrackProperties (id, host.getName (trackId));
        }
    }
    if (windowInstance < 0)
        windowInstance = host.addInstance (std::make_unique<KorvaneProcessor>(), ara::kARAEditorViewRole);
    if (windowInstance < 0)
    {
        err << "the plug-in refused an instance\n";
        return 1;
    }

    // The renderers' regions may have asked for another pass: the window shows the settled result.
    if (!waitForAnalysis (host, controller->engine, err))
        return 1; // the wait said why

    chooseUiLanguage();
    const bool englishBefore = englishUi.load();
    const int themeBefore = currentTheme();
    static const char* const themeFileNames[] = { "clouds", "night", "air" };
    int written = 0;
    for (int theme = 0; theme < (int) themeTable.size(); ++theme)
        for (const bool english : { false, true })
        {
            englishUi = english;
            setCurrentTheme (theme);
            std::unique_ptr<juce::AudioProcessorEditor> editor (host.getInstance (windowInstance).createEditor());
            if (editor == nullptr)
            {
                err << "the plug-in opened no window\n";
                return 1;
            }
            editor->addToDesktop (0);
            editor->setVisible (true);
            // The pointer rests outside the window, so that no hover read-out shows.
            const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
            juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
            // The window's own 16 ms ticks: full refreshes, the rows' open
            // animation, its size. A loaded machine may take longer than
            // usual over them: the picture waits until the window has kept
            // its size with its rows at rest for 600 ms (at most 15 s).
            host.runMessageLoop (900);
            auto* korvane = dynamic_cast<KorvaneEditor*> (editor.get());
            auto lastBounds = editor->getBounds();
            for (int waited = 0, still = 0; waited < 15000 && still < 600; waited += 20)
            {
                host.runMessageLoop (20);
                const bool atRest = editor->getBounds() == lastBounds && (korvane == nullptr || !korvane->getState().rowAnimating);
                still = atRest ? still + 20 : 0;
                lastBounds = editor->getBounds();
            }
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            const auto file =
                outFolder->getChildFile (juce::String ("korvane-") + themeFileNames[theme] + (english ? "-en" : "-ru") + ".png");
            editor->removeFromDesktop();
            editor.reset();
            if (!writePng (image, file))
            {
                err << "cannot write " << file.getFullPathName() << "\n";
                return 1;
            }
            out << file.getFullPathName() << " (" << image.getWidth() << "x" << image.getHeight() << ")\n";
            ++written;
        }
    englishUi = englishBefore;
    setCurrentTheme (themeBefore);
    out << written << " screenshot(s) of the window written\n";
    if (scenes)
    {
        const int shot = writeScreenshotScenes (host, windowInstance, *outFolder, out, err);
        englishUi = englishBefore;
        setCurrentTheme (themeBefore);
        if (shot < 0)
            return 1;
        out << shot << " scene(s) of the window written\n";
    }
    host.teardown();
    return 0;
}

} // namespace kvn::tools
