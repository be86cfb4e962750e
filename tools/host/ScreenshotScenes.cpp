#include "ScreenshotScenes.h"

#include "AnalyseCommand.h"

#include "ara/DocumentController.h"
#include "editor/rows/TrackRow.h"
#include "editor/shell/KorvaneEditor.h"
#include "editor/shell/Theme.h"
#include "editor/shell/TrackFacts.h"
#include "platform/ara/host/AraHost.h"
#include "shell/KorvaneProcessor.h"
#include "shell/Language.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace kvn::tools
{
namespace
{
/** Menu ids of the track menu the scenes pick (the row's menu callback runs them). */
constexpr int recalcTrackItem = 505, liveAgainItem = 523, stopItem = 525;

/** The user's pointer: events go in through the window's peer, where the
    windowing system's own events enter, so the framework does the hit
    tests, enter and exit, click counting and modifier keys as for a real
    mouse; the system pointer is moved to the same place first. */
class Pointer
{
public:
    Pointer (juce::Component& w, ara::host::AraHost& h)
        : window (w)
        , host (h)
    {
    }

    void moveTo (juce::Component& c, juce::Point<int> local, juce::ModifierKeys keys = {})
    {
        at = c.localPointToGlobal (local).toFloat();
        juce::Desktop::setMousePosition (at.roundToInt());
        pump (40);
        send (keys);
    }

    void click (juce::Component& c, juce::Point<int> local, juce::ModifierKeys keys = {}, bool right = false)
    {
        moveTo (c, local, keys);
        press (keys, right);
    }

    void doubleClick (juce::Component& c, juce::Point<int> local)
    {
        moveTo (c, local);
        press ({}, false);
        pump (30);
        press ({}, false);
    }

    /** Takes the pointer off the window (bottom right of the screen). */
    void leave()
    {
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        {
            at = (display->totalArea.getBottomRight() - juce::Point<int> (1, 1)).toFloat();
            juce::Desktop::setMousePosition (at.roundToInt());
            send ({});
        }
        juce::ModifierKeys::currentModifiers = {};
        pump (40);
    }

private:
    void press (juce::ModifierKeys keys, bool right)
    {
        const auto button = right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        send (keys.withFlags (button));
        pump (20);
        send (keys);
        pump (20);
    }

    void send (juce::ModifierKeys mods)
    {
        auto* peer = window.getPeer();
        if (peer == nullptr)
            return;
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (at), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }

    void pump (int ms) { host.runMessageLoop (ms, false); }

    juce::Component& window;
    ara::host::AraHost& host;
    juce::Point<float> at;
};

/** The picture holds more than one colour (a window that painted nothing is one flat colour). */
bool hasContent (const juce::Image& image)
{
    if (!image.isValid())
        return false;
    const auto first = image.getPixelAt (0, 0);
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            if (image.getPixelAt (x, y) != first)
                return true;
    return false;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

/** The shown button of the parent with the text, in the interface language. */
juce::TextButton* findButton (juce::Component& parent, const char* russianText)
{
    const auto text = translate (russianText);
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->isVisible() && button->getButtonText() == text)
            return button;
    return nullptr;
}

/** The window's track rows in list order. */
std::vector<TrackRow*> trackRowsOf (KorvaneEditor& editor)
{
    std::vector<TrackRow*> found;
    for (int i = 0; i < editor.getNumRows(); ++i)
        if (auto* row = dynamic_cast<TrackRow*> (editor.getRow (i)))
            found.push_back (row);
    return found;
}

/** The first visible sub-row of the given view type that follows the track row. */
template <typename View>
View* subRowOf (KorvaneEditor& editor, const juce::Component* trackRow, int subKind = -1)
{
    bool after = false;
    for (int i = 0; i < editor.getNumRows(); ++i)
    {
        auto* row = editor.getRow (i);
        if (row == trackRow)
            after = true;
        else if (after && dynamic_cast<TrackRowView*> (row) != nullptr)
            return nullptr;
        else if (auto* view = dynamic_cast<View*> (row); after && view != nullptr && row->isVisible())
        {
            if constexpr (std::is_same_v<View, SpecRowView>)
                if (subKind >= 0 && view->subKind != subKind)
                    continue;
            return view;
        }
    }
    return nullptr;
}

class Scenes
{
public:
    Scenes (ara::host::AraHost& h, KorvaneEditor& e, const juce::File& f, std::ostream& o, std::ostream& er)
        : host (h)
        , editor (e)
        , folder (f)
        , out (o)
        , err (er)
        , pointer (e, h)
    {
    }

    int written = 0;
    bool failed = false;

    void run()
    {
        auto& engine = editor.getDocumentController()->engine;
        pointer.leave();
        settle (600);

        header();
        themes();
        shoot ("rows-idle");
        rows();
        folderRow();
        spectrum();
        strip (engine);
        live (engine);
        testBanner();
        settle (300);
    }

    /** The window of an instance the host never bound to ARA: only the notice
        and the header. Runs after the scenes' own window is gone. */
    void withoutAra()
    {
        KorvaneProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> plain (processor.createEditor());
        if (plain == nullptr)
            return note ("no-ara", "the processor opened no window");
        plain->addToDesktop (0);
        plain->setVisible (true);
        host.runMessageLoop (600);
        write ("no-ara", plain->createComponentSnapshot (plain->getLocalBounds(), true, 1.0f), false);
        plain->removeFromDesktop();
    }

private:
    void settle (int ms) { host.runMessageLoop (ms); }

    /** Writes the picture; windowShown: the scenes' window still lives, and its strip and selection are told. */
    void write (const juce::String& name, const juce::Image& image, bool windowShown = true)
    {
        const auto file = folder.getChildFile ("scene-" + name + ".png");
        if (!hasContent (image))
        {
            err << "the picture of " << name << " is blank\n";
            failed = true;
            return;
        }
        if (!writePng (image, file))
        {
            err << "cannot write " << file.getFullPathName() << "\n";
            failed = true;
            return;
        }
        out << file.getFullPathName() << " (" << image.getWidth() << "x" << image.getHeight();
        if (windowShown)
            out << ", strip kind " << editor.getState().strip.kind << ", " << (int) editor.getState().selectedTracks.size() << " selected";
        out << ")\n";
        ++written;
    }

    void shoot (const juce::String& name) { write (name, editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f)); }

    /** The component as the window shows it, cut from a picture of the whole window. */
    void shootPart (const juce::String& name, juce::Component& part)
    {
        const auto window = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto area = editor.getLocalArea (&part, part.getLocalBounds()).expanded (4).getIntersection (editor.getLocalBounds());
        if (area.isEmpty())
            return note (name, "the part is outside the window");
        write (name, window.getClippedImage (area).createCopy());
    }

    void note (const juce::String& name, const juce::String& why) { out << "scene " << name << " left out: " << why << "\n"; }

    /** Moves the list's scroll bar, as the user drags it, until the component lies inside the viewport. */
    void scrollTo (juce::Component& part)
    {
        juce::Viewport* viewport = nullptr;
        for (auto* child : editor.getChildren())
            if ((viewport = dynamic_cast<juce::Viewport*> (child)) != nullptr)
                break;
        if (viewport == nullptr || viewport->getViewedComponent() == nullptr)
            return;
        const auto area = viewport->getViewedComponent()->getLocalArea (&part, part.getLocalBounds());
        const int top = std::max (0, area.getY() - 8);
        viewport->getVerticalScrollBar().setCurrentRangeStart (top);
        settle (200);
    }

    void header()
    {
        int top = editor.getHeight();
        for (auto* child : editor.getChildren())
            if (dynamic_cast<juce::Viewport*> (child) != nullptr && child->isVisible())
                top = child->getY();
        write ("header", editor.createComponentSnapshot ({ 0, 0, editor.getWidth(), top }, true, 1.0f));
    }

    void themes()
    {
        static const char* const names[] = { "Облака", "Ночь", "Воздух" };
        static const char* const files[] = { "clouds", "night", "air" };
        // The theme in force is chosen last, so that the theme file ends as it began.
        const int before = currentTheme();
        std::vector<int> order;
        for (int theme = 0; theme < 3; ++theme)
            if (theme != before)
                order.push_back (theme);
        order.push_back (std::clamp (before, 0, 2));
        for (int theme : order)
        {
            auto* button = findButton (editor, names[theme]);
            if (button == nullptr)
            {
                note (juce::String ("theme-") + files[theme], "no theme button");
                continue;
            }
            pointer.click (*button, button->getLocalBounds().getCentre());
            pointer.leave();
            // The cross-fade from the old picture runs 27 ticks.
            settle (900);
            shoot (juce::String ("theme-") + files[theme]);
        }
    }

    TrackRow* firstRow (const std::function<bool (const TrackRow&)>& wanted)
    {
        for (auto* row : trackRowsOf (editor))
            if (row->isVisible() && row->getHeight() > 0 && wanted (*row))
                return row;
        return nullptr;
    }

    void rows()
    {
        auto* reference = firstRow ([] (const TrackRow& r) { return isReference (r.track); });
        auto* follower = firstRow ([] (const TrackRow& r) { return hasAlignment (r.track) && !isReference (r.track); });
        if (follower == nullptr)
            follower = firstRow ([] (const TrackRow&) { return true; });
        if (follower == nullptr)
            return note ("rows", "the window shows no track row");

        scrollTo (*follower);
        shootPart ("row-idle", *follower);
        const juce::Point<int> body (follower->nameColumnX + 40, follower->getHeight() / 2);
        pointer.moveTo (*follower, body);
        settle (400);
        shootPart ("row-hovered", *follower);
        // Over the left edge zone the row lights the edge it would switch.
        pointer.moveTo (*follower, { 8, follower->getHeight() / 2 });
        settle (400);
        shootPart ("row-edge-hovered", *follower);
        pointer.moveTo (*follower, body);

        // A click on the body selects on release; the pointer then leaves.
        pointer.click (*follower, body);
        pointer.leave();
        settle (500);
        shootPart ("row-selected", *follower);
        shoot ("rows-selected");
        // Escape clears the selection again, as the window's key rule says.
        editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        settle (300);

        if (reference != nullptr)
        {
            scrollTo (*reference);
            settle (300);
            shootPart ("row-reference", *reference);
        }
        else
            note ("row-reference", "no track is a group's reference in this document");

        // A left press and release in the row's left edge zone switches its processing off.
        scrollTo (*follower);
        pointer.click (*follower, { 8, follower->getHeight() / 2 });
        pointer.leave();
        settle (900);
        if (auto* again = firstRow ([key = follower->trackKey] (const TrackRow& r) { return r.trackKey == key; }))
        {
            shootPart ("row-bypassed", *again);
            shoot ("rows-bypassed");
            pointer.click (*again, { 8, again->getHeight() / 2 });
            pointer.leave();
        }
        waitForAnalysis (host, editor.getDocumentController()->engine, err);
        settle (900);

        if (auto* strip = subRowOf<ObjectStripView> (editor, firstRow ([] (const TrackRow& r) { return !r.track.rows.empty(); })))
        {
            scrollTo (*strip);
            shootPart ("object-strip", *strip);
            // A click on an object chooses it for the graphs and the wheel.
            pointer.click (*strip, { strip->getWidth() / 3, strip->getHeight() / 2 });
            pointer.leave();
            settle (500);
            shootPart ("object-strip-clicked", *strip);
        }
        else
            note ("object-strip", "no open object strip");
    }

    void folderRow()
    {
        GroupFolderRowView* folderRow = nullptr;
        for (auto* row : trackRowsOf (editor))
            if (inGroup (row->track))
                if (auto* f = editor.getFolderRow (groupOf (row->track)); f != nullptr && f->isVisible() && f->getHeight() > 0)
                {
                    folderRow = f;
                    break;
                }
        if (folderRow == nullptr)
            return note ("folder-row", "no group has a folder row");
        scrollTo (*folderRow);
        settle (200);
        shootPart ("folder-row", *folderRow);

        // A double click on the name opens the in-place rename.
        pointer.doubleClick (*folderRow, { 60, folderRow->getHeight() / 2 });
        settle (400);
        juce::TextEditor* field = nullptr;
        for (auto* child : folderRow->getChildren())
            if ((field = dynamic_cast<juce::TextEditor*> (child)) != nullptr)
                break;
        if (field == nullptr)
            return note ("folder-rename", "the double click opened no rename field");
        field->selectAll();
        field->insertTextAtCaret ("Drums");
        settle (200);
        shootPart ("folder-rename", *folderRow);
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pointer.leave();
        settle (900);
        shootPart ("folder-renamed", *folderRow);
    }

    /** The track plays through a phase correction its graph draws. */
    static bool corrected (const TrackState& t)
    {
        return !t.settings.spectrumOff
               && std::any_of (t.rows.begin(), t.rows.end(), [] (const ObjectRow& o) { return o.phaseState0 == 1 && o.curveShown0; });
    }

    void spectrum()
    {
        int shown = 0;
        TrackRow* switchable = nullptr;
        bool correctedShown = false;
        for (auto* row : trackRowsOf (editor))
            if (auto* spec = subRowOf<SpecRowView> (editor, row, 0); spec != nullptr && spec->getHeight() > 0)
            {
                scrollTo (*spec);
                settle (300);
                shootPart ("spectrum-" + juce::File::createLegalFileName (row->track.name), *spec);
                ++shown;
                if (!correctedShown && corrected (row->track))
                {
                    shootPart ("spectrum-corrected", *spec);
                    correctedShown = true;
                    switchable = row->rainbowButton.isVisible() ? row : switchable;
                }
                if (switchable == nullptr && !row->track.settings.spectrumOff && row->rainbowButton.isVisible())
                    switchable = row;
            }
        if (!correctedShown)
            note ("spectrum-corrected", "no track of this document plays through a phase correction");
        if (shown == 0)
            return note ("spectrum", "no spectrum row is open");
        if (switchable == nullptr)
            return note ("spectrum-off", "no track shows a spectrum switch");

        // The track's rainbow switch turns its correction off; the graph pales over 0.7 s.
        scrollTo (*switchable);
        auto& button = switchable->rainbowButton;
        pointer.click (button, button.getLocalBounds().getCentre());
        pointer.leave();
        settle (1200);
        const auto key = switchable->trackKey;
        if (auto* row = firstRow ([key] (const TrackRow& r) { return r.trackKey == key; }))
            if (auto* spec = subRowOf<SpecRowView> (editor, row, 0))
            {
                scrollTo (*spec);
                settle (200);
                shootPart ("spectrum-off", *spec);
                shoot ("spectrum-off-window");
                scrollTo (*row);
                pointer.click (row->rainbowButton, row->rainbowButton.getLocalBounds().getCentre());
                pointer.leave();
            }
        waitForAnalysis (host, editor.getDocumentController()->engine, err);
        settle (900);
    }

    void strip (AlignmentEngine& engine)
    {
        // A right click on the row's recalculate icon recalculates everything; the strip shows the pass while it runs.
        auto* row = firstRow ([] (const TrackRow& r) { return r.recalcIcon.isVisible(); });
        if (row == nullptr)
            return note ("strip-analysis", "no recalculate icon");
        scrollTo (*row);
        pointer.click (row->recalcIcon, row->recalcIcon.getLocalBounds().getCentre(), {}, true);
        pointer.leave();
        bool running = false;
        for (int i = 0; i < 200 && !running; ++i)
        {
            settle (20);
            running = editor.getState().strip.kind == 2;
        }
        if (!running)
            return note ("strip-analysis", "the pass ended before the strip showed it");
        shoot ("strip-analysis");

        // "Cancel" on the strip stops it; the strip says so for four seconds.
        if (auto* cancel = findButton (editor, "Отменить"); cancel != nullptr && cancel->isVisible())
        {
            pointer.click (*cancel, cancel->getLocalBounds().getCentre());
            pointer.leave();
            bool stopped = false;
            for (int i = 0; i < 100 && !stopped; ++i)
            {
                settle (20);
                stopped = editor.getState().strip.kind == 5;
            }
            if (stopped)
                shoot ("strip-stopped");
            else
                note ("strip-stopped", "the strip did not report the stop");
        }
        else
            note ("strip-stopped", "the strip showed no cancel link");
        waitForAnalysis (host, engine, err);
        settle (4500);
        // A full pass again, so that the scenes after it see the settled result.
        if (auto* again = firstRow ([] (const TrackRow& r) { return r.recalcIcon.isVisible(); }))
            if (again->onMenuItem)
                again->onMenuItem (recalcTrackItem);
        waitForAnalysis (host, engine, err);
        settle (900);
    }

    void live (AlignmentEngine& engine)
    {
        // Live listening on a follower through the track menu's item.
        auto* row = firstRow ([] (const TrackRow& r) { return hasAlignment (r.track) && !isReference (r.track); });
        if (row == nullptr || !row->onMenuItem)
            return note ("row-live", "no track that can listen live");
        const auto key = row->trackKey;
        row->onMenuItem (liveAgainItem);
        host.prepare ({});
        host.play();
        host.runBlocksAsync (200);
        settle (1200);
        host.waitForBlocks();
        if (auto* shown = firstRow ([key] (const TrackRow& r) { return r.trackKey == key; }); shown != nullptr && isLive (shown->track))
        {
            scrollTo (*shown);
            settle (200);
            shootPart ("row-live", *shown);
            shoot ("strip-live");
            if (shown->onMenuItem)
                shown->onMenuItem (stopItem);
        }
        else
            note ("row-live", "the track did not start listening");
        host.stop();
        host.release();
        waitForAnalysis (host, engine, err);
        settle (900);
    }

    void testBanner()
    {
        // Shift and a click in the header left of the middle switch the output test mode.
        pointer.click (editor, { 300, 40 }, juce::ModifierKeys::shiftModifier);
        pointer.leave();
        settle (300);
        shoot ("test-banner");
        pointer.click (editor, { 300, 40 }, juce::ModifierKeys::shiftModifier);
        pointer.leave();
    }

    ara::host::AraHost& host;
    KorvaneEditor& editor;
    juce::File folder;
    std::ostream& out;
    std::ostream& err;
    Pointer pointer;
};
} // namespace

int writeScreenshotScenes (ara::host::AraHost& host, int windowInstance, const juce::File& folder, std::ostream& out, std::ostream& err)
{
    std::unique_ptr<juce::AudioProcessorEditor> window (host.getInstance (windowInstance).createEditor());
    auto* editor = dynamic_cast<KorvaneEditor*> (window.get());
    if (editor == nullptr || editor->getDocumentController() == nullptr)
    {
        err << "the plug-in opened no window with its document\n";
        return -1;
    }
    editor->addToDesktop (0);
    editor->setVisible (true);
    host.runMessageLoop (900);

    Scenes scenes (host, *editor, folder, out, err);
    scenes.run();
    editor->removeFromDesktop();
    window.reset();
    scenes.withoutAra();
    return scenes.failed ? -1 : scenes.written;
}

} // namespace kvn::tools
