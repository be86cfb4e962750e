#include "editor/shell/BackdropCache.h"
#include "editor/shell/HeaderLogo.h"
#include "editor/shell/ThemePictures.h"

#include <benchmark/benchmark.h>

namespace
{
juce::Image decodedThemePicture()
{
    const auto bytes = kvn::themePicture (0);
    return juce::ImageFileFormat::loadFrom (bytes.data, bytes.size);
}

/** A cache that takes its picture from memory, without the framework's image cache. */
kvn::BackdropCache cacheOf (const juce::Image& picture)
{
    kvn::BackdropCache cache;
    cache.pictureSource = [picture] (int) { return picture; };
    return cache;
}
} // namespace

// An ordinary repaint of the window's background: one picture and two rectangles.
static void BM_WindowBackgroundRepaint (benchmark::State& state)
{
    const auto picture = decodedThemePicture();
    auto cache = cacheOf (picture);
    juce::Image target (juce::Image::RGB, 1040, 660, true, juce::SoftwareImageType());
    juce::Graphics g (target);
    for (auto _ : state)
        cache.paintBackground (g, 1040, 660, 0);
    benchmark::DoNotOptimize (target.getPixelAt (10, 10));
}
BENCHMARK (BM_WindowBackgroundRepaint)->Unit (benchmark::kMillisecond);

// A new width or theme: the picture laid out for the window and its blurred sixth.
static void BM_WindowBackgroundRebuild (benchmark::State& state)
{
    const auto picture = decodedThemePicture();
    for (auto _ : state)
    {
        auto cache = cacheOf (picture);
        benchmark::DoNotOptimize (cache.entryFor (1040, 660, 0, 1080));
    }
}
BENCHMARK (BM_WindowBackgroundRebuild)->Unit (benchmark::kMillisecond);

// One frame of the wordmark's ripple (36 frames per click).
static void BM_LogoRippleFrame (benchmark::State& state)
{
    const auto bytes = kvn::logoPicture();
    const auto picture = juce::ImageFileFormat::loadFrom (bytes.data, bytes.size).convertedToFormat (juce::Image::ARGB);
    for (auto _ : state)
        benchmark::DoNotOptimize (kvn::rippledLogo (picture, 0.5f));
}
BENCHMARK (BM_LogoRippleFrame)->Unit (benchmark::kMicrosecond);
