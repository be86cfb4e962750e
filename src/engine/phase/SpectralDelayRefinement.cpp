/*
 * Looks for a small extra time shift that flattens the phase left in an object's cross
 * measurement, and stores the shift with the turned measurement and its refitted curve. Candidates
 * are copied under the main lock, searched on several threads without it, then written back under
 * the lock to records that still hold the searched measurement. Objects sharing a measurement
 * share one search. A record's spectralDelayBasis names the measurement its decision belongs to,
 * so a later run passes over it. Decisions are also cached by measurement key; a cached shift
 * needs a refit but no search.
 */
#include "engine/phase/PhaseStageSteps.h"

#include "dsp/PhaseCurveMeasurement.h"
#include "engine/core/SpareThreads.h"
#include "shell/Log.h"

#include <cmath>
#include <complex>
#include <map>
#include <numbers>

namespace kvn::phase
{

namespace
{
/** Rotation and level figures of a curve over a measurement. */
struct Figures
{
    // Mean absolute phase in degrees over 20 Hz to 16 kHz, weighted by cross-spectrum magnitude.
    double typical = 0.0;
    // Unweighted peak over the same range, so a single faint bin can set it.
    double largest = 0.0;
    // Level in dB of the corrected sum against the two powers added: 15-500 Hz here, 15 Hz to 16
    // kHz in the next field. Two equal signals in full agreement give about +3 dB.
    double low = 0.0;
    double all = 0.0;
};

Figures figuresOf (const PhaseCurve& curve, const PhaseMeasure& m, double rate)
{
    Figures f;
    double weight = 0.0, weighted = 0.0;
    double lowSum = 0.0, lowBase = 0.0, allSum = 0.0, allBase = 0.0;
    for (int k = 1; k <= 4095 && k < (int) m.cross.size(); ++k)
    {
        const double hz = k * rate / PhaseMeasure::fftSize;
        // Without a valid curve, or past its last bin, the phase counts as zero, so the levels
        // then describe the uncorrected sum.
        const double phi = curve.valid && (int) curve.phase.size() > k ? curve.phase[(size_t) k] : 0.0;
        const auto s = m.cross[(size_t) k];
        if (hz >= 20.0 && hz <= 16000.0)
        {
            weight += std::abs (s);
            weighted += std::abs (s) * std::abs (phi);
            f.largest = std::max (f.largest, std::abs (phi) * radToDeg);
        }
        if (hz >= 15.0 && hz <= 16000.0)
        {
            const double base = m.autoFirst[(size_t) k] + m.autoSecond[(size_t) k];
            // The power of a sum is both powers plus twice the real part of their cross spectrum;
            // turning that by -phi applies the curve's correction first.
            const double sum = base + 2.0 * (s * std::polar (1.0, -phi)).real();
            allSum += sum;
            allBase += base;
            if (hz <= 500.0)
            {
                lowSum += sum;
                lowBase += base;
            }
        }
    }
    f.typical = weight > 0.0 ? weighted / weight * radToDeg : 0.0;
    // The 1e-30 floor keeps the logarithm finite when the sum cancels completely; a range without
    // power reads 0 dB.
    auto level = [] (double sum, double base) { return base > 0.0 ? 10.0 * std::log10 (std::max (1e-30, sum) / base) : 0.0; };
    f.low = level (lowSum, lowBase);
    f.all = level (allSum, allBase);
    return f;
}

// Delays a measurement in the frequency domain, which allows half-sample steps without touching
// audio. At a quarter of the sample rate a shift of 0.5 turns the phase by -45 degrees. The source
// is shared, so a copy is turned; the auto powers stay as they are because a delay does not change
// them.
std::shared_ptr<const PhaseMeasure> shiftedMeasure (const PhaseMeasure& m, double shift)
{
    auto copy = std::make_shared<PhaseMeasure> (m);
    auto rotate = [shift] (std::vector<std::complex<double>>& spectrum)
    {
        for (size_t k = 0; k < spectrum.size(); ++k)
            spectrum[k] *= std::polar (1.0, -2.0 * std::numbers::pi * (double) k * shift / PhaseMeasure::fftSize);
    };
    rotate (copy->cross);
    rotate (copy->blockCross);
    rotate (copy->blockPhasors);
    rotate (copy->halfCross[0]);
    rotate (copy->halfCross[1]);
    return copy;
}

/** One distinct measurement searched in this run. */
struct Entry
{
    // Owning the measurement keeps its address valid and unique as a map key while the main lock
    // is released.
    std::shared_ptr<const PhaseMeasure> source;
    double rate = 48000.0;
    juce::String objectName;
    juce::String trackName;
    // 0 when the measurement was not found in the cache; such a decision is not cached.
    std::uint64_t cacheKey = 0;
    bool fromCache = false;

