#pragma once

#include <string>

namespace kvn::os
{

/** The user's locale name as the environment gives it: the first non-empty of
    LC_ALL, LC_MESSAGES and LANG (for example "ru_RU.UTF-8"), else "C". Any thread. */
std::string userLocaleName();

/** The two- or three-letter language code of a locale name, in lower case:
    "ru" for "ru_RU.UTF-8", "ru@latin" or "RU"; empty for "C" and "POSIX". */
std::string languageOfLocale (const std::string& localeName);

/** The first entry of the user's list of preferred interface languages
    ($LANGUAGE, for example "ru" of "ru:en"), trimmed; empty when there is none.
    Any thread. */
std::string userPreferredLanguage();

/** True when the user's locale is Russian. Any thread. */
bool userLocaleIsRussian();

} // namespace kvn::os
