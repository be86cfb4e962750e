#include "editor/rows/DelayTablo.h"

#include "editor/rows/RowsLook.h"
#include "editor/texts/RowNumbers.h"
#include "shell/Guard.h"
#include "shell/Language.h"

#include <cmath>

namespace kvn
{

namespace
{
constexpr juce::uint32 plateColour = 0x24e8f2fc;
constexpr juce::uint32 plateHotColour = 0x38e8f2fc;
constexpr juce::uint32 valueColour = 0xfff5f8ff;
constexpr juce::uint32 valueShadowColour = 0x66000000;
constexpr juce::uint32 markerColour = 0xf2ffb340;

juce::Rectangle<float> clamped (float x, float y, float w, float h)
{
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}

/** Draws the text centred with every digit in a cell as wide as the
    widest digit, so the number does not shift as its digits change. */
void drawTabular (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    const juce::Font font = g.getCurrentFont();
    float cell = 0.0f;
    for (juce::juce_wchar d = '0'; d <= '9'; ++d)
        cell = std::max (cell, font.getStringWidthFloat (juce::String::charToString (d)));

    const auto widthOf = [&] (juce::juce_wchar c)
    { return juce::CharacterFunctions::isDigit (c) ? cell : font.getStringWidthFloat (juce::String::charToString (c)); };

    float total = 0.0f;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        total += widthOf (*p);

    float x = area.getCentreX() - total / 2.0f;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const float w = widthOf (*p);
        g.drawText (juce::String::charToString (*p), juce::Rectangle<float> (x, area.getY(), w, area.getHeight()),
                    juce::Justification::centred, false);
        x += w;
    }
}
} // namespace

juce::String formatDelayMs (double samples, double sampleRate)
{
    const double ms = juce::jlimit (-99.999, 99.999, samples * 1000.0 / std::max (sampleRate, 1.0));
    const double v = std::round (ms * 1000.0) / 1000.0; // std::round rounds half away from zero
    const juce::String number = withDecimalMark (juce::String (std::abs (v), 3));
    return (v < 0.0 ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) : juce::String()) + number + translate (" мс");
}

double roundedOffset (double v, double minOffset, double maxOffset)
{
    return juce::jlimit (minOffset, maxOffset, std::round (v * 100.0) / 100.0);
}

double dragOffset (double offset, int previousScreenY, int screenY, bool ctrl, double minOffset, double maxOffset)
{
    const double d = previousScreenY - screenY;
    return roundedOffset (d * (ctrl ? 0.02 : 0.4) + offset, minOffset, maxOffset);
}

bool wheelTrims (bool dragging, bool hasFocus, std::uint32_t nowMs, std::uint32_t lastClickMs, std::uint32_t lastWheelMs)
{
    if (dragging)
        return true;
    const bool recentClick = lastClickMs != 0 && nowMs - lastClickMs <= 8000;
    const bool recentWheel = lastWheelMs != 0 && nowMs - lastWheelMs <= 4000;
    return hasFocus && (recentClick || recentWheel);
}

double wheelOffset (double offset, float deltaX, float deltaY, bool ctrl, double minOffset, double maxOffset)
{
    const float delta = std::abs (deltaX) > std::abs (deltaY) ? deltaX : deltaY;
    if (delta == 0.0f)
        return offset;
    const double step = (ctrl ? 0.05 : 0.5) * std::max (std::abs (delta) / 0.12, 1.0);
    return roundedOffset ((delta > 0.0f ? step : -step) + offset, minOffset, maxOffset);
}

