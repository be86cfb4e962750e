#pragma once

#include "dsp/LagScan.h"
#include "dsp/SpecAccum.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kvn
{

/** A decided onset lag: the head of the attack lag accumulator. 40 bytes with
    zeroed padding; a `RobustResult` carries the attack side of a stereo
    object's left/right measurement in this form. */
struct AttackLagDecision
{
    uint8_t valid = 0; ///< at least one stretch was analysed
    uint8_t sure = 0;  ///< the decided lag can be trusted on its own
    uint8_t padding0[2]{};
    int32_t attacks = 0;       ///< attacks whose lag was measured
    int32_t laterCount = 0;    ///< attacks with a lag of 31 samples or more
    int32_t earlierCount = 0;  ///< attacks with a lag of -31 samples or less
    double lag = 0.0;          ///< decided lag, samples (positive: second signal later)
    double cost = 1.0;         ///< mean normalised onset cost at that lag
    double oppositeCost = 1.0; ///< best mean normalised cost on the other side of zero
};

static_assert (sizeof (AttackLagDecision) == 40);

/** One band peak of a pair measurement. 28 bytes, no padding. */
struct BandEntry
{
    float lag = 0.0f; ///< samples
    float similarity = 0.0f;
    float sharpness = 0.0f;
    float lowHz = 0.0f; ///< band searched
    float highHz = 0.0f;
    int32_t polarity = 0;
    int32_t kind = 0; ///< 1 full range, 2 low band from 40 Hz, 3 mid band
};

static_assert (sizeof (BandEntry) == 28);

/** The attack and fine-correlation decision of the attack cross-check.
    64 bytes, all zero until the cross-check fills it. */
struct AttackDecisionBlock
{
    uint8_t crossChecked = 0;     ///< the cross-check ran on this result
    uint8_t attacksSure = 0;      ///< the attack statistics call their lag sure
    uint8_t timeFromAttacks = 0;  ///< the attack candidate replaced the lag
    uint8_t fineGcc = 0;          ///< a correlation peak near the attack median refined it
    uint8_t gccConfirmed = 0;     ///< the attacks confirmed the correlation lag
    uint8_t scoredByHeardSum = 0; ///< candidates scored by the sum level, not the spectral fit
    uint8_t timeFromLowBand = 0;  ///< the low-band candidate replaced the lag
    uint8_t padding0 = 0;
    int32_t attackLagsFound = 0;
    int32_t attackLagsUsed = 0;
    int32_t gccPolarity = 0; ///< the result's polarity when the check began
    int32_t lowBandPolarity = 0;
    float attackMedianLag = 0.0f; ///< samples
    float attackMad = 0.0f;       ///< samples
    float gccLag = 0.0f;          ///< the result's lag when the check began, samples
    float sumDryDb = 0.0f;
    float sumGccDb = 0.0f;
    float sumChosenDb = 0.0f;
    float scoreGcc = 0.0f;
    float scoreAttacks = 0.0f;
    float scoreLowBand = 0.0f;
    float lowBandLag = 0.0f; ///< samples
};

static_assert (sizeof (AttackDecisionBlock) == 64);

/** The record of one pair measurement: lag and polarity of the second signal
    against the first, how similar and how sharp, how trustworthy, which rule
    decided it, and the band, envelope and attack blocks.

    A 528-byte little-endian value with a fixed layout, because stored result
    sets and the document archive keep it as its raw image; every padding byte
    is an explicit zero member so that images are deterministic. Lags are in
    samples, positive when the second signal is later. A fresh record is
    unmeasured (frames 0, polarity +1, weak). Plain data, any thread.
*/
struct RobustResult
{
    double lag = 0.0;
    int32_t polarity = 1;
    uint8_t padding0[4]{};
    double similarity = 0.0;
    double sharpness = 0.0;
    int32_t frames = 0; ///< frames behind the peak; 0 means unmeasured
    uint8_t padding1[4]{};
    double lagSpread = 0.0; ///< weighted inter-quartile range of strong window lags, samples
    int32_t windows = 0;    ///< analysis windows
    uint8_t padding2[4]{};
    double confidence = 0.0; ///< 0..1
    uint8_t weak = 1;        ///< the result should not be trusted on its own
    uint8_t padding3[3]{};
    int32_t verdict = 0;       ///< 0 no reliable relation, 1 uncertain, 2 reliable
    int32_t strongWindows = 0; ///< windows with similarity >= 0.3 and sharpness >= 8
    uint8_t confirmed = 0;     ///< an independent test confirmed the lag
    uint8_t padding4[3]{};
    int32_t reason = 0; ///< deciding rule (0 full peak, 1 halves, 2 consensus, 3 combination, 4 cluster,
                        ///< 5 narrow re-search, 6 near zero, 7 mid/side, 8 attacks, 9 band)
    uint8_t padding5[4]{};
    double clusterLag = 0.0;
    double clusterShare = 0.0;
    double nearZeroShare = 0.0;
    int32_t clusterWindows = 0;
    uint8_t researched = 0;
    uint8_t padding6[3]{};
    LagScanResult envScan; ///< the 20 ms envelope scan
    uint8_t envelopeOverride = 0;
    uint8_t farLagDemoted = 0;
    uint8_t midSideMark = 0; ///< a mid/side decision made elsewhere; combined like reason 7
    uint8_t padding7[5]{};
    double midSideSimilarity = 0.0;
    double midSideSharpness = 0.0;
    double dominance = 0.0;
    double nearZeroSharpness = 0.0;
    double imbalance = 0.0;
    double lagBeforeEnvelopeCheck = 0.0;
    GccPeak beforeMidSide; ///< the peak the mid/side decision replaced
    int32_t verdictBeforeMidSide = 0;
    uint8_t padding8[4]{};
    double lagBeforeFineSearch = 0.0;
    AttackLagDecision attackSide; ///< onset decision of a stereo object's left/right pair
    uint8_t envValid = 0;
    uint8_t padding9[7]{};
    double envMeanCorrelation = 0.0;
    double envLag = 0.0;
    double envMaxPeakRatio = 0.0;
    int32_t envMaxBandsAgreeing = 0;
    uint8_t padding10[4]{};
    int32_t refineBand = -1; ///< band chosen by refineByStrongestBand, -1 none
    uint8_t padding11[4]{};
    double refineLowHz = 0.0;
    double refineHighHz = 0.0;
    BandEntry bands[3]{};
    int32_t bandCount = 0; ///< entries of `bands` in use, 0..3
    AttackDecisionBlock attackBlock;

    /** The first 40 bytes: lag, polarity, similarity, sharpness, frames. */
    PairResult head() const;

    /** Sets the first 40 bytes from a peak. */
    void setHead (const GccPeak& peak);

    /** Re-measures a weak or unreliable result in the band where the first
        signal of `spectra` (the measurement's all-windows accumulator) is
        strongest, and takes the band's peak when it is reliable there. A
        reliable, not weak result is left untouched. */
    void refineByStrongestBand (const SpecAccum& spectra, double sampleRate);
};

static_assert (sizeof (RobustResult) == 528);
static_assert (std::is_trivially_copyable_v<RobustResult> && std::is_standard_layout_v<RobustResult>);
static_assert (offsetof (RobustResult, similarity) == 16);
static_assert (offsetof (RobustResult, frames) == 32);
static_assert (offsetof (RobustResult, lagSpread) == 40);
static_assert (offsetof (RobustResult, confidence) == 56);
static_assert (offsetof (RobustResult, weak) == 64);
static_assert (offsetof (RobustResult, verdict) == 68);
static_assert (offsetof (RobustResult, confirmed) == 76);
static_assert (offsetof (RobustResult, reason) == 80);
static_assert (offsetof (RobustResult, clusterLag) == 88);
static_assert (offsetof (RobustResult, clusterWindows) == 112);
static_assert (offsetof (RobustResult, researched) == 116);
static_assert (offsetof (RobustResult, envScan) == 120);
static_assert (offsetof (RobustResult, envelopeOverride) == 160);
static_assert (offsetof (RobustResult, midSideMark) == 162);
static_assert (offsetof (RobustResult, midSideSimilarity) == 168);
static_assert (offsetof (RobustResult, imbalance) == 200);
static_assert (offsetof (RobustResult, lagBeforeEnvelopeCheck) == 208);
static_assert (offsetof (RobustResult, beforeMidSide) == 216);
static_assert (offsetof (RobustResult, verdictBeforeMidSide) == 256);
static_assert (offsetof (RobustResult, lagBeforeFineSearch) == 264);
static_assert (offsetof (RobustResult, attackSide) == 272);
static_assert (offsetof (RobustResult, attackSide) + offsetof (AttackLagDecision, cost) == 296);
static_assert (offsetof (RobustResult, attackSide) + offsetof (AttackLagDecision, oppositeCost) == 304);
static_assert (offsetof (RobustResult, envValid) == 312);
static_assert (offsetof (RobustResult, envMeanCorrelation) == 320);
static_assert (offsetof (RobustResult, envMaxBandsAgreeing) == 344);
static_assert (offsetof (RobustResult, refineBand) == 352);
static_assert (offsetof (RobustResult, refineLowHz) == 360);
static_assert (offsetof (RobustResult, bands) == 376);
static_assert (offsetof (RobustResult, bandCount) == 460);
static_assert (offsetof (RobustResult, attackBlock) == 464);
static_assert (offsetof (RobustResult, attackBlock) + offsetof (AttackDecisionBlock, attackLagsFound) == 472);
static_assert (offsetof (RobustResult, attackBlock) + offsetof (AttackDecisionBlock, attackMedianLag) == 488);
static_assert (offsetof (RobustResult, attackBlock) + offsetof (AttackDecisionBlock, lowBandLag) == 524);

} // namespace kvn
