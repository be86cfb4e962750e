/*
 * Paints the window's own parts around its rows and turns presses and keys into actions. Sizes are
 * worked out first, partly in helpers such as stripGeometry and testBannerBounds, and the painters
 * draw from them. The output test mode is a flag and a channel record on the DocumentController:
 * toggleOutputTestMode flips the flag, and TestModeWatch tells a window when what it shows has
 * changed. DocumentWindowCount counts the windows of each document, and the last one to go ends
 * the test mode and lifts the mutes.
 */
#include "editor/shell/WindowPainting.h"

#include "ara/DocumentController.h"
#include "editor/shell/EmbeddedFonts.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kvn
{

namespace
{
const juce::Colour shadowColour (0xb8000000);

/** Texts are drawn twice: a black shadow one pixel lower, then the text. */
void drawShadowed (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification just, bool ellipsis,
                   juce::Colour colour)
{
    g.setColour (shadowColour);
    g.drawText (text, box.translated (0.0f, 1.0f), just, ellipsis);
    g.setColour (colour);
    g.drawText (text, box, just, ellipsis);
}

juce::Colour white (std::uint8_t alpha)
{
    // The 8-bit parameter selects the withAlpha overload that takes 0..255; a float would be read
    // as 0..1.
    return juce::Colours::white.withAlpha (alpha);
}

juce::ColourGradient vertical (juce::Colour top, float y0, juce::Colour bottom, float y1)
{
    return juce::ColourGradient (top, 0.0f, y0, bottom, 0.0f, y1, false);
}

// Created on first use and not locked, so windows have to be opened and closed on one thread.
std::map<const DocumentController*, int>& windowCounts()
{
    static std::map<const DocumentController*, int> counts;
    return counts;
}
} // namespace

StripGeometry stripGeometry (const StripPaintInput& in)
{
    StripGeometry s;
    // For a window 1040 wide and a bypass tab ending at 180, left is 196, w is 812, pw is 816 and
    // x0 is 230.
    s.left = std::max (196, in.bypassTab.getRight());
    s.w = std::max (200, in.windowWidth - s.left - 32);
    s.pw = std::max (s.w + 4, 0);
    s.x0 = s.left + 34;
    const bool noPanel = in.kind == 2 || in.kind == 4;
    // Without a panel the title leaves room for the percent text at the right. With w 812 and x0
    // 230 it is 484 wide and ends at 714, 8 px before the percent box that paintStatusStrip starts
    // at 722.
    s.titleWidth = noPanel && in.percent.isNotEmpty() ? s.w - std::min ((s.w - 20) / 2, 300) - 28 : s.w - 20;
    // Ends 10 px before the apply link and never falls below 40, even when the link lies left of
    // the text.
    s.textWidth = std::max (50, in.applyLinkX - s.x0) - 10;
    return s;
}

juce::String stripPercentText (double p)
{
    const double percent = 100.0 * p;
    // Rounded down, so 0.999 still shows 99. The small addition makes up for binary fractions: 100
    // * 0.29 comes out just below 29 and would otherwise show 28. Negative progress shows 0.
    const int shown = percent < 0.0 ? 0 : (int) std::floor (std::min (100.0, percent) + 0.000001);
    return juce::String (shown) + " %";
}

void paintStatusStrip (juce::Graphics& g, const StripPaintInput& in, const StripProgressDrawing& progress)
{
    const auto s = stripGeometry (in);
    const auto left = (float) s.left, pw = (float) s.pw;
    const juce::Rectangle<float> panel (left + 22.0f, 34.0f, pw, 54.0f);
    // Kind 6 has a panel of its own colours, kinds 2 and 4 have none, and the other kinds share
    // the glass panel.
    if (in.kind == 6)
    {
        g.setGradientFill (vertical (juce::Colour (0x9e9a4a46), 34.0f, juce::Colour (0x9e5e2c30), 88.0f));
        g.fillRoundedRectangle (panel, 8.0f);
        g.setColour (white (0x1a));
        g.fillRoundedRectangle (left + 23.5f, 35.5f, std::max (pw - 3.0f, 0.0f), 22.68f, 6.5f);
        g.setColour (juce::Colour (0x73d9a49c));
        g.drawRoundedRectangle (panel, 8.0f, 1.0f);
    }
    else if (in.kind != 2 && in.kind != 4)
    {
        g.setGradientFill (vertical (white (0x38), 34.0f, juce::Colour (0x1abfe6ff), 88.0f));
        g.fillRoundedRectangle (panel, 8.0f);
        g.setGradientFill (vertical (white (0x29), 34.0f, white (0x00), 61.0f));
        g.fillRoundedRectangle (left + 23.0f, 35.0f, std::max (pw - 2.0f, 0.0f), 52.0f, 7.0f);
        // The top byte is the alpha, so a shade without alpha skips the extra fill.
        if ((in.shade >> 24) != 0)
        {
            g.setColour (juce::Colour (in.shade));
            g.fillRoundedRectangle (panel, 8.0f);
        }
        g.setColour (white (0x5c));
        g.drawRoundedRectangle (panel, 8.0f, 1.0f);
    }

    const auto x0 = (float) s.x0;
    g.setFont (uiFont (14.0f, true));
    drawShadowed (g, in.title, { x0, 36.0f, (float) s.titleWidth, 16.0f }, juce::Justification::centredLeft, true, juce::Colours::white);

    int r = s.textWidth;
    g.setFont (uiFont (12.0f));
    if (in.kind == 1 && in.liveState != 0)
    {
        const auto word = in.liveState == 1   ? translate ("результат ещё меняется")
                          : in.liveState == 2 ? translate ("результат устоялся")
                                              : juce::String();
        // The word has a line of its own between the title and the detail:
        // beside the detail, left of the links, neither would fit.
        const juce::Rectangle<float> line ((float) s.x0, 50.0f, (float) r, 16.0f);
        if (in.liveGlow > 0.01f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.1f * in.liveGlow));
            g.drawText (word, line.translated (0.0f, 1.0f), juce::Justification::centredLeft, true);
        }
        // Opaque: a faded word does not read on the strip's glass over the light pictures.
        g.setColour (juce::Colour (in.secondText));
        g.drawText (word, line, juce::Justification::centredLeft, true);
    }

    float detailY = 66.0f, detailHeight = 20.0f;
    // The percent text and the bar need at least 161 px; in a narrower strip only the title and
    // the detail remain, and the detail keeps its default place.
    if ((in.kind == 2 || in.kind == 4) && r >= 161)
    {
        // A null pointer counts as unknown progress, like a negative value: the percent text
        // handed in is then shown unchanged, and the plain bar below stays an empty track.
        const double raw = in.progress != nullptr ? *in.progress : -1.0;
        juce::String right = in.percent;
        if (raw >= 0.0)
        {
            const double clamped = std::min (1.0, raw);
            right = stripPercentText (progress.smooth ? progress.smooth (in.progress, clamped) : clamped);
        }
        // The same width formula as in stripGeometry; the two have to change together, or the
        // title runs into the percent text.
        const int rw = std::min ((s.w - 20) / 2, 300);
        const juce::Rectangle<float> box ((float) (s.x0 + s.w - 20 - rw), 36.0f, (float) rw, 16.0f);
        drawShadowed (g, right, box, juce::Justification::centredRight, true, white (0xdb));
        const juce::Rectangle<int> bar (s.x0, 54, r, 9);
        if (progress.draw)
            progress.draw (g, bar, raw, in.progress);
        else
        {
            g.setColour (white (0x1f));
            g.fillRoundedRectangle (bar.toFloat(), 4.5f);
            if (raw >= 0.0)
            {
                g.setColour (white (0xb0));
                // Only the upper end needs a limit here, since negative values were sorted out
                // above: with r 660 and progress 0.5 the filled part is 330 px wide.
                g.fillRoundedRectangle (bar.toFloat().withWidth ((float) r * (float) std::min (1.0, raw)), 4.5f);
            }
        }
        // The bar ends at y 63, so the detail starts right below it.
        detailY = 64.0f;
        detailHeight = 23.0f;
    }
    drawShadowed (g, in.detail, { x0, detailY, (float) r, detailHeight }, juce::Justification::centredLeft, true, white (0xb8));
}

