/*
 * Turns work reported from several threads into one progress fraction that these functions only
 * ever raise, and words durations for display. Opening a phase sets its slice of the bar and its
 * expected work under progressLock; later reports recompute the fraction done from that same map.
 * Both raise the atomic bar after releasing the lock. The text functions share nothing but the
 * language flag, which the shorter overloads read.
 */
#include "engine/core/EngineProgress.h"

#include "engine/core/AlignmentEngine.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvn
{

void raiseOverallProgress (AlignmentEngine& engine, double p) noexcept
{
    p = std::clamp (p, 0.0, 1.0);
    auto old = engine.overallProgress.load();
    // A failed exchange reloads old, so the loop also ends once another thread has stored p or
    // more.
    while (old < p && !engine.overallProgress.compare_exchange_weak (old, p))
    {
    }
}

void enterProgressPhase (AlignmentEngine& engine, double a, double b, const std::map<const void*, double>& expectedWork)
{
    double start = 0.0;
    {
        const juce::ScopedLock lock (engine.progressLock);
        const auto base = engine.progressBase;
        // With base 0.2, a phase from 0.5 to 1 covers 0.6 to 1.0 of the bar.
        engine.phaseLow = base + a * (1.0 - base);
        engine.phaseHigh = base + b * (1.0 - base);
        // Entries are zeroed, not erased: an item of an earlier phase is still found by
        // addProgressWork but weighs nothing without expected work.
        for (auto& [key, work] : engine.progressWork)
            work = {};
        for (const auto& [key, amount] : expectedWork)
            if (amount > 0.0)
                engine.progressWork[key].expectedWork += amount;
        start = engine.phaseLow;
    }
    raiseOverallProgress (engine, start);
}

void addProgressWork (AlignmentEngine& engine, const void* key, double amount)
{
    double target = 0.0;
    {
        const juce::ScopedLock lock (engine.progressLock);
        if (const auto it = engine.progressWork.find (key); it != engine.progressWork.end())
            it->second.doneWork += amount;

        double done = 0.0, expected = 0.0;
        for (const auto& [k, work] : engine.progressWork)
        {
            if (work.expectedWork > 0.0)
            {
                // Capped per item so that one item's surplus cannot hide another's shortfall: 15
                // of 10 and 0 of 10 give 0.5, not 0.75.
                done += std::min (work.expectedWork, work.doneWork);
                expected += work.expectedWork;
            }
        }
        const double fraction = expected > 0.0 ? done / expected : 1.0;
        target = engine.phaseLow + (engine.phaseHigh - engine.phaseLow) * fraction;
    }
    raiseOverallProgress (engine, target);
}

std::string formatDuration (double seconds, bool rounding, bool english)
{
    long s = 0;
    // NaN fails this test and stays 0; infinity never reaches llround.
    if (seconds > 0.0)
        s = std::isfinite (seconds) ? (long) std::min (std::llround (seconds), (long long) 1e15) : (long) 1e15;

    const char* secondsUnit = english ? "s" : "с";
    const char* minutesUnit = english ? "min" : "мин";
    const char* hoursUnit = english ? "h" : "ч";

    char text[64];
    if (s < 60)
    {
        std::snprintf (text, sizeof (text), "%ld %s", s, secondsUnit);
    }
    else if (s < 3600)
    {
        // 630 s gives 11 min; 3599 s gives 60 min, not 1 h, because the branch was chosen before
        // rounding.
        if (rounding && s >= 600)
            std::snprintf (text, sizeof (text), "%ld %s", (s + 30) / 60, minutesUnit);
        else if (s % 60 == 0)
            std::snprintf (text, sizeof (text), "%ld %s", s / 60, minutesUnit);
        else
            std::snprintf (text, sizeof (text), "%ld %s %ld %s", s / 60, minutesUnit, s % 60, secondsUnit);
    }
    else
    {
        // 7190 s gives 2 h with rounding and 1 h 59 min without.
        const long c = rounding ? s + 30 : s;
        const long h = c / 3600, m = (c / 60) % 60;
        if (m == 0)
            std::snprintf (text, sizeof (text), "%ld %s", h, hoursUnit);
        else
            std::snprintf (text, sizeof (text), "%ld %s %ld %s", h, hoursUnit, m, minutesUnit);
    }
    return text;
}

std::string formatDuration (double seconds, bool rounding)
{
    return formatDuration (seconds, rounding, englishUi.load());
}

std::string heardSummaryText (double heardSeconds, double totalSeconds, bool english)
{
    auto text = std::string (english ? "heard " : "прослушано ") + formatDuration (heardSeconds, false, english);
    if (totalSeconds > 0.0)
        text += std::string (english ? " of " : " из ") + formatDuration (totalSeconds, true, english);
    return text;
}

std::string heardSummaryText (double heardSeconds, double totalSeconds)
{
    return heardSummaryText (heardSeconds, totalSeconds, englishUi.load());
}

} // namespace kvn
