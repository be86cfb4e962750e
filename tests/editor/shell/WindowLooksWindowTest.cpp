// The real window's painting, mouse and keys on the host simulation's
// documents. Needs a display: ctest runs these under xvfb-run.

#include "editor/shell/KorvaneEditor.h"

#include "ara/ControllerTestSupport.h"
#include "editor/shell/BareDisplay.h"
#include "editor/shell/KvnLookAndFeel.h"
#include "editor/shell/Theme.h"
#include "shell/KorvaneProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace kvn
{
namespace
{

// The lambda runs while this translation unit's globals are initialised, ahead of the test bodies
// that open a window. The bool exists just to give that call a place to run; nothing reads it,
// hence maybe_unused.
[[maybe_unused]] const bool bareDisplayReady = []
{
    prepareBareDisplay();
    return true;
}();

// Fixture for tests that open a real editor window. The theme, the installed services and the
// editor factory outlive a single test, so the constructor notes the theme and the destructor puts
// it back and empties the services.
class EditorWindowLooks : public test::ControllerTest
{
protected:
    // Without a display the early return leaves previousTheme at its default of 0, and the
    // destructor then sets theme 0.
    EditorWindowLooks()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;
        KorvaneProcessor::setEditorFactory (&makeKorvaneEditor);
        previousTheme = currentTheme();
    }
    // Tests install lambdas that capture their locals by reference. Those locals are gone once the
    // test body ends, so the services must be emptied here or a later window could call into dead
    // stack memory.
    ~EditorWindowLooks() override
    {
        EditorServices::installed() = {};
        setCurrentTheme (previousTheme);
    }

    // Skipping in SetUp keeps the test body from running at all, so no test has to check for the
    // display itself.
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (ctest runs these under xvfb-run)";
    }

    // Builds the least a window needs: one track with a region from 0 to 2, and a plug-in instance
    // in the editor-view role tied to that track. The caller owns the editor and must drop it
    // before the host goes. The result is null if createEditor yields another type, so tests
    // assert on it first.
    std::unique_ptr<KorvaneEditor> openOnTrack()
    {
        const auto track = host.addTrack ("Kick");
        addRegion (addSource ("Kick.wav"), track, 0.0, 2.0);
        const auto instance = host.addInstance (std::make_unique<KorvaneProcessor>(), ara::kARAEditorViewRole, track);
        return std::unique_ptr<KorvaneEditor> (dynamic_cast<KorvaneEditor*> (host.getInstance (instance).createEditor()));
    }

    // Looks through direct children and compares IDs by content; a component nested deeper is not
    // found and gives nullptr.
    static juce::Component* child (KorvaneEditor& editor, const char* id)
    {
        for (auto* c : editor.getChildren())
            if (c->getComponentID() == id)
                return c;
        return nullptr;
    }

    // Hands a single press straight to mouseDown, in the editor's own coordinates, with no release
    // after it. The modifiers travel in the event, so a shift given here does not depend on the
    // keyboard's live state.
    static void click (KorvaneEditor& editor, juce::Point<float> at, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &editor,
                                  &editor, now, at, now, 1, false);
        editor.mouseDown (e);
    }

    static juce::Image snapshot (KorvaneEditor& editor) { return editor.createComponentSnapshot (editor.getLocalBounds()); }

    int previousTheme = 0;
};

