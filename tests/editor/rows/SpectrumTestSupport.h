#pragma once

#include "../texts/TextsTestSupport.h"
#include "RowsTestSupport.h"
#include "dsp/PhaseCurve.h"
#include "editor/rows/SpecRow.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace kvn::spectrumtest
{

using test::ScopedLanguage;

using test::countPixels;

/** A mouse event on c at (x, y). */
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y, juce::ModifierKeys mods = {})
{
    return test::mouseOn (c, x, y, mods);
}

/** A key that is only compared, never followed. */
template <typename T>
T* key (std::uintptr_t n)
{
    return test::fakeKey<T> (n);
}

/** A valid curve rotating every inner bin by the same angle. */
inline PhaseCurve constantCurve (double degrees, double rate = 48000.0)
{
    PhaseCurve c;
    c.phase.assign (4097, degrees * juce::MathConstants<double>::pi / 180.0);
    c.phase.front() = c.phase.back() = 0.0;
    c.sampleRate = rate;
    c.valid = true;
    c.coherentLimitHz = 8000.0;
    return c;
}

/** A track whose one object (Kick In.wav, 10 s) carries a correction of a
    constant rotation, with or without its curve (the band fallback). */
inline TrackState correctedTrack (double degrees, bool withCurve = true)
{
    TrackState t;
    ObjectRow r;
    r.name = "Kick In.wav";
    r.lengthSeconds = 10.0;
    r.region = key<ara::ARAPlaybackRegion> (1);
    const auto curve = constantCurve (degrees);
    if (withCurve)
        r.phaseCurve0 = std::make_shared<const PhaseCurve> (curve);
    r.curveShown0 = true;
    r.phaseState0 = 1;
    r.amount0 = 1.0;
    r.phaseBands0 = phaseBandDisplay (curve, 1.0);
    r.coherentLimitHz0 = 8000.0;
    r.profile0.assign (48, 0.8f);
    t.rows = { r };
    return t;
}

/** A test clock and a scheduler whose calls the test runs by hand. */
struct RowHarness
{
    double seconds = 100.0;
    std::vector<std::pair<int, std::function<void()>>> scheduled;

    RestingReadout::Scheduler scheduler()
    {
        return [this] (int delayMs, std::function<void()> fn) { scheduled.emplace_back (delayMs, std::move (fn)); };
    }
    SpecRow::Clock clock()
    {
        return [this] { return seconds; };
    }
    void runScheduled()
    {
        auto calls = std::move (scheduled);
        scheduled.clear();
        for (auto& [delay, fn] : calls)
            fn();
    }
};

/** The row painted into an image of its size on a black ground. */
inline juce::Image paintRow (SpecRow& row)
{
    juce::Image image (juce::Image::ARGB, row.getWidth(), std::max (row.getHeight(), 1), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    row.paint (g);
    // KVN_SPECTRUM_PICTURES=folder keeps every painted row there for a look.
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("KVN_SPECTRUM_PICTURES", {}); folder.isNotEmpty())
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        auto file = juce::File (folder).getNonexistentChildFile (juce::String (test != nullptr ? test->name() : "row"), ".png");
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    return image;
}

} // namespace kvn::spectrumtest
