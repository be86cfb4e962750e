#include "../../tests/dsp/TestSignals.h"
#include "engine/core/ObjectPairAnalysis.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;

/** Three minutes of noise and its copy 37 samples later, read as two
    objects, with the 36 windows of 5 s a pair measurement spreads over them
    and the three candidates an attack cross-check scores (the correlation's
    lag, the attacks' and the low band's). */
struct ScoredPair
{
    ScoredPair()
        : x (kvn::testing::noise ((size_t) (180.0 * rate), 41))
        , y (kvn::testing::delayed (x, 37.0))
    {
        for (int i = 0; i < 36; ++i)
            windows.emplace_back ((std::int64_t) (i * 5.0 * rate), (std::int64_t) (5.0 * rate));
    }

    kvn::SampleReadFn reader (const std::vector<float>& s) const
    {
        return [&s] (std::int64_t start, std::int32_t length, std::vector<float>& out)
        {
            if (start < 0 || start + length > (std::int64_t) s.size())
                return false;
            out.assign (s.begin() + start, s.begin() + start + length);
            return true;
        };
    }

    std::vector<float> x, y;
    kvn::SongWindows windows;
    kvn::live::ObjSpan span{ 0, 0, (std::int64_t) (180.0 * rate) };
    std::vector<kvn::LagToScore> candidates{ { 37.2, 1 }, { 120.0, 1 }, { -400.5, -1 } };
};

const ScoredPair& scoredPair()
{
    static const ScoredPair pair;
    return pair;
}
} // namespace

/** The three candidates scored one call each: the first object transformed three times. */
static void BM_PairLagScoresOneByOne (benchmark::State& state)
{
    const auto& p = scoredPair();
    const auto readA = p.reader (p.x), readB = p.reader (p.y);
    for (auto _ : state)
        for (const auto& c : p.candidates)
            benchmark::DoNotOptimize (kvn::live::scorePairLag (c.lag, c.polarity, p.windows, readA, p.span, readB, p.span, rate));
}
BENCHMARK (BM_PairLagScoresOneByOne)->Unit (benchmark::kMillisecond);

/** The same three scores in one call: the first object read and transformed once. */
static void BM_PairLagScoresTogether (benchmark::State& state)
{
    const auto& p = scoredPair();
    const auto readA = p.reader (p.x), readB = p.reader (p.y);
    for (auto _ : state)
        benchmark::DoNotOptimize (kvn::live::scorePairLags (p.candidates, p.windows, readA, p.span, readB, p.span, rate));
}
BENCHMARK (BM_PairLagScoresTogether)->Unit (benchmark::kMillisecond);
