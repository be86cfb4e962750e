/*
 * Gives the pieces cut from one audio file a shared phase correction. A first pass over
 * engine.objects picks a representative, per file for L/R and per file and track for the
 * cross-track curve; a second pass copies its curves and measurement into the other measured
 * pieces and notes the donor. It works on stored measurements and has to run before
 * collectFilterJobs, which designs filters from the curves left here.
 */
#include "engine/phase/PhaseStageSteps.h"

#include "shell/Log.h"

#include <map>
#include <string>
#include <utility>

namespace kvn::phase
{

namespace
{
// Ranks by validity first, then by a length of at least two seconds, then by sample count. At 48
// kHz a valid piece of 48000 samples scores 1e15 + 48000 and beats an invalid one of 480000
// samples, which scores 1e12 + 480000.
double rank (const SourceRecord& o, bool valid)
{
    return (valid ? 1.0e15 : 0.0) + (2.0 * o.sampleRate <= (double) o.length ? 1.0e12 : 0.0) + (double) o.length;
}

double startSeconds (const SourceRecord& o)
{
    return o.sampleRate > 0.0 ? (double) o.position / o.sampleRate : 0.0;
}

/** Makes o the key's representative unless one that ranks at least as high came first. */
template <typename Key>
void offer (std::map<Key, SourceRecord*>& table, const Key& key, SourceRecord& o, bool SourceRecord::*valid)
{
    auto [it, inserted] = table.try_emplace (key, &o);
    if (!inserted && rank (o, o.*valid) > rank (*it->second, it->second->*valid))
        it->second = &o;
}
} // namespace

void shareFileCurves (AlignmentEngine& engine)
{
    std::map<std::string, SourceRecord*> lrRepresentatives;
    // The track is part of this key because a cross-track curve belongs to the track's place
    // against its reference, while the L/R curve is shared by pieces of the file on different
    // tracks.
    std::map<std::pair<std::string, ara::ARARegionSequence*>, SourceRecord*> crossRepresentatives;
    for (auto& [region, o] : engine.objects)
    {
        if (o.audioSource == nullptr)
            continue;
        const auto file = o.sourceId.toStdString();
        if (hasLrMeasurement (o.spectralKey1))
            offer (lrRepresentatives, file, o, &SourceRecord::ownCorrection1);
        if (hasCrossMeasurement (o.spectralKey0))
            offer (crossRepresentatives, std::make_pair (file, o.track), o, &SourceRecord::ownCorrection0);
    }

    int lrPieces = 0;
    int crossPieces = 0;
    for (auto& [region, o] : engine.objects)
    {
        if (o.audioSource == nullptr)
            continue;
        const auto file = o.sourceId.toStdString();
        const auto lr = lrRepresentatives.find (file);
        if (lr != lrRepresentatives.end())
        {
            const auto& r = *lr->second;
            // The last test skips a piece that already holds this donor's curve under the donor's
            // present key, so a repeated call copies and logs nothing. A donor measured again
            // under a new key fails the test and is copied afresh.
            if (o.borrowBlock1 == 0 && &r != &o && hasLrMeasurement (o.spectralKey1) && r.ownCorrection1
                && !(o.donor1 == &r && o.donorKey1 == r.spectralKey1))
            {
                o.curve1 = r.curve1;
                o.curve1Alt = r.curve1Alt;
                o.measure1 = r.measure1;
                o.curveSign = r.curveSign;
                o.donor1 = &r;
                o.donorKey1 = r.spectralKey1;
                // collectFilterJobs computes amounts of 0 or at least 2, so -1 matches none of
                // them and forces a new design, also when just the L/R curve changed.
                o.correctionAmount0 = -1.0;
                logLine ("   L/R phase '" + o.name + "' @" + fixed (startSeconds (o), 3) + " s: one filter per file -> from '" + r.name
                         + "' @" + fixed (startSeconds (r), 3) + " s ("
                         + fixed (r.sampleRate > 0.0 ? (double) r.length / r.sampleRate : 0.0, 2) + " s)");
                ++lrPieces;
            }
        }
        const auto cross = crossRepresentatives.find (std::make_pair (file, o.track));
        if (cross != crossRepresentatives.end())
        {
            const auto& r = *cross->second;
            if (o.borrowBlock0 == 0 && &r != &o && hasCrossMeasurement (o.spectralKey0) && r.ownCorrection0
                && !(o.donor0 == &r && o.donorKey0 == r.spectralKey0))
            {
                o.curve0 = r.curve0;
                o.curve0Alt = r.curve0Alt;
                o.measure0 = r.measure0;
                o.donor0 = &r;
                o.donorKey0 = r.spectralKey0;
                o.correctionAmount0 = -1.0;
                logLine ("   phase '" + o.name + "' @" + fixed (startSeconds (o), 3) + " s: one filter per file -> from '" + r.name + "' @"
                         + fixed (startSeconds (r), 3) + " s");
                ++crossPieces;
            }
        }
    }
    if (lrPieces + crossPieces > 0)
        logLine ("   phase filters: " + juce::String (lrPieces) + " L/R and " + juce::String (crossPieces)
                 + " cross-track piece(s) use their file's filter");
}

} // namespace kvn::phase
