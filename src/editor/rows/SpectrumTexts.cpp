/*
 * Writes the text layer of a spectrum row: title, object line, status line and the readout under
 * the pointer. paintSpectrumTexts places them from the SpectrumPicture and passes the title's
 * measured end on, so that the status line starts after it. The wording is built in functions that
 * return strings or a SpectrumStatusLine and draw nothing, which keeps it apart from the layout.
 * The readout comes last and so lies over the other texts.
 */
#include "editor/rows/SpectrumTexts.h"

#include "editor/rows/SpectrumFormat.h"
#include "editor/texts/RowDisplayHelpers.h"
#include "editor/texts/RowNumbers.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
const juce::Colour titleColour (0xffc8c4c0u);

// The line starts after the title or at the role column, whichever is further right, and ends 8
// pixels before the axis does. On a narrow row it keeps a width of 60 and may run past that end.
void paintStatusLine (juce::Graphics& g, const SpectrumPicture& p, int titleRight)
{
    const auto line = spectrumStatusLine (p.shown, p.lrView, p.extraShift, p.sampleRate);
    const auto& text = line.text;
    if (text.isEmpty())
        return;

    const auto axis = p.axis();
    const int right = (int) (axis.left + axis.width);
    const int start = p.roleColumnWidth > 0 ? p.roleColumnX + 6 : p.indent + 14;
    const int x = std::max (titleRight, start);
    const int width = right - x - 8 >= 61 ? right - x - 8 : 60;
    drawShadowedText (g, text, juce::Rectangle<float> ((float) x, 10.0f, (float) width, 16.0f), line.colour,
                      juce::Justification::centredLeft, false);
}

void paintReadout (juce::Graphics& g, const SpectrumPicture& p)
{
    const auto axis = p.axis();
    const double right = axis.left + axis.width;
    // The readout needs a pointer position on the axis and band phases to read; hoverX is -1 by
    // default.
    if (!p.readoutShown || p.hoverX < axis.left || p.hoverX > right || p.shown.phaseBands0.empty())
        return;
    const int hp = p.plotHeight();
    const double f = axisFrequency ((p.hoverX - axis.left) / axis.width);
    // The same preference as in the plot: the display curve if there is one, otherwise the
    // unwrapped band phases.
    const auto values = p.painted.empty() ? unwrapBandPhases (p.shown.phaseBands0, p.fallbackLimit()) : p.painted;
    const int n = (int) values.size();
    // Subtracting 0.5 counts from band centres, and the cast then takes the centre at or left of
    // the pointer: position 3.7 gives band 3, 3.2 gives band 2. The clamp covers the half bands at
    // both ends.
    const int index = std::clamp ((int) (std::log (f / 15.0) * n / spectrumAxisLog - 0.5), 0, n - 1);
    const double lin = p.sampleRate > 0.0 ? p.extraShift * (-360.0 * f) / p.sampleRate : 0.0;
    // Whole turns are removed for display, so 350 degrees reads as -10. A non-finite result
    // becomes 0, because the text later casts it to an integer.
    double phase = std::remainder (values[(size_t) index] + lin, 360.0);
    if (!std::isfinite (phase))
        phase = 0.0;

    if (hp > 0)
    {
        g.setColour (juce::Colour (0xffffffffu).withAlpha ((juce::uint8) 0x59));
        g.fillRect ((float) p.hoverX, 8.0f, 1.0f, (float) hp);
    }
    // The dot sits where the painted curve bends beyond 150 degrees.
    const double dotValue = std::abs (phase) <= 150.0 ? phase : (phase > 0.0 ? 165.0 : -165.0);
    const double yd = p.yOf (dotValue);
    // Keeps the 6 pixel dot whole inside the plot, its top between 8 and hp + 2.
    const double dotTop = yd < 11.0 ? 8.0 : std::min ((double) hp + 5.0, yd) - 3.0;
    g.setColour (p.accent);
    g.fillEllipse ((float) p.hoverX - 3.0f, (float) dotTop, 6.0f, 6.0f);

    const auto text = spectrumReadoutText (f, phase);
    const auto font = spectrumFont (14.0f);
    const float tw = font.getStringWidthFloat (text);
    const int bw = (int) tw + 14;
    // The box sits 8 pixels right of the pointer until it would pass the axis end, then stays
    // there: with right = 800 and bw = 150, a pointer at 700 gives 650 instead of 708.
    int bx = p.hoverX + 8;
    if (bx < axis.left)
        bx = (int) axis.left;
    else if (p.hoverX + 8 > right - bw)
        bx = (int) right - bw;
    g.setColour (juce::Colour (0x42d9f3ffu));
    g.fillRoundedRectangle ((float) bx, 12.0f, (float) bw, 18.0f, 5.0f);
    g.setColour (juce::Colour (0x331a2a3au));
    g.fillRoundedRectangle ((float) bx, 12.0f, (float) bw, 18.0f, 5.0f);
    g.setColour (juce::Colour (0xffffffffu).withAlpha ((juce::uint8) 0x8c));
    g.drawRoundedRectangle ((float) bx + 0.5f, 12.5f, (float) std::max (bw - 1, 0), 17.0f, 4.5f, 0.8f);
    g.setFont (font);
    g.setColour (juce::Colour (0xfff4eef3u));
    g.drawText (text, juce::Rectangle<float> ((float) bx + 7.0f, 12.0f, (float) ((int) tw + 4), 18.0f), juce::Justification::centredLeft,
                true);
}
} // namespace

