#pragma once

#include "roomsim/Random.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/* The internal description of one session: the room, every sound source with
   its hits, every track with its microphone and processing. The planner fills
   it from a seed; tests may build one by hand (one click, one microphone) and
   render it through the same code. */

namespace kvn::tools::roomsim
{

inline constexpr int bandCount = 7;
using Bands = std::array<double, bandCount>;
/** Octave band centres of every per-band table. */
inline constexpr Bands bandCentresHz{ 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

struct Vec3
{
    double x = 0.0, y = 0.0, z = 0.0;
};

inline Vec3 operator+ (Vec3 a, Vec3 b)
{
    return { a.x + b.x, a.y + b.y, a.z + b.z };
}
inline Vec3 operator- (Vec3 a, Vec3 b)
{
    return { a.x - b.x, a.y - b.y, a.z - b.z };
}
inline Vec3 operator* (Vec3 a, double s)
{
    return { a.x * s, a.y * s, a.z * s };
}
inline double dot (Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double length (Vec3 a)
{
    return detSqrt (dot (a, a));
}
inline Vec3 normalised (Vec3 a)
{
    const double l = length (a);
    return l > 1e-12 ? a * (1.0 / l) : Vec3{ 0.0, 0.0, 1.0 };
}

/** A shoebox room with its corner at the origin. */
struct Room
{
    Vec3 size{ 6.0, 5.0, 3.0 };
    /** Absorption coefficient per band of the walls x = 0, x = size.x, y = 0, y = size.y, floor, ceiling. */
    std::array<Bands, 6> absorption{};
    std::array<std::string, 6> materials{};
    double temperatureC = 20.0;
    double humidityPercent = 50.0;
    bool reflections = true;
    bool diffuseTail = true;
    /** About how many image sources a source-microphone pair gets before the diffuse tail takes over. */
    int imageBudget = 2500;
};

enum class SourceKind
{
    click,
    kickBeater,
    kickShell,
    kickPort,
    snareTop,
    snareWires,
    tom,
    hihat,
    ride,
    crash,
    bongo,
    conga,
    cajon,
    clave,
    shaker,
    tambourine,
    snaps,
    claps,
    cowbell,
    stringDry,
    ampSpeaker
};

/** How a source radiates: equally, from one face of a drum (upper, lower), or as a piston in a baffle. */
enum class Radiation
{
    omni,
    upper,
    lower,
    piston
};

struct Mode
{
    double hz = 100.0;
    double amplitude = 1.0;
    double decaySeconds = 0.1;
};

/** The sound of an instrument, fixed for the session. */
struct Voice
{
    std::vector<Mode> modes;
    double glide = 0.0;
    double glideSeconds = 0.05;
    double noiseAmount = 0.0;
    double noiseDecaySeconds = 0.01;
    double noiseLowHz = 1000.0;
    double noiseHighHz = 8000.0;
    double clickAmount = 0.0;
    /** A second, longer noise: snare wires, cymbal wash, jingles. */
    double buzzAmount = 0.0;
    double buzzDecaySeconds = 0.1;
    double buzzLowHz = 2000.0;
    double buzzHighHz = 9000.0;
    double attackSeconds = 0.0;
    double lengthSeconds = 1.0;
    double brightness = 1.0;
    /** Per-hit randomness comes from mixSeed (seed, hit index); the parts of one drum share it. */
    std::uint64_t seed = 0;
    /** Strings: loop loss and pluck brightness. */
    double stringLoss = 0.996;
    double pluckBrightness = 0.5;
    /** Amplifier: drive into the soft clipper and the cabinet's band. */
    double drive = 1.0;
    double cabinetLowHz = 60.0;
    double cabinetHighHz = 3000.0;
};

struct Hit
{
    std::int64_t sample = 0;
    float velocity = 1.0f;
    /** Articulation: hi-hat 0 closed, 1 open, 2 pedal; ride 1 bell; snare 1 rim shot; hand drums 1 slap. */
    int variant = 0;
    float lengthSeconds = 0.0f;
    int noteCount = 0;
    std::array<float, 6> notesHz{};
};

struct Source
{
    /** The truth file's token (kick-beater, snare-top, tom1, bass ...). */
    std::string name;
    /** Drum this source is one radiating part of (kick, snare, kit2-kick ...), else empty. All
        microphones of a drum share the drum's one arrival (see drumArrival). */
    std::string drum;
    SourceKind kind = SourceKind::click;
    Vec3 position;
    /** Main axis of radiation (piston) or the drum head's normal (upper, lower). */
    Vec3 facing{ 0.0, 0.0, 1.0 };
    Radiation radiation = Radiation::omni;
    double pistonRadius = 0.1;
    /** Loss per band towards the side a drum face does not face. */
    Bands rearLossDb{};
    /** Time from the hit to this source's radiation (the air inside a drum, an amplifier's latency). */
    double emitDelaySeconds = 0.0;
    /** Delay, in samples, that a plain measurement of the source's own processing shows beyond
        emitDelaySeconds (an amplifier's clipping and cabinet); part of the truth only, the
        rendered sound has it by itself. */
    double processingDelaySamples = 0.0;
    /** Sign of the radiated pressure relative to the drum's top head (a snare's bottom head is -1). */
    int sign = 1;
    double levelAt1m = 1.0;
    /** A dry string has no acoustic path: only its DI hears it. */
    bool acoustic = true;
    int drySource = -1;
    /** Kick drum this part belongs to (mics inside it hear it from the inside). */
    int enclosure = -1;
    /** Where a microphone inside the drum hears this part from, with no emission delay. */
    Vec3 interiorPosition;
    Voice voice;
    std::vector<Hit> hits;
};

enum class Pattern
{
    omni,
    cardioid,
    supercardioid,
    hypercardioid,
    figure8
};

struct Microphone
{
    Vec3 position;
    Vec3 aim{ 0.0, 0.0, -1.0 };
    Pattern pattern = Pattern::omni;
    /** The gradient part of a directional capsule rises near the source. */
    bool proximity = false;
    /** The capsule's own response per band. */
    Bands voicingDb{};
    /** Corner (Hz) of the capsule's own low-frequency roll-off (second order): a dynamic capsule
        stops well above a condenser; it also bounds the proximity effect's rise. */
    double lowCutHz = 20.0;
    /** Kick drum shell this microphone sits inside, else -1. */
    int insideKick = -1;
    /** A DI box: hears only this dry source after a converter latency. */
    int diSource = -1;
    double diLatencySeconds = 0.0;
    /** -1 for a cable or capsule wired the wrong way round. */
    int wiring = 1;
    std::string model;
};

/** What the engineer did to the track after recording the acoustic sum. */
struct Chain
{
    /** Self noise and the detector thresholds are relative to the raw peak. */
    double selfNoiseDb = -84.0;
    /** Corner (Hz) of the AC-coupled preamplifier and converter input every track passes (DI too). */
    double acCouplingHz = 8.0;
    double highPassHz = 0.0;
    double lowShelfHz = 0.0;
    double lowShelfDb = 0.0;
    double highShelfHz = 0.0;
    double highShelfDb = 0.0;
    bool gate = false;
    double gateOpenDb = -15.0;
    double gateCloseDb = -20.0;
    double gateAttackMs = 0.2;
    double gateHoldMs = 40.0;
    double gateReleaseMs = 120.0;
    double gateRangeDb = -40.0;
    bool compressor = false;
    double compThresholdDb = -12.0;
    double compRatio = 4.0;
    double compAttackMs = 5.0;
    double compReleaseMs = 120.0;
    bool flip = false;
    /** Peak of the finished file in dBFS. */
    double peakDb = -6.0;
};

enum class TrackRole
{
    close,
    di,
    far
};

struct Track
{
    std::string fileName;
    Microphone mic;
    Chain chain;
    TrackRole role = TrackRole::far;
    /** Source the track records as its own (close and DI), else -1. */
    int ownSource = -1;
    /** Tracks with the same instrument record one source as their own (kick in and out, DI and amp). */
    std::string instrument;
};

struct SessionPlan
{
    std::uint64_t seed = 1;
    double sampleRate = 48000.0;
    std::int64_t lengthSamples = 48000;
    bool floatSamples = false;
    Room room;
    std::vector<Source> sources;
    std::vector<Track> tracks;
    /** Source whose arrival (its drum's, where it is a drum's part) a far track's line gives: the snare. */
    int referenceSource = 0;
    std::string description;
    std::vector<std::string> comments;
    /** Worker threads, 0: the machine's cores up to eight. */
    int threads = 0;
};

/** Speed of sound in m/s at the room's temperature. */
double speedOfSound (const Room& room);

/** The geometric direct path from a source to a microphone. */
struct DirectPath
{
    double seconds = 0.0;
    double distance = 1.0;
    /** Unit vector from the source towards the microphone (for its radiation). */
    Vec3 emission;
    /** Unit vector from the microphone towards the source (for its pattern). */
    Vec3 incidence;
    /** Losses of the path through a drum shell or head, per band. */
    Bands lossDb{};
};

/** Whether the track hears the source at all (DI: only its string; microphones: every acoustic source). */
bool trackHears (const SessionPlan& plan, const Track& track, int sourceIndex);

DirectPath directPath (const SessionPlan& plan, const Source& source, const Microphone& mic);

/** Arrival in samples of the source's direct path at the track, from its hit (latencies and the
    source's measured processing delay included). */
double arrivalSamples (const SessionPlan& plan, const Track& track, int sourceIndex);

/** Sign of the direct path in the finished file: source sign, pattern lobe, wiring and the chain's flip. */
int arrivalPolarity (const SessionPlan& plan, const Track& track, int sourceIndex);

/** A drum's one arrival at a track: the earliest direct arrival among the drum's parts that carry
    a substantial share of its direct sound there, with that part's polarity. */
struct DrumArrival
{
    double samples = 0.0;
    int polarity = 1;
    /** The part that sets it. */
    int part = -1;
};

/** Share a part must carry to count: within this many dB of the drum's strongest part at the track, in one band. */
inline constexpr double drumPartWindowDb = 12.0;
/** The bands in which the track hears a drum: within this many dB of the drum's loudest band there. */
inline constexpr double drumBandWindowDb = 40.0;

/** Energy per band of one typical hit of every source (index by source), for drumArrival. */
std::vector<Bands> sourceBandEnergies (const SessionPlan& plan);

/** The arrival of drum (a Source::drum name) at the track: of the drum's parts, the direct-path
    energy at the track in each band where the track hears the drum (within drumBandWindowDb of
    its loudest band, after the capsule, its pattern and proximity, the path's losses and the
    track's high-pass) decides which parts count there (within drumPartWindowDb of the band's
    strongest part); the earliest part that counts in some band is the arrival. Reflections never
    count. */
DrumArrival drumArrival (const SessionPlan& plan, const Track& track, const std::string& drum, const std::vector<Bands>& energies);

} // namespace kvn::tools::roomsim
