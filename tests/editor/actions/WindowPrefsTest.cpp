/*
 * Checks the actions behind the window's own controls. Height, language and theme each change the
 * running state and keep the choice in a small text file, which the tests read back. The height
 * arithmetic is tested first without a window; the other tests open one through WindowActionsTest,
 * whose destructor closes it, empties the installed services and restores the language. The last
 * fixture goes through those services to the live insert of the window's own plug-in instance.
 */
#include "editor/actions/WindowPrefs.h"
#include "WindowActionsSupport.h"
#include "editor/actions/EditorActions.h"
#include "editor/actions/WindowCallbacks.h"
#include "editor/shell/KvnLookAndFeel.h"
#include "editor/shell/Theme.h"
#include "editor/shell/WindowFile.h"
#include "render/StereoInsert.h"
#include "shell/Language.h"

#include <gtest/gtest.h>

namespace kvn::test
{
namespace
{
using namespace actions;

TEST (WindowHeight, ButtonsJumpToTheRowsHeightOrStep)
{
    // A button jumps to the rows' height if that lies more than 8 away in its direction; otherwise
    // it steps by 84. So 400 goes to 484 when the rows need 405, and 505 goes to 421 when they
    // need 500.
    EXPECT_EQ (tallerHeight (400, 560), 560);
    EXPECT_EQ (tallerHeight (400, 405), 484) << "400 + 8 is not below 405";
    EXPECT_EQ (shorterHeight (600, 500), 500);
    EXPECT_EQ (shorterHeight (505, 500), 421);
    EXPECT_EQ (limitWindowHeight (116, 1080), smallestWindowHeight) << "never below what window.txt is read back with";
    EXPECT_EQ (limitWindowHeight (1500, 1080), 1000);
    EXPECT_EQ (limitWindowHeight (1500, -1), 1000) << "no display";
    // A display of only 100 does not push the height below 200.
    EXPECT_EQ (limitWindowHeight (900, 100), 200);
    // Every height the buttons can set is one the next window reads back.
    for (const int h : { limitWindowHeight (0, 1080), limitWindowHeight (5000, 1080), limitWindowHeight (150, 230) })
        EXPECT_TRUE (parseWindowSize (formatWindowSize (1040, h)).valid) << h;
}

class WindowPrefs : public WindowActionsTest
{
protected:
    void SetUp() override
    {
        openWindow (addTrackWithRegion ("Kick", 1, 0.0, 1.0));
        holdEngine();
    }

