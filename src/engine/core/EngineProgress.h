#pragma once

#include <map>
#include <string>

namespace kvn
{

class AlignmentEngine;

/** Raises the engine's overall progress to p (clamped to 0..1) unless it is
    already there: a compare-exchange loop, so reports from several threads in
    any order never move the bar back. Any thread, no lock. */
void raiseOverallProgress (AlignmentEngine& engine, double p) noexcept;

/** Opens a progress phase covering the share [a, b] (0 <= a <= b <= 1) of
    the work left after the pass's base progress, with the expected work per
    item (entries of 0 or less count nothing), and raises the bar to the
    phase's start. Any thread; takes progressLock alone. */
void enterProgressPhase (AlignmentEngine& engine, double a, double b, const std::map<const void*, double>& expectedWork);

/** Adds work done to an item of the current phase (an unknown item adds
    nothing) and raises the bar to the phase's fraction done; work beyond an
    item's expected work does not count, and a phase without expected work
    counts as done. Any thread; takes progressLock alone. */
void addProgressWork (AlignmentEngine& engine, const void* key, double amount);

/** A duration as the live displays show it ("1 min 15 s", "2 h"; Russian
    units when english is false): seconds rounded to whole ones (negative
    counts as 0); with rounding, ten minutes and more drop their seconds and
    an hour and more is rounded to the minute. UTF-8. Any thread. */
std::string formatDuration (double seconds, bool rounding, bool english);
/** formatDuration in the window's language. */
std::string formatDuration (double seconds, bool rounding);

/** "heard " + the heard duration, and " of " + the rounded total when the
    total is above 0 (Russian words when english is false). UTF-8. Any thread. */
std::string heardSummaryText (double heardSeconds, double totalSeconds, bool english);
/** heardSummaryText in the window's language. */
std::string heardSummaryText (double heardSeconds, double totalSeconds);

} // namespace kvn