juce::String delayTooltipText (double analysedDelay, double manualOffset, double sampleRate, const juce::String& wheelTargetLine,
                               const juce::String& hintLine)
{
    juce::String main = translate ("Анализ ") + formatDelayMs (analysedDelay, sampleRate);
    if (hasManualTrim (manualOffset))
        main += translate (" + ручная подстройка ") + formatDelayMs (manualOffset, sampleRate) + translate (" (")
                + withDecimalMark (juce::String (manualOffset, 2))
                + translate (" смп). Двойной щелчок или правый щелчок — убрать подстройку.");
    else
        main += translate (", ручной подстройки нет.");

    juce::String text;
    if (wheelTargetLine.isNotEmpty())
        text << wheelTargetLine << "\n";
    text << main;
    if (hintLine.isNotEmpty())
        text << "\n" << hintLine;
    return text;
}

DelayTablo::DelayTablo()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setWantsKeyboardFocus (true);
}

DelayTablo::~DelayTablo()
{
    stopTimer();
    endDrag();
}

void DelayTablo::setDelayValues (double analysed, double offset, double rate, bool animate)
{
    analysedDelay = analysed;
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    if (!dragging)
        manualOffset = juce::jlimit (minOffset, maxOffset, offset);
    const double target = manualOffset + analysedDelay;
    updateDelayTooltip();

    if (animate && isVisible() && std::abs (shownDelay - target) >= 0.02)
    {
        startTimer (16);
        return;
    }
    shownDelay = target;
    stopTimer();
    repaint();
}

void DelayTablo::updateDelayTooltip()
{
    const juce::String text = delayTooltipText (analysedDelay, manualOffset, sampleRate, wheelTargetLine, hintLine);
    if (text != getTooltip())
        setTooltip (text);
}

void DelayTablo::changeOffset (double v)
{
    if (std::abs (v - manualOffset) < 0.000001)
        return;
    manualOffset = v;
    if (onOffsetChange)
        onOffsetChange (static_cast<float> (v));
    updateDelayTooltip();
    repaint();
    startTimer (16);
}

void DelayTablo::showResetMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, translate ("Убрать ручную подстройку"), hasManualTrim (manualOffset));
    juce::Component::SafePointer<DelayTablo> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [self] (int result)
                        {
                            guarded ("DelayTablo reset menu",
                                     [&]
                                     {
                                         if (result == 1 && self != nullptr)
                                             self->changeOffset (juce::jlimit (self->minOffset, self->maxOffset, 0.0));
                                     });
                        });
}

void DelayTablo::mouseDown (const juce::MouseEvent& e)
{
    guarded ("DelayTablo::mouseDown",
             [&]
             {
                 if (!isEnabled())
                     return;
                 if (e.mods.isPopupMenu())
                 {
                     showResetMenu();
                     return;
                 }
                 if (!hasKeyboardFocus (false))
                     grabKeyboardFocus();
                 dragging = true;
                 lastDragScreenY = e.getScreenY();
                 lastClickMs = juce::Time::getMillisecondCounter();
                 dragSourceIndex = e.source.getIndex();
                 // The drag goes on past the screen's edge; the cursor hides meanwhile.
                 e.source.enableUnboundedMouseMovement (true, false);
                 setMouseCursor (juce::MouseCursor::NoCursor);
             });
}

void DelayTablo::mouseDrag (const juce::MouseEvent& e)
{
    guarded ("DelayTablo::mouseDrag",
             [&]
             {
                 if (!dragging)
                     return;
                 const int y = e.getScreenY();
                 if (y != lastDragScreenY)
                     changeOffset (dragOffset (manualOffset, lastDragScreenY, y, e.mods.isCtrlDown(), minOffset, maxOffset));
                 lastDragScreenY = y;
             });
}

void DelayTablo::mouseUp (const juce::MouseEvent&)
{
    guarded ("DelayTablo::mouseUp", [&] { endDrag(); });
}

