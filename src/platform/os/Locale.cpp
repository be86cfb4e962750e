/*
 * Takes the language settings from the environment afresh on each call and cuts a locale name down
 * to its language code.
 */
#include "platform/os/Locale.h"

#include <cctype>
#include <cstdlib>

namespace kvn::os
{

std::string userLocaleName()
{
    // LC_ALL comes first because by the POSIX rules it overrides the other two.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = std::getenv (name); value != nullptr && *value != 0)
            return value;

    return "C";
}

std::string languageOfLocale (const std::string& localeName)
{
    std::string language;
    for (char c : localeName)
    {
        if (c == '_' || c == '-' || c == '.' || c == '@')
            break;
        // The cast matters because std::tolower is undefined for negative char values other than
        // EOF.
        language += (char) std::tolower ((unsigned char) c);
    }

    if (language == "c" || language == "posix")
        return {};
    return language;
}

std::string userPreferredLanguage()
{
    const char* list = std::getenv ("LANGUAGE");
    if (list == nullptr)
        return {};

    std::string first (list);
    // Without a colon, find gives npos and the whole string stays; ":en" gives an empty result,
    // not "en".
    first = first.substr (0, first.find (':'));
    const auto begin = first.find_first_not_of (" \t");
    if (begin == std::string::npos)
        return {};
    const auto end = first.find_last_not_of (" \t");
    return first.substr (begin, end - begin + 1);
}

bool userLocaleIsRussian()
{
    return languageOfLocale (userLocaleName()) == "ru";
}

} // namespace kvn::os
