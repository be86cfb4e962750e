#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <tuple>

namespace kvn
{

/** The generated picture of the switch: widthPx × heightPx device pixels at
    scale device pixels per logical pixel, for the eased look s (0 pale ..
    1 bright), hover, and the night (aurora) or day (rainbow) theme. Pure. */
juce::Image renderRainbowImage (int widthPx, int heightPx, float scale, float s, bool hover, bool night);

/** Generated switch pictures by (width px, height px, state key), emptied
    when a new picture would make it hold more than maxImages + 1. Message
    thread. */
class RainbowImageCache
{
public:
    static constexpr size_t maxImages = 408;

    using Key = std::tuple<int, int, int>;

    /** The cached picture for the key, made by make on a miss. */
    template <typename Make>
    juce::Image get (const Key& key, Make&& make)
    {
        if (auto found = images.find (key); found != images.end())
            return found->second;
        if (images.size() > maxImages)
            images.clear();
        return images.emplace (key, make()).first->second;
    }

    size_t size() const { return images.size(); }

private:
    std::map<Key, juce::Image> images;
};

/** The cache shared by all switches of the process. Message thread. */
RainbowImageCache& rainbowImageCache();

/** The on/off switch of spectral phase correction, drawn as a generated
    glow: a rainbow stripe by day, an aurora curtain by night, bright when on
    and pale when off, with a 0.7 s transition. Message thread. */
struct RainbowBtn
    : juce::Button
    , juce::Timer
{
    RainbowBtn();
    ~RainbowBtn() override;

    float shownState = -1.0f; ///< look shown, 0 off .. 1 on; -1 until the first paint
    double lastTickMs = 0.0;  ///< high-resolution milliseconds of the last animation step
    /** The owner's colour for the switch (a track row gives its pink). The
        picture is generated from the state, hover and theme alone, so the
        colour never tints it. */
    juce::Colour colour{ 0xffff7ab8 };

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void timerCallback() override;

    /** Moves shownState toward the toggle state by the time since the last
        step (a full change takes 0.7 s); returns true while it moves. */
    bool advance (double nowMs);

    /** Notices a change of the toggle state (the first call shows it at
        once); starts the animation when the look must move. */
    void followState (double nowMs);
};

} // namespace kvn
