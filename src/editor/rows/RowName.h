#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>
#include <vector>

namespace kvn
{

/** The characters (UTF-8 code points) of a UTF-8 text, in order; a lead byte
    whose announced length runs past the end counts as one byte. */
std::vector<std::string> splitUtf8CodePoints (const std::string& text);

/** The width at which the text is shown in the font: English text when the
    interface is English and the table has exactly this text; ceil of its
    one-line width plus 6. Message thread. */
int measureTextWidth (const juce::Font& font, const std::string& text);

/** What a box of width boxWidth shows of an already normalised, non-empty
    text, given its measure: the whole text when it fits, else the longest
    prefix followed by "…"; the first character alone when not even it fits
    with "…" or the box is narrower than 1. Pure. */
std::string chooseFittedText (const std::string& text, int boxWidth, const std::function<int (const std::string&)>& measure);

/** Draws the text (normalised as a track name, "Дорожка" when empty)
    shortened to the box in the font set on g, with a one-pixel shadow. */
void fitTextToWidth (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::uint32 colour);

/** Draws a row's name in 16 px bold; a reference track also gets the suffix
    " · опорная" in 14 px plain on the same baseline when both fit, and then
    box loses at its left the width given to the name. */
void drawRowName (juce::Graphics& g, const juce::String& name, juce::Rectangle<int>& box, bool isReference);

} // namespace kvn
