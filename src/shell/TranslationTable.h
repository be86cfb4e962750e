#pragma once

#include <cstddef>

namespace kvn
{

/** One entry of the interface table: a Russian text, its length in bytes
    (without the NUL) and its English text, both NUL-terminated UTF-8. */
struct TranslationEntry
{
    const char* russian = nullptr;
    std::size_t russianBytes = 0;
    const char* english = nullptr;
};

/** Number of entries in translationTable. */
inline constexpr std::size_t translationTableSize = 616;

/** Every Russian interface text with its English text; the Russian texts are
    unique. Constant data, readable from any thread. */
extern const TranslationEntry translationTable[translationTableSize];

} // namespace kvn
