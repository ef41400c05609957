/*
 * Looks an id up by linear scan in one language's table; an id missing there gives null, without
 * trying English.
 */
#include "ui/pages/strings/string_table.h"

namespace ui {

const char16_t* FindString(unsigned id, Language language) {
    const auto table =
        language == Language::kSimplifiedChinese ? SimplifiedChineseStrings() : EnglishStrings();
    for (const StringEntry& entry : table) {
        if (entry.id == id)
            return entry.text;
    }
    return nullptr;
}

}  // namespace ui
