// The module's string table in its two languages, with the same ids and, in every format text,
// the same conversions in the same order.
#pragma once

#include <span>

#include "ui/pages/framework/page_host.h"

namespace ui {

struct StringEntry {
    unsigned id;
    const char16_t* text;
};

std::span<const StringEntry> EnglishStrings();
std::span<const StringEntry> SimplifiedChineseStrings();

// The string `id` in `language`, or null when the table has none.
const char16_t* FindString(unsigned id, Language language);

}  // namespace ui
