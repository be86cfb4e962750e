#pragma once

#include "dsp/ConditionedCorrelation.h"
#include "dsp/FrameBandTransform.h"

#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvn
{

/** The correlation of a close track x with a reference y once the other
    close tracks' (z1..zK) sound has been taken out of both, by bleed paths
    learnt where x's own instrument is silent.

    Bleed is a fixed path from each instrument to each microphone, so where
    x's instrument does not sound, x and y are each some filtering of the
    other close tracks: `addTrainingFrame` collects those frames and `learn`
    solves, per bin, the filters G_x and G_y with x = G_x z and y = G_y z
    there. Where x's instrument plays (`addOwnFrame`), what remains of x and
    of y once G_x z and G_y z are taken out is x's own sound, at each of the
    two microphones; their coherence-weighted, phase-transformed correlation
    is the lag curve.

    The filters never see x's own sound, so unlike a regression over the
    frames where x plays they cannot explain it away, however rarely it
    plays (a tom in the fills). A sound that no close track holds (a cymbal)
    stays in both remainders wherever both microphones hear it, and so in
    the curve, near the lag between the two microphones.

    Frames as in ConditionedCorrelation: periodic Hann windows of N samples
    zero-padded to 2N, the same band and curve layout. Filled and read by one
    thread. */
class SeparatedCorrelation
{
public:
    SeparatedCorrelation (int conditioners, double sampleRate, const ConditionedSettings& settings = {});

    /** Adds a frame where x's instrument is silent; `others` holds one
        pointer per conditioner, null where it has no audio (a zero frame). */
    void addTrainingFrame (const float* x, const float* y, const std::vector<const float*>& others);

    /** Adds the training frames still waiting and solves the bleed paths
        from them; false (and every later frame ignored) without any. */
    bool learn();

    /** The power of x that the bleed paths leave in a frame, summed over the
        band; negative before `learn` succeeded. */
    double residualPower (const float* x, const std::vector<const float*>& others);

    /** Adds a frame where x's own instrument plays. */
    void addOwnFrame (const float* x, const float* y, const std::vector<const float*>& others);

    /** The bins of the band: the values of what residualPower leaves. */
    int bandBins() const noexcept { return bandCount(); }

    /** residualPower of x, and what the paths leave of x and of y (not null)
        in the frame, bandBins() values each into leftX and leftY, as
        addOwnFrame finds them: the frame can then be added as an own frame
        without its conditioners being read or transformed again. */
    double residualPower (const float* x, const float* y, const std::vector<const float*>& others, std::complex<double>* leftX,
                          std::complex<double>* leftY);

    /** addOwnFrame of x and y with what residualPower left of them in the
        same frame. */
    void addOwnFrame (const float* x, const float* y, const std::complex<double>* leftX, const std::complex<double>* leftY);

    /** `conditioned` holds the curve of what remains, `plain` the ordinary
        coherence-weighted correlation over the same own frames. */
    ConditionedCorrelation::Curves curves() const;

    int trainingFrames() const noexcept { return trainingCount; }
    int ownFrames() const noexcept { return ownCount; }

private:
    ConditionedSettings settings;
    int conditionerCount = 0;
    FrameBandTransform band;
    int trainingCount = 0;
    int ownCount = 0;
    bool learnt = false;
    /** Per band bin, over the training frames: the upper triangle of sums of
        conj(z_a) z_b, then sums of conj(z_a) x and conj(z_a) y. */
    std::vector<std::complex<double>> training;
    /** Per band bin: G_x then G_y, K each. */
    std::vector<std::complex<double>> paths;
    /** Per band bin, over the own frames: sums of conj(rx) ry, |rx|^2,
        |ry|^2, and the same for x and y as they are. */
    std::vector<std::complex<double>> ownCross, plainCross;
    std::vector<double> ownPowerX, ownPowerY, plainPowerX, plainPowerY;
    /** Scratch: every channel's band spectrum, bin by bin (x, y, z1..zK). */
    std::vector<std::complex<double>> spectra;
    /** The same of the training frames added but not yet in `training`
        (`pendingTraining` of them, one after another). */
    std::vector<std::complex<double>> pending;
    int pendingTraining = 0;

    int bandCount() const noexcept { return band.bandCount(); }
    int trainingStride() const noexcept { return conditionerCount * (conditionerCount + 1) / 2 + 2 * conditionerCount; }
    void transformChannels (const float* x, const float* y, const std::vector<const float*>& others, std::complex<double>* into);
    /** What the paths leave of x and y in bin j of `spectra`. */
    std::pair<std::complex<double>, std::complex<double>> residualsAt (int j) const;
    /** Adds bin j of an own frame: what the paths left of x and y, and x and y. */
    void addOwnBin (int j, std::complex<double> rx, std::complex<double> ry, std::complex<double> x, std::complex<double> y);
    /** Adds the pending training frames to `training`, in the order they came. */
    void addPendingTraining();
};

} // namespace kvn
