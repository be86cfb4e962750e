#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace kvn
{

/** A delay in samples as the plate shows it: milliseconds with three
    decimals and the interface's decimal mark (a comma in Russian, a point in
    English), limited to ±99.999 ms, the sign U+2212 when negative (none when
    it rounds to zero), then " мс" in the interface language. The rate is
    used as at least 1. Message thread (reads the interface language). */
juce::String formatDelayMs (double samples, double sampleRate);

/** The offset v rounded to hundredths of a sample and kept in the range. Pure. */
double roundedOffset (double v, double minOffset, double maxOffset);

/** The offset after a vertical drag from previousScreenY to screenY: 0.4
    samples per pixel upward (0.02 with Ctrl). Pure. */
double dragOffset (double offset, int previousScreenY, int screenY, bool ctrl, double minOffset, double maxOffset);

/** Whether the wheel trims the offset: always while dragging; otherwise only
    with the keyboard focus and a click at most 8 s ago or a wheel step at
    most 4 s ago (a counter of 0 means never). Millisecond counter. Pure. */
bool wheelTrims (bool dragging, bool hasFocus, std::uint32_t nowMs, std::uint32_t lastClickMs, std::uint32_t lastWheelMs);

/** The offset after one wheel event: 0.5 samples (0.05 with Ctrl) times
    max(|delta| / 0.12, 1), signed as the larger of the two deltas. Pure. */
double wheelOffset (double offset, float deltaX, float deltaY, bool ctrl, double minOffset, double maxOffset);

/** The tooltip: the wheel target line, the analysed delay with or without
    the manual trim, then the hint line, in the interface language. Pure. */
juce::String delayTooltipText (double analysedDelay, double manualOffset, double sampleRate, const juce::String& wheelTargetLine,
                               const juce::String& hintLine);

/** Whether an offset counts as a manual trim (marker, tooltip, menu item). */
inline bool hasManualTrim (double offset)
{
    return std::abs (offset) >= 0.005;
}

/** The plate of a row that shows the analysed delay plus the user's manual
    offset (both in samples) in milliseconds, and lets the user trim the
    offset by dragging, by the wheel once armed by a click, by a double click
    or from the right-click menu (back to zero). Message thread. */
struct DelayTablo
    : juce::Component
    , juce::SettableTooltipClient
    , juce::Timer
{
    DelayTablo();
    ~DelayTablo() override;

    double manualOffset = 0.0;  ///< the user's offset, samples, kept in minOffset..maxOffset
    double analysedDelay = 0.0; ///< the analysed delay, samples
    double shownDelay = 0.0;    ///< the value on the plate, samples; eases toward the sum
    double minOffset = -960.0;  ///< lower bound of the offset, samples
    double maxOffset = 960.0;   ///< upper bound of the offset, samples
    double sampleRate = 48000.0;
    std::function<void (float)> onOffsetChange; ///< the new offset after every user edit
    bool dragging = false;
    std::int32_t lastDragScreenY = 0;
    juce::String hintLine;        ///< last line of the tooltip
    juce::String caption;         ///< small caption, fading in
    juce::String wheelTargetLine; ///< first line of the tooltip
    juce::String previousCaption; ///< caption fading out
    float captionFade = 1.0f;
    std::uint32_t lastClickMs = 0; ///< millisecond counter at the last left mouse-down; 0 = never
    std::uint32_t lastWheelMs = 0; ///< millisecond counter at the last wheel step; 0 = never

    /** Shows new values; while dragging the user's offset is kept. Animates
        the plate when asked, visible and far enough from the new value. */
    void setDelayValues (double analysed, double offset, double rate, bool animate);

    /** Rebuilds the tooltip from the fields (set only when it changed). */
    void updateDelayTooltip();

    /** The one-item menu that removes the manual trim. */
    void showResetMenu();

    /** Applies a user edit of the offset and reports it. */
    void changeOffset (double v);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void focusLost (FocusChangeType cause) override;
    void visibilityChanged() override;

    /** One 16 ms step of the plate's easing and the caption fade. */
    void timerCallback() override;

private:
    /** Ends a drag: the cursor and bounded mouse movement come back. */
    void endDrag();

    int dragSourceIndex = -1;
};

} // namespace kvn
