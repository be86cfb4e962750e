#pragma once

#include "ExampleAudio.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <vector>

namespace kvn::tools
{

/** A small deterministic generator (splitmix64): the same seed gives the
    same session on every machine and library, which the standard
    distributions do not promise. */
class SessionRandom
{
public:
    explicit SessionRandom (std::uint64_t seed)
        : state (seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull)
    {
    }

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /** Uniform in [low, high). */
    double uniform (double low, double high) { return low + (high - low) * (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance (double p) { return uniform (0.0, 1.0) < p; }
    /** Uniform in 0 .. count - 1. */
    int index (int count) { return (int) (next() % (std::uint64_t) (count > 1 ? count : 1)); }

private:
    std::uint64_t state;
};

/** What a generated multi-microphone session is made from. Everything not
    given is chosen by the seed; the same options always give the same files. */
struct SessionOptions
{
    std::uint64_t seed = 1;
    /** Number of tracks (microphones and DIs), 0 for chosen by the seed. */
    int tracks = 0;
    /** Length in seconds, 0 for chosen by the seed (30 s to 3 min). */
    double seconds = 0.0;
    /** Where the hydrogen drum kits are installed. */
    juce::File drumkits{ "/usr/share/hydrogen/data/drumkits" };
};

/** A position in the room in metres: x to the drummer's right, y away from
    the drummer, z up, the kick's beater near the origin. */
struct Point
{
    double x = 0.0, y = 0.0, z = 0.0;
};

double distance (const Point& a, const Point& b);

/** One hit of a source: when it starts (samples), which of its sounds it plays, how loud. */
struct SessionEvent
{
    std::int64_t startSample = 0;
    int sound = 0;
    float gain = 1.0f;
};

/** One thing that sounds in the session: a drum, a cymbal, a percussion
    instrument or an amplifier's speaker, with its sounds and when it plays them. */
struct SessionSource
{
    juce::String name;
    Point at;
    /** Kit sample files it plays; empty for a synthesised instrument. */
    juce::StringArray sampleFiles;
    /** For a bass or guitar: the pitches (Hz) of its synthesised notes and whether it plays chords. */
    std::vector<double> notePitchesHz;
    bool chords = false;
    /** An instrument's electrical signal: only its DI hears it (the room
        hears the amplifier's speaker, a source of its own). */
    bool electrical = false;
    /** An amplifier's speaker plays what the source `amplifies` carries
        (its DI's signal), distorted and band-limited, after a processing
        delay (samples); it has the instrument's name. -1 for none. */
    int amplifies = -1;
    double processingDelaySamples = 0.0;
    /** How loud it is against a drum (linear). */
    double level = 1.0;
    std::vector<SessionEvent> events;
};

enum class Pattern
{
    omni,
    cardioid,
    hypercardioid,
};

/** One track: a microphone (position, aim, pattern) or a DI (a direct
    electrical signal of one instrument, no room, no delay). */
struct SessionMicrophone
{
    juce::String file;
    Point at;
    /** The direction it is aimed in (need not be a unit vector). */
    Point aim{ 0.0, 0.0, -1.0 };
    Pattern pattern = Pattern::omni;
    /** The source it is close to (or the DI of), -1 for the overheads and rooms. */
    int ownSource = -1;
    bool direct = false;
    /** The kick's inside microphone is shielded from the rest of the kit by the shell (linear factor). */
    double shield = 1.0;
    /** Its own source reaches it with the polarity turned (under the snare). */
    bool ownInverted = false;
    /** The whole track's polarity is turned (a miswired cable). */
    bool flipped = false;
    /** The preamp's gain (linear). */
    double trim = 1.0;
    /** Level of the room's reverb against its direct sound (linear). */
    double reverb = 0.0;
};

/** How one source reaches one track. */
struct Arrival
{
    bool heard = false;
    /** Samples after the source sounded (fractional). */
    double delaySamples = 0.0;
    /** Signed pickup gain: polarity times level. */
    double gain = 0.0;
    /** The off-axis roll-off of the microphone for this direction (Hz); 0 for none. */
    double cutoffHz = 0.0;
    /** The same for its reflection from the floor (gain 0 for none). */
    double reflectionDelaySamples = 0.0, reflectionGain = 0.0, reflectionCutoffHz = 0.0;
};

/** Two tracks of one source (kick in and out, snare top and bottom, a DI and its amplifier). */
struct OneSourcePair
{
    int first = 0, second = 0, source = 0;
};

/** The whole session: what plays, who hears it and how, and what is known of it. */
struct SessionPlan
{
    std::uint64_t seed = 1;
    juce::String kitName;
    juce::File kitFolder, percussionFolder, africanFolder;
    double seconds = 30.0;
    double tempoBpm = 120.0;
    double reverbSeconds = 0.6;
    /** The part of a sound the floor reflects (linear). */
    double floorReflection = 0.5;
    std::vector<SessionSource> sources;
    std::vector<SessionMicrophone> microphones;
    std::vector<OneSourcePair> pairs;

    /** How source s reaches track m. */
    Arrival arrival (int m, int s) const;
    /** The source the track's known line names: its own, else the snare's. */
    int knownSource (int m) const;
    size_t lengthSamples() const { return (size_t) std::llround (seconds * exampleRate); }
};

/** The session the options choose (no file is read or written). */
SessionPlan planSession (const SessionOptions& options);

/** The sounds of every source (kit samples read, instruments synthesised);
    null with the reason on err when a kit sample cannot be read. */
std::optional<std::vector<std::vector<Signal>>> loadSessionSounds (const SessionPlan& plan, std::ostream& err);

/** Source s as it sounds at itself (before any microphone), samples [start, start + length). */
Signal sourceSignal (const SessionPlan& plan, const std::vector<std::vector<Signal>>& sounds, int s, std::int64_t start, size_t length);

/** The contents of known.txt: every track's own source's arrival and
    polarity ("FILE SAMPLES POLARITY"), every source at every microphone
    ("arrival FILE SOURCE SAMPLES POLARITY [own]") and the pairs of one
    source ("pair FILE FILE SOURCE"). */
juce::String knownText (const SessionPlan& plan);

/** Writes every track of the plan into folder (32-bit float WAV) and
    known.txt; with onlySource >= 0 only that source sounds (for checking
    the rendering). Prints the tracks on out. Returns the exit code. */
int writeSession (const SessionPlan& plan, const juce::File& folder, std::ostream& out, std::ostream& err, int onlySource = -1);

} // namespace kvn::tools
