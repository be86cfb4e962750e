/*
 * Checks how a window works out which track it was opened from, and what it calls the host.
 * resolveHostTrack weighs the tracks bound to the plug-in instance, the document's track list, and
 * the name and colour the host reports. It returns a track with the evidence that decided, or
 * none, flagged as ambiguous when bound tracks could not be told apart. Tracks here are numbers
 * turned into keys, so equal numbers mean the same track.
 */
#include "editor/shell/HostTrack.h"

#include "ShellTestSupport.h"
#include "platform/os/Process.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::trackKey;

// fromUTF8 is needed for the Cyrillic names in the table. A colour left at 0 counts as no colour.
HostTrackSequence seq (std::uintptr_t key, const char* name, std::uint32_t colour = 0)
{
    return { trackKey (key), juce::String::fromUTF8 (name), colour };
}

TEST (HostTrack, ResolutionTable)
{
    struct Case
    {
        const char* what;
        HostTrackInputs in;
        std::uintptr_t chosen; // 0 none
        const char* source;
        // True in the cases where tracks are bound but none wins; with nothing bound, a failed
        // search leaves it false.
        bool ambiguous;
        // Counts the bound tracks, with equal names taken as one. Entries of the document's list
        // do not count, so cases with only a list expect 0.
        int candidates;
    };
    // "Snare" is part of both names, so the colour has to decide: 0xff08c008 is 8 away from the
    // second track in red and blue, but far from the first.
    HostTrackInputs colours;
    colours.playback = { seq (1, "Snare Top", 0xffc00000), seq (2, "Snare Bottom", 0xff00c000) };
    colours.hostName = "Snare";
    colours.hostColour = 0xff08c008;
    colours.hostColourGiven = true;
    // Now both tracks lie within 8 per channel of the host's colour, one exactly and one 8 off in
    // each, and the exact hit does not win.
    HostTrackInputs closeColours = colours;
    closeColours.hostColour = 0xffc00000;
    closeColours.playback[1].colour = 0xffc80808;

    // The inputs stand in the order document list, playback renderer, selection, editor renderer,
    // then host name, colour and whether a colour was given.
    const Case cases[] = {
        { "one playback track wins over the name",
          { {}, { seq (1, "Kick"), seq (1, "Kick") }, {}, {}, "Snare", 0, false },
          1,
          "ARA PlaybackRenderer",
          false,
          1 },
        { "name decides, written differently",
          { {}, { seq (1, "Kick In"), seq (2, "Kick Out") }, {}, {}, "kick in", 0, false },
          1,
          "VST3 IInfoListener name 'kick in'",
          false,
          2 },
        { "two partial matches, colour decides", colours, 2, "VST3 IInfoListener colour", false, 2 },
        { "two colours within 8", closeColours, 0, "", true, 2 },
        { "two characters match only exactly", { {}, { seq (1, "Ab1"), seq (2, "Xy") }, {}, {}, "Ab", 0, false }, 0, "", true, 2 },
        { "the later of two equal names",
          { { seq (1, "Bass"), seq (2, "Bass") }, {}, {}, {}, "Bass", 0, false },
          2,
          "VST3 IInfoListener name 'Bass'",
          false,
          0 },
        { "equal names bound twice are one candidate",
          { {}, { seq (1, "Bass"), seq (2, "Bass") }, {}, {}, "", 0, false },
          1,
          "ARA PlaybackRenderer",
          false,
          1 },
        { "the selection", { {}, {}, { seq (3, "Vox") }, { seq (4, "Gtr") }, "", 0, false }, 3, "ARA EditorView selection", false, 2 },
        { "the editor renderer", { {}, {}, {}, { seq (4, "Gtr") }, "", 0, false }, 4, "ARA EditorRenderer", false, 1 },
        { "a document of one track", { { seq (5, "Only") }, {}, {}, {}, "", 0, false }, 5, "document (single track)", false, 0 },
        { "nothing bound, the name picks from the list",
          { { seq (5, "Kick"), seq (6, "Snare") }, {}, {}, {}, "SNARE", 0, false },
          6,
          "VST3 IInfoListener name 'SNARE'",
          false,
          0 },
        { "a colour of 0 never matches", { { seq (5, "Kick"), seq (6, "Snare") }, {}, {}, {}, "", 0, true }, 0, "", false, 0 },
        { "Cyrillic keeps its case", { {}, { seq (1, "Бочка"), seq (2, "Малый") }, {}, {}, "бочка", 0, false }, 0, "", true, 2 },
    };
    for (const auto& c : cases)
    {
        const auto r = resolveHostTrack (c.in);
        EXPECT_EQ (r.track, c.chosen == 0 ? nullptr : trackKey (c.chosen)) << c.what;
        EXPECT_EQ (r.source, c.source) << c.what;
        EXPECT_EQ (r.ambiguous, c.ambiguous) << c.what;
        EXPECT_EQ (r.candidateCount, c.candidates) << c.what;
    }
}

TEST (HostTrack, CandidatesAreNamedOnceAndMatchTheListByName)
{
    HostTrackInputs in;
    in.trackList = { seq (7, "Kick In") };
    in.playback = { seq (1, "Kick In", 0xff102030), seq (2, "Kick Out") };
    // Track 2 is bound through both renderers but is expected once in the names and the count.
    in.editor = { seq (2, "Kick Out") };
    const auto r = resolveHostTrack (in);
    EXPECT_EQ (r.candidateNames, juce::StringArray ({ "Kick In", "Kick Out" }));
    EXPECT_EQ (r.candidateCount, 2);
    EXPECT_TRUE (r.ambiguous); // two bound tracks and nothing to tell them apart with
    EXPECT_EQ (r.track, nullptr);

    // The engine's list knows the track under its own key: found by name.
    in.hostName = "kickin";
    // Case and spaces do not matter: "kickin" fits "Kick In" but not "Kick Out".
    EXPECT_EQ (resolveHostTrack (in).track, trackKey (7));
}

TEST (HostTrack, DisplayNameFollowsTheHostIdentity)
{
    // The second value is the expected short name; nullptr stands for the generic word. Case and a
    // trailing version do not matter, yet "Samplitude Pro X8" is recognised while "Sequoia
    // Samplitude" is not.
    const std::pair<const char*, const char*> cases[] = {
        { "Ableton Live 11 Suite", "Live" },
        { "Logic Pro X", "Logic" },
        { "Pro Tools", "Pro Tools" },
        { "Samplitude Pro X8", "Samplitude" },
        { "Sequoia Samplitude", nullptr },
        { "reaper", "Reaper" },
        { "Cubase13", "Cubase" },
        { "Nuendo 12", "Cubase" },
        { "Studio One", "Studio One" },
        { "test_editor_shell", nullptr },
    };
    for (bool english : { false, true })
    {
        const test::ScopedUiLanguage language (english);
        for (const auto& [exe, name] : cases)
        {
            const os::ScopedHostIdentity host (std::string ("/opt/") + exe);
            // The fallback word is translated while the language is still pinned; the host names
            // are the same in both languages.
            EXPECT_EQ (hostDisplayName(), name != nullptr ? juce::String (name) : translate ("программы")) << exe;
        }
    }
}

} // namespace
} // namespace kvn
