#pragma once

#include "editor/rows/ObjectStripGeometry.h"
#include "editor/shell/EditorServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

namespace kvn
{

/** When each object's thumbnail was first painted (seconds of the
    high-resolution clock), by playback region: the 0.6 s fade-in of a new
    thumbnail. One map for every strip of the process, so that a strip made
    again by a rebuild of the list does not fade its thumbnails in anew.
    Message thread. */
std::map<const void*, double>& thumbnailFirstSeen();

/** The object strip of one track: a timeline under its row with a box per
    object (thumbnail, name, status marks), a magnifier lens under the
    pointer, the host's play head; a click chooses the object for the
    track's graphs and seeks the host there, a drag or the wheel pans and
    zooms, a right click offers to copy an object's settings to the whole
    track. The frame feeds it on every refresh (ObjectStripView); it never
    touches the engine. Message thread. */
struct ObjectStrip
    : ObjectStripView
    , juce::SettableTooltipClient
    , juce::Timer
{
    ObjectStrip();
    ~ObjectStrip() override;

    /** Eased lens strength, drawn (0..1), and where it runs to (1 over an object). */
    float hoverAmount = 0.0f;
    float hoverTarget = 0.0f;
    /** Last pointer x over the strip, px; negative: the pointer never came. */
    float hoverX = -1.0f;
    /** Where a zoom or pan animation runs. */
    StripSpan zoomTarget;
    bool zoomAnimating = false;
    /** The current press has become a drag. */
    bool dragged = false;
    int pressX = 0;
    StripSpan pressSpan;
    /** Object under the pointer, -1 none. */
    int hoveredIndex = -1;

    /** The visible span as the members hold it (viewStart >= viewEnd: all). */
    StripSpan view() const noexcept { return { viewStart, viewEnd }; }
    StripExtent extent() const { return stripExtent (track.rows); }
    /** The span drawn now. */
    StripSpan spanShown() const { return spanInEffect (view(), extent()); }
    /** The lens of the current pointer and strength. */
    StripLens lens() const noexcept { return StripLens::of (hoverX, hoverAmount); }

    /** Starts a zoom by factor around screen x (wheel up zooms in); nothing
        for a strip without objects. */
    void zoomAt (float x, double factor);
    /** Starts a pan by a wheel delta. */
    void panBy (float x, double delta);
    /** One animation step at nowSeconds (what the timer runs); false once
        nothing moves any more. */
    bool animationStep (double nowSeconds);
    /** The menu's item: copies the hit object's settings to the track. */
    static constexpr int applyToAllItem = 1;
    /** The menu of a right click at x, or none (no object, fewer than two objects, no callback). */
    bool buildObjectMenu (float x, juce::PopupMenu& menu, const void*& key) const;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void timerCallback() override;

private:
    void startAnimation();
    bool anyThumbnailFading (double nowSeconds) const;
};

/** Draws an object's box outline and its waveform thumbnail from the row's
    peaks: only the columns that lie inside the visible clip are sampled, so
    a box zoomed far wider than the strip costs no more than the strip.
    toFraction maps a screen x to a fraction of the unlensed box (null: the
    plain fraction of box). base is the box colour; amount 0..1 the fade. */
void drawObjectThumbnail (juce::Graphics& g, juce::Rectangle<float> box, const ObjectRow& row, juce::Colour base, float amount,
                          bool selected, const std::function<float (float)>& toFraction);

} // namespace kvn
