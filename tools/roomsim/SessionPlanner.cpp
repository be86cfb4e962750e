/*
 * Turns a seed, a track count and a duration into a SessionPlan. makeSessionPlan draws the room
 * first, since margins and the speed of sound depend on it; a Planner places players, appending to
 * plan.sources and to a pool of candidate tracks. The pool is ranked, cut to the track count, put
 * in layout order, named and given processing before the song is composed and the amplifier delay
 * worked out. Sources are referred to by index, so plan.sources may grow but not be reordered. The
 * steps share one Random, so adding or moving a draw changes what a seed yields.
 */
#include "roomsim/SessionPlanner.h"

#include "roomsim/Acoustics.h"
#include "roomsim/Band.h"
#include "roomsim/Instruments.h"
#include "roomsim/TrackNames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvn::tools::roomsim
{

namespace
{
// One surface type. The name ends up in the plan's comments; the coefficients run from 0 (reflects
// everything) to 1 (absorbs everything).
struct Material
{
    const char* name;
    Bands absorption;
};

// Positions in this list carry meaning for makeRoom: entries 0 to 5 are base surfaces, 6 to 9 are
// coverings, and 7 and 8 are picked by index as the panels and the bass traps. Insert or reorder
// entries only together with those indices.
const std::vector<Material>& wallMaterials()
{
    // A function-local static is built once, on first use, and lives to the end of the program, so
    // the references makeRoom keeps into it stay valid.
    static const std::vector<Material> materials{
        { "painted brick", { 0.01, 0.01, 0.02, 0.02, 0.02, 0.03, 0.03 } },
        { "brick", { 0.03, 0.03, 0.03, 0.04, 0.05, 0.07, 0.07 } },
        { "plaster", { 0.14, 0.10, 0.06, 0.05, 0.04, 0.03, 0.03 } },
        { "gypsum board", { 0.29, 0.10, 0.05, 0.04, 0.07, 0.09, 0.09 } },
        { "wood panels", { 0.28, 0.22, 0.17, 0.09, 0.10, 0.11, 0.11 } },
        { "glass", { 0.35, 0.25, 0.18, 0.12, 0.07, 0.04, 0.03 } },
        { "heavy curtain", { 0.07, 0.31, 0.49, 0.75, 0.70, 0.60, 0.55 } },
        { "absorber panels", { 0.15, 0.45, 0.85, 0.95, 0.95, 0.90, 0.85 } },
        { "bass traps", { 0.45, 0.70, 0.90, 0.95, 0.95, 0.92, 0.88 } },
        { "diffusers", { 0.20, 0.30, 0.35, 0.40, 0.45, 0.45, 0.45 } },
    };
    return materials;
}

// The index is drawn over the whole list size, so entries can be added or removed as long as one
// remains, though this shifts which floor a seed picks.
const std::vector<Material>& floorMaterials()
{
    static const std::vector<Material> materials{
        { "concrete floor", { 0.01, 0.01, 0.015, 0.02, 0.02, 0.02, 0.02 } },
        { "wooden floor", { 0.15, 0.11, 0.10, 0.07, 0.06, 0.07, 0.07 } },
        { "parquet on concrete", { 0.04, 0.04, 0.07, 0.06, 0.06, 0.07, 0.07 } },
        { "thin carpet", { 0.02, 0.04, 0.08, 0.20, 0.35, 0.40, 0.40 } },
        { "thick carpet", { 0.02, 0.06, 0.14, 0.37, 0.60, 0.65, 0.65 } },
    };
    return materials;
}

// Drawn like the floor. One entry covers the entire ceiling, and the later reverberation treatment
// doesn't touch it, so the walls have to make up for a hard ceiling.
const std::vector<Material>& ceilingMaterials()
{
    static const std::vector<Material> materials{
        { "plaster ceiling", { 0.14, 0.10, 0.06, 0.05, 0.04, 0.03, 0.03 } },
        { "acoustic tiles", { 0.50, 0.60, 0.65, 0.75, 0.80, 0.80, 0.78 } },
        { "wooden ceiling", { 0.25, 0.20, 0.15, 0.10, 0.10, 0.10, 0.10 } },
        { "concrete ceiling", { 0.01, 0.01, 0.02, 0.02, 0.02, 0.02, 0.02 } },
        { "absorber clouds", { 0.25, 0.50, 0.80, 0.90, 0.90, 0.85, 0.80 } },
    };
    return materials;
}

// Linear blend per band: share 0 gives a, share 1 gives b. With a share of 0.15, painted brick at
// 1 kHz (0.02) under absorber panels (0.95) becomes 0.02 x 0.85 + 0.95 x 0.15 = 0.1595. For shares
// within 0 to 1 the result lies between the two inputs.
Bands mix (const Bands& a, const Bands& b, double share)
{
    Bands r{};
    for (int i = 0; i < bandCount; ++i)
        r[(std::size_t) i] = a[(std::size_t) i] * (1.0 - share) + b[(std::size_t) i] * share;
    return r;
}

// Capsule voicings per band (dB).
constexpr Bands dynamicVoicing{ 0.0, 0.0, 0.0, 0.0, 1.5, 3.5, -2.0 };
constexpr Bands kickVoicing{ 3.0, 0.0, -3.0, -4.0, 0.0, 3.0, -3.0 };
constexpr Bands condenserVoicing{ 0.0, 0.0, 0.0, 0.0, 0.5, 1.5, 2.0 };
constexpr Bands smallCondenserVoicing{ 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.5 };
constexpr Bands ribbonVoicing{ 1.0, 0.5, 0.0, 0.0, -1.0, -3.0, -6.0 };

/** Low-frequency limit of a capsule type: a kick dynamic is built to reach low, other dynamics
    roll off early, an omni condenser (pressure capsule) reaches lowest. */
double capsuleLowCutHz (const std::string& model)
{
    // The order of the tests matters, because a model can match several: "kick dynamic" must stop
    // here with 25 Hz and not reach the 45 Hz of the other dynamics. "omni condenser" gets 12 Hz,
    // "ORTF small condenser" 30 Hz, and a name that matches nothing, such as "large condenser", 20
    // Hz.
    if (model.find ("kick") != std::string::npos)
        return 25.0;
    if (model.find ("dynamic") != std::string::npos)
        return 45.0;
    if (model.find ("ribbon") != std::string::npos)
        return 25.0;
    if (model.find ("omni") != std::string::npos)
        return 12.0;
    if (model.find ("small") != std::string::npos)
        return 30.0;
    return 20.0;
}

// Applied to the beater's noise: a draw of 0.3 to 0.7 becomes an amount of 18 to 42, where the
// boom has 0.25.
constexpr double clickNoiseScale = 60.0;

// A microphone or DI line that may end up in the session. The lowest priorities survive the cut;
// role, number and group then go on to layout ranking and naming.
struct Candidate
{
    Track track;
    // Lower is more important. The random part from addCandidate is already included.
    double priority = 0.0;
    int order = 0;
    Role role = Role::room;
    int number = 0;
    // 0 for the main kit, strings, room microphones and the lone kick; 1 and up for further kits
    // and for percussion players. Those two count separately, so a kit and a player can carry the
    // same value.
    int group = 0;
};

// Holds references to the plan and the generator, so both must outlive it. Its methods append:
// players go into plan.sources and band, microphones into candidates. The main kit has to be built
// before the other players, because they place themselves around its origin.
class Planner
{
public:
    Planner (SessionPlan& planIn, Random& randomIn)
        : plan (planIn)
        , random (randomIn)
    {
        // Read once, so the room's temperature must be final before a Planner is made. Drum depths
        // are turned into delays with this value.
        c = speedOfSound (plan.room);
    }

    SessionPlan& plan;
    Random& random;
    Band band;
    std::vector<Candidate> candidates;
    double c = 343.0;
    // Next free shell number. A kick's parts and a microphone inside it carry the same number,
    // which is how they are matched; buildKit and addLoneKick each take one.
    int kicks = 0;
    int order = 0;
    // One choice for the whole session. When false, addProcessing still sets peak level, noise and
    // polarity, but no filters, gates or compressors.
    bool processed = false;
    // Indexed by the SourceKind value. The enum has 21 kinds and must not outgrow the 32 slots.
    // Counting goes on across players, which keeps their instrument names distinct.
    int percussionCounter[32]{};

    // The margin must be at most half of the shorter side, or std::clamp gets its bounds the wrong
    // way round, which is undefined. The tightest case is a 3 m side with the 1.3 m margin of
    // extra kits: 1.3 to 1.7 m remains. Height is treated apart: at least 5 cm above the floor,
    // and at most 30 cm kept free under the ceiling, whatever the margin.
    Vec3 clampInRoom (Vec3 p, double margin) const
    {
        const auto& s = plan.room.size;
        p.x = std::clamp (p.x, margin, s.x - margin);
        p.y = std::clamp (p.y, margin, s.y - margin);
        p.z = std::clamp (p.z, 0.05, s.z - std::min (margin, 0.3));
        return p;
    }

    // Kit coordinates: f metres in front of the origin, r metres to the drummer's right, z metres
    // above the floor. The height is set last and replaces what the sum gave, so z is absolute.
    static Vec3 kitPoint (const KitLayout& kit, double f, double r, double z)
    {
        Vec3 p = kit.origin + kit.forward * f + kit.right * r;
        p.z = z;
        return p;
    }

    // Takes a copy and returns its index, the handle used everywhere else. The push can move the
    // vector's storage, so a reference into plan.sources taken before this call must not be used
    // after it.
    int addSource (Source s)
    {
        plan.sources.push_back (std::move (s));
        return (int) plan.sources.size() - 1;
    }

    // The shared step behind the microphones (a DI line bypasses it). The position is clamped
    // first and the aim computed from the clamped point, so a microphone pushed back from a wall
    // still looks at its target. If the two coincide, normalised falls back to straight up.
    Microphone mic (Vec3 position, Vec3 target, Pattern pattern, bool proximity, const Bands& voicing, const char* model)
    {
        Microphone m;
        m.position = clampInRoom (position, 0.05);
        m.aim = normalised (target - m.position);
        m.pattern = pattern;
        m.proximity = proximity;
        m.voicingDb = voicing;
        m.model = model;
        m.lowCutHz = capsuleLowCutHz (m.model);
        // About 3 in 100 are wired in reverse. This is separate from the chain's flip, and the two
        // cancel when both occur.
        m.wiring = random.chance (0.03) ? -1 : 1;
        return m;
    }

    // The weights 3, 2, 1 give half cardioids, a third supercardioids and a sixth hypercardioids.
    // The model text has to keep the word dynamic, since both the low cut and the self noise are
    // chosen by searching for it.
    Microphone closeDynamic (Vec3 position, Vec3 target)
    {
        const int kind = random.weighted ({ 3, 2, 1 });
        const Pattern p = kind == 0 ? Pattern::cardioid : (kind == 1 ? Pattern::supercardioid : Pattern::hypercardioid);
        return mic (position, target, p, true, dynamicVoicing,
                    kind == 0 ? "dynamic cardioid" : (kind == 1 ? "dynamic supercardioid" : "dynamic hypercardioid"));
    }

    // Body and pattern are drawn independently. A small body also brings a 30 Hz low cut, through
    // its model name, instead of the 20 Hz of the plain condenser.
    Microphone closeCondenser (Vec3 position, Vec3 target)
    {
        const bool small = random.chance (0.6);
        return mic (position, target, random.chance (0.8) ? Pattern::cardioid : Pattern::supercardioid, true,
                    small ? smallCondenserVoicing : condenserVoicing, small ? "small condenser" : "condenser");
    }

    // The jitter of up to 1.2 lets neighbours swap but keeps distant ranks apart: a snare top at 2
    // that draws nothing beats a kick at 1 that draws 1.2, while a ride at 10 can't overtake the
    // hi-hat at 5.
    void addCandidate (Track track, double priority, Role role, int number = 0, int group = 0)
    {
        Candidate cand;
        cand.track = std::move (track);
        cand.priority = priority + random.range (0.0, 1.2);
        cand.order = order++;
        cand.role = role;
        cand.number = number;
        cand.group = group;
        candidates.push_back (std::move (cand));
    }

    Track closeTrack (const Microphone& m, int own, const std::string& instrument)
    {
        Track t;
        t.mic = m;
        t.role = TrackRole::close;
        t.ownSource = own;
        t.instrument = instrument;
        return t;
    }

    // Leaves ownSource at -1 and instrument empty, which marks the track as recording the whole
    // scene and no single player.
    Track farTrack (const Microphone& m)
    {
        Track t;
        t.mic = m;
        t.role = TrackRole::far;
        return t;
    }

    // ---------------------------------------------------------------- the kit

    Source drumSource (const std::string& name, SourceKind kind, Vec3 position, double level)
    {
        Source s;
        s.name = name;
        s.kind = kind;
        s.position = position;
        s.levelAt1m = level;
        // A fresh seed for each call. Parts that are to share their randomness, such as the
        // snare's two heads, copy a finished voice instead of coming here twice.
        s.voice.seed = random.next();
        return s;
    }

    // Adds the sources in a fixed order (kick, snare, hi-hat, toms, ride, crashes) and returns
    // their indices and sizes for kitMicrophones. The prefix goes in front of names and drums,
    // which keeps several kits distinct. crashes may be at most 3, the length of the table of
    // places.
    KitLayout buildKit (Vec3 origin, Vec3 forward, const std::string& prefix, int toms, int crashes, bool ride)
    {
        KitLayout kit;
        kit.prefix = prefix;
        kit.origin = origin;
        kit.forward = normalised (forward);
        // Forward turned a quarter to the right as seen from above: a kit facing +y has its right
        // along +x. A horizontal forward of length 1 gives a right of length 1.
        kit.right = { kit.forward.y, -kit.forward.x, 0.0 };
        const int enclosure = kicks++;

        // Kick drum: beater on the batter head, the boom from the resonant head (and its port).
        kit.kickRadius = random.range (0.23, 0.30);
        kit.kickDepth = random.range (0.35, 0.56);
        const double kf = random.range (0.5, 0.6), kr = random.range (0.0, 0.08);
        kit.batter = kitPoint (kit, kf, kr, kit.kickRadius + 0.01);
        kit.resonant = kitPoint (kit, kf + kit.kickDepth, kr, kit.kickRadius + 0.01);
        const bool ported = random.chance (0.55);
        const bool plastic = random.chance (0.6);
        {
            Source beater =
                drumSource (prefix + "kick-beater", SourceKind::kickBeater, kit.batter + Vec3{ 0, 0, random.range (0.0, 0.05) }, 0.5);
            beater.drum = prefix + "kick";
            beater.facing = kit.forward;
            beater.enclosure = enclosure;
            // Shell and port take this same point as their interior position, so a microphone
            // inside the drum gets all parts from one place at the batter head.
            beater.interiorPosition = beater.position;
            auto& v = beater.voice;
            v.modes = { { random.range (120.0, 260.0), 0.5, random.range (0.008, 0.018) } };
            // The beater's contact (under a millisecond for plastic, longer for felt) is a loud broadband
            // burst: at the batter head its 2-6 kHz band sits only 10-25 dB under the boom's peak band.
            v.clickAmount = random.range (0.5, 1.1) * 6.0;
            v.noiseAmount = random.range (0.3, 0.7) * clickNoiseScale;
            v.noiseDecaySeconds = random.range (0.0008, 0.002) * 2.5;
            v.noiseLowHz = random.range (900.0, 2000.0);
            // Hardness sets the top of the contact noise: 6 to 11 kHz for plastic, 4.5 to 8.25 kHz
            // for felt, whose brightness is also halved.
            v.noiseHighHz = plastic ? random.range (6000.0, 11000.0) : random.range (3000.0, 5500.0) * 1.5;
            v.brightness = plastic ? 1.0 : 0.5;
            v.lengthSeconds = 0.08;
            kit.kickBeater = addSource (beater);
        }
        // The boom is built once and copied into shell and port, so both radiate from the same
        // seed and tuning and differ in level, delay, noise and number of partials.
        const double f0 = random.range (45.0, 90.0);
        const double decay = random.range (0.15, 0.5);
        Voice boom;
        boom.seed = random.next();
        // Higher partials are weaker and die sooner: with a decay of 0.3 s the second gets 0.12 s
        // and the fifth 0.036 s.
        boom.modes = { { f0, 1.0, decay },
                       { f0 * random.range (1.55, 1.7), 0.35, decay * 0.4 },
                       { f0 * random.range (2.1, 2.4), 0.2, decay * 0.25 },
                       { f0 * random.range (2.8, 3.1), 0.1, decay * 0.2 },
                       { f0 * random.range (3.6, 4.2), 0.06, decay * 0.12 } };
        boom.glide = random.range (0.05, 0.18);
        boom.glideSeconds = random.range (0.02, 0.05);
        boom.noiseAmount = 0.25;
        boom.noiseDecaySeconds = 0.008;
        boom.noiseHighHz = 300.0;
        // Six decay times with a cap: 0.2 s gives 1.2 s, while 0.5 s would give 3 s and is held at
        // 2.5 s.
        boom.lengthSeconds = std::min (2.5, decay * 6.0);
        {
            Source shell;
            shell.name = prefix + "kick-shell";
            shell.drum = prefix + "kick";
            shell.kind = SourceKind::kickShell;
            shell.position = kit.resonant;
            shell.facing = kit.forward;
            shell.radiation = Radiation::piston;
            shell.pistonRadius = kit.kickRadius * 0.8;
            shell.rearLossDb = { -3, -5, -8, -12, -16, -18, -20 };
            // The hit reaches the resonant head through the air inside the shell.
            shell.emitDelaySeconds = kit.kickDepth / c;
            shell.enclosure = enclosure;
            shell.interiorPosition = plan.sources[(std::size_t) kit.kickBeater].position;
            shell.levelAt1m = ported ? 0.8 : 1.0;
            shell.voice = boom;
            kit.kickShell = addSource (shell);
        }
        // For a closed drum kickPort is left untouched; the tests for an index of 0 or more
        // elsewhere read that as no port.
        if (ported)
        {
            Source port;
            port.name = prefix + "kick-port";
            port.drum = prefix + "kick";
            port.kind = SourceKind::kickPort;
            kit.port = kit.resonant + kit.right * random.range (-0.12, 0.12) + Vec3{ 0, 0, -random.range (0.02, 0.1) };
            port.position = kit.port;
            port.facing = kit.forward;
            port.radiation = Radiation::piston;
            port.pistonRadius = random.range (0.05, 0.065);
            port.rearLossDb = { -2, -4, -8, -12, -14, -16, -18 };
            // The port starts 0.3 ms after the shell, on top of the same air path: a depth of 0.45
            // m at 343 m/s gives 1.31 + 0.3 = 1.61 ms, about 77 samples at 48 kHz.
            port.emitDelaySeconds = kit.kickDepth / c + 0.0003;
            port.enclosure = enclosure;
            port.interiorPosition = plan.sources[(std::size_t) kit.kickBeater].position;
            port.levelAt1m = 0.7;
            port.voice = boom;
            // Keeps the two lowest partials, f0 and the one near 1.6 f0. With its noise ending at
            // 200 Hz, the port adds low end and little else.
            port.voice.modes.resize (2);
            port.voice.noiseAmount = 0.4;
            port.voice.noiseDecaySeconds = 0.015;
            port.voice.noiseHighHz = 200.0;
            kit.kickPort = addSource (port);
        }

        // Snare: top head, and the bottom head with the wires under it.
        kit.snareRadius = random.range (0.165, 0.18);
        kit.snareDepth = random.range (0.12, 0.2);
        kit.snareTop = kitPoint (kit, random.range (0.35, 0.5), random.range (-0.3, -0.2), random.range (0.6, 0.7));
        {
            Source top = drumSource (prefix + "snare-top", SourceKind::snareTop, kit.snareTop, 1.0);
            top.drum = prefix + "snare";
            top.radiation = Radiation::upper;
            top.facing = { 0, 0, 1 };
            top.rearLossDb = { -2, -4, -6, -9, -12, -14, -16 };
            auto& v = top.voice;
            const double sf = random.range (160.0, 260.0);
            const double sd = random.range (0.08, 0.25);
            // Mode ratios of an ideal circular membrane. They aren't whole multiples, which is why
            // a drum head has no clear pitch.
            const double ratios[]{ 1.0, 1.59, 2.14, 2.30, 2.65, 2.92, 3.16, 3.50 };
            const double amps[]{ 1.0, 0.6, 0.5, 0.35, 0.3, 0.25, 0.2, 0.15 };
            // Each partial is detuned by up to 2 % and decays 0.75 times as long as the one below:
            // with sd at 0.2 s the eighth gets 0.2 x 0.75^7 = 0.027 s.
            for (int i = 0; i < 8; ++i)
                v.modes.push_back ({ sf * ratios[i] * random.range (0.98, 1.02), amps[i], sd * detPow (0.75, i) });
            v.glide = random.range (0.0, 0.03);
            v.glideSeconds = 0.03;
            // The stick's crack and the wires heard through the drum keep a top microphone strong to 8 kHz.
            v.noiseAmount = random.range (0.35, 0.6) * 2.5;
            v.noiseDecaySeconds = random.range (0.002, 0.004);
            v.noiseLowHz = 800.0;
            v.noiseHighHz = 9000.0;
            v.clickAmount = random.range (0.2, 0.4);
            v.buzzAmount = random.range (0.08, 0.15) * 2.5;
            v.buzzDecaySeconds = random.range (0.06, 0.15);
            v.buzzLowHz = 2500.0;
            v.buzzHighHz = 9000.0;
            v.lengthSeconds = std::max (0.5, sd * 5.0);
            kit.snare = addSource (top);

            // Starts as a copy of the finished top head, so both share seed, partials, glide and
            // drum name, and what follows replaces the fields that differ. The copy has to come
            // after the top's voice is complete.
            Source wires = top;
            wires.name = prefix + "snare-wires";
            wires.kind = SourceKind::snareWires;
            wires.position = kit.snareTop + Vec3{ 0, 0, -kit.snareDepth - 0.01 };
            wires.radiation = Radiation::lower;
            wires.facing = { 0, 0, -1 };
            wires.rearLossDb = { -1, -3, -5, -7, -9, -11, -12 };
            // Both heads move down at the stroke, which lowers the pressure above the drum and
            // raises it below. A microphone underneath therefore gets the reverse polarity, which
            // addProcessing often turns back with a flip.
            wires.sign = -1;
            // A depth of 0.15 m at 343 m/s gives 0.44 ms, 21 samples at 48 kHz.
            wires.emitDelaySeconds = kit.snareDepth / c;
            wires.levelAt1m = random.range (0.6, 0.9);
            wires.voice.buzzAmount = random.range (0.7, 1.1);
            wires.voice.buzzDecaySeconds = random.range (0.08, 0.22);
            wires.voice.buzzLowHz = 2200.0;
            kit.wires = addSource (wires);
        }

        // Hi-hat.
        {
            Source hat = drumSource (prefix + "hihat", SourceKind::hihat,
                                     kitPoint (kit, random.range (0.35, 0.5), random.range (-0.6, -0.45), random.range (0.85, 1.05)), 0.35);
            auto& v = hat.voice;
            for (int i = 0; i < 8; ++i)
                v.modes.push_back ({ random.range (3000.0, 12000.0), random.range (0.1, 0.35), random.range (0.02, 0.06) });
            v.noiseAmount = random.range (0.5, 0.9);
            v.noiseDecaySeconds = random.range (0.02, 0.05);
            v.noiseLowHz = random.range (5000.0, 7000.0);
            v.noiseHighHz = 16000.0;
            v.clickAmount = 0.1;
            v.lengthSeconds = 0.3;
            kit.hihat = addSource (hat);
        }

        // Toms, high to low: rack toms over the kick, floor toms to the right.
        const int floors = toms >= 4 ? 2 : (toms >= 2 ? 1 : (random.chance (0.4) ? 1 : 0));
        // Four toms make two racks and two floors, three make two and one, two make one and one. A
        // single tom is a floor tom in 40 % of cases; racks is then 0 and the first pass already
        // takes the floor branch.
        const int racks = toms - floors;
        double tomPitch = random.range (150.0, 230.0);
        for (int i = 0; i < toms; ++i)
        {
            const bool floor = i >= racks;
            Vec3 p;
            double radius = 0.0;
            if (!floor)
            {
                // Spreads the racks evenly from 17 cm left to 17 cm right of the kit's centre
                // line. A single rack needs its own case, since racks - 1 would be a division by
                // zero.
                const double r = racks == 1 ? random.range (-0.05, 0.05) : -0.17 + 0.34 * i / (racks - 1);
                p = kitPoint (kit, random.range (0.7, 0.8), r, random.range (0.75, 0.85));
                radius = random.range (0.125, 0.165);
            }
            else
            {
                const int j = i - racks;
                // Floor toms end at 0.58 m and rack toms begin at 0.75 m. kitMicrophones tells
                // them apart by a limit of 0.65 m, so the two ranges must stay on either side of
                // it.
                p = kitPoint (kit, random.range (0.35, 0.5) + 0.2 * j, random.range (0.45, 0.55) + 0.25 * j, random.range (0.48, 0.58));
                radius = random.range (0.19, 0.23);
            }
            Source tom = drumSource (prefix + "tom" + std::to_string (i + 1), SourceKind::tom, p, 0.9);
            tom.radiation = Radiation::upper;
            tom.facing = { 0, 0, 1 };
            tom.rearLossDb = { -1, -2, -4, -6, -8, -10, -12 };
            auto& v = tom.voice;
            const double d = random.range (0.3, 1.1) * (floor ? 1.2 : 1.0);
            const double ratios[]{ 1.0, 1.5, 1.98, 2.44, 2.9 };
            const double amps[]{ 1.0, 0.45, 0.25, 0.15, 0.1 };
            for (int m = 0; m < 5; ++m)
                v.modes.push_back ({ tomPitch * ratios[m], amps[m], d * detPow (0.55, m) });
            v.glide = random.range (0.08, 0.2);
            v.glideSeconds = random.range (0.05, 0.15);
            v.noiseAmount = 0.25;
            v.noiseDecaySeconds = 0.003;
            v.noiseLowHz = 600.0;
            v.noiseHighHz = 7000.0;
            v.clickAmount = 0.15;
            v.lengthSeconds = std::min (3.0, d * 4.0);
            kit.toms.push_back (addSource (tom));
            kit.tomRadii.push_back (radius);
            // Each tom is tuned to 72 to 86 % of the one before, so the list runs from high to
            // low: 200 Hz at a factor of 0.8 gives 160 and then 128 Hz.
            tomPitch *= random.range (0.72, 0.86);
        }

        if (ride)
        {
            Source r = drumSource (prefix + "ride", SourceKind::ride,
                                   kitPoint (kit, random.range (0.6, 0.75), random.range (0.55, 0.75), random.range (0.95, 1.15)), 0.4);
            auto& v = r.voice;
            for (int i = 0; i < 12; ++i)
            {
                // Log-uniform from 350 Hz to 7 kHz (350 x 20), so equal intervals are equally
                // likely. The next line makes high partials weaker and shorter: at 6 kHz the
                // amplitude is divided by 3 and the decay multiplied by 0.58.
                const double f = 350.0 * detPow (20.0, random.uniform());
                v.modes.push_back ({ f, random.range (0.1, 0.4) / (1.0 + f / 3000.0), random.range (1.5, 4.0) * detPow (1000.0 / f, 0.3) });
            }
            v.noiseAmount = 0.3;
            v.noiseDecaySeconds = 0.004;
            v.noiseLowHz = 3000.0;
            v.noiseHighHz = 12000.0;
            v.buzzAmount = random.range (0.1, 0.2);
            v.buzzDecaySeconds = random.range (1.0, 1.8);
            v.buzzLowHz = 4000.0;
            v.buzzHighHz = 12000.0;
            v.clickAmount = 0.1;
            v.lengthSeconds = 2.5;
            kit.ride = addSource (r);
        }
        // Metres forward, metres to the right, and height, in the order in which crashes are
        // added. The three rows bound the number a caller may ask for.
        const Vec3 crashPlaces[]{ { 0.82, -0.5, 1.32 }, { 0.85, 0.3, 1.4 }, { 0.6, 0.9, 1.3 } };
        for (int i = 0; i < crashes; ++i)
        {
            const auto& cp = crashPlaces[i];
            Source cr = drumSource (
                prefix + "crash" + std::to_string (i + 1), SourceKind::crash,
                kitPoint (kit, cp.x + random.range (-0.06, 0.06), cp.y + random.range (-0.08, 0.08), cp.z + random.range (-0.1, 0.12)),
                0.6);
            auto& v = cr.voice;
            for (int m = 0; m < 16; ++m)
            {
                const double f = 300.0 * detPow (30.0, random.uniform());
                v.modes.push_back ({ f, random.range (0.05, 0.25), random.range (0.8, 2.5) });
            }
            v.noiseAmount = 0.3;
            v.noiseDecaySeconds = 0.01;
            v.noiseLowHz = 2000.0;
            v.noiseHighHz = 12000.0;
            v.buzzAmount = random.range (0.5, 0.8);
            v.buzzDecaySeconds = random.range (1.2, 3.0);
            v.buzzLowHz = random.range (2500.0, 4000.0);
            v.buzzHighHz = 13000.0;
            v.attackSeconds = 0.001;
            v.lengthSeconds = 4.5;
            kit.crashes.push_back (addSource (cr));
        }
        return kit;
    }

    // Turns a finished KitLayout into candidates. It reads the kit's sources but adds none, which
    // is what keeps the references into plan.sources below valid. The base numbers decide who
    // survives the cut: kick 1, snare top 2, overheads 3, hi-hat 5, ride 10.
    void kitMicrophones (const KitLayout& kit, int group, const std::string& suffix)
    {
        // Puts a further kit behind the main one: its kick starts at 15, while the main kit's last
        // in rank, the ride, reaches at most 10 + 1.2.
        const double priorityOffset = group == 0 ? 0.0 : 14.0;
        const double kickMics = random.weighted ({ 0.3, 0.7 }) + 1;
        const auto& beater = plan.sources[(std::size_t) kit.kickBeater];
        // The outside microphone owns either the port or the resonant head. For a closed kick the
        // first test fails, so it stays on the shell and no draw is made.
        const int kickOwnOutside = kit.kickPort >= 0 && random.chance (0.6) ? kit.kickPort : kit.kickShell;
        auto kickIn = [&]
        {
            // 6 to 25 cm in front of the batter head and at least 8 cm short of the resonant one,
            // so the microphone stays inside the shell.
            const Vec3 p = kit.batter + kit.forward * random.range (0.06, std::min (0.25, kit.kickDepth - 0.08))
                           + kit.right * random.range (-0.06, 0.06) + Vec3{ 0, 0, random.range (-0.05, 0.05) };
            Microphone m = mic (p, beater.position, random.chance (0.6) ? Pattern::supercardioid : Pattern::cardioid, true, kickVoicing,
                                "kick dynamic");
            // This number is what marks the microphone as inside. Without it, the beater and shell
            // would be treated as heard from outside the drum.
            m.insideKick = beater.enclosure;
            return m;
        };
        auto kickOut = [&]
        {
            const Vec3 target = kickOwnOutside == kit.kickPort ? kit.port : kit.resonant;
            const Vec3 p = target + kit.forward * random.range (0.05, 0.35) + kit.right * random.range (-0.05, 0.05)
                           + Vec3{ 0, 0, random.range (-0.03, 0.05) };
            const bool condenser = random.chance (0.35);
            return mic (p, target, condenser ? (random.chance (0.3) ? Pattern::omni : Pattern::cardioid) : Pattern::cardioid, true,
                        condenser ? condenserVoicing : kickVoicing, condenser ? "large condenser" : "kick dynamic");
        };
        const std::string kickName = kit.prefix + "kick";
        if (kickMics == 2)
        {
            // With two microphones the inner one ranks 1 and the outer one 6, so a small session
            // gives up the outer one first.
            addCandidate (closeTrack (kickIn(), kit.kickBeater, kickName), 1 + priorityOffset, Role::kickIn, 0, group);
            addCandidate (closeTrack (kickOut(), kickOwnOutside, kickName), 6 + priorityOffset, Role::kickOut, 0, group);
        }
        else if (random.chance (0.6))
            addCandidate (closeTrack (kickIn(), kit.kickBeater, kickName), 1 + priorityOffset, Role::kick, 0, group);
        else
            addCandidate (closeTrack (kickOut(), kickOwnOutside, kickName), 1 + priorityOffset, Role::kick, 0, group);

        // Snare top from the front left over the rim, bottom under the wires.
        const std::string snareName = kit.prefix + "snare";
        {
            const double angle = random.range (-0.5, 0.5);
            // Forward weighs 0.55 to 0.85 against 0.7 to the left, so the microphone stands about
            // 40 to 52 degrees left of straight ahead.
            const Vec3 dir = normalised (kit.forward * (0.7 + 0.3 * angle) - kit.right * 0.7);
            const Vec3 p = kit.snareTop + dir * (kit.snareRadius - random.range (0.01, 0.05)) + Vec3{ 0, 0, random.range (0.03, 0.08) };
            const Vec3 target = kit.snareTop + dir * random.range (0.0, 0.06);
            addCandidate (closeTrack (random.chance (0.8) ? closeDynamic (p, target) : closeCondenser (p, target), kit.snare, snareName),
                          2 + priorityOffset, Role::snareTop, 0, group);
        }
        if (random.chance (0.7))
        {
            const Vec3 bottom = kit.snareTop + Vec3{ 0, 0, -kit.snareDepth };
            const Vec3 p = bottom + kit.forward * random.range (-0.1, 0.1) + kit.right * random.range (-0.05, 0.08)
                           + Vec3{ 0, 0, -random.range (0.05, 0.12) };
            // Owns the wires, not the top head, yet shares the instrument name with the top
            // microphone, so both count as one snare.
            addCandidate (closeTrack (random.chance (0.5) ? closeDynamic (p, bottom) : closeCondenser (p, bottom), kit.wires, snareName),
                          7 + priorityOffset, Role::snareBottom, 0, group);
        }
        // Hi-hat from above, away from the snare.
        {
            const auto& hat = plan.sources[(std::size_t) kit.hihat];
            const Vec3 away = normalised (hat.position - kit.snareTop);
            const Vec3 p =
                hat.position + Vec3{ away.x * random.range (0.03, 0.1), away.y * random.range (0.03, 0.1), random.range (0.1, 0.2) };
            addCandidate (
                closeTrack (closeCondenser (p, hat.position + Vec3{ away.x * 0.08, away.y * 0.08, 0 }), kit.hihat, kit.prefix + "hihat"),
                5 + priorityOffset, Role::hat, 0, group);
        }
        for (std::size_t i = 0; i < kit.toms.size(); ++i)
        {
            const auto& tom = plan.sources[(std::size_t) kit.toms[i]];
            // Adding the tom's height to the origin makes the vertical parts cancel, which leaves
            // a level direction from the tom towards the drummer. The microphone sits just inside
            // the rim on that side.
            const Vec3 toDrummer = normalised (kit.origin + Vec3{ 0, 0, tom.position.z } - tom.position);
            const Vec3 p =
                tom.position + toDrummer * (kit.tomRadii[i] - random.range (0.02, 0.05)) + Vec3{ 0, 0, random.range (0.03, 0.08) };
            const bool floor = tom.position.z < 0.65;
            // The first tom and the floor toms rank at 6, the others at 8. The jitter can't bridge
            // that gap, so within a kit the middle toms are cut first.
            addCandidate (closeTrack (random.chance (0.6) ? closeDynamic (p, tom.position) : closeCondenser (p, tom.position), kit.toms[i],
                                      kit.prefix + "tom" + std::to_string (i + 1)),
                          (i == 0 || floor ? 6 : 8) + priorityOffset, floor ? Role::floorTom : Role::rackTom, (int) i + 1, group);
        }
        if (kit.ride >= 0 && random.chance (0.5))
        {
            const auto& ride = plan.sources[(std::size_t) kit.ride];
            addCandidate (closeTrack (closeCondenser (ride.position + Vec3{ 0, 0, random.range (0.2, 0.4) }, ride.position), kit.ride,
                                      kit.prefix + "ride"),
                          10 + priorityOffset, Role::ride, 0, group);
        }

        // Overheads.
        const Vec3 centre = kitPoint (kit, 0.55, 0.0, 0.7);
        const double height = std::min (plan.room.size.z - 0.25, random.range (1.55, 2.2));
        // Half of the draws give a spaced pair, a fifth XY, a fifth ORTF and a tenth a single
        // overhead.
        const int ohType = random.weighted ({ 5, 2, 2, 1 });
        if (ohType == 0)
        {
            const double spread = random.range (0.4, 0.8);
            const double f = random.range (0.4, 0.7);
            const bool omni = random.chance (0.4);
            for (int side = 0; side < 2; ++side)
            {
                const Vec3 p =
                    kitPoint (kit, f + random.range (-0.05, 0.05), (side == 0 ? -spread : spread), height + random.range (-0.05, 0.05));
                // An omni gets a point one metre below itself, so it looks straight down;
                // cardioids look at the middle of the kit.
                const Vec3 target = omni ? p + Vec3{ 0, 0, -1 } : centre;
                addCandidate (farTrack (mic (p, target, omni ? Pattern::omni : Pattern::cardioid, false, condenserVoicing,
                                             omni ? "omni condenser" : "condenser")),
                              3 + priorityOffset, side == 0 ? Role::overheadLeft : Role::overheadRight, 0, group);
            }
        }
        else if (ohType == 1 || ohType == 2)
        {
            const bool ortf = ohType == 2;
            // Half of the pair's spacing, and below it half of its angle: ORTF is 17 cm apart at
            // 110 degrees, XY almost together at 90 degrees.
            const double halfGap = ortf ? 0.085 : 0.01;
            const double angle = (ortf ? 55.0 : 45.0) * detPi / 180.0;
            const Vec3 p0 = kitPoint (kit, random.range (0.3, 0.7), random.range (-0.1, 0.1), height);
            const Vec3 axis = normalised (centre - p0);
            // Removes from kit.right the part that lies along axis. What remains is at right
            // angles to axis, so the cosine and sine mix below has length 1 and leans by exactly
            // the wanted angle.
            const Vec3 side = normalised (kit.right - axis * dot (kit.right, axis));
            for (int s = 0; s < 2; ++s)
            {
                const double sign = s == 0 ? -1.0 : 1.0;
                // XY capsules are also set 1 cm above and below p0, one over the other; ORTF
                // capsules share one height.
                const Vec3 p = p0 + kit.right * (sign * halfGap) + Vec3{ 0, 0, ortf ? 0.0 : (s == 0 ? 0.01 : -0.01) };
                const Vec3 aim = axis * detCos (angle) + side * (sign * detSin (angle));
                addCandidate (farTrack (mic (p, p + aim, Pattern::cardioid, false, smallCondenserVoicing,
                                             ortf ? "ORTF small condenser" : "XY small condenser")),
                              3 + priorityOffset, s == 0 ? Role::overheadLeft : Role::overheadRight, 0, group);
            }
        }
        else
        {
            const Vec3 p = kitPoint (kit, random.range (0.4, 0.7), random.range (-0.2, 0.2), height);
            addCandidate (farTrack (mic (p, centre, Pattern::cardioid, false, condenserVoicing, "condenser")), 3 + priorityOffset,
                          Role::overheadMono, 0, group);
        }
        (void) suffix;
    }

    // Adds one microphone or a left and right pair, within about 34 degrees of the kit's front.
    // Pattern, voicing and model are drawn once, so a pair matches. number tells several room
    // setups apart when they are named.
    void roomMicrophones (const KitLayout& kit, int count, double priority, int number)
    {
        const Vec3 centre = kitPoint (kit, 0.55, 0.0, 0.8);
        const double distance = random.range (1.8, 5.0);
        const double height = std::min (plan.room.size.z - 0.3, random.range (1.0, 2.2));
        const double turn = random.range (-0.6, 0.6);
        const Vec3 dir = normalised (kit.forward * detCos (turn) + kit.right * detSin (turn));
        // In a short room the clamp brings the point closer than the drawn distance. The height is
        // set afterwards, because the sum carries the height of the kit's centre.
        Vec3 base = clampInRoom (centre + dir * distance, 0.4);
        base.z = height;
        const int pattern = random.weighted ({ 3, 2, 1 });
        const Pattern p = pattern == 0 ? Pattern::omni : (pattern == 1 ? Pattern::cardioid : Pattern::figure8);
        const Bands& voicing = pattern == 2 ? ribbonVoicing : condenserVoicing;
        const char* model = pattern == 0 ? "omni condenser" : (pattern == 1 ? "condenser" : "ribbon figure-8");
        if (count == 1)
        {
            // A figure-8 room mic sometimes stands side-on to the kit: its lobes hear the room, not the kit.
            Vec3 target = centre;
            if (p == Pattern::figure8 && random.chance (0.3))
                target = base + normalised (Vec3{ dir.y, -dir.x, 0.0 });
            addCandidate (farTrack (mic (base, target, p, false, voicing, model)), priority, Role::room, number);
            return;
        }
        // Level and across the line to the kit. The pair stands 1 to 3 m apart along it, less
        // where a wall makes the clamp step in.
        const Vec3 side{ dir.y, -dir.x, 0.0 };
        const double spread = random.range (0.5, 1.5);
        for (int s = 0; s < 2; ++s)
        {
            const Vec3 pos = clampInRoom (base + side * (s == 0 ? -spread : spread), 0.3);
            addCandidate (farTrack (mic (pos, centre, p, false, voicing, model)), priority, s == 0 ? Role::roomLeft : Role::roomRight,
                          number);
        }
    }

    // One microphone 0.9 to 1.6 m in front of the origin, aimed low between snare and kick. A
    // single draw picks pattern, voicing and model, so the three choices on kind must be kept in
    // step.
    void kitMono (const KitLayout& kit, double priority)
    {
        const Vec3 p = kitPoint (kit, random.range (0.9, 1.6), random.range (-0.2, 0.2), random.range (0.8, 1.3));
        const Vec3 target = kitPoint (kit, 0.5, -0.1, 0.55);
        const int kind = random.integer (0, 2);
        addCandidate (farTrack (mic (p, target, kind == 1 ? Pattern::figure8 : Pattern::cardioid, false,
                                     kind == 0 ? dynamicVoicing : (kind == 1 ? ribbonVoicing : condenserVoicing),
                                     kind == 0 ? "dynamic" : (kind == 1 ? "ribbon" : "condenser"))),
                      priority, Role::kitMono);
    }

    // ---------------------------------------------------------------- others

    Vec3 somewhereNear (Vec3 centre, double low, double high, double margin)
    {
        // Draws a direction and a distance up to 20 times and takes the first point that keeps the
        // margin to the four walls. The result has the height of centre.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const double a = random.range (0.0, 2.0 * detPi);
            const double d = random.range (low, high);
            Vec3 p = centre + Vec3{ d * detCos (a), d * detSin (a), 0.0 };
            if (p.x > margin && p.x < plan.room.size.x - margin && p.y > margin && p.y < plan.room.size.y - margin)
                return p;
        }
        // Reached when all tries missed. The point is low metres along x and then clamped, so it
        // can be nearer than low, and its height becomes at least 5 cm.
        return clampInRoom (centre + Vec3{ low, 0.0, 0.0 }, margin);
    }

    Source percussionSource (SourceKind kind, const std::string& label, Vec3 position)
    {
        // Counts by kind and not by label: the first player's two congas become conga-hi-1 and
        // conga-lo-2.
        const int n = ++percussionCounter[(int) kind];
        Source s = drumSource (label + "-" + std::to_string (n), kind, position, 0.4);
        auto& v = s.voice;
        // A drum face radiating upwards suits bongo and conga. The other kinds set omni in their
        // own case, so a new kind that isn't a drum has to do the same.
        s.radiation = Radiation::upper;
        s.facing = { 0, 0, 1 };
        s.rearLossDb = { -1, -2, -3, -5, -7, -9, -10 };
        switch (kind)
        {
            case SourceKind::bongo:
            {
                const double f = random.range (320.0, 480.0), d = random.range (0.06, 0.15);
                v.modes = { { f, 1.0, d }, { f * 1.59, 0.4, d * 0.6 }, { f * 2.14, 0.25, d * 0.4 } };
                v.noiseAmount = 0.25;
                v.noiseDecaySeconds = 0.004;
                v.noiseLowHz = 1000;
                v.noiseHighHz = 8000;
                v.glide = 0.03;
                v.glideSeconds = 0.02;
                v.lengthSeconds = 0.5;
                s.levelAt1m = 0.45;
                break;
            }
            case SourceKind::conga:
            {
                const double f = random.range (160.0, 300.0), d = random.range (0.12, 0.3);
                v.modes = { { f, 1.0, d }, { f * 1.59, 0.35, d * 0.6 }, { f * 2.14, 0.2, d * 0.4 }, { f * 2.65, 0.1, d * 0.3 } };
                v.noiseAmount = 0.2;
                v.noiseDecaySeconds = 0.005;
                v.noiseLowHz = 800;
                v.noiseHighHz = 7000;
                v.glide = 0.03;
                v.glideSeconds = 0.03;
                v.lengthSeconds = 1.0;
                s.levelAt1m = 0.55;
                break;
            }
            case SourceKind::cajon:
                v.modes = { { random.range (70.0, 110.0), 1.0, random.range (0.08, 0.15) }, { random.range (300.0, 400.0), 0.3, 0.03 } };
                v.noiseAmount = 0.4;
                v.noiseDecaySeconds = 0.008;
                v.noiseLowHz = 800;
                v.noiseHighHz = 6000;
                v.buzzAmount = 0.35;
                v.buzzDecaySeconds = 0.06;
                v.buzzLowHz = 2000;
                v.buzzHighHz = 8000;
                v.lengthSeconds = 0.6;
                s.levelAt1m = 0.7;
                s.radiation = Radiation::omni;
                break;
            case SourceKind::clave:
            {
                const double f = random.range (2200.0, 2800.0);
                v.modes = { { f, 1.0, random.range (0.04, 0.08) }, { f * 2.3, 0.2, 0.02 } };
                v.clickAmount = 0.2;
                v.lengthSeconds = 0.3;
                s.levelAt1m = 0.35;
                s.radiation = Radiation::omni;
                break;
            }
            case SourceKind::shaker:
                // No partials at all: the shaker is noise that swells over 8 to 15 ms, where the
                // struck drums here start at once.
                v.noiseAmount = 0.4;
                v.noiseDecaySeconds = random.range (0.03, 0.05);
                v.noiseLowHz = 3000;
                v.noiseHighHz = 9000;
                v.attackSeconds = random.range (0.008, 0.015);
                v.lengthSeconds = 0.15;
                s.levelAt1m = 0.15;
                s.radiation = Radiation::omni;
                break;
            case SourceKind::tambourine:
                for (int i = 0; i < 6; ++i)
                    v.modes.push_back ({ random.range (5000.0, 9500.0), 0.3, random.range (0.05, 0.15) });
                v.noiseAmount = 0.3;
                v.noiseDecaySeconds = 0.03;
                v.noiseLowHz = 5000;
                v.noiseHighHz = 14000;
                v.attackSeconds = 0.004;
                v.buzzAmount = 0.2;
                v.buzzDecaySeconds = 0.1;
                v.buzzLowHz = 6000;
                v.buzzHighHz = 14000;
                v.lengthSeconds = 0.5;
                s.levelAt1m = 0.3;
                s.radiation = Radiation::omni;
                break;
            case SourceKind::snaps:
                v.modes = { { random.range (1800.0, 2600.0), 0.4, 0.01 } };
                v.noiseAmount = 0.8;
                v.noiseDecaySeconds = random.range (0.006, 0.012);
                v.noiseLowHz = 1500;
                v.noiseHighHz = 4500;
                v.lengthSeconds = 0.15;
                s.levelAt1m = 0.25;
                s.radiation = Radiation::omni;
                break;
            case SourceKind::claps:
                v.noiseAmount = 0.8;
                v.noiseLowHz = 800;
                v.noiseHighHz = 3000;
                v.buzzAmount = 0.3;
                v.buzzDecaySeconds = 0.05;
                v.buzzLowHz = 700;
                v.buzzHighHz = 2500;
                v.lengthSeconds = 0.3;
                s.levelAt1m = 0.4;
                s.radiation = Radiation::omni;
                break;
            case SourceKind::cowbell:
            {
                // One factor scales the three partials together, so the size of the bell varies
                // while the interval between 540 and 800 stays the same.
                const double k = random.range (0.9, 1.15);
                v.modes = { { 540.0 * k, 1.0, 0.15 }, { 800.0 * k, 0.8, 0.12 }, { 1620.0 * k, 0.2, 0.05 } };
                v.clickAmount = 0.1;
                v.lengthSeconds = 0.6;
                s.levelAt1m = 0.4;
                s.radiation = Radiation::omni;
                break;
            }
            // Other kinds would keep the plain voice from drumSource. addPercussionPlayer asks for
            // the nine kinds handled above.
            default:
                break;
        }
        return s;
    }

    // Places a player around the main kit and facing it, with one to four instruments, a close
    // microphone for each and sometimes an overhead. group must differ between players, since it
    // feeds the priority, the layout order and the names.
    void addPercussionPlayer (const KitLayout& kit, int group)
    {
        PercussionPlayer player;
        player.position = somewhereNear (kit.origin, 1.2, 4.0, 0.8);
        const Vec3 facing = normalised (kit.origin - player.position);
        const Vec3 side{ facing.y, -facing.x, 0.0 };
        const int setup = random.integer (0, 5);
        std::vector<SourceKind> kinds;
        switch (setup)
        {
            case 0:
                kinds = { SourceKind::conga, SourceKind::conga };
                break;
            case 1:
                kinds = { SourceKind::bongo };
                break;
            case 2:
                kinds = { SourceKind::cajon };
                break;
            case 3:
                kinds = { SourceKind::shaker, SourceKind::tambourine };
                break;
            case 4:
                kinds = { SourceKind::conga, SourceKind::conga, SourceKind::bongo };
                break;
            default:
                kinds = { random.chance (0.5) ? SourceKind::clave : SourceKind::cowbell,
                          random.chance (0.5) ? SourceKind::snaps : SourceKind::claps };
                break;
        }
        // The extra instrument can repeat one the player already has; the counter in
        // percussionSource still gives it its own name.
        if (random.chance (0.3))
            kinds.push_back (random.chance (0.5) ? SourceKind::shaker : SourceKind::tambourine);
        int congas = 0;
        for (std::size_t i = 0; i < kinds.size(); ++i)
        {
            const auto kind = kinds[i];
            // Centres the row of instruments on the player at 35 cm spacing: three of them get
            // -0.35, 0 and 0.35 m.
            const double offset = ((double) i - 0.5 * (double) (kinds.size() - 1)) * 0.35;
            Vec3 p = player.position + facing * 0.3 + side * offset;
            std::string label;
            switch (kind)
            {
                case SourceKind::conga:
                    label = congas == 0 ? "conga-hi" : "conga-lo";
                    p.z = 0.78;
                    break;
                case SourceKind::bongo:
                    label = "bongo";
                    p.z = 0.65;
                    break;
                case SourceKind::cajon:
                    label = "cajon";
                    // The player sits on a cajon, so it goes almost under the player instead of
                    // into the row in front, which discards the offset computed above.
                    p = player.position - facing * 0.05;
                    p.z = 0.25;
                    break;
                case SourceKind::clave:
                    label = "clave";
                    p.z = 1.15;
                    break;
                case SourceKind::cowbell:
                    label = "cowbell";
                    p.z = 1.0;
                    break;
                case SourceKind::shaker:
                    label = "shaker";
                    p.z = 1.2;
                    break;
                case SourceKind::tambourine:
                    label = "tamb";
                    p.z = 1.15;
                    break;
                case SourceKind::snaps:
                    label = "snaps";
                    p.z = 1.3;
                    break;
                case SourceKind::claps:
                    label = "claps";
                    p.z = 1.2;
                    break;
                default:
                    break;
            }
            p = clampInRoom (p, 0.3);
            Source s = percussionSource (kind, label, p);
            // Lowers the second conga's own draw by a quarter, a fourth in pitch: 240 Hz becomes
            // 180 Hz. The count is still 1 here because it advances further down.
            if (kind == SourceKind::conga && congas == 1)
                for (auto& m : s.voice.modes)
                    m.hz *= 0.75;
            const int index = addSource (s);
            player.parts.push_back ({ index, kind, kind == SourceKind::conga ? congas : 0 });
            Role role = Role::percussion;
            // The increment belongs here, after label, tuning and part number have read the count.
            // Moving it up would turn the first conga into the low one.
            if (kind == SourceKind::conga)
                role = congas++ == 0 ? Role::congaHigh : Role::congaLow;
            // The close microphone: above a drum, in front of a hand-held instrument.
            const bool handheld = p.z > 0.95;
            // The limit of 0.95 m falls between the drums, at most 0.78 m high, and the hand-held
            // instruments, which start at 1.0 m. New heights must respect it.
            Vec3 mp = handheld ? p + facing * random.range (0.3, 0.6) + Vec3{ 0, 0, random.range (0.0, 0.2) }
                               : p + Vec3{ 0, 0, random.range (0.15, 0.35) } + facing * random.range (0.0, 0.15);
            // A cajon is recorded from behind, on the side turned away from the kit, so the point
            // just drawn is replaced.
            if (kind == SourceKind::cajon)
                mp = p - facing * random.range (0.15, 0.3);
            // The base of 8 grows by 0.5 per group, so later players tend to be cut first: the
            // eighth starts at 12. The number passed on is the kind of instrument, not a count.
            addCandidate (closeTrack (random.chance (0.6) ? closeCondenser (mp, p) : closeDynamic (mp, p), index,
                                      plan.sources[(std::size_t) index].name),
                          8 + group * 0.5, role, (int) kind, group);
        }
        // With a single instrument the overhead would add little to the close microphone, so the
        // draw is made from two parts up. Its rank of 13 makes it one of the first to go.
        if (player.parts.size() > 1 && random.chance (0.4))
        {
            const Vec3 p = player.position + facing * 0.3 + Vec3{ 0, 0, random.range (1.6, 2.0) };
            addCandidate (farTrack (mic (clampInRoom (p, 0.3), player.position + facing * 0.3 + Vec3{ 0, 0, 0.8 }, Pattern::cardioid, false,
                                         condenserVoicing, "condenser")),
                          13, Role::percussionOverhead, 0, group);
        }
        band.percussion.push_back (player);
    }

    // One player becomes two sources and two tracks. The dry string has no acoustic path and is
    // recorded by the DI; the speaker refers to it through drySource, so the string must be added
    // first. Both tracks carry the same instrument name and count as one.
    void addStrings (const KitLayout& kit, bool guitar)
    {
        StringPlayer player;
        player.guitar = guitar;
        Source dry;
        dry.name = guitar ? "guitar" : "bass";
        dry.kind = SourceKind::stringDry;
        dry.acoustic = false;
        dry.levelAt1m = 1.0;
        dry.voice.seed = random.next();
        dry.voice.stringLoss = guitar ? random.range (0.996, 0.999) : random.range (0.994, 0.998);
        dry.voice.pluckBrightness = guitar ? random.range (0.5, 0.8) : random.range (0.2, 0.6);
        dry.voice.attackSeconds = guitar ? random.range (0.006, 0.015) : 0.0;
        dry.voice.lengthSeconds = 1.0;
        player.dry = addSource (dry);

        Source speaker;
        // String and speaker share a name, so a lookup has to go by index or kind.
        speaker.name = dry.name;
        speaker.kind = SourceKind::ampSpeaker;
        speaker.drySource = player.dry;
        Vec3 p = somewhereNear (kit.origin, 1.5, 4.0, 0.5);
        p.z = guitar ? random.range (0.3, 0.75) : random.range (0.3, 0.6);
        speaker.position = p;
        // Amplifiers face into the room, not into the wall behind them.
        const Vec3 toCentre = normalised (Vec3{ plan.room.size.x * 0.5 - p.x, plan.room.size.y * 0.5 - p.y, 0.0 });
        // Turns the direction to the room's centre by up to 1 radian, 57 degrees, either way about
        // the vertical axis: (1, 0) turned by 0.5 becomes (0.88, 0.48). The slight upward tilt
        // makes the vector longer, hence the second normalising.
        const double turn = random.range (-1.0, 1.0);
        speaker.facing = normalised (Vec3{ toCentre.x * detCos (turn) - toCentre.y * detSin (turn),
                                           toCentre.x * detSin (turn) + toCentre.y * detCos (turn), random.range (0.0, 0.2) });
        speaker.radiation = Radiation::piston;
        const bool openBack = guitar && random.chance (0.5);
        speaker.pistonRadius = guitar ? random.range (0.1, 0.15) : random.range (0.15, 0.19);
        // An open back lets much more out behind: 12 dB down at 8 kHz, against 26 dB for a closed
        // cabinet. A bass cabinet is closed in every case.
        speaker.rearLossDb = openBack ? Bands{ -1, -2, -4, -6, -8, -10, -12 } : Bands{ -2, -4, -8, -14, -20, -24, -26 };
        // The amplifier's own processing delays the speaker.
        speaker.emitDelaySeconds = random.range (0.0, 0.003);
        speaker.levelAt1m = guitar ? random.range (0.4, 0.8) : random.range (0.5, 1.0);
        speaker.voice.drive = guitar ? random.range (2.0, 12.0) : random.range (1.0, 2.5);
        speaker.voice.cabinetLowHz = guitar ? random.range (90.0, 120.0) : random.range (40.0, 60.0);
        speaker.voice.cabinetHighHz = guitar ? random.range (4000.0, 5500.0) : random.range (2500.0, 4500.0);
        speaker.voice.seed = random.next();
        player.speaker = addSource (speaker);

        // Put together without mic(), so a DI line draws no reversed wiring and has no place in
        // the room.
        Track di;
        di.role = TrackRole::di;
        di.ownSource = player.dry;
        di.instrument = dry.name;
        di.mic.diSource = player.dry;
        // About a third of the DI boxes lag by 0.02 to 0.5 ms, which is 1 to 24 samples at 48 kHz.
        di.mic.diLatencySeconds = random.chance (0.35) ? random.range (0.00002, 0.0005) : 0.0;
        di.mic.model = "DI box";
        // Set here because addProcessing leaves the noise of a DI track alone.
        di.chain.selfNoiseDb = random.range (-100.0, -90.0);
        addCandidate (di, guitar ? 7 : 4, guitar ? Role::guitarDi : Role::bassDi);

        // A spot up to 7 cm to the side of the speaker's centre and 5 cm above or below. (-y, x)
        // is the facing turned by a quarter, so the sideways shift runs along the front of the
        // cabinet.
        const Vec3 cone = speaker.position + Vec3{ 0, 0, random.range (-0.05, 0.05) }
                          + normalised (Vec3{ -speaker.facing.y, speaker.facing.x, 0 }) * random.range (-0.07, 0.07);
        const Vec3 mp = cone + speaker.facing * random.range (0.02, 0.15);
        Microphone m = random.chance (0.7) ? closeDynamic (mp, cone) : closeCondenser (mp, cone);
        Track amp = closeTrack (m, player.speaker, dry.name);
        addCandidate (amp, guitar ? 8 : 5, guitar ? Role::guitarAmp : Role::bassAmp);
        band.strings.push_back (player);
    }

    // Needs the main kit's kick in plan.sources, whose beater and shell serve as templates. They
    // are copied by value, so they stay valid while addSource grows the vector. Position, shell
    // number, drum name and seed are then replaced; this kick has no port source.
    void addLoneKick (const KitLayout& kit)
    {
        // A second player's kick drum a few metres away, with one microphone.
        KitLayout other;
        // other is just a coordinate frame for kitPoint and isn't stored among the band's kits.
        other.origin = somewhereNear (kit.origin, 2.0, 4.0, 1.0);
        other.forward = normalised (kit.origin - other.origin);
        other.right = { other.forward.y, -other.forward.x, 0.0 };
        const int enclosure = kicks++;
        const double radius = random.range (0.23, 0.3), depth = random.range (0.35, 0.5);
        const Vec3 batter = kitPoint (other, 0.5, 0.0, radius + 0.01);
        const Vec3 resonant = batter + other.forward * depth;
        Source beater = plan.sources[(std::size_t) kit.kickBeater];
        beater.name = "kick2-beater";
        beater.drum = "kick2";
        beater.position = batter;
        beater.interiorPosition = batter;
        beater.facing = other.forward;
        beater.enclosure = enclosure;
        beater.voice.seed = random.next();
        // Hits belong to one source. Clearing them makes sure that none are inherited, whatever
        // the order of planning and composing.
        beater.hits.clear();
        band.loneKickBeater = addSource (beater);
        Source shell = plan.sources[(std::size_t) kit.kickShell];
        shell.name = "kick2-shell";
        shell.drum = "kick2";
        shell.position = resonant;
        shell.interiorPosition = batter;
        shell.facing = other.forward;
        shell.enclosure = enclosure;
        shell.pistonRadius = radius * 0.8;
        shell.emitDelaySeconds = depth / c;
        shell.voice.seed = random.next();
        // Moves each partial separately by up to 20 %, so the second kick differs in colour and
        // not just in pitch.
        for (auto& m : shell.voice.modes)
            m.hz *= random.range (0.8, 1.2);
        shell.hits.clear();
        band.loneKickShell = addSource (shell);
        const bool inside = random.chance (0.5);
        Microphone m;
        if (inside)
        {
            m = mic (batter + other.forward * random.range (0.08, 0.2), batter, Pattern::supercardioid, true, kickVoicing, "kick dynamic");
            m.insideKick = enclosure;
        }
        else
            m = mic (resonant + other.forward * random.range (0.1, 0.3), resonant, Pattern::cardioid, true, kickVoicing, "kick dynamic");
        // The same split as for the main kick: a microphone inside owns the beater, one outside
        // owns the resonant head.
        addCandidate (closeTrack (m, inside ? band.loneKickBeater : band.loneKickShell, "kick2"), 9, Role::kickTwo);
    }

    // Called for the chosen candidates. Peak level is set for all of them, noise and polarity for
    // microphones, and the rest only in a processed session. DI and far tracks return early, so a
    // step placed further down reaches close microphones alone.
    void addProcessing (Candidate& cand)
    {
        auto& chain = cand.track.chain;
        const auto role = cand.role;
        const bool dynamic = cand.track.mic.model.find ("dynamic") != std::string::npos;
        chain.peakDb = random.range (-18.0, -2.0);
        if (cand.track.role == TrackRole::di)
        {
            if (processed && random.chance (0.3))
                compressor (chain);
            return;
        }
        chain.selfNoiseDb = cand.track.role == TrackRole::far ? random.range (-78.0, -66.0)
                                                              : (dynamic ? random.range (-92.0, -82.0) : random.range (-86.0, -76.0));
        // When the 55 % draw fails, a snare bottom still gets the common 4 % one, so the total is
        // 0.55 + 0.45 x 0.04, about 57 %.
        if (role == Role::snareBottom && random.chance (0.55))
            chain.flip = true;
        else if (random.chance (role == Role::kickOut ? 0.1 : 0.04))
            chain.flip = true;
        if (!processed)
            return;
        const bool isKick = role == Role::kickIn || role == Role::kickOut || role == Role::kick || role == Role::kickTwo;
        const bool isTom = role == Role::rackTom || role == Role::floorTom;
        if (cand.track.role == TrackRole::far)
        {
            if (random.chance (0.2))
                chain.highPassHz = random.range (40.0, 80.0);
            if ((role == Role::room || role == Role::roomLeft || role == Role::roomRight) && random.chance (0.25))
            {
                compressor (chain);
                // Has to follow the call: compressor sets a ratio of 2 to 8, which room tracks
                // replace with 4 to 10.
                chain.compRatio = random.range (4.0, 10.0);
            }
            return;
        }
        // Kicks are filtered less often and at 35 Hz at most, below the boom's lowest f0 of 45 Hz.
        // The hi-hat can go up to 400 Hz, as its partials start at 3 kHz.
        if (isKick ? random.chance (0.2) : random.chance (0.5))
            chain.highPassHz =
                isKick ? random.range (20.0, 35.0) : (role == Role::hat ? random.range (200.0, 400.0) : random.range (60.0, 150.0));
        if (random.chance (0.2))
        {
            chain.lowShelfHz = random.range (100.0, 200.0);
            chain.lowShelfDb = random.range (-4.0, 4.0);
        }
        if (random.chance (0.25))
        {
            chain.highShelfHz = random.range (5000.0, 10000.0);
            chain.highShelfDb = random.range (-5.0, 5.0);
        }
        // Highest for toms, 0 for amplifiers, and 0.1 for roles that aren't listed, such as the
        // hi-hat and percussion.
        const double gateChance = isTom ? 0.6
                                        : (role == Role::kickIn || role == Role::kick         ? 0.35
                                           : role == Role::kickOut                            ? 0.2
                                           : role == Role::snareTop                           ? 0.2
                                           : role == Role::snareBottom                        ? 0.3
                                           : role == Role::bassAmp || role == Role::guitarAmp ? 0.0
                                                                                              : 0.1);
        if (random.chance (gateChance))
        {
            chain.gate = true;
            chain.gateOpenDb = random.range (-20.0, -10.0);
            // Closing 3 to 8 dB below the opening level gives hysteresis: a gate that opens at -15
            // dB and closes at -20 dB doesn't chatter while the signal hovers around -15 dB.
            chain.gateCloseDb = chain.gateOpenDb - random.range (3.0, 8.0);
            chain.gateHoldMs = random.range (20.0, 80.0);
            chain.gateReleaseMs = random.range (80.0, 300.0);
            chain.gateRangeDb = random.range (-60.0, -15.0);
            chain.gateAttackMs = random.range (0.05, 0.5);
        }
        if ((isKick || role == Role::snareTop || role == Role::bassAmp || role == Role::guitarAmp) && random.chance (0.3))
            compressor (chain);
    }

    // Switches the stage on and draws all its settings anew, so a caller that wants a particular
    // value must set it afterwards.
    void compressor (Chain& chain)
    {
        chain.compressor = true;
        chain.compThresholdDb = random.range (-18.0, -6.0);
        chain.compRatio = random.range (2.0, 8.0);
        chain.compAttackMs = random.range (1.0, 20.0);
        chain.compReleaseMs = random.range (50.0, 250.0);
    }
};

// Fills in size, climate and the six surfaces and writes a one-line summary to roomText. tracks
// has to be the settled count, not 0 for a random one, because it decides the smallest size.
void makeRoom (SessionPlan& plan, Random& random, int tracks, std::string& roomText)
{
    auto& room = plan.room;
    // A large band needs a large room: the floor of the size grows with the track count.
    const double least = std::clamp ((tracks - 12) / 40.0, 0.0, 0.75);
    // With 32 tracks least is 20 / 40 = 0.5, so scale lies between 0.5 and 1 and the length is at
    // least 4 + 11 x 0.5 x 0.7 = 7.85 m. Up to 12 tracks least is 0; from 42 on it stays at 0.75.
    const double scale = least + (1.0 - least) * random.uniform();
    room.size.x = 4.0 + 11.0 * scale * random.range (0.7, 1.0);
    // The lower limit of 3 m is what the 1.3 m margins of kits rely on; a narrower room would
    // break clampInRoom.
    room.size.y = std::clamp (room.size.x * random.range (0.55, 0.9), 3.0, 10.0);
    room.size.x = std::max (room.size.x, 4.0);
    room.size.z = std::clamp (2.5 + 2.5 * scale * random.range (0.6, 1.1), 2.5, 5.0);
    room.temperatureC = random.range (18.0, 26.0);
    room.humidityPercent = random.range (30.0, 70.0);
    const auto& walls = wallMaterials();
    const auto& floors = floorMaterials();
    const auto& ceilings = ceilingMaterials();
    // Walls: a base material partly covered by treatment; dead booths to live rooms.
    const double treatment = random.range (0.0, 0.8);
    for (int w = 0; w < 4; ++w)
    {
        const auto& base = walls[(std::size_t) random.integer (0, 5)];
        const auto& cover = walls[(std::size_t) random.integer (6, 9)];
        // One treatment level for the room, varied by up to 0.2 per wall, so the walls differ
        // while the room keeps its character. At least a tenth of the base surface stays bare.
        const double share = std::clamp (treatment + random.range (-0.2, 0.2), 0.0, 0.9);
        room.absorption[(std::size_t) w] = mix (base.absorption, cover.absorption, share);
        room.materials[(std::size_t) w] = std::string (base.name) + (share > 0.05 ? " with " + std::string (cover.name) : "");
    }
    const auto& floor = floors[(std::size_t) random.integer (0, (int) floors.size() - 1)];
    room.absorption[4] = floor.absorption;
    room.materials[4] = floor.name;
    const auto& ceiling = ceilings[(std::size_t) random.integer (0, (int) ceilings.size() - 1)];
    room.absorption[5] = ceiling.absorption;
    room.materials[5] = ceiling.name;
    // Studios keep their reverberation within reason: treat more where it would ring too long.
    for (int attempt = 0; attempt < 12; ++attempt)
    {
        const auto rt = reverbTimes (room, speedOfSound (room));
        // Index 3 is 1 kHz and index 0 is 125 Hz. Both limits must hold to stop early; after
        // twelve passes the loop ends anyway, so they are a goal and not a guarantee.
        if (rt[3] < 1.3 && rt[0] < 1.6)
            break;
        // Panels for the middle and top, bass traps where the low end rings on.
        const auto& treatment = rt[3] >= 1.3 ? walls[7] : walls[8];
        // Each pass blends in 15 % of treatment. After twelve, the walls as first drawn still
        // count for 0.85^12, about 14 %. Floor and ceiling stay as they are.
        for (int w = 0; w < 4; ++w)
            room.absorption[(std::size_t) w] = mix (room.absorption[(std::size_t) w], treatment.absorption, 0.15);
    }
    // Computed again for the summary, since the last pass may have changed the walls after its
    // times were taken.
    const auto rt = reverbTimes (room, speedOfSound (room));
    char text[200];
    std::snprintf (text, sizeof (text), "%.1f x %.1f x %.1f m, RT60 %.2f s at 125 Hz, %.2f s at 1 kHz, %.2f s at 8 kHz, %.1f C",
                   room.size.x, room.size.y, room.size.z, rt[0], rt[3], rt[6], room.temperatureC);
    roomText = text;
}
} // namespace

