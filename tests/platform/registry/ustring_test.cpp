// UTF-16 strings: counted strings, bounded formatting, search, upcase, placeholders.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/kernel/host/unicode.h"
#include "platform/kernel/ustring.h"

namespace {

using plat::detail::FormatArg;

// Arguments that have no conversion do not compile.
static_assert(!std::is_constructible_v<FormatArg, double>);
static_assert(!std::is_constructible_v<FormatArg, bool>);
// char, signed char and unsigned char are three distinct types in C++, so refusing char here does
// not conflict with accepting unsigned char as a number below.
static_assert(!std::is_constructible_v<FormatArg, char>);
static_assert(!std::is_constructible_v<FormatArg, void*>);
static_assert(!std::is_constructible_v<FormatArg, std::nullptr_t>);
// wchar_t is a type of its own in C++, whatever its width, so a wide literal with the L prefix is
// refused at compile time and format arguments have to be char16_t text.
static_assert(!std::is_constructible_v<FormatArg, const wchar_t*>);
static_assert(std::is_constructible_v<FormatArg, unsigned char>);
static_assert(std::is_constructible_v<FormatArg, const char16_t*>);

// Turns UTF-16 into UTF-8 so that a failed comparison prints readable text. It reads up to the
// first terminator, so whatever lies behind that is not compared. The conversion is the lenient
// one: half of a surrogate pair becomes U+FFFD instead of stopping the test.
std::string Narrow(const char16_t* text) {
    return plat::unicode::ToUtf8(text);
}

TEST(WideFormat, ConversionsWidthsTruncationAndErrors) {
    struct Case {
        const char* what;
        // The count handed to the formatter, terminator included. The real buffer in the loop is
        // larger, which makes a write past this count detectable.
        SIZE_T characters;
        // The call with its format and arguments already bound. Only the buffer and the count stay
        // open, so calls with different argument types fit in one table.
        std::function<NTSTATUS(PWSTR, SIZE_T)> format;
        std::u16string expected;
        NTSTATUS status;
    };
    // Binds a format and its arguments by value and keeps their exact types, which matter here: -1
    // as an int prints ffffffff under %x, as an int16_t only ffff. Strings are held as pointers,
    // so they must outlive the table; literals and nullText do.
    const auto f = [](auto... args) {
        return [=](PWSTR buffer, SIZE_T characters) {
            return RtlStringCchPrintfW(buffer, characters, args...);
        };
    };
    // A typed null pointer is needed because a bare nullptr is no valid format argument, as the
    // assertions at the top of the file state.
    const char16_t* nullText = nullptr;
    // Two kinds of failure differ in what they leave behind. An overflow keeps the text that fits:
    // "%08d" of 1 with a count of 3 gives two zeros and the terminator. A bad format or argument
    // leaves an empty string, even when text came before it, as in "a%sb". For the surrogate pair,
    // a count of 4 leaves room for three units; "ab" takes two and the pair needs two more, so it
    // is dropped whole.
    const Case cases[] = {
        {"signed", 64, f(u"%d|%i", 42, -7), u"42|-7", STATUS_SUCCESS},
        {"extremes", 64, f(u"%d %u", INT64_MIN, UINT64_MAX),
         u"-9223372036854775808 18446744073709551615", STATUS_SUCCESS},
        {"unsigned view of a negative int", 64, f(u"%u %x", -1, -1), u"4294967295 ffffffff",
         STATUS_SUCCESS},
        {"width of the argument's type", 64, f(u"%x", static_cast<int16_t>(-1)), u"ffff",
         STATUS_SUCCESS},
        {"hex cases", 64, f(u"%x %X", 0xabcdefu, 0xabcdefu), u"abcdef ABCDEF", STATUS_SUCCESS},
        {"zero padding", 64, f(u"%02d|%02d|%03d", 5, 123, -5), u"05|123|-05", STATUS_SUCCESS},
        {"space padding and left alignment", 64, f(u"[%5d][%-4d][%6s]", 42, 7, u"ab"),
         u"[   42][7   ][    ab]", STATUS_SUCCESS},
        {"length modifiers change nothing", 64, f(u"%ld %lld %lu", 1, 2LL, 3u), u"1 2 3",
         STATUS_SUCCESS},
        {"wide and narrow strings", 64, f(u"%s/%ws/%hs", u"wide", u"w", "n\xC3\xA4rrow"),
         u"wide/w/n\u00e4rrow", STATUS_SUCCESS},
        {"percent", 64, f(u"100%%"), u"100%", STATUS_SUCCESS},
        {"a channel key name", 260,
         f(u"%s\\Bus %d, Device %d, Channel %d", u"\\Registry\\Machine\\Model", 3, 0, 1),
         u"\\Registry\\Machine\\Model\\Bus 3, Device 0, Channel 1", STATUS_SUCCESS},
        {"exactly fits", 4, f(u"%s", u"abc"), u"abc", STATUS_SUCCESS},
        {"cut text", 4, f(u"%s", u"abcdef"), u"abc", STATUS_BUFFER_OVERFLOW},
        {"cut number", 3, f(u"%d", 12345), u"12", STATUS_BUFFER_OVERFLOW},
        {"cut padding", 3, f(u"%08d", 1), u"00", STATUS_BUFFER_OVERFLOW},
        {"cut never splits a pair", 4, f(u"ab%s", u"\U0001D11E"), u"ab", STATUS_BUFFER_OVERFLOW},
        {"one character: only the terminator", 1, f(u"x"), u"", STATUS_BUFFER_OVERFLOW},
        {"unsupported conversion", 64, f(u"%c", 65), u"", STATUS_INVALID_PARAMETER},
        {"precision", 64, f(u"%.2d", 5), u"", STATUS_INVALID_PARAMETER},
        {"width of five digits", 64, f(u"%12345d", 5), u"", STATUS_INVALID_PARAMETER},
        {"number given a string", 64, f(u"%d", u"text"), u"", STATUS_INVALID_PARAMETER},
        {"string given a number", 64, f(u"a%sb", 5), u"", STATUS_INVALID_PARAMETER},
        {"narrow given wide", 64, f(u"%hs", u"wide"), u"", STATUS_INVALID_PARAMETER},
        {"h on a number", 64, f(u"%hd", 5), u"", STATUS_INVALID_PARAMETER},
        {"null string", 64, f(u"%s", nullText), u"", STATUS_INVALID_PARAMETER},
        {"too few arguments", 64, f(u"%d %d", 1), u"", STATUS_INVALID_PARAMETER},
        {"too many arguments", 64, f(u"%d", 1, 2), u"", STATUS_INVALID_PARAMETER},
        {"lone percent at the end", 64, f(u"abc%"), u"", STATUS_INVALID_PARAMETER},
        {"no room at all", 0, f(u"x"), u"untouched", STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char16_t buffer[300];
        // The filler makes stray writes visible, since no expected text contains this character.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        std::u16string(u"untouched").copy(buffer, 9);
        // copy() writes the nine characters without a terminator, so it is added by hand. A call
        // with a count of 0 must leave exactly this text standing.
        buffer[9] = 0;
        EXPECT_EQ(c.format(buffer, c.characters), c.status);
        EXPECT_EQ(Narrow(buffer), Narrow(c.expected.c_str()));
        // The scan starts at index 10 or later because the first ten units hold "untouched" and
        // its terminator, not the filler.
        if (c.characters > 0) {
            // Nothing is written past the count.
            for (size_t i = std::max<size_t>(c.characters, 10); i < 300; ++i) {
                ASSERT_EQ(buffer[i], u'#') << i;
            }
        }
    }
    char16_t small[8];
    EXPECT_EQ(RtlStringCchPrintfW(nullptr, 8, u"x"), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlStringCchPrintfW(small, NTSTRSAFE_MAX_CCH + 1, u"x"), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlStringCchPrintfW(small, 8, nullptr), STATUS_INVALID_PARAMETER);
    // The array has no initial value, so this zero has to come from the refused calls above: a
    // failure still leaves a terminated, empty string.
    EXPECT_EQ(small[0], 0);
}

TEST(WideSearch, FindsTheFirstCaseInsensitiveMatch) {
    const std::u16string links = u"\\\\?\\pci#ven_1cd7&dev_0010#4&2d8a5c1#{65e8773d}\\VIDEO2";
    struct Case {
        std::u16string text;
        std::u16string pattern;
        // Signed, so that -1 can stand for "not found" next to index 0 as a valid match.
        LONG_PTR position;
    };
    // Positions count UTF-16 units from the start of the text. "\VIDEO2" is seven units long and
    // ends the path, hence size() - 7. "bc" occurs in "abcABC" at 1 and, ignoring case, at 4; the
    // first one counts. An empty pattern matches at 0.
    const Case cases[] = {
        {links, u"\\Video2", static_cast<LONG_PTR>(links.size() - 7)},
        {links, u"\\video", static_cast<LONG_PTR>(links.size() - 7)},
        {links, u"\\Audio", -1},
        {u"abcABC", u"bc", 1},
        {u"\u00e4rger \u00c4RGER", u"\u00c4rger", 0},
        {u"\u043f\u0440\u0438\u0432\u0435\u0442", u"\u0412\u0415\u0422", 3},
        {u"short", u"much longer", -1},
        {u"anything", u"", 0},
        {u"", u"x", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            WideFindInsensitive(c.text.data(), c.text.size(), c.pattern.data(), c.pattern.size()),
            c.position)
            << Narrow(c.text.c_str()) << " / " << Narrow(c.pattern.c_str());
    }
    // Counted: a match past the count is not seen.
    const std::u16string text = u"abcdef";
    // With a count of 4 the search sees only "abcd", although "ef" follows in memory at index 4.
    // The next line finds it with the full count.
    EXPECT_EQ(WideFindInsensitive(text.data(), 4, u"EF", 2), -1);
    EXPECT_EQ(WideFindInsensitive(text.data(), 6, u"EF", 2), 4);
    EXPECT_EQ(WideFindInsensitive(nullptr, 4, u"a", 1), -1);
}

TEST(WideUpcase, CoversTheScriptsOfNames) {
    // Simple arithmetic on the code does not cover these. At 0x0101 the odd code is the small
    // letter, but at 0x013A and 0x0148 the even one is. 0x00F7 is the division sign in the middle
    // of the small letters and stays as it is. 0x00FF leaves Latin-1 for 0x0178, final sigma
    // shares its capital with the ordinary one, and 0x0451 moves by 0x50 where 0x0430 moves by
    // 0x20.
    const std::pair<char16_t, char16_t> pairs[] = {
        {u'a', u'A'},     {u'z', u'Z'},     {u'A', u'A'},     {u'0', u'0'},     {u'{', u'{'},
        {0x00E9, 0x00C9}, {0x00FE, 0x00DE}, {0x00F7, 0x00F7}, {0x00FF, 0x0178}, {0x00DF, 0x00DF},
        {0x0101, 0x0100}, {0x0100, 0x0100}, {0x013A, 0x0139}, {0x0148, 0x0147}, {0x0149, 0x0149},
        {0x017E, 0x017D}, {0x0131, 0x0131}, {0x03B1, 0x0391}, {0x03C2, 0x03A3}, {0x03CE, 0x038F},
        {0x0430, 0x0410}, {0x0451, 0x0401}, {0xFF41, 0xFF21}, {0x4E2D, 0x4E2D},
    };
    for (const auto& [lower, upper] : pairs) {
        EXPECT_EQ(RtlUpcaseUnicodeChar(lower), upper) << std::hex << unsigned(lower);
    }
}

TEST(WidePlaceholders, ReplaceTheFirstOccurrenceOnlyWhenItFits) {
    struct Case {
        const char* what;
        std::u16string text;
        SIZE_T characters;
        std::u16string placeholder;
        std::u16string replacement;
        NTSTATUS status;
        std::u16string result;
    };
    // The count includes the terminator: "x" and "abcd" are five units plus one, which fits 6,
    // while "abcde" would need 7. On each failure the result column repeats the input, because a
    // refused replacement must not change the text.
    const Case cases[] = {
        {"fits", u"Video (%b %n)", 64, u"%b", u"01", STATUS_SUCCESS, u"Video (01 %n)"},
        {"first occurrence only", u"%c-%c", 64, u"%c", u"1", STATUS_SUCCESS, u"1-%c"},
        {"longer replacement", u"%n!", 64, u"%n", u"Model X", STATUS_SUCCESS, u"Model X!"},
        {"removal", u"a%nb", 64, u"%n", u"", STATUS_SUCCESS, u"ab"},
        {"fits with its terminator exactly", u"x%n", 6, u"%n", u"abcd", STATUS_SUCCESS, u"xabcd"},
        {"one character too many", u"x%n", 6, u"%n", u"abcde", STATUS_BUFFER_OVERFLOW, u"x%n"},
        {"absent", u"Video", 64, u"%b", u"01", STATUS_NOT_FOUND, u"Video"},
        {"replacement is never a format", u"[%n]", 64, u"%n", u"%s%d%n%x", STATUS_SUCCESS,
         u"[%s%d%n%x]"},
        {"text is never a format", u"%s %d %n", 64, u"%n", u"ok", STATUS_SUCCESS, u"%s %d ok"},
        {"not terminated within the count", u"abcdef", 3, u"b", u"x", STATUS_INVALID_PARAMETER,
         u"abcdef"},
        {"empty placeholder", u"abc", 64, u"", u"x", STATUS_INVALID_PARAMETER, u"abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string buffer = c.text;
        // The buffer has at least one unit more than the text, whatever the count. In the
        // unterminated case the function is told 3 and finds no end in "abc", while the comparison
        // below still finds the terminator at index 6.
        buffer.resize(std::max<size_t>(c.characters, c.text.size() + 1), u'\0');
        EXPECT_EQ(WideReplaceFirst(buffer.data(), c.characters, c.placeholder.c_str(),
                                   c.replacement.c_str()),
                  c.status);
        EXPECT_EQ(Narrow(buffer.c_str()), Narrow(c.result.c_str()));
    }
}

TEST(WidePlaceholders, FriendlyNameTemplateExpands) {
    char16_t name[64];
    std::u16string(u"Video %c (%b %n)").copy(name, 17);
    // The template is 16 units long, so copy() stops there without writing a terminator.
    name[16] = 0;
    EXPECT_EQ(WideReplaceFirstFormatted(name, 64, u"%b", u"%02d", 3), STATUS_SUCCESS);
    EXPECT_EQ(WideReplaceFirstFormatted(name, 64, u"%c", u"%d", 1), STATUS_SUCCESS);
    // The model name is an argument of %s, not a format, so its own %d ends up in the name as
    // plain text.
    EXPECT_EQ(WideReplaceFirstFormatted(name, 64, u"%n", u"%s", u"QN Model %d"), STATUS_SUCCESS);
    EXPECT_EQ(Narrow(name), "Video 1 (03 QN Model %d)");
    // A replacement that would not fit leaves the name as it is.
    const std::u16string longName(60, u'x');
    // The name has 24 units; swapping one for 60 gives 83, and 84 with the terminator, against a
    // count of 64.
    EXPECT_EQ(WideReplaceFirstFormatted(name, 64, u"(", u"%s", longName.c_str()),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(Narrow(name), "Video 1 (03 QN Model %d)");
    // A replacement's own format errors are reported, and nothing changes.
    EXPECT_EQ(WideReplaceFirstFormatted(name, 64, u"Video", u"%d", u"x"), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Narrow(name), "Video 1 (03 QN Model %d)");
}

TEST(CountedStrings, InitCopyAppendCompare) {
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, u"Abc");
    // Lengths are in bytes: three units make 6, and the maximum adds 2 for the terminator.
    EXPECT_EQ(s.Length, 6);
    EXPECT_EQ(s.MaximumLength, 8);
    RtlInitUnicodeString(&s, nullptr);
    EXPECT_EQ(s.Length, 0);
    EXPECT_EQ(s.Buffer, nullptr);
    const std::u16string huge(40000, u'x');
    RtlInitUnicodeString(&s, huge.c_str());
    // 80000 bytes do not fit the 16-bit length, so it is capped. 65532 plus a two-byte terminator
    // is 65534, the largest even value the field can hold.
    EXPECT_EQ(s.Length, 65532);

    char16_t storage[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
    UNICODE_STRING destination{0, sizeof storage, storage};
    UNICODE_STRING source;
    RtlInitUnicodeString(&source, u"abc");
    RtlCopyUnicodeString(&destination, &source);
    EXPECT_EQ(destination.Length, 6);
    EXPECT_EQ(storage[3], 0);  // terminated when there is room
    EXPECT_EQ(RtlAppendUnicodeToString(&destination, u"de"), STATUS_SUCCESS);
    EXPECT_EQ(destination.Length, 10);
    EXPECT_EQ(storage[5], 0);
    // Two more units would need 14 of the 12 bytes. Append refuses as a whole, unlike the copy
    // further down, which cuts its source to the buffer.
    EXPECT_EQ(RtlAppendUnicodeToString(&destination, u"fg"), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(destination.Length, 10);
    EXPECT_EQ(RtlAppendUnicodeToString(&destination, u"f"), STATUS_SUCCESS);
    EXPECT_EQ(destination.Length, 12);  // full: no terminator
    EXPECT_EQ(std::u16string(storage, 6), u"abcdef");
    RtlInitUnicodeString(&source, u"longer than six");
    RtlCopyUnicodeString(&destination, &source);  // cut to the buffer
    EXPECT_EQ(std::u16string(storage, 6), u"longer");
    RtlCopyUnicodeString(&destination, nullptr);
    EXPECT_EQ(destination.Length, 0);
    // A length of 10 above a maximum of 4 breaks the rule of counted strings, and it is refused
    // both as target and as source.
    UNICODE_STRING malformed{10, 4, storage};
    EXPECT_EQ(RtlAppendUnicodeToString(&malformed, u"x"), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlAppendUnicodeStringToString(&destination, &malformed), STATUS_INVALID_PARAMETER);
    RtlInitUnicodeString(&source, u"xy");
    // The destination was emptied by the null copy and the refused append left it so; "xy"
    // therefore lands at the start.
    EXPECT_EQ(RtlAppendUnicodeStringToString(&destination, &source), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(storage, 2), u"xy");

    UNICODE_STRING a, b, c;
    RtlInitUnicodeString(&a, u"FriendlyName");
    RtlInitUnicodeString(&b, u"FRIENDLYNAME");
    RtlInitUnicodeString(&c, u"FriendlyNames");
    EXPECT_TRUE(RtlEqualUnicodeString(&a, &b, TRUE));
    EXPECT_FALSE(RtlEqualUnicodeString(&a, &b, FALSE));
    EXPECT_FALSE(RtlEqualUnicodeString(&a, &c, TRUE));
    EXPECT_EQ(RtlCompareUnicodeString(&a, &b, TRUE), 0);
    EXPECT_GT(RtlCompareUnicodeString(&a, &b, FALSE), 0);  // 'r' after 'R'
    EXPECT_LT(RtlCompareUnicodeString(&a, &c, TRUE), 0);   // a prefix sorts first
    EXPECT_GT(RtlCompareUnicodeString(&a, nullptr, TRUE), 0);
}

TEST(UnicodeConversion, StrictRefusesWhatLenientReplaces) {
    struct Case {
        std::string utf8;
        bool wellFormed;
    };
    // The second entry has sequences of two, three and four bytes, the last one needing a
    // surrogate pair in UTF-16.
    const Case cases[] = {
        {"plain", true},
        {"\xC3\xA4\xE5\x80\xA4\xF0\x9D\x84\x9E", true},
        {"\xC0\xAF", false},          // overlong '/'
        {"\xED\xA0\x80", false},      // an encoded surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE5\x80", false},          // cut short
        {"\x80", false},
    };
    for (const Case& c : cases) {
        const auto strict = plat::unicode::ToUtf16Strict(c.utf8);
        EXPECT_EQ(strict.has_value(), c.wellFormed) << c.utf8;
        const std::u16string lenient = plat::unicode::ToUtf16(c.utf8);
        // No input contains U+FFFD itself, so finding it means that the lenient conversion
        // replaced something.
        EXPECT_EQ(lenient.find(u'\uFFFD') == std::u16string::npos, c.wellFormed);
        if (c.wellFormed) {
            EXPECT_EQ(plat::unicode::ToUtf8(*strict), c.utf8);
        }
    }
    EXPECT_FALSE(plat::unicode::ToUtf8Strict(std::u16string(1, char16_t(0xDC00))).has_value());
    EXPECT_EQ(plat::unicode::ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
