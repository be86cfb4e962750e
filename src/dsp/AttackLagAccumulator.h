#pragma once

#include "dsp/Biquad.h"
#include "dsp/RobustResult.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvn
{

/** Onset lags of a signal pair, collected stretch by stretch.

    Sharp rises of the level above 2 kHz are attacks; each one's onset shapes
    are compared over a +-20 ms lag grid. The first eight members are the
    head that a decision copies. Lags in samples, positive when the second
    signal is later. One accumulator per pair measurement and thread.
*/
struct AttackLagAccumulator
{
    uint8_t valid = 0;                    ///< at least one stretch was analysed
    uint8_t sure = 0;                     ///< filled only in a decision
    int32_t attacks = 0;                  ///< attacks whose lag was measured
    int32_t laterCount = 0;               ///< attacks with a lag of 31 samples or more
    int32_t earlierCount = 0;             ///< attacks with a lag of -31 samples or less
    double lag = 0.0;                     ///< filled only in a decision
    double cost = 1.0;                    ///< filled only in a decision
    double oppositeCost = 1.0;            ///< filled only in a decision
    std::vector<double> costTable;        ///< summed normalised cost per lag
    int32_t maxLag = 0;                   ///< ceil(0.02 * rate), samples
    int32_t lagStep = 2;                  ///< lag grid step, samples
    int32_t tableSize = 0;                ///< 2 * (maxLag / lagStep) + 1
    double sampleRate = 0.0;              ///< rate the table was sized for
    std::vector<int64_t> attackPositions; ///< sample position of each measured attack within its stretch
    std::vector<double> attackLags;       ///< lag of each measured attack, samples
    std::vector<double> attackDepths;     ///< 1 - best cost / zero-lag cost of each attack

    /** The head as a decision record. */
    AttackLagDecision head() const;

    /** The lag of table index i, samples. */
    int lagOfIndex (int index) const { return lagStep * (index - maxLag / lagStep); }
};

/** Summary of the single attack lags around their median. */
struct AttackLagStats
{
    uint8_t ok = 0;
    uint8_t sure = 0;
    int32_t total = 0;   ///< attack lags
    int32_t used = 0;    ///< lags in the median
    double median = 0.0; ///< samples
    double mad = 0.0;    ///< median absolute deviation, samples
    double share = 0.0;  ///< share of all lags near the median
};

/** Adds the attacks of one stretch of two signals of `length` samples at
    `sampleRate`. A stretch shorter than one second, a missing signal or a
    rate that is not positive adds nothing. The cost table is sized for the
    rate on first use and again whenever the rate changes. */
void accumulateAttackLags (AttackLagAccumulator& acc, const float* x, const float* y, size_t length, double sampleRate);

/** accumulateAttackLags from the two signals' high-band levels
    (highBandEnvelope at attackEnvelopeSmoothing, `length` values each):
    the same attacks and costs. */
void accumulateAttackLagsFromLevels (AttackLagAccumulator& acc, const std::vector<float>& levelX, const std::vector<float>& levelY,
                                     size_t length, double sampleRate);

/** Whether accumulateAttackLags measures a stretch of `length` samples at `sampleRate`. */
bool attackCheckMeasures (size_t length, double sampleRate);

/** The smoothing (samples) of the high-band level the attack check follows. */
int attackEnvelopeSmoothing (double sampleRate);

/** Adds what `part` collected (from an empty accumulator, of later
    stretches at the same rate) to `acc`: counts, attack lists in order and
    the cost table. The table's sums are grouped by part, so they agree with
    adding the stretches to `acc` itself to rounding. */
void mergeAttackLags (AttackLagAccumulator& acc, const AttackLagAccumulator& part);

/** The lag of the lowest summed cost, with the sure/not-sure judgement. */
AttackLagDecision decideAttackLag (const AttackLagAccumulator& acc);

/** Median, spread and agreement of the single attack lags; with a sure
    decision only the lags on its side of zero take part. */
AttackLagStats attackLagStats (const AttackLagAccumulator& acc, const AttackLagDecision& decision);

/** Level in dB per sample of the signal above 2 kHz (two cascaded RBJ
    high-pass biquads, Q 0.7071), averaged over `smoothing` samples. */
std::vector<float> highBandEnvelope (const float* signal, size_t length, double sampleRate, int smoothing);

/** highBandEnvelope, and in the same pass the mean square per block of
    `otherBlock` samples (whole blocks only) of the signal through two
    `otherStage` biquads in cascade, into `otherLevels`: the two cascades
    run side by side, each rounding as it would alone. `otherLevels` is
    left empty where the envelope measures nothing (no signal, a rate that
    is not positive) and without a block. */
std::vector<float> highBandEnvelope (const float* signal, size_t length, double sampleRate, int smoothing, const Biquad& otherStage,
                                     size_t otherBlock, std::vector<double>& otherLevels);

} // namespace kvn
