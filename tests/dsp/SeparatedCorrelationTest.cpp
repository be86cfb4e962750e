#include "dsp/SeparatedCorrelation.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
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
constexpr size_t length = 48000 * 6;

ConditionedSettings smallFrames()
{
    ConditionedSettings s;
    s.fftSize = frameSize;
    s.maxLagSamples = 300;
    return s;
}

/** An instrument that plays only in a few short bursts (a tom in the
    fills): noise in [start, start + 4096) of every burst, silence between. */
std::vector<float> bursts (const std::vector<size_t>& starts, unsigned seed)
{
    const auto source = noise (length, seed, 0.3);
    std::vector<float> out (length, 0.0f);
    for (const auto start : starts)
        for (size_t i = start; i < std::min (length, start + 4096); ++i)
            out[i] = source[i];
    return out;
}

double strongestLag (const std::vector<float>& curve, const ConditionedCorrelation::Curves& c, float* value = nullptr)
{
    const auto at = std::max_element (curve.begin(), curve.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    if (value != nullptr)
        *value = *at;
    return (double) (at - curve.begin()) / c.oversample - c.maxLagSamples;
}

TEST (SeparatedCorrelation, FindsARarelyPlayedInstrumentUnderTheBleedOfALoudOne)
{
    // The close track x hears its own instrument A and, a little later and
    // quieter, the kit B whose close microphone is z. The reference hears B
    // loud and A, rarely played, far quieter: the plain correlation follows
    // B. The separated one learns B's paths where A is silent and finds A.
    struct Case
    {
        const char* name;
        double ownLag;
        double ownGain;
        double kitLag;
    };
    const Case cases[] = {
        { "own sound later than the kit's", 150.0, 0.3, 40.0 },
        { "own sound inverted at the reference", 120.5, -0.3, 40.0 },
        { "kit heard later than the own sound", 60.0, 0.25, 210.0 },
    };
    const std::vector<size_t> starts = { 30000, 101000, 170000, 240000 };
    const auto own = bursts (starts, 7);
    const auto kit = noise (length, 8, 0.2);
    const auto cymbal = noise (length, 9, 0.05); // no close microphone holds it

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto x = mix (own, delayed (kit, 20.0), 0.5);
        const auto y = mix (mix (delayed (own, c.ownLag, c.ownGain), delayed (kit, 20.0 + c.kitLag)), cymbal);
        const auto inBurst = [&] (size_t start)
        { return std::any_of (starts.begin(), starts.end(), [&] (size_t b) { return start < b + 4096 && b < start + frameSize; }); };

        SeparatedCorrelation s (1, rate, smallFrames());
        for (size_t start = 0; start + frameSize <= length; start += frameSize / 2)
            if (!inBurst (start))
                s.addTrainingFrame (x.data() + start, y.data() + start, { kit.data() + start });
        ASSERT_TRUE (s.learn());

        // The own frames are those where what the paths leave of x stands
        // high; a frame of the kit alone leaves next to nothing.
        double inside = 0.0, outside = 0.0;
        for (size_t start = 0; start + frameSize <= length; start += frameSize / 2)
        {
            const double left = s.residualPower (x.data() + start, { kit.data() + start });
            (inBurst (start) ? inside : outside) = std::max (inBurst (start) ? inside : outside, left);
            if (inBurst (start))
                s.addOwnFrame (x.data() + start, y.data() + start, { kit.data() + start });
        }
        EXPECT_GT (inside, 100.0 * outside);

        const auto curves = s.curves();
        ASSERT_FALSE (curves.conditioned.empty());
        float value = 0.0f;
        EXPECT_NEAR (strongestLag (curves.conditioned, curves, &value), c.ownLag, 0.25);
        EXPECT_EQ (value < 0.0f, c.ownGain < 0.0);
        EXPECT_NEAR (strongestLag (curves.plain, curves), c.kitLag, 0.25) << "the plain correlation of the same frames follows the kit";
    }
}

// Three conditioners, one of them without audio in some frames (an odd
// count of them present, so one shares its transform with nothing).
TEST (SeparatedCorrelation, OwnFramesFromKeptResidualsAreTheSameBitForBit)
{
    const auto a = noise (length, 11, 0.3), b = noise (length, 12, 0.2), c = noise (length, 13, 0.1);
    const auto x = mix (mix (a, delayed (b, 12.0, 0.4)), delayed (c, 3.0, 0.2));
    const auto y = mix (mix (delayed (a, 40.0, 0.5), delayed (b, 70.0)), delayed (c, 90.0, 0.7));
    const auto othersAt = [&] (size_t start) -> std::vector<const float*> {
        return { b.data() + start, (start / frameSize) % 3 == 0 ? nullptr : c.data() + start, a.data() + start };
    };
    const auto trained = [&]
    {
        SeparatedCorrelation s (3, rate, smallFrames());
        for (size_t start = 0; start + frameSize <= length / 2; start += frameSize / 2)
            s.addTrainingFrame (x.data() + start, y.data() + start, othersAt (start));
        EXPECT_TRUE (s.learn());
        return s;
    };
    auto direct = trained(), kept = trained();
    for (size_t start = length / 2; start + frameSize <= length; start += frameSize / 2)
    {
        const auto others = othersAt (start);
        const double power = direct.residualPower (x.data() + start, others);
        direct.addOwnFrame (x.data() + start, y.data() + start, others);
        std::vector<std::complex<double>> leftX ((size_t) kept.bandBins()), leftY (leftX.size());
        EXPECT_EQ (kept.residualPower (x.data() + start, y.data() + start, others, leftX.data(), leftY.data()), power);
        kept.addOwnFrame (x.data() + start, y.data() + start, leftX.data(), leftY.data());
    }
    const auto expected = direct.curves(), got = kept.curves();
    ASSERT_EQ (got.frames, expected.frames);
    ASSERT_GT (got.frames, 0);
    EXPECT_EQ (got.conditioned, expected.conditioned);
    EXPECT_EQ (got.plain, expected.plain);
}

TEST (SeparatedCorrelation, NothingWithoutQuietFramesOrConditioners)
{
    const auto x = noise (length, 1), y = delayed (x, 30.0);
    SeparatedCorrelation none (1, rate, smallFrames());
    EXPECT_FALSE (none.learn());
    EXPECT_LT (none.residualPower (x.data(), { y.data() }), 0.0);
    none.addOwnFrame (x.data(), y.data(), { y.data() });
    EXPECT_EQ (none.ownFrames(), 0);
    EXPECT_TRUE (none.curves().conditioned.empty());

    SeparatedCorrelation alone (0, rate, smallFrames());
    alone.addTrainingFrame (x.data(), y.data(), {});
    EXPECT_FALSE (alone.learn());

    // A conditioner without audio in a frame counts as silence there.
    SeparatedCorrelation gaps (1, rate, smallFrames());
    for (size_t start = 0; start + frameSize <= length; start += frameSize)
        gaps.addTrainingFrame (x.data() + start, y.data() + start, { nullptr });
    EXPECT_TRUE (gaps.learn());
    EXPECT_GT (gaps.residualPower (x.data(), { nullptr }), 0.0);
}

} // namespace
} // namespace kvn
