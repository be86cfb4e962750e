#pragma once

#include "engine/core/AraForward.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvn
{

/** Which track an instance sits on and how that was decided. */
struct HostTrackChoice
{
    /** The chosen track; null when none was chosen. */
    const ara::ARARegionSequence* track = nullptr;
    juce::String name;
    /** How it was chosen ("ARA PlaybackRenderer", ...); empty when none. */
    juce::String source;
    /** Distinct candidate tracks met through the instance's three ARA bindings. */
    int candidateCount = 0;
    /** Their names, each once, in order of first sight. */
    juce::StringArray candidateNames;
    /** Several candidates remained and neither name nor colour decided. */
    bool ambiguous = false;
};

/** A region sequence as the resolution sees it. */
struct HostTrackSequence
{
    const ara::ARARegionSequence* track = nullptr;
    juce::String name;
    /** ARGB, alpha 0xff; 0 none. */
    std::uint32_t colour = 0;
};

/** What the resolution reads: the window's track list (may be empty), the
    sequences met through the playback renderer's regions, the editor view's
    selection and the editor renderer (in that order, duplicates allowed),
    and the host's track name and colour from the processor. */
struct HostTrackInputs
{
    std::vector<HostTrackSequence> trackList;
    std::vector<HostTrackSequence> playback;
    std::vector<HostTrackSequence> selection;
    std::vector<HostTrackSequence> editor;
    juce::String hostName;
    std::uint32_t hostColour = 0;
    bool hostColourGiven = false;
};

/** A name with blanks and tabs removed and ASCII letters lower-cased
    (other bytes, Cyrillic included, kept as they are). UTF-8. */
std::string normaliseTrackName (const juce::String& name);

/** Decides the instance's track: a single playback track, else the
    selection, else the editor renderer, else the one track of the document;
    several candidates are told apart by the host's track name (exact, else
    one partial match of at least 3 characters) and then by its colour
    (each channel within 8). Pure; message thread. */
HostTrackChoice resolveHostTrack (const HostTrackInputs& inputs);

/** The host programs the interface names. */
enum class HostProgram
{
    other,
    live,
    logic,
    proTools,
    samplitude,
    reaper,
    cubase,
    studioOne
};

/** The host program from its executable's name (Sequoia is not Samplitude;
    Nuendo counts as Cubase). */
HostProgram hostProgramFromName (const std::string& executableName);

/** The host's short name for the interface texts; "программы" (translated)
    for any other host. */
juce::String hostDisplayName (HostProgram program);

/** hostDisplayName of the present host (os::hostIdentity, which a test or
    the command-line host may set), translated at each call. */
juce::String hostDisplayName();

} // namespace kvn
