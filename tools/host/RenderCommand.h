#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

namespace kvn::tools
{

/** korvane-host render --out DIR (--project FILE | AUDIO_FILE...)

    Analyses the document as analyse does, then plays it offline from the
    start through the product's playback renderer, one plug-in instance per
    track on the host simulation's transport, and writes each track's aligned
    output (DIR/<track>.wav) and the mix (DIR/mix.wav). Prints per track the
    delay and polarity applied to its first object, and for the mix the
    low-band level (below 200 Hz) of the plain mix and of the aligned one.
    Returns the process exit code. */
int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err);

} // namespace kvn::tools
