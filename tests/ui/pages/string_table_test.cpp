// The two string tables: the same ids, each once, and in every text the same conversions in the
// same order, so a translated format takes the arguments the English one takes.
#include <gtest/gtest.h>

#include <set>

#include "ui/pages/framework/format_text.h"
#include "ui/pages/strings/string_table.h"

namespace ui {
namespace {

std::set<unsigned> Ids(std::span<const StringEntry> table) {
    std::set<unsigned> ids;
    for (const StringEntry& e : table)
        EXPECT_TRUE(ids.insert(e.id).second) << "id " << e.id << " twice";
    return ids;
}

TEST(StringTables, SameIdsAndConversions) {
    EXPECT_EQ(Ids(EnglishStrings()), Ids(SimplifiedChineseStrings()));
    for (const StringEntry& e : EnglishStrings()) {
        const char16_t* translated = FindString(e.id, Language::kSimplifiedChinese);
        ASSERT_NE(translated, nullptr) << e.id;
        EXPECT_FALSE(std::u16string_view(translated).empty()) << e.id;
        EXPECT_EQ(ConversionsOf(e.text), ConversionsOf(translated)) << "id " << e.id;
    }
}

TEST(StringTables, TextsAsTheUserSeesThem) {
    // Kept exactly, misspelling included.
    EXPECT_EQ(std::u16string(FindString(229, Language::kEnglish)), u"Bus %d, Devcie %d");
    EXPECT_EQ(std::u16string(FindString(331, Language::kEnglish)), u"deg C");
    EXPECT_EQ(std::u16string(FindString(318, Language::kEnglish)), u"Scanning");
    EXPECT_EQ(FindString(9999, Language::kEnglish), nullptr);
    EXPECT_EQ(ConversionsOf(u"%d.%02d Hz %s %%"), u"d 02d s ");
}

}  // namespace
}  // namespace ui
