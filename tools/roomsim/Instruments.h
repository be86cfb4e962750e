#pragma once

#include "roomsim/Biquad.h"
#include "roomsim/SessionPlan.h"

#include <cstdint>
#include <vector>

/* Synthesis of every source's signal from its hits: modal drums with pitch
   glide, metallic cymbals, noise-based hand percussion, plucked strings
   (Karplus-Strong with fractional tuning) and the amplifier that drives a
   speaker. A hit's samples depend only on the session seed, the source's voice
   and the hit's index, so a block can be rendered in any order. */

namespace kvn::tools::roomsim
{

/** Renders one source block by block, in increasing order (amplifiers keep state). */
class SourceRenderer
{
public:
    SourceRenderer (const SessionPlan& plan, int sourceIndex);

    /** Adds samples [begin, begin + count) of the source into out. dry: the same block of
        the string an amplifier's speaker plays (ignored by other sources). */
    void render (std::int64_t begin, int count, float* out, const float* dry);

private:
    const SessionPlan& plan;
    const Source& source;
    std::size_t firstHit = 0;
    std::int64_t longestHit = 0;
    std::vector<float> scratch;
    Biquad cabinet[3];
    double sampleRate;
};

/** Length in samples of a hit as rendered (its own length, else the voice's). */
std::int64_t hitLengthSamples (const Source& source, const Hit& hit, double sampleRate);

/** Renders the whole hit (index hitIndex of the source) into out, lengthSamples values. */
void renderHit (const Source& source, std::size_t hitIndex, double sampleRate, std::vector<float>& out);

} // namespace kvn::tools::roomsim
