#pragma once

#include <juce_core/juce_core.h>

#include "platform/ara/ARAInterface.h"

#include <iostream>

namespace kvn::tools
{

/** korvane-host document [--module [BUNDLE]] (--project FILE | AUDIO_FILE...)

    Builds an ARA document from audio files (one track per file) or from a
    project file, the way a host does, and prints it: the host's listing and
    what the plug-in's document controller sees, and what its document walk
    made of it (the engine's tracks and objects). Without --module the
    product's document controller is linked into this program; with it, the
    ARA factory of the VST3 module is used (the walk's summary is then in the
    module's log). Returns the process exit code. */
int runDocumentCommand (const juce::StringArray& args, const juce::File& defaultBundle, std::ostream& out, std::ostream& err);

/** The ARA factory of the product's document controller linked into this program. */
const ara::ARAFactory& linkedAnalysisFactory();

} // namespace kvn::tools
