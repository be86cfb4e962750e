#include "engine/regroup/RegroupFrame.h"

#include "engine/core/CachedPairIndex.h"
#include "engine/grouping/NameRules.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

bool namesDirectInputOf (const RegroupFrame& f, int d, int t)
{
    if (d == t)
        return false;
    const auto direct = f.nameOf (d).toStdString();
    if (!namesDirectInput (direct))
        return false;
    const auto name = f.nameOf (t).toStdString();
    const auto instrument = classifyTrackName (name);
    return (instrument != instrumentNone && instrument != instrumentDrums && classifyTrackName (direct) == instrument)
           || sharesInstrumentWord (direct, name);
}

namespace
{
/** Track t against track r measured as one source, from the object pair of
    the two with the most frames behind that measurement. Unmeasured
    (frames 0) where no full measurement of theirs holds one. */
GccPeak oneSourcePeak (RegroupFrame& f, int r, int t)
{
    std::vector<PairSide> first, second;
    for (const auto* o : f.index.loadedObjectsOf (f.trackList[(size_t) r]))
        first.push_back (PairSide::of (*o));
    for (const auto* o : f.index.loadedObjectsOf (f.trackList[(size_t) t]))
        second.push_back (PairSide::of (*o));
    std::vector<std::pair<const PairSide*, const PairSide*>> asked;
    for (const auto& a : first)
        for (const auto& b : second)
            asked.push_back ({ &a, &b });

    GccPeak best;
    f.pairIndex.visitRun (
        f.engine, asked.size(), [&asked] (std::size_t p) { return asked[p]; },
        [&best] (std::size_t, const PairCacheEntry& entry, bool mirrored)
        {
            if (entry.oneSource.frames > best.frames)
            {
                best = entry.oneSource;
                if (mirrored)
                    best.lag = -best.lag;
            }
        });
    return best;
}
} // namespace

bool namesADirectInput (const RegroupFrame& f, int k)
{
    return (size_t) k < f.nameClass.size() && f.nameClass[(size_t) k] != instrumentDrums && namesDirectInput (f.nameOf (k).toStdString());
}

void linkToDirectInput (RegroupFrame& f, TrackPass& pass)
{
    const int t = pass.t;
    const int r = pass.referenceIndex;
    auto& state = *pass.state;
    const auto& a = f.alignment[(size_t) t];
    if (!a.inGroup || a.isReference || r < 0 || r == t || state.linkedByHand || !f.cellsComplete())
        return;
    const bool itsAmplifier = (size_t) t < f.directInputOf.size() && f.directInputOf[(size_t) t] == r;
    if (!itsAmplifier && !namesADirectInput (f, t) && !namesADirectInput (f, r))
        return;

    // A DI holds its instrument and nothing else, so whatever else the other
    // track hears is noise of that track's own: the pair measured as one
    // source links them where it was measured. The correlation weighs a
    // band that the room and the other instruments muddy nearly as much as
    // one the two share cleanly.
    double shift = 0.0;
    std::int32_t polarity = 1;
    if (const auto one = oneSourcePeak (f, r, t); one.frames > 0 && std::isfinite (one.lag))
    {
        shift = one.lag;
        polarity = signOf (one.polarity);
    }
    else if (itsAmplifier)
    {
        // The pair's correlation as it stood before the attack cross-check
        // and the own-hit measure: both ask which of two microphones stands
        // nearer an instrument, and a DI is no microphone. Read from the
        // stored cell and turned here: a cell read the other way round turns
        // its lag alone, and the amplifier's microphone may stand before its
        // DI.
        const int low = std::min (r, t), high = std::max (r, t);
        const auto& cell = f.cells[(size_t) low * (size_t) f.trackCount + (size_t) high];
        if (cell.frames <= 0 || cell.attackBlock.crossChecked == 0 || !std::isfinite (cell.attackBlock.gccLag))
            return;
        shift = r == low ? (double) cell.attackBlock.gccLag : -(double) cell.attackBlock.gccLag;
        polarity = signOf (cell.attackBlock.gccPolarity);
    }
    else
    {
        return;
    }
    if (state.shiftMeasured && shift == state.shift && polarity == state.polarity)
        return;

    if (itsAmplifier)
        logLine ("   track '" + state.name + "' and its direct input '" + f.nameOf (r) + "' are one source: delay "
                 + juce::String (state.shift, 2) + " smp pol " + juce::String (state.polarity) + " -> their correlation "
                 + juce::String (shift, 2) + " smp pol " + juce::String (polarity));
    else
        logLine ("   track '" + state.name + "' and its reference '" + f.nameOf (r) + "' share one source, a DI's: delay "
                 + juce::String (state.shift, 2) + " smp pol " + juce::String (state.polarity) + " -> measured as one source "
                 + juce::String (shift, 2) + " smp pol " + juce::String (polarity));
    applyTrackLink (pass, shift, polarity);
}

} // namespace kvn
