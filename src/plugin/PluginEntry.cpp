#include "ara/DocumentController.h"
#include "editor/actions/EditorActions.h"
#include "editor/rows/InstallRows.h"
#include "editor/shell/KorvaneEditor.h"
#include "editor/texts/InstallRowTexts.h"
#include "render/PlaybackRenderer.h"
#include "render/StereoInsert.h"
#include "shell/FactoryConfig.h"
#include "shell/KorvaneProcessor.h"

// The VST3 wrapper creates the processor through this one function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kvn::KorvaneProcessor();
}

namespace
{
kvn::ara::ARADocumentControllerSpecialisation* makeDocumentController (const kvn::ara::PlugInEntry* entry,
                                                                       const kvn::ara::ARADocumentControllerHostInstance* instance)
{
    return new kvn::DocumentController (entry, instance);
}

// Set while the module loads, before a host can ask for the ARA factory: the
// document controllers the factory makes are the analysing ones.
[[maybe_unused]] const bool documentControllerInstalled = []
{
    kvn::FactoryConfig::setControllerMaker (makeDocumentController);
    // Their playback renderers are the aligning ones.
    kvn::installPlaybackRendering();
    return true;
}();

// The window the processors open is the real editor.
[[maybe_unused]] const bool editorInstalled = []
{
    kvn::KorvaneProcessor::setEditorFactory (&kvn::makeKorvaneEditor);
    // The window reads the engine and acts on it through the actions.
    kvn::installEditorActions();
    // Its rows are the real track rows.
    kvn::installEditorRows();
    // Its rows measure and name themselves through the row texts.
    kvn::installRowTexts();
    return true;
}();

// Likewise for the processors the wrapper makes: their live insert is the
// measuring one (whose thread nothing starts yet).
[[maybe_unused]] const bool stereoInsertInstalled = []
{
    kvn::KorvaneProcessor::setInsertFactory (&kvn::makeStereoInsert);
    return true;
}();
} // namespace
