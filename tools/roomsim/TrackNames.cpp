/*
 * Makes up file names for a session's tracks as one engineer would type them. A style is drawn
 * once and used for the whole list, so a single dialect number picks the spellings throughout.
 * Each request's role gives a label, which gets its room and kit numbers and is then recased and
 * joined; a second pass makes the results unique and adds track numbers and the extension. Ranking
 * is a separate sort key for roles. Since toms and tracks are counted in the order received,
 * requests should be put in their final order before they are named.
 */
#include "roomsim/TrackNames.h"

#include "roomsim/SessionPlan.h"

#include <algorithm>
#include <cctype>

namespace kvn::tools::roomsim
{

namespace
{
// Relies on the declaration order of Role: the kit's roles run from the first value to roomRight,
// so a new role placed in that range becomes a kit role. kickTwo lies inside the range but is left
// out, so it gets no kit prefix and does not restart the tom counters.
bool isKitRole (Role role)
{
    return (int) role <= (int) Role::roomRight && role != Role::kickTwo;
}

// Wraps the dialect to the list's length: dialect 7 takes index 2 of five options and index 3 of
// four. Options must not be empty and dialect must not be negative. Left and right lists keep the
// same length and order, so a pair such as "OH L" and "OH R" is spelled alike.
std::string pickFor (const std::vector<std::string>& options, int dialect)
{
    return options[(std::size_t) (dialect % (int) options.size())];
}

std::string percussionLabel (int kind, int dialect)
{
    switch ((SourceKind) kind)
    {
        case SourceKind::bongo:
            return pickFor ({ "Bongo", "Bongos" }, dialect);
        case SourceKind::cajon:
            return "Cajon";
        case SourceKind::clave:
            return pickFor ({ "Clave", "Claves" }, dialect);
        case SourceKind::shaker:
            return pickFor ({ "Shaker", "Shkr" }, dialect);
        case SourceKind::tambourine:
            return pickFor ({ "Tamb", "Tambourine" }, dialect);
        case SourceKind::snaps:
            return pickFor ({ "Snaps", "Snap" }, dialect);
        case SourceKind::claps:
            return pickFor ({ "Claps", "Clap" }, dialect);
        case SourceKind::cowbell:
            return pickFor ({ "Cowbell", "Bell" }, dialect);
        default:
            return "Perc";
    }
}

// Splits the label at spaces, changes the case and joins the words again: "Kick In" in upper case
// with '_' becomes "KICK_IN". Runs of spaces leave no empty words, so w[0] and result.back() below
// always exist.
std::string styled (const std::string& label, const NameStyle& style)
{
    std::vector<std::string> words;
    std::string word;
    for (char ch : label)
    {
        if (ch == ' ')
        {
            if (!word.empty())
                words.push_back (word);
            word.clear();
        }
        else
            word += ch;
    }
    if (!word.empty())
        words.push_back (word);
    std::string result;
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        std::string w = words[i];
        for (auto& ch : w)
        {
            if (style.caseMode == 1)
                ch = (char) std::toupper ((unsigned char) ch);
            else if (style.caseMode == 2)
                ch = (char) std::tolower ((unsigned char) ch);
        }
        // With no separator words run together, but two digits that meet still get a '_', so that
        // "2 1" does not turn into "21".
        if (i > 0 && style.separator != 0)
            result += style.separator;
        else if (i > 0 && std::isdigit ((unsigned char) w[0]) && std::isdigit ((unsigned char) result.back()))
            result += '_';
        result += w;
    }
    return result;
}

std::string lowerCase (std::string s)
{
    for (auto& ch : s)
        ch = (char) std::tolower ((unsigned char) ch);
    return s;
}
} // namespace

NameStyle chooseNameStyle (Random& random)
{
    NameStyle style;
    style.caseMode = random.weighted ({ 6, 2, 2 });
    // Running words together has a weight only when the case is left as typed, because capitals
    // are then what still shows the word borders, as in "KickIn".
    const int sep = random.weighted ({ 6, 3, 1, style.caseMode == 0 ? 1.0 : 0.0 });
    style.separator = sep == 0 ? ' ' : (sep == 1 ? '_' : (sep == 2 ? '-' : (char) 0));
    style.numbering = random.weighted ({ 6, 2, 1, 1 });
    // With both ends included there are 60 values, a multiple of the option list lengths 2 to 6,
    // so the wrap in pickFor reaches the entries of a list equally often.
    style.dialect = random.integer (0, 59);
    return style;
}

