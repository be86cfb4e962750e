#include "engine/core/ObjectPairAnalysis.h"

#include "dsp/PhaseCurveMeasurement.h"
#include "dsp/PhaseFir.h"
#include "dsp/PhaseMeasure.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/OwnHitDecision.h"
#include "engine/core/SpareThreads.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>

namespace kvn
{

namespace
{
double lowBandSumScoreOf (const PhaseMeasure& measure, double sampleRate)
{
    const auto curve = measurePhaseCurve (measure, sampleRate);
    const double upper = std::min (std::max (curve.coherentLimitHz, 1500.0), 20000.0);
    const auto faded = fadePhaseCurve (curve, upper, 0.0);
    const auto fir = faded.valid ? designPhaseFir (faded, 1.0) : nullptr;

    std::vector<std::complex<double>> response;
    if (fir != nullptr && !fir->taps.empty())
        response = firSpectrum (*fir);

    // The band edges are the octave centres 31.5 Hz and 1 kHz widened by sqrt 2.
    constexpr double lowEdge = 44.548154433602036, highEdge = 1414.1999999999998;
    double total = 0.0, sum = 0.0;
    for (int k = 1; k <= 4095; ++k)
    {
        const double f = (double) k * sampleRate / (double) PhaseMeasure::fftSize;
        if (f < lowEdge || f > highEdge)
            continue;
        std::complex<double> h (1.0, 0.0);
        if (fir != nullptr)
            h = fir->taps.empty() ? std::complex<double>() : response[(size_t) k];
        const auto& cross = measure.cross[(size_t) k];
        const double c = std::norm (h) * measure.autoSecond[(size_t) k] + measure.autoFirst[(size_t) k];
        total += c;
        sum += 2.0 * (cross.real() * h.real() + cross.imag() * h.imag()) + c;
    }
    return total > 0.0 ? 10.0 * std::log10 (std::max (sum, 1e-30) / total) : -99.0;
}
} // namespace

std::vector<double> lowBandSumScores (const float* x, const std::vector<const float*>& ys, std::size_t count, double sampleRate)
{
    std::vector<double> scores (ys.size(), -99.0);
    if (count < 16384 || sampleRate <= 0.0 || x == nullptr)
        return scores;

    std::vector<PhaseMeasure> measures (ys.size());
    std::vector<const float*> seconds;
    std::vector<PhaseMeasure*> targets;
    for (size_t i = 0; i < ys.size(); ++i)
        if (ys[i] != nullptr)
        {
            seconds.push_back (ys[i]);
            targets.push_back (&measures[i]);
        }
    PhaseMeasure::addFramesOfOneFirst (x, seconds.data(), targets.data(), targets.size(), (std::int64_t) count);
    for (size_t i = 0; i < ys.size(); ++i)
        if (ys[i] != nullptr)
            scores[i] = lowBandSumScoreOf (measures[i], sampleRate);
    return scores;
}

double lowBandSumScore (const float* x, const float* y, std::size_t count, double sampleRate)
{
    return lowBandSumScores (x, { y }, count, sampleRate)[0];
}

SharedSampleReadFn sharedSampleReader (SampleReadFn read)
{
    return [read = std::move (read)] (std::int64_t start, std::int32_t length, SampleBlock& out)
    {
        std::vector<float> samples;
        if (!read || !read (start, length, samples))
            return false;
        out = std::make_shared<const std::vector<float>> (std::move (samples));
        return true;
    };
}

namespace live
{
namespace
{
/** Windows read and not yet added at most: enough to keep the machine busy,
    few enough that their samples stay small. */
constexpr std::size_t windowsInFlight = 16;
/** The top of the band the pair is measured in as one source. */
constexpr double oneSourceHighHz = 16000.0;
} // namespace

double scorePairLag (double lag, int polarity, const SongWindows& windows, const SharedSampleReadFn& readA, const ObjSpan& a,
                     const SharedSampleReadFn& readB, const ObjSpan& b, double sampleRate)
{
    return scorePairLags ({ { lag, polarity } }, windows, readA, a, readB, b, sampleRate)[0];
}

double scorePairLag (double lag, int polarity, const SongWindows& windows, const SampleReadFn& readA, const ObjSpan& a,
                     const SampleReadFn& readB, const ObjSpan& b, double sampleRate)
{
    return scorePairLag (lag, polarity, windows, sharedSampleReader (readA), a, sharedSampleReader (readB), b, sampleRate);
}

std::vector<double> scorePairLags (const std::vector<LagToScore>& candidates, const SongWindows& windows, const SampleReadFn& readA,
                                   const ObjSpan& a, const SampleReadFn& readB, const ObjSpan& b, double sampleRate)
{
    return scorePairLags (candidates, windows, sharedSampleReader (readA), a, sharedSampleReader (readB), b, sampleRate);
}

std::vector<double> scorePairLags (const std::vector<LagToScore>& candidates, const SongWindows& windows,
                                   const SharedSampleReadFn& readA, const ObjSpan& a, const SharedSampleReadFn& readB, const ObjSpan& b,
                                   double sampleRate)
{
    const auto count = candidates.size();
    std::vector<std::int64_t> shifts;
    std::vector<float> signs;
    for (const auto& c : candidates)
    {
        const double rounded = std::round (c.lag);
        shifts.push_back (std::isfinite (rounded) && rounded >= (double) std::numeric_limits<std::int32_t>::min()
                                  && rounded <= (double) std::numeric_limits<std::int32_t>::max()
                              ? (std::int64_t) rounded
                              : std::int64_t (0));
        signs.push_back (c.polarity < 0 ? -1.0f : 1.0f);
    }

    // The first object's samples of every window it delivered, and for each
    // candidate which of those windows its own read of the second matched.
    const size_t stride = std::max<size_t> (1, (windows.size() + 11) / 12);
    std::vector<float> x;
    SampleBlock bufA, bufB;
    std::vector<std::pair<size_t, size_t>> spans; // {start in x, length}
    std::vector<std::vector<float>> y (count);
    std::vector<std::vector<char>> counted (count);
    // Each signal is at most the windows taken together, reserved when its
    // first window comes: grown by doubling, a signal of a dozen windows
    // would hold up to twice its samples, and more while it is copied.
    std::size_t longest = 0;
    for (size_t i = 0; i < windows.size(); i += stride)
        longest += (std::size_t) std::max<std::int64_t> (0, windows[i].second);
    for (size_t i = 0; i < windows.size(); i += stride)
    {
        const auto [s, n] = windows[i];
        bufA.reset();
        if (!readA (s + a.fileStart - a.position, (std::int32_t) n, bufA) || bufA == nullptr)
            continue;
        spans.emplace_back (x.size(), bufA->size());
        if (x.empty())
            x.reserve (longest);
        x.insert (x.end(), bufA->begin(), bufA->end());
        for (size_t c = 0; c < count; ++c)
        {
            bufB.reset();
            const bool read = readB (s + shifts[c] + b.fileStart - b.position, (std::int32_t) n, bufB) && bufB != nullptr
                              && bufA->size() == bufB->size();
            counted[c].push_back (read ? 1 : 0);
            if (read && y[c].empty())
                y[c].reserve (longest);
            if (read)
                for (const float v : *bufB)
                    y[c].push_back (v * signs[c]);
        }
    }

    // Candidates that count the same windows share one first signal.
    std::vector<double> scores (count, -99.0);
    std::vector<char> done (count, 0);
    std::vector<float> compacted;
    for (size_t c = 0; c < count; ++c)
    {
        if (done[c] != 0)
            continue;
        std::vector<const float*> seconds;
        std::vector<size_t> members;
        for (size_t d = c; d < count; ++d)
            if (done[d] == 0 && counted[d] == counted[c])
            {
                done[d] = 1;
                members.push_back (d);
                seconds.push_back (y[d].data());
            }
        const float* first = x.data();
        if (std::find (counted[c].begin(), counted[c].end(), 0) != counted[c].end())
        {
            compacted.clear();
            compacted.reserve (y[c].size());
            for (size_t w = 0; w < spans.size(); ++w)
                if (counted[c][w] != 0)
                    compacted.insert (compacted.end(), x.begin() + (std::ptrdiff_t) spans[w].first,
                                      x.begin() + (std::ptrdiff_t) (spans[w].first + spans[w].second));
            first = compacted.data();
        }
        const auto groupScores = lowBandSumScores (first, seconds, y[c].size(), sampleRate);
        for (size_t m = 0; m < members.size(); ++m)
            scores[members[m]] = groupScores[m];
    }
    return scores;
}

namespace
{
/** The features of a window's samples: the supplied ones when they are of
    these samples, else measured here. */
std::shared_ptr<const TrackWindowFeatures> featuresOfWindow (const WindowFeaturesFn* supply, std::int64_t start,
                                                             const std::vector<float>& samples, std::size_t count, double sampleRate)
{
    std::shared_ptr<const TrackWindowFeatures> f;
    if (supply != nullptr && *supply && samples.size() == count)
        f = (*supply) (start, samples);
    if (f == nullptr || f->count != count || f->sampleRate != sampleRate)
        f = std::make_shared<const TrackWindowFeatures> (measureTrackWindowFeatures (samples.data(), count, sampleRate));
    return f;
}
} // namespace

ObjPairResult analyseObjectPair (const ObjSpan& a, const ObjSpan& b, double sampleRate, const SongWindows& windows,
                                 const SharedSampleReadFn& readA, const SharedSampleReadFn& readB, const WindowFeaturesFn* featuresA,
                                 const WindowFeaturesFn* featuresB)
{
    ObjPairResult out;
    auto state = std::make_unique<PairAnalysisState>();
    SpecAccum spectra;
    AttackLagAccumulator attacks;
    OwnHitAccumulator ownHits;

    const auto overlap = std::min (a.position + a.length, b.position + b.length) - std::max (a.position, b.position);
    out.overlapSeconds = overlap > 0 && sampleRate > 0.0 ? (double) overlap / sampleRate : 0.0;

    // Windows are read in order on this thread (readers and their stop flag
    // belong to it), measured on spare threads while the next ones are read,
    // and added in order: the result does not depend on how many threads
    // there were.
    struct WindowWork
    {
        /** The two objects' samples, shared with the sample cache. */
        SampleBlock x, y;
        std::int64_t startA = 0, startB = 0;
        bool read = false;
        bool stopped = false;
        std::optional<PairWindowMeasurement> measured;
        AttackLagAccumulator attacks;
        OwnHitWindow ownHits;
    };
    std::vector<WindowWork> work (windows.size());

    const auto readWindow = [&] (std::size_t i)
    {
        const auto [s, n] = windows[i];
        auto& w = work[i];
        ++out.windowsTried;
        w.startA = s + a.fileStart - a.position;
        w.startB = s + b.fileStart - b.position;
        w.read = readA (w.startA, (std::int32_t) n, w.x) && readB (w.startB, (std::int32_t) n, w.y) && w.x != nullptr && w.y != nullptr;
        if (!w.read)
            ++out.readFailures;
    };

    // A stop makes every later read fail; windows read before it are not
    // measured after it either, and count as failed reads.
    const auto* stop = threadStopFlag;
    const bool supplied = (featuresA != nullptr && *featuresA) || (featuresB != nullptr && *featuresB);
    const auto measureWindow = [&work, sampleRate, stop, supplied, featuresA, featuresB] (std::size_t i)
    {
        auto& w = work[i];
        if (!w.read)
            return;
        if (stop != nullptr && stop->load())
        {
            w.stopped = true;
            return;
        }
        const auto& x = *w.x;
        const auto& y = *w.y;
        const auto count = std::min (x.size(), y.size());
        if (supplied)
        {
            const auto fx = featuresOfWindow (featuresA, w.startA, x, count, sampleRate);
            const auto fy = featuresOfWindow (featuresB, w.startB, y, count, sampleRate);
            w.measured.emplace (measurePairWindow (x.data(), y.data(), count, sampleRate, *fx, *fy));
            if (attackCheckMeasures (count, sampleRate))
                accumulateAttackLagsFromLevels (w.attacks, fx->highBand, fy->highBand, count, sampleRate);
            w.ownHits = measureOwnHitWindow (x.data(), y.data(), count, sampleRate, &fx->ownHitLevels, &fy->ownHitLevels);
        }
        else
        {
            w.measured.emplace (measurePairWindow (x.data(), y.data(), count, sampleRate));
            accumulateAttackLags (w.attacks, x.data(), y.data(), count, sampleRate);
            w.ownHits = measureOwnHitWindow (x.data(), y.data(), count, sampleRate);
        }
        // Let go of the samples as soon as they are measured: every window
        // read would otherwise stay alive until the pair ends.
        w.x.reset();
        w.y.reset();
    };

    const auto addWindow = [&] (std::size_t i)
    {
        auto& w = work[i];
        if (w.stopped)
            ++out.readFailures;
        if (w.read && !w.stopped)
        {
            const auto peak = state->addMeasuredWindow (*w.measured, sampleRate);
            mergeAttackLags (attacks, w.attacks);
            ownHits.add (std::move (w.ownHits));
            out.windows.push_back ({ (double) windows[i].first + 0.5 * (double) windows[i].second, peak });
            if (peak.similarity >= 0.3 && peak.sharpness >= 8.0)
                ++out.confidentWindows;
        }
        // Only the merged sums are kept (a window whose second read failed
        // still holds its first signal).
        w.x.reset();
        w.y.reset();
        w.measured.reset();
        w.attacks = AttackLagAccumulator();
    };

    runInOrderOnSpareThreads (windows.size(), windowsInFlight, readWindow, measureWindow, addWindow);

    state->finish (out.result, sampleRate);
    out.envelopeScan = state->scan20;
    out.result.refineByStrongestBand (state->allWindows, sampleRate);
    spectra = state->allWindows;
    state.reset();
    // The pair as one source, for the link of a DI and its amplifier's
    // microphone; up to 16 kHz: what a track's high-pass and shelving and a
    // microphone's own low end turn in the phase of the lows is no delay, and
    // the highs the two share tell it.
    out.oneSource = spectra.findCorrelationPeak (sampleRate, spectra.settings.lowHz, oneSourceHighHz, -1e9, 1e9, 0,
                                                 CorrelationWeighting::oneSource);

    const PairLagScores scores = [&] (const std::vector<LagToScore>& candidates)
    { return scorePairLags (candidates, windows, readA, a, readB, b, sampleRate); };
    crossCheckWithAttacksScoredTogether (out.result, attacks, spectra, sampleRate, &scores);
    // The same 20 ms reach as the correlation search.
    out.ownHits = ownHits.finish (sampleRate, 0.02 * sampleRate, ofOneSource (out.result));
    out.latestHits = ownHits.finishLatest (sampleRate, 0.02 * sampleRate);
    applyOwnHits (out.result, out.ownHits);
    return out;
}

} // namespace live
} // namespace kvn
