#include "platform/os/Locale.h"

#include <cctype>
#include <cstdlib>

namespace kvn::os
{

std::string userLocaleName()
{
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
        language += (char) std::tolower ((unsigned char) c);
    }

    if (language == "c" || language == "posix")
        return {};
    return language;
}

bool userLocaleIsRussian()
{
    return languageOfLocale (userLocaleName()) == "ru";
}

} // namespace kvn::os
