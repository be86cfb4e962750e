/*
 * Reads meaning out of names typed by people: instrument, direct input, reference preference,
 * stereo side and a display label. The classifying functions search a lower-cased copy through
 * contains, containsWholeWord or occurrenceScore, while Russian stems are searched in the
 * untouched name, since lower-casing leaves their bytes alone. The label functions keep the case
 * as typed and form a chain: the overload taking a track index picks the two names, the
 * juce::String overload converts them, and the std::string overload shortens and joins them.
 */
#include "engine/grouping/NameRules.h"

#include "engine/grouping/ObjectOrder.h"

#include <array>
#include <cctype>
#include <initializer_list>

namespace kvn
{
namespace
{
// Meant for text already lowered by lowerAscii. Digits, punctuation and the bytes of non-ASCII
// letters are no letters here, so they all count as word boundaries.
bool isLowerLetter (char c) noexcept
{
    return c >= 'a' && c <= 'z';
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

std::string lowerAscii (std::string s)
{
    // Every byte of a multi-byte UTF-8 character lies outside A-Z, so Russian text passes through
    // unchanged.
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return s;
}

bool contains (const std::string& s, const char* word)
{
    return s.find (word) != std::string::npos;
}

bool endsWith (const std::string& s, const char* tail)
{
    const std::string t (tail);
    // The size test has to come first: for a shorter s the subtraction would wrap and compare
    // would throw.
    return s.size() >= t.size() && s.compare (s.size() - t.size(), t.size(), t) == 0;
}

bool containsWholeWord (const std::string& s, const std::string& word)
{
    // A hit inside a longer word does not end the search. For "di" in "audio di" the hit at 2
    // fails and the one at 6 succeeds.
    for (auto pos = s.find (word); pos != std::string::npos; pos = s.find (word, pos + 1))
    {
        const bool before = pos == 0 || !isLowerLetter (s[pos - 1]);
        const auto end = pos + word.size();
        // A word that ends the string has no byte after it and counts as closed.
        const bool after = end >= s.size() || !isLowerLetter (s[end]);
        if (before && after)
            return true;
    }
    return false;
}

/** One keyword: English ones are matched in the lower-cased name, whole words
    where `whole` is set; Russian ones are matched in the name as written. */
struct Keyword
{
    const char* text;
    bool whole = false;
    bool russian = false;
};

// The list refers to its elements without owning them, so copying a row does not copy its
// keywords.
struct ClassRow
{
    std::initializer_list<Keyword> keywords;
    std::int32_t instrument;
};

// These three helpers keep the table readable: w asks for a whole word, s for a substring, ru for
// a substring of the name as typed.
Keyword w (const char* t)
{
    return { t, true, false };
}
Keyword s (const char* t)
{
    return { t, false, false };
}
Keyword ru (const char* t)
{
    return { t, false, true };
}

bool rowMatches (const ClassRow& row, const std::string& lower, const std::string& original)
{
    for (const auto& k : row.keywords)
    {
        // The Russian flag is tested first, so `whole` has no effect on such a keyword.
        if (k.russian ? contains (original, k.text) : (k.whole ? containsWholeWord (lower, k.text) : contains (lower, k.text)))
            return true;
    }
    return false;
}

/** The score of an overhead-like occurrence at pos of a word of length len,
    or 0 when it does not stand as a word (see referencePriorityFromName). */
int occurrenceScore (const std::string& s, size_t pos, size_t len)
{
    // A letter in front means the hit is the tail of another word, as "over" in "cover".
    if (pos > 0 && isLowerLetter (s[pos - 1]))
        return 0;

    auto after = pos + len;
    // A plural stands for the pair ("Overheads L", "OHs").
    if (after < s.size() && s[after] == 's' && (after + 1 >= s.size() || !isLowerLetter (s[after + 1])))
        ++after;
    // Evaluated after the plural step, so for "ohs l" the side is looked for behind the s.
    const bool hasAfter = after < s.size();
    const bool singleSideLetter =
        hasAfter && (s[after] == 'l' || s[after] == 'r') && (after + 1 >= s.size() || !isLowerLetter (s[after + 1]));

    // The word runs on: "over" in "overdub" is followed by d and scores 0, whereas the l of "ohl"
    // was accepted as a side.
    if (hasAfter && isLowerLetter (s[after]) && !singleSideLetter)
        return 0;

    if (singleSideLetter)
        return s[after] == 'r' ? 1 : 2;

    // Exactly one separator may stand before the side: "oh r" and "oh_r" score 1, but "oh - r"
    // meets the dash and scores 2. A digit is not stepped over, so "oh1" scores 2.
    auto next = after;
    if (hasAfter && !isDigit (s[after]))
        ++next;
    return next < s.size() && s[next] == 'r' ? 1 : 2;
}

int bestOccurrenceScore (const std::string& s, std::initializer_list<const char*> words)
{
    // The highest score wins, so a name holding both "oh r" and "oh l" gives 2; 0 means that no
    // word stood on its own.
    int best = 0;
    for (const auto* word : words)
    {
        const std::string wd (word);
        for (auto pos = s.find (wd); pos != std::string::npos; pos = s.find (wd, pos + 1))
            best = std::max (best, occurrenceScore (s, pos, wd.size()));
    }
    return best;
}

bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trimBlanks (const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && isBlank (s[a]))
        ++a;
    while (b > a && isBlank (s[b - 1]))
        --b;
    // For an empty or all-blank name both ends meet and the result is empty.
    return s.substr (a, b - a);
}

std::string filePartOfObjectName (const std::string& objectName)
{
    auto f = objectName;
    if (const auto slash = f.find_last_of ("/\\"); slash != std::string::npos)
        f = f.substr (slash + 1);
    // The extension goes before the number search below. A leading dot is not taken as an
    // extension, so the name cannot become empty here.
    if (const auto dot = f.rfind ('.'); dot != std::string::npos && dot != 0)
        f = f.substr (0, dot);

    if (f.size() > 2)
    {
        for (size_t i = 0; i + 2 < f.size(); ++i)
        {
            // Cuts everything up to and including the first number of the form digit, dot, digits:
            // "take1.23_Snare.wav" is "take1.23_Snare" by now and becomes "_Snare".
            if (isDigit (f[i]) && f[i + 1] == '.' && isDigit (f[i + 2]))
            {
                auto rest = i + 3;
                while (rest < f.size() && isDigit (f[rest]))
                    ++rest;
                // With nothing behind the number the name stays whole: "take1.23.wav" gives
                // "take1.23", not an empty string.
                if (rest < f.size())
                    f = f.substr (rest);
                break;
            }
        }
    }
    return f;
}
} // namespace

std::int32_t classifyTrackName (std::string name)
{
    const auto lower = lowerAscii (name);

    // Row order carries meaning. "Drum room" must meet the room row before "drum", "bass drum" the
    // drum rows before "bass", and "bass guitar" the bass row before "guitar". Put a new keyword
    // above any row whose shorter word it contains.
    const std::array<ClassRow, 15> rows{ {
        { { s ("room"), w ("rm"), s ("amb"), ru ("Комн"), ru ("комн") }, instrumentNone },
        { { s ("bassdrum"), s ("bass drum"), s ("kick") }, instrumentDrums },
        { { w ("kik"), w ("bd"), s ("snare"), w ("snr"), w ("sd"), w ("tom"), s ("tomtom"), s ("floor tom") }, instrumentDrums },
        { { w ("ftom"), w ("hh"), s ("hihat"), s ("hi-hat"), w ("hat"), w ("ride"), s ("crash"), s ("cymbal") }, instrumentDrums },
        { { s ("cowbell"), s ("overhead"), w ("oh"), w ("ovh"), s ("drum"), s ("conga"), s ("bongo"), s ("shaker") }, instrumentDrums },
        { { s ("tamb"), w ("perc"), s ("percussion") }, instrumentDrums },
        { { ru ("бочк"), ru ("Бочк"), ru ("малый"), ru ("Малый"), ru ("том"), ru ("Том"), ru ("овер"), ru ("Овер"), ru ("бараб"),
            ru ("Бараб"), ru ("тарел"), ru ("Тарел") },
          instrumentDrums },
        { { s ("harmonica"), w ("harm"), s ("blues harp"), ru ("гармош"), ru ("Гармош"), ru ("губн"), ru ("Губн") }, instrumentHarmonica },
        { { s ("piano"), w ("pno"), s ("grand"), s ("rhodes"), ru ("пиан"), ru ("Пиан"), ru ("фортеп"), ru ("Фортеп"), ru ("роял"),
            ru ("Роял") },
          instrumentKeys },
        { { s ("bass"), ru ("бас"), ru ("Бас") }, instrumentBass },
        { { s ("guitar"), w ("gtr"), w ("git"), ru ("гитар"), ru ("Гитар") }, instrumentGuitar },
        { { s ("vocal"), w ("vox"), w ("voc"), s ("voice"), ru ("вокал"), ru ("Вокал"), ru ("голос"), ru ("Голос") }, instrumentVocals },
        { { s ("synth"), ru ("синт"), ru ("Синт") }, instrumentSynth },
        { { s ("violin"), s ("viola"), s ("cello"), s ("strings"), ru ("скрип"), ru ("Скрип"), ru ("виол"), ru ("Виол") },
          instrumentStrings },
        { { s ("sax"), s ("trumpet"), s ("trombone"), s ("flute"), s ("clarinet"), ru ("сакс"), ru ("Сакс"), ru ("труб"), ru ("Труб"),
            ru ("флейт"), ru ("Флейт") },
          instrumentWinds },
    } };

    for (const auto& row : rows)
        if (rowMatches (row, lower, name))
            return row.instrument;
    // The same value as for a room row, so a caller cannot tell an unknown name from a room
    // microphone.
    return instrumentNone;
}

bool namesDirectInput (std::string name)
{
    const auto lower = lowerAscii (name);
    // "di" has to stand alone, or "audio" would match. "d.i." is searched as it is because the
    // dots split it into single letters.
    if (containsWholeWord (lower, "di") || containsWholeWord (lower, "direct") || contains (lower, "d.i."))
        return true;
    // Written together with the instrument: "BassDI", "16_GTRDI".
    for (const char* instrument : { "bassdi", "bsdi", "gtrdi", "guitardi", "keysdi" })
        if (contains (lower, instrument))
            return true;
    return false;
}

bool sharesInstrumentWord (std::string directInput, std::string other)
{
    const auto a = lowerAscii (directInput), b = lowerAscii (other);
    std::string word;
    // Runs one index past the end on purpose: that extra step counts as a non-letter and gets the
    // last word tested.
    for (std::size_t i = 0; i <= a.size(); ++i)
    {
        // The cast is needed because UTF-8 bytes can be negative as char, which isalpha does not
        // accept.
        const bool letter = i < a.size() && std::isalpha ((unsigned char) a[i]) != 0;
        if (letter)
        {
            word += a[i];
            continue;
        }
        // The length limit drops side letters and also the d and i left over from "D.I.".
        if (word.size() >= 2 && word != "di" && word != "direct" && containsWholeWord (b, word))
            return true;
        word.clear();
    }
    return false;
}

std::int32_t referencePriorityFromName (std::string name)
{
    const auto lower = lowerAscii (name);
    std::int32_t result = bestOccurrenceScore (lower, { "overhead", "over", "ovh", "oh" });

    // Room words are tried only when no overhead word scored, so "OH far" stays 2. "ambience"
    // needs its own entry because "amb" followed by a letter scores 0.
    if (result == 0
        && (bestOccurrenceScore (lower, { "room", "rm", "amb", "ambience", "far" }) > 0 || contains (name, "комн") || contains (name, "Комн")))
        result = -1;

    // Comes last and overrides the results above, including -1 for a room; no side is read from
    // Russian names.
    if (contains (name, "овер") || contains (name, "Овер"))
        result = 2;
    return result;
}

std::int32_t sideFromFileName (std::string name)
{
    // The tests run from explicit to vague: the word "left" or an l suffix, then the same for
    // right, then the last character. A name with both words therefore gives 'L'.
    const auto s = lowerAscii (name);
    const auto n = s.size();

    if (n >= 4 && contains (s, "left"))
        return 'L';
    if (n >= 2 && (endsWith (s, "-l") || endsWith (s, "_l") || endsWith (s, " l")))
        return 'L';
    if (n >= 6 && (endsWith (s, "-l.wav") || endsWith (s, "_l.wav")))
        return 'L';
    if (n >= 5 && contains (s, "right"))
        return 'R';
    if (n >= 2 && (endsWith (s, "-r") || endsWith (s, "_r") || endsWith (s, " r")))
        return 'R';
    if (n >= 6 && (endsWith (s, "-r.wav") || endsWith (s, "_r.wav")))
        return 'R';

    if (s.find_first_not_of (" \t") == std::string::npos)
        return 0;

    // Removing the extension lets the last character count whatever the file type: "OH 1.aif" ends
    // in "1".
    auto base = s;
    if (const auto dot = s.rfind ('.'); dot != std::string::npos && dot != 0)
        base = s.substr (0, dot);
    while (!base.empty() && (base.back() == ' ' || base.back() == '\t'))
        base.pop_back();
    if (base.empty())
        return 0;

    const char c = base.back();
    if (base.size() >= 2)
    {
        const char before = base[base.size() - 2];
        if (before == ' ' || before == '-' || before == '_')
        {
            // The result is the character code '1' or '2', not the number. After a separator any
            // other character except l and r gives 0, as in "Tom 3".
            if (c == '1' || c == '2')
                return c;
            if (c == 'l')
                return 'L';
            if (c == 'r')
                return 'R';
            return 0;
        }
    }
    // Without a separator only a digit counts: "OH1" gives '1', while the r of "mixer" means
    // nothing.
    return c == '1' || c == '2' ? c : 0;
}

std::string normalizeTrackName (std::string name)
{
    const auto trimmed = trimBlanks (name);
    // rfind from position 0 tests only the start of the string, so this is a prefix test, and it
    // is case-sensitive.
    if (trimmed.size() != 1 && trimmed.rfind ("T:", 0) == 0)
    {
        auto rest = trimmed.substr (2);
        size_t a = 0;
        while (a < rest.size() && isBlank (rest[a]))
            ++a;
        rest = rest.substr (a);
        // Only pure digits are joined to the T. "T: Snare" and a bare "T:" fall through and are
        // returned trimmed, prefix included.
        if (!rest.empty() && rest.find_first_not_of ("0123456789") == std::string::npos)
            return "T" + rest;
    }
    return trimmed;
}

std::string trackPathLabel (const std::string& trackName, const std::string& firstObjectName)
{
    const auto f = filePartOfObjectName (firstObjectName);
    const auto t = normalizeTrackName (trackName);

    // A name that already contains the other is used alone, so nothing is said twice: "Snare" with
    // "Snare_01.wav" gives "Snare_01", while "T: 3" with "Kick.wav" gives "T3 Kick".
    if (f.empty() || f == t || contains (t, f.c_str()))
        return t;
    if (t.empty() || contains (f, t.c_str()))
        return f;
    return t + " " + f;
}

juce::String trackPathLabel (const juce::String& trackName, const juce::String& firstObjectName)
{
    // The bytes are UTF-8 and must be decoded as such, or Russian letters would be garbled.
    return juce::String::fromUTF8 (trackPathLabel (trackName.toStdString(), firstObjectName.toStdString()).c_str());
}

juce::String trackPathLabel (int t, const std::vector<ara::ARARegionSequence*>& trackList,
                             const std::map<ara::ARARegionSequence*, TrackState>& trackMap,
                             const std::map<ara::ARAPlaybackRegion*, SourceRecord>& objectMap)
{
    if (t < 0 || (size_t) t >= trackList.size())
        return trackPathLabel (juce::String(), juce::String());

    auto* track = trackList[(size_t) t];
    // Holds pointers into objectMap, valid only while the map keeps these entries.
    std::vector<const SourceRecord*> objects;
    for (const auto& [region, object] : objectMap)
        if (object.track == track && object.loaded)
            objects.push_back (&object);
    sortByStartThenName (objects);

    const auto found = trackMap.find (track);
    return trackPathLabel (found != trackMap.end() ? found->second.name : juce::String(),
                           objects.empty() ? juce::String() : objects.front()->name);
}

} // namespace kvn
