// The texts the pages build: the typed formatter (which never takes a driver's text as a format),
// frame rates, temperatures, hex dumps and input labels.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/support/utf8_text.h"
#include "ui/pages/framework/format_text.h"
#include "ui/pages/framework/page_frame_rules.h"
#include "ui/pages/framework/property_page.h"
#include "ui/pages/info/info_page.h"
#include "ui/pages/input/input_labels.h"
#include "ui/pages/strings/string_table.h"

namespace ui {
namespace {

using qn::test::Utf8;

TEST(FormatText, ConversionsAndErrors) {
    struct Case {
        std::u16string text;
        const char* expected;
    };
    const Case cases[] = {
        {FormatText(u"%d.%02d Hz", 59, 4), "59.04 Hz"},
        {FormatText(u"%d", -2147483647 - 1), "-2147483648"},
        {FormatText(u"%u %s", 4294967295u, u"Bytes"), "4294967295 Bytes"},
        {FormatText(u"%02X %02X", 0xA, 0xFF), "0A FF"},
        {FormatText(u"%c", u'B'), "B"},
        {FormatText(u"%cHS", u'+'), "+HS"},
        {FormatText(u"%05d|%-4d|%4d", -42, 7, 7), "-0042|7   |   7"},
        {FormatText(u"100%%"), "100%"},
        // Errors give no characters: a missing argument, a wrong kind, an unknown or cut-off
        // conversion, a negative value for an unsigned conversion.
        {FormatText(u"%d %d", 1), ""},
        {FormatText(u"%d", u"text"), ""},
        {FormatText(u"%s", 5), ""},
        {FormatText(u"%n", 5), ""},
        {FormatText(u"%p", 5), ""},
        {FormatText(u"50%", 5), ""},
        {FormatText(u"%u", -1), ""},
        {FormatText(u"%c", char16_t{0}), ""},
        {FormatText(u"%999999999999d", 1), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(c.text), c.expected);
}

TEST(FormatText, DriverTextIsNeverAFormatAndIsBounded) {
    // A driver text full of conversions passes through unchanged as an argument.
    const char hostile[8] = {'%', 's', '%', 'n', '%', 'd', 'x', 'y'};  // no terminator
    const std::u16string text = FromNarrow(hostile, sizeof hostile);
    EXPECT_EQ(Utf8(FormatText(u"%s", text)), "%s%n%dxy");
    // Narrow text stops at its terminator, and at the field's end without one.
    EXPECT_EQ(Utf8(FromNarrow("ab\0cd", 5)), "ab");
    // A long result is cut to the value buffer (255 characters and the terminator).
    const std::u16string longText(1000, u'a');
    EXPECT_EQ(FormatText(u"%s", longText).size(), kFormattedCharacters - 1);
}

TEST(DisplayText, FrameRates) {
    struct Case {
        uint64_t duration;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0.00 Hz"},  // no division by zero
        {166666, "60.00 Hz"},  {166833, "59.94 Hz"},     {333667, "29.97 Hz"},
        {400000, "25.00 Hz"},  {1, "10000000.00 Hz"},  // the rounding does not overflow
        {40000000, "0.25 Hz"}, {4294967295u, "0.00 Hz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(FrameRateText(c.duration)), c.expected) << c.duration;
}

TEST(DisplayText, Temperatures) {
    struct Case {
        int32_t tenths;
        const char* expected;
    };
    const Case cases[] = {
        {523, "52.3 deg C"},   {0, "0.0 deg C"},        {-5, "-0.5 deg C"},
        {-270, "-27.0 deg C"}, {-2657, "-265.7 deg C"}, {-2147483647 - 1, "-214748364.8 deg C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(TemperatureText(c.tenths, u"deg C")), c.expected) << c.tenths;
}

TEST(DisplayText, HexDumpAndLinkGenerations) {
    const uint8_t bytes[] = {0x00, 0x01, 0xAB, 0xFF, 0x10};
    EXPECT_EQ(Utf8(FormatHexDump(u"> ", bytes, 5, 4)), "> 00: 00 01 AB FF \r\n> 04: 10 \r\n");
    EXPECT_EQ(Utf8(FormatHexDump(u"", bytes, 0, 4)), "");
    EXPECT_EQ(Utf8(LinkGenerationText(1, u"Unknown")), "Gen 1");
    EXPECT_EQ(Utf8(LinkGenerationText(4, u"Unknown")), "Gen 4");
    EXPECT_EQ(Utf8(LinkGenerationText(5, u"Unknown")), "Unknown");
    EXPECT_EQ(Utf8(LinkGenerationText(0, u"Unknown")), "Unknown");
}

TEST(DisplayText, InputLabels) {
    const StringLoader english = [](unsigned id) {
        const char16_t* text = FindString(id, Language::kEnglish);
        return text != nullptr ? std::u16string(text) : std::u16string();
    };
    struct Case {
        uint32_t code;
        bool video;
        const char* expected;
    };
    const Case cases[] = {
        {256, true, "HDMI input 0"},
        {257, true, "HDMI input 1"},
        {0x200, true, "VGA input 0"},
        {0x403, true, "SDI input 3"},
        {0x800, true, "Component input 0"},
        {0x1001, true, "Composite input 1"},
        {0x2000, true, "S-Video input 0"},
        {0x20FF, true, "S-Video input 255"},
        {255, true, "None"},
        {0x2100, true, "None"},
        {0x300, true, "None"},
        {0, true, "None"},
        {0x100, false, "HDMI input 0"},
        {0x201, false, "SDI input 1"},
        {0x400, false, "Line input 0"},
        {0x800, false, "Microphone input 0"},
        {0x1000, false, "None"},
        {0, false, "None"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            Utf8(c.video ? VideoInputLabel(c.code, english) : AudioInputLabel(c.code, english)),
            c.expected)
            << c.code;
    }
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(PageFrame, HeightLimitedForSomeHosts) {
    struct Case {
        const char16_t* host;
        int width, height, expected;
    };
    const Case cases[] = {
        {u"C:\\Program Files\\graphedt.exe", 400, 500, 428},
        {u"C:\\tools\\GraphEdt.EXE", 400, 500, 428},
        {u"GRAPHEDT", 400, 500, 428},
        {u"C:\\graphedt.exe", 400, 300, 300},  // shorter than the limit: unchanged
        {u"D:\\FlashMediaLiveEncoder.exe", 400, 500, 420},
        {u"flashmedialiveencoder.exe", 401, 900, 421},
        {u"C:\\graphedt2.exe", 400, 500, 500},
        {u"C:\\graphedt\\amcap.exe", 400, 500, 500},  // a folder's name does not count
        {u"", 400, 500, 500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageHeightForHost(c.host, c.width, c.height), c.expected) << Utf8(c.host);
}

TEST(PageFrame, NavigationMessages) {
    for (unsigned message : {0x100u, 0x102u, 0x104u, 0x109u, 0x200u, 0x20Du})
        EXPECT_TRUE(IsDialogNavigationMessage(message)) << message;
    for (unsigned message : {0x0Fu, 0xFFu, 0x10Au, 0x1FFu, 0x20Eu})  // 0x0F is WM_PAINT
        EXPECT_FALSE(IsDialogNavigationMessage(message)) << message;
}

}  // namespace
}  // namespace ui
