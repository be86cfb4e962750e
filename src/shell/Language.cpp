/*
 * Chooses between Russian and English interface texts and looks up the English ones.
 * chooseUiLanguage stores its decision in englishUi once, and translate reads that flag on each
 * call, so a later change affects the next text built. The lookup map grows out of the static
 * translation table on first use and is read-only from then on.
 */
#include "shell/Language.h"

#include "platform/os/Locale.h"
#include "shell/Log.h"
#include "shell/TranslationTable.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace kvn
{

std::atomic<bool> englishUi{ false };

namespace
{
struct Fnv1aHash
{
    std::size_t operator() (std::string_view text) const noexcept { return (std::size_t) fnv1a64 (text.data(), text.size()); }
};

using LookupMap = std::unordered_map<std::string_view, const char*, Fnv1aHash>;

// Texts are still translated by threads that outlive static destruction
// (late timers, workers finishing during unload), so the map is never freed.
const LookupMap& lookupMap()
{
    // The static initialiser runs once even when several threads arrive together. Keys are views
    // into the table's own bytes, so no text is copied and the table has to stay in place. For a
    // repeated Russian text the first entry wins, because emplace does not overwrite.
    static const LookupMap* map = []
    {
        auto* built = new LookupMap();
        built->reserve (translationTableSize);
        for (const auto& entry : translationTable)
            built->emplace (std::string_view (entry.russian, entry.russianBytes), entry.english);
        return built;
    }();
    return *map;
}

// Matches "ru", "ru_RU" and "RU-ru" alike.
bool beginsWithRu (juce::String name)
{
    return name.toLowerCase().startsWith ("ru");
}
} // namespace

std::uint64_t fnv1a64 (const char* bytes, std::size_t length) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < length; ++i)
    {
        hash ^= (std::uint8_t) bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

juce::File languageFilePath()
{
    return juce::File (juce::String (logFolder().string())).getChildFile ("lang.txt");
}

bool uiLanguageIsEnglishByDefault()
{
    // A missing file loads as an empty string, which matches neither choice and leaves the
    // decision to the locale.
    const auto choice = languageFilePath().loadFileAsString().trim().toLowerCase();
    if (choice == "en")
        return true;
    if (choice == "ru")
        return false;

    const auto localeLanguage = juce::String (os::languageOfLocale (os::userLocaleName()));
    return !(beginsWithRu (localeLanguage) || beginsWithRu (juce::String (os::userPreferredLanguage())));
}

void chooseUiLanguage()
{
    static std::atomic<bool> chosen{ false };
    if (chosen.exchange (true))
        return;
    englishUi = uiLanguageIsEnglishByDefault();
}

const char* lookupEnglishText (const char* russian)
{
    const auto& map = lookupMap();
    if (russian == nullptr || *russian == 0)
        return nullptr;

    const auto found = map.find (std::string_view (russian, std::strlen (russian)));
    return found != map.end() ? found->second : nullptr;
}

juce::String translate (const char* russian)
{
    if (russian == nullptr)
        return {};
    // A text the table lacks falls through and is shown in Russian rather than as an empty string.
    if (englishUi)
        if (const char* english = lookupEnglishText (russian))
            return juce::String::fromUTF8 (english);
    return juce::String::fromUTF8 (russian);
}

} // namespace kvn
