#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

namespace kvn::tools
{

/** korvane-host measure [--json] [--known FILE] AUDIO_FILE...

    Builds an ARA document with one track per audio file through the host
    simulation, loads every object and measures every pair of objects on
    different tracks through the engine (in parallel, as the pair filling
    before a regroup does), and prints per pair the lag in samples and
    milliseconds, polarity, similarity, confidence and verdict, then the
    log's pair lines. With --known (a "known.txt" of make-example) the known
    delay and polarity of each file against the first stand beside the
    measured ones, and the exit code is 3 when one is missed (delay off by
    more than a quarter sample, or another polarity). --json prints the same
    as one JSON object. Returns the exit code. */
int runMeasureCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err);

} // namespace kvn::tools
