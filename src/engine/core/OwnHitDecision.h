#pragma once

#include "dsp/OwnHits.h"
#include "dsp/RobustResult.h"

#include <juce_core/juce_core.h>

namespace kvn
{

/** Whose own hits decide a pair of objects: 1 the first object's, 2 the
    second's, 0 neither. A side decides when it marks its object as a close
    microphone (its hits stand far above its floor and the other object
    hears them later and weaker, or hears them later while its own loudest
    hits, another instrument, reach this object surely earlier) with a sure
    lag, and the other side does not: between two close microphones the pair
    keeps its correlation, and the regrouping picks the instrument by the
    link it makes. Of two microphones of one source (oneSource: the pair
    follows nearly everything either holds), a side with a lag decides
    against one whose hits give none. The functions below that take a
    result read oneSource from its similarity. */
int ownHitDecider (const OwnHitPair& own, bool oneSource = false) noexcept;

/** Whether a pair's result follows nearly everything either object holds,
    as two microphones of one source do (similarity 0.8 at least). */
bool ofOneSource (const RobustResult& result) noexcept;

/** The lag of the second object against the first on one side's hits,
    samples. */
double ownHitLagOfSecond (const OwnHitPair& own, int side) noexcept;

/** Puts the deciding side's lag and polarity into the result when they
    differ from its own (by more than a quarter sample, or in polarity).
    Returns true when the result was changed. Any thread. */
bool applyOwnHits (RobustResult& result, const OwnHitPair& own) noexcept;

/** Whether the result's lag and polarity are those of the deciding side. */
bool decidedByOwnHits (const RobustResult& result, const OwnHitPair& own) noexcept;

/** Whether a side decides the pair and the result agrees with it: the same
    polarity and a lag within a quarter sample (the correlation's own lag
    that applyOwnHits left in place, or the side's lag it put there). */
bool agreesWithOwnHits (const RobustResult& result, const OwnHitPair& own) noexcept;

/** " | on the own hits of 'NAME': ..." for a pair the own hits decided,
    empty otherwise. */
juce::String ownHitLogText (const RobustResult& result, const OwnHitPair& own, const juce::String& firstName,
                            const juce::String& secondName);

} // namespace kvn
