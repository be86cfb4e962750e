/*
 * Lets objects of one track with the same channel count, delay, polarity and L/R placement play
 * through one pair of filters. The first pass finds the most reliable object with a filter for
 * each key, the second copies its filters, curves and design values into the rest of the group.
 * The filters must have been designed and written back before. Objects with settingsApplied
 * neither lend nor borrow.
 */
#include "engine/phase/PhaseStageSteps.h"

#include "shell/Log.h"

#include <cmath>
#include <map>
#include <tuple>

namespace kvn::phase
{

namespace
{
using FilterGroupKey = std::tuple<ara::ARARegionSequence*, std::int32_t, std::int64_t, std::int32_t, std::int64_t, std::int32_t>;

// Delays are rounded to thousandths so that tiny floating-point differences do not split a group:
// a trim of 1.2 with an object delay of 3.0001 gives 4200, as does 4.2 alone. Objects with fewer
// than two channels get fixed L/R parts, 0 and 1, and so are not split by them.
FilterGroupKey filterGroupKey (const AlignmentEngine& engine, const SourceRecord& o)
{
    const auto t = engine.tracks.find (o.track);
    const double trim = t != engine.tracks.end() ? clampedTrim (o, t->second) : 0.0;
    const double d = o.hasObjectDelay ? o.objectDelay : 0.0;
    const bool stereo = o.channels >= 2;
    return { o.track,
             o.channels,
             (std::int64_t) std::llrint ((trim + d) * 1000.0),
             o.hasObjectDelay && o.objectPolarity < 0 ? -1 : 1,
             stereo ? (std::int64_t) std::llrint (o.lrResult.lag * 1000.0) : 0,
             stereo && o.lrResult.polarity < 0 ? -1 : 1 };
}

// Similarity, at least 0.05, times the length in seconds, at least 1. A similarity of 0.8 over 10
// s gives 8 and beats 0.9 over 5 s, which gives 4.5.
double reliability (const SourceRecord& o)
{
    const double q = o.refResult.frames > 0 ? o.refResult.similarity : o.lrResult.similarity;
    return std::max (q, 0.05) * std::max ((double) o.length / std::max (o.sampleRate, 1.0), 1.0);
}

const PhaseCurve& mirrorCurve (const SourceRecord& o)
{
    return o.curve1.valid ? o.curve1 : o.curve0;
}

/** The two objects' curves turn the phase the opposite way. */
bool mirrored (const SourceRecord& best, const SourceRecord& o)
{
    const auto& a = mirrorCurve (best);
    const auto& b = mirrorCurve (o);
    const auto n = std::min (a.phase.size(), b.phase.size());
    if (n < 8)
        return false;
    const double rate = b.sampleRate > 0.0 ? b.sampleRate : a.sampleRate;
    std::vector<double> x, y;
    // Leaves out the first and the last bin of the shorter curve.
    for (size_t k = 1; k + 2 <= n; ++k)
    {
        const double hz = (double) k * rate / PhaseMeasure::fftSize;
        if (hz < 40.0 || hz > 8000.0)
            continue;
        // Bins where neither curve turns the phase say nothing about direction.
        if (std::abs (a.phase[k]) < 1e-6 && std::abs (b.phase[k]) < 1e-6)
            continue;
        x.push_back (a.phase[k]);
        y.push_back (b.phase[k]);
    }
    if (x.size() < 8)
        return false;
    double mx = 0, my = 0, mxx = 0, myy = 0, mxy = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        mx += x[i];
        my += y[i];
        mxx += x[i] * x[i];
        myy += y[i] * y[i];
        mxy += x[i] * y[i];
    }
    const double count = (double) x.size();
    mx /= count;
    my /= count;
    const double vx = mxx / count - mx * mx;
    const double vy = myy / count - my * my;
    // A flat curve has no variance, and the correlation below would divide by zero.
    if (vx <= 1e-12 || vy <= 1e-12)
        return false;
    // Correlation of the two phase curves. The means are taken out, so a curve and its negative
    // give -1 even with a constant offset between them; -0.85 or lower counts as mirrored.
    return (mxy / count - mx * my) / std::sqrt (vx * vy) <= -0.85;
}
} // namespace

void groupSpectralFilters (AlignmentEngine& engine)
{
    struct Best
    {
        const SourceRecord* object = nullptr;
        double reliability = 0.0;
    };
    std::map<FilterGroupKey, Best> best;
    for (const auto& [region, o] : engine.objects)
    {
        // A lender needs at least one filter. The second pass has no such test, so a member
        // without filters takes them from its group.
        if ((o.fir0 == nullptr && o.fir1 == nullptr) || o.settingsApplied)
            continue;
        const double r = reliability (o);
        auto [it, inserted] = best.try_emplace (filterGroupKey (engine, o), Best{ &o, r });
        if (!inserted && r > it->second.reliability)
            it->second = { &o, r };
    }

    int lent = 0;
    int mirroredCount = 0;
    for (auto& [region, o] : engine.objects)
    {
        if (o.settingsApplied)
            continue;
        const auto it = best.find (filterGroupKey (engine, o));
        if (it == best.end() || it->second.object == &o)
            continue;
        const auto& b = *it->second.object;
        if (o.fir0 != b.fir0 || o.fir1 != b.fir1)
        {
            ++lent;
            // Must be asked before the copy below, after which both objects hold the same curves.
            mirroredCount += mirrored (b, o) ? 1 : 0;
        }
        o.fir0 = b.fir0;
        o.fir1 = b.fir1;
        o.designMode = b.designMode;
        o.spectralDelay = b.spectralDelay;
        o.useSpectralDelay = b.useSpectralDelay;
        o.correctionAmount0 = b.correctionAmount0;
        o.correctionAmount1 = b.correctionAmount1;
        o.curve0 = b.curve0;
        o.curve1 = b.curve1;
        o.curve0Alt = b.curve0Alt;
        o.curve1Alt = b.curve1Alt;
        o.measure0 = b.measure0;
        o.measure1 = b.measure1;
        o.lrHeldApart = false;
    }

    // Members that already share the lender's filters are not counted, so a repeated call stays
    // silent.
    if (lent == 0)
        return;
    auto line = leadIn ("спектральные фильтры: один на группу с одинаковой задержкой (") + juce::String (lent)
                + leadIn (" объект(ов) взяли самый надёжный");
    if (mirroredCount > 0)
        line << leadIn (", из них ") << juce::String (mirroredCount) << leadIn (" были зеркальными");
    logLine (line + ")");
}

} // namespace kvn::phase