    // In samples, in steps of 0.5; 0 means the measurement stays as it is.
    double shift = 0.0;
    int tried = 0;
    Figures before;
    Figures best;
    std::shared_ptr<const PhaseMeasure> measure;
    PhaseCurve curve;
};

bool eligible (const SourceRecord& o)
{
    return hasCrossMeasurement (o.spectralKey0) && o.measure0 != nullptr && o.measure0->frames > 3;
}

/** The search of one entry; pure on its copies. */
void search (Entry& e, const PhaseCurve& ownCurve)
{
    const auto& m = *e.source;
    if (!e.fromCache && e.rate > 0.0)
    {
        const auto curve0 = measurePhaseCurve (m, e.rate);
        e.before = figuresOf (curve0, m, e.rate);
        e.best = e.before;
        // Below 20 degrees no candidate could reach the drop demanded further down, so the fits
        // are saved.
        if (curve0.valid && e.before.typical >= 20.0)
        {
            // Number of half-sample steps within 0.3 ms: at 48 kHz 14.4 samples give 28 steps, so
            // 56 candidates from -14 to +14 samples.
            const int steps = (int) std::floor (2.0 * (e.rate * 0.0003));
            double bestShift = 0.0;
            for (int i = -steps; i <= steps; ++i)
            {
                if (i == 0)
                    continue;
                const double s = i * 0.5;
                const auto shifted = shiftedMeasure (m, s);
                const auto f = figuresOf (measurePhaseCurve (*shifted, e.rate), *shifted, e.rate);
                ++e.tried;
                // A flatter phase must not be paid for elsewhere: a candidate is out if the low
                // sum loses over 0.01 dB, the whole sum over 0.02 dB, or the largest rotation
                // grows.
                if (f.low < e.before.low - 0.01 || f.all < e.before.all - 0.02 || f.largest > e.before.largest + 1e-9)
                    continue;
                // On a tie the smaller shift wins. As bestShift starts at 0, a candidate that
                // merely equals the unshifted figure is not taken, and of -3 and +3 the first
                // tried, -3, stays.
                if (f.typical < e.best.typical - 1e-9
                    || (std::abs (f.typical - e.best.typical) <= 1e-9 && std::abs (s) < std::abs (bestShift)))
                {
                    e.best = f;
                    bestShift = s;
                }
            }
            const double drop = e.before.typical - e.best.typical;
            // The drop must be both 20 degrees and 30 percent: from 50 degrees it takes 20, from
            // 100 degrees 30.
            if (bestShift != 0.0 && drop >= 20.0 && drop >= 0.3 * e.before.typical)
                e.shift = bestShift;
        }
        // The best candidate was not good enough, so its figures must not remain beside a shift of
        // 0.
        if (e.shift == 0.0)
            e.best = e.before;
    }
    // Reached by cached shifts too: the cache holds just the number, so measurement and curve are
    // formed again here.
    if (e.shift != 0.0)
    {
        e.measure = shiftedMeasure (m, e.shift);
        e.curve = measurePhaseCurve (*e.measure, e.rate);
    }
    else
    {
        e.measure = e.source;
        e.curve = ownCurve;
    }
}

juce::String entryLine (const Entry& e)
{
    auto line = leadIn ("   ж: уточнение задержки по спектру '") + e.objectName + "' (" + e.trackName + ", " + juce::String (e.tried)
                + " neighbours +-0.3 ms): ";
    if (e.shift != 0.0)
        return line + "TAKEN " + fixed (e.shift, 1) + " smp (" + fixed (e.rate > 0.0 ? e.shift * 1000.0 / e.rate : 0.0, 3)
               + " ms), rotation typ " + general (e.before.typical) + " -> " + general (e.best.typical) + " deg, max "
               + general (e.before.largest) + " -> " + general (e.best.largest) + " deg, sum 15-500 Hz "
               + fixed (e.best.low - e.before.low, 3) + " dB, all " + fixed (e.best.all - e.before.all, 3) + " dB";
    return line + "kept (typ " + general (e.before.typical) + " deg, max " + general (e.before.largest)
           + " deg; no neighbour needs clearly less)";
}

void writeBack (SourceRecord& o, const Entry& e)
{
    o.spectralDelayAdd = e.shift;
    if (e.shift != 0.0)
    {
        o.measure0 = e.measure;
        o.curve0 = e.curve;
        o.curve0Alt = e.curve;
        o.ownCorrection0 = e.curve.valid;
        o.correctionAmount0 = -1.0;
    }
    // Must follow the replacement of measure0: the basis has to name the turned measurement, or
    // the next run would search that one and shift it again.
    o.spectralDelayBasis = o.measure0;
}
} // namespace

void refineSpectralDelays (AlignmentEngine& engine)
{
    std::map<const PhaseMeasure*, Entry> entries;
    std::vector<const PhaseMeasure*> order;
    std::vector<std::pair<Entry*, PhaseCurve>> toSearch;
    {
        const juce::ScopedLock lock (engine.mainLock);
        // Decisions that some record already carries, by measurement. A record that has come to
        // share such a measurement takes over the shift without a search.
        std::map<const PhaseMeasure*, double> decided;
        for (const auto& [region, o] : engine.objects)
            if (o.spectralDelayBasis != nullptr && o.spectralDelayBasis == o.measure0)
                decided[o.measure0.get()] = o.spectralDelayAdd;

        for (auto& [region, o] : engine.objects)
        {
            if (o.audioSource == nullptr || o.settingsApplied)
                continue;
            if (!eligible (o))
            {
                // Without a usable measurement an earlier decision is void and must not outlive
                // it.
                o.spectralDelayAdd = 0.0;
                o.spectralDelayBasis = nullptr;
                continue;
            }
            if (o.measure0 == o.spectralDelayBasis)
                continue;
            if (const auto d = decided.find (o.measure0.get()); d != decided.end())
            {
                o.spectralDelayAdd = d->second;
                o.spectralDelayBasis = o.measure0;
                continue;
            }
            // Another object has queued this measurement; the write-back below reaches both.
            if (entries.count (o.measure0.get()) != 0)
                continue;

            Entry e;
            e.source = o.measure0;
            e.rate = o.sampleRate;
            e.objectName = o.name;
            const auto t = engine.tracks.find (o.track);
            e.trackName = t != engine.tracks.end() ? t->second.name : juce::String();
            {
                const juce::ScopedLock cacheLock (engine.pairCacheLock);
                // The cache is keyed by content, so the key is found by comparing pointers.
                for (const auto& [key, measure] : engine.phaseMeasureCache)
                    if (measure == o.measure0)
                    {
                        e.cacheKey = key;
                        break;
                    }
                if (e.cacheKey != 0)
                    if (const auto c = engine.spectralDelayCache.find (e.cacheKey); c != engine.spectralDelayCache.end())
                    {
                        e.fromCache = true;
                        e.shift = c->second;
                    }
            }
            order.push_back (o.measure0.get());
            // Map nodes do not move on later inserts, so the pointer handed to the search stays
            // good.
            auto& stored = entries.emplace (o.measure0.get(), std::move (e)).first->second;
            toSearch.push_back ({ &stored, o.curve0 });
        }
    }
    if (entries.empty())
        return;

    // Up to 58 curve fits per measurement: done on the shared, immutable
    // measurement without the lock, so the window and the renderer go on.
    // Each search writes only its own entry, so they run side by side and
    // the results do not depend on which thread ran which.
    runOnSpareThreads (toSearch.size(), [&toSearch] (std::size_t i) { search (*toSearch[i].first, toSearch[i].second); });

    std::vector<juce::String> lines;
    int taken = 0;
    {
        const juce::ScopedLock lock (engine.mainLock);
        {
            const juce::ScopedLock cacheLock (engine.pairCacheLock);
            for (const auto* key : order)
            {
                const auto& e = entries.at (key);
                // A shift of 0 is stored as well, which spares a repeated search that would again
                // find nothing.
                if (e.cacheKey != 0 && !e.fromCache)
                    engine.spectralDelayCache[e.cacheKey] = e.shift;
            }
        }
        for (auto& [region, o] : engine.objects)
        {
            // Checked afresh because objects may have changed or been settled while the lock was
            // free.
            if (o.audioSource == nullptr || o.settingsApplied || !eligible (o) || o.measure0 == o.spectralDelayBasis)
                continue;
            if (const auto e = entries.find (o.measure0.get()); e != entries.end() && e->second.source == o.measure0)
                writeBack (o, e->second);
        }
    }
    // Follows the order of discovery; the map itself is sorted by address, which would shuffle the
    // log between runs.
    for (const auto* key : order)
    {
        const auto& e = entries.at (key);
        lines.push_back (entryLine (e));
        taken += e.shift != 0.0 ? 1 : 0;
    }
    for (const auto& line : lines)
        logLine (line);
    logLine (leadIn ("   ж: проверено ") + juce::String ((int) entries.size()) + " measurement(s), delay refined in "
             + juce::String (taken));
}

} // namespace kvn::phase
