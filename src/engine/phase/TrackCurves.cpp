/*
 * Gives objects of one track with the same channel count, delay and polarity a common phase curve,
 * fitted to the sum of their measurements. If the sum yields no valid curve but single objects do,
 * those keep their own and others from the same file borrow it. The same code serves the cross and
 * the L/R pass through a table of member pointers. Groups are copied under the main lock, fitted
 * without it and written back if their members are unchanged. A key over the group's measurements,
 * stored in its records, lets an unchanged group be skipped next time.
 */
#include "engine/phase/PhaseStageSteps.h"

#include "dsp/PhaseCurveMeasurement.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace kvn::phase
{

namespace
{
/** The fields of one pass ("cross" or "L/R") of the record. */
struct PassFields
{
    const char* word;
    // The input of the fits. It is read here and not overwritten, so a group can be formed again
    // from the original measurements.
    std::shared_ptr<const PhaseMeasure> SourceRecord::*ownMeasure;
    PhaseCurve SourceRecord::*curve;
    PhaseCurve SourceRecord::*secondCurve;
    // The measurement the stored curve was fitted to: the merged one or the object's own.
    std::shared_ptr<const PhaseMeasure> SourceRecord::*curveMeasure;
    bool SourceRecord::*valid;
    // Key of the measurement set the record's curve was last formed from.
    std::uint64_t SourceRecord::*setKey;
    const SourceRecord* SourceRecord::*sharedFrom;
    bool lr;
};

// GroupJob keeps pointers into this table, which holds good because it lives as long as the
// program.
const PassFields passes[] = {
    { "cross", &SourceRecord::measure0AsMeasured, &SourceRecord::curve0, &SourceRecord::curve0Alt, &SourceRecord::measure0,
      &SourceRecord::ownCorrection0, &SourceRecord::borrowBlock0, &SourceRecord::donor0, false },
    { "L/R", &SourceRecord::measure1AsMeasured, &SourceRecord::curve1, &SourceRecord::curve1Alt, &SourceRecord::measure1,
      &SourceRecord::ownCorrection1, &SourceRecord::borrowBlock1, &SourceRecord::donor1, true },
};

bool takesPart (const PassFields& pass, const SourceRecord& o)
{
    if (o.audioSource == nullptr || o.settingsApplied)
        return false;
    // The L/R pass needs two channels besides its measurement.
    return pass.lr ? (hasLrMeasurement (o.spectralKey1) && o.channels == 2) : hasCrossMeasurement (o.spectralKey0);
}

using GroupKey = std::tuple<ara::ARARegionSequence*, std::int32_t, std::int64_t, std::int32_t>;

// Measurements may be added up only if they were taken under the same alignment, so delay and sign
// are part of the key.
GroupKey groupKeyOf (const PassFields& pass, const SourceRecord& o)
{
    // A cross object without a delay of its own groups with those of delay 0 and positive
    // polarity.
    double delay = 0.0;
    std::int32_t sign = 1;
    if (pass.lr)
    {
        delay = o.lrResult.lag;
        sign = o.lrResult.polarity < 0 ? -1 : 1;
    }
    else if (o.hasObjectDelay)
    {
        delay = o.objectDelay;
        sign = o.objectPolarity < 0 ? -1 : 1;
    }
    // Rounding to thousandths makes nearly equal delays compare equal: 12.3461 and 12.3464 both
    // become 12346.
    return { o.track, o.channels, (std::int64_t) std::llrint (delay * 1000.0), sign };
}

/** One group whose curves are to be formed again, copied out of the model. */
struct GroupJob
{
    const PassFields* pass = nullptr;
    juce::String trackName;
    /** Members in the stage's object order, with the own measurement each had. */
    std::vector<std::pair<ara::ARAPlaybackRegion*, std::shared_ptr<const PhaseMeasure>>> members;
    std::vector<std::int64_t> lengths;
    std::vector<juce::String> files;
    // Distinct usable measurements in member order; the curves in own stand at the same indices.
    std::vector<std::shared_ptr<const PhaseMeasure>> list;
    std::uint64_t setKey = 0;
    double rate = 48000.0;

    // Formed outside the lock.
    std::shared_ptr<const PhaseMeasure> merged;
    PhaseCurve common;
    std::vector<PhaseCurve> own;
    int validOwn = 0;
};

bool usable (const std::shared_ptr<const PhaseMeasure>& m)
{
    return m != nullptr && m->frames > 3;
}

// Adds the spectra bin by bin without levelling them, so a measurement with more energy weighs
// more. The list must not be empty, as its first element is the starting copy.
std::shared_ptr<const PhaseMeasure> mergeMeasures (const std::vector<std::shared_ptr<const PhaseMeasure>>& list)
{
    auto merged = std::make_shared<PhaseMeasure> (*list.front());
    auto addAll = [] (auto& into, const auto& from)
    {
        // Bins beyond the shorter of the two arrays are left alone.
        for (size_t k = 0; k < into.size() && k < from.size(); ++k)
            into[k] += from[k];
    };
    for (size_t i = 1; i < list.size(); ++i)
    {
        const auto& m = *list[i];
        addAll (merged->cross, m.cross);
        addAll (merged->autoFirst, m.autoFirst);
        addAll (merged->autoSecond, m.autoSecond);
        addAll (merged->blockPhasors, m.blockPhasors);
        for (size_t h = 0; h < 2; ++h)
        {
            addAll (merged->halfCross[h], m.halfCross[h]);
            addAll (merged->halfAutoFirst[h], m.halfAutoFirst[h]);
            addAll (merged->halfAutoSecond[h], m.halfAutoSecond[h]);
            merged->halfFrames[h] += m.halfFrames[h];
        }
        merged->frames += m.frames;
        merged->blocks += m.blocks;
    }
    return merged;
}

// Needs the main lock throughout, since the groups point straight at the engine's records. The
// jobs returned hold copies and shared pointers, apart from the region pointers, which serve as
// look-up keys.
std::vector<GroupJob> collectGroups (AlignmentEngine& engine)
{
    std::vector<GroupJob> jobs;
    for (const auto& pass : passes)
    {
        std::map<GroupKey, std::vector<std::pair<ara::ARAPlaybackRegion*, const SourceRecord*>>> groups;
        for (const auto& [region, o] : engine.objects)
            if (takesPart (pass, o))
                groups[groupKeyOf (pass, o)].push_back ({ region, &o });

        for (auto& [key, members] : groups)
        {
            // A fixed order matters because the key below depends on it: the same set in another
            // order would look changed and be fitted again.
            std::sort (members.begin(), members.end(),
                       [] (const auto& a, const auto& b) { return objectOrderLess (*a.second, *b.second); });
            GroupJob job;
            job.pass = &pass;
            std::set<const PhaseMeasure*> seen;
            std::uint64_t setKey = 0x14650fb0739d0383ull;
            double rate = 48000.0;
            for (const auto& [region, o] : members)
            {
                const auto& m = o->*pass.ownMeasure;
                job.members.push_back ({ region, m });
                job.lengths.push_back (o->length);
                job.files.push_back (o->sourceId);
                // Objects that share one measurement add it once. Three objects with measurements
                // A, A and B give a list of two, so A does not count double.
                if (usable (m) && seen.insert (m.get()).second)
                {
                    job.list.push_back (m);
                    // Folds in the measurement's address, so a replaced measurement changes the
                    // key even if its content is equal.
                    setKey = (setKey ^ (std::uint64_t) (std::uintptr_t) m.get()) * 0x100000001b3ull;
                    rate = o->sampleRate;
                }
            }
            // With fewer than two distinct measurements there is nothing to combine, and the
            // records are left untouched.
            if (job.list.size() < 2)
                continue;
            // One member with another key, such as an object that has just joined, is enough to
            // form the whole group again.
            const bool unchanged =
                std::all_of (members.begin(), members.end(), [&] (const auto& m) { return m.second->*pass.setKey == setKey; });
            if (unchanged)
                continue;
            job.setKey = setKey;
            job.rate = rate;
            const auto t = engine.tracks.find (std::get<0> (key));
            job.trackName = t != engine.tracks.end() ? t->second.name : juce::String();
            jobs.push_back (std::move (job));
        }
    }
    return jobs;
}

// Works on the job alone, so it runs without the lock. The own curves are fitted even when the
// common one is valid; their count goes into the choice made on write-back.
void formGroup (GroupJob& job)
{
    job.merged = mergeMeasures (job.list);
    job.common = measurePhaseCurve (*job.merged, job.rate);
    for (const auto& m : job.list)
    {
        job.own.push_back (measurePhaseCurve (*m, job.rate));
        job.validOwn += job.own.back().valid ? 1 : 0;
    }
}

/** Writes a formed group back when its members still hold the measurements it
    was formed from; returns its log line (empty when it was left). */
juce::String writeGroup (AlignmentEngine& engine, const GroupJob& job)
{
    const auto& pass = *job.pass;
    // All members are checked before the first write, so a group is either written whole or not at
    // all.
    std::vector<SourceRecord*> records;
    for (const auto& [region, measure] : job.members)
    {
        const auto it = engine.objects.find (region);
        // A missing region, a new measurement or a member that no longer takes part voids the fit.
        if (it == engine.objects.end() || it->second.*pass.ownMeasure != measure || !takesPart (pass, it->second))
            return {};
        records.push_back (&it->second);
    }

    auto reset = [&] (SourceRecord& o)
    {
        // Stamped in both outcomes, so that a group without a common curve is not fitted again on
        // each run either.
        o.*pass.setKey = job.setKey;
        o.*pass.sharedFrom = nullptr;
        o.correctionAmount0 = -1.0;
    };

    const auto counts = juce::String (" (") + pass.word + ", " + juce::String ((int) job.list.size()) + " measured";
    // The common result is used when it is valid, or when no member has anything better. With an
    // invalid common curve and 2 valid ones among 5 measurements the code goes on below; with 0
    // valid ones all members get the invalid curve and hence no correction.
    if (job.validOwn == 0 || job.common.valid)
    {
        for (auto* o : records)
        {
            o->*pass.curve = job.common;
            o->*pass.secondCurve = job.common;
            o->*pass.curveMeasure = job.merged;
            o->*pass.valid = job.common.valid;
            reset (*o);
        }
        const auto tail = job.common.valid
                              ? "coherence " + fixed (job.common.meanCoherence, 2) + ", limit " + general (job.common.coherentLimitHz)
                                    + " Hz, max " + general (job.common.maxPhase * radToDeg) + " deg at " + general (job.common.maxPhaseHz)
                                    + " Hz"
                              : juce::String ("no correction (nothing coherent to gain)");
        return leadIn ("   спектр: одна кривая на дорожку '") + job.trackName + "'" + counts + " of " + juce::String ((int) records.size())
               + " objects): " + tail;
    }

    // For each file, the index of its longest object with a valid curve. The comparison is strict,
    // so of equal lengths the earlier one stays.
    std::map<std::string, size_t> representative;
    for (size_t i = 0; i < records.size(); ++i)
    {
        auto& o = *records[i];
        const auto& measure = job.members[i].second;
        const auto at = std::find (job.list.begin(), job.list.end(), measure);
        reset (o);
        // The object has no usable measurement; it may still receive a curve from its file in the
        // next loop.
        if (at == job.list.end())
        {
            o.*pass.valid = false;
            continue;
        }
        const auto& curve = job.own[(size_t) (at - job.list.begin())];
        o.*pass.curve = curve;
        o.*pass.secondCurve = curve;
        o.*pass.curveMeasure = measure;
        o.*pass.valid = curve.valid;
        if (curve.valid)
        {
            auto [r, inserted] = representative.try_emplace (job.files[i].toStdString(), i);
            if (!inserted && job.lengths[i] > job.lengths[r->second])
                r->second = i;
        }
    }
    // A separate loop, because an object's representative may come later in the order and must be
    // settled first. Representatives are valid and therefore skipped, so nothing is copied from a
    // record changed here.
    for (size_t i = 0; i < records.size(); ++i)
    {
        const auto r = representative.find (job.files[i].toStdString());
        if (r == representative.end() || r->second == i || records[i]->*pass.valid)
            continue;
        const auto& from = *records[r->second];
        // The valid flag stays false on a borrowed curve.
        records[i]->*pass.curve = from.*pass.curve;
        records[i]->*pass.secondCurve = from.*pass.secondCurve;
        records[i]->*pass.curveMeasure = from.*pass.curveMeasure;
    }
    return leadIn ("   спектр: общая кривая дорожки '") + job.trackName + "'" + counts + ") has nothing coherent, but "
           + juce::String (job.validOwn) + " object(s) have a valid curve of their own -> each keeps its own (per file)";
}
} // namespace

void formTrackCurves (AlignmentEngine& engine)
{
    std::vector<GroupJob> jobs;
    {
        const juce::ScopedLock lock (engine.mainLock);
        jobs = collectGroups (engine);
    }
    if (jobs.empty())
        return;

    // The fits work on the shared, immutable measurements outside the lock;
    // a group whose members changed meanwhile is left for the next run.
    for (auto& job : jobs)
        formGroup (job);

    // Gathered under the lock and logged after it, so that writing the log does not hold up others
    // waiting for the model.
    std::vector<juce::String> lines;
    {
        const juce::ScopedLock lock (engine.mainLock);
        for (const auto& job : jobs)
            if (auto line = writeGroup (engine, job); line.isNotEmpty())
                lines.push_back (line);
    }
    for (const auto& line : lines)
        logLine (line);
}

} // namespace kvn::phase
