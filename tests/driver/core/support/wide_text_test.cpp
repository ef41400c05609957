// Text helpers: counted strings, case-insensitive search, placeholder replacement.
#include "driver/core/support/wide_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/kernel_fixture.h"

namespace {

class WideTextTest : public qn::test::KernelTest {};

TEST_F(WideTextTest, FindIgnoresCaseAndReportsTheFirstMatch) {
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        LONG_PTR position;
    };
    // Positions count characters from 0: in the first text 4 + 4 + 9 + 10 characters precede the
    // last backslash, hence 27. Case is ignored beyond ASCII too, as the Cyrillic row shows. An
    // empty pattern matches at 0, while a null text or pattern counts as not found.
    const Case cases[] = {
        {u"\\\\?\\PCI#VEN_1CD7#{65e8773d}\\video2", u"\\VIDEO2", 27},
        {u"\\\\?\\PCI#VEN_1CD7#{65e8773d}\\audio1", u"\\Video", -1},
        {u"xXxX", u"XX", 0},
        {u"Канал ВИДЕО", u"видео", 6},
        {u"short", u"shorter", -1},
        {u"anything", u"", 0},
        {nullptr, u"a", -1},
        {u"a", nullptr, -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(FindInsensitive(cases[i].text, cases[i].pattern), cases[i].position) << i;
}

TEST_F(WideTextTest, PlaceholdersAreReplacedWithoutReadingTheTextAsAFormat) {
    char16_t name[64] = u"Video %c (%b %n)";
    // The placeholders are filled out of their order in the text, so each call has to find its own
    // and leave the others untouched.
    EXPECT_TRUE(ReplacePlaceholder(name, 64, u"%b", u"%02d", 3));
    EXPECT_TRUE(ReplacePlaceholder(name, 64, u"%c", u"%d", 12));
    // A model name full of conversions goes in as it is.
    EXPECT_TRUE(ReplacePlaceholder(name, 64, u"%n", u"%s", u"Q%s%d%n"));
    EXPECT_EQ(std::u16string(name), u"Video 12 (03 Q%s%d%n)");
    EXPECT_FALSE(ReplacePlaceholder(name, 64, u"%b", u"%d", 1)) << "no placeholder left";

    // The result with its terminator must fit the buffer; otherwise the text stays.
    char16_t tight[12] = u"Audio %n";
    // "Audio " is 6 characters, so 6 more and the terminator need 13 places of the 12. With 5 the
    // result takes exactly 12 and fits.
    EXPECT_FALSE(ReplacePlaceholder(tight, 12, u"%n", u"%s", u"123456"));
    EXPECT_EQ(std::u16string(tight), u"Audio %n");
    EXPECT_TRUE(ReplacePlaceholder(tight, 12, u"%n", u"%s", u"12345"));
    EXPECT_EQ(std::u16string(tight), u"Audio 12345");
}

TEST_F(WideTextTest, CountedStringsRefuseTextsTheyCannotHold) {
    UNICODE_STRING s{};
    const std::u16string fits(kMaxCountedCharacters, u'x');
    ASSERT_EQ(InitCountedString(&s, fits.c_str()), STATUS_SUCCESS);
    // Length is in bytes, two for each character, and leaves out the terminator.
    EXPECT_EQ(s.Length, kMaxCountedCharacters * 2);
    // The counted string points at the caller's text instead of a copy, so that text must outlive
    // it.
    EXPECT_EQ(s.Buffer, fits.c_str());
    const std::u16string tooLong(kMaxCountedCharacters + 1, u'x');
    EXPECT_EQ(InitCountedString(&s, tooLong.c_str()), STATUS_OBJECT_NAME_INVALID);
    EXPECT_EQ(InitCountedString(&s, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(InitCountedString(nullptr, u"x"), STATUS_INVALID_PARAMETER);
}

}  // namespace
