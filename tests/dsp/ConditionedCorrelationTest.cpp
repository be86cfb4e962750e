#include "dsp/ConditionedCorrelation.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kvn
{
namespace
{
using testing::delayed;
using testing::mix;
using testing::noise;

constexpr double rate = 48000.0;
constexpr int frameSize = 2048;
constexpr size_t length = 48000 * 3;

ConditionedSettings smallFrames()
{
    ConditionedSettings s;
    s.fftSize = frameSize;
    s.maxLagSamples = 300;
    return s;
}

/** A conditioner's signal and the sample up to which its instrument sounds
    (frames that end later are marked silent); an empty signal stands for a
    track without audio there. */
struct Conditioner
{
    std::vector<float> signal;
    size_t soundsUntil = length;
};

/** The curves of x against y over half-overlapping frames, with the same
    conditioners in every frame. */
ConditionedCorrelation::Curves correlate (const std::vector<float>& x, const std::vector<float>& y,
                                          const std::vector<Conditioner>& conditioners = {})
{
    ConditionedCorrelation c ((int) conditioners.size(), rate, smallFrames());
    std::vector<const float*> others (conditioners.size());
    std::vector<bool> active (conditioners.size());
    for (size_t start = 0; start + frameSize <= x.size(); start += frameSize / 2)
    {
        for (size_t k = 0; k < conditioners.size(); ++k)
        {
            others[k] = conditioners[k].signal.empty() ? nullptr : conditioners[k].signal.data() + start;
            active[k] = start + frameSize <= conditioners[k].soundsUntil;
        }
        c.addFrame (x.data() + start, y.data() + start, others, active);
    }
    return c.curves();
}

struct Peak
{
    double lag = 0.0;
    double value = 0.0;
};

Peak strongest (const std::vector<float>& curve, const ConditionedCorrelation::Curves& c)
{
    const auto at = std::max_element (curve.begin(), curve.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    const auto index = (double) (at - curve.begin());
    return { index / c.oversample - c.maxLagSamples, *at };
}

TEST (ConditionedCorrelation, DelayAndPolarityOfAPlainCopy)
{
    struct Case
    {
        double delay;
        double gain;
    };
    const auto x = noise (length, 1);
    for (const auto& c : { Case{ 37.25, 1.0 }, Case{ 37.25, -1.0 }, Case{ -112.5, 0.5 }, Case{ 0.0, 1.0 } })
    {
        const auto curves = correlate (x, delayed (x, c.delay, c.gain));
        ASSERT_EQ (curves.plain.size(), 2u * 300 * 4 + 1);
        for (const auto* curve : { &curves.plain, &curves.conditioned })
        {
            const auto peak = strongest (*curve, curves);
            EXPECT_NEAR (peak.lag, c.delay, 0.1) << c.delay;
            EXPECT_EQ (peak.value > 0.0, c.gain > 0.0) << c.delay;
            // Frames of a delayed copy hold a little of the signal the other's
            // frame does not.
            EXPECT_NEAR (std::abs (peak.value), 1.0, c.delay == 0.0 ? 1e-6 : 0.15) << c.delay;
        }
    }
}

TEST (ConditionedCorrelation, ConditionersTakeTheirInstrumentsOutOfBothSignals)
{
    // s is x's own instrument; o, q and r are played louder and heard at the
    // reference far more than s. Their close microphones carry a little of s
    // and, in the second case, much of each other.
    const auto s = noise (length, 2, 0.1);
    const auto o = noise (length, 3, 0.2);
    const auto q = noise (length, 4, 0.2);
    const auto r = noise (length, 8, 0.2);

    // o sounds in the first half only, where s is quiet; s is loud in the
    // second half. Over all frames x is louder than o's microphone, over the
    // frames in which o sounds it is quieter.
    auto sQuietThenLoud = s, oFirstHalf = noise (length, 3, 0.4);
    for (size_t i = length / 2; i < length; ++i)
    {
        sQuietThenLoud[i] *= 4.0f;
        oFirstHalf[i] = 0.0f;
    }

    struct Case
    {
        std::string name;
        std::vector<float> x, y;
        std::vector<Conditioner> conditioners;
        double bleedLag;
    };
    const std::vector<Case> cases{
        { "one conditioner",
          mix (s, delayed (o, 40.0), 0.5),
          mix (delayed (s, 120.0, 0.3), delayed (o, 60.0)),
          { { mix (delayed (o, 2.0), delayed (s, 30.0), 0.05) } },
          20.0 },
        { "three conditioners hearing each other",
          mix (mix (mix (s, delayed (o, 40.0), 0.5), delayed (q, 15.0), 0.4), delayed (r, 25.0), 0.3),
          mix (mix (mix (delayed (s, 120.0, 0.3), delayed (o, 60.0)), delayed (q, 95.0), 0.8), delayed (r, 200.0), 0.6),
          { { mix (mix (delayed (o, 2.0), delayed (q, 7.0), 0.3), delayed (s, 30.0), 0.05) },
            { mix (mix (delayed (q, 3.0), delayed (o, 9.0), 0.8), delayed (r, 4.0), 0.3) },
            { mix (mix (delayed (r, 1.0), delayed (q, 6.0), 0.6), delayed (o, 11.0), 0.7) } },
          20.0 },
        { "conditioner sounding in the first half",
          mix (sQuietThenLoud, delayed (oFirstHalf, 40.0), 0.5),
          mix (delayed (sQuietThenLoud, 120.0, 0.3), delayed (oFirstHalf, 60.0)),
          { { mix (delayed (oFirstHalf, 2.0), delayed (sQuietThenLoud, 30.0), 0.05), length / 2 } },
          20.0 },
    };

    for (const auto& c : cases)
    {
        const auto curves = correlate (c.x, c.y, c.conditioners);
        EXPECT_EQ (curves.frames, (int) ((length - frameSize) / (frameSize / 2) + 1)) << c.name;

        const auto plain = strongest (curves.plain, curves);
        EXPECT_NEAR (plain.lag, c.bleedLag, 0.25) << c.name;

        const auto conditioned = strongest (curves.conditioned, curves);
        EXPECT_NEAR (conditioned.lag, 120.0, 0.25) << c.name;
        EXPECT_GT (conditioned.value, 0.0) << c.name;
        // What is left at the bleed lag is far below x's own arrival.
        EXPECT_LT (std::abs (ConditionedCorrelation::Curves::at (curves.conditioned, c.bleedLag, curves.oversample, curves.maxLagSamples)),
                   0.2 * conditioned.value)
            << c.name;
    }
}

TEST (ConditionedCorrelation, WhatAConditionerExplainsIsTakenOutOfTheCoherenceToo)
{
    // x = s + o and y = +-s + 3o with o's microphone hearing o alone: once o
    // is taken out both hold s and nothing else, so the partial coherence is 1
    // in every bin and the conditioned curve reaches +-1 at lag 0, while the
    // plain curve sees mostly o, with its polarity.
    const auto s = noise (length, 9);
    const auto o = noise (length, 10);
    const auto x = mix (s, o);
    const auto z = mix (o, o);
    for (const double gain : { 1.0, -1.0 })
    {
        const auto curves = correlate (x, mix (mix (o, o, 2.0), s, gain), { { z } });
        const auto conditioned = strongest (curves.conditioned, curves);
        EXPECT_EQ (conditioned.lag, 0.0) << gain;
        // The diagonal loading counts a thousandth of what o explains (nine
        // times s's power in y) as left over.
        EXPECT_NEAR (conditioned.value, gain, 0.02) << gain;

        const auto plain = strongest (curves.plain, curves);
        EXPECT_EQ (plain.lag, 0.0) << gain;
        EXPECT_GT (plain.value, 0.1) << gain;
        EXPECT_LT (plain.value, 0.9) << gain;
    }
}

TEST (ConditionedCorrelation, OnlyConditionersThatSoundAndAreNotFarQuieterThanTheCloseTrackTakePart)
{
    const auto s = noise (length, 5, 0.1);
    const auto x = s;
    const auto y = mix (delayed (s, 120.0, 0.5), noise (length, 6, 0.1));

    struct Case
    {
        std::string name;
        Conditioner conditioner;
        bool takesPart;
    };
    const std::vector<Case> cases{
        { "loud copy of x, silent everywhere", { delayed (s, 3.0, 2.0), 0 }, false },
        { "no audio although marked sounding", { {} }, false },
        { "second microphone of x's instrument, far quieter", { delayed (s, 3.0, 0.3) }, false },
        { "second microphone of x's instrument, a little quieter", { delayed (s, 3.0, 0.7) }, true },
        { "second microphone of x's instrument, louder", { delayed (s, 3.0, 2.0) }, true },
    };

    for (const auto& c : cases)
    {
        const auto curves = correlate (x, y, { c.conditioner });
        ASSERT_EQ (curves.conditioned.size(), curves.plain.size()) << c.name;
        const auto plain = strongest (curves.plain, curves);
        EXPECT_NEAR (plain.lag, 120.0, 0.1) << c.name;

        double largestDifference = 0.0;
        for (size_t i = 0; i < curves.plain.size(); ++i)
            largestDifference = std::max (largestDifference, (double) std::abs (curves.conditioned[i] - curves.plain[i]));

        if (c.takesPart)
        {
            // A copy of x explains all of x: nothing is left to correlate.
            EXPECT_LT (std::abs (strongest (curves.conditioned, curves).value), 0.05 * plain.value) << c.name;
        }
        else
        {
            EXPECT_LT (largestDifference, 1e-6) << c.name;
        }
    }
}

TEST (ConditionedCorrelation, SilentFramesAndEmptyAccumulations)
{
    ConditionedCorrelation empty (1, rate, smallFrames());
    EXPECT_EQ (empty.frames(), 0);
    const auto none = empty.curves();
    EXPECT_TRUE (none.conditioned.empty());
    EXPECT_TRUE (none.plain.empty());
    EXPECT_EQ (none.frames, 0);
    EXPECT_EQ (ConditionedCorrelation::Curves::at (none.plain, 0.0, none.oversample, none.maxLagSamples), 0.0f);

    // A frame where either signal is silent adds nothing, whatever the conditioner holds.
    auto settings = smallFrames();
    settings.maxLagSamples = 5000;
    ConditionedCorrelation c (1, rate, settings);
    const auto loud = noise (frameSize, 7);
    const std::vector<float> silence (frameSize, 0.0f);
    const std::vector<const float*> others{ loud.data() };
    c.addFrame (silence.data(), loud.data(), others, { true });
    c.addFrame (loud.data(), silence.data(), others, { true });
    EXPECT_EQ (c.frames(), 0);
    EXPECT_TRUE (c.curves().plain.empty());

    c.addFrame (loud.data(), loud.data(), others, { true });
    EXPECT_EQ (c.frames(), 1);

    // Lags reach no further than a frame.
    const auto curves = c.curves();
    EXPECT_EQ (curves.frames, 1);
    EXPECT_EQ (curves.maxLagSamples, frameSize - 1);
    ASSERT_EQ (curves.plain.size(), (size_t) (2 * (frameSize - 1) * curves.oversample + 1));
    EXPECT_NEAR (ConditionedCorrelation::Curves::at (curves.plain, 0.1, curves.oversample, curves.maxLagSamples), 1.0, 1e-6);
    EXPECT_EQ (ConditionedCorrelation::Curves::at (curves.plain, frameSize, curves.oversample, curves.maxLagSamples), 0.0f);
    EXPECT_EQ (ConditionedCorrelation::Curves::at (curves.plain, -frameSize, curves.oversample, curves.maxLagSamples), 0.0f);
}

} // namespace
} // namespace kvn
