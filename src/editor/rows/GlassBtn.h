#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvn
{

/** What a glass button's component properties ask for. */
struct GlassFlags
{
    bool pill = false;                   ///< "pill": the pressed-in look follows latch
    bool lamp = false;                   ///< a pill without "nolamp": indicator lamp left of the text
    bool theme = false;                  ///< "theme": the small header look
    bool themeOn = false;                ///< "themeOn" with "theme": the active choice
    bool bypassTab = false;              ///< "bypasstab": coloured edge tabs
    juce::uint32 tabColour = 0xff7a96d6; ///< "tabcol" with "bypasstab"
};

/** The flags of a component's properties. */
GlassFlags glassFlagsOf (const juce::NamedValueSet& properties);

/** The pressed amount G (0 out .. 1 fully in) of a glass button: the lit
    amount (latch on a pill, themeOn on a theme button) plus 0.45 of the rest
    while the mouse is down. Pure. */
float glassPressedAmount (const GlassFlags& flags, float latch, bool down);

/** Text alpha of a glass button before the hover brightening. Pure. */
float glassTextAlpha (const GlassFlags& flags, float pressed);

/** The mark a button whose whole text is a minus sign (U+2212) or "+" shows
    in place of the glyph: bars 10 px long and 2 px thick centred in area
    (the small font's minus is a short dash that reads as a dot). Empty for
    any other text. Pure. */
juce::Path signMark (const juce::String& text, juce::Rectangle<float> area);

/** The push button of the window's own commands: a rounded glass body with
    shadow, sheen, an eased pressed-in shading, an optional indicator lamp
    and, as the bypass tab, coloured edge tabs; the variant comes from its
    component properties. Message thread. */
struct GlassBtn
    : juce::TextButton
    , juce::Timer
{
    GlassBtn();
    ~GlassBtn() override;

    float latch = 0.0f;       ///< pressed-in amount shown, 0..1
    float latchTarget = 0.0f; ///< the pressed-in amount the owner wants, 0 or 1

    /** Sets latchTarget and starts the easing when the shown amount differs. */
    void setLatchTarget (float target);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    /** One 16 ms easing step of latch toward latchTarget (22 % of the gap,
        snapping within 0.02); stops the timer on arrival. */
    void timerCallback() override;
};

/** A glass button that fades in and out (0.18 s smoothstep), hidden when a
    fade to 0 ends. Message thread. */
struct FadeBtn : GlassBtn
{
    float fadeAlpha = 0.0f;  ///< component alpha last applied
    float fadeTarget = 0.0f; ///< alpha the fade runs to, 0 or 1
    double fadeStart = 0.0;  ///< start of the fade, seconds of the high-resolution clock
    float fadeFrom = 0.0f;   ///< fadeAlpha at the start of the fade

    /** Runs the fade; owner is set before the timer first starts. */
    struct T : juce::Timer
    {
        FadeBtn* owner = nullptr;
        void timerCallback() override;
    };
    T t;

    ~FadeBtn() override;

    /** Fades toward visible (true) or hidden from nowSeconds on; nothing
        happens when that is already the target. */
    void fadeTo (bool visible, double nowSeconds);

    /** Applies the fade at nowSeconds; returns true while it runs. */
    bool fadeStep (double nowSeconds);

    /** Now on the clock the fade runs on, in seconds. */
    static double nowSeconds();
};

} // namespace kvn