    static std::string fileText (const juce::File& file) { return file.loadFileAsString().toStdString(); }
};

TEST_F (WindowPrefs, AHeightButtonResizesWritesTheFileAndLogs)
{
    editor->setSize (1040, 400);
    // Set by hand to give the button its target: 560 is more than 8 above 400, so it jumps there.
    editor->getState().rowsHeight = 560;
    makeWindowTaller (*editor);
    EXPECT_EQ (editor->getHeight(), 560) << editor->getState().rowsHeight;
    EXPECT_EQ (editor->getWidth(), 1040);
    EXPECT_EQ (fileText (windowFile()), "1040 560");
    EXPECT_EQ (logCount ("user: window height 560"), 1u);
    EXPECT_EQ (editor->getState().userWindowHeight, 560);

    setWindowHeight (*editor, 560);
    EXPECT_EQ (logCount ("user: window height"), 1u) << "the same height writes and logs nothing";
    // The window already has the rows' height of 560, so there is nothing to jump to and it steps:
    // 560 - 84 = 476.
    makeWindowShorter (*editor);
    EXPECT_EQ (editor->getHeight(), 476);
    EXPECT_EQ (readWindowSize (windowFile()).height, 476);
}

TEST_F (WindowPrefs, TheLanguageButtonTwiceComesBackWithTheFileItHad)
{
    // The test may start in either language, so each expectation is derived from this value.
    const bool english = englishUi.load();
    // Any text that is not empty will do; it lets the test see that the switch clears the
    // signature.
    editor->getState().rowSignature = "built";
    toggleLanguage (*editor);
    EXPECT_EQ (englishUi.load(), !english);
    EXPECT_EQ (fileText (languageFilePath()), english ? "ru" : "en");
    EXPECT_TRUE (editor->getState().rowSignature.isEmpty());
    EXPECT_EQ (logCount (english ? "user: language Russian" : "user: language English"), 1u);
    toggleLanguage (*editor);
    EXPECT_EQ (englishUi.load(), english);
    EXPECT_EQ (fileText (languageFilePath()), english ? "en" : "ru");
    EXPECT_FALSE (languageFilePath().getSiblingFile ("lang.txt.tmp").exists());
}

TEST_F (WindowPrefs, AThemeButtonKeepsItsThemeInTheFileAndTheThemeInUseDoesNothing)
{
    // Through the header's own buttons, as a click reaches them.
    installEditorActions();
    // Looks through the window's direct children for the button's component ID and gives null if
    // none has it.
    const auto themeButton = [this] (int theme)
    {
        const juce::String id = theme == 0 ? componentIds::themeButton0 : theme == 1 ? componentIds::themeButton1 : componentIds::themeButton2;
        for (auto* c : editor->getChildren())
            if (c->getComponentID() == id)
                return dynamic_cast<juce::Button*> (c);
        return static_cast<juce::Button*> (nullptr);
    };
    const int before = currentTheme();
    auto* inUse = themeButton (before);
    ASSERT_NE (inUse, nullptr);
    ASSERT_TRUE (inUse->onClick);
    inUse->onClick();
    // Holds only if no theme file was there before the click, so nothing earlier in the test may
    // write one.
    EXPECT_FALSE (themeFile().exists());
    EXPECT_EQ (editor->getState().themeFadeAmount, 0.0f) << "the theme in use starts no cross-fade";

    // The next of the three themes, with 2 wrapping round to 0, so it always differs from the one
    // in use.
    const int other = (before + 1) % 3;
    themeButton (other)->onClick();
    EXPECT_EQ (currentTheme(), other);
    EXPECT_EQ (fileText (themeFile()), std::to_string (other));
    EXPECT_EQ (nightTheme(), other == 1 ? 1 : 0);
    EXPECT_EQ (editor->getState().themeFadeAmount, 1.0f);
    for (int theme = 0; theme < 3; ++theme)
        EXPECT_EQ ((bool) themeButton (theme)->getProperties()["themeOn"], theme == other) << theme;
    EXPECT_EQ (logText().find ("theme"), std::string::npos) << "no log line for a theme";
    // The theme outlives the window, and the fixture's destructor puts back only the language, so
    // the test restores it itself.
    setCurrentTheme (before);
}

} // namespace
} // namespace kvn::test

namespace kvn::test
{
namespace
{
class LiveRowSlots : public WindowActionsTest
{
protected:
    void SetUp() override
    {
        // Set before openWindow creates the plug-in instance, so that the instance can get its
        // insert from this factory.
        KorvaneProcessor::setInsertFactory (&makeStereoInsert);
        openWindow (addTrackWithRegion ("Kick", 1, 0.0, 1.0));
        holdEngine();
        installEditorActions();
    }
    // Runs before the fixture's destructor, so the window is still open when the factory is taken
    // away.
    void TearDown() override { KorvaneProcessor::setInsertFactory (nullptr); }

    // Dereferences without a check; the test first asserts that the window has an insert.
    StereoInsert& insert() { return *actions::liveInsertOf (*editor); }
};

TEST_F (LiveRowSlots, TheLiveRowsControlsReachTheWindowsOwnInsert)
{
    ASSERT_NE (actions::liveInsertOf (*editor), nullptr);
    const auto& s = EditorServices::installed();
    s.startLiveListening (*editor);
    EXPECT_TRUE (insert().listening.load());
    s.cancelLiveListening (*editor);
    EXPECT_FALSE (insert().listening.load());
    EXPECT_NE (logText().find ("live insert: listening cancelled, heard audio discarded, previous result kept"), std::string::npos);

    // The service speaks of processing and the insert of bypass, so false here must arrive as true
    // there.
    s.setLiveProcessing (*editor, false);
    EXPECT_TRUE (insert().bypass.load());
    s.toggleLiveProcessing (*editor);
    EXPECT_FALSE (insert().bypass.load());
    s.setLiveManualDelay (*editor, 2.5f);
    EXPECT_FLOAT_EQ (insert().manualTrim.load(), 2.5f);

    TrackSettings band;
    // A limit above 100 gives the upper edge of 20000 Hz, while the lower edge is passed on as it
    // is.
    band.spectralLimit = 150;
    band.lowerEdgeHz = 80.0f;
    s.setLiveSpectralBand (*editor, band);
    EXPECT_DOUBLE_EQ (insert().lowerEdgeHz, 80.0);
    EXPECT_DOUBLE_EQ (insert().upperEdgeHz, 20000.0);
}

} // namespace
} // namespace kvn::test
