/*
 * Checks how the user's language is read from the environment: cutting a locale name down to its
 * language, choosing among the three locale variables, and taking the first entry of LANGUAGE.
 * Each test walks a table, and those that read variables set them inside a ScopedEnvironment made
 * anew for each row.
 */
#include "platform/os/Locale.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace kvn::os
{
namespace
{
TEST (Locale, LanguageOfLocaleNames)
{
    // The language ends at the first underscore, dot or at sign and comes out in lower case. C and
    // POSIX name no language, and "rus" is not cut to two letters.
    const std::pair<const char*, const char*> cases[] = {
        { "ru_RU.UTF-8", "ru" }, { "ru_UA", "ru" },   { "RU", "ru" },       { "ru@latin", "ru" },
        { "en_US.UTF-8", "en" }, { "de_DE@euro", "de" }, { "C", "" },      { "POSIX", "" },
        { "C.UTF-8", "" },       { "", "" },          { "rus", "rus" },     { "uk_UA.UTF-8", "uk" },
    };
    for (const auto& [name, language] : cases)
        EXPECT_EQ (languageOfLocale (name), language) << name;
}

struct LocaleCase
{
    std::optional<std::string> lcAll, lcMessages, lang;
    const char* expectedName;
    bool russian;
};

TEST (Locale, EnvironmentOrder)
{
    // The first variable that is not empty wins, in the order LC_ALL, LC_MESSAGES, LANG. A C in
    // LC_ALL counts as set and hides a Russian LANG.
    const LocaleCase cases[] = {
        { "ru_RU.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "ru_RU.UTF-8", true },
        { std::nullopt, "ru_RU.UTF-8", "en_US.UTF-8", "ru_RU.UTF-8", true },
        { "", "", "ru_RU.UTF-8", "ru_RU.UTF-8", true },
        { "en_GB.UTF-8", std::nullopt, "ru_RU.UTF-8", "en_GB.UTF-8", false },
        { std::nullopt, std::nullopt, std::nullopt, "C", false },
        { "C", std::nullopt, "ru_RU.UTF-8", "C", false },
    };
    for (const auto& c : cases)
    {
        kvn::testing::ScopedEnvironment env;
        env.set ("LC_ALL", c.lcAll);
        env.set ("LC_MESSAGES", c.lcMessages);
        env.set ("LANG", c.lang);
        EXPECT_EQ (userLocaleName(), c.expectedName);
        EXPECT_EQ (userLocaleIsRussian(), c.russian) << c.expectedName;
    }
}
TEST (Locale, FirstPreferredLanguage)
{
    // Only the text before the first colon counts, with its spaces trimmed: ":ru" gives nothing
    // rather than ru.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        { std::nullopt, "" }, { "", "" }, { "ru:en", "ru" }, { " ru_RU :en", "ru_RU" }, { "en_GB:ru", "en_GB" }, { ":ru", "" },
    };
    for (const auto& [value, expected] : cases)
    {
        kvn::testing::ScopedEnvironment env;
        env.set ("LANGUAGE", value);
        EXPECT_EQ (userPreferredLanguage(), expected) << value.value_or ("(unset)");
    }
}
} // namespace
} // namespace kvn::os
