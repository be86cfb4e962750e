/*
 * Turns a seed and a few options into the complete plan of an imaginary band recording: which
 * instruments sound, where they and the microphones stand, what is played and when. planSession
 * first places the kit as the leading sources, then chooses tracks, adds a microphone (and where
 * needed a further source) for each, sets the gains and lets writeParts fill in the events.
 * SessionPlan::arrival works out from that geometry how one source reaches one track, and
 * planSession itself calls it to set the gains. Sources and microphones refer to each other by
 * index into the plan's vectors, so entries are only appended. All choices come from one random
 * stream, so a draw added, removed or moved changes everything drawn after it.
 */
#include "MicrophoneSession.h"

#include <algorithm>
#include <cmath>

namespace kvn::tools
{
namespace
{
// Turns metres into delay: one metre is about 2.9 ms.
constexpr double speedOfSound = 343.0; // metres per second at about 20 degrees

using Random = SessionRandom;

Point plus (const Point& a, const Point& b)
{
    return { a.x + b.x, a.y + b.y, a.z + b.z };
}
Point minus (const Point& a, const Point& b)
{
    return { a.x - b.x, a.y - b.y, a.z - b.z };
}
Point scaled (const Point& a, double k)
{
    return { a.x * k, a.y * k, a.z * k };
}
double dot (const Point& a, const Point& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

/** A point at `metres` from `centre` in the direction `towards` (normalised here). */
Point at (const Point& centre, const Point& towards, double metres)
{
    // Only the direction of `towards` matters, not its length. The lower bound keeps a zero vector
    // from dividing by zero; the result is then `centre` itself.
    const double length = std::sqrt (dot (towards, towards));
    return plus (centre, scaled (towards, metres / std::max (length, 1e-9)));
}

/** The kit samples of each piece in the three kits that come as WAV or AIFF. */
struct KitLayout
{
    // The folder name serves as the plan's kit name and as the directory under the drum kits'
    // root. In the arrays below, a file's position is the sound number that writeParts puts into
    // an event, so reordering files changes what is played.
    const char* folder;
    const char* kick[4];
    const char* snare[4];
    const char* hihat[4];
    const char* tom1[3];
    const char* tom2[3];
    const char* crash[3];
    const char* ride[3];
};

const KitLayout kits[] = {
    { "ForzeeStereo",
      { "Kick-1.wav", "Kick-2.wav", "Kick-3.wav", "Kick-4.wav" },
      { "Snare-1.wav", "Snare-2.wav", "Snare-3.wav", "Snare-4.wav" },
      { "HiHatClosed-1.wav", "HiHatClosed-2.wav", "HiHatClosed-3.wav", "HiHatClosed-4.wav" },
      { "TomHigh-1.wav", "TomHigh-2.wav", "TomHigh-3.wav" },
      { "TomLow-1.wav", "TomLow-2.wav", "TomLow-3.wav" },
      { "Crash18-1.wav", "Crash18-2.wav", "Crash18-3.wav" },
      { "Ride-0.wav", "Ride-1.wav", "Ride-2.wav" } },
    { "The Black Pearl 1.0",
      { "PearlKick-Soft.wav", "PearlKick-Med.wav", "PearlKick-Hard.wav", "PearlKick-Hardest.wav" },
      { "PearlSnare-Soft.wav", "PearlSnare-Med.wav", "PearlSnare-Hard.wav", "PearlSnare-Hardest.wav" },
      { "SabianHatClosed-Soft.wav", "SabianHatClosed-Med.wav", "SabianHatClosed-Hard.wav", "SabianHatClosed-Hardest.wav" },
      { "PearlTom1-Med.wav", "PearlTom1-Hard.wav", "PearlTom1-Hardest.wav" },
      { "PearlTomFloor-Med.wav", "PearlTomFloor-Hard.wav", "PearlTomFloor-Hardest.wav" },
      { "SabianCrash-Med.wav", "SabianCrash-Hard.wav", "SabianCrash-Hardest.wav" },
      { "PaisteRide-Med.wav", "PaisteRide-Hard.wav", "PaisteRide-Hardest.wav" } },
    { "BJA_Pacific",
      { "BD_02.aiff", "BD_04.aiff", "BD_06.aiff", "BD_08.aiff" },
      { "SN_02.aiff", "SN_04.aiff", "SN_06.aiff", "SN_08.aiff" },
      { "HH_02.aiff", "HH_04.aiff", "HH_06.aiff", "HH_08.aiff" },
      { "TM_03.aiff", "TM_05.aiff", "TM_07.aiff" },
      { "TM2_03.aiff", "TM2_05.aiff", "TM2_07.aiff" },
      { "CB_01.aiff", "CB_02.aiff", "CB_03.aiff" },
      { "RD_02.aiff", "RD_04.aiff", "RD_06.aiff" } },
};

/** Percussion around the kit: a name, its folder (0: "Gimme A Hand 1.0",
    1: "circAfrique v4") and its samples. */
struct PercussionKind
{
    // Becomes the source's name and, with ".wav" added, the track's file name, so no two entries
    // may share a name.
    const char* name;
    int folder;
    const char* samples[3];
};

// Percussion tracks take these from the top, so the order decides which instruments a session with
// few players gets. Every entry needs three samples, because writeParts picks sounds 0 to 2.
const PercussionKind percussion[] = {
    { "tambourine", 0, { "Tambourine-Soft.wav", "Tambourine-Med.wav", "Tambourine-Hard.wav" } },
    { "cowbell", 0, { "Cowbell-Soft.wav", "Cowbell-Med.wav", "Cowbell-Hard.wav" } },
    { "djembe", 1, { "Djembe1 Bass.wav", "Djembe1 Tone.wav", "Djembe1 Slap.wav" } },
    { "shaker", 0, { "Maraca-Soft.wav", "Maraca-Med.wav", "Maraca-Hard.wav" } },
    { "bongo-high", 0, { "BongoHi-Soft.wav", "BongoHi-Med.wav", "BongoHi-Hard.wav" } },
    { "bongo-low", 0, { "BongoLo-Soft.wav", "BongoLo-Med.wav", "BongoLo-Hard.wav" } },
    { "cajon", 0, { "CajonThumps-Med.wav", "CajonSlaps-Med.wav", "CajonSlaps-Hard.wav" } },
    { "clave", 0, { "Clave-Soft.wav", "Clave-Med.wav", "Clave-Hard.wav" } },
    { "woodblock", 0, { "WoodBlock-Soft.wav", "WoodBlock-Med.wav", "WoodBlock-Hard.wav" } },
    { "dununba", 1, { "Dununba1 Head Hit.wav", "Dununba1 Head Mute.wav", "Dununba1 Bell.wav" } },
    { "djembe-2", 1, { "Djembe2 Bass.wav", "Djembe2 Tone.wav", "Djembe2 Slap.wav" } },
    { "handclap", 0, { "HandClap-Soft.wav", "HandClap-Med.wav", "HandClap-Hard.wav" } },
    { "sangban", 1, { "Sangban1 Head Hit.wav", "Sangban1 Head Mute.wav", "Sangban1 Bell Hit.wav" } },
    { "djembe-3", 1, { "Djembe3 Bass.wav", "Djembe3 Tone.wav", "Djembe3 Slap.wav" } },
    { "kenkeni", 1, { "Kenkeni1 Head Hit.wav", "Kenkeni1 Head Mute.wav", "Kenkeni1 Bell Hit.wav" } },
    { "djembe-4", 1, { "Djembe4 Bass.wav", "Djembe4 Tone.wav", "Djembe4 Slap.wav" } },
    { "waterglass", 0, { "WaterglassLo-Med.wav", "WaterglassHi-Med.wav", "WaterglassHi-Hard.wav" } },
    { "djembe-5", 1, { "Djembe5 Bass.wav", "Djembe5 Tone.wav", "Djembe5 Slap.wav" } },
};

// The values double as indices into SessionPlan::sources, as planSession adds the kit pieces first
// and in this order. The tables there for position, name, level and samples are laid out by the
// same values.
enum Piece
{
    kick,
    snare,
    hihat,
    tom1,
    tom2,
    crash,
    ride,
    pieceCount
};

/** The tracks a session can have, in the order they are added when the
    number of tracks is given. */
enum class Track
{
    // The numeric values are not used: the `order` table in planSession decides the sequence, and
    // percussion is absent from that table because it may occur more than once.
    kickIn,
    snareTop,
    overheadLeft,
    overheadRight,
    snareBottom,
    tom1,
    tom2,
    room,
    kickOut,
    hihat,
    bassDi,
    bassAmp,
    guitarDi,
    guitarAmp,
    ride,
    roomFar,
    percussion,
};

// One draw is split into ranges: half of the close microphones become cardioid, three in ten
// hypercardioid and two in ten omni.
Pattern closePattern (Random& random)
{
    const double u = random.uniform (0.0, 1.0);
    return u < 0.5 ? Pattern::cardioid : u < 0.8 ? Pattern::hypercardioid : Pattern::omni;
}

/** The music: a groove of kick, snare and hi-hat (or ride), tom fills, crashes
    on the phrases, percussion parts and a bass and guitar line. */
void writeParts (SessionPlan& plan, Random& random, const std::vector<int>& percussionSources, int bass, int guitar)
{
    // Samples per beat, kept fractional so that rounding does not add up over the bars; only the
    // finished start time is rounded.
    const double beatSamples = 60.0 / plan.tempoBpm * exampleRate;
    const auto length = (std::int64_t) plan.lengthSamples();
    // Rounded up so that the last, partial bar is played as well. At 120 bpm a bar lasts 2 s, so
    // 31 s gives 16 bars, and `add` drops what starts past the end.
    const int bars = (int) std::ceil ((double) length / (4.0 * beatSamples));
    // Adds one hit, with its time in beats from the start of the music. The music begins 0.2 s
    // into the session, so the earliest hit, 4 ms early, still starts at 0.196 s.
    auto add = [&] (int source, double beats, int sound, double gain)
    {
        // A session without a bass or guitar passes -1 here. The caller's random arguments have
        // been drawn by then; only the timing draw below is left out.
        if (source < 0)
            return;
        // A human drummer: a few milliseconds early or late.
        const auto start =
            (std::int64_t) std::llround (0.2 * exampleRate + beats * beatSamples + random.uniform (-0.004, 0.004) * exampleRate);
        // Only the start is tested: a hit near the end is kept although its sound may ring on past
        // the session's length.
        if (start >= 0 && start < length)
            plan.sources[(size_t) source].events.push_back ({ start, sound, (float) gain });
    };
    // These choices are made once, before the bars, so that the groove stays the same through the
    // whole session.
    const bool sixteenths = random.chance (0.3);
    // 0 plays beats one and three only, 1 adds a kick half a beat after three, and 2 adds a
    // further one at 0.75 beats in bars without a fill.
    const int kickPattern = random.index (3);
    std::vector<int> percussionPattern;
    for (size_t p = 0; p < percussionSources.size(); ++p)
        percussionPattern.push_back (random.index (4));
    int note = 0;
    for (int bar = 0; bar < bars; ++bar)
    {
        const double b0 = 4.0 * bar;
        // Counted from bar 0: fills come in bars 3, 7, 11 and so on, crashes in bars 0, 8, 16. The
        // ride replaces the hi-hat in the last eight of every 24 bars, so first in bars 16 to 23.
        const bool fill = bar % 4 == 3, phrase = bar % 8 == 0, rideSection = (bar / 8) % 3 == 2;
        // Sound 2 or 3, the upper half of the kick's four samples; the extra kicks below use lower
        // numbers and less gain.
        add (kick, b0, random.index (2) + 2, random.uniform (0.8, 1.0));
        add (kick, b0 + 2.0, random.index (2) + 2, random.uniform (0.8, 1.0));
        if (kickPattern >= 1)
            add (kick, b0 + 2.5, random.index (2) + 1, random.uniform (0.6, 0.85));
        if (kickPattern == 2 && !fill)
            add (kick, b0 + 0.75, random.index (2), random.uniform (0.5, 0.75));
        add (snare, b0 + 1.0, 2 + random.index (2), random.uniform (0.85, 1.0));
        // In a fill bar the toms take over on this beat.
        if (!fill)
            add (snare, b0 + 3.0, 2 + random.index (2), random.uniform (0.85, 1.0));
        if (random.chance (0.4))
            add (snare, b0 + 1.75, 0, random.uniform (0.15, 0.3)); // a ghost note
        const int steps = sixteenths ? 16 : 8;
        // A fill bar stops the cymbal after three beats, 6 of 8 steps or 12 of 16, leaving the
        // fourth beat to the toms.
        for (int e = 0; e < (fill ? steps * 3 / 4 : steps); ++e)
        {
            const double at = b0 + 4.0 * e / steps;
            // True on the four beats of the bar: every second step of 8, every fourth of 16.
            const bool strong = e % (steps / 4) == 0;
            // Sounds 0 to 2 only, since the same numbers must fit the ride, which has three
            // samples where the hi-hat has four.
            add (rideSection ? (int) ride : (int) hihat, at, strong ? 2 : random.index (2),
                 strong ? random.uniform (0.6, 0.75) : random.uniform (0.35, 0.5));
        }
        // Four sixteenths from beat four on: two on the first tom, two on the second.
        if (fill)
            for (int e = 0; e < 4; ++e)
                add (e < 2 ? (int) tom1 : (int) tom2, b0 + 3.0 + 0.25 * e, random.index (3), random.uniform (0.75, 1.0));
        if (phrase)
            add (crash, b0, random.index (3), random.uniform (0.6, 0.8));
        for (size_t p = 0; p < percussionSources.size(); ++p)
        {
            const int source = percussionSources[p];
            switch (percussionPattern[p])
            {
                case 0: // quarters
                    // The 0.02 beats put the part slightly behind the drums, 10 ms at 120 bpm,
                    // before the random timing is added.
                    for (int e = 0; e < 4; ++e)
                        add (source, b0 + e + 0.02, random.index (3), random.uniform (0.5, 0.9));
                    break;
                case 1: // the offbeats
                    for (int e = 0; e < 4; ++e)
                        add (source, b0 + e + 0.5, random.index (3), random.uniform (0.5, 0.9));
                    break;
                case 2: // a tresillo
                    for (const double e : { 0.0, 1.5, 3.0 })
                        add (source, b0 + e, 2, random.uniform (0.7, 1.0));
                    break;
                default: // a busy part
                    for (int e = 0; e < 8; ++e)
                        if (random.chance (0.6))
                            add (source, b0 + 0.5 * e + 0.25, random.index (3), random.uniform (0.4, 0.9));
                    break;
            }
        }
        // The bass plays eighths on the bar's root; the guitar strikes chords
        // on one, the and of two and four.
        const int root = (bar / 2) % 4;
        // The fourth and eighth eighths are each left out half the time. The seventh moves four
        // places on in the list of five pitches, wrapping round: root 3 gives (3 + 4) % 5 = 2. The
        // modulus must match the number of bass pitches given in planSession.
        for (int e = 0; e < 8; ++e)
            if (e % 4 != 3 || random.chance (0.5))
                add (bass, b0 + 0.5 * e, (root + (e == 6 ? 4 : 0)) % 5, random.uniform (0.7, 1.0));
        // `note` counts on across bars, so strikes alternate between the root and the next pitch.
        // With three strikes a bar the alternation starts the other way round in the following
        // bar: 0, 1, 0 and then 1, 0, 1 above the root.
        for (const double e : { 0.0, 1.5, 3.0 })
            add (guitar, b0 + e, (root + note++ % 2) % 6, random.uniform (0.7, 1.0));
    }
    // Hits were added out of order, for example the kick at 2.5 beats before the one at 0.75, and
    // random timing shifts them further. Sorting here also gives the amplifiers' speakers sorted
    // events, as planSession copies them afterwards.
    for (auto& s : plan.sources)
        std::sort (s.events.begin(), s.events.end(),
                   [] (const SessionEvent& a, const SessionEvent& b) { return a.startSample < b.startSample; });
}
/** How a microphone picks up a sound arriving from a point: the distance,
    the gain of spherical spreading (1 at 10 cm) times the pattern's
    sensitivity in that direction (a hypercardioid's rear lobe picks up with
    its polarity turned), and a high-frequency roll-off that grows away from
    the axis, more for directional microphones than for omnis. */
struct PickUp
{
    // The gain is signed: below zero means picked up with turned polarity. The cutoff is in Hz.
    double metres = 0.0, gain = 0.0, cutoffHz = 0.0;
};

PickUp pickUp (const SessionMicrophone& mic, const Point& from)
{
    const auto towards = minus (from, mic.at);
    // Distances below 2 cm count as 2 cm, which limits the gain to 5 and avoids a division by zero
    // when source and microphone coincide.
    const double d = std::max (std::sqrt (dot (towards, towards)), 0.02);
    // 1 when the source lies straight ahead of the microphone, 0 at its side, -1 behind. The aim
    // is normalised here, so its length does not matter, and a zero aim counts as side-on.
    const double cosine = dot (towards, mic.aim) / (d * std::max (std::sqrt (dot (mic.aim, mic.aim)), 1e-9));
    double pattern = 1.0, cutoff = 0.0;
    // The same angle mapped to 1 in front, 0.5 at the side and 0 behind.
    const double onAxis = 0.5 * (1.0 + cosine);
    switch (mic.pattern)
    {
        case Pattern::omni:
            // The sensitivity stays 1 all round; only the treble falls, from 18 kHz in front to
            // 7.2 kHz behind.
            cutoff = 18000.0 * (0.4 + 0.6 * onAxis);
            break;
        case Pattern::cardioid:
            // 1 in front, 0.515 at the side and 0.03 behind. The remainder at the rear keeps the
            // gain from reaching zero.
            pattern = 0.03 + 0.97 * onAxis;
            cutoff = 18000.0 * (0.15 + 0.85 * onAxis * onAxis);
            break;
        case Pattern::hypercardioid:
            // 1 in front, 0.25 at the side and -0.5 behind, with the change of sign where the
            // cosine is -1/3.
            pattern = 0.25 + 0.75 * cosine;
            // Around that null the magnitude is held at 0.03 with its sign kept, so every source
            // keeps a definite polarity and a gain other than zero.
            if (std::abs (pattern) < 0.03)
                pattern = pattern < 0.0 ? -0.03 : 0.03;
            cutoff = 18000.0 * (0.12 + 0.88 * onAxis * onAxis);
            break;
    }
    // Relative to 10 cm: straight ahead, 0.1 m gives gain 1 and 1 m gives 0.1.
    return { d, 0.1 / d * pattern, cutoff };
}
} // namespace

double distance (const Point& a, const Point& b)
{
    const auto d = minus (a, b);
    return std::sqrt (dot (d, d));
}

// Computed afresh from the plan on each call, so the result follows the trim, flip and floor
// reflection as they stand at that moment. Neither index is checked. A result with `heard` false
// has all its other values at zero.
Arrival SessionPlan::arrival (int m, int s) const
{
    const auto& mic = microphones[(size_t) m];
    const auto& source = sources[(size_t) s];
    Arrival a;
    if (mic.direct)
    {
        // A DI carries its own instrument's electrical signal and nothing else.
        if (s == mic.ownSource)
            a = { true, 0.0, source.level * mic.trim * (mic.flipped ? -1.0 : 1.0), 0.0 };
        return a;
    }
    // Reached only by real microphones, since the DIs have returned above. They hear the
    // amplifier's speaker instead, which is a separate source without this flag.
    if (source.electrical)
        return a;
    // Straight path first. The mirrored path is longer when both ends are above the floor: at 1 m
    // height and 1 m apart, 1 m direct (2.9 ms) against 2.24 m reflected (6.5 ms).
    const auto direct = pickUp (mic, source.at);
    // The floor's reflection: the same sound from the source's mirror image
    // below the floor, weaker by the floor's absorption (inside the kick's
    // shell the drum stands between the microphone and the floor).
    const auto reflected = pickUp (mic, { source.at.x, source.at.y, -source.at.z });
    // The two reversals cancel out: an inverted own source on a flipped track comes out positive.
    // A hypercardioid's rear lobe can turn the polarity once more through the pickup gain.
    double sign = 1.0;
    if (s == mic.ownSource && mic.ownInverted)
        sign = -sign;
    if (mic.flipped)
        sign = -sign;
    // The shield weakens the other sources only, so the direct sound of the microphone's own
    // source keeps its full level.
    const double scale = source.level * mic.trim * (s != mic.ownSource ? mic.shield : 1.0) * sign;
    a.heard = true;
    // An amplifier's processing delay counts like extra distance, so it is part of the arrival and
    // delays the reflection equally.
    a.delaySamples = source.processingDelaySamples + direct.metres / speedOfSound * exampleRate;
    a.gain = scale * direct.gain;
    a.cutoffHz = direct.cutoffHz;
    a.reflectionDelaySamples = source.processingDelaySamples + reflected.metres / speedOfSound * exampleRate;
    // The shield applies here to the own source too, whose reflection is weakened although its
    // direct sound is not.
    a.reflectionGain = scale * reflected.gain * floorReflection * mic.shield;
    a.reflectionCutoffHz = reflected.cutoffHz;
    return a;
}

// Overheads and rooms have no source of their own, so the snare stands in as their common
// reference; this relies on the snare's enum value being its source index. planSession sets the
// gains against the same source.
int SessionPlan::knownSource (int m) const
{
    const int own = microphones[(size_t) m].ownSource;
    return own >= 0 ? own : (int) snare;
}

// The steps build on each other: kit sources, track list, microphones with their extra sources,
// trims, events, and last the copy of the events to the speakers. Later steps use indices that
// earlier ones stored.
SessionPlan planSession (const SessionOptions& options)
{
    Random random (options.seed);
    SessionPlan plan;
    plan.seed = options.seed;
    const auto& kit = kits[random.index ((int) std::size (kits))];
    plan.kitName = kit.folder;
    plan.kitFolder = options.drumkits.getChildFile (kit.folder);
    plan.percussionFolder = options.drumkits.getChildFile ("Gimme A Hand 1.0");
    plan.africanFolder = options.drumkits.getChildFile ("circAfrique v4");
    // A given length skips the draws for it, so the same seed with and without a length yields the
    // same kit but differs in what is drawn from here on. Left to the seed, 15 in 100 sessions are
    // long ones.
    plan.seconds = options.seconds > 0.0  ? options.seconds
                   : random.chance (0.15) ? random.uniform (90.0, 180.0)
                                          : random.uniform (30.0, 90.0);
    // Whole tenths of a second: 12.34 becomes 12.3.
    plan.seconds = std::round (plan.seconds * 10.0) / 10.0;
    plan.tempoBpm = std::round (random.uniform (88.0, 140.0));
    plan.reverbSeconds = random.uniform (0.35, 1.2);

    // The kit, each piece a few centimetres from where a drummer usually has it.
    const Point base[pieceCount] = {
        { 0.0, 0.25, 0.30 },   { 0.30, 0.05, 0.62 }, { 0.62, 0.15, 0.92 },  { 0.12, 0.42, 0.82 },
        { -0.48, 0.18, 0.55 }, { 0.55, 0.62, 1.35 }, { -0.62, 0.58, 1.20 },
    };
    const char* names[pieceCount] = { "kick", "snare", "hihat", "tom1", "tom2", "crash", "ride" };
    const double levels[pieceCount] = { 1.0, 1.0, 0.55, 0.9, 0.9, 0.6, 0.5 };
    const char* const* samples[pieceCount] = { kit.kick, kit.snare, kit.hihat, kit.tom1, kit.tom2, kit.crash, kit.ride };
    // Must agree with the array sizes in KitLayout; a larger count would read past the end of a
    // piece's file list.
    const int sampleCounts[pieceCount] = { 4, 4, 4, 3, 3, 3, 3 };
    for (int p = 0; p < pieceCount; ++p)
    {
        SessionSource s;
        s.name = names[p];
        // Moves each piece by up to 4 cm sideways and 3 cm in height, so distances, and with them
        // the delays, differ between seeds.
        s.at = plus (base[p], { random.uniform (-0.04, 0.04), random.uniform (-0.04, 0.04), random.uniform (-0.03, 0.03) });
        for (int k = 0; k < sampleCounts[p]; ++k)
            s.sampleFiles.add (plan.kitFolder.getChildFile (samples[p][k]).getFullPathName());
        s.level = levels[p];
        plan.sources.push_back (s);
    }

    // Which tracks: a given number in a fixed order, or a choice by the seed.
    std::vector<Track> tracks;
    // Serves as the list to take from when a number is given and as the sort order otherwise. The
    // first track of a pair must stand before the second (kick in before out, snare top before
    // bottom, DI before amplifier), because the loop over the tracks looks up what has already
    // been added.
    const Track order[] = { Track::kickIn,      Track::snareTop,  Track::overheadLeft, Track::overheadRight,
                            Track::snareBottom, Track::tom1,      Track::tom2,         Track::room,
                            Track::kickOut,     Track::hihat,     Track::bassDi,       Track::bassAmp,
                            Track::guitarDi,    Track::guitarAmp, Track::ride,         Track::roomFar };
    if (options.tracks > 0)
    {
        for (const auto t : order)
            if ((int) tracks.size() < options.tracks)
                tracks.push_back (t);
        // A DI without its amplifier's microphone would have no pair: a percussionist instead.
        if (!tracks.empty() && (tracks.back() == Track::bassDi || tracks.back() == Track::guitarDi))
            tracks.back() = Track::percussion;
        // The table holds 16 tracks, so 18 gives all of them and two percussionists.
        while ((int) tracks.size() < options.tracks)
            tracks.push_back (Track::percussion);
    }
    else
    {
        tracks = { Track::kickIn, Track::snareTop, Track::overheadLeft, Track::overheadRight, Track::tom1, Track::tom2 };
        const std::pair<Track, double> optional[] = { { Track::snareBottom, 0.7 }, { Track::room, 0.85 }, { Track::kickOut, 0.6 },
                                                      { Track::hihat, 0.5 },       { Track::ride, 0.2 },  { Track::roomFar, 0.15 } };
        for (const auto& [t, p] : optional)
            if (random.chance (p))
                tracks.push_back (t);
        // DI and amplifier are drawn together, so neither appears here without the other.
        if (random.chance (0.5))
            tracks.insert (tracks.end(), { Track::bassDi, Track::bassAmp });
        if (random.chance (0.35))
            tracks.insert (tracks.end(), { Track::guitarDi, Track::guitarAmp });
        for (int p = 0; p < 2; ++p)
            if (random.chance (0.3))
                tracks.push_back (Track::percussion);
        // Restores the order of the table, which the pair lookups below rely on. Percussion is not
        // in it, so the search returns the end and those tracks sort last.
        std::sort (tracks.begin(), tracks.end(),
                   [&] (Track a, Track b)
                   { return std::find (std::begin (order), std::end (order), a) < std::find (std::begin (order), std::end (order), b); });
    }

    // Places a microphone `metres` from a source and aims it straight back at it, so its own
    // source is on axis. Only the direction of `offset` counts. It returns the index rather than a
    // reference, as a later push_back can move the vector; callers adjust the new entry through
    // back() right afterwards.
    auto closeTo = [&] (const char* file, int source, Point offset, double metres, Pattern pattern)
    {
        SessionMicrophone m;
        m.file = file;
        m.ownSource = source;
        m.at = at (plan.sources[(size_t) source].at, offset, metres);
        m.aim = minus (plan.sources[(size_t) source].at, m.at);
        m.pattern = pattern;
        plan.microphones.push_back (m);
        return (int) plan.microphones.size() - 1;
    };
    // Adds an instrument's electrical signal as a source without sample files and returns its
    // index. The number of pitches must cover the sound numbers writeParts uses for it.
    auto instrument = [&] (const char* name, Point where, std::vector<double> pitches, bool chords, double level)
    {
        SessionSource di;
        di.name = name;
        di.at = where;
        di.notePitchesHz = std::move (pitches);
        di.chords = chords;
        di.electrical = true;
        di.level = level;
        plan.sources.push_back (di);
        return (int) plan.sources.size() - 1;
    };
    // -1 means not added. `bass` and `guitar` are source indices; the other four are microphone
    // indices, used for the pairs.
    int bass = -1, guitar = -1, bassDi = -1, guitarDi = -1, kickIn = -1, snareTop = -1;
    std::vector<int> percussionSources;
    for (const auto t : tracks)
    {
        switch (t)
        {
            case Track::kickIn:
                kickIn = closeTo ("kick-in.wav", kick, { 0.0, 1.0, random.uniform (-0.1, 0.1) }, random.uniform (0.08, 0.16),
                                  random.chance (0.7) ? Pattern::cardioid : Pattern::hypercardioid);
                plan.microphones.back().shield = 0.5;
                break;
            case Track::kickOut:
            {
                const int m = closeTo ("kick-out.wav", kick, { random.uniform (-0.1, 0.1), 1.0, random.uniform (-0.1, 0.2) },
                                       random.uniform (0.45, 0.65), Pattern::cardioid);
                plan.microphones.back().shield = 0.6; // the drum's body stands between it and the rest of the kit
                // The pair is recorded only when the inside microphone exists, as the seed or the
                // track count may leave one of the two out.
                if (kickIn >= 0)
                    plan.pairs.push_back ({ kickIn, m, kick });
                break;
            }
            case Track::snareTop:
                snareTop = closeTo ("snare-top.wav", snare, { random.uniform (0.0, 0.6), -1.0, random.uniform (0.6, 1.2) },
                                    random.uniform (0.05, 0.11), closePattern (random));
                break;
            case Track::snareBottom:
            {
                const int m = closeTo ("snare-bottom.wav", snare, { random.uniform (-0.3, 0.3), -0.5, -1.0 }, random.uniform (0.12, 0.18),
                                       closePattern (random));
                // Turns the snare alone; the rest of the kit reaches this microphone with its
                // usual polarity.
                plan.microphones.back().ownInverted = true;
                if (snareTop >= 0)
                    plan.pairs.push_back ({ snareTop, m, snare });
                break;
            }
            case Track::hihat:
                closeTo ("hihat.wav", hihat, { random.uniform (-0.3, 0.3), 0.3, 1.0 }, random.uniform (0.08, 0.15), closePattern (random));
                break;
            case Track::tom1:
                closeTo ("tom1.wav", tom1, { random.uniform (-0.3, 0.5), -1.0, 0.9 }, random.uniform (0.05, 0.1), closePattern (random));
                break;
            case Track::tom2:
                closeTo ("tom2.wav", tom2, { random.uniform (-0.5, 0.3), -1.0, 1.0 }, random.uniform (0.05, 0.1), closePattern (random));
                break;
            case Track::ride:
                closeTo ("ride.wav", ride, { 0.0, -0.3, 1.0 }, random.uniform (0.12, 0.2), closePattern (random));
                break;
            case Track::overheadLeft:
            case Track::overheadRight:
            {
                SessionMicrophone m;
                const bool left = t == Track::overheadLeft;
                m.file = left ? "overhead-left.wav" : "overhead-right.wav";
                m.at = { (left ? -0.35 : 0.6) + random.uniform (-0.1, 0.1), 0.3 + random.uniform (-0.1, 0.15), random.uniform (1.6, 2.0) };
                // Straight down, so pieces further out to the side are picked up off axis and
                // duller.
                m.aim = { 0.0, 0.0, -1.0 };
                m.pattern = random.chance (0.5) ? Pattern::omni : Pattern::cardioid;
                m.reverb = random.uniform (0.08, 0.2);
                plan.microphones.push_back (m);
                break;
            }
            case Track::room:
            case Track::roomFar:
            {
                SessionMicrophone m;
                const bool far = t == Track::roomFar;
                m.file = far ? "room-far.wav" : "room.wav";
                // Far enough for a room, near enough that its delay against a
                // close microphone stays inside the pass's 20 ms lag search.
                const double angle = random.uniform (-0.6, 0.6), metres = far ? random.uniform (4.5, 5.5) : random.uniform (2.5, 4.5);
                // The angle is measured from the line straight ahead of the drummer, so up to
                // about 34 degrees to either side, around a point 0.3 m in front of the origin.
                m.at = { metres * std::sin (angle), 0.3 + metres * std::cos (angle), random.uniform (1.2, 1.9) };
                m.aim = minus (plan.sources[snare].at, m.at);
                m.pattern = random.chance (0.6) ? Pattern::omni : Pattern::cardioid;
                m.reverb = far ? random.uniform (0.8, 1.3) : random.uniform (0.4, 0.8);
                plan.microphones.push_back (m);
                break;
            }
            case Track::bassDi:
            case Track::guitarDi:
            {
                const bool isBass = t == Track::bassDi;
                // The position is left at the origin because arrival returns for a DI, and for an
                // electrical source, before any position is used.
                const int source = isBass ? instrument ("bass", {}, { 41.2, 55.0, 49.0, 61.7, 82.4 }, false, 1.0)
                                          : instrument ("guitar", {}, { 110.0, 146.8, 130.8, 164.8, 196.0, 220.0 }, true, 1.0);
                SessionMicrophone m;
                m.file = isBass ? "bass-di.wav" : "guitar-di.wav";
                m.ownSource = source;
                m.direct = true;
                plan.microphones.push_back (m);
                (isBass ? bass : guitar) = source;
                (isBass ? bassDi : guitarDi) = (int) plan.microphones.size() - 1;
                break;
            }
            case Track::bassAmp:
            case Track::guitarAmp:
            {
                const bool isBass = t == Track::bassAmp;
                const int di = isBass ? bass : guitar;
                // The speaker needs a DI source to play from, so without one the amplifier adds
                // neither a source nor a track.
                if (di < 0)
                    break;
                // The amplifier stands a few metres from the kit; its speaker
                // plays the DI after the amplifier's processing delay.
                SessionSource speaker;
                speaker.name = isBass ? "bass" : "guitar";
                speaker.at = { (isBass ? 1.0 : -1.0) * random.uniform (2.0, 3.2), random.uniform (1.0, 2.2), random.uniform (0.3, 0.6) };
                speaker.amplifies = di;
                // Drawn between 0.3 and 4 ms, then rounded to an eighth of a sample: 100.3 samples
                // become 100.25.
                speaker.processingDelaySamples = std::round (random.uniform (0.3, 4.0) * exampleRate / 1000.0 * 8.0) / 8.0;
                speaker.level = isBass ? 1.0 : 0.7;
                plan.sources.push_back (speaker);
                const int source = (int) plan.sources.size() - 1;
                const int m = closeTo (isBass ? "bass-amp.wav" : "guitar-amp.wav", source, { 0.0, -1.0, 0.0 }, random.uniform (0.04, 0.12),
                                       random.chance (0.7) ? Pattern::cardioid : Pattern::hypercardioid);
                plan.microphones.back().aim = { 0.0, 1.0, 0.0 };
                plan.pairs.push_back ({ isBass ? bassDi : guitarDi, m, source });
                break;
            }
            case Track::percussion:
            {
                // Starts again from the top after the last kind. With 18 kinds the 19th player is
                // a second tambourine, named "tambourine-player-2" below so that its file does not
                // share the first one's name.
                const auto& kind = percussion[percussionSources.size() % std::size (percussion)];
                SessionSource s;
                s.name = kind.name;
                if (percussionSources.size() >= std::size (percussion))
                    s.name << "-player-" << (int) (percussionSources.size() / std::size (percussion) + 1);
                // The range leaves a gap of about 85 degrees behind the drummer.
                const double angle = random.uniform (-2.4, 2.4), metres = random.uniform (2.0, 3.8);
                s.at = { metres * std::sin (angle), 0.3 + metres * std::cos (angle), random.uniform (0.6, 1.1) };
                for (const auto* sample : kind.samples)
                    s.sampleFiles.add (
                        (kind.folder == 0 ? plan.percussionFolder : plan.africanFolder).getChildFile (sample).getFullPathName());
                s.level = 0.6;
                plan.sources.push_back (s);
                const int source = (int) plan.sources.size() - 1;
                percussionSources.push_back (source);
                // The temporary string lives until the call ends, and closeTo has copied the text
                // into the microphone's own name by then.
                closeTo ((s.name + ".wav").toRawUTF8(), source, { random.uniform (-1.0, 1.0), random.uniform (-1.0, 1.0), 0.8 },
                         random.uniform (0.1, 0.2), closePattern (random));
                break;
            }
        }
    }

    // The preamps: every close microphone's own source at about the same
    // level, the overheads and rooms by the snare (a room lower, as it hears
    // the whole band and the reverb as well, so that it stays below full scale).
    for (int m = 0; m < (int) plan.microphones.size(); ++m)
    {
        auto& mic = plan.microphones[(size_t) m];
        // Set to 1 first, so that arrival returns the gain before the preamp.
        mic.trim = 1.0;
        const double heard = std::abs (plan.arrival (m, plan.knownSource (m)).gain);
        // Tells rooms from overheads by the reverb drawn above: at least 0.4 for rooms, below 0.2
        // for overheads. Changing those ranges means checking this limit.
        const bool room = mic.ownSource < 0 && mic.reverb >= 0.4;
        // Dividing by the gain heard brings the reference source to the drawn level whatever the
        // distance: a gain of 2 and a target of 0.5 give a trim of 0.25. The lower bound guards
        // against a division by zero.
        mic.trim = (room ? random.uniform (0.1, 0.2) : random.uniform (0.35, 0.7)) / std::max (heard, 1e-6);
    }
    // One cable in two sessions is wired the wrong way round.
    if (random.chance (0.5))
        plan.microphones[(size_t) random.index ((int) plan.microphones.size())].flipped = true;

    // Needs every source in place, since it writes events by source index. The bass and guitar
    // notes go to the DI sources.
    writeParts (plan, random, percussionSources, bass, guitar);
    // The room's floor, and the little of the room that close microphones hear.
    plan.floorReflection = random.uniform (0.35, 0.7);
    // A reverb of exactly 0 marks the close microphones, as overheads and rooms got theirs when
    // they were placed. DIs stay dry.
    for (auto& mic : plan.microphones)
        if (mic.reverb == 0.0 && !mic.direct)
            mic.reverb = random.uniform (0.02, 0.05);
    // Copied only now that the DI's events are written and sorted, so speaker and DI play the same
    // notes at the same start times; the amplifier's delay is added in arrival, not here.
    for (auto& s : plan.sources)
        if (s.amplifies >= 0)
            s.events = plan.sources[(size_t) s.amplifies].events;
    return plan;
}

} // namespace kvn::tools
