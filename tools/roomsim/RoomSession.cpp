/*
 * Runs one session from options to files: it checks the ranges, builds the plan, silences sources
 * that were not asked for, renders the tracks and writes known.txt last. Each failure puts a
 * message on err and returns 1. The truth text has to be taken before any hits are cleared.
 */
#include "roomsim/RoomSession.h"

#include "roomsim/Renderer.h"
#include "roomsim/SessionPlanner.h"

#include <algorithm>
#include <fstream>

namespace kvn::tools::roomsim
{

int writeRoomSession (const RoomSessionOptions& options, const juce::File& folder, std::ostream& out, std::ostream& err,
                      const RoomSessionPlay& play)
{
    if (options.tracks < 0 || options.tracks > 64)
    {
        err << "korvane-roomsim: --tracks takes 1 to 64 (0: chosen by the seed)\n";
        return 1;
    }
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    // The second test rejects values such as 0.5 while letting 0 through.
    if (!(options.seconds >= 0.0 && options.seconds <= 600.0) || (options.seconds > 0.0 && options.seconds < 1.0))
    {
        err << "korvane-roomsim: --seconds takes 1 to 600 (0: chosen by the seed)\n";
        return 1;
    }
    auto plan = makeSessionPlan (options.seed, options.tracks, options.seconds);
    out << "korvane-roomsim: " << plan.description << "\n";
    // The truth is the whole session's, whatever plays.
    const auto truth = knownText (plan);
    if (!play.only.empty())
    {
        // A name is a source's or a drum's (every part of the drum plays).
        const auto named = [&] (const std::string& name, const Source& s) { return s.name == name || (!s.drum.empty() && s.drum == name); };
        // All names are checked before any source is silenced or the folder is created, so a
        // mistyped name leaves nothing on disk.
        for (const auto& name : play.only)
            if (std::none_of (plan.sources.begin(), plan.sources.end(), [&] (const Source& s) { return named (name, s); }))
            {
                err << "korvane-roomsim: no source '" << name << "' in this session\n";
                return 1;
            }
        // A source without hits is silent; an amplifier's speaker plays what its DI string plays.
        for (auto& source : plan.sources)
            if (std::none_of (play.only.begin(), play.only.end(), [&] (const std::string& name) { return named (name, source); }))
                source.hits.clear();
    }
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
    {
        err << "korvane-roomsim: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }
    const std::string path = folder.getFullPathName().toStdString();
    std::string error;
    if (!renderTracks (plan, path, out, error, play.acoustic))
    {
        err << "korvane-roomsim: " << error << "\n";
        return 1;
    }
    // Binary mode keeps line endings identical on every platform. A failed open also sets the
    // stream's error state, so the test after the write reports it.
    std::ofstream known (path + "/known.txt", std::ios::binary | std::ios::trunc);
    known << truth;
    if (!known)
    {
        err << "korvane-roomsim: cannot write " << path << "/known.txt\n";
        return 1;
    }
    return 0;
}

} // namespace kvn::tools::roomsim
