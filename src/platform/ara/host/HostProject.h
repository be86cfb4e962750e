#pragma once

#include "platform/ara/host/AraHost.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace kvn::ara::host
{

/** A host project: tracks of regions that play audio files. Read from a small
    text file, one statement a line ('#' starts a comment):

        track NAME                    a new track
        region FILE [START [LENGTH [OFFSET]]]
                                      a region of the last track playing FILE
                                      from START seconds on the time line,
                                      LENGTH seconds long (the rest of the file
                                      when left out), from OFFSET seconds into
                                      the file

    Files are relative to the project file's folder. */
struct HostProject
{
    struct Region
    {
        juce::File file;
        double startSeconds = 0.0;
        /** Negative: to the end of the file. */
        double lengthSeconds = -1.0;
        double offsetSeconds = 0.0;
    };

    struct Track
    {
        juce::String name;
        std::vector<Region> regions;
    };

    std::vector<Track> tracks;

    /** Latest start, longest length and largest offset a line may give, seconds. */
    static constexpr double maxProjectSeconds = 1.0e6;

    /** Parses project text; empty with an error naming the line on failure
        (a track without a name, a region without a file, a number of seconds
        that is not one from 0 to maxProjectSeconds, among others). */
    static std::optional<HostProject> parse (const juce::String& text, const juce::File& folder, juce::String& error);
    /** Parses a project file's bytes: besides parse's errors, a NUL byte
        (naming its line) and text that is not UTF-8 are refused. */
    static std::optional<HostProject> parseData (const void* data, std::size_t size, const juce::File& folder, juce::String& error);
    /** Reads and parses a project file. */
    static std::optional<HostProject> load (const juce::File& file, juce::String& error);
    /** One track per file, named after it, with one region over the whole file at 0. */
    static HostProject fromFiles (const juce::Array<juce::File>& files);
};

/** A file whose audio data ends before its header says: what is there plays. */
struct CutShortFile
{
    juce::File file;
    std::int64_t framesInHeader = 0;
    std::int64_t framesInFile = 0;
    /** The file's own rate, hertz. */
    int sampleRate = 0;
};

/** What building a project did to its files' rates, and what it found wrong with them. */
struct ProjectRates
{
    /** The project's sample rate, hertz (0 for a project without files). */
    int sampleRate = 0;
    /** Files converted to the project's rate, with their own rate. */
    std::vector<std::pair<juce::File, int>> converted;
    /** Files cut short of their header, each once. */
    std::vector<CutShortFile> cutShort;
};

/** Builds the project in the host's document inside one editing bracket: one
    audio source and modification per distinct file, then the tracks and their
    regions. Files are read on demand. A project plays at one sample rate, as
    in a host: requestedRate when it is above 0, else the rate most of its
    files have (of equal counts the higher); a file of another rate is
    converted to it on import (the source the plug-in sees is at the
    project's rate) and listed in rates. False with an error when a file
    cannot be read or would need a conversion by more than 16 to 1 (what was
    built stays). Message thread. */
bool buildProject (AraHost& host, const HostProject& project, juce::String& error, int requestedRate = 0, ProjectRates* rates = nullptr);

} // namespace kvn::ara::host
