#pragma once

#include "dsp/AttackLagAccumulator.h"
#include "dsp/RobustResult.h"
#include "dsp/SpecAccum.h"

#include <functional>
#include <string>
#include <vector>

namespace kvn
{

/** Scores a candidate lag (samples) with a polarity (+1 / -1); larger is better. */
using PairLagScore = std::function<double (double lag, int polarity)>;

/** A candidate lag (samples) with its polarity (+1 / -1). */
struct LagToScore
{
    double lag = 0.0;
    int polarity = 1;
};

/** Scores several candidates at once: one score per candidate, in their
    order, each as a PairLagScore would give it alone; larger is better. */
using PairLagScores = std::function<std::vector<double> (const std::vector<LagToScore>& candidates)>;

/** Cross-checks a finished pair measurement against the attack lag of the
    pair and against a correlation restricted to 40-1000 Hz: each candidate is
    scored (by `score` when it is given and not empty, else by how well its lag
    lines up the cross spectrum's phase per sixth of an octave), a clearly
    better candidate replaces the lag and polarity unless it makes the sum
    anti-correlated or more than 1.5 dB quieter than the unaligned sum, and a
    weak correlation lag that the attacks confirm is raised to reliable. Every
    step is recorded in result.attackBlock. `spectra` holds the pair's
    accumulated spectra of all windows. Any thread; allocates. */
void crossCheckWithAttacks (RobustResult& result, const AttackLagAccumulator& attacks, const SpecAccum& spectra, double sampleRate,
                            const PairLagScore* score);

/** crossCheckWithAttacks with every candidate that needs a score of its own
    scored by one call of `scores` (when it is given and not empty), so that
    what the candidates share is measured once. */
void crossCheckWithAttacksScoredTogether (RobustResult& result, const AttackLagAccumulator& attacks, const SpecAccum& spectra,
                                          double sampleRate, const PairLagScores* scores);

/** One log text of a decision block: the attack statistics, the correlation
    and low-band lags, what was decided, the scores and the sum levels. */
std::string formatAttackDecision (const AttackDecisionBlock& block);

/** The level (dB) of the sum of the two signals of `spectra` with the second
    advanced by `lag` samples and multiplied by `polarity`, relative to the sum
    of their powers, over bins 1 .. T/2 - 1; 0 when either signal has no power.
    `correlation` receives the normalised cross term (0 without power). */
double spectralSumLevelDb (const SpecAccum& spectra, double lag, int polarity, double& correlation);

/** How well a lag lines up the phases of the cross spectrum inside each
    sixth-of-an-octave band from 60 Hz to 4 kHz, 0..1; 0 without power. */
double spectralLagFit (const SpecAccum& spectra, double lag, double sampleRate);

} // namespace kvn