juce::String testBannerText (int cleared)
{
    juce::String text;
    // 3 names both outputs and 2 the mono output; any other value, 0 included, gives the
    // right-channel text.
    if (cleared == 3)
        text = translate ("ТЕСТ: правый канал и моно-выход") + translate (" выключены");
    else if (cleared == 2)
        text = translate ("ТЕСТ: моно-выход дорожки") + translate (" выключен");
    else
        text = translate ("ТЕСТ: правый канал") + translate (" выключен");
    return text + translate (" · Shift+логотип — вернуть");
}

juce::Rectangle<int> testBannerBounds (int tw, juce::Rectangle<int> b, int windowWidth)
{
    // The text gets 15 px of padding on each side, and the pill is centred under the tab. The
    // right limit leaves 8 px to the window's edge: with tw 300 and a window of 1040, x is at most
    // 702 and the pill ends at 1032. The left limit of 204 wins when the window is too narrow for
    // both.
    const int bw = tw + 30;
    int x = b.getX() + b.getWidth() / 2 - bw / 2;
    if (x < 204)
        x = 204;
    else
        x = std::min (x, std::max (windowWidth - tw - 38, 204));
    // A tall bypass tab would push the pill over the list's first row.
    constexpr int listTop = 92;
    // The top is at most 66, so the 24 px pill ends by y 90, 2 px above the list.
    return { x, std::min (b.getBottom() + 6, listTop - 2 - 24), bw, 24 };
}

