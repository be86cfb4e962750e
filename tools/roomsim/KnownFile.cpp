#include "roomsim/Renderer.h"

#include <cstdio>
#include <sstream>

namespace kvn::tools::roomsim
{

namespace
{
std::string quoted (const std::string& name)
{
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
    std::ostringstream out;
    out << "# microphone session " << plan.description << "\n";
    for (const auto& c : plan.comments)
        out << "# " << c << "\n";
    out << "# FILE ARRIVAL POLARITY: the track's own source (a far track: the snare's top head), in samples\n";
    for (const auto& track : plan.tracks)
    {
        const int s = track.ownSource >= 0 ? track.ownSource : plan.referenceSource;
        out << quoted (track.fileName) << " " << samples3 (arrivalSamples (plan, track, s)) << " " << arrivalPolarity (plan, track, s)
            << "\n";
    }
    out << "# arrival FILE SOURCE SAMPLES POLARITY [own]: direct path from the hit, latencies included\n";
    for (const auto& track : plan.tracks)
        for (int s = 0; s < (int) plan.sources.size(); ++s)
        {
            if (!trackHears (plan, track, s))
                continue;
            out << "arrival " << quoted (track.fileName) << " " << plan.sources[(std::size_t) s].name << " "
                << samples3 (arrivalSamples (plan, track, s)) << " " << arrivalPolarity (plan, track, s);
            if (s == track.ownSource && track.role != TrackRole::far)
                out << " own";
            out << "\n";
        }
    for (std::size_t a = 0; a < plan.tracks.size(); ++a)
        for (std::size_t b = a + 1; b < plan.tracks.size(); ++b)
        {
            const auto& first = plan.tracks[a];
            const auto& second = plan.tracks[b];
            if (first.instrument.empty() || first.instrument != second.instrument || first.role == TrackRole::far
                || second.role == TrackRole::far)
                continue;
            out << "pair " << quoted (first.fileName) << " " << quoted (second.fileName) << " " << first.instrument << "\n";
        }
    return out.str();
}

} // namespace kvn::tools::roomsim
