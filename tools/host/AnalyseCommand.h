#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

#include "AnalysisWait.h"

namespace kvn::tools
{

/** korvane-host analyse [--json] [--known FILE] [--rate HZ] (--project FILE | AUDIO_FILE...)

    Builds the document through the host simulation and the product's
    document controller, lets the engine thread run the whole analysis pass
    as in a host (a progress line on the error stream while it runs) and
    prints the alignment report; --json prints per track its name, group,
    reference role, delay in samples and milliseconds, polarity, left/right
    shift, whether a phase filter applies and its objects' delays and
    polarities, with the report lines. --known adds the known delays and
    polarities of a make-example folder beside the found ones. Returns the
    process exit code. */
int runAnalyseCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err);

} // namespace kvn::tools
