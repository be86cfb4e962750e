#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

namespace kvn::tools
{

/** korvane-host make-example [--kit FOLDER] DIR

    Writes an example session made from recorded drum samples (a hydrogen
    drum kit): a close drum track and copies of it with known delays, one
    with its polarity flipped, some filtered, some with a little of another
    instrument mixed in, as 32-bit float WAV files, and "known.txt" with the
    known delay (samples) and polarity of every copy against the first
    file. Prints the files and their known values. Returns the exit code. */
int runExampleCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err);

/** One copy of the example: its file, delay against the first file
    (samples, positive when later) and polarity. */
struct KnownOffset
{
    juce::String file;
    double delaySamples = 0.0;
    int polarity = 1;
};

/** Reads "known.txt" lines "FILE DELAY POLARITY"; lines that do not parse are skipped. */
std::vector<KnownOffset> readKnownOffsets (const juce::File& file);

} // namespace kvn::tools
