// korvane-host: a command-line host for the Korvane VST3 module.
//
//   korvane-host describe [path/to/korvane.vst3]
//       loads the module through JUCE's VST3 hosting and prints what a host
//       sees of it: its classes, an instance's buses, and one block passed through.
//
//   korvane-host document [--module [path/to/korvane.vst3]] (--project FILE | AUDIO_FILE...)
//       builds an ARA document from audio files (one track per file) or a
//       project file and prints the document it built.
//
//   korvane-host analyse [--json] [--known FILE] [--rate HZ] (--project FILE | AUDIO_FILE...)
//   korvane-host render --out DIR [--replace] [--from S] [--to S] [--rate HZ] (--project FILE | AUDIO_FILE...)
//       builds the document through the product's document controller, runs
//       the whole analysis pass on the engine thread and prints the alignment
//       report (or JSON).
//
//   korvane-host screenshot --out DIR [--scenes] [--project FILE | AUDIO_FILE...]
//       analyses as analyse does, opens the real editor on the document and
//       writes PNG screenshots of the window in each theme and both
//       languages (with --scenes also the states a user reaches in it);
//       needs a display (xvfb-run -a korvane-host screenshot ...).
//
//   korvane-host measure [--json] [--known FILE] AUDIO_FILE...
//       builds the document (one track per file), loads every object and
//       measures every pair through the engine; prints lag, polarity,
//       similarity, confidence, verdict and the log's pair lines.
//
//   korvane-host make-example [--microphones [--seed N] [--tracks N] [--seconds S] | --phase] [--kit FOLDER] DIR
//       writes an example made from recorded drum samples: copies of a drum
//       track with known delays, a polarity flip, filtering and another
//       instrument mixed in, and their known values in DIR/known.txt; with a
//       seed, a generated multi-microphone session.
//
//   korvane-host score-session [--family micro|room] [--seed N] [--tracks N] [--seconds S] DIR
//   korvane-host score-family [--family micro|room] [--sessions N] [--first-seed S] [--jobs J] [--tracks N] [--seconds S] [DIR]
//       scores the analysis, GCC-PHAT and plain cross-correlation on
//       generated multi-microphone sessions against their known arrivals.
#include "AnalyseCommand.h"
#include "DocumentCommand.h"
#include "ExampleCommand.h"
#include "MeasureCommand.h"
#include "RenderCommand.h"
#include "ScoreCommand.h"
#include "ScreenshotCommand.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
juce::File defaultBundle()
{
#ifdef KVN_VST3_MODULE_FILE
    return juce::File (KVN_VST3_MODULE_FILE).getParentDirectory().getParentDirectory().getParentDirectory();
#else
    return {};
#endif
}

int describe (const juce::File& bundle)
{
    if (!bundle.exists())
    {
        std::cerr << "no module at " << bundle.getFullPathName() << "\n";
        return 1;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        std::cerr << "the host found no plug-in in " << bundle.getFullPathName() << "\n";
        return 1;
    }

    for (auto* description : found)
    {
        std::cout << "module:     " << bundle.getFullPathName() << "\n"
                  << "name:       " << description->name << "\n"
                  << "vendor:     " << description->manufacturerName << "\n"
                  << "version:    " << description->version << "\n"
                  << "category:   " << description->category << "\n"
                  << "format:     " << description->pluginFormatName << "\n"
                  << "identifier: " << description->createIdentifierString() << "\n";

        juce::String error;
        auto instance = format.createInstanceFromDescription (*description, 48000.0, 512, error);
        if (instance == nullptr)
        {
            std::cerr << "instance could not be created: " << error << "\n";
            return 1;
        }

        std::cout << "instance:   " << instance->getName() << ", " << instance->getTotalNumInputChannels() << " in, "
                  << instance->getTotalNumOutputChannels() << " out\n";

        instance->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (juce::jmax (2, instance->getTotalNumOutputChannels()), 512);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, std::sin ((float) i * 0.05f + (float) c));
        const juce::AudioBuffer<float> input (buffer);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);

        float maxDifference = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                maxDifference = juce::jmax (maxDifference, std::abs (buffer.getSample (c, i) - input.getSample (c, i)));
        std::cout << "block:      512 samples, largest change " << maxDifference << (maxDifference == 0.0f ? " (passed through)" : "")
                  << "\n";

        juce::MemoryBlock state;
        instance->getStateInformation (state);
        std::cout << "state:      " << state.getSize() << " bytes\n";
        instance->releaseResources();
    }
    return 0;
}

void usage()
{
    std::cerr << "usage: korvane-host describe [path/to/korvane.vst3]\n"
                 "       korvane-host document [--module [path/to/korvane.vst3]] (--project FILE | AUDIO_FILE...)\n"
                 "       korvane-host analyse [--json] [--known FILE] [--rate HZ] (--project FILE | AUDIO_FILE...)\n"
                 "       korvane-host render --out DIR [--replace] [--from S] [--to S] [--rate HZ] (--project FILE | AUDIO_FILE...)\n"
                 "       korvane-host screenshot --out DIR [--scenes] [--project FILE | AUDIO_FILE...]   (needs a display: xvfb-run -a)\n"
                 "       korvane-host measure [--json] [--known FILE] AUDIO_FILE...\n"
                 "       korvane-host make-example [--microphones [--seed N] [--tracks N] [--seconds S] | --phase] [--kit FOLDER] DIR\n"
                 "       korvane-host score-session [--family micro|room] [--seed N] [--tracks N] [--seconds S] DIR\n"
                 "       korvane-host score-family [--family micro|room] [--sessions N] [--first-seed S] [--jobs J] [--tracks N] [--seconds S] [DIR]\n";
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const juce::String command = argc > 1 ? juce::String (argv[1]) : juce::String ("describe");
    if (command == "describe")
        return describe (argc > 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]) : defaultBundle());
    if (command == "document")
    {
        juce::StringArray args;
        for (int i = 2; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));
        return kvn::tools::runDocumentCommand (args, defaultBundle(), std::cout, std::cerr);
    }
    if (command == "analyse")
    {
        juce::StringArray args;
        for (int i = 2; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));
        return kvn::tools::runAnalyseCommand (args, std::cout, std::cerr);
    }
    if (command == "render")
    {
        juce::StringArray args;
        for (int i = 2; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));
        return kvn::tools::runRenderCommand (args, std::cout, std::cerr);
    }
    if (command == "screenshot")
    {
        juce::StringArray args;
        for (int i = 2; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));
        return kvn::tools::runScreenshotCommand (args, std::cout, std::cerr);
    }
    if (command == "score-session" || command == "score-family")
    {
        juce::StringArray args;
        for (int i = 2; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));
        return command == "score-session" ? kvn::tools::runScoreSessionCommand (args, std::cout, std::cerr)
                                          : kvn::tools::runScoreFamilyCommand (args, std::cout, std::cerr);
    }
    if (command == "measure" || command == "make-example")
    {
        juce::StringArray args;
        for (int i = 2; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));
        return command == "measure" ? kvn::tools::runMeasureCommand (args, std::cout, std::cerr)
                                    : kvn::tools::runExampleCommand (args, std::cout, std::cerr);
    }

    usage();
    return 2;
}