// Sort key that keeps a kit's tracks together. Kit roles have enum values up to 16, so steps of 20
// hold the kits apart: roomLeft of kit 1 gets 20 + 15 = 35. Kits 0 to 3 end at 76, below the fixed
// ranks from 80 on. Percussion players get blocks of 10 from 100. Toms of one kind in one kit
// share a rank, so their order among themselves is up to the sort.
double layoutRank (Role role, int group)
{
    if (isKitRole (role))
        return group * 20.0 + (double) (int) role;
    switch (role)
    {
        case Role::kickTwo:
            return 80.0;
        case Role::bassDi:
            return 90.0;
        case Role::bassAmp:
            return 91.0;
        case Role::guitarDi:
            return 92.0;
        case Role::guitarAmp:
            return 93.0;
        case Role::congaHigh:
            return 100.0 + group * 10.0;
        case Role::congaLow:
            return 101.0 + group * 10.0;
        case Role::percussion:
            return 102.0 + group * 10.0;
        case Role::percussionOverhead:
            return 109.0 + group * 10.0;
        default:
            return 200.0;
    }
}

std::vector<std::string> trackNames (const std::vector<NameRequest>& requests, const NameStyle& style, Random& random)
{
    const int d = style.dialect;
    std::vector<std::string> result;
    int rackSeen = 0, floorSeen = 0, lastGroup = -1;
    for (std::size_t i = 0; i < requests.size(); ++i)
    {
        const auto& r = requests[i];
        // Toms are numbered within their kit.
        int racks = 0, floors = 0;
        // Counted over the whole list, not just the requests so far, because the first tom must
        // already know whether it needs a number: one rack tom is "Rack", two are "Rack 1" and
        // "Rack 2".
        for (const auto& other : requests)
        {
            racks += other.role == Role::rackTom && other.group == r.group ? 1 : 0;
            floors += other.role == Role::floorTom && other.group == r.group ? 1 : 0;
        }
        // The counters restart when a kit role of another group turns up, so a kit's toms must not
        // be split by another kit's tracks. Bass, guitar and percussion in between do no harm.
        if (isKitRole (r.role) && r.group != lastGroup)
        {
            lastGroup = r.group;
            rackSeen = 0;
            floorSeen = 0;
        }
        std::string label;
        // Dialect 0 numbers rack and floor toms in one series from the request's number. Dialects
        // 1 and 3 count each kind by itself. Dialect 2 takes the request's number for rack toms
        // and its own count for floor toms.
        const int tomDialect = d % 4;
        switch (r.role)
        {
            case Role::kickIn:
                label = pickFor ({ "Kick In", "Kik In", "BD In", "Kick Inside", "K In" }, d);
                break;
            case Role::kickOut:
                label = pickFor ({ "Kick Out", "Kik Out", "BD Out", "Kick Front", "K Out" }, d);
                break;
            case Role::kick:
                label = pickFor ({ "Kick", "Kik", "BD", "Bass Drum", "Kick Drum" }, d);
                break;
            case Role::kickTwo:
                label = pickFor ({ "Kick 2", "Kik 2", "BD 2", "Floor Kick" }, d);
                break;
            case Role::snareTop:
                label = pickFor ({ "Snare Top", "Sn Top", "SnT", "Snare", "Snr Top", "SD Top" }, d);
                break;
            case Role::snareBottom:
                label = pickFor ({ "Snare Bottom", "Sn Bot", "SnB", "Snare Btm", "SD Bot", "Snare Under" }, d);
                break;
            case Role::hat:
                label = pickFor ({ "HH", "Hat", "Hi Hat", "HiHat", "Hats" }, d);
                break;
            case Role::rackTom:
            {
                const int n = ++rackSeen;
                const std::string num = std::to_string (n);
                if (tomDialect == 0)
                    label = "Tom " + std::to_string (r.number);
                else if (tomDialect == 1)
                    label = racks > 1 ? "Rack " + num : "Rack";
                else if (tomDialect == 2)
                    label = std::string ("T").append (std::to_string (r.number));
                else
                    label = racks > 1 ? "Rack Tom " + num : (random.chance (0.5) ? "Rack Tom" : "Hi Tom");
                break;
            }
            case Role::floorTom:
            {
                const int n = ++floorSeen;
                const std::string num = std::to_string (n);
                if (tomDialect == 0)
                    label = "Tom " + std::to_string (r.number);
                else if (tomDialect == 1)
                    label = floors > 1 ? "Floor " + num : "Floor";
                else if (tomDialect == 2)
                    label = floors > 1 ? std::string ("FT").append (num) : std::string ("FT");
                else
                    label = floors > 1 ? "Floor Tom " + num : "Floor Tom";
                break;
            }
            case Role::ride:
                label = pickFor ({ "Ride", "Ride Cym", "Rd", "Ride Top" }, d);
                break;
            case Role::overheadLeft:
                label = pickFor ({ "OH L", "Overhead L", "OH Left", "OHL", "Overheads L" }, d);
                break;
            case Role::overheadRight:
                label = pickFor ({ "OH R", "Overhead R", "OH Right", "OHR", "Overheads R" }, d);
                break;
            case Role::overheadMono:
                label = pickFor ({ "OH", "Overhead", "Over", "OH Mono" }, d);
                break;
            case Role::kitMono:
                label = pickFor ({ "Kit", "Mono Kit", "Front Kit", "Kit Mono", "Drum Mono" }, d);
                break;
            case Role::room:
                label = pickFor ({ "Room", "Room Mono", "Rm", "Amb", "Room M", "Far Room" }, d);
                break;
            case Role::roomLeft:
                label = pickFor ({ "Room L", "Rm L", "Amb L", "Room Left" }, d);
                break;
            case Role::roomRight:
                label = pickFor ({ "Room R", "Rm R", "Amb R", "Room Right" }, d);
                break;
            case Role::bassDi:
                label = pickFor ({ "Bass DI", "Bs DI", "BassDI", "Bass Direct" }, d);
                break;
            case Role::bassAmp:
                label = pickFor ({ "Bass Amp", "Bs Amp", "Bass Cab", "Bass Mic" }, d);
                break;
            case Role::guitarDi:
                label = pickFor ({ "Gtr DI", "Guitar DI", "Gtr Direct", "GtrDI" }, d);
                break;
            case Role::guitarAmp:
                label = pickFor ({ "Gtr Amp", "Guitar Amp", "Gtr Cab", "Gtr Mic" }, d);
                break;
            case Role::congaHigh:
                label = pickFor ({ "Conga Hi", "Conga 1", "Quinto", "Conga H" }, d);
                break;
            case Role::congaLow:
                label = pickFor ({ "Conga Lo", "Conga 2", "Tumba", "Conga L" }, d);
                break;
            case Role::percussion:
                // For percussion the request's number holds the instrument's kind, not a count;
                // kinds without a case of their own become "Perc".
                label = percussionLabel (r.number, d);
                break;
            case Role::percussionOverhead:
                label = pickFor ({ "Perc OH", "Perc Room", "Perc Amb", "Perc" }, d);
                break;
        }
        // From the second room on, the label is cut to its first word and rebuilt with the number
        // before the side: "Rm L" of room 2 becomes "Rm 2 L". This must come before the kit
        // prefix, which would otherwise be taken for the first word. The prefix uses d / 7, so its
        // spelling changes more slowly than that of the label.
        if ((r.role == Role::room || r.role == Role::roomLeft || r.role == Role::roomRight) && r.number >= 2)
            label = label.substr (0, label.find (' ') == std::string::npos ? label.size() : label.find (' ')) + " "
                    + std::to_string (r.number) + (r.role == Role::roomLeft ? " L" : (r.role == Role::roomRight ? " R" : ""));
        // A second kit's tracks carry its number in front ("K2 Kick In").
        if (isKitRole (r.role) && r.group > 0)
            label = pickFor ({ "K", "Kit", "Dr" }, d / 7) + std::to_string (r.group + 1) + " " + label;
        result.push_back (styled (label, style));
    }
    // Numbering and uniqueness (ignoring case, as some file systems do).
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < result.size(); ++i)
    {
        std::string base = result[i];
        std::string name = base;
        // Tries 2, 3 and so on until the name is free: a third "Shaker" finds "Shaker 2" taken and
        // becomes "Shaker 3". The compared names have no track number yet, so a repeated label
        // gets a suffix even when numbering would have told the files apart.
        for (int n = 2; std::find (seen.begin(), seen.end(), lowerCase (name)) != seen.end(); ++n)
            name = base + (style.separator != 0 ? std::string (1, style.separator) : std::string ("_")) + std::to_string (n);
        seen.push_back (lowerCase (name));
        char number[16];
        // The position counts from 1 and is padded to two digits, so numbers in front sort
        // correctly by name up to 99.
        std::snprintf (number, sizeof (number), "%02d", (int) i + 1);
        if (style.numbering == 1)
            name = std::string (number) + " " + name;
        else if (style.numbering == 2)
            name = std::string (number) + "_" + name;
        else if (style.numbering == 3)
            name = name + "_" + number;
        result[i] = name + ".wav";
    }
    return result;
}

} // namespace kvn::tools::roomsim
