#pragma once

#include "roomsim/SessionPlan.h"

#include <string>
#include <vector>

/* The players of a session and the sources each of them plays, as the planner
   lays them out and the song generator fills them with hits. */

namespace kvn::tools::roomsim
{

struct KitLayout
{
    std::string prefix;
    int kickBeater = -1;
    int kickShell = -1;
    int kickPort = -1;
    int snare = -1;
    int wires = -1;
    int hihat = -1;
    int ride = -1;
    std::vector<int> toms;
    std::vector<int> crashes;
    /** Kit frame: the throne on the floor, forward towards the kick, right of the drummer. */
    Vec3 origin;
    Vec3 forward;
    Vec3 right;
    double kickRadius = 0.25;
    double kickDepth = 0.45;
    Vec3 batter;
    Vec3 resonant;
    Vec3 port;
    double snareRadius = 0.17;
    double snareDepth = 0.14;
    Vec3 snareTop;
    std::vector<double> tomRadii;
};

struct PercussionPart
{
    int source = -1;
    SourceKind kind = SourceKind::bongo;
    /** conga: 0 high, 1 low. */
    int role = 0;
};

struct PercussionPlayer
{
    Vec3 position;
    std::vector<PercussionPart> parts;
};

struct StringPlayer
{
    int dry = -1;
    int speaker = -1;
    bool guitar = false;
};

struct Band
{
    std::vector<KitLayout> kits;
    std::vector<PercussionPlayer> percussion;
    std::vector<StringPlayer> strings;
    /** A second player with a kick drum only (a floor kick beside the kit). */
    int loneKickBeater = -1;
    int loneKickShell = -1;
    int loneKickPort = -1;
};

/** Writes the song's hits into every source of the band: sections, grooves,
    fills, crashes, ride sections, percussion parts, bass and guitar on the chords. */
void composeSong (SessionPlan& plan, const Band& band, Random& random, std::vector<std::string>& notes);

} // namespace kvn::tools::roomsim
