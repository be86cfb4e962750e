/*
 * Does the number work behind the spectrum rows: limit codes and Hz, edge edits on copies of the
 * settings, display curves computed from filter taps, unwrapping, easing, and the degree scale
 * with its labels. Display curves live in one process-wide map behind a mutex; cachedDisplayCurve
 * computes a missing one, while findCachedDisplayCurve only looks and so suits painting. A shown
 * curve is first eased and then unwrapped, whereas band phases are unwrapped when the scale is
 * measured. The easing functions keep their state in the caller's variables, which must be passed
 * again on the next frame.
 */
#include "editor/rows/SpectrumHelpers.h"

#include "dsp/PhaseFir.h"
#include "editor/texts/RowDisplayHelpers.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

namespace kvn
{

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double twoPi = 2.0 * pi;

// Replaces NaN and infinity before they reach a running sum or a rounding, where one bad value
// would spoil all that follow.
double finiteOrZero (double v) noexcept
{
    return std::isfinite (v) ? v : 0.0;
}
} // namespace

double axisFrequency (double fraction) noexcept
{
    return 15.0 * std::pow (spectrumAxisRatio, fraction);
}

double limitCodeHz (int code) noexcept
{
    // Two code ranges cover the same 200 Hz to 20 kHz: 1 to 100 in coarse steps and 1000 to 10999
    // in fine ones. Codes 1 and 1000 both give 200 Hz, 100 and 10999 both 20 kHz, and 101 to 999
    // count as 100. bandEdgesOf replaces codes of 0 and below before it calls this.
    if (code >= 1000)
        return 200.0 * std::pow (100.0, std::min (code - 1000, 9999) / 9999.0);
    return 200.0 * std::pow (100.0, (std::min (code, 100) - 1) / 99.0);
}

int fineLimitCodeForHz (double hz) noexcept
{
    // The inverse of the fine range: 200 Hz and below give 1000, 20 kHz and above 10999. One code
    // is a step of about 0.05 %, so a dragged edge hardly moves when stored.
    const double ratio = hz > 20000.0 ? 100.0 : std::max (hz, 200.0) / 200.0;
    const auto c = std::lround (std::log (ratio) * 9999.0 / std::log (100.0));
    return c >= 10000 ? 10999 : (int) std::max (c, 0L) + 1000;
}

int automaticLimitCodeForHz (double limitHz) noexcept
{
    // An object without a measured limit arrives as 0 and is raised to 1500 Hz, which gives code
    // 5375.
    const double f = std::min (std::max (finiteOrZero (limitHz), 1500.0), 20000.0);
    const auto c = std::lround (std::log (f / 200.0) * 9999.0 / std::log (100.0));
    return c < 1 ? 1000 : c >= 10000 ? 10999 : 1000 + (int) c;
}

BandEdges bandEdgesOf (const TrackState& track, bool lrView, const ara::ARAPlaybackRegion* selectedObject, double playheadSeconds,
                       double dragLowerHz, double dragUpperHz)
{
    const auto limitOf = [lrView] (const ObjectRow& r) { return lrView ? r.coherentLimitHz1 : r.coherentLimitHz0; };
    const auto* picked = lrView ? pickLrObjectRow (track.rows, selectedObject, playheadSeconds)
                                : pickObjectRow (track.rows, selectedObject, playheadSeconds);
    double limitHz = picked != nullptr ? limitOf (*picked) : 0.0;
    // The picked object has no usable limit (the negation takes NaN too), so the highest limit
    // among all the track's objects stands in; with none it stays 0.
    if (!(limitHz > 0.0))
    {
        limitHz = 0.0;
        for (const auto& r : track.rows)
            if (limitOf (r) > limitHz)
                limitHz = limitOf (r);
    }

    int code = lrView ? track.settings.lrSpectralLimit : track.settings.spectralLimit;
    if (code <= 0 || code == TrackSettings::automaticLimitCode)
        code = automaticLimitCodeForHz (limitHz);

    BandEdges edges;
    // The cap is the right end of the plot's axis: code 100 means 20 kHz but is shown at 16 kHz.
    edges.upperHz = std::min (dragUpperHz > 0.0 ? dragUpperHz : limitCodeHz (code), 16000.0);
    // 0 is a real held value here, the lower edge switched off, so the test is >= 0, whereas the
    // upper edge needs a value above 0.
    edges.lowerHz = dragLowerHz >= 0.0 ? dragLowerHz : (double) (lrView ? track.settings.lrLowerEdgeHz : track.settings.lowerEdgeHz);
    return edges;
}

