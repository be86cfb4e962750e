#pragma once

#include "engine/core/TrackState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace kvn::test
{

/** A mouse event on c at (x, y) with the given modifiers and click count. */
inline juce::MouseEvent mouseOn (juce::Component& c, float x, float y, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             { x, y }, now, clicks, false);
}

inline const juce::ModifierKeys leftButton{ juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton{ juce::ModifierKeys::rightButtonModifier };

/** A key (track or object) that is only compared, never followed. */
template <typename T>
T* fakeKey (std::uintptr_t n)
{
    return reinterpret_cast<T*> (n * 64);
}

/** An object row at start s with the given length s and name. */
inline ObjectRow objectRow (double start, double length, const char* name = "take.wav", std::uintptr_t key = 1)
{
    ObjectRow o;
    o.name = name;
    o.startSeconds = start;
    o.lengthSeconds = length;
    o.region = fakeKey<ara::ARAPlaybackRegion> (key);
    return o;
}

/** Pixels of an image for which the predicate holds. */
template <typename Predicate>
int countPixels (const juce::Image& image, juce::Rectangle<int> area, Predicate&& holds)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (holds (image.getPixelAt (x, y)))
                ++n;
    return n;
}

/** A colour close to the wanted one in every channel (alpha ignored). */
inline bool near (juce::Colour c, juce::uint32 wanted, int tolerance = 24)
{
    const juce::Colour w (wanted);
    return std::abs (c.getRed() - w.getRed()) <= tolerance && std::abs (c.getGreen() - w.getGreen()) <= tolerance
           && std::abs (c.getBlue() - w.getBlue()) <= tolerance;
}

} // namespace kvn::test