// For tracks and seconds, 0 or less means draw one. A value given by the caller skips that draw,
// so the same seed with and without an explicit length differs in the rest of the session too.
SessionPlan makeSessionPlan (std::uint64_t seed, int tracks, double seconds)
{
    SessionPlan plan;
    plan.seed = seed;
    Random random (mixSeed (seed, 0x5e55));
    plan.sampleRate = random.chance (0.2) ? 44100.0 : 48000.0;
    plan.floatSamples = random.chance (0.25);
    if (seconds <= 0.0)
        seconds = std::floor (random.range (30.0, 180.0));
    plan.lengthSamples = (std::int64_t) std::llround (seconds * plan.sampleRate);
    int target = tracks;
    if (target <= 0)
    {
        const int band = random.weighted ({ 1, 3, 3, 2 });
        target = band == 0   ? random.integer (4, 7)
                 : band == 1 ? random.integer (8, 14)
                 : band == 2 ? random.integer (15, 22)
                             : random.integer (23, 32);
    }
    std::string roomText;
    makeRoom (plan, random, target, roomText);
    plan.room.imageBudget = 2500;

    Planner planner (plan, random);
    planner.processed = random.chance (0.6);
    const auto& size = plan.room.size;
    // Keeps the origin 1.3 m off the walls where the room allows it. Along x the range ends at 60
    // % of the length, and the inner max stops it from turning round: a 4 m room gives 1.3 to 2.4
    // m.
    const double mx = std::min (1.3, size.x * 0.5 - 0.2), my = std::min (1.3, size.y * 0.5 - 0.2);
    const Vec3 origin{ random.range (mx, std::max (mx, size.x * 0.6)), random.range (my, size.y - my), 0.0 };
    const double yaw = random.range (0.0, 2.0 * detPi);
    const int toms = random.weighted ({ 2, 4, 3, 1 }) + 1;
    const int crashes = random.weighted ({ 4, 4, 1 }) + 1;
    const bool ride = random.chance (0.85);
    auto kit = planner.buildKit (origin, { detCos (yaw), detSin (yaw), 0.0 }, "", toms, crashes, ride);
    // band.kits gets a copy. The local kit stays the anchor for the other players, so a later
    // change to one wouldn't reach the other.
    planner.band.kits.push_back (kit);
    planner.kitMicrophones (kit, 0, "");
    planner.roomMicrophones (kit, random.chance (0.5) ? 2 : 1, 4.5, 1);
    if (random.chance (0.85))
        planner.addStrings (kit, false);
    if (random.chance (target > 20 ? 0.6 : 0.3))
        planner.addStrings (kit, true);
    const int players = target <= 8 ? (random.chance (0.25) ? 1 : 0) : target <= 20 ? random.integer (0, 1) : random.integer (1, 2);
    for (int p = 0; p < players; ++p)
        planner.addPercussionPlayer (kit, p + 1);
    if (target >= 12 && random.chance (0.1))
        planner.addLoneKick (kit);
    if (target >= 24 && random.chance (0.15))
    {
        const Vec3 o = planner.somewhereNear (kit.origin, 3.0, 6.0, 1.3);
        const auto second =
            planner.buildKit (o, normalised (kit.origin - o), "kit2-", random.integer (1, 3), random.integer (1, 2), random.chance (0.6));
        planner.band.kits.push_back (second);
        planner.kitMicrophones (second, 1, " 2");
    }
    if (random.chance (0.3))
        planner.kitMono (kit, 11);

    // Fill a requested track count: more players, another kit, more room microphones.
    int rooms = 1;
    // Each pass adds at least one candidate, so the loop normally ends by count. guard stops it
    // after 200 passes, so a very large target can end with fewer tracks than asked for.
    for (int guard = 0; (int) planner.candidates.size() < target && guard < 200; ++guard)
    {
        // The weight of a further kit drops to 0 at three kits. A choice that is used up,
        // percussion at eight players or strings at two, falls through to the last branch and adds
        // room microphones.
        const int choice = random.weighted ({ 3, 2, planner.band.kits.size() < 3 ? 1.5 : 0.0, 1 });
        if (choice == 0 && planner.band.percussion.size() < 8)
            planner.addPercussionPlayer (kit, (int) planner.band.percussion.size() + 1);
        else if (choice == 2)
        {
            const Vec3 o = planner.somewhereNear (kit.origin, 3.0, 6.0, 1.3);
            const std::string prefix = "kit" + std::to_string (planner.band.kits.size() + 1) + "-";
            const auto extra = planner.buildKit (o, normalised (kit.origin - o), prefix, random.integer (1, 3), random.integer (1, 2),
                                                 random.chance (0.6));
            // Pushed before the microphones are made, because the group passed below is this kit's
            // index, size - 1.
            planner.band.kits.push_back (extra);
            planner.kitMicrophones (extra, (int) planner.band.kits.size() - 1, "");
        }
        else if (choice == 3 && planner.band.strings.size() < 2)
            planner.addStrings (kit, planner.band.strings.empty() || !planner.band.strings.front().guitar);
        else
        {
            // Each further room setup gets its own number and a lower rank: the second starts at
            // 11 + 2 = 13.
            ++rooms;
            planner.roomMicrophones (kit, random.chance (0.5) ? 2 : 1, 11 + rooms, rooms);
        }
    }

    // Keep the most important microphones, in the order an engineer lays the tracks out.
    auto& cands = planner.candidates;
    // Sorts indices and not the candidates, so the ones kept can be collected in order of
    // creation, which then settles ties in the layout sort.
    std::vector<std::size_t> byPriority (cands.size());
    for (std::size_t i = 0; i < cands.size(); ++i)
        byPriority[i] = i;
    std::stable_sort (byPriority.begin(), byPriority.end(),
                      [&] (std::size_t a, std::size_t b) { return cands[a].priority < cands[b].priority; });
    std::vector<char> keep (cands.size(), 0);
    // Cutting a microphone doesn't remove its source: the instrument stays in plan.sources and can
    // still be heard by the other microphones.
    for (std::size_t i = 0; i < byPriority.size() && (int) i < target; ++i)
        keep[byPriority[i]] = 1;
    std::vector<Candidate> chosen;
    for (std::size_t i = 0; i < cands.size(); ++i)
        if (keep[i])
            chosen.push_back (cands[i]);
    std::stable_sort (chosen.begin(), chosen.end(),
                      [] (const Candidate& a, const Candidate& b) { return layoutRank (a.role, a.group) < layoutRank (b.role, b.group); });

    // Names are made in one batch once the final order is known, in one style for the session.
    // names[i] belongs to chosen[i], so chosen must not change between here and the loop.
    NameStyle style = chooseNameStyle (random);
    std::vector<NameRequest> requests;
    for (const auto& cand : chosen)
        requests.push_back ({ cand.role, cand.number, cand.group });
    const auto names = trackNames (requests, style, random);
    for (std::size_t i = 0; i < chosen.size(); ++i)
    {
        // addProcessing changes the candidate's own track, so it has to come before that track is
        // copied into the plan.
        planner.addProcessing (chosen[i]);
        chosen[i].track.fileName = names[i];
        plan.tracks.push_back (chosen[i].track);
    }
    plan.referenceSource = kit.snare;

    std::vector<std::string> songNotes;
    // Comes after the sources are final. The amplifier measurement below depends on what is
    // played, so it can't move above this call.
    composeSong (plan, planner.band, random, songNotes);
    // The amplifier's clipping and cabinet delay its sound beyond its latency: the truth carries
    // what a plain measurement of the chain alone shows over this session's playing.
    for (auto& source : plan.sources)
        if (source.kind == SourceKind::ampSpeaker)
        {
            // The index is worked out from the address, so the loop variable has to be a reference
            // into the vector and not a copy.
            const int index = (int) (&source - plan.sources.data());
            double lowCutHz = 0.0;
            // Looks for the microphone in front of this speaker. If its track was cut, the low cut
            // stays 0.
            for (const auto& t : plan.tracks)
                if (t.ownSource == index && t.mic.diSource < 0)
                    lowCutHz = t.mic.lowCutHz;
            source.processingDelaySamples = amplifierDelaySamples (plan, index, lowCutHz);
        }

    char text[400];
    // Toms, crashes, ride and port describe the main kit. The cast matches %llu on platforms where
    // the 64-bit type is a different one, and a text longer than the buffer is shortened.
    std::snprintf (text, sizeof (text),
                   "seed %llu, room %s, kit with %d toms, %d crashes%s, %s kick; %d tracks, %d sources, %.0f Hz, %s, %.1f s",
                   (unsigned long long) seed, roomText.c_str(), toms, crashes, ride ? ", ride" : "",
                   kit.kickPort >= 0 ? "ported" : "closed", (int) plan.tracks.size(), (int) plan.sources.size(), plan.sampleRate,
                   plan.floatSamples ? "32-bit float" : "24-bit", (double) plan.lengthSamples / plan.sampleRate);
    plan.description = text;
    plan.comments.push_back ("walls: " + plan.room.materials[0] + "; " + plan.room.materials[1] + "; " + plan.room.materials[2] + "; "
                             + plan.room.materials[3] + "; floor: " + plan.room.materials[4] + "; ceiling: " + plan.room.materials[5]);
    for (const auto& n : songNotes)
        plan.comments.push_back (n);
    plan.comments.push_back ("times are from the hit (the stick, beater, hand or pluck); speed of sound "
                             + std::to_string (speedOfSound (plan.room)) + " m/s");
    // The 12 dB and 40 dB are typed out here; they restate drumPartWindowDb and drumBandWindowDb
    // and have to be edited along with them.
    plan.comments.push_back (
        "a drum (kick, snare, kit2-kick, kick2 ...) has one arrival per track, the source every microphone of that drum names as its"
        " own and its pair line names: the drum's direct sound reaching the capsule first, i.e. the earliest direct-path arrival"
        " among the drum's parts (kick: kick-beater, kick-shell, kick-port; snare: snare-top, snare-wires) that carry a substantial"
        " share of its direct sound there (within 12 dB of the strongest part in energy, in some band where the track hears the"
        " drum, within 40 dB of its loudest band), with that part's polarity; reflections never count. The parts' own lines follow"
        " as extra information");
    // Puts into words what buildKit sets through interiorPosition, emitDelaySeconds and sign, so a
    // change there needs a change here.
    plan.comments.push_back (
        "inside a kick drum every part is the cavity's pressure and starts at the batter head; outside, kick-shell and kick-port"
        " cross the shell's air (depth / c) first and kick-beater is heard through the resonant head; snare-wires (the bottom head"
        " and wires) radiate with the opposite sign to the top head after crossing the drum (depth / c)");
    plan.comments.push_back (
        "DI: arrival is the converter latency; amp: the amplifier's latency, plus the delay its clipping and cabinet show to a plain"
        " measurement of the chain alone (DI signal against speaker signal, over this session's playing), plus speaker to capsule;"
        " both are in every track's arrival of that instrument; track processing is not counted as a delay");
    // One line per track, in track order, that lists just the stages in use; a frequency of 0
    // counts as off. The high-pass is cut to whole hertz, so 72.9 prints as 72.
    for (const auto& t : plan.tracks)
    {
        std::string line = t.fileName + ": " + (t.role == TrackRole::di ? std::string ("DI") : t.mic.model);
        if (t.mic.wiring < 0)
            line += ", wired in reverse";
        if (t.chain.highPassHz > 0)
            line += ", high-pass " + std::to_string ((int) t.chain.highPassHz) + " Hz";
        if (t.chain.lowShelfHz > 0 || t.chain.highShelfHz > 0)
            line += ", shelving";
        if (t.chain.gate)
            line += ", gate";
        if (t.chain.compressor)
            line += ", compressor";
        if (t.chain.flip)
            line += ", polarity flipped";
        plan.comments.push_back (line);
    }
    return plan;
}

} // namespace kvn::tools::roomsim