void paintTestBanner (juce::Graphics& g, int cleared, juce::Rectangle<int> bypassTab, int windowWidth)
{
    const auto text = testBannerText (cleared);
    const auto font = uiFont (16.0f);
    // Rounded up, so the pill is never narrower than the measured text plus its padding.
    const auto pill = testBannerBounds ((int) std::ceil (font.getStringWidthFloat (text)), bypassTab, windowWidth).toFloat();
    g.setColour (juce::Colour (0xf2c0392b));
    g.fillRoundedRectangle (pill, 13.0f);
    g.setColour (white (0xd9));
    g.drawRoundedRectangle (pill.getX() + 0.5f, pill.getY() + 0.5f, std::max (pill.getWidth() - 1.0f, 0.0f), 23.0f, 13.0f, 1.2f);
    g.setFont (font);
    drawShadowed (g, text, pill, juce::Justification::centred, false, juce::Colours::white);
}

void paintNoAraNotice (juce::Graphics& g, int w, int h)
{
    // The veil lies under the header: the language and theme buttons are the
    // window's only working controls here and must not look disabled.
    g.setColour (juce::Colour (0xcc05070c));
    g.fillRect (0, 92, w, std::max (0, h - 92));
    const int cw = std::max (w - 80, 0);
    // Never negative, so title, gap and body shrink to nothing in a low window. At a height of 320
    // room is 168: 40 for the title, 12 for the gap and 116 for the body, which starts at y 174.
    const int room = std::max (h - 92, 60) - 60;
    const int th = std::min (room, 40);
    g.setFont (uiFont (22.0f, true));
    drawShadowed (g, translate ("Эта версия работает только как ARA-плагин"), juce::Rectangle<int> (40, 122, cw, th).toFloat(),
                  juce::Justification::centred, false, juce::Colours::white);

    // The notice says only what this build does: it is a VST3 plug-in with
    // ARA and offers no other format to turn to.
    const auto body = translate ("Здесь плагин подключён как обычный эффект, поэтому звук проходит без изменений.\n")
                      + translate ("Подключите Korvane как ARA-плагин.");
    const int rest = room - th;
    const int gap = std::min (rest, 12);
    const int bw = std::min (cw, 640);
    const juce::Rectangle<int> box (40 + (cw - bw) / 2, 122 + th + gap, bw, rest - gap);
    // Laying out wrapped text is skipped when the repainted region does not touch the box.
    if (body.isEmpty() || !g.clipRegionIntersects (box))
        return;
    juce::AttributedString text;
    text.setJustification (juce::Justification::centredTop);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (body, uiFont (15.0f), white (0xe6));
    text.draw (g, box.toFloat());
}

float themeFadeOpacity (float a)
{
    // Eases in and out between 0 and 1: 0.25 gives about 0.16, 0.5 gives 0.5. The input is not
    // clamped here, so the caller keeps it within 0..1.
    return a * a * (3.0f - 2.0f * a);
}

void paintThemeFade (juce::Graphics& g, const juce::Image& before, float amount, int width, int height)
{
    if (amount <= 0.0f || !before.isValid())
        return;
    // The old picture lies over the freshly painted window: at amount 1 it hides it, and as the
    // amount falls to 0 the new theme shows through.
    g.setOpacity (themeFadeOpacity (amount));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (before, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), juce::RectanglePlacement::stretchToFit);
    // The opacity belongs to the graphics context and would carry over to what is drawn after this
    // call.
    g.setOpacity (1.0f);
}

void paintDragMarker (juce::Graphics& g, const DragMarker& m, int width)
{
    // A negative line position means no marker at all; the target frame is not drawn either.
    if (m.lineY < 0)
        return;
    // Leaves 14 px on both sides; the floor of 36 keeps the line at least 8 px long.
    const auto lw = (float) (std::max (width, 36) - 28);
    const auto y = (float) m.lineY;
    g.setColour (juce::Colour (0x73000000));
    g.fillRoundedRectangle (14.0f, y - 1.0f, lw, 2.0f, 1.0f);
    g.setColour (white (0x1a));
    g.fillRect (14.0f, y + 1.0f, lw, 1.0f);
    // An empty target leaves just the insertion line.
    if (m.target.getWidth() <= 0 || m.target.getHeight() <= 0)
        return;
    const juce::Rectangle<float> t ((float) m.target.getX() + 2.0f, (float) m.target.getY() + 1.0f,
                                    (float) std::max (m.target.getWidth() - 4, 0), (float) std::max (m.target.getHeight() - 2, 0));
    g.setColour (juce::Colour (0x29000000));
    g.fillRoundedRectangle (t, 8.0f);
    g.setGradientFill (vertical (juce::Colour (0x4c000000), t.getY(), juce::Colour (0x00000000), t.getY() + 7.0f));
    g.fillRoundedRectangle (t.withHeight (7.0f), 6.0f);
    // Group -2 gets a fixed grey. Any other target uses its own colour, whose alpha is replaced,
    // so the frame is equally strong for every group.
    g.setColour (m.targetGroup == -2 ? juce::Colour (0xbfb8b8c4) : juce::Colour (m.targetColour).withAlpha ((juce::uint8) 0xbf));
    g.drawRoundedRectangle (t, 8.0f, 1.4f);
}

