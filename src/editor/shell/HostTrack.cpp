/*
 * Decides which ARA region sequence an instance belongs to and recognises the host program from
 * its executable name. resolveHostTrack seeds a working list with the window's track list, turns
 * the sequences met through playback, selection and editor into indices into that list, and
 * decides from the first of these sources that has any. Several candidates go to byName and then
 * to byColour. The helpers pass indices because entries are only appended, so an index stays good
 * while the list grows.
 */
#include "editor/shell/HostTrack.h"

#include "platform/os/Process.h"
#include "shell/Language.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kvn
{

std::string normaliseTrackName (const juce::String& name)
{
    std::string out;
    for (const char* p = name.toRawUTF8(); *p != 0; ++p)
    {
        // The unsigned byte is needed because std::tolower may not be given a negative value, and
        // bytes from 0x80 up belong to longer UTF-8 characters that must stay whole. "Lead Vox 2"
        // becomes "leadvox2".
        const auto c = (unsigned char) *p;
        if (c == ' ' || c == '\t')
            continue;
        out.push_back (c < 0x80 ? (char) std::tolower (c) : (char) c);
    }
    return out;
}

namespace
{
struct Candidate
{
    const ara::ARARegionSequence* track = nullptr;
    juce::String name;
    std::uint32_t colour = 0;
};

struct Working
{
    std::vector<Candidate> list;
    HostTrackChoice& result;
    // Index into list, -1 while nothing is chosen.
    int chosen = -1;
};

// Finds the entry of s by identity, then by a unique name, and adds one when neither works. The
// index is appended even when it is already there; distinct removes repeats later.
void collect (Working& w, std::vector<int>& indices, const HostTrackSequence& s)
{
    if (s.track == nullptr)
        return;
    int index = -1;
    for (int i = 0; i < (int) w.list.size() && index < 0; ++i)
        if (w.list[(size_t) i].track == s.track)
            index = i;
    if (index < 0 && s.name.isNotEmpty())
    {
        // A sequence the list knows under another identity (a track list seeded
        // from the engine) is found by its name, when only one entry has it.
        const auto normal = normaliseTrackName (s.name);
        int match = -1, matches = 0;
        for (int i = 0; i < (int) w.list.size(); ++i)
            if (normaliseTrackName (w.list[(size_t) i].name) == normal)
            {
                match = i;
                ++matches;
            }
        // With "Vox 1" and "vox1" in the list both normalise to "vox1", matches is 2, and the
        // sequence gets an entry of its own.
        if (matches == 1)
            index = match;
    }
    if (index < 0)
    {
        w.list.push_back ({ s.track, s.name, s.colour });
        index = (int) w.list.size() - 1;
    }
    else if (s.colour != 0 && w.list[(size_t) index].colour == 0)
        w.list[(size_t) index].colour = s.colour;
    // The entry's name is recorded rather than the sequence's, so a sequence matched by name
    // appears in the list's spelling.
    const auto& name = w.list[(size_t) index].name;
    if (!w.result.candidateNames.contains (name))
        w.result.candidateNames.add (name);
    indices.push_back (index);
}

// Keeps the first occurrence of each index, so the order of first sight survives.
std::vector<int> distinct (const std::vector<int>& indices)
{
    std::vector<int> out;
    for (int i : indices)
        if (std::find (out.begin(), out.end(), i) == out.end())
            out.push_back (i);
    return out;
}

// An exact match beats partial ones, and a partial match counts only when it is the sole one. Host
// name "Vox" against "Vox Lead" and "Bass" picks the first; with "Vox Dbl" added, partials is 2
// and the colour has to decide.
bool byName (Working& w, const std::vector<int>& indices, const HostTrackInputs& in)
{
    if (indices.empty())
        return false;
    const auto host = normaliseTrackName (in.hostName);
    if (host.empty())
        return false;
    int exact = -1, partial = -1, partials = 0;
    for (int i : indices)
    {
        // An index outside the list gives an empty name, which can match neither way: host is not
        // empty here and a partial match needs three bytes.
        const auto name = i >= 0 && i < (int) w.list.size() ? normaliseTrackName (w.list[(size_t) i].name) : std::string();
        if (name == host)
            exact = i;
        else
        {
            const auto& shorter = name.size() < host.size() ? name : host;
            const auto& longer = name.size() < host.size() ? host : name;
            // Lengths count bytes; three bytes are at least two Cyrillic letters.
            if (shorter.size() >= 3 && longer.find (shorter) != std::string::npos)
            {
                partial = i;
                ++partials;
            }
        }
    }
    const int chosen = exact >= 0 ? exact : partials == 1 ? partial : -1;
    if (chosen < 0)
        return false;
    w.chosen = chosen;
    w.result.source = "VST3 IInfoListener name '" + in.hostName + "'";
    return true;
}

// Needs exactly one candidate near the host's colour; alpha is not compared. Red 0x20 against 0x28
// differs by 8 and is near, 0x29 is not.
bool byColour (Working& w, const std::vector<int>& indices, const HostTrackInputs& in)
{
    if (!in.hostColourGiven || indices.empty() || in.hostColour == 0)
        return false;
    const auto channel = [] (std::uint32_t c, int shift) { return (int) ((c >> shift) & 0xffu); };
    int match = -1, matches = 0;
    for (int i : indices)
    {
        if (i < 0 || i >= (int) w.list.size())
            continue;
        const auto c = w.list[(size_t) i].colour;
        bool near = true;
        for (int shift : { 16, 8, 0 })
            near = near && std::abs (channel (c, shift) - channel (in.hostColour, shift)) < 9;
        if (near)
        {
            match = i;
            ++matches;
        }
    }
    if (matches != 1)
        return false;
    w.chosen = match;
    w.result.source = "VST3 IInfoListener colour";
    return true;
}
} // namespace

HostTrackChoice resolveHostTrack (const HostTrackInputs& in)
{
    HostTrackChoice result;
    Working w{ {}, result };
    // Seeded entries are not candidates yet: only those that collect meets count in candidateCount
    // and candidateNames.
    for (const auto& s : in.trackList)
        w.list.push_back ({ s.track, s.name, s.colour });

    std::vector<int> p, v, e;
    for (const auto& s : in.playback)
        collect (w, p, s);
    for (const auto& s : in.selection)
        collect (w, v, s);
    for (const auto& s : in.editor)
        collect (w, e, s);
    p = distinct (p);
    v = distinct (v);
    e = distinct (e);
    std::vector<int> all = p;
    all.insert (all.end(), v.begin(), v.end());
    all.insert (all.end(), e.begin(), e.end());
    all = distinct (all);

    const auto single = [&] (const std::vector<int>& list, const char* source)
    {
        w.chosen = list.front();
        result.source = source;
    };
    // Several tracks in one source do not fall through to the next: with two playback tracks, a
    // single selected track does not decide.
    const auto several = [&] (const std::vector<int>& list)
    {
        if (!byName (w, list, in) && !byColour (w, list, in))
            result.ambiguous = true;
    };

    if (p.size() == 1)
        single (p, "ARA PlaybackRenderer");
    else if (p.size() > 1)
        several (p);
    else if (v.size() == 1)
        single (v, "ARA EditorView selection");
    else if (v.size() > 1)
        several (v);
    else if (e.size() == 1)
        single (e, "ARA EditorRenderer");
    else if (all.empty() && w.list.size() == 1)
        single ({ 0 }, "document (single track)");
    else
    {
        // Reached with several editor sequences, or with none met at all; then the whole track
        // list is tried against the host's name and colour.
        std::vector<int> l = all;
        if (l.empty())
            for (int i = 0; i < (int) w.list.size(); ++i)
                l.push_back (i);
        // Here ambiguity also needs a name or colour from the host; an undecided track list alone
        // is not reported as ambiguous.
        if (!byName (w, l, in) && !byColour (w, l, in) && all.size() > 1)
            result.ambiguous = in.hostName.isNotEmpty() || in.hostColourGiven;
    }

    result.candidateCount = (int) all.size();
    if (w.chosen >= 0)
    {
        result.track = w.list[(size_t) w.chosen].track;
        result.name = w.list[(size_t) w.chosen].name;
    }
    else
        result.source.clear();
    return result;
}

// The first match wins. "live" counts only at the start, so a name that merely contains those
// letters is not taken for Live.
HostProgram hostProgramFromName (const std::string& executableName)
{
    const auto name = juce::String (executableName).toLowerCase();
    if (name.contains ("samplitude") && !name.contains ("sequoia"))
        return HostProgram::samplitude;
    if (name.contains ("ableton") || name.startsWith ("live"))
        return HostProgram::live;
    if (name.contains ("logic"))
        return HostProgram::logic;
    if (name.contains ("pro tools") || name.contains ("protools"))
        return HostProgram::proTools;
    if (name.contains ("reaper"))
        return HostProgram::reaper;
    if (name.contains ("cubase") || name.contains ("nuendo"))
        return HostProgram::cubase;
    if (name.contains ("studio one"))
        return HostProgram::studioOne;
    return HostProgram::other;
}

juce::String hostDisplayName (HostProgram program)
{
    switch (program)
    {
        case HostProgram::live:
            return "Live";
        case HostProgram::logic:
            return "Logic";
        case HostProgram::proTools:
            return "Pro Tools";
        case HostProgram::samplitude:
            return "Samplitude";
        case HostProgram::reaper:
            return "Reaper";
        case HostProgram::cubase:
            return "Cubase";
        case HostProgram::studioOne:
            return "Studio One";
        case HostProgram::other:
            break;
    }
    return translate ("программы");
}

juce::String hostDisplayName()
{
    return hostDisplayName (hostProgramFromName (os::hostIdentity().name));
}

} // namespace kvn