// The themes are visited as 1, 2, 0, so no theme follows itself within the loop and each later
// press is a real change of picture.
TEST_F (EditorWindowLooks, EachThemeButtonRepaintsTheWindowAfterACrossFade)
{
    auto editor = openOnTrack();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (&editor->getLookAndFeel(), &sharedLookAndFeel());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &sharedLookAndFeel());

    std::array<juce::Colour, 3> header;
    for (int theme : { 1, 2, 0 })
    {
        auto* button = dynamic_cast<juce::Button*> (child (*editor, theme == 0   ? componentIds::themeButton0
                                                                    : theme == 1 ? componentIds::themeButton1
                                                                                 : componentIds::themeButton2));
        ASSERT_NE (button, nullptr);
        const auto before = snapshot (*editor);
        // onClick is called as a plain function, so its effects can be checked on the next line
        // without waiting for a message loop.
        button->onClick();
        EXPECT_EQ (currentTheme(), theme);
        EXPECT_TRUE ((bool) button->getProperties()["themeOn"]);
        EXPECT_FLOAT_EQ (editor->getState().themeFadeAmount, 1.0f);
        const auto fading = snapshot (*editor);
        EXPECT_NEAR (fading.getPixelAt (700, 60).getBrightness(), before.getPixelAt (700, 60).getBrightness(), 0.02f)
            << "the old picture first covers the new theme";
        // These ticks must bring the fade from 1 to exactly 0. A remainder would mix the old
        // picture into the header sample taken next and blur the comparison between themes.
        for (int i = 0; i < 27; ++i)
            editor->refreshTick();
        EXPECT_FLOAT_EQ (editor->getState().themeFadeAmount, 0.0f);
        header[(size_t) theme] = snapshot (*editor).getPixelAt (700, 60);
        auto* tab = child (*editor, componentIds::bypassTab);
        ASSERT_NE (tab, nullptr);
        EXPECT_EQ ((juce::int64) tab->getProperties()["tabcol"], (juce::int64) themeTabColours[(size_t) theme]);
    }
    // Inequality does not carry over from pair to pair, so all three pairs are compared: 0 and 2
    // could match while both differ from 1.
    EXPECT_NE (header[0], header[1]);
    EXPECT_NE (header[1], header[2]);
    EXPECT_NE (header[0], header[2]);
}

