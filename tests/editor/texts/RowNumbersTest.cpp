/*
 * Checks how figures become row text: decimals, delays, percentages and times. The interface
 * language decides the decimal separator and the unit, so each text case is run in Russian and in
 * English. Rounding is not the same everywhere: formatDecimal takes halves away from zero, while
 * wholePercent takes them to the even number.
 */
#include "editor/texts/RowNumbers.h"

#include "TextsTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::ScopedLanguage;
using test::str;

TEST (RowNumbers, DecimalsInBothLanguages)
{
    struct Case
    {
        double value;
        int decimals;
        const char* russian;
        const char* english;
    };
    // 0.125 and 2.5 are exact in binary, so they are true halves. A negative count of decimals
    // acts as zero: 2.345 with -1 gives 2.
    const Case cases[] = {
        { 2.345, 1, "2,3", "2.3" },
        { 1.0, 2, "1,00", "1.00" },
        { 0.125, 2, "0,13", "0.13" }, // half away from zero
        { -0.125, 2, "-0,13", "-0.13" },
        // No decimals: a whole number, never the exponent form.
        { 123.456, 0, "123", "123" },
        { 1234.567, 0, "1235", "1235" },
        { 11.9974, 0, "12", "12" },
        { -2.5, 0, "-3", "-3" },
        { 48.0, 0, "48", "48" },
        { 12345678.9, 0, "12345679", "12345679" },
        { 3.0e-7, 0, "0", "0" },
        { 2.345, -1, "2", "2" },
    };
    for (const auto& c : cases)
    {
        {
            ScopedLanguage ru (false);
            EXPECT_EQ (str (formatDecimal (c.value, c.decimals)), c.russian) << c.value;
        }
        ScopedLanguage en (true);
        EXPECT_EQ (str (formatDecimal (c.value, c.decimals)), c.english) << c.value;
    }
}

TEST (RowNumbers, DelaysInMilliseconds)
{
    struct Case
    {
        double samples, rate;
        const char* russian;
        const char* english;
    };
    // The sign is dropped: -480 samples at 48000 are 10.0 ms. From 1 ms up there is one decimal,
    // below that two, and 0.2 samples, about 0.004 ms, become a plain 0. A rate of 0 is treated as
    // 1, so one sample reads as 1000 ms.
    const Case cases[] = {
        { 48.0, 48000.0, "1,0 мс", "1.0 ms" },     { 24.0, 48000.0, "0,50 мс", "0.50 ms" }, { 0.1, 48000.0, "0 мс", "0 ms" },
        { -480.0, 48000.0, "10,0 мс", "10.0 ms" }, { 1.0, 0.0, "1000,0 мс", "1000.0 ms" },  { 0.2, 48000.0, "0 мс", "0 ms" },
        { 0.24, 48000.0, "0,01 мс", "0.01 ms" }, // 0.005 ms: two decimals, half up
    };
    for (const auto& c : cases)
    {
        {
            ScopedLanguage ru (false);
            EXPECT_EQ (str (formatDelay (c.samples, c.rate)), c.russian) << c.samples;
        }
        ScopedLanguage en (true);
        EXPECT_EQ (str (formatDelay (c.samples, c.rate)), c.english) << c.samples;
    }
}

TEST (RowNumbers, PercentHalvesToEvenAndClamps)
{
    // 12.5 goes down to 12 and 13.5 up to 14, each to its even neighbour.
    EXPECT_EQ (wholePercent (0.125), 12);
    EXPECT_EQ (wholePercent (0.135), 14);
    EXPECT_EQ (wholePercent (0.875), 88);
    EXPECT_EQ (wholePercent (1.3), 100);
    EXPECT_EQ (wholePercent (-0.1), 0);
    // NaN has to be caught before the conversion to int, which is undefined for it.
    EXPECT_EQ (wholePercent (std::nan ("")), 0);
}

TEST (RowNumbers, TimesRoundToTenthsBeforeSplitting)
{
    struct Case
    {
        double seconds;
        const char *russian, *english;
    };
    // 59.96 s first becomes 60.0 and then 1:00.0; splitting off the minutes first would give
    // 0:60.0.
    const Case cases[] = { { 600.0, "10:00,0", "10:00.0" }, { 5.0, "0:05,0", "0:05.0" },   { 65.3, "1:05,3", "1:05.3" },
                           { 59.96, "1:00,0", "1:00.0" },   { 59.94, "0:59,9", "0:59.9" }, { 9.96, "0:10,0", "0:10.0" } };
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        for (const auto& c : cases)
            EXPECT_EQ (str (minutesSecondsText (c.seconds)), english ? c.english : c.russian) << c.seconds;
    }
}

} // namespace
} // namespace kvn
