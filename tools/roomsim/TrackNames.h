#pragma once

#include "roomsim/Random.h"

#include <string>
#include <vector>

/* Track names as engineers type them: abbreviations, case and separators vary
   by session, some number their tracks. */

namespace kvn::tools::roomsim
{

enum class Role
{
    kickIn,
    kickOut,
    kick,
    kickTwo,
    snareTop,
    snareBottom,
    hat,
    rackTom,
    floorTom,
    ride,
    overheadLeft,
    overheadRight,
    overheadMono,
    kitMono,
    room,
    roomLeft,
    roomRight,
    bassDi,
    bassAmp,
    guitarDi,
    guitarAmp,
    congaHigh,
    congaLow,
    percussion,
    percussionOverhead
};

struct NameStyle
{
    /** 0 as typed, 1 upper case, 2 lower case. */
    int caseMode = 0;
    /** Between words: ' ', '_', '-', or 0 for none (words run together). */
    char separator = ' ';
    /** 0 none, 1 "01 " before, 2 "01_" before, 3 "_01" after. */
    int numbering = 0;
    /** Which of the usual abbreviations this engineer uses. */
    int dialect = 0;
};

struct NameRequest
{
    Role role = Role::room;
    /** Tom number, room number, or the percussion instrument's kind. */
    int number = 0;
    /** Kit (0 main) or percussion player. */
    int group = 0;
};

NameStyle chooseNameStyle (Random& random);

/** Position of a role in the session's track order. */
double layoutRank (Role role, int group);

/** Unique file names ending in ".wav", of letters, digits, space, '-', '_' and '.' only. */
std::vector<std::string> trackNames (const std::vector<NameRequest>& requests, const NameStyle& style, Random& random);

} // namespace kvn::tools::roomsim
