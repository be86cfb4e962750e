#include "engine/regroup/RegroupFrame.h"

#include "shell/Log.h"

#include <cmath>

namespace kvn
{

void linkToDirectInput (RegroupFrame& f, TrackPass& pass)
{
    const int t = pass.t;
    const int r = pass.referenceIndex;
    auto& state = *pass.state;
    const auto& a = f.alignment[(size_t) t];
    if (!a.inGroup || a.isReference || r < 0 || r == t || state.linkedByHand || (size_t) t >= f.directInputOf.size()
        || f.directInputOf[(size_t) t] != r)
        return;

    // The pair's correlation as it stood before the attack cross-check and
    // the own-hit measure: both ask which of two microphones stands nearer
    // an instrument, and a DI is no microphone.
    const auto cell = f.pair (r, t);
    if (cell.frames <= 0 || cell.attackBlock.crossChecked == 0 || !std::isfinite (cell.attackBlock.gccLag))
        return;
    const double shift = (double) cell.attackBlock.gccLag;
    const std::int32_t polarity = signOf (cell.attackBlock.gccPolarity);
    if (state.shiftMeasured && shift == state.shift && polarity == state.polarity)
        return;

    logLine ("   track '" + state.name + "' and its direct input '" + f.nameOf (r) + "' are one source: delay "
             + juce::String (state.shift, 2) + " smp pol " + juce::String (state.polarity) + " -> their correlation "
             + juce::String (shift, 2) + " smp pol " + juce::String (polarity));
    applyTrackLink (pass, shift, polarity);
}

} // namespace kvn
