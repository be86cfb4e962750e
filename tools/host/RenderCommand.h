#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

namespace kvn::tools
{

/** korvane-host render --out DIR [--from S] [--to S] [--rate HZ] (--project FILE | AUDIO_FILE...)

    Analyses the document as analyse does, then plays it offline through the
    product's playback renderer, one plug-in instance per track (as wide as
    its widest file) on the host simulation's transport, over the regions'
    span or the part from --from to --to seconds, and writes each track's
    aligned output (DIR/<track>.wav) and the mix (DIR/mix.wav) block by block
    as they play, in the sources' format (32-bit float when any is float).
    The project plays at --rate or the rate most of its files have; files of
    another rate are converted on import. Prints the span, per track the delay
    and polarity applied to its first object and the format, samples clipped
    in PCM files, and for the mix the low-band level (below 200 Hz) of the
    plain mix and of the aligned one. Returns the process exit code. */
int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err);

} // namespace kvn::tools
