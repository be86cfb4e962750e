#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

/* korvane-roomsim: an independent simulator of multi-microphone studio sessions,
   written as test material whose truth the analysis is scored against.

   What it models
   - A shoebox room (4 x 3 x 2.5 m up to 15 x 10 x 5 m) with per-surface
     absorption in seven octave bands (125 Hz to 8 kHz), air absorption and a
     temperature-dependent speed of sound. Every source-microphone pair gets
     its direct path (an exact fractional delay synthesised bin by bin) and its
     image sources up to a distance of a few thousand images (orders well past
     ten in small rooms), each with the walls', air's, source's and capsule's
     band gains, rendered with Kaiser-windowed sinc kernels. Beyond that a
     diffuse tail per microphone (its own noise, so tails are decorrelated)
     decays per band with the room's Eyring reverberation time, at the energy
     the image model predicts, and scaled by the capsule's diffuse-field
     sensitivity.
   - Microphones with first-order patterns per band (omni, cardioid,
     supercardioid, hypercardioid, figure-8) that narrow at high frequencies,
     rear lobes with their negative sign, proximity effect (the complex gradient
     term) on directional close microphones, capsule voicings, self noise, and
     now and then a capsule wired in reverse.
   - Drum kits that differ by seed: kick as separate sources (beater click at
     the batter head, the shell's modal boom of 45-90 Hz from the resonant head,
     the port where there is one; the boom leaves the resonant head after
     crossing the drum, and inside the shell it is heard from the batter head);
     snare top head and, under it, the bottom head with the wires, radiating
     with the opposite sign; one to four toms with pitch glide; hi-hat (closed,
     open and choked, pedal), ride with bell, one to three crashes. Drum faces
     radiate less towards their other side; amplifier speakers and kick heads
     radiate as pistons.
   - A song: tempo 70-180 BPM, sections with crashes on their first beat,
     grooves (rock, half-time, four on the floor, funk, shuffle) with humanised
     timing and velocity and ghost notes, toms only in fills, ride sections,
     hand percussion players 1-4 m from the kit, sometimes a second kit or a
     second kick player, bass and guitar playing plucked strings on the chords,
     recorded as DI (with a small converter latency in some seeds) and through
     an amplifier (soft clipping, cabinet, 0-3 ms latency) whose speaker also
     bleeds into every microphone.
   - Processing in some seeds, applied to the recorded acoustic sum: high-pass,
     shelves, gates with hysteresis, hold and release, compressors, polarity
     flips (snare bottoms flipped in about half the sessions). None adds latency.
   - Track names as engineers type them; 24-bit or 32-bit float mono WAV at
     48 kHz (44.1 kHz in some seeds); known.txt with every arrival.

   What it does not model
   - Sources are points: a drum head's size, the cymbal's edge or a speaker
     cone's extent do not smear the direct path; cymbals are not dipoles.
   - Diffraction around drums and shells is a band loss on the straight path,
     not a longer path; nothing occludes the line between other objects
     (players, amplifiers, stands).
   - Capsule responses and band filters are zero-phase (only the proximity
     effect and the processing chain add phase); walls reflect without phase
     change; no room modes beyond what the image sources give; the diffuse
     tail is shared by all sources (weighted by their radiated power) and is
     not position-dependent.
   - No bleed between cables, no sympathetic resonance of other drums (a
     snare's wires do not buzz with the toms), no tempo changes, no vocals.

   Truth: known.txt holds, for every track, its line FILE ARRIVAL POLARITY,
   then "arrival FILE SOURCE SAMPLES POLARITY [own]" for every source the track
   hears and "pair FIRST SECOND SOURCE" for every two tracks that record one
   source as their own (it has arrival lines at both); names with spaces are
   quoted.
   - A drum has ONE truth source (kick, snare, kit2-kick, kick2 ...) that all its
     microphones' own lines, its pair line and the far tracks name; its parts'
     lines (kick-beater, kick-shell, kick-port, snare-top, snare-wires) follow as
     extra information. The drum's arrival at a track is its direct sound
     reaching it first: the earliest direct-path arrival among the parts that
     carry a substantial share of the drum's direct sound there (within 12 dB of
     the strongest part in energy, in some band where the track hears the
     drum, those within 40 dB of its loudest band: a kick's click owns its high
     bands), with that part's polarity. Reflections never count.
   - An amplified instrument's arrival at every track that hears its speaker
     holds the amplifier's latency plus the delay a plain measurement of the
     chain alone (the string against the speaker signal, before any room, over
     the session's playing) shows for its clipping and cabinet.
   - Track processing (high-pass, shelves, gate, compressor) is not counted as
     a delay. */

namespace kvn::tools::roomsim
{

struct RoomSessionOptions
{
    std::uint64_t seed = 1;
    /** 1 to 64; 0: chosen by the seed (4 to 32). */
    int tracks = 0;
    /** 1 to 600; 0: chosen by the seed, 30 s to 3 min. */
    double seconds = 0.0;
};

/** What of a session is written (by default all of it, as it is recorded). */
struct RoomSessionPlay
{
    /** Where not empty, only these sources play (the truth file's names:
        kick-beater, snare-top, tom1, bass ...; a drum's name, kick or
        snare, stands for all its parts; an instrument's DI and amplifier
        share its name); every other one is silent in every track.
        known.txt is the whole session's. */
    std::vector<std::string> only;
    /** Each file holds what its microphone hears (or its DI carries) as
        32-bit float, before the capsule's roll-off, self noise and the
        track's processing, at one scale for every track and run: files of
        sessions that differ only in `only` add up sample by sample. */
    bool acoustic = false;
};

/** Writes the session's WAV files and known.txt into folder (created if needed);
    0 on success, else a message on err. Progress lines go to out. The same
    options give byte-identical files. Any thread; it starts its own workers. */
int writeRoomSession (const RoomSessionOptions& options, const juce::File& folder, std::ostream& out, std::ostream& err,
                      const RoomSessionPlay& play = {});

} // namespace kvn::tools::roomsim