TrackSettings settingsAfterEdgeDrag (const TrackSettings& settings, bool lrView, int which, double dragLowerHz, double dragUpperHz)
{
    auto copy = settings;
    // Only the dragged edge is written, and only if it was moved. In all other cases the copy
    // equals the input, which commitSettings relies on to send nothing.
    if (which == 2 && dragUpperHz > 0.0)
        (lrView ? copy.lrSpectralLimit : copy.spectralLimit) = fineLimitCodeForHz (dragUpperHz);
    else if (which == 1 && dragLowerHz >= 0.0)
        (lrView ? copy.lrLowerEdgeHz : copy.lowerEdgeHz) = (float) std::round (dragLowerHz);
    return copy;
}

TrackSettings settingsAfterEdgeReset (const TrackSettings& settings, bool lrView, int which)
{
    auto copy = settings;
    // 0 Hz switches the lower edge off; the upper edge goes back to the limit derived from the
    // objects.
    if (which == 1)
        (lrView ? copy.lrLowerEdgeHz : copy.lowerEdgeHz) = 0.0f;
    else if (which == 2)
        (lrView ? copy.lrSpectralLimit : copy.spectralLimit) = TrackSettings::automaticLimitCode;
    return copy;
}

double draggedEdgeHz (int which, double fraction, const BandEdges& settingsEdges, double dragLowerHz, double dragUpperHz) noexcept
{
    const double f = axisFrequency (std::clamp (finiteOrZero (fraction), 0.0, 1.0));
    if (which == 1)
    {
        // The last stretch at the left end snaps to off, so the edge need not be dragged exactly
        // to the axis start.
        if (f < 20.0)
            return 0.0;
        // The two edges stay at least an octave apart: with the upper edge at 4000 Hz the lower
        // one stops at 2000 Hz.
        return std::min (f, 0.5 * (dragUpperHz > 0.0 ? dragUpperHz : settingsEdges.upperHz));
    }
    const double base = dragLowerHz > 0.0 ? dragLowerHz : settingsEdges.lowerHz;
    // The same octave from the other side, and never below 200 Hz, the lowest frequency a limit
    // code can hold. A lower edge of 500 Hz stops the upper one at 1000 Hz.
    const double minimum = std::max (2.0 * base, 200.0);
    return f < minimum ? minimum : std::min (f, 16000.0);
}

//==============================================================================
namespace
{
/** The process-wide filter-response cache: the display curve depends only on
    the curve's phases, the strength and the rate, so every row of every
    window shares it. */
struct DisplayCurveCache
{
    // Guards entries; every access in this file holds it.
    std::mutex lock;
    std::map<std::uint64_t, std::vector<float>> entries;

