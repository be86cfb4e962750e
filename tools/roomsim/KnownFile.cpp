/*
 * Builds the ground truth of a session as text: when and with which polarity sources arrive at
 * each track, how often each source sounds, and which tracks form a pair on the same source. Names
 * and arrivals go through two shared lambdas, so a source that is part of a drum is treated as the
 * whole drum in the file lines, the counts and the pairs. Only the arrival section also lists the
 * parts one by one.
 */
#include "roomsim/Renderer.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace kvn::tools::roomsim
{

namespace
{
std::string quoted (const std::string& name)
{
    // Fields are separated by spaces, so a name containing one needs quotes to stay a single
    // field.
    return name.find (' ') == std::string::npos ? name : "\"" + name + "\"";
}

std::string samples3 (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.3f", value);
    return text;
}
} // namespace

std::string knownText (const SessionPlan& plan)
{
    // Computed once here and handed to each drumArrival call below.
    const auto energies = sourceBandEnergies (plan);
    // The truth's name of a source: its drum's where it is one of a drum's parts.
    auto truthName = [&] (int s)
    {
        const auto& source = plan.sources[(std::size_t) s];
        return source.drum.empty() ? source.name : source.drum;
    };
    auto truth = [&] (const Track& track, int s)
    {
        const auto& source = plan.sources[(std::size_t) s];
        if (source.drum.empty())
            return std::make_pair (arrivalSamples (plan, track, s), arrivalPolarity (plan, track, s));
        const auto drum = drumArrival (plan, track, source.drum, energies);
        return std::make_pair (drum.samples, drum.polarity);
    };

    std::ostringstream out;
    out << "# microphone session " << plan.description << "\n";
    for (const auto& c : plan.comments)
        out << "# " << c << "\n";
    out << "# FILE ARRIVAL POLARITY: the track's own source (a far track: the snare), in samples\n";
    for (const auto& track : plan.tracks)
    {
        // A track without a source of its own falls back to the reference, which must then be a
        // valid index into the sources.
        const int s = track.ownSource >= 0 ? track.ownSource : plan.referenceSource;
        const auto [samples, polarity] = truth (track, s);
        out << quoted (track.fileName) << " " << samples3 (samples) << " " << polarity << "\n";
    }
    // How often each source sounds: a microphone whose source never plays has no arrival of it to find.
    std::vector<std::pair<std::string, std::size_t>> hitCounts;
    for (int s = 0; s < (int) plan.sources.size(); ++s)
    {
        const auto name = truthName (s);
        const auto count = plan.sources[(std::size_t) s].hits.size();
        // A list searched in turn keeps the counts in the order of the sources, which a sorted map
        // would not. Parts of one drum are merged by their maximum: 120, 120 and 0 hits give 120,
        // not 240.
        auto it = std::find_if (hitCounts.begin(), hitCounts.end(), [&] (const auto& e) { return e.first == name; });
        if (it == hitCounts.end())
            hitCounts.emplace_back (name, count);
        else
            it->second = std::max (it->second, count);
    }
    out << "# hits SOURCE COUNT: how often the source sounds in the session\n";
    for (const auto& [name, count] : hitCounts)
        out << "# hits " << name << " " << count << "\n";
    out << "# arrival FILE SOURCE SAMPLES POLARITY [own]: direct path from the hit, latencies included; a drum's line comes"
           " before the lines of its parts\n";
    for (const auto& track : plan.tracks)
    {
        // Far tracks and tracks with no source of their own get no own mark.
        const bool owns = track.ownSource >= 0 && track.role != TrackRole::far;
        const std::string own = owns ? truthName (track.ownSource) : std::string();
        std::vector<std::string> drumsDone;
        for (int s = 0; s < (int) plan.sources.size(); ++s)
        {
            if (!trackHears (plan, track, s))
                continue;
            const auto& source = plan.sources[(std::size_t) s];
            // The drum's line is written once per track, when its first heard part comes up.
            if (!source.drum.empty() && std::find (drumsDone.begin(), drumsDone.end(), source.drum) == drumsDone.end())
            {
                drumsDone.push_back (source.drum);
                const auto [samples, polarity] = truth (track, s);
                out << "arrival " << quoted (track.fileName) << " " << source.drum << " " << samples3 (samples) << " " << polarity
                    << (source.drum == own ? " own" : "") << "\n";
            }
            out << "arrival " << quoted (track.fileName) << " " << source.name << " " << samples3 (arrivalSamples (plan, track, s)) << " "
                << arrivalPolarity (plan, track, s);
            // For a drum the mark stands on the drum's line, so its parts go without.
            if (source.drum.empty() && source.name == own)
                out << " own";
            out << "\n";
        }
    }
    // b starts after a, so no two tracks are compared twice.
    for (std::size_t a = 0; a < plan.tracks.size(); ++a)
        for (std::size_t b = a + 1; b < plan.tracks.size(); ++b)
        {
            const auto& first = plan.tracks[a];
            const auto& second = plan.tracks[b];
            if (first.instrument.empty() || first.instrument != second.instrument || first.role == TrackRole::far
                || second.role == TrackRole::far || first.ownSource < 0 || second.ownSource < 0)
                continue;
            // Both record one source as their own: the pair names it, so it has arrivals at both.
            const auto name = truthName (first.ownSource);
            // Compared by drum name, so two tracks whose own sources are different parts of one
            // drum still form a pair.
            if (name != truthName (second.ownSource))
                continue;
            out << "pair " << quoted (first.fileName) << " " << quoted (second.fileName) << " " << name << "\n";
        }
    return out.str();
}

} // namespace kvn::tools::roomsim
