#pragma once

#include "dsp/PhaseCurve.h"
#include "dsp/PhaseFir.h"
#include "engine/core/AraForward.h"

#include <cstdint>
#include <memory>

namespace kvn
{

class AlignmentEngine;
struct EngineServices;
struct TrackState;

/** Puts the spectral phase stage into the engine's service slot. Message
    thread, before the engine thread starts. */
void installSpectralPhaseStage (EngineServices& services);

/** The spectral phase stage: measures the phase left between every object
    and its reference object and between the channels of stereo objects,
    shares curves per file and per track, refines delays by the phase, designs
    every object's correction filters and hands them to the renderer. With
    force false it does nothing while a stop is requested or an analysis runs.
    Engine thread, main lock not held: it takes the lock to choose its work
    and to store results, and reads audio, fits curves and designs filters
    without it. Exceptions reach the caller. */
void runSpectralPhaseStage (AlignmentEngine& engine, bool force);

/** Key of a track's spectral inputs: its limit code and lower edge and the
    cross key, delay and polarity of each of its objects; never 0. Main lock
    held. */
std::uint64_t spectralSettingsKey (const AlignmentEngine& engine, ara::ARARegionSequence* track, const TrackState& state);

/** Upper edge (Hz) of a spectral limit code for a curve: 101 follows the
    curve's coherent limit (at least 1500 Hz, within 200..20000), 1..99 and
    1000..10999 run from 200 Hz to 20 kHz in equal ratios, other codes above
    0 give 20 kHz and codes of 0 or less 0. Any thread. */
double limitToHz (std::int32_t code, const PhaseCurve& curve);

/** The filter of the weighted sum of two curves' phases; a curve counts when
    given, valid and weighted above 0; null when none counts. The bins refer
    to the first counting curve's sample rate. Any thread but the audio thread. */
std::shared_ptr<const PhaseFir> designMixedPhaseFir (const PhaseCurve* curveA, double weightA, const PhaseCurve* curveB, double weightB);

} // namespace kvn
