#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

namespace kvn::tools
{

/** korvane-host make-example [--microphones [--seed N] [--tracks N] [--seconds S] | --phase] [--kit FOLDER] DIR

    Writes an example session made from recorded drum samples (a hydrogen
    drum kit): a close drum track and copies of it with known delays, one
    with its polarity flipped, some filtered, some with a little of another
    instrument mixed in, as 32-bit float WAV files, and "known.txt" with the
    known delay (samples) and polarity of every copy against the first
    file. Prints the files and their known values.

    With --microphones it writes the microphones of one kit in a room
    instead: close microphones (kick, snare top and bottom, hi-hat, two
    toms), two overheads and a room microphone, each hearing every drum at
    the arrival time and level of its distance (close microphones with a
    cardioid pattern aimed at their own drum), and "known.txt" with each
    microphone's own drum's arrival (the snare's for the overheads and the
    room) and "arrival FILE DRUM SAMPLES POLARITY [own]" lines for every drum
    at every microphone. With --seed, --tracks or --seconds as well it writes
    a generated session instead (see MicrophoneSession.h): kit, tracks,
    microphone patterns, room and length chosen by the seed, a given number
    of tracks or length overriding the seed's, and "pair FILE FILE SOURCE"
    lines for the tracks of one source in known.txt. With --phase it writes the drums and copies whose
    phase turns through all-pass filters (allpass.wav half a turn at 400 Hz,
    turns.wav three half turns at 250 Hz) and one whose delay drifts from 10 to 70
    samples over the file (drift.wav). Returns the exit code. */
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
