#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

namespace kvn::tools
{

/** korvane-host score-session [--family micro|room] [--seed N] [--tracks N] [--seconds S] DIR

    Scores the analysis on one generated multi-microphone session (written
    into DIR first when DIR has no known.txt and a seed is given, by the
    family's simulator: micro, the kit of recorded drum samples, by default;
    room, the synthesised rooms of korvane-roomsim): runs the
    whole pass as `analyse` does, then for every close microphone compares
    its delay and polarity against its group's reference with its own
    source's known relative arrival, and for every pair of tracks of one
    source the delay between them; beside each, GCC-PHAT and plain
    cross-correlation measured on the same pair of files. Prints a table
    and a "totals" line. Returns the exit code. */
int runScoreSessionCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err);

/** korvane-host score-family [--family micro|room] [--sessions N] [--first-seed S] [--jobs J] [--tracks N] [--seconds S] [DIR]

    Generates sessions of seeds S .. S + N - 1 (12 from 1 by default) in
    DIR (./family by default), scores each in its own process (J at a time,
    3 by default) and prints every session's table and the family's totals
    for the analysis, GCC-PHAT and plain cross-correlation. */
int runScoreFamilyCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err);

} // namespace kvn::tools
