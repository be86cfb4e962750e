#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvn
{

/** The circular-arrow icon at the right of a track's name: a release inside
    it asks for a recalculation and says whether the right button made the
    click. A busy icon (an analysis is shown as running) is dimmed and
    ignores clicks. The owner gives it its tooltip, cursor and repaints on
    mouse activity. Message thread. */
struct RecalcIcon
    : juce::Component
    , juce::SettableTooltipClient
{
    std::function<void (bool right)> onClick; ///< set by the owner
    bool busy = false;                        ///< set by the window's refresh

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
};

} // namespace kvn
