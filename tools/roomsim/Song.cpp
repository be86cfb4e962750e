/*
 * Composes a random song and writes it into the plan's sources as timed hits. composeSong draws
 * tempo, key and sections into one Song, then passes it to a play routine for each kit, percussion
 * player, lone kick and string player. Those routines append hits out of time order, so sorting
 * comes next, and only then are hit lists copied to related sources and hat lengths set. Musical
 * choices come from one shared Random, while each player's Feel has its own generator. Adding,
 * removing or moving a draw on the shared one changes whatever is drawn after it.
 */
#include "roomsim/Band.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kvn::tools::roomsim
{

namespace
{
enum SectionType
{
    intro,
    verse,
    chorus,
    bridge,
    outro
};

// A run of whole bars played with one loudness and one chord progression. Sections lie end to end:
// each startBar is the previous startBar plus its bars. The intensity multiplies most velocities,
// and progression is an index into Song::progressions.
struct Section
{
    SectionType type = verse;
    int startBar = 0;
    int bars = 8;
    double intensity = 0.8;
    bool ride = false;
    bool fill = false;
    bool crash = true;
    int progression = 0;
};

// The order matters: playKit casts an index from a weighted draw straight to this type, so its
// list of weights must follow the same sequence.
enum Groove
{
    rock8,
    rock16,
    halfTime,
    fourFloor,
    funk,
    shuffle
};

// The grid that all players share, which is what keeps them together. It is filled once by
// composeSong and then only read. Bars have four beats, and bars and beats count from 0.
struct Song
{
    double bpm = 120.0;
    double start = 0.5;
    double fs = 48000.0;
    std::int64_t lengthSamples = 0;
    int bars = 8;
    bool shuffled = false;
    std::vector<Section> sections;
    // Semitones from 0 to 11, added to a chord degree before wrapping to one octave. With the
    // roots used in playStrings, key 0 is E.
    int key = 0;
    bool minor = false;
    // Each inner list holds one chord root per bar, in semitones above the key.
    std::vector<std::vector<int>> progressions;

    double beatSeconds() const { return 60.0 / bpm; }
    // Seconds from the start of the recording. At 120 BPM with start 0.5, bar 2 beat 1 is 0.5 + (2
    // * 4 + 1) * 0.5 = 5.0 s. The beat may be fractional, and bar may equal the bar count, which
    // gives the downbeat just after the song.
    double time (int bar, double beat) const { return start + ((double) bar * 4.0 + beat) * beatSeconds(); }
    /** Position of a grid step: 16 straight steps a bar, or 12 triplet steps when shuffled. */
    double stepBeat (int step) const { return shuffled ? step / 3.0 : step / 4.0; }
    int steps() const { return shuffled ? 12 : 16; }
};

/** One player's timing: a steady error, a personal push, and a velocity spread. */
struct Feel
{
    // Separate from the shared generator, so the number of timing and velocity draws a player
    // makes does not disturb the musical choices made after it.
    Random random;
    double sigmaSeconds = 0.004;
    double velocitySpread = 0.06;

    Feel (std::uint64_t seed, double sigma, double spread)
        : random (seed)
        , sigmaSeconds (sigma)
        , velocitySpread (spread)
    {
    }

    // The error is held to three sigma so that a rare outlier can't sound like a wrong note: with
    // the default 4 ms, a hit stays within 12 ms of its pushed time.
    double jitter (double pushSeconds = 0.0) { return pushSeconds + sigmaSeconds * std::clamp (random.gaussian(), -3.0, 3.0); }

    // The spread is added, not multiplied, so soft notes vary more in proportion than loud ones.
    // The clamp keeps a hit from vanishing or passing full scale: 0.95 with a +1.5 sigma draw
    // gives 1.04, which becomes 1.0.
    float velocity (double v) { return (float) std::clamp (v + velocitySpread * random.gaussian(), 0.05, 1.0); }
};

// Converts a time to a sample position and appends the hit. It does not keep the list sorted:
// jitter can swap neighbours, and fills or closing notes are added separately, so composeSong
// sorts afterwards.
void addHit (Source& source, const Song& song, double seconds, float velocity, int variant = 0, float lengthSeconds = 0.0f)
{
    // Early jitter could push a hit before the recording begins, so negative times become sample
    // 0.
    const auto sample = (std::int64_t) std::llround (std::max (0.0, seconds) * song.fs);
    // Hits in the last 16 samples or beyond the end are dropped silently. Callers can therefore
    // write past the end, as happens when a very short plan still gets its minimum of one bar.
    if (sample >= song.lengthSamples - 16)
        return;
    Hit hit;
    hit.sample = sample;
    hit.velocity = velocity;
    hit.variant = variant;
    hit.lengthSeconds = lengthSeconds;
    source.hits.push_back (hit);
}

// Equal temperament with note 69 at 440 Hz and twelve notes to the octave: note 57 gives 220 Hz,
// and note 28, the lowest bass root here, about 41.2 Hz.
double midiHz (double note)
{
    return 440.0 * detPow (2.0, (note - 69.0) / 12.0);
}

// Lays sections end to end until they cover exactly totalBars. The song simply stops where the
// bars run out, so a short one may never reach the bridge or outro. With 30 bars, an intro of 4,
// verse 8, chorus 8 and verse 8 make 28, and the next chorus is cut to 2.
std::vector<Section> makeSections (Random& random, int totalBars)
{
    std::vector<Section> sections;
    std::vector<SectionType> order{ intro, verse, chorus, verse, chorus, bridge, chorus, chorus, verse, chorus, bridge, chorus, outro };
    int bar = 0;
    for (std::size_t i = 0; bar < totalBars; ++i)
    {
        Section s;
        // Beyond the fixed order, odd positions are choruses and even ones verses, so a song of
        // any length can be filled.
        s.type = i < order.size() ? order[i] : (i % 2 ? chorus : verse);
        // Some songs start directly with a verse. The type changes before the switch, so length
        // and intensity are drawn as for a verse.
        if (i == 0 && random.chance (0.3))
            s.type = verse;
        switch (s.type)
        {
            case intro:
                s.bars = random.chance (0.5) ? 2 : 4;
                s.intensity = random.range (0.6, 0.85);
                break;
            case verse:
                s.bars = random.chance (0.7) ? 8 : 16;
                s.intensity = random.range (0.6, 0.85);
                break;
            case chorus:
                s.bars = 8;
                s.intensity = random.range (0.85, 1.0);
                break;
            case bridge:
                s.bars = random.chance (0.5) ? 4 : 8;
                s.intensity = random.range (0.55, 0.95);
                break;
            case outro:
                s.bars = 4;
                s.intensity = random.range (0.7, 1.0);
                break;
        }
        s.startBar = bar;
        // Only the final section can be cut here. At least one bar is still left whenever the loop
        // runs, so no section is empty and the loop always advances.
        s.bars = std::min (s.bars, totalBars - bar);
        // Choruses share one progression and bridges another, while intro, verse and outro share
        // the first. This makes a returning section recognisable.
        s.progression = s.type == chorus ? 1 : (s.type == bridge ? 2 : 0);
        bar += s.bars;
        sections.push_back (s);
    }
    return sections;
}

// Reads one step of a drum pattern: 2 for 'x', 1 for 'o', 0 for a rest. Steps outside the string
// count as rests, so a pattern and the grid may differ in length.
int patternAt (const std::string& pattern, int step)
{
    if (step < 0 || step >= (int) pattern.size())
        return 0;
    return pattern[(std::size_t) step] == 'x' ? 2 : (pattern[(std::size_t) step] == 'o' ? 1 : 0);
}

/** Plays one kit through the whole song. */
void playKit (const SessionPlan& plan, std::vector<Source>& sources, const KitLayout& kit, const Song& song, Feel& feel, Random& random,
              double ghostRate, double fillRate, double rideRate, double openHatRate, bool secondKit)
{
    const std::vector<std::string> straightKicks{ "x.......x.......", "x.......x.x.....", "x......x..x.....",
                                                  "x.x.....x.......", "x.......x....x..", "x..x....x.x....." };
    const std::vector<std::string> funkKicks{ "x..x..x...x..x..", "x.x...x..x......", "x......x.x..x..." };
    const std::vector<std::string> halfKicks{ "x.........x.....", "x......x........", "x.x.......x....." };
    const std::vector<std::string> shuffleKicks{ "x.....x.....", "x.....x..x..", "x........x.." };
    (void) plan;
    // Kick, snare and hat are indexed unchecked, so a kit must supply valid indices for them. A
    // ride is optional and marked absent by a negative index. The references stay valid because
    // playing only appends to hit lists and never resizes sources.
    Source& kick = sources[(std::size_t) kit.kickBeater];
    Source& snare = sources[(std::size_t) kit.snare];
    Source& hat = sources[(std::size_t) kit.hihat];
    Source* ride = kit.ride >= 0 ? &sources[(std::size_t) kit.ride] : nullptr;
    // Drawn once per kit and used for all its drums, so the whole kit leans up to 3 ms ahead of or
    // behind the grid together.
    const double push = random.range (-0.003, 0.003);

    for (std::size_t si = 0; si < song.sections.size(); ++si)
    {
        const auto& section = song.sections[si];
        // The weights add up to 8.5, so rock8 comes up about 35% of the time. Shuffle has weight 0
        // because it needs the 12-step grid and is chosen only when the whole song is shuffled.
        Groove groove = song.shuffled ? shuffle : (Groove) random.weighted ({ 3, 2, 1, 1, 1.5, 0 });
        // Sixteenth hats get too dense at high tempo: at 150 BPM they are already just 0.1 s
        // apart.
        if (song.bpm > 150 && groove == rock16)
            groove = rock8;
        // A second kit often drops to half time so that it does not merely double the first. In a
        // shuffled song it stays on the shuffle, since the half-time patterns have 16 steps.
        if (secondKit && random.chance (0.4))
            groove = song.shuffled ? shuffle : halfTime;
        // The fourFloor branch builds a temporary string, which makes the whole expression a
        // temporary. Binding it to a const reference keeps it alive for the rest of the section.
        const std::string& kickPattern = groove == funk        ? random.pick (funkKicks)
                                         : groove == halfTime  ? random.pick (halfKicks)
                                         : groove == shuffle   ? random.pick (shuffleKicks)
                                         : groove == fourFloor ? std::string ("x...x...x...x...")
                                                               : random.pick (straightKicks);
        const bool rideHere = ride != nullptr && (section.type == chorus || section.type == bridge) && random.chance (rideRate);
        // A fill leads into the next section, so the last section never gets one.
        const bool fillHere = si + 1 < song.sections.size() && random.chance (fillRate);
        const int steps = song.steps();
        const double gain = section.intensity;

        for (int b = 0; b < section.bars; ++b)
        {
            const int bar = section.startBar + b;
            const bool lastBar = b == section.bars - 1;
            int fillFrom = steps;
            if (lastBar && fillHere)
            {
                // The index plus one is the fill's length: 1, 2 or 4 beats, never 3. On the
                // straight grid 2 beats give fillFrom = 16 - 2 * 4 = 8; on the shuffled grid, 12 -
                // 2 * 3 = 6. Four beats replace the entire bar.
                const int beats = random.weighted ({ 0.4, 0.4, 0.0, 0.2 }) + 1;
                fillFrom = steps - beats * (steps / 4);
            }
            const bool varied = random.chance (0.2);
            const std::string& bk = varied ? random.pick (groove == funk ? funkKicks : straightKicks) : kickPattern;
            const bool openBar = random.chance (openHatRate);
            for (int step = 0; step < steps; ++step)
            {
                const double t = song.time (bar, song.stepBeat (step));
                const bool onBeat = step % (steps / 4) == 0;
                // The groove stops for all drums once the fill begins, so the two never overlap.
                if (step >= fillFrom)
                    break;
                // Crash with the kick on the first beat of a section.
                if (step == 0 && b == 0 && section.crash && !kit.crashes.empty() && (si > 0 || random.chance (0.5)))
                {
                    // Walks through the crashes from section to section. The second kit is offset
                    // by one, so with two crashes each the kits use different positions at the
                    // same moment.
                    const int which = (int) ((si + (secondKit ? 1 : 0)) % kit.crashes.size());
                    addHit (sources[(std::size_t) kit.crashes[(std::size_t) which]], song, t + feel.jitter (push),
                            feel.velocity (0.85 * gain));
                    addHit (kick, song, t + feel.jitter (push), feel.velocity (0.95 * gain));
                    continue;
                }
                // Kick.
                const int kickStep = song.shuffled ? step : step;
                if (patternAt (groove == halfTime || groove == funk || groove == shuffle ? bk : bk, kickStep) == 2)
                    addHit (kick, song, t + feel.jitter (push), feel.velocity ((onBeat ? 0.9 : 0.78) * gain));
                // Snare backbeat and ghost notes.
                const bool backbeat = groove == halfTime ? step == steps / 2 : (step == steps / 4 || step == 3 * steps / 4);
                // The snare sits 2 ms later than the rest of the kit. Ghost notes fall on the off
                // sixteenths, and their velocity is drawn directly, so they stay soft whatever the
                // section's intensity.
                if (backbeat)
                    addHit (snare, song, t + feel.jitter (push + 0.002), feel.velocity (0.9 * gain), random.chance (0.08) ? 1 : 0);
                else if (!song.shuffled && step % 2 == 1 && random.chance (ghostRate))
                    addHit (snare, song, t + feel.jitter (push), (float) random.range (0.08, 0.25));
                // Hat or ride.
                bool cymbal = false;
                int hatVariant = 0;
                if (song.shuffled)
                    cymbal = step % 3 != 1;
                else if (groove == rock16 || groove == funk)
                    cymbal = true;
                else
                    cymbal = step % 2 == 0;
                // Variant 1 is the open hat, which rings longer when composeSong sets the lengths.
                // Here it falls on the eighth between the four-floor kicks, at steps 2, 6, 10 and
                // 14.
                if (groove == fourFloor && step % 4 == 2)
                    hatVariant = 1;
                // The last eighth of the bar: step 14 straight or 11 shuffled. Both are steps
                // where a cymbal plays, so the open hat is not lost.
                if (openBar && step == steps - (song.shuffled ? 1 : 2))
                    hatVariant = 1;
                if (cymbal)
                {
                    const double accent = onBeat ? 0.75 : (step % 2 == 0 ? 0.6 : 0.42);
                    if (rideHere)
                    {
                        const bool bell = onBeat && random.chance (0.15);
                        addHit (*ride, song, t + feel.jitter (push), feel.velocity (accent * gain), bell ? 1 : 0);
                        // While the ride keeps time, the hat is reduced to variant 2 on the
                        // backbeats, at a level independent of the section.
                        if (backbeat)
                            addHit (hat, song, t + feel.jitter (push), feel.velocity (0.5), 2);
                    }
                    else
                    {
                        addHit (hat, song, t + feel.jitter (push), feel.velocity (accent * gain), hatVariant);
                    }
                }
            }
            // The fill: runs down the toms (or on the snare), the kick under it now and then.
            if (fillFrom < steps)
            {
                // The snare comes first, so the index is valid even with no toms and the fill then
                // stays on the snare.
                std::vector<int> drums{ kit.snare };
                for (int tom : kit.toms)
                    drums.push_back (tom);
                // In a straight song most fills run in sixteenths and the rest in eighths.
                // Shuffled fills use every triplet step.
                const int subdivision = song.shuffled ? 1 : (random.chance (0.7) ? 1 : 2);
                const int notes = (steps - fillFrom) / subdivision;
                for (int n = 0; n < notes; ++n)
                {
                    const int step = fillFrom + n * subdivision;
                    const double t = song.time (bar, song.stepBeat (step));
                    const double where = notes > 1 ? (double) n / (notes - 1) : 0.0;
                    // The factor 0.999 keeps the final note, where the position is 1, on the last
                    // drum rather than one past it. With four drums and eight notes, note 3 gives
                    // 3/7 * 3.996 = 1.71, drum 1, and note 7 gives 3.996, drum 3.
                    int index = kit.toms.empty() ? 0 : (int) std::floor (where * (double) drums.size() * 0.999);
                    if (n == 0 && random.chance (0.5))
                        index = 0;
                    Source& drum = sources[(std::size_t) drums[(std::size_t) std::clamp (index, 0, (int) drums.size() - 1)]];
                    // The fill grows from 0.65 to 0.95 before the section's intensity is applied.
                    const double rise = 0.65 + 0.3 * where;
                    addHit (drum, song, t + feel.jitter (push), feel.velocity (rise * gain));
                    if (step % (steps / 4) == 0 && random.chance (0.5))
                        addHit (kick, song, t + feel.jitter (push), feel.velocity (0.8 * gain));
                }
            }
        }
    }
    // The last note of the song.
    const double end = song.time (song.bars, 0.0);
    if (!kit.crashes.empty())
        addHit (sources[(std::size_t) kit.crashes.front()], song, end + feel.jitter(), feel.velocity (0.95));
    addHit (kick, song, end + feel.jitter(), feel.velocity (0.95));
}

// Gives each part its own pattern on the shared grid, chosen by its kind. Kinds without a case get
// no hits.
void playPercussion (std::vector<Source>& sources, const PercussionPlayer& player, const Song& song, Random& random, Feel& feel)
{
    const int steps = song.steps();
    for (const auto& part : player.parts)
    {
        Source& s = sources[(std::size_t) part.source];
        const double push = random.range (-0.004, 0.006);
        // Each part sits out some sections.
        std::vector<bool> plays;
        for (std::size_t i = 0; i < song.sections.size(); ++i)
            plays.push_back (random.chance (song.sections[i].type == chorus ? 0.9 : 0.6));
        // One random pattern per part, repeated in each bar so it sounds like a deliberate figure.
        // Just the low 16 bits are read, one per step.
        const std::uint64_t mask = random.next();
        for (std::size_t si = 0; si < song.sections.size(); ++si)
        {
            if (!plays[si])
                continue;
            const auto& section = song.sections[si];
            for (int b = 0; b < section.bars; ++b)
            {
                const int bar = section.startBar + b;
                for (int step = 0; step < steps; ++step)
                {
                    const double t = song.time (bar, song.stepBeat (step));
                    const bool beat = step % (steps / 4) == 0;
                    const bool eighth = song.shuffled ? step % 3 != 1 : step % 2 == 0;
                    const bool maskBit = ((mask >> (step % 16)) & 1) != 0;
                    const double g = section.intensity;
                    switch (part.kind)
                    {
                        case SourceKind::bongo:
                            if (eighth || maskBit)
                                addHit (s, song, t + feel.jitter (push), feel.velocity ((beat ? 0.8 : 0.55) * g),
                                        random.chance (0.15) ? 1 : 0);
                            break;
                        case SourceKind::conga:
                            // Role 0 has fixed strokes at straight steps 6, 14 and 15, role 1 at
                            // 10 and 14. The mask adds eighths to the first and beats to the
                            // second.
                            if ((part.role == 0 && (step == steps / 2 - 2 || step == steps - 2 || step == steps - 1 || (maskBit && eighth)))
                                || (part.role == 1 && (step == steps - 2 || step == 3 * steps / 4 - 2 || (maskBit && beat))))
                                addHit (s, song, t + feel.jitter (push), feel.velocity (0.75 * g), random.weighted ({ 0.6, 0.2, 0.2 }));
                            break;
                        case SourceKind::cajon:
                            // The low strokes of the pattern, at steps 0 and 10 straight or 0 and
                            // 7 shuffled, where 12 / 8 truncates to 1. Variant 1 takes the
                            // backbeats and the soft extra taps.
                            if (step == 0 || step == steps / 2 + steps / 8)
                                addHit (s, song, t + feel.jitter (push), feel.velocity (0.85 * g), 0);
                            else if (step == steps / 4 || step == 3 * steps / 4)
                                addHit (s, song, t + feel.jitter (push), feel.velocity (0.8 * g), 1);
                            else if (maskBit && eighth && random.chance (0.4))
                                addHit (s, song, t + feel.jitter (push), (float) random.range (0.15, 0.3), 1);
                            break;
                        case SourceKind::clave:
                        {
                            // Son clave over two bars.
                            const int step32 = (bar % 2) * 16 + (song.shuffled ? step * 4 / 3 : step);
                            if (step32 == 0 || step32 == 6 || step32 == 12 || step32 == 20 || step32 == 24)
                                addHit (s, song, t + feel.jitter (push), feel.velocity (0.8 * g));
                            break;
                        }
                        case SourceKind::shaker:
                            if (!song.shuffled || step % 3 != 1)
                                addHit (s, song, t + feel.jitter (push), feel.velocity ((eighth ? 0.7 : 0.45) * g));
                            break;
                        case SourceKind::tambourine:
                            if (step == steps / 4 || step == 3 * steps / 4)
                                addHit (s, song, t + feel.jitter (push), feel.velocity (0.85 * g), 1);
                            else if (eighth)
                                addHit (s, song, t + feel.jitter (push), feel.velocity (0.45 * g), 0);
                            break;
                        case SourceKind::snaps:
                        case SourceKind::claps:
                            if (step == steps / 4 || step == 3 * steps / 4)
                                addHit (s, song, t + feel.jitter (push), feel.velocity (0.85 * g));
                            break;
                        case SourceKind::cowbell:
                            if (beat)
                                addHit (s, song, t + feel.jitter (push), feel.velocity (0.75 * g));
                            break;
                        default:
                            break;
                    }
                }
            }
        }
    }
}

// Plays quarter notes in about 60% of the sections. In some of those it adds softer strokes
// halfway after beats two and four.
void playLoneKick (std::vector<Source>& sources, int beater, const Song& song, Random& random, Feel& feel)
{
    for (const auto& section : song.sections)
    {
        if (!random.chance (0.6))
            continue;
        const bool eighths = random.chance (0.3);
        for (int b = 0; b < section.bars; ++b)
            for (int beat = 0; beat < 4; ++beat)
            {
                addHit (sources[(std::size_t) beater], song, song.time (section.startBar + b, beat) + feel.jitter(),
                        feel.velocity (0.8 * section.intensity));
                if (eighths && beat % 2 == 1)
                    addHit (sources[(std::size_t) beater], song, song.time (section.startBar + b, beat + 0.5) + feel.jitter(),
                            feel.velocity (0.6 * section.intensity));
            }
    }
}

// Writes bass lines or guitar chords into the player's dry source. Style, note length, voicing and
// push are drawn once, so a player keeps the same manner for the whole song.
void playStrings (std::vector<Source>& sources, const StringPlayer& player, const Song& song, Random& random, Feel& feel)
{
    Source& dry = sources[(std::size_t) player.dry];
    const int bassStyle = random.integer (0, 2);
    const int guitarStyle = random.integer (0, 2);
    const double staccato = random.range (0.6, 0.95);
    const bool power = random.chance (0.5);
    const double push = random.range (-0.004, 0.008);
    for (const auto& section : song.sections)
    {
        if (player.guitar && section.type == intro && random.chance (0.5))
            continue;
        // The modulo keeps the index in range for any number of progressions. Chords change once a
        // bar, and the cycle starts again with each section.
        const auto& progression = song.progressions[(std::size_t) section.progression % song.progressions.size()];
        for (int b = 0; b < section.bars; ++b)
        {
            const int bar = section.startBar + b;
            const int degree = progression[(std::size_t) (b % (int) progression.size())];
            // Picks the chord quality that fits the key: the chords on 0, 5 and 7 are minor in a
            // minor key, those on 2, 4 and 9 in a major one. Other degrees are major.
            const bool minorChord = song.minor ? (degree == 0 || degree == 5 || degree == 7) : (degree == 9 || degree == 2 || degree == 4);
            std::vector<std::pair<double, double>> notes; // beat, length in beats
            if (!player.guitar)
            {
                if (bassStyle == 0)
                    for (int e = 0; e < 8; ++e)
                        notes.push_back ({ e * 0.5, 0.5 });
                else if (bassStyle == 1)
                    for (int q = 0; q < 4; ++q)
                        notes.push_back ({ (double) q, 1.0 });
                else
                    notes = { { 0.0, 1.5 }, { 1.5, 0.5 }, { 2.0, 1.0 }, { 3.0, 0.5 }, { 3.5, 0.5 } };
            }
            else
            {
                if (guitarStyle == 0)
                    for (int e = 0; e < 8; ++e)
                        notes.push_back ({ e * 0.5, 0.5 });
                else if (guitarStyle == 1)
                    notes = { { 0.0, 1.5 }, { 1.5, 1.0 }, { 2.5, 1.5 } };
                else
                    notes = { { 0.0, 4.0 } };
            }
            for (std::size_t n = 0; n < notes.size(); ++n)
            {
                // Moves offbeats onto the last triplet so strings swing with the drums: beat 1.5
                // becomes 1 + 0.5 * 4 / 3 = 1.667, which is the kit's step 5. Whole beats don't
                // move.
                const double beat = song.shuffled ? std::floor (notes[n].first) + (notes[n].first - std::floor (notes[n].first)) * 4.0 / 3.0
                                                  : notes[n].first;
                const double t = song.time (bar, beat) + feel.jitter (push);
                // The extra 0.15 s is a fixed tail. An eighth at 120 BPM with staccato 0.8 lasts
                // 0.25 * 0.8 + 0.15 = 0.35 s, so it overlaps the next one.
                const float length = (float) (notes[n].second * song.beatSeconds() * staccato + 0.15);
                // Same clamping and end cutoff as addHit, repeated here because these hits also
                // carry pitches.
                const auto sample = (std::int64_t) std::llround (std::max (0.0, t) * song.fs);
                if (sample >= song.lengthSamples - 16)
                    continue;
                Hit hit;
                hit.sample = sample;
                hit.lengthSeconds = length;
                if (!player.guitar)
                {
                    // Wrapping at 12 keeps roots between 28 and 39, whatever the key: key 9 with
                    // degree 5 gives 28 + 14 % 12 = 30. Guitar roots use the same rule from 40, an
                    // octave higher.
                    const int root = 28 + (song.key + degree) % 12;
                    const bool octave = bassStyle == 0 && n % 4 == 3 && random.chance (0.4);
                    hit.noteCount = 1;
                    hit.notesHz[0] = (float) midiHz (root + (octave ? 12 : 0));
                    hit.velocity = feel.velocity (0.8 * section.intensity);
                }
                else
                {
                    const int root = 40 + (song.key + degree) % 12;
                    // A power chord has no third, so chord quality matters only for the full
                    // voicing. The optional extra note is the third an octave up, making at most
                    // five notes, which notesHz must be able to hold.
                    std::vector<int> chord = power ? std::vector<int>{ 0, 7, 12 } : std::vector<int>{ 0, minorChord ? 3 : 4, 7, 12 };
                    if (!power && random.chance (0.5))
                        chord.push_back (minorChord ? 15 : 16);
                    hit.noteCount = (int) chord.size();
                    for (std::size_t c = 0; c < chord.size(); ++c)
                        hit.notesHz[c] = (float) midiHz (root + chord[c]);
                    hit.velocity = feel.velocity ((n % 2 == 0 ? 0.8 : 0.6) * section.intensity);
                }
                dry.hits.push_back (hit);
            }
        }
    }
}
} // namespace

// Fills the hit lists of plan.sources, which must already exist with the band's indices pointing
// into them, and adds a one-line summary to notes. The plan's sample rate and length must be set
// beforehand.
void composeSong (SessionPlan& plan, const Band& band, Random& random, std::vector<std::string>& notes)
{
    Song song;
    song.fs = plan.sampleRate;
    song.lengthSamples = plan.lengthSamples;
    song.bpm = std::floor (random.range (70.0, 180.0));
    song.shuffled = random.chance (0.12);
    song.start = random.range (0.3, 1.5);
    const double seconds = (double) plan.lengthSamples / plan.sampleRate;
    const double barSeconds = 4.0 * song.beatSeconds();
    // Leaves 2 s after the final downbeat for the last notes to ring. For 60 s at 120 BPM with
    // start 0.5, 57.5 / 2 gives 28 bars, ending at 56.5 s. The minimum of one bar keeps the
    // section list from being empty.
    song.bars = std::max (1, (int) std::floor ((seconds - song.start - 2.0) / barSeconds));
    song.sections = makeSections (random, song.bars);
    song.key = random.integer (0, 11);
    song.minor = random.chance (0.4);
    song.progressions = song.minor ? std::vector<std::vector<int>>{ { 0, 8, 3, 10 }, { 0, 5, 8, 10 }, { 8, 10, 0, 0 } }
                                   : std::vector<std::vector<int>>{ { 0, 7, 9, 5 }, { 9, 5, 0, 7 }, { 5, 7, 0, 0 }, { 0, 10, 5, 0 } };
    // Shifts which progression each section type receives. It is also the only way the fourth
    // major progression gets used, since sections ask for indices 0 to 2.
    if (random.chance (0.5))
        std::rotate (song.progressions.begin(), song.progressions.begin() + 1, song.progressions.end());

    const double ghostRate = random.chance (0.3) ? 0.0 : random.range (0.05, 0.45);
    const double fillRate = random.chance (0.25) ? random.range (0.02, 0.1) : random.range (0.25, 0.8);
    const double rideRate = random.chance (0.3) ? 0.0 : random.range (0.4, 1.0);
    const double openHatRate = random.range (0.0, 0.5);
    const double tightness = random.range (0.002, 0.009);

    char text[160];
    std::snprintf (text, sizeof (text), "song: %.0f BPM%s, %d bars in %d sections, fills %.2f a section, ghost notes %.2f, ride %.2f",
                   song.bpm, song.shuffled ? " shuffle" : "", song.bars, (int) song.sections.size(), fillRate, ghostRate, rideRate);
    notes.push_back (text);

    for (std::size_t k = 0; k < band.kits.size(); ++k)
    {
        // Further kits play a little looser than the first and, below, fill half as often, so two
        // drummers don't sound like one.
        Feel feel (random.next(), tightness * (k == 0 ? 1.0 : 1.3), 0.06);
        playKit (plan, plan.sources, band.kits[k], song, feel, random, ghostRate, k == 0 ? fillRate : fillRate * 0.5, rideRate, openHatRate,
                 k > 0);
    }
    for (const auto& player : band.percussion)
    {
        Feel feel (random.next(), random.range (0.003, 0.01), 0.08);
        playPercussion (plan.sources, player, song, random, feel);
    }
    if (band.loneKickBeater >= 0)
    {
        Feel feel (random.next(), random.range (0.003, 0.01), 0.06);
        playLoneKick (plan.sources, band.loneKickBeater, song, random, feel);
    }
    for (const auto& player : band.strings)
    {
        Feel feel (random.next(), random.range (0.004, 0.012), 0.07);
        playStrings (plan.sources, player, song, random, feel);
    }

    // Must come before the hat lengths, which rely on the next entry being the next hit in time.
    // Hits on the same sample keep the order in which they were written.
    for (auto& source : plan.sources)
        std::stable_sort (source.hits.begin(), source.hits.end(), [] (const Hit& a, const Hit& b) { return a.sample < b.sample; });

    // Parts of one drum play its hits; an open hat rings until the next hat closes it.
    auto copyHits = [&] (int from, int to)
    {
        if (from >= 0 && to >= 0)
            plan.sources[(std::size_t) to].hits = plan.sources[(std::size_t) from].hits;
    };
    for (const auto& kit : band.kits)
    {
        copyHits (kit.kickBeater, kit.kickShell);
        copyHits (kit.kickBeater, kit.kickPort);
        copyHits (kit.snare, kit.wires);
        auto& hat = plan.sources[(std::size_t) kit.hihat].hits;
        for (std::size_t i = 0; i < hat.size(); ++i)
        {
            // The extra 10 ms lets a hat overlap the one that closes it. Sixteenths at 120 BPM are
            // 0.125 s apart and so last about 0.135 s. The last hat has no successor, so its
            // natural length of 1.5 or 0.3 s applies.
            const double gap = i + 1 < hat.size() ? (double) (hat[i + 1].sample - hat[i].sample) / plan.sampleRate + 0.01 : 2.0;
            const double natural = hat[i].variant == 1 ? 1.5 : 0.3;
            hat[i].lengthSeconds = (float) std::min (gap, natural);
        }
    }
    copyHits (band.loneKickBeater, band.loneKickShell);
    copyHits (band.loneKickBeater, band.loneKickPort);
}

} // namespace kvn::tools::roomsim
