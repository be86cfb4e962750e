/*
 * Checks the calculations behind the insert's measurement one by one, without an insert, a thread
 * or a clock. Tables of inputs and expected values cover the stability of the running results, the
 * choice of spectral windows, the trimming of a window to the delayed read, and the final verdict
 * with its text. The delay kernel is checked against an impulse and a sine.
 */
#include "render/InsertSpectralMeasure.h"

#include "shell/ScopedInterfaceLanguage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kvn
{
namespace
{

// The three lists run in parallel, one entry per running result with the oldest first, and must
// have equal lengths.
struct StabilityCase
{
    std::vector<double> shifts;
    std::vector<std::int32_t> polarities;
    std::vector<bool> confident;
    std::int32_t stability;
};

// Reaching 2 takes four latest results that are all confident, share one polarity and lie close
// together: a spread of 0.9 passes and 1.2 does not. In the last row the odd first entry is the
// fifth from the end and no longer counts.
TEST (InsertStability, TheLastFourRunningResultsDecide)
{
    const StabilityCase cases[] = {
        { {}, {}, {}, 0 },
        { { 10.2, 10.9, 10.5 }, { 1, 1, 1 }, { true, true, true }, 1 },
        { { 10.2, 10.9, 10.5, 11.1 }, { 1, 1, 1, 1 }, { true, true, true, true }, 2 },
        { { 10.2, 10.9, 10.5, 11.4 }, { 1, 1, 1, 1 }, { true, true, true, true }, 1 },    // spread 1.2
        { { 10.0, 10.0, 10.0, 10.0 }, { -1, -1, 1, -1 }, { true, true, true, true }, 1 }, // polarity changes
        { { 10.0, 10.0, 10.0, 10.0 }, { 1, 1, 1, 1 }, { true, false, true, true }, 1 },   // one not sure
        { { -80.0, 3.0, 3.5, 3.2, 3.9 }, { -1, 1, 1, 1, 1 }, { false, true, true, true, true }, 2 },
    };
    for (const auto& c : cases)
    {
        InsertHistory history;
        for (size_t i = 0; i < c.shifts.size(); ++i)
            history.add (c.shifts[i], c.polarities[i], c.confident[i]);
        EXPECT_EQ (insertStability (history), c.stability) << ::testing::PrintToString (c.shifts);
    }
}

TEST (InsertDelayKernel, DelaysByTheFractionAroundTap31)
{
    // A whole lag has no fraction, so the kernel is a plain impulse at tap 31; the 7 whole samples
    // do not show in it.
    const auto whole = insertDelayKernel (-7.0);
    for (size_t k = 0; k < whole.size(); ++k)
        EXPECT_EQ (whole[k], k == 31 ? 1.0 : 0.0);

    // A slow sine through the kernel comes out delayed by 31 + the fraction.
    for (const double lag : { 0.25, 0.5, 12.75, -0.3, -40.6 })
    {
        SCOPED_TRACE (lag);
        const auto taps = insertDelayKernel (lag);
        // Rounding down keeps the fraction between 0 and 1 for negative lags too: -0.3 gives 0.7
        // and -40.6 gives 0.4. No lag in the list is whole, which the division below relies on.
        const double fraction = lag - std::floor (lag);
        EXPECT_NEAR (taps[31], std::sin (M_PI * fraction) / (M_PI * fraction) * 1.0, 0.05);
        const double omega = 2.0 * M_PI * 0.01;
        // Convolves the sine with the kernel at sample 100. For a lag of 12.75 the output must
        // equal the sine at 100 - 31 - 0.75 = 68.25.
        double out = 0.0;
        for (size_t l = 0; l < taps.size(); ++l)
            out += std::sin (omega * (100.0 - (double) l)) * taps[l];
        EXPECT_NEAR (out, std::sin (omega * (100.0 - 31.0 - fraction)), 1e-3);
    }
}

// Material shorter than r gives one window over all of it, and 1999 samples give one centred
// window, (1999 - 1000) / 2 = 499. Longer material gets windows spread evenly from its start to
// its end: 3500 puts three 1250 apart, and 100000 stops at twelve, 99000 / 11 = 9000 apart.
TEST (InsertSpectralWindows, OneLengthTwoLengthsAndUpToTwelve)
{
    const std::int64_t r = 1000;
    const struct
    {
        std::int64_t count;
        std::vector<std::int64_t> starts;
        std::int64_t length;
    } cases[] = {
        { 0, {}, 0 },
        { 700, { 0 }, 700 },
        { 1000, { 0 }, 1000 },
        { 1999, { 499 }, 1000 },
        { 3000, { 0, 1000, 2000 }, 1000 },
        { 3500, { 0, 1250, 2500 }, 1000 },
        { 100000, { 0, 9000, 18000, 27000, 36000, 45000, 54000, 63000, 72000, 81000, 90000, 99000 }, 1000 },
    };
    for (const auto& c : cases)
    {
        const auto windows = insertSpectralWindows (c.count, r);
        ASSERT_EQ (windows.size(), c.starts.size()) << c.count;
        for (size_t i = 0; i < windows.size(); ++i)
        {
            EXPECT_EQ (windows[i].windowStart, c.starts[i]) << c.count;
            EXPECT_EQ (windows[i].windowLength, c.length) << c.count;
        }
    }
}

// The start moves up to floor(lag) + 32 if it lies before that, while the end stays put: 37 + 963
// is still 1000. In the last case 52 would pass the end at 40, so the frame is empty there.
TEST (InsertKernelFrame, AWindowStartsWhereTheDelayedReadHasMaterial)
{
    const struct
    {
        AnalysisWindow window;
        double lag;
        AnalysisWindow frame;
    } cases[] = {
        { { 0, 1000 }, 5.0, { 37, 963 } },                                            // floor(5) + 32
        { { 0, 1000 }, 10.5, { 42, 958 } },      { { 0, 1000 }, -31.2, { 0, 1000 } }, // floor(-31.2) + 32 = 0
        { { 0, 1000 }, -300.0, { 0, 1000 } },                                         // reads ahead of the window
        { { 500, 1000 }, 100.0, { 500, 1000 } },                                      // late enough already
        { { 0, 40 }, 20.0, { 40, 0 } },                                               // nothing left
    };
    for (const auto& c : cases)
    {
        const auto frame = insertKernelFrame (c.window, c.lag);
        EXPECT_EQ (frame.windowStart, c.frame.windowStart) << c.lag;
        EXPECT_EQ (frame.windowLength, c.frame.windowLength) << c.lag;
    }
}

// A firm verdict 2 is accepted whatever its spread, even 9.0. A weak one passes up to a spread of
// 2.0 inclusive and is refused at 2.5.
TEST (InsertVerdict, AcceptanceAndItsTexts)
{
    const testing::ScopedInterfaceLanguage russian (false);
    const struct
    {
        std::int32_t verdict;
        bool weak;
        double spread;
        bool aligned;
        const char* text;
    } cases[] = {
        { 2, false, 9.0, true, "выровнено" },
        { 2, true, 1.5, true, "выровнено (правило дорожки)" },
        { 2, true, 2.0, true, "выровнено (правило дорожки)" },
        { 2, true, 2.5, false, "не уверен — оставлено как было" },
        { 1, false, 0.0, false, "не уверен — оставлено как было" },
        { 0, true, 0.0, false, "нельзя выровнять" },
    };
    for (const auto& c : cases)
    {
        RobustResult result;
        result.verdict = c.verdict;
        result.weak = c.weak ? 1 : 0;
        result.lagSpread = c.spread;
        const auto verdict = insertVerdict (result);
        EXPECT_EQ (verdict.aligned, c.aligned) << c.verdict << " " << c.spread;
        EXPECT_STREQ (verdict.text, c.text);
    }
}

} // namespace
} // namespace kvn
