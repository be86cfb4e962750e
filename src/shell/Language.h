#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kvn
{

/** The interface language of the whole process: true for English, false for
    Russian (the state until chooseUiLanguage runs). Written on the message
    thread (chooseUiLanguage, the window's language button), read by any
    thread that builds texts. */
extern std::atomic<bool> englishUi;

/** Decides the interface language once per process: "lang.txt" when it says
    "en" or "ru" (any case, surrounding white space ignored), otherwise the
    user's locale (Russian only for a Russian locale or first preferred
    language). Later calls do nothing. Message thread. */
void chooseUiLanguage();

/** The decision of chooseUiLanguage made afresh, without the once-per-process
    rule and without storing it: true for English. Any thread (reads the file
    and the environment). */
bool uiLanguageIsEnglishByDefault();

/** "lang.txt" in the folder of the log. Any thread. */
juce::File languageFilePath();

/** The English text of a Russian interface text (UTF-8), or null when the
    text is null, empty or not in the table. The lookup map is built on the
    first call; afterwards no allocation happens. Any thread. */
const char* lookupEnglishText (const char* russian);

/** The text in the interface language: empty for null; the English text when
    englishUi is set and the table has the text; otherwise the text itself.
    A text held in a juce::String goes in as toRawUTF8(). Any thread. */
juce::String translate (const char* russian);

/** FNV-1a, 64 bits, over the given bytes: the hash of the lookup map. */
std::uint64_t fnv1a64 (const char* bytes, std::size_t length) noexcept;

} // namespace kvn
