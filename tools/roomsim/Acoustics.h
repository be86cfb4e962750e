#pragma once

#include "roomsim/SessionPlan.h"

#include <vector>

/* Propagation from every source to every microphone: the direct path and the
   image sources of the shoebox (per band: wall absorption, air, the source's
   radiation, the capsule's pattern), built as one impulse response per pair,
   and the diffuse tail of each microphone. Responses are delivered as spectra
   for the partitioned convolution of the renderer. */

namespace kvn::tools::roomsim
{

/** Sizes shared by the pair responses and the renderer. */
struct EngineLayout
{
    /** Partition (hop) of the convolution in samples; FFTs are twice as long. */
    int partition = 8192;
    /** Every response is built this many samples late so that zero-phase band
        filtering has room before the direct sound; the renderer takes it off again. */
    int bulkDelay = 1024;
};

/** Reverberation time per band (Eyring, with air absorption). */
Bands reverbTimes (const Room& room, double speedOfSound);

/** Distance up to which image sources are rendered one by one, in metres. */
double imageRadius (const SessionPlan& plan, const EngineLayout& layout);

/** Spectrum (2 * partition FFT, interleaved) of the early response of one source at one track. */
std::vector<float> pairSpectrum (const SessionPlan& plan, int sourceIndex, int trackIndex, const EngineLayout& layout);

/** Spectra of the partitions of a microphone's diffuse tail (empty for a DI or a dry room). */
std::vector<std::vector<float>> tailSpectra (const SessionPlan& plan, int trackIndex, const EngineLayout& layout);

/** Weight of a source in the room's diffuse field (its radiated power relative to an omni of its level). */
double diffuseWeight (const Source& source);

/** Scale of the diffuse field a microphone hears (inside a kick drum it is shielded). */
double tailScale (const SessionPlan& plan, const Track& track);

/** Pattern magnitude-with-sign of the microphone at an incidence cosine, in one band. */
double patternGain (const Microphone& mic, double cosine, int band);

} // namespace kvn::tools::roomsim