WindowPress windowPressAction (bool onRowContent, bool onWindow, juce::Point<int> pos, bool shift)
{
    // A press on the row content clears the selection at any height, since its position is not
    // looked at. On the window itself y decides: from 92 down it clears, up to 79 the left 520 px
    // act as the logo, and the band from 80 to 91 does nothing.
    if (onRowContent || (onWindow && pos.y >= 92))
        return WindowPress::clearSelection;
    if (onWindow && pos.y <= 79 && pos.x <= 519)
        return shift ? WindowPress::toggleTestMode : WindowPress::startRipple;
    return WindowPress::none;
}

WindowKey windowKeyAction (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    // Command is Ctrl on Windows and Linux and Cmd on macOS. This branch always returns, so Escape
    // with it held is ignored. Both letter cases are compared because the key code may come as
    // either.
    if (mods.isCommandDown())
    {
        if (code == 'Y' || code == 'y')
            return WindowKey::redo;
        if (code == 'Z' || code == 'z')
            return mods.isShiftDown() ? WindowKey::redo : WindowKey::undo;
        return WindowKey::none;
    }
    if (code == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isAltDown())
        return WindowKey::escape;
    return WindowKey::none;
}

bool toggleOutputTestMode (DocumentController* document, bool eventShift, bool liveShift)
{
    if (document == nullptr)
    {
        logLine ("TEST MODE gesture: shift-click received, no ARA document, wave not started");
        return false;
    }
    // Only this thread writes the flag; the renderers read it every block.
    const bool wasOn = document->outputTestMode.exchange (!document->getOutputTestMode());
    // exchange returned the value before the flip, so true means the mode has just been switched
    // off, and the channel record is reset for the next time.
    if (wasOn)
        document->testClearedChannels.store (0);
    logLine (juce::String ("TEST MODE gesture: shift-click received, eventShift ") + (eventShift ? "1" : "0") + " liveShift "
             + (liveShift ? "1" : "0") + ", flag now " + (wasOn ? "OFF" : "ON")
             + ". While the plugin is called: stereo clears output channel 1; a mono instance clears its only output. A host "
               "bypass that does not call the plugin cannot be muted.");
    // True tells the caller that the flag was flipped; the two shift values only go into the log.
    return true;
}

bool TestModeWatch::changed (const DocumentController* document)
{
    const bool on = document != nullptr && document->getOutputTestMode();
    // While the mode is off the record counts as 0, so a change to it alone is not reported.
    const int cleared = on ? document->testClearedChannels.load() : 0;
    if (on == shownOn && cleared == shownCleared)
        return false;
    shownOn = on;
    shownCleared = cleared;
    return true;
}

DocumentWindowCount::DocumentWindowCount (DocumentController* d)
    : document (d)
{
    // A window without a document is not counted, and the destructor skips it in the same way.
    if (document != nullptr)
        ++windowCounts()[document];
}

DocumentWindowCount::~DocumentWindowCount()
{
    if (document == nullptr)
        return;
    auto& counts = windowCounts();
    // With two windows open the first to close brings the count to 1 and leaves test mode and
    // mutes alone; the second brings it to 0 and goes on to the cleanup. The document must still
    // be alive then, as it is used below.
    if (--counts[document] > 0)
        return;
    counts.erase (document);
    if (document->getOutputTestMode())
    {
        document->setOutputTestMode (false);
        document->testClearedChannels.store (0);
        logLine ("TEST MODE off: the document's last window closed");
    }
    // A solo mutes the other tracks only while a window shows the solo.
    if (document->mutedTracksActive.load())
        document->setMutedTracks ({});
}

int DocumentWindowCount::of (const DocumentController* d)
{
    const auto& counts = windowCounts();
    // find instead of the index operator, so that asking about an unknown document adds no entry;
    // null gives 0 too.
    const auto found = counts.find (d);
    return found == counts.end() ? 0 : found->second;
}

} // namespace kvn
