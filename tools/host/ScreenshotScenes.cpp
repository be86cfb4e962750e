#include "ScreenshotScenes.h"

#include "AnalyseCommand.h"

#include "ara/DocumentController.h"
#include "dsp/DelayCurve.h"
#include "editor/rows/GroupFolderRow.h"
#include "editor/rows/SpecRow.h"
#include "editor/rows/TrackRow.h"
#include "editor/shell/KorvaneEditor.h"
#include "editor/shell/Theme.h"
#include "editor/shell/TrackFacts.h"
#include "editor/texts/RowDisplayHelpers.h"
#include "engine/grouping/ObjectOrder.h"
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
constexpr int recalcTrackItem = 505, recalcFullItem = 507, liveAgainItem = 523, stopItem = 525, noGroupItem = 551;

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

/** The shown button (or text link) of the parent with the text, in the interface language. */
juce::Button* findButton (juce::Component& parent, const char* russianText)
{
    const auto text = translate (russianText);
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->isVisible() && button->getButtonText() == text)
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
        graphStates (engine);
        strip (engine);
        live (engine);
        testBanner();
        settle (300);
    }

    /** A second window of the same document (the plug-in's window opened on
        the instance of another track) beside the first, both with their rows
        open, while the host plays: the stereo track is taken out of its
        group through its menu ("Без группы"), so that its own S shows, and
        its S clicked in the first window; it lights in both windows, and its
        level meter shows the level in both. (The meters show each track's
        level before the solo's mute, so the muted tracks' meters move too.) */
    void twoWindows (int secondInstance)
    {
        if (secondInstance < 0)
            return note ("two-windows", "the host gave no second instance");
        auto& engine = editor.getDocumentController()->engine;
        // A track outside every group whose S shows: the stereo track, moved out of its group.
        const auto stereoRow = [this] { return firstRow ([] (const TrackRow& r) { return isStereoTrack (r.track); }); };
        auto* stereo = stereoRow();
        if (stereo == nullptr || !stereo->onMenuItem)
            return note ("two-windows", "no stereo track to solo");
        const auto key = stereo->trackKey;
        if (!stereo->soloButton.isVisible())
        {
            stereo->onMenuItem (noGroupItem);
            waitForAnalysis (host, engine, err);
            settleUntil (
                [&]
                {
                    const auto* row = rowOf (key);
                    return row != nullptr && row->soloButton.isVisible();
                },
                10000);
        }
        std::unique_ptr<juce::AudioProcessorEditor> window (host.getInstance (secondInstance).createEditor());
        auto* second = dynamic_cast<KorvaneEditor*> (window.get());
        if (second == nullptr || second->getDocumentController() != editor.getDocumentController())
            return note ("two-windows", "the second instance opened no window of the document");
        second->addToDesktop (0);
        second->setTopLeftPosition (editor.getRight() + 8, editor.getY());
        second->setVisible (true);
        settle (900);
        // A group the second window shows closed is opened as the user opens it: a click on its folder row.
        for (auto* row : trackRowsOf (*second))
            if (inGroup (row->track))
                if (auto* f = second->getFolderRow (groupOf (row->track)); f != nullptr && f->isVisible() && !f->expanded)
                {
                    Pointer (*second, host).click (*f, { f->getWidth() / 2, f->getHeight() / 2 });
                    Pointer (*second, host).leave();
                    settle (900);
                    break;
                }

        // The first window's user scrolls to the stereo track; the second
        // window's user to the same track, with the track row above it (one
        // the solo will mute) in view too.
        if (auto* row = rowOf (key))
            scrollTo (*row);
        // (A scroll runs the message loop, which may make the rows anew: each
        // step looks the rows up again.)
        const auto rowAboveInSecond = [second, key]() -> TrackRow*
        {
            TrackRow* above = nullptr;
            for (auto* row : trackRowsOf (*second))
            {
                if (row->trackKey == key)
                    return above;
                above = row;
            }
            return nullptr;
        };
        // Until both are in view: a slow machine may lay the second window's
        // rows out again (its fit, a refresh) after a scroll.
        const auto bringIntoView = [&]
        {
            settleUntil (
                [&]
                {
                    auto* above = rowAboveInSecond();
                    TrackRow* soloed = nullptr;
                    for (auto* row : trackRowsOf (*second))
                        if (row->trackKey == key)
                            soloed = row;
                    if (soloed == nullptr)
                        return true;
                    if (inViewport (*second, *soloed) && (above == nullptr || inViewport (*second, *above)))
                        return true;
                    scrollTo (above != nullptr ? *above : *soloed, second);
                    if (!inViewport (*second, *soloed))
                        scrollTo (*soloed, second);
                    settle (300);
                    return false;
                },
                10000);
        };
        bringIntoView();
        settle (900);
        bringIntoView();
        const auto firstUnsoloed = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto otherUnsoloed = second->createComponentSnapshot (second->getLocalBounds(), true, 1.0f);

        // A click on the track's S in the first window, until the S shows the
        // wanted state (a click while the rows are still being laid out after
        // the regroup can miss).
        const auto clickSoloUntil = [this, key] (bool lit)
        {
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                auto* row = rowOf (key);
                if (row == nullptr || !row->soloButton.isVisible() || row->soloLit == lit)
                    break;
                pointer.click (row->soloButton, row->soloButton.getLocalBounds().getCentre());
                pointer.leave();
                settleUntil (
                    [&]
                    {
                        const auto* shown = rowOf (key);
                        return shown != nullptr && shown->soloLit == lit;
                    },
                    3000);
            }
            settle (600);
            const auto* row = rowOf (key);
            return row != nullptr && row->soloLit == lit;
        };
        if (!clickSoloUntil (true))
        {
            err << "two-windows: the stereo track's S did not light\n";
            failed = true;
        }
        bringIntoView();
        const auto firstAtRest = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto otherAtRest = second->createComponentSnapshot (second->getLocalBounds(), true, 1.0f);
        checkSoloShown ("first window", editor, key, firstUnsoloed, firstAtRest);
        checkSoloShown ("second window", *second, key, otherUnsoloed, otherAtRest);

        // The host plays at the pace of an audio device (the meters fall
        // back within a second of the last block), so that at the picture
        // the meters show what sounds.
        host.setRealTimePace (true);
        host.prepare ({});
        host.seekToTime (1.0);
        host.play();
        host.runBlocksAsync (260);
        settle (1600);
        const auto first = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto other = second->createComponentSnapshot (second->getLocalBounds(), true, 1.0f);
        host.waitForBlocks();
        host.stop();
        host.release();
        host.setRealTimePace (false);
        checkMeters ("first window", editor, key, firstAtRest, first);
        checkMeters ("second window", *second, key, otherAtRest, other);
        juce::Image both (juce::Image::ARGB, first.getWidth() + 8 + other.getWidth(), std::max (first.getHeight(), other.getHeight()),
                          true);
        {
            juce::Graphics g (both);
            g.drawImageAt (first, 0, 0);
            g.drawImageAt (other, first.getWidth() + 8, 0);
        }
        write ("two-windows", both);
        clickSoloUntil (false);
        second->removeFromDesktop();
    }

    /** Whether the component lies wholly inside the window's list viewport. */
    static bool inViewport (KorvaneEditor& window, juce::Component& part)
    {
        for (auto* child : window.getChildren())
            if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
                return viewport->getBounds().contains (window.getLocalArea (&part, part.getLocalBounds()));
        return false;
    }

    /** The mean of red, green and blue over an area of a component, as the picture of the window shows it. */
    static double meanBrightness (const juce::Image& picture, KorvaneEditor& window, juce::Component& part, juce::Rectangle<int> local)
    {
        const auto area = window.getLocalArea (&part, local).getIntersection (picture.getBounds());
        double sum = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = picture.getPixelAt (x, y);
                sum += (c.getRed() + c.getGreen() + c.getBlue()) / 3.0;
            }
        return area.isEmpty() ? 0.0 : sum / (area.getWidth() * area.getHeight());
    }

    /** The mean of red, green and blue over the level stripe at a track row's left edge. */
    static double stripeBrightness (const juce::Image& picture, KorvaneEditor& window, TrackRow& row)
    {
        return meanBrightness (picture, window, row, { 2, 6, 8, std::max (1, row.getHeight() - 20) });
    }

    /** The soloed track's row in the window, shown and inside the viewport; null when there is none. */
    static TrackRow* shownRowOf (KorvaneEditor& window, const ara::ARARegionSequence* key)
    {
        for (auto* row : trackRowsOf (window))
            if (row->trackKey == key && row->isVisible() && row->getHeight() > 0 && inViewport (window, *row))
                return row;
        return nullptr;
    }

    /** The soloed track's S lit in the window: its picture changed from
        the one before the click. A picture that shows otherwise fails the
        scenes. */
    void checkSoloShown (const char* which, KorvaneEditor& window, const ara::ARARegionSequence* soloedKey, const juce::Image& before,
                         const juce::Image& after)
    {
        auto* row = shownRowOf (window, soloedKey);
        if (row == nullptr || !row->soloButton.isVisible())
        {
            err << "two-windows, " << which << ": the soloed track's S is not in view\n";
            failed = true;
            return;
        }
        auto& button = row->soloButton;
        const auto area = button.getLocalBounds();
        double change = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto at = window.getLocalPoint (&button, juce::Point<int> (x, y));
                const auto a = before.getPixelAt (at.x, at.y), b = after.getPixelAt (at.x, at.y);
                change +=
                    (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()))
                    / 3.0;
            }
        change /= std::max (1, area.getWidth() * area.getHeight());
        out << "two-windows, " << which << ": the S of " << row->track.name << " changed by " << juce::String (change, 1)
            << " when it lit\n";
        if (!row->soloLit || change < 6.0)
        {
            err << "two-windows, " << which << ": the soloed track's S does not show lit\n";
            failed = true;
        }
    }

    /** The soloed track's level stripe lit in the window while the host
        plays (a picture that shows it dark fails the scenes), and how the
        stripes of the other tracks in view moved. */
    void checkMeters (const char* which, KorvaneEditor& window, const ara::ARARegionSequence* soloedKey, const juce::Image& atRest,
                      const juce::Image& playing)
    {
        int others = 0;
        for (auto* row : trackRowsOf (window))
        {
            if (!row->isVisible() || row->getHeight() <= 0 || !inViewport (window, *row))
                continue;
            const double rise = stripeBrightness (playing, window, *row) - stripeBrightness (atRest, window, *row);
            const bool isSoloed = row->trackKey == soloedKey;
            out << "two-windows, " << which << ": the meter of " << row->track.name << (isSoloed ? " (soloed)" : " (muted)") << " rose by "
                << juce::String (rise, 1) << "\n";
            if (isSoloed && rise < 20.0)
            {
                err << "two-windows, " << which << ": the meter of the soloed track is dark\n";
                failed = true;
            }
            others += isSoloed ? 0 : 1;
        }
        if (shownRowOf (window, soloedKey) == nullptr || others == 0)
        {
            err << "two-windows, " << which << ": the picture does not show the soloed track beside another\n";
            failed = true;
        }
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

    /** Runs the message loop in 20 ms steps until done() holds or boundMs
        have passed; says whether it held. The bound is generous: a loaded
        machine may take many times the usual time over a pass, a stop or an
        animation, and a scene waits for what it shows, never for a guess of
        how long that takes. */
    template <typename Done>
    bool settleUntil (Done&& done, int boundMs)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + boundMs;
        while (!done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > until)
                return false;
            settle (20);
        }
        return true;
    }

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

    /** Moves the list's scroll bar of the window (the scenes' own by
        default), as the user drags it, until the component lies inside the
        viewport. */
    void scrollTo (juce::Component& part, KorvaneEditor* window = nullptr)
    {
        juce::Viewport* viewport = nullptr;
        for (auto* child : (window != nullptr ? *window : editor).getChildren())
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

    /** The row of a track as the window shows it now: a refresh may have
        made the rows anew since the last look, so no row is kept across a
        gesture. */
    TrackRow* rowOf (const ara::ARARegionSequence* key)
    {
        return firstRow ([key] (const TrackRow& r) { return r.trackKey == key; });
    }

    void rows()
    {
        auto* reference = firstRow ([] (const TrackRow& r) { return isReference (r.track); });
        auto* follower = firstRow ([] (const TrackRow& r) { return hasAlignment (r.track) && !isReference (r.track); });
        if (follower == nullptr)
            follower = firstRow ([] (const TrackRow&) { return true; });
        if (follower == nullptr)
            return note ("rows", "the window shows no track row");
        const auto* followerKey = follower->trackKey;
        const auto* referenceKey = reference != nullptr ? reference->trackKey : nullptr;
        // Runs one step on the follower's row as it is now, if the window still shows it.
        const auto onFollower = [this, followerKey] (const std::function<void (TrackRow&)>& step)
        {
            if (auto* row = rowOf (followerKey))
                step (*row);
        };
        const auto body = [] (const TrackRow& row) { return juce::Point<int> (row.nameColumnX + 40, row.getHeight() / 2); };
        const auto edge = [] (const TrackRow& row) { return juce::Point<int> (8, row.getHeight() / 2); };

        scrollTo (*follower);
        onFollower ([&] (TrackRow& row) { shootPart ("row-idle", row); });
        onFollower ([&] (TrackRow& row) { pointer.moveTo (row, body (row)); });
        settle (400);
        onFollower ([&] (TrackRow& row) { shootPart ("row-hovered", row); });
        // Over the left edge zone the row lights the edge it would switch.
        onFollower ([&] (TrackRow& row) { pointer.moveTo (row, edge (row)); });
        settle (400);
        onFollower ([&] (TrackRow& row) { shootPart ("row-edge-hovered", row); });
        onFollower ([&] (TrackRow& row) { pointer.moveTo (row, body (row)); });

        // A click on the body selects on release; the pointer then leaves.
        onFollower ([&] (TrackRow& row) { pointer.click (row, body (row)); });
        pointer.leave();
        settle (500);
        onFollower ([&] (TrackRow& row) { shootPart ("row-selected", row); });
        shoot ("rows-selected");
        // Escape clears the selection again, as the window's key rule says.
        editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        settle (300);

        if (auto* row = referenceKey != nullptr ? rowOf (referenceKey) : nullptr)
        {
            scrollTo (*row);
            settle (300);
            if (auto* shown = rowOf (referenceKey))
                shootPart ("row-reference", *shown);
        }
        else
            note ("row-reference", "no track is a group's reference in this document");

        // A left press and release in the row's left edge zone switches its processing off.
        onFollower ([&] (TrackRow& row) { scrollTo (row); });
        onFollower ([&] (TrackRow& row) { pointer.click (row, edge (row)); });
        pointer.leave();
        settle (900);
        if (auto* again = rowOf (followerKey))
        {
            shootPart ("row-bypassed", *again);
            shoot ("rows-bypassed");
            pointer.click (*again, edge (*again));
            pointer.leave();
        }
        waitForAnalysis (host, editor.getDocumentController()->engine, err);
        settle (900);

        // The first object strip the window shows (the click above folded the
        // clicked track's objects away).
        const auto stripNow = [this]() -> ObjectStripView*
        {
            for (auto* r : trackRowsOf (editor))
                if (r->isVisible() && !r->track.rows.empty())
                    if (auto* strip = subRowOf<ObjectStripView> (editor, r))
                        return strip;
            return nullptr;
        };
        if (auto* strip = stripNow())
        {
            scrollTo (*strip);
            if ((strip = stripNow()) != nullptr)
            {
                shootPart ("object-strip", *strip);
                // A click on an object chooses it for the graphs and the wheel.
                pointer.click (*strip, { strip->getWidth() / 3, strip->getHeight() / 2 });
            }
            pointer.leave();
            settle (500);
            if (auto* clicked = stripNow())
                shootPart ("object-strip-clicked", *clicked);
        }
        else
            note ("object-strip", "no open object strip");
    }

    /** The first group's folder row as the window shows it now. */
    GroupFolderRowView* shownFolderRow()
    {
        for (auto* row : trackRowsOf (editor))
            if (inGroup (row->track))
                if (auto* f = editor.getFolderRow (groupOf (row->track)); f != nullptr && f->isVisible() && f->getHeight() > 0)
                    return f;
        return nullptr;
    }

    void folderRow()
    {
        auto* folderRow = shownFolderRow();
        if (folderRow == nullptr)
            return note ("folder-row", "no group has a folder row");
        scrollTo (*folderRow);
        settle (200);
        if ((folderRow = shownFolderRow()) == nullptr)
            return note ("folder-row", "the folder row went away");
        shootPart ("folder-row", *folderRow);

        // A double click on the name opens the in-place rename.
        pointer.doubleClick (*folderRow, { 60, folderRow->getHeight() / 2 });
        juce::Component::SafePointer<juce::TextEditor> field;
        settleUntil (
            [&]
            {
                if ((folderRow = shownFolderRow()) != nullptr)
                    for (auto* child : folderRow->getChildren())
                        if ((field = dynamic_cast<juce::TextEditor*> (child)) != nullptr)
                            return true;
                return false;
            },
            10000);
        if (field == nullptr)
            return note ("folder-rename", "the double click opened no rename field");
        field->selectAll();
        field->insertTextAtCaret ("Drums");
        settle (200);
        if ((folderRow = shownFolderRow()) != nullptr)
            shootPart ("folder-rename", *folderRow);
        if (field != nullptr)
            field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pointer.leave();
        settle (900);
        if ((folderRow = shownFolderRow()) != nullptr)
            shootPart ("folder-renamed", *folderRow);

        // A click on the body folds the group: its members' rows go and the
        // chevron turns; a second click opens it again.
        const auto foldClick = [this]
        {
            if (auto* row = shownFolderRow())
                pointer.click (*row, { row->getWidth() / 2, row->getHeight() / 2 });
            pointer.leave();
            settle (900);
        };
        bool folded = false;
        for (int i = 0; i < 3 && !folded; ++i)
        {
            foldClick();
            if (auto* row = shownFolderRow())
                folded = !row->expanded;
        }
        if (!folded)
            return note ("folder-folded", "the group did not fold");
        shoot ("folder-folded");
        // A double click on the body opens the group with every member showing everything, as it was.
        if (auto* row = shownFolderRow())
            pointer.doubleClick (*row, { row->getWidth() / 2, row->getHeight() / 2 });
        pointer.leave();
        settle (900);
    }

    /** The track plays through a phase correction its graph draws. */
    static bool corrected (const TrackState& t)
    {
        return !t.settings.spectrumOff
               && std::any_of (t.rows.begin(), t.rows.end(), [] (const ObjectRow& o) { return o.phaseState0 == 1 && o.curveShown0; });
    }

    /** The first spectrum row of a track as the window shows it now. */
    SpecRowView* spectrumOf (const ara::ARARegionSequence* key)
    {
        auto* row = rowOf (key);
        auto* spec = row != nullptr ? subRowOf<SpecRowView> (editor, row, 0) : nullptr;
        return spec != nullptr && spec->getHeight() > 0 ? spec : nullptr;
    }

    void spectrum()
    {
        std::vector<const ara::ARARegionSequence*> keys;
        for (auto* row : trackRowsOf (editor))
            keys.push_back (row->trackKey);

        int shown = 0;
        const ara::ARARegionSequence* switchable = nullptr;
        bool correctedShown = false;
        for (const auto* key : keys)
        {
            if (auto* spec = spectrumOf (key))
                scrollTo (*spec);
            settle (300);
            auto* row = rowOf (key);
            auto* spec = spectrumOf (key);
            if (row == nullptr)
                continue;
            if (spec == nullptr)
            {
                if (!isReference (row->track))
                    note ("spectrum-" + juce::File::createLegalFileName (row->track.name), "its spectrum row is closed");
                continue;
            }
            shootPart ("spectrum-" + juce::File::createLegalFileName (row->track.name), *spec);
            ++shown;
            if (!correctedShown && corrected (row->track))
            {
                shootPart ("spectrum-corrected", *spec);
                correctedShown = true;
                switchable = row->rainbowButton.isVisible() ? key : switchable;
            }
            if (switchable == nullptr && !row->track.settings.spectrumOff && row->rainbowButton.isVisible())
                switchable = key;
        }
        if (!correctedShown)
            note ("spectrum-corrected", "no track of this document plays through a phase correction");
        if (shown == 0)
            return note ("spectrum", "no spectrum row is open");
        if (switchable == nullptr)
            return note ("spectrum-off", "no track shows a spectrum switch");

        // The track's rainbow switch turns its correction off; the graph pales over 0.7 s.
        const auto clickSwitch = [this, switchable]
        {
            if (auto* row = rowOf (switchable))
                scrollTo (*row);
            if (auto* row = rowOf (switchable))
                pointer.click (row->rainbowButton, row->rainbowButton.getLocalBounds().getCentre());
            pointer.leave();
        };
        clickSwitch();
        settle (1200);
        if (auto* spec = spectrumOf (switchable))
        {
            scrollTo (*spec);
            settle (200);
            if ((spec = spectrumOf (switchable)) != nullptr)
                shootPart ("spectrum-off", *spec);
            shoot ("spectrum-off-window");
            clickSwitch();
        }
        waitForAnalysis (host, editor.getDocumentController()->engine, err);
        settle (900);
    }

    /** A graph row of the given kind, for a copy of a track, laid over the
        track's first spectrum row where the window shows it and cut from a
        picture of the window: for the states the window's own rows never
        reach with this document (a correction drawn from its band phases
        alone, and the delay over time, which the window's two spectrum rows
        per track do not show). The row is the real one and paints as in
        the window; the track's copy comes from the window's snapshot. */
    class LaidOverRow
    {
    public:
        LaidOverRow (SpecRowView& under, int kind, const TrackState& state)
            : row (std::make_unique<SpecRow> (kind))
            , covered (&under)
        {
            row->trackKey = under.trackKey;
            row->subKind = kind;
            row->shownObject = under.shownObject;
            row->openFraction = row->openTarget = row->openStart = 1.0f;
            row->brightness = row->brightnessStart = row->brightnessTarget = 1.0f;
            row->brightnessInitialised = true;
            row->columnIndent = under.columnIndent;
            row->roleColumnX = under.roleColumnX;
            row->roleColumnWidth = under.roleColumnWidth;
            row->playheadSeconds = -1.0;
            row->track = state;
            row->setBounds (under.getBounds());
            if (auto* parent = under.getParentComponent())
                parent->addAndMakeVisible (*row);
            row->showTrack (row->track);
        }

        SpecRow& operator*() const { return *row; }
        SpecRow* operator->() const { return row.get(); }

        /** The window's own row under this one, while the window still has it
            (its face would show through this row's translucent ground). */
        SpecRowView* under() const { return covered.getComponent(); }

    private:
        std::unique_ptr<SpecRow> row;
        juce::Component::SafePointer<SpecRowView> covered;
    };

    /** Writes the laid-over row as the window shows it, with the row under it hidden for the picture. */
    void shootOver (const juce::String& name, const LaidOverRow& row)
    {
        auto* under = row.under();
        if (under != nullptr)
            under->setVisible (false);
        shootPart (name, *row);
        if (under != nullptr)
            under->setVisible (true);
    }

    /** The first track whose copy passes the test and whose first spectrum
        row the window shows; its copy goes to `copy`. */
    const ara::ARARegionSequence* trackWith (const std::function<bool (const TrackState&)>& wanted, TrackState& copy)
    {
        for (auto* row : trackRowsOf (editor))
            if (wanted (row->track) && spectrumOf (row->trackKey) != nullptr)
            {
                copy = row->track;
                return row->trackKey;
            }
        return nullptr;
    }

    /** Scrolls the track's first spectrum row into view and returns it as the window shows it now. */
    SpecRowView* shownSpectrumOf (const ara::ARARegionSequence* key)
    {
        if (auto* spec = spectrumOf (key))
            scrollTo (*spec);
        settle (200);
        return spectrumOf (key);
    }

    /** Lays a graph row of the kind for the copy over the track's first
        spectrum row (as the window shows it now: a refresh may have made the
        rows anew), lets setUp prepare it, waits and writes it; then `more`
        runs while it is still laid over. */
    void shootLaidOver (const juce::String& name, const ara::ARARegionSequence* key, int kind, const TrackState& state, int waitMs,
                        const std::function<void (SpecRow&)>& setUp, const std::function<void (LaidOverRow&)>& more = {})
    {
        auto* under = shownSpectrumOf (key);
        if (under == nullptr)
            return note (name, "the spectrum row went away");
        LaidOverRow row (*under, kind, state);
        if (setUp)
            setUp (*row);
        settle (waitMs);
        shootOver (name, row);
        if (more)
            more (row);
    }

    void graphStates (AlignmentEngine& engine)
    {
        bandFallback();
        dynamics (engine);
    }

    /** A correction in force whose filter curve is not there to draw: the row
        draws the object's band phases instead; and the same while the wheel
        trims the object by three samples with no phase measurement to
        measure it again at the new trim, so that the band phases tilt by the
        shift's linear phase, past a whole turn at the top of the axis. */
    void bandFallback()
    {
        TrackState state;
        const auto key = trackWith (corrected, state);
        if (key == nullptr)
            return note ("spectrum-fallback", "no track of this document plays through a phase correction");
        for (auto& o : state.rows)
            o.phaseCurve0 = nullptr;
        shootLaidOver ("spectrum-fallback", key, 0, state, 300, {});

        for (auto& o : state.rows)
            o.measure0 = nullptr;
        const auto* shown = pickObjectRow (state.rows, nullptr, -1.0);
        if (shown == nullptr)
            return note ("spectrum-full-turn", "the track shows no object's correction");
        const PendingWheelTrim trim{ key, shown->region, shown->spectralShift0 + 3.0 };
        shootLaidOver ("spectrum-full-turn", key, 0, state, 600,
                       [trim] (SpecRow& row)
                       {
                           row.trimPreview = trim;
                           row.dropDrawingCache();
                       });
    }

    /** The delay over time, as the window's copy of a track holds it: the
        objects with their drift verdicts and the play head. The regrouping
        keeps one delay and one L/R shift per loaded object (what the
        renderer plays) and lets their curves go, so the copy holds no curve;
        the last scene lays into the copy the L/R curve that the regrouping's
        classification measured on the stereo file whose right channel drifts
        away from its left before it kept one shift for the file, to show
        the panel drawing a measured drift with the read-out where the
        pointer rests. */
    void dynamics (AlignmentEngine& engine)
    {
        const auto driftVerdict = [] (const TrackState& t)
        {
            return std::any_of (t.rows.begin(), t.rows.end(),
                                [] (const ObjectRow& o) { return o.channels == 2 && o.lrVerdict.isNotEmpty() && o.lrPlotTimes.empty(); });
        };
        TrackState state;
        const auto key = trackWith (driftVerdict, state);
        if (key == nullptr)
            return note ("dynamics", "no stereo file of this document has a drift verdict");
        double end = 0.0;
        for (const auto& o : state.rows)
            end = std::max (end, o.startSeconds + o.lengthSeconds);
        const auto playHead = [end] (SpecRow& row)
        {
            row.playheadSeconds = 0.4 * end;
            row.repaint();
        };
        shootLaidOver ("dynamics", key, 2, state, 200, playHead);
        shootLaidOver ("dynamics-lr", key, 3, state, 200, playHead);

        bool measured = false;
        {
            const juce::ScopedLock lock (engine.mainLock);
            for (auto& o : state.rows)
            {
                const auto found = engine.objects.find (o.region);
                if (o.channels != 2 || found == engine.objects.end())
                    continue;
                const auto& source = found->second;
                auto points = source.lrPoints;
                for (auto& p : points)
                    p.first += (double) source.position;
                const auto fit =
                    classifyDelayCurve (std::move (points), (double) source.position, (double) (source.position + source.length),
                                        source.lrResult.lag, source.sampleRate, -1.0);
                if (fit.curve.empty())
                    continue;
                delayCurvePlotPoints (fit.curve, source.sampleRate, o.lrResult.lag, o.lrPlotTimes, o.lrPlotValues);
                o.lrVerdict = fit.status;
                measured = true;
            }
        }
        if (!measured)
            return note ("dynamics-lr-measured", "the stereo file's L/R points give no curve");
        shootLaidOver ("dynamics-lr-measured", key, 3, state, 200, playHead,
                       [this] (LaidOverRow& row)
                       {
                           pointer.moveTo (*row, { 94 + (int) (0.85 * (row->getWidth() - 110)), row->getHeight() / 2 });
                           settle (300);
                           shootOver ("dynamics-lr-measured-hover", row);
                           pointer.leave();
                           settle (100);
                       });
    }

    void strip (AlignmentEngine& engine)
    {
        // The track menu's full recalculation reads every object again; the
        // strip shows the pass while it runs (long enough to be stopped: a
        // recalculation that reads nothing again ends within a few ticks).
        auto* row = firstRow ([] (const TrackRow& r) { return r.recalcIcon.isVisible(); });
        if (row == nullptr || !row->onMenuItem)
            return note ("strip-analysis", "no track row with a menu");
        row->onMenuItem (recalcFullItem);
        if (!settleUntil ([this] { return editor.getState().strip.kind == 2; }, 30000))
            return note ("strip-analysis", "the pass ended before the strip showed it");
        // The rows close for the pass over 0.2 s; the picture is of the view the pass shows.
        settleUntil ([this] { return !editor.getState().rowAnimating; }, 10000);
        settle (60);
        if (editor.getState().strip.kind != 2)
            return note ("strip-analysis", "the pass ended while the rows closed");
        shoot ("strip-analysis");

        // "Cancel" on the strip stops it; the strip says so for four seconds.
        if (auto* cancel = findButton (editor, "Отменить"); cancel != nullptr && cancel->isVisible())
        {
            const auto clickedAt = juce::Time::getMillisecondCounterHiRes();
            pointer.click (*cancel, cancel->getLocalBounds().getCentre());
            pointer.leave();
            juce::String shown;
            int last = -1;
            if (settleUntil (
                    [&]
                    {
                        const auto kind = editor.getState().strip.kind;
                        if (kind != last)
                            shown << (shown.isEmpty() ? "" : ", ") << (last = kind) << " at "
                                  << juce::String ((juce::Time::getMillisecondCounterHiRes() - clickedAt) / 1000.0, 1) << " s";
                        return kind == 5;
                    },
                    30000))
                shoot ("strip-stopped");
            else
                note ("strip-stopped", "the strip did not report the stop (it showed kinds " + shown + ")");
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
        // The row shows the session once the engine has taken what the
        // renderer heard.
        settleUntil (
            [&]
            {
                const auto* shown = rowOf (key);
                return shown != nullptr && isLive (shown->track);
            },
            30000);
        host.waitForBlocks();
        if (auto* shown = rowOf (key); shown != nullptr && isLive (shown->track))
        {
            scrollTo (*shown);
            settle (200);
            if ((shown = rowOf (key)) != nullptr)
                shootPart ("row-live", *shown);
            shoot ("strip-live");
            if (shown != nullptr && shown->onMenuItem)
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

    // A second instance of the document with a window of its own, on another track.
    const auto tracks = host.getTrackIds();
    const int otherTrack = tracks.size() >= 2 ? tracks[1] : -1;
    const int secondInstance = host.addInstance (std::make_unique<KorvaneProcessor>(), ara::kARAEditorViewRole, otherTrack);
    if (secondInstance >= 0 && otherTrack >= 0)
        host.reportTrackProperties (secondInstance, host.getName (otherTrack));

    Scenes scenes (host, *editor, folder, out, err);
    scenes.run();
    scenes.twoWindows (secondInstance);
    editor->removeFromDesktop();
    window.reset();
    scenes.withoutAra();
    return scenes.failed ? -1 : scenes.written;
}

} // namespace kvn::tools
