#pragma once

#include "dsp/FrameBandTransform.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace kvn
{

/** Settings of a conditioned correlation. */
struct ConditionedSettings
{
    std::int32_t fftSize = 8192;       ///< frame length N in samples; frames are transformed zero-padded to 2N
    double lowHz = 80.0;               ///< lowest frequency taking part
    double highHz = 16000.0;           ///< highest frequency taking part (clipped below Nyquist)
    std::int32_t maxLagSamples = 1500; ///< curves hold lags -maxLagSamples..+maxLagSamples
    std::int32_t oversample = 4;       ///< points per sample of the curves
    /** A conditioner takes part in a bin only where, over the frames in which
        its own instrument sounds, it is not much quieter than the close track
        there (both smoothed over this many bins): what two microphones share
        belongs to the one that hears it louder, and tracks' gains differ. */
    std::int32_t smoothingBins = 33;
    /** How much quieter than the close track a conditioner may be there, as a
        power ratio (a quarter: 6 dB). */
    double quieterAtMost = 0.25;
    /** Diagonal loading of the conditioners' spectral matrix, relative to its
        mean diagonal. */
    double loading = 1e-3;
};

/** The correlation of a close track x with a reference y once everything the
    other close tracks (the conditioners z1..zK) explain has been taken out
    of both: the partial cross-spectrum S_xy|z = S_xy - S_xz S_zz^-1 S_zy per
    bin, weighted by its partial coherence and phase-transformed, as a lag
    curve; beside it the same curve without conditioning over the same frames.

    A conditioner's frames count only where its own instrument sounds
    (`active`); where it is silent it explains nothing, so the bleed of x's
    instrument that it carries there is never taken away from x.

    Frames are periodic Hann windows of N samples, zero-padded to 2N. Filled
    and read by one thread. */
class ConditionedCorrelation
{
public:
    ConditionedCorrelation (int conditioners, double sampleRate, const ConditionedSettings& settings = {});

    /** Adds one frame: x, y and each conditioner hold N samples (`others`
        holds one pointer per conditioner, null for a conditioner that has no
        audio there, which then counts as silent). `active[k]` says whether
        conditioner k's own instrument sounds in the frame. A frame where x or
        y is all zeros adds nothing. */
    void addFrame (const float* x, const float* y, const std::vector<const float*>& others, const std::vector<bool>& active);

    /** Lag curves, index i at lag (i / oversample - maxLagSamples) samples of
        y against x (positive when y is later): `conditioned` is the partial
        correlation, `plain` the ordinary coherence-weighted correlation over
        the same frames. Both empty when no frame was added. */
    struct Curves
    {
        std::vector<float> conditioned;
        std::vector<float> plain;
        std::int32_t oversample = 4;
        std::int32_t maxLagSamples = 1500;
        std::int32_t frames = 0;

        /** The value of a curve at a lag (samples), from the nearest point;
            0 outside the curve. */
        static float at (const std::vector<float>& curve, double lagSamples, std::int32_t oversample, std::int32_t maxLagSamples) noexcept;
    };

    /** Adds the frames still waiting (see `addFrame`) and reads the curves. */
    Curves curves();

    int frames() const noexcept { return frameCount; }
    int conditioners() const noexcept { return conditionerCount; }

private:
    // implementation detail, see the .cpp
    ConditionedSettings settings;
    int conditionerCount = 0;
    int frameCount = 0;
    FrameBandTransform band;
    /** Per band bin, the upper triangle of the Hermitian matrix of sums over
        frames of conj(a) * b for channels a, b in x, y, z1..zK. */
    std::vector<std::complex<double>> sums;
    /** Per band bin and conditioner: power of the conditioner and of x over the
        frames in which the conditioner is active. */
    std::vector<double> conditionerPower;
    std::vector<double> closePowerWhereActive;
    /** The band spectra of every channel bin by bin of the frames added
        but not yet in `sums` (`pendingFrames` of them, one after another),
        and scratch of `addFrame`: the conditioners that sound in a frame. */
    std::vector<std::complex<double>> pending;
    int pendingFrames = 0;
    std::vector<int> sounding;

    int bandCount() const noexcept { return band.bandCount(); }
    void transformPair (const float* a, const float* b, int channelA, int channelB, std::complex<double>* spectra);
    /** Adds the pending frames to `sums`, in the order they came. */
    void addPending();
};

} // namespace kvn