SpectrumStatusLine spectrumStatusLine (const ObjectRow& shown, bool lrView, double extraShiftSamples, double sampleRate)
{
    const auto agreement = phaseAgreement (shown, extraShiftSamples, sampleRate);
    const auto before = (long long) roundHalfEven (agreement.before), after = (long long) roundHalfEven (agreement.after);
    // The comparison uses the rounded percentages, so a change too small to show, such as 62.2 to
    // 62.4, does not produce a line with the same number twice.
    const bool agreementShown = shown.phaseState0 == 1 && before != after;
    const int polarity = lrView ? shown.lrResult.polarity : shown.shownPolarity;

    SpectrumStatusLine line;
    line.colour = juce::Colour (shown.phaseState0 == 1 ? 0xffa9d6c4u : 0xffd6d2e6u);
    auto& text = line.text;
    // Each later part adds a separator only if something stands before it. When no part applies
    // the text stays empty, and paintStatusLine draws nothing.
    if (lrView)
        text << "L/R";
    if (polarity < 0)
    {
        if (lrView)
            text << literal (" · ");
        text << translate ("полярность перевёрнута");
    }
    if (agreementShown)
    {
        if (text.isNotEmpty())
            text << literal (" · ");
        text << translate ("Фаза ") << juce::String (before) << literal (" % → ") << juce::String (after) << literal (" %");
    }
    return line;
}

juce::String spectrumObjectLine (const juce::String& name, double shiftSamples, double sampleRate, bool chosenByUser)
{
    return translate (chosenByUser ? "объект " : "показан ") + nameWithoutExtension (name) + translate (" · сдвиг ")
           + formatDelay (shiftSamples, sampleRate) + " (" + formatDecimal (shiftSamples, 2) + translate (" сэмпл.)");
}

juce::String spectrumReadoutText (double hz, double phaseDegrees)
{
    return formatFrequency (hz) + translate (" · поворот ") + juce::String ((long long) roundHalfEven (phaseDegrees)) + translate ("°");
}

void paintSpectrumTexts (juce::Graphics& g, const SpectrumPicture& p)
{
    const auto font = spectrumFont (14.0f);
    g.setFont (font);
    const auto title = translate ("поворот фазы");
    drawShadowedText (g, title, juce::Rectangle<float> ((float) p.indent + 78.0f, 10.0f, 130.0f, 16.0f), titleColour,
                      juce::Justification::centredLeft, false);

    // With a single object there is nothing to tell apart, so the line is left out.
    if (p.realRow && p.objectRowCount > 1)
    {
        // The null test keeps an empty selection from matching an empty key and being worded as
        // the user's choice.
        const auto text =
            spectrumObjectLine (p.pickedName, p.pickedShift, p.sampleRate, p.selectedObject != nullptr && p.selectedObject == p.pickedKey);
        // The width never drops below 40. For a row 900 wide with indent 22 it is 628, so the
        // right-aligned text ends at 866.
        const float width = (float) (std::max (p.width - p.indent - 10, 280) - 240);
        drawShadowedText (g, text, juce::Rectangle<float> ((float) p.indent + 216.0f, 10.0f, width, 16.0f), titleColour,
                          juce::Justification::centredRight, false);
    }

    // The title starts at indent + 78, so this leaves a gap of 24 pixels after its measured width.
    paintStatusLine (g, p, p.indent + 102 + (int) std::ceil (font.getStringWidthFloat (title)));
    paintReadout (g, p);
}

} // namespace kvn