TEST_F (EditorWindowLooks, TheWordmarkRipplesAndAShiftClickShowsTheTestBannerUntilTheWindowCloses)
{
    auto editor = openOnTrack();
    ASSERT_NE (editor, nullptr);
    auto* document = editor->getDocumentController();
    ASSERT_NE (document, nullptr);

    click (*editor, { 500.0f, 79.0f }, {});
    EXPECT_FLOAT_EQ (editor->getState().logoAnimation, 1.0f);
    click (*editor, { 520.0f, 10.0f }, {});
    editor->refreshTick();
    EXPECT_LT (editor->getState().logoAnimation, 1.0f) << "a click right of the header's left part starts nothing";

    const auto* tab = child (*editor, componentIds::bypassTab);
    ASSERT_NE (tab, nullptr);
    // The search area starts at x 204, the banner's leftmost position, and is one banner high. The
    // pill is held to end at y 90, so for a tab ending at 64 it spans 66 to 90 while this area
    // spans 70 to 94; 20 shared rows are plenty for the count.
    const auto below = juce::Rectangle<int> (204, tab->getBottom() + 6, editor->getWidth() - 240, 24);
    // Takes a fresh snapshot on each call and counts strongly red pixels. The limits on green and
    // blue keep white text and pale picture areas out of the count.
    const auto redBelowTab = [&]
    {
        const auto image = snapshot (*editor);
        int n = 0;
        for (int y = below.getY(); y < below.getBottom(); ++y)
            for (int x = below.getX(); x < below.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += c.getRed() > 160 && c.getGreen() < 90 && c.getBlue() < 90 ? 1 : 0;
            }
        return n;
    };
    // The zero baseline shows that the theme's own picture has no such red here, so the later
    // count comes from the banner.
    EXPECT_EQ (redBelowTab(), 0);
    click (*editor, { 40.0f, 30.0f }, juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (document->getOutputTestMode());
    EXPECT_GT (redBelowTab(), 1000) << "the banner under the bypass tab";
    EXPECT_EQ (logCount ("TEST MODE gesture: shift-click received, eventShift 1"), 1u) << logText();

    // The document is read after its window is destroyed, so the pointer must belong to something
    // that outlives the editor.
    editor.reset();
    EXPECT_FALSE (document->getOutputTestMode()) << "the document's last window switched it off";
}

TEST_F (EditorWindowLooks, CtrlZAndCtrlYReachTheUndoAction)
{
    std::vector<bool> calls;
    EditorServices::installed().undoRedo = [&] (KorvaneEditor&, bool redo)
    {
        calls.push_back (redo);
        return redo;
    };
    auto editor = openOnTrack();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (editor->getState().fullRefreshDue) << "nothing was restored";
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('Y', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (editor->getState().fullRefreshDue);
    EXPECT_TRUE (editor->getState().rowSignature.isEmpty());
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    // The three recorded calls are Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z, in that order.
    EXPECT_EQ (calls, (std::vector<bool>{ false, true, true }));
    // A false result leaves the key to whoever else may want it; the call list above has already
    // been compared.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0)));
}

TEST_F (EditorWindowLooks, CommandButtonsComeFromTheInstalledFactoryAndTheBypassTabLatchesToTheFlag)
{
    // A type of its own lets dynamic_cast prove that a button came from the installed factory, and
    // the field keeps the argument it was made with.
    struct Made : juce::TextButton
    {
        bool fades = false;
    };
    std::map<juce::Button*, float> latches;
    auto& services = EditorServices::installed();
    // The services must be in place before openOnTrack, because the buttons are made while the
    // window is built.
    services.makeGlassButton = [] (bool fades) -> std::unique_ptr<juce::TextButton>
    {
        auto b = std::make_unique<Made>();
        b->fades = fades;
        return b;
    };
    services.latchGlassButton = [&] (juce::Button& b, float target) { latches[&b] = target; };
    services.toggleGlobalBypass = [] (KorvaneEditor& e)
    { e.getDocumentController()->engine.globalBypass.store (!e.getDocumentController()->engine.globalBypass.load()); };
    auto editor = openOnTrack();
    ASSERT_NE (editor, nullptr);

    for (const char* id :
         { componentIds::themeButton0, componentIds::themeButton1, componentIds::themeButton2, componentIds::recalcButton })
    {
        auto* made = dynamic_cast<Made*> (child (*editor, id));
        ASSERT_NE (made, nullptr) << id;
        EXPECT_FALSE (made->fades) << id;
    }
    // The child is used here without a null check because the loop above has already asserted that
    // all three theme buttons exist.
    EXPECT_TRUE ((bool) child (*editor, currentTheme() == 0   ? componentIds::themeButton0
                                        : currentTheme() == 1 ? componentIds::themeButton1
                                                              : componentIds::themeButton2)
                     ->getProperties()["themeOn"]);

    auto* tab = dynamic_cast<Made*> (child (*editor, componentIds::bypassTab));
    ASSERT_NE (tab, nullptr);
    // The count is checked before the value because operator[] on a map inserts 0 for a missing
    // key, which would look like a tab latched to 0.
    ASSERT_EQ (latches.count (tab), 1u);
    EXPECT_EQ (latches[tab], 0.0f);
    tab->onClick();
    EXPECT_EQ (latches[tab], 1.0f) << "bypass on: the tab is pressed in";
    tab->onClick();
    EXPECT_EQ (latches[tab], 0.0f);
}

TEST_F (EditorWindowLooks, ClearingTheSelectionRefreshesTheGroupButtonThroughItsFade)
{
    int clears = 0;
    std::vector<bool> fades;
    auto& services = EditorServices::installed();
    services.clearSelection = [&] (KorvaneEditor& e)
    {
        ++clears;
        e.getState().selectedTracks.clear();
        e.resized();
    };
    services.fadeGlassButton = [&] (juce::Button&, bool visible) { fades.push_back (visible); };
    auto editor = openOnTrack();
    ASSERT_NE (editor, nullptr);
    ASSERT_FALSE (fades.empty()) << "the layout places the Group button through its fade";
    EXPECT_FALSE (fades.back());

    // The selection just has to be non-empty, so an invented address will do. It serves as an
    // identity and must not be dereferenced.
    const auto someTrack = reinterpret_cast<const ara::ARARegionSequence*> (std::uintptr_t (0x10));
    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    editor->getState().selectedTracks = { someTrack };
    // Emptied so that any fade found after the key press was caused by it and not by opening the
    // window.
    fades.clear();
    EXPECT_TRUE (editor->keyPressed (escape));
    EXPECT_EQ (clears, 1);
    EXPECT_FALSE (fades.empty());
    EXPECT_FALSE (editor->keyPressed (escape)) << "nothing selected: the key is not the window's";

    editor->getState().selectedTracks = { someTrack };
    click (*editor, { 500.0f, 300.0f }, {});
    // Two clears in total also proves that the second Escape, with nothing selected, did not call
    // the service.
    EXPECT_EQ (clears, 2) << "a press on the empty list";
    click (*editor, { 500.0f, 300.0f }, {});
    EXPECT_EQ (clears, 2) << "nothing left to clear";
}

} // namespace
} // namespace kvn
