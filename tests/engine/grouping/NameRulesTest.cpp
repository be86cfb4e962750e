/*
 * Pins down the rules that read meaning from track and file names: instrument, reference priority,
 * direct input, side, and the label shown for a track. Nearly all tests are tables whose rows go
 * through one function, with the name printed on failure. A failed row doesn't stop the loop, so
 * one run shows every name that a rule change affects. Many rows come in pairs, a name that
 * matches beside a similar one that must not.
 */
#include "engine/grouping/NameRules.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
// The order of the keywords decides when a name holds several. Room Kick gives 0 although Kick In
// gives 1, and Bass Drum gives 1 while Bass DI gives 2.
TEST (ClassifyTrackName, KeywordTableInOrder)
{
    struct Case
    {
        const char* name;
        std::int32_t instrument;
    };
    // Short keywords must not match inside other words: bd2 gives 1 but abd gives 0, and Tom 2
    // gives 1 but Tomato gives 0. Latin case doesn't matter, as BD 1 and bd2 show, while the
    // capital Cyrillic МАЛЫЙ expects 0.
    const Case cases[] = {
        { "Kick In", 1 },   { "BD 1", 1 },      { "bd2", 1 },        { "abd", 0 },           { "Bass Drum", 1 }, { "Bass DI", 2 },
        { "Room Kick", 0 }, { "Overheads", 1 }, { "Piano Room", 0 }, { "Малый барабан", 1 }, { "МАЛЫЙ", 0 },     { "HH", 1 },
        { "Hi-Hat", 1 },    { "hats", 0 },      { "Tom 2", 1 },      { "Tomato", 0 },        { "Perc", 1 },      { "Blues Harp", 4 },
        { "Губная", 4 },    { "Rhodes", 3 },    { "Рояль", 3 },      { "Бас", 2 },           { "GTR L", 5 },     { "Гитара", 5 },
        { "Lead Vox", 6 },  { "Голос", 6 },     { "Synth Pad", 7 },  { "Cello", 8 },         { "Скрипка", 8 },   { "Alto Sax", 9 },
        { "Флейта", 9 },    { "Труба", 9 },     { "rm 2", 0 },       { "Amb L", 0 },         { "Комната", 0 },   { "", 0 },
        { "Snare Top", 1 }, { "Shaker", 1 },    { "Grand", 3 },      { "Click", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (classifyTrackName (c.name), c.instrument) << c.name;
}

TEST (ReferencePriorityFromName, OverheadSidesAndRooms)
{
    struct Case
    {
        const char* name;
        std::int32_t priority;
    };
    // Right-hand overheads rank at 1, below the 2 of left or unmarked ones, and rooms at -1. The
    // side doesn't lift a room: Room R stays at -1. Near misses give 0: cover against over, Ohso
    // against OHs, Farfisa against FAR 2. Far_2 shows that an underscore ends a word, which a
    // boundary test counting it as a letter would miss.
    const Case cases[] = {
        { "OH L", 2 },          { "oh-l", 2 },
        { "Overhead", 2 },      { "OH R", 1 },
        { "ohr", 1 },           { "oh_r", 1 },
        { "Room", -1 },         { "amb 2", -1 },
        { "Oh1", 2 },           { "over", 2 },
        { "cover", 0 },         { "Room R", -1 },
        { "Overhead Room", 1 }, { "Overhead Комната", 2 },
        { "Овер", 2 },          { "Комната", -1 },
        { "Ambience", -1 },     { "Snare", 0 },
        { "ohx", 0 },           { "OVH R", 1 },
        { "Overheads L", 2 },   { "Overheads-R", 1 },
        { "OHs", 2 },           { "Ohso", 0 },
        { "FAR 2", -1 },        { "Far_2", -1 },
        { "Farfisa", 0 },       { "Bass", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (referencePriorityFromName (c.name), c.priority) << c.name;
}

TEST (NamesDirectInput, DiAndDirectAsWordsOrWrittenOnToTheInstrument)
{
    struct Case
    {
        const char* name;
        bool direct;
    };
    // BassDI has no separator, so the ending must be recognised when it is joined to an
    // instrument. Dido vocal and Indirect room hold the same letters elsewhere and must stay
    // false. A number after the word, as in BASS DIRECT_10, and the dots in D.I. don't prevent a
    // match.
    const Case cases[] = {
        { "Bass DI", true },      { "bass-di", true },    { "BS_DI", true },       { "Gtr-DI", true },
        { "09_BassDI", true },    { "16_BASSDI", true },  { "gtr-direct", true },  { "BASS DIRECT_10", true },
        { "Keys D.I.", true },    { "Bass Amp", false },  { "Bass Mic", false },   { "Gtr-Cab", false },
        { "Dido vocal", false },  { "Kick In", false },   { "Indirect room", false }, { "Bass", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (namesDirectInput (c.name), c.direct) << c.name;
}

TEST (SharesInstrumentWord, TheWordTypedForTheInstrumentNotTheDiItself)
{
    struct Case
    {
        const char* direct;
        const char* other;
        bool shares;
    };
    // Two direct inputs don't match through DI alone, nor do DI 2 and Kick 2 through their number.
    // Words are compared whole, so Keys isn't found in Keyset, but without regard to case or
    // separator: Bass-DI matches BASS_CAB.
    const Case cases[] = {
        { "BS DI", "BS AMP", true },           { "Gtr-DI", "Gtr-Cab", true },     { "Bass Direct", "Bass Mic", true },
        { "BS DI", "Guitar DI", false },       { "BS DI", "SD Top", false },      { "Keys DI", "Keyset Room", false },
        { "DI 2", "Kick 2", false },           { "Bass-DI", "BASS_CAB", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sharesInstrumentWord (c.direct, c.other), c.shares) << c.direct << " / " << c.other;
}

TEST (SideFromFileName, SuffixesWordsAndNumbers)
{
    struct Case
    {
        const char* name;
        // Holds the character code of L, R, 1 or 2, or 0 when the name gives no side.
        std::int32_t side;
    };
    // A closing digit counts even when joined to the word, a closing letter only after a
    // separator: Mic2 gives 2 but MicL gives 0. The extension and trailing blanks are ignored, yet
    // .1 must not be taken for a bare extension and emptied.
    const Case cases[] = {
        { "Gtr_L.wav", 'L' }, { "Gtr-r", 'R' }, { "Bright Pad", 'R' }, { "Mic 2.wav", '2' }, { "Mic2.wav", '2' }, { "Mic L.aif", 'L' },
        { "MicL.aif", 0 },    { "", 0 },        { "   ", 0 },          { "Left Mic", 'L' },  { "x_r.wav", 'R' },  { "Mic 1  ", '1' },
        { "Mic_3.wav", 0 },   { ".1", '1' },    { "1", '1' },
    };
    // The quotes make empty and blank names visible in a failure message.
    for (const auto& c : cases)
        EXPECT_EQ (sideFromFileName (c.name), c.side) << "'" << c.name << "'";
}

TEST (NormalizeTrackName, TrimsAndShortensTrackNumbers)
{
    struct Case
    {
        const char* name;
        const char* normalized;
    };
    // The colon and the blanks after it go only when nothing but digits follows: T: 07 becomes T07
    // with its zero kept, while T:07a and a bare T: stay as they are.
    const Case cases[] = {
        { "  Vocal \r\n", "Vocal" }, { "T: 07", "T07" }, { "T:07a", "T:07a" }, { "T:", "T:" },
        { "\tT:\t12 ", "T12" },      { "T", "T" },       { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (normalizeTrackName (c.name), c.normalized) << "'" << c.name << "'";
}

TEST (TrackPathLabel, CombinesTrackAndFileNames)
{
    struct Case
    {
        const char* track;
        const char* object;
        const char* label;
    };
    // When one name contains the other, the longer stands alone, in either order; otherwise the
    // two are joined by a space. Folders go with both kinds of slash. A leading 01.02 is dropped
    // but the blank after it stays, hence two spaces in Kit  Snare, while a name that is only a
    // number, 1.5, is kept. T: 3 is shortened first and so equals T3.
    const Case cases[] = {
        { "Snare", "C:\\rec\\Snare Top.wav", "Snare Top" },
        { "Snare Top", "Snare.wav", "Snare Top" },
        { "Kit", "01.02 Snare.wav", "Kit  Snare" },
        { "Kit", "", "Kit" },
        { "", "/x/Gtr.wav", "Gtr" },
        { "Bass", "DI take.wav", "Bass DI take" },
        { "T: 3", "T3.wav", "T3" },
        { "Kit", "1.5.wav", "Kit 1.5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (trackPathLabel (std::string (c.track), std::string (c.object)), c.label) << c.track << " / " << c.object;

    // Covers the juce::String overload. fromUTF8 is needed because the plain constructor from char
    // pointers expects ASCII.
    EXPECT_EQ (trackPathLabel (juce::String::fromUTF8 ("Бас"), juce::String ("Bass.wav")), juce::String::fromUTF8 ("Бас Bass"));
}

TEST (TrackPathLabel, FromTheEngineRecordsUsesTheFirstLoadedObject)
{
    // Addresses used only as map keys. The second gets no record in tracks, so it stands for a
    // track that the list still holds but the map doesn't.
    auto* kit = reinterpret_cast<ara::ARARegionSequence*> (0x10);
    auto* gone = reinterpret_cast<ara::ARARegionSequence*> (0x20);
    std::map<ara::ARARegionSequence*, TrackState> tracks;
    tracks[kit].name = "Kit";
    std::map<ara::ARAPlaybackRegion*, SourceRecord> objects;
    // The index gives each object a key of its own, 8 apart, so the map holds them in the order of
    // the calls below.
    auto add = [&] (int i, std::int64_t position, const char* key, const char* name, bool loaded)
    {
        auto& o = objects[reinterpret_cast<ara::ARAPlaybackRegion*> ((std::uintptr_t) (0x100 + i * 8))];
        o.track = kit;
        o.position = position;
        o.sourceId = key;
        o.name = name;
        o.loaded = loaded;
    };
    // The unloaded object at 0 is skipped, and of the two at 100 the source id a comes before b,
    // so First.wav is chosen. It is the third entry in the map, so taking the first loaded one in
    // map order would give Late.
    add (0, 500, "a", "Late.wav", true);
    add (1, 100, "b", "Second.wav", true);
    add (2, 100, "a", "First.wav", true);
    add (3, 0, "a", "NotLoaded.wav", false);

    const std::vector<ara::ARARegionSequence*> list{ kit, gone };
    EXPECT_EQ (trackPathLabel (0, list, tracks, objects), "Kit First");
    // A track without a record gives an empty label, and so do indices past the end of the list or
    // below 0.
    EXPECT_EQ (trackPathLabel (1, list, tracks, objects), "");
    EXPECT_EQ (trackPathLabel (2, list, tracks, objects), "");
    EXPECT_EQ (trackPathLabel (-1, list, tracks, objects), "");
}

} // namespace
} // namespace kvn
