/*
 * Checks the Russian-to-English table entry by entry, the lookup and translate on top of it, and
 * the choice of the interface language from lang.txt or the locale. That choice ends up in the
 * global englishUi and is made once per process. Tests that change the flag therefore restore it
 * through ScopedUiLanguage, and the one that needs a process without a choice runs its cases in
 * children.
 */
#include "shell/Language.h"
#include "shell/TranslationTable.h"

#include "ScopedEnvironment.h"
#include "shell/TemporaryAppData.h"

#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <string>

namespace kvn
{
namespace
{
/** Restores the process's interface language after a test. */
struct ScopedUiLanguage
{
    ~ScopedUiLanguage() { englishUi = saved; }
    // Taken when the object is created, so the object has to stand before the first change of the
    // flag.
    bool saved = englishUi;
};

TEST (TranslationTable, EveryKeyIsUniqueAndHasAnEnglishText)
{
    std::set<std::string> russian;
    std::set<std::uint64_t> hashes;
    // Matches the UTF-8 byte pairs of U+0400 to U+045F, as std::regex compares single bytes here
    // and not whole letters.
    const std::regex cyrillic ("\xD0[\x80-\xBF]|\xD1[\x80-\x9F]");
    for (const auto& entry : translationTable)
    {
        ASSERT_NE (entry.russian, nullptr);
        ASSERT_NE (entry.english, nullptr);
        // The hash runs over this stored length, so a wrong one would hash only part of the key or
        // read past its end.
        EXPECT_EQ (entry.russianBytes, std::strlen (entry.russian)) << entry.russian;
        EXPECT_GT (std::strlen (entry.english), 0u) << entry.russian;
        EXPECT_TRUE (russian.insert (entry.russian).second) << "duplicate key " << entry.russian;
        EXPECT_TRUE (hashes.insert (fnv1a64 (entry.russian, entry.russianBytes)).second) << "hash collision " << entry.russian;

        // The English text keeps the key's outer spaces and its line feeds.
        const std::string key (entry.russian), english (entry.english);
        EXPECT_EQ (key.find_first_not_of (' '), english.find_first_not_of (' ')) << key;
        // Measured from the end, because the two texts differ in byte length: a text without
        // trailing spaces gives 1, and one trailing space gives 2. Pieces of text are joined
        // around these values, so a lost space would run words together.
        EXPECT_EQ (key.size() - key.find_last_not_of (' '), english.size() - english.find_last_not_of (' ')) << key;
        EXPECT_EQ (std::count (key.begin(), key.end(), '\n'), std::count (english.begin(), english.end(), '\n')) << key;

        // Only the two "ж" detail-line markers keep a Cyrillic letter.
        if (english.rfind ("   \xD0\xB6: ", 0) != 0)
        {
            EXPECT_FALSE (std::regex_search (english, cyrillic)) << english;
        }
    }
    EXPECT_EQ (russian.size(), translationTableSize);
}

TEST (TranslationTable, HashIsFnv1a64)
{
    // An empty input leaves the starting value of the 64-bit FNV-1a hash unchanged.
    EXPECT_EQ (fnv1a64 ("", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ (fnv1a64 ("a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ (fnv1a64 ("foobar", 6), 0x85944171f73967e8ull);
}

TEST (TranslationTable, LooksUpExactBytes)
{
    struct Case
    {
        const char* russian;
        const char* english;
    };
    // Spaces are part of the key: " мс" is found and "мс" is not. Two different Russian keys may
    // share one English text.
    for (const auto& c :
         { Case{ " мс", " ms" }, Case{ "мс", nullptr }, Case{ "Нажмите «Слушать»", "Press «Listen»" },
           Case{ "\nЗадержка плагина: ", "\nPlug-in latency: " },
           Case{ "Отбросить прослушанное: остаётся то, что звучало до анализа.",
                 "Discard what was heard: what played before the analysis stays." },
           Case{ "Отбросить услышанное: остаётся то, что звучало до анализа.",
                 "Discard what was heard: what played before the analysis stays." },
           Case{ "А", "A" }, Case{ "З", "H" }, Case{ "выровнено", "aligned" }, Case{ "выровнено ", nullptr }, Case{ "", nullptr } })
    {
        const char* found = lookupEnglishText (c.russian);
        if (c.english == nullptr)
            EXPECT_EQ (found, nullptr) << c.russian;
        else
            EXPECT_STREQ (found, c.english) << c.russian;
    }
    EXPECT_EQ (lookupEnglishText (nullptr), nullptr);
}

TEST (TranslationTable, TranslateFollowsTheInterfaceLanguage)
{
    ScopedUiLanguage restore;
    englishUi = true;
    EXPECT_EQ (translate ("Сдвиг"), "Shift");
    EXPECT_EQ (translate (juce::String::fromUTF8 (" Гц").toRawUTF8()), " Hz");
    // A text without an entry comes back unchanged, so a missing translation shows up in Russian
    // and not as a blank.
    EXPECT_EQ (translate ("Нет такого текста"), juce::String::fromUTF8 ("Нет такого текста"));
    EXPECT_EQ (translate ((const char*) nullptr), juce::String());

    englishUi = false;
    EXPECT_EQ (translate ("Сдвиг"), juce::String::fromUTF8 ("Сдвиг"));
}

using UiLanguage = testing::TemporaryAppData;

TEST_F (UiLanguage, FileWinsOverTheLocale)
{
    testing::ScopedEnvironment environment;
    // With a Russian locale, a result of true can only come from the file.
    environment.set ("LC_ALL", "ru_RU.UTF-8");
    environment.set ("LANGUAGE", std::nullopt);

    struct Case
    {
        const char* content;
        bool english;
    };
    // Case and surrounding white space do not matter, but the rest must be exactly "en": neither
    // "en-US" nor "english" selects English.
    for (const auto& c : { Case{ " EN\r\n", true }, Case{ "ru", false }, Case{ "Ru\n", false }, Case{ "en-US", false }, Case{ "", false },
                           Case{ "english", false } })
    {
        writeFile (folder() / "lang.txt", c.content);
        EXPECT_EQ (uiLanguageIsEnglishByDefault(), c.english) << c.content;
    }

    // The reverse case: the locale alone would give English, and the file's "ru" overrides it.
    environment.set ("LC_ALL", "en_US.UTF-8");
    writeFile (folder() / "lang.txt", "ru");
    EXPECT_FALSE (uiLanguageIsEnglishByDefault());
    EXPECT_EQ (languageFilePath().getFullPathName().toStdString(), (folder() / "lang.txt").string());
}

TEST_F (UiLanguage, WithoutFileTheLocaleDecides)
{
    struct Case
    {
        const char* locale;
        const char* preferred;
        bool english;
    };
    // A Russian first entry in LANGUAGE outweighs an English LC_ALL. Any other language listed
    // here, and the plain "C" locale, gives English.
    for (const auto& c : { Case{ "ru_RU.UTF-8", nullptr, false }, Case{ "en_GB.UTF-8", "ru_RU:en", false },
                           Case{ "de_DE.UTF-8", "de_DE", true }, Case{ "C", nullptr, true }, Case{ "RU", nullptr, false } })
    {
        testing::ScopedEnvironment environment;
        environment.set ("LC_ALL", c.locale);
        environment.set ("LANGUAGE", c.preferred ? std::optional<std::string> (c.preferred) : std::nullopt);
        EXPECT_EQ (uiLanguageIsEnglishByDefault(), c.english) << c.locale;
    }
}

// The threadsafe style starts the test program anew for each child, so the child does not inherit
// a language this process has already chosen.
TEST_F (UiLanguage, InAFreshProcessTheFileAloneDecides)
{
    // The language is chosen once per process, and this process may have
    // chosen it already: each case runs in a process of its own, where a
    // Russian locale leaves only the file to make the interface English.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    testing::ScopedEnvironment environment;
    environment.set ("LC_ALL", "ru_RU.UTF-8");
    environment.set ("LANGUAGE", std::nullopt);
    const struct
    {
        const char* content;
        int englishExitCode;
    } cases[] = { { "en", 0 }, { "ru", 1 } };
    // A child cannot change the parent's englishUi, so it hands its result back as exit code 0 for
    // English and 1 for Russian.
    for (const auto& c : cases)
        EXPECT_EXIT (
            {
                writeFile (folder() / "lang.txt", c.content);
                chooseUiLanguage();
                exitChild (englishUi ? 0 : 1);
            },
            ::testing::ExitedWithCode (c.englishExitCode), "")
            << c.content;
}

TEST_F (UiLanguage, IsChosenOncePerProcess)
{
    ScopedUiLanguage restore;
    writeFile (folder() / "lang.txt", "en");
    chooseUiLanguage();
    // Either value is possible here, as an earlier test may have made the choice. The file is then
    // given the opposite language, so a second choice would flip the flag.
    const bool first = englishUi;

    writeFile (folder() / "lang.txt", first ? "ru" : "en");
    chooseUiLanguage();
    EXPECT_EQ (englishUi, first);
}
} // namespace
} // namespace kvn