    static DisplayCurveCache& instance()
    {
        static DisplayCurveCache cache;
        return cache;
    }
};

// FNV-1a over raw bytes. Passing one call's result as the next call's hash chains several values
// into one key.
std::uint64_t fnv1a (std::uint64_t hash, const void* data, std::size_t size) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (std::size_t i = 0; i < size; ++i)
    {
        hash ^= bytes[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Covers everything the curve depends on, including the point count. The phases are hashed bit by
// bit, so the smallest change gives another key.
std::uint64_t displayCurveKey (const PhaseCurve& curve, double strength) noexcept
{
    auto hash = fnv1a (0x14650fb0739d0383ULL, curve.phase.data(), curve.phase.size() * sizeof (double));
    hash = fnv1a (hash, &strength, sizeof (strength));
    hash = fnv1a (hash, &curve.sampleRate, sizeof (curve.sampleRate));
    const std::int32_t points = displayCurvePoints;
    return fnv1a (hash, &points, sizeof (points));
}

// Without a valid curve, a positive strength and some phases there is nothing to design; both
// lookups then answer with a flat zero curve and leave the cache alone.
bool displayCurveDefined (const PhaseCurve& curve, double strength) noexcept
{
    return curve.valid && strength > 0.0 && !curve.phase.empty();
}

std::vector<float> computeDisplayCurve (const PhaseCurve& curve, double strength)
{
    std::vector<float> result ((size_t) displayCurvePoints, 0.0f);
    const auto fir = designPhaseFir (curve, strength);
    const double rate = curve.sampleRate;
    if (fir == nullptr || !(rate > 0.0) || !std::isfinite (rate))
        return result;

    const auto spectrum = firSpectrum (*fir);
    std::vector<double> unwrapped (spectrum.size());
    unwrapped[0] = std::arg (spectrum[0]);
    // Each bin takes the turn nearest its predecessor, giving a continuous phase over the bins. It
    // is coarse, but enough to tell which turn the exact angle below belongs to.
    for (size_t j = 1; j < spectrum.size(); ++j)
        unwrapped[j] = unwrapped[j - 1] + std::remainder (std::arg (spectrum[j]) - std::arg (spectrum[j - 1]), twoPi);
    // Whole turns at the first bin are taken off the entire curve, so it starts within half a turn
    // of 0.
    const double offset = std::round (unwrapped[0] / twoPi) * twoPi;
    const auto lastIndex = (int) unwrapped.size() - 2;

    for (int k = 0; k < displayCurvePoints; ++k)
    {
        const double f = axisFrequency (k / (double) displayCurvePoints) * 1.0183228559073287;
        // The position among bins that lie rate / 8192 apart: 1000 Hz at 48000 is 170.67, so h is
        // read two thirds of the way from bin 170 to 171. lastIndex leaves room for the upper
        // neighbour.
        const double b = f * 8192.0 / rate;
        const int i = std::clamp ((int) std::min (b, 1.0e9), 0, lastIndex);
        const double t = std::clamp (b - i, 0.0, 1.0);
        const double h = (1.0 - t) * unwrapped[(size_t) i] + t * unwrapped[(size_t) i + 1];

        // The exact response at f with the latency removed; the rotating
        // phasor is renormalised every 256 taps so its length cannot drift.
        const double step = -twoPi * f / rate;
        const std::complex<double> rotation (std::cos (step), std::sin (step));
        std::complex<double> phasor = std::polar (1.0, -step * PhaseFir::centreTap);
        std::complex<double> v (0.0, 0.0);
        for (int n = 0; n < (int) fir->taps.size(); ++n)
        {
            v += (double) fir->taps[(size_t) n] * phasor;
            phasor *= rotation;
            if ((n + 1) % 256 == 0)
                phasor /= std::abs (phasor);
        }
        // A response of almost no size has no meaningful angle, so the interpolated phase is used
        // instead.
        const double w = std::abs (v) > 1.0e-9 ? std::arg (v) : h;
        // Moves the exact angle to the turn nearest h: with h = 6.5 rad, w = 0.2 becomes 6.48 rad.
        // Without this the curve would jump by 360 degrees wherever the angle wraps.
        result[(size_t) k] = (float) ((std::round ((h - w) / twoPi) * twoPi + w - offset) * 180.0 / pi);
    }
    return result;
}
} // namespace

std::vector<float> cachedDisplayCurve (const PhaseCurve& curve, double strength)
{
    if (!displayCurveDefined (curve, strength))
        return std::vector<float> ((size_t) displayCurvePoints, 0.0f);

    const auto key = displayCurveKey (curve, strength);
    auto& cache = DisplayCurveCache::instance();
    {
        // The lock is held for the lookup only and not while the filter is designed, so other rows
        // need not wait. Two callers may then compute the same curve, and the second store just
        // repeats the first.
        const std::lock_guard<std::mutex> hold (cache.lock);
        if (const auto found = cache.entries.find (key); found != cache.entries.end())
            return found->second;
    }

    auto result = computeDisplayCurve (curve, strength);

    const std::lock_guard<std::mutex> hold (cache.lock);
    // The map is emptied as a whole, so it holds at most 513 curves; those still needed are
    // computed again on request.
    if (cache.entries.size() > 512)
        cache.entries.clear();
    cache.entries[key] = result;
    return result;
}

std::unique_ptr<std::vector<float>> findCachedDisplayCurve (const PhaseCurve& curve, double strength)
{
    if (!displayCurveDefined (curve, strength))
        return std::make_unique<std::vector<float>> ((size_t) displayCurvePoints, 0.0f);
    const auto key = displayCurveKey (curve, strength);
    auto& cache = DisplayCurveCache::instance();
    const std::lock_guard<std::mutex> hold (cache.lock);
    if (const auto found = cache.entries.find (key); found != cache.entries.end())
        return std::make_unique<std::vector<float>> (found->second);
    return nullptr;
}

std::size_t displayCurveCacheSize()
{
    auto& cache = DisplayCurveCache::instance();
    const std::lock_guard<std::mutex> hold (cache.lock);
    return cache.entries.size();
}

void clearDisplayCurveCache()
{
    auto& cache = DisplayCurveCache::instance();
    const std::lock_guard<std::mutex> hold (cache.lock);
    cache.entries.clear();
}

//==============================================================================
std::vector<double> unwrapBandPhases (const std::vector<float>& bandPhases, double limitHz)
{
    const int n = (int) bandPhases.size();
    std::vector<double> out ((size_t) n, 0.0);
    if (n == 0)
        return out;
    limitHz = finiteOrZero (limitHz);
    const auto frequencyOf = [n] (int i) { return axisFrequency (i / (double) n); };
    const auto in = [&bandPhases] (int i) { return finiteOrZero ((double) bandPhases[(size_t) i]); };
    // The fade-out near the end starts at two thirds of the limit: for 3000 Hz at 2000 Hz.
    const double cutHz = limitHz > 0.0 ? 2.0 * limitHz / 3.0 : 0.0;

    out[0] = in (0);
    for (int i = 1; i < n; ++i)
    {
        // The shortest way from the previous result: after 170, a band of -170 is a step of +20
        // and continues at 190.
        const double d = std::remainder (in (i) -out[(size_t) i - 1], 360.0);
        double b = out[(size_t) i - 1] + d;
        // A step near half a turn could go either way, so the side nearer 0 is taken: from 100 to
        // -100 the short step is +160 to 260, but -100 is closer to 0 and wins.
        if (std::abs (d) > 150.0)
        {
            const double b2 = b > 0.0 ? b - 360.0 : b + 360.0;
            if (std::abs (b2) < std::abs (b))
                b = b2;
        }
        // In the fading range, a band close to 0 after a large step is taken as it is, rather than
        // being carried on a turn away.
        if (std::abs (d) > 90.0 && std::abs (in (i)) < 25.0 && std::abs (b - in (i)) > 180.0 && frequencyOf (i) >= cutHz)
            b = in (i);
        out[(size_t) i] = b;
    }

    // The whole turn that keeps the curve nearest 0 without moving its start past half a turn.
    const auto [lowest, highest] = std::minmax_element (out.begin(), out.end());
    const double g = std::floor ((*highest + *lowest) / 2.0 / 360.0);
    double chosen = 0.0, score = 0.0;
    for (double v : out)
        score = std::max (score, std::abs (v));
    double tie = std::abs (out[0]);
    // Counted steps: near 1e17 a double no longer changes by adding 1.
    for (int step = -2; step <= 3; ++step)
    {
        const double k = g + step;
        const double start = std::abs (out[0] - 360.0 * k);
        // The start must stay within half a turn of 0. A curve rising from 190 to 300 is moved
        // down one turn to -170 to -60, which lowers its peak from 300 to 170.
        if (start > 180.000000001)
            continue;
        double s = 0.0;
        for (double v : out)
            s = std::max (s, std::abs (v - 360.0 * k));
        // The smallest peak wins; on equal peaks, the turn whose start lies nearer 0. The
        // tolerance keeps rounding noise from deciding.
        if (s < score - 1.0e-9 || (std::abs (s - score) <= 1.0e-9 && start < tie - 1.0e-9))
        {
            chosen = k;
            score = s;
            tie = start;
        }
    }
    for (double& v : out)
        v -= 360.0 * chosen;

    if (!(limitHz > 0.0) || n < 2)
        return out;

    int first = -1;
    for (int i = 0; i < n; ++i)
        if (frequencyOf (i) >= cutHz)
        {
            first = i;
            break;
        }
    // With no band at or above the cut, or none below it, there is no value to fade from.
    if (first <= 0)
        return out;

    const double held = out[(size_t) first - 1];
    const double turns = std::round (held / 360.0);
    int runStart = first;
    // The held value sits near a whole turn other than 0, such as 350. Fading it only above the
    // cut would squeeze a full turn into a few bands, so the fade starts earlier, at the first of
    // the bands that already lie within 30 degrees of that turn.
    if (turns != 0.0 && std::abs (held - 360.0 * turns) < 30.0)
    {
        int j = first;
        // Stopping at j = 1 keeps out[j - 2] in range and leaves a band before runStart for the
        // fade to begin at.
        while (j > 1 && std::abs (out[(size_t) j - 2] - 360.0 * turns) < 30.0)
            --j;
        runStart = j;
    }
    const bool logarithmic = runStart < first;
    const double fadeFrom = logarithmic ? frequencyOf (runStart - 1) : cutHz;
    for (int j = runStart; j < n; ++j)
    {
        const double f = frequencyOf (j);
        double x = logarithmic ? std::log (f / fadeFrom) / std::log (limitHz / fadeFrom) : (f - cutHz) / std::max (limitHz / 3.0, 1.0e-9);
        x = std::clamp (finiteOrZero (x), 0.0, 1.0);
        // A smooth step from held down to 0 at the limit. With held 90 and a limit of 3000 Hz,
        // 2500 Hz gives x = 0.5 and 45 degrees; from 3000 Hz on it is 0.
        out[(size_t) j] = (1.0 - (3.0 - 2.0 * x) * x * x) * held;
    }
    return out;
}

std::vector<double> unwrapDisplayCurve (const std::vector<double>& shown)
{
    const auto count = shown.size();
    std::vector<double> p (count, 0.0);
    if (count == 0)
        return p;
    p[0] = std::remainder (finiteOrZero (shown[0]), 360.0);
    // Compares with the already unwrapped neighbour, so the curve is continuous even where easing
    // left values on different turns.
    for (size_t j = 1; j < count; ++j)
        p[j] = p[j - 1] + std::remainder (finiteOrZero (shown[j]) - p[j - 1], 360.0);

    // Every step is at most half a turn, so the range (and the loop below) is bounded by the count.
    const auto [lowest, highest] = std::minmax_element (p.begin(), p.end());
    const double n = (double) count;
    double bestTurn = 0.0, bestCost = 0.0;
    bool first = true;
    const double firstTurn = std::floor (*lowest / 360.0) - 1.0;
    const auto turns = (int) std::min (std::ceil (*highest / 360.0) + 1.0 - firstTurn, (double) count + 4.0);
    for (int step = 0; step <= turns; ++step)
    {
        const double t = firstTurn + step;
        // The cost is the summed distance from 0 in degrees. The end adds only 0.25 per point for
        // each turn it lies off, so it decides near ties alone; if the costs are still equal, the
        // lower turn stays.
        double cost = n * 0.25 * std::abs (p.back() - 360.0 * t) / 360.0;
        for (double v : p)
            cost += std::abs (v - 360.0 * t);
        if (first || cost < bestCost - 1.0e-9)
        {
            bestTurn = t;
            bestCost = cost;
            first = false;
        }
    }
    for (double& v : p)
        v -= 360.0 * bestTurn;
    return p;
}

// Folds a phase into -165 to 165 without a jump, repeating every 720 degrees: 90 stays 90 and 270
// comes back down to 90. Within 30 degrees of a turning point a parabola rounds the corner; it
// meets the straight side at 150, and 180 itself gives 165.
double foldPhase (double v) noexcept
{
    double a = std::fmod (v + 180.0, 720.0);
    if (a < 0.0)
        a += 720.0;
    const double d = std::abs (a - 360.0);
    if (d < 30.0)
        return 165.0 - d * d / 60.0;
    const double m = std::min (720.0 - a, a);
    if (m < 30.0)
        return m * m / 60.0 - 165.0;
    return a <= 360.0 ? a - 180.0 : 540.0 - a;
}

template <typename T>
bool easeShownValues (std::vector<T>& shown, juce::String& shownKey, double& shownTime, const std::vector<T>& target,
                      const juce::String& key, double now, bool wrap)
{
    // Another curve or point count, or a time of -1, leaves nothing to ease from, so the target is
    // taken at once.
    if (key != shownKey || shown.size() != target.size() || shownTime == -1.0)
    {
        shown = target;
        for (auto& v : shown)
            v = (T) finiteOrZero ((double) v);
        shownKey = key;
        // The time has three meanings: -1 asks for a jump, -2 means at rest, and other values are
        // the time of the last moving step.
        shownTime = -2.0;
        return false;
    }
    // After a rest the stored time says nothing about the frame rate, so one 60 Hz frame is
    // assumed. Long gaps count as 0.1 s at most.
    const double dt = shownTime < 0.0 ? 1.0 / 60.0 : std::clamp (now - shownTime, 0.0, 0.1);
    // A time constant of 65 ms: a frame of 1/60 s gives a = 0.77 and closes about 23 % of the
    // distance, whatever the frame rate.
    const double a = std::exp (-dt / 0.065);
    bool moving = false;
    for (size_t i = 0; i < shown.size(); ++i)
    {
        const double goal = finiteOrZero ((double) target[i]);
        double current = finiteOrZero ((double) shown[i]);
        // Goes the short way round: from 170 to -170 is +20, not -340.
        const double d = std::remainder (goal - current, 360.0);
        if (std::abs (d) < 0.15)
            current = goal;
        else
        {
            current += d * (1.0 - a);
            moving = true;
        }
        // Without wrap a value may leave the range of -180 to 180 while it moves; the caller
        // unwraps it after easing.
        shown[i] = (T) (wrap ? std::remainder (current, 360.0) : current);
    }
    shownTime = moving ? now : -2.0;
    return moving;
}

// The template body is in this source file, so other files can link only the types instantiated
// here; a new element type needs its own line.
template bool easeShownValues<float> (std::vector<float>&, juce::String&, double&, const std::vector<float>&, const juce::String&, double,
                                      bool);
template bool easeShownValues<double> (std::vector<double>&, juce::String&, double&, const std::vector<double>&, const juce::String&,
                                       double, bool);

PhaseScale phaseScaleTarget (bool hasPaintedCurve, const std::vector<float>& bandPhases, double limitHz, double extraShiftSamples,
                             double sampleRate)
{
    PhaseScale target;
    // A painted curve uses the default range, so only the bare bands can widen the scale.
    if (hasPaintedCurve || bandPhases.empty())
        return target;
    const auto source = unwrapBandPhases (bandPhases, limitHz);
    const double n = (double) source.size();
    double highest = -1.0e300, lowest = 1.0e300;
    for (size_t i = 0; i < source.size(); ++i)
    {
        const double f = axisFrequency ((i + 0.5) / n);
        // An extra delay tilts the phase in proportion to frequency: 12 samples at 48000 turn 1000
        // Hz by -90 degrees.
        const double tilt = sampleRate > 0.0 ? -360.0 * f * extraShiftSamples / sampleRate : 0.0;
        const double v = source[i] + tilt;
        highest = std::max (highest, v);
        lowest = std::min (lowest, v);
    }
    // Leaves 8 % of headroom and goes to the next multiple of 90: a peak of 200 becomes 216 and
    // then 270. The default range is only widened, never narrowed.
    const double top = std::ceil (highest * 1.08 / 90.0) * 90.0;
    const double bottom = std::floor (lowest * 1.08 / 90.0) * 90.0;
    // A non-finite tilt (a broken rate or shift) keeps the plain range.
    if (std::isfinite (top) && top > 180.0)
        target.top = (float) top;
    if (std::isfinite (bottom) && bottom < -180.0)
        target.bottom = (float) bottom;
    return target;
}

bool easePhaseScale (PhaseScale& shown, double& shownTime, const PhaseScale& target, double now)
{
    // A first call or a broken scale has no usable start, so the target is shown directly.
    if (shownTime < 0.0 || !std::isfinite (shown.top) || !std::isfinite (shown.bottom))
        shown = target;
    else
    {
        // Unlike easeShownValues, this stores the time on every call, so the first step after a
        // pause counts as 0.1 s and closes about 76 % of the distance.
        const double dt = std::min (now - shownTime, 0.1);
        const double a = std::exp (-std::max (dt, 0.0) / 0.07);
        const auto step = [a] (float& value, float goal)
        {
            value += (float) ((goal - value) * (1.0 - a));
            // Snaps within half a degree; an exponential approach would otherwise keep the row
            // repainting long after the motion is invisible.
            if (std::abs (goal - value) < 0.5f)
                value = goal;
        };
        step (shown.top, target.top);
        step (shown.bottom, target.bottom);
    }
    shownTime = now;
    return std::abs (shown.top - target.top) > 0.01f || std::abs (shown.bottom - target.bottom) > 0.01f;
}

std::vector<DegreeLabel> degreeLabels (double top, double bottom, int plotHeight)
{
    const double span = top - bottom;
    std::vector<DegreeLabel> placed;
    if (!(span > 0.0) || !std::isfinite (span))
        return placed;
    const auto nearest = [] (double v) { return std::round (v); };
    // The order is the priority: 0 first, then the two ends, then the halves, so on a low plot the
    // halves are the first to go.
    const double candidates[] = { 0.0, nearest (top), nearest (bottom), nearest (nearest (top) * 0.5), nearest (nearest (bottom) * 0.5) };
    for (double value : candidates)
    {
        const int yl = (int) (plotHeight * (top - value) / span + 8.0);
        // Keeps the box inside the plot. At height 100 with a range of 180 to -180, the value 0
        // gives yl = 58 and a box top of 50.
        const int boxTop = yl < 16 ? 8 : std::min (plotHeight - 8, yl - 8);
        // Boxes closer than 13 px would overlap; this also drops a value that occurs twice.
        const bool crowded =
            std::any_of (placed.begin(), placed.end(), [boxTop] (const DegreeLabel& l) { return std::abs (l.boxTop - boxTop) < 13; });
        if (!crowded)
            placed.push_back ({ (int) value, boxTop });
    }
    return placed;
}

juce::String degreeLabelText (int value)
{
    // Only the plus sign is added here, because String writes the minus itself; 0 stays without a
    // sign.
    return (value > 0 ? "+" : "") + juce::String (value) + translate ("°");
}

double curveChecksum (const PhaseCurve& curve) noexcept
{
    double sum = 0.0;
    // The weight depends on the position, so a change of order shows: phases 1, 2 sum to 5, and 2,
    // 1 to 4. An empty curve gives 0.
    for (size_t i = 0; i < curve.phase.size(); ++i)
        sum += (double) ((i % 97) + 1) * curve.phase[i];
    return sum;
}

std::shared_ptr<const PhaseCurve> sharePhaseCurve (const PhaseCurve& curve)
{
    // Makes its own copy, so the result stays valid after the source curve changes or goes away.
    return std::make_shared<const PhaseCurve> (curve);
}

} // namespace kvn