void DelayTablo::endDrag()
{
    if (!dragging && dragSourceIndex < 0)
        return;
    dragging = false;
    if (dragSourceIndex >= 0)
        if (auto* source = juce::Desktop::getInstance().getMouseSource (dragSourceIndex))
            source->enableUnboundedMouseMovement (false);
    dragSourceIndex = -1;
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void DelayTablo::focusLost (FocusChangeType)
{
    // A drag cut short by another window must not leave the cursor hidden.
    endDrag();
}

void DelayTablo::visibilityChanged()
{
    if (!isVisible())
        endDrag();
}

void DelayTablo::mouseDoubleClick (const juce::MouseEvent&)
{
    guarded ("DelayTablo::mouseDoubleClick",
             [&]
             {
                 if (!isEnabled())
                     return;
                 changeOffset (juce::jlimit (minOffset, maxOffset, 0.0));
             });
}

void DelayTablo::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    guarded ("DelayTablo::mouseWheelMove",
             [&]
             {
                 const std::uint32_t now = juce::Time::getMillisecondCounter();
                 const bool overThis = e.eventComponent == this && getLocalBounds().toFloat().contains (e.position);
                 if (!isEnabled() || !overThis || !wheelTrims (dragging, hasKeyboardFocus (false), now, lastClickMs, lastWheelMs))
                 {
                     juce::Component::mouseWheelMove (e, wheel);
                     return;
                 }
                 if ((std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY) == 0.0f)
                     return;
                 lastWheelMs = now;
                 changeOffset (wheelOffset (manualOffset, wheel.deltaX, wheel.deltaY, e.mods.isCtrlDown(), minOffset, maxOffset));
             });
}

void DelayTablo::timerCallback()
{
    const double target = manualOffset + analysedDelay;
    if (std::abs (target - shownDelay) < 0.03)
        shownDelay = target;
    else
        shownDelay += (target - shownDelay) * 0.35;
    captionFade = std::min (captionFade + 1.0f / 9.0f, 1.0f);
    if (std::abs (target - shownDelay) < 0.03)
    {
        shownDelay = target;
        if (captionFade >= 1.0f)
            stopTimer();
    }
    repaint();
}

void DelayTablo::paint (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.setColour (juce::Colour (isMouseOverOrDragging() || dragging ? plateHotColour : plateColour));
    g.fillRoundedRectangle (clamped (0.5f, 3.0f, w - 1.0f, h - 6.0f), 6.0f);
    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x29)));
    g.fillRoundedRectangle (clamped (1.5f, 4.0f, w - 3.0f, 0.48f * (h - 6.0f)), 5.0f);

    const juce::String value = formatDelayMs (shownDelay, sampleRate);
    g.setFont (rowsLook::font (16.0f, true));
    g.setColour (juce::Colour (valueShadowColour));
    drawTabular (g, value, clamped (0.0f, 4.0f, w - 1.0f, h - 6.0f));
    g.setColour (juce::Colour (valueColour));
    drawTabular (g, value, clamped (0.0f, 3.0f, w - 1.0f, h - 6.0f));

    g.setFont (rowsLook::font (9.0f, false));
    const auto captionArea = clamped (6.0f, 4.0f, 34.0f, 10.0f);
    if (previousCaption.isNotEmpty() && captionFade < 1.0f)
    {
        g.setColour (juce::Colour (0xfff5f8ffu).withAlpha ((1.0f - captionFade) * 0.55f));
        g.drawText (previousCaption, captionArea, juce::Justification::centredLeft, false);
    }
    if (caption.isNotEmpty())
    {
        g.setColour (juce::Colour (0xfff5f8ffu).withAlpha (captionFade * 0.55f));
        g.drawText (caption, captionArea, juce::Justification::centredLeft, false);
    }

    if (hasManualTrim (manualOffset))
    {
        g.setColour (juce::Colour (markerColour));
        g.fillEllipse (clamped (w - 9.0f, 6.0f, 5.0f, 5.0f));
        const float L = std::min (40.0f, (w - 1.0f) / 2.0f);
        g.fillRoundedRectangle (clamped (w / 2.0f - L / 2.0f, h - 6.5f, L, 1.6f), 0.8f);
    }
}

} // namespace kvn
