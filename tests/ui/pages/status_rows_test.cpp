// The Input page's status tabs decoded from records: what each kind of input shows, in order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/ui/support/utf8_text.h"
#include "ui/pages/input/input_status_rows.h"
#include "ui/pages/strings/string_table.h"

namespace ui {
namespace {

using qn::test::Utf8;

// FindString returns null for an id the table lacks. That becomes an empty string here, so a
// missing name shows up as a failed comparison instead of a null pointer being turned into a
// string.
const StringLoader kEnglish = [](unsigned id) {
    const char16_t* text = FindString(id, Language::kEnglish);
    return text != nullptr ? std::u16string(text) : std::u16string();
};

// "name=value" lines, the name from the table.
std::string Text(const std::vector<StatusRow>& rows) {
    // The rows are joined in the order the decoder returned them, so comparing the whole text
    // checks order and completeness, while the tests that call find() check single lines only.
    std::string text;
    for (const StatusRow& row : rows) {
        // A nameId of 0 marks a row whose name does not come from the table; its text is taken
        // from fixedName.
        text += Utf8(row.nameId != 0 ? kEnglish(row.nameId) : row.fixedName) + "=" +
                Utf8(row.value) + "\n";
    }
    return text;
}

// Builds a signal in state 3, the one shown as "Locked", with every detail row filled in. The
// duration is the length of a whole frame in 100 ns units, so 166833 gives 10,000,000 / 166833 =
// 59.94 Hz.
control::VideoSignalStatus Locked1080(bool interlaced, bool segmented, uint32_t duration) {
    control::VideoSignalStatus s{};
    s.state = 3;
    s.activeWidth = 1920;
    s.activeHeight = 1080;
    s.totalWidth = 2200;
    s.totalHeight = 1125;
    s.xOffset = 192;
    s.yOffset = 41;
    s.interlaced = interlaced ? 1 : 0;
    s.segmented = segmented ? 1 : 0;
    s.frameDuration = duration;
    s.aspectX = 16;
    s.aspectY = 9;
    s.colourFormat = 3;
    s.quantization = 2;
    s.saturation = 3;
    return s;
}

// Picks out the value of the row with name id 240, the "Resolution" row. A missing row gives
// "(none)", which no expectation uses, so the comparison fails with a readable text.
std::string ResolutionOf(const control::VideoSignalStatus& s) {
    for (const StatusRow& row : VideoSignalRows(s, kEnglish)) {
        if (row.nameId == 240)
            return Utf8(row.value);
    }
    return "(none)";
}

TEST(VideoSignalRows, ResolutionShowsFieldOrFrameRate) {
    // A frame of 333667 units is 29.97 frames a second. Plain interlaced shows the field rate,
    // twice that, hence 59.94; the segmented case below has the same duration but keeps the frame
    // rate of 29.97.
    EXPECT_EQ(ResolutionOf(Locked1080(true, false, 333667)), "1920x1080i, 59.94 Hz");
    EXPECT_EQ(ResolutionOf(Locked1080(true, true, 333667)), "1920x1080sF, 29.97 Hz");
    EXPECT_EQ(ResolutionOf(Locked1080(false, false, 166833)), "1920x1080p, 59.94 Hz");
    // A duration of zero must give a rate of 0.00 and not be used as a divisor.
    EXPECT_EQ(ResolutionOf(Locked1080(false, false, 0)), "1920x1080p, 0.00 Hz");
    // Segmented means nothing for a progressive signal.
    EXPECT_EQ(ResolutionOf(Locked1080(false, true, 400000)), "1920x1080p, 25.00 Hz");
}

TEST(VideoSignalRows, LockedSignalInFullAndOtherStatesInOneRow) {
    EXPECT_EQ(Text(VideoSignalRows(Locked1080(false, false, 166833), kEnglish)),
              "Signal status=Locked\n"
              "Resolution=1920x1080p, 59.94 Hz\n"
              "Aspect ratio=16:9\n"
              "Total scan size=2200x1125 Pixels\n"
              "Active area offset=X: 192, Y: 41\n"
              "Color format=YUV BT.709\n"
              "Quantization range=Limited range (16-235)\n"
              "Saturation range=Extended gamut (1-254)\n");
    // The details stay filled in, so the single row proves that the state alone suppresses them.
    // State 7 has no name of its own and must read like state 0.
    for (const auto& [state, text] :
         {std::pair{0, "Not present"}, std::pair{1, "Unsupported"}, std::pair{7, "Not present"}}) {
        control::VideoSignalStatus s = Locked1080(false, false, 166833);
        s.state = state;
        EXPECT_EQ(Text(VideoSignalRows(s, kEnglish)), std::string("Signal status=") + text + "\n");
    }
    // State 2 still shows the detail rows, unlike states 0, 1 and 7. Each code outside its table
    // must read "Unknown", including the negative one, which a check of the upper bound alone
    // would let through as an index.
    control::VideoSignalStatus odd = Locked1080(false, false, 166833);
    odd.state = 2;
    odd.colourFormat = 9;
    odd.quantization = 3;  // no extended range for quantization
    odd.saturation = -1;
    const std::string text = Text(VideoSignalRows(odd, kEnglish));
    EXPECT_NE(text.find("Signal status=Locking\n"), std::string::npos);
    EXPECT_NE(text.find("Color format=Unknown\n"), std::string::npos);
    EXPECT_NE(text.find("Quantization range=Unknown\n"), std::string::npos);
    EXPECT_NE(text.find("Saturation range=Unknown\n"), std::string::npos);
}

TEST(AudioSignalRows, FormatPairsAndChannelStatus) {
    // A zeroed record has no channel pair present, and that alone reduces the tab to the status
    // row.
    control::AudioSignalStatus s{};
    EXPECT_EQ(Text(AudioSignalRows(s, kEnglish)), "Signal status=Not present\n");
    // One bit stands for each channel pair, lowest first: 0x5 is binary 0101, so pairs 1 & 2 and 5
    // & 6 are present and the other two are not.
    s.channelPairs = 0x5;
    s.linearPcm = 1;
    s.bitsPerSample = 24;
    s.sampleRate = 48000;
    s.channelStatusPresent = 1;  // all bytes zero: the row is still there
    // With audio present there is no "Signal status" row; the format comes first. The channel
    // status is 24 bytes in hex, each followed by a space, which is why the expected line ends in
    // one.
    EXPECT_EQ(Text(AudioSignalRows(s, kEnglish)),
              "Audio format=48000 Hz, 24 Bits, LPCM\n"
              "Channel 1 & 2=Present\n"
              "Channel 3 & 4=Not present\n"
              "Channel 5 & 6=Present\n"
              "Channel 7 & 8=Not present\n"
              "Channel status data=00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "00 00 00 00 \n");
    // Clearing the PCM flag changes only the last word of the format, while clearing the channel
    // status flag removes its row altogether.
    s.linearPcm = 0;
    s.channelStatusPresent = 0;
    const std::string text = Text(AudioSignalRows(s, kEnglish));
    EXPECT_NE(text.find("Audio format=48000 Hz, 24 Bits, Compressed\n"), std::string::npos);
    EXPECT_EQ(text.find("Channel status data"), std::string::npos);
}

TEST(InputSpecificRows, HdmiTimingIn3dAndFieldOrder) {
    // valid is 0 in a zeroed record, so nothing after the status row may be decoded. Once it is
    // set, inputType decides which part of the record is read; 1 selects the HDMI part.
    control::InputSpecificStatus s{};
    EXPECT_EQ(Text(InputSpecificRows(s, kEnglish)), "Signal status=Not present\n");
    s.valid = 1;
    s.inputType = 1;
    s.hdmi.hdmiMode = 1;
    s.hdmi.hdcpEncrypted = 1;
    s.hdmi.colourDepth = 10;
    s.hdmi.pixelEncoding = 1;
    s.hdmi.vic = 5;
    s.hdmi.has3d = 1;
    // Structure 8 is the half-width side by side layout, and here the extension code 6 adds a "Sub
    // sampling" row under it.
    s.hdmi.structure3d = 8;
    s.hdmi.extension3d = 6;
    s.hdmi.timing.interlaced = 1;
    // Unlike the "Resolution" row, this timing shows the frame rate even when interlaced: 333667
    // gives 29.97 Hz, not 59.94.
    s.hdmi.timing.frameDuration = 333667;
    // H sync, front, back, active, total; field 0 and field 1 V the same way.
    const uint16_t values[15] = {44, 88, 148, 1920, 2200, 5, 2, 15, 540, 562, 5, 3, 15, 540, 563};
    // The 15 words are copied in storage order, while the rows show total and active first, so
    // swapped fields would be noticed. The numbers add up: 44 + 88 + 148 + 1920 = 2200 pixels, and
    // 562 + 563 lines make a 1125-line frame.
    std::memcpy(s.hdmi.timing.values, values, sizeof values);
    EXPECT_EQ(Text(InputSpecificRows(s, kEnglish)),
              "Signal status=Present\n"
              "Mode=HDMI\n"
              "HDCP encrypted=Yes\n"
              "Color depth=10 Bits\n"
              "Pixel encoding=Y/U/V 4:2:2\n"
              "VIC=5\n"
              "IT content=False\n"
              "3D struct=Side by side (Half)\n"
              "Sub sampling=Quincunx: Left-Even, Right-Odd\n"
              "Timing - scanning format=Interlaced\n"
              "Timing - frame rate=29.97 Hz\n"
              "Timing - H total=2200 Pixels\n"
              "Timing - H active=1920 Pixels\n"
              "Timing - H front porch=88 Pixels\n"
              "Timing - H sync width=44 Pixels\n"
              "Timing - H back porch=148 Pixels\n"
              "Timing - field 0 V total=562 Lines\n"
              "Timing - field 0 V active=540 Lines\n"
              "Timing - field 0 V front porch=2 Lines\n"
              "Timing - field 0 V sync width=5 Lines\n"
              "Timing - field 0 V back porch=15 Lines\n"
              "Timing - field 1 V total=563 Lines\n"
              "Timing - field 1 V active=540 Lines\n"
              "Timing - field 1 V front porch=3 Lines\n"
              "Timing - field 1 V sync width=5 Lines\n"
              "Timing - field 1 V back porch=15 Lines\n");
    // The second pass takes the other branches: unnamed 3D and encoding codes, no "Sub sampling"
    // row, and a progressive timing. Progressive timing takes its vertical numbers from field 0,
    // drops the field number from the row names and leaves out field 1.
    s.hdmi.hdmiMode = 0;
    s.hdmi.structure3d = 5;
    s.hdmi.extension3d = 9;
    s.hdmi.pixelEncoding = -3;
    s.hdmi.timing.interlaced = 0;
    const std::string text = Text(InputSpecificRows(s, kEnglish));
    EXPECT_NE(text.find("Mode=DVI\n"), std::string::npos);
    EXPECT_NE(text.find("3D struct=Unknown\n"), std::string::npos);
    EXPECT_EQ(text.find("Sub sampling"), std::string::npos);
    EXPECT_NE(text.find("Pixel encoding=Unknown\n"), std::string::npos);
    EXPECT_NE(text.find("Timing - V total=562 Lines\n"), std::string::npos);
    EXPECT_EQ(text.find("field 1"), std::string::npos);
}

TEST(InputSpecificRows, SdiAnalogAndTelevision) {
    // Input type 4 reads the SDI part. Its members are codes and not quantities: a bitDepth of 1
    // reads "10 Bits" and an sdiType of 9 reads "12G".
    control::InputSpecificStatus sdi{};
    sdi.valid = 1;
    sdi.inputType = 4;
    sdi.sdi.sdiType = 9;
    sdi.sdi.scanning = 1;
    sdi.sdi.bitDepth = 1;
    sdi.sdi.sampling = 14;
    sdi.sdi.payloadPresent = 1;
    const uint8_t payload[4] = {0x89, 0xC9, 0x01, 0x0A};
    std::memcpy(sdi.sdi.payload, payload, 4);
    // The payload value carries a line break of its own and Text adds another, so the expected
    // text ends in two.
    EXPECT_EQ(Text(InputSpecificRows(sdi, kEnglish)),
              "Signal status=Present\nType=12G\nScanning format=Segmented frame\n"
              "Color depth=10 Bits\nSampling struct=X/Y/Z, 4:4:4\n"
              "ST352 payload ID=89 C9 01 0A\n\n");
    // Codes without a name keep their rows and read "Unknown"; only the payload row disappears,
    // because its flag is cleared.
    sdi.sdi.sdiType = 17;
    sdi.sdi.scanning = 2;
    sdi.sdi.bitDepth = 3;
    sdi.sdi.sampling = 7;
    sdi.sdi.payloadPresent = 0;
    EXPECT_EQ(Text(InputSpecificRows(sdi, kEnglish)),
              "Signal status=Present\nType=Unknown\nScanning format=Unknown\n"
              "Color depth=Unknown\nSampling struct=Unknown\n");

    // Input type 2 reads the analog part. Sync type 1 spells out both polarities, and vPolarity
    // stays 0 here, so the row reads "+HS -VS". The applied timing is left zeroed and adds no
    // "Timing" rows.
    control::InputSpecificStatus vga{};
    vga.valid = 1;
    vga.inputType = 2;
    vga.analog.syncType = 1;
    vga.analog.hPolarity = 1;
    vga.analog.frameDuration = 166667;
    vga.analog.vSyncWidth = 6;
    vga.analog.totalLines = 806;
    EXPECT_EQ(Text(InputSpecificRows(vga, kEnglish)),
              "Signal status=Present\nSync type=+HS -VS\nFrame rate=60.00 Hz\n"
              "Scanning format=Progressive\nVS width=6 Lines\nTotal scan lines=806 Lines\n");
    // Embedded sync with an applied timing whose clock does not fit 31 bits.
    vga.inputType = 8;
    // Sync type 4 replaces the polarities with "Embedded sync" and adds a row for the sync level,
    // taken from triLevel.
    vga.analog.syncType = 4;
    vga.analog.triLevel = 1;
    vga.analog.applied.type = 32;
    // 3,000,000,000 is above 2,147,483,647, so a signed 32-bit conversion would print a negative
    // clock.
    vga.analog.applied.pixelClock = 3000000000u;
    vga.analog.applied.hActive = 1024;
    vga.analog.applied.vActive = 768;
    const std::string text = Text(InputSpecificRows(vga, kEnglish));
    EXPECT_NE(text.find("Sync type=Embedded sync\n"), std::string::npos);
    EXPECT_NE(text.find("Embedded sync=Tri-Level\n"), std::string::npos);
    EXPECT_NE(text.find("Timing - Type=CVT reduced blank\n"), std::string::npos);
    EXPECT_NE(text.find("Timing - Pixel clock=3000000000 Hz\n"), std::string::npos);
    EXPECT_NE(text.find("Timing - H active=1024 Pixels\n"), std::string::npos);
    EXPECT_NE(text.find("Timing - V active=768 Lines\n"), std::string::npos);
    // The applied timing lists active sizes but no horizontal total, unlike the HDMI timing rows.
    EXPECT_EQ(text.find("Timing - H total"), std::string::npos);

    // Input type 32 reads the television part. The field rate is a flag and not a number: set
    // means 50 Hz, clear means 60 Hz, even when the standard is unknown.
    control::InputSpecificStatus tv{};
    tv.valid = 1;
    tv.inputType = 32;
    tv.tv.standard = 6;
    tv.tv.fieldRate50 = 1;
    EXPECT_EQ(Text(InputSpecificRows(tv, kEnglish)),
              "Signal status=Present\nTV Standard=PAL-B/G/H/I/D\nField rate=50 Hz\n");
    tv.tv.standard = 0;
    tv.tv.fieldRate50 = 0;
    EXPECT_EQ(Text(InputSpecificRows(tv, kEnglish)),
              "Signal status=Present\nTV Standard=Unknown\nField rate=60 Hz\n");
}

}  // namespace
}  // namespace ui
