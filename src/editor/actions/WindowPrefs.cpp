#include "editor/actions/WindowPrefs.h"

#include "editor/actions/WindowAccess.h"
#include "editor/shell/KorvaneEditor.h"
#include "editor/shell/Theme.h"
#include "editor/shell/WindowFile.h"
#include "platform/os/Clock.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <algorithm>

namespace kvn::actions
{
namespace
{
int mainDisplayUserHeight()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea.getHeight();
    return -1;
}

void repaintWindowAndChildren (KorvaneEditor& editor)
{
    editor.repaint();
    for (auto* child : editor.getChildren())
    {
        child->repaint();
        for (auto* grandChild : child->getChildren())
            grandChild->repaint();
    }
}
} // namespace

int tallerHeight (int h, int n) noexcept
{
    return h + 8 < n ? n : h + heightStep;
}

int shorterHeight (int h, int n) noexcept
{
    return h - 8 > n ? n : h - heightStep;
}

int limitWindowHeight (int requested, int userAreaHeight) noexcept
{
    const int ceiling = std::max (userAreaHeight >= 0 ? userAreaHeight - 80 : 1000, 150);
    return requested < smallestWindowHeight ? smallestWindowHeight : std::min (requested, std::max (ceiling, smallestWindowHeight));
}

void setWindowHeight (KorvaneEditor& editor, int height)
{
    const int newHeight = limitWindowHeight (height, mainDisplayUserHeight());
    if (newHeight == editor.getHeight())
        return;
    auto& state = editor.getState();
    state.userWindowHeight = newHeight;
    state.neededHeight = newHeight;
    state.fit.fittedWidth = editor.getWidth();
    state.fit.fittedHeight = newHeight;
    state.fit.lastOwnResizeAt = os::highResolutionMilliseconds();
    state.resizingSelf = true;
    editor.setSize (editor.getWidth(), newHeight);
    state.resizingSelf = false;
    writeWindowSize (windowFile(), editor.getWidth(), newHeight);
    logLine ("user: window height " + juce::String (newHeight));
}

void makeWindowTaller (KorvaneEditor& editor)
{
    setWindowHeight (editor, tallerHeight (editor.getHeight(), editor.getState().rowsHeight));
}

void makeWindowShorter (KorvaneEditor& editor)
{
    setWindowHeight (editor, shorterHeight (editor.getHeight(), editor.getState().rowsHeight));
}

void chooseTheme (KorvaneEditor& editor, int theme)
{
    if (theme == currentTheme())
        return;
    // The window fades from the old theme's picture to the new theme.
    editor.getState().themeFadeAmount = 1.0f;
    setCurrentTheme (theme);
    writeThemeNumber (themeFile(), std::clamp (theme, 0, 2));
    editor.sendLookAndFeelChange();
    repaintWindowAndChildren (editor);
}

void toggleLanguage (KorvaneEditor& editor)
{
    const bool english = !englishUi.load();
    englishUi = english;
    replaceSettingsFile (languageFilePath(), english ? "en" : "ru");
    // The folder rows stay across a rebuild: they take their texts afresh.
    forEachRow<GroupFolderRowView> (editor, [] (GroupFolderRowView& folder) { folder.folderChanged(); });
    auto& state = editor.getState();
    state.rowSignature.clear();
    state.fullRefreshDue = true;
    editor.resized();
    repaintWindowAndChildren (editor);
    logLine (juce::String ("user: language ") + (english ? "English" : "Russian"));
}

bool replaceSettingsFile (const juce::File& file, const juce::String& text)
{
    if (!file.getParentDirectory().createDirectory())
        return false;
    juce::TemporaryFile temporary (file);
    if (!temporary.getFile().replaceWithText (text, false, false, nullptr))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

} // namespace kvn::actions
