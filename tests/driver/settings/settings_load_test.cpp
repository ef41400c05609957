// Loading registry data that an administrator or an old version may have left: every kind of bad
// data counts as absent, numbers are limited to their range, lists keep only usable records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/core/support/pool_tags.h"
#include "driver/input/edid/default_edids.h"
#include "platform/kernel/host/pool_stats.h"
#include "tests/driver/settings/settings_fixture.h"

namespace {

using qn::test::RawBytes;

// Gives the four bytes as they lie in memory, the form a REG_DWORD has in the registry: on a
// little-endian machine 40 becomes 28 00 00 00.
std::vector<uint8_t> Dword(uint32_t value) {
    return RawBytes(&value, 4);
}

// A string view carries no terminator, so the two zero bytes are added by hand. "Cam" gives 8
// bytes, or 6 with terminated set to false, which is how the rows make an unterminated text.
std::vector<uint8_t> Text(std::u16string_view text, bool terminated = true) {
    std::vector<uint8_t> bytes = RawBytes(text.data(), text.size() * 2);
    if (terminated)
        bytes.insert(bytes.end(), 2, 0);
    return bytes;
}

// Reads up to the first zero character, so the field must hold a terminator, and whatever lies
// behind it is ignored.
std::u16string Field(const WCHAR* text) {
    return std::u16string(text);
}

// The text of an OSD path, which sits unaligned in its packed record.
std::u16string OsdPath(const OsdSettings& osd) {
    std::u16string text(kOsdPathCharacters, u'\0');
    // Copying bytes avoids reading WCHARs through a misaligned pointer. The string must have room
    // for all of osd.path before the copy.
    std::memcpy(text.data(), osd.path, sizeof(osd.path));
    // With no zero character, find returns npos and the whole array is returned, so a lost
    // terminator shows up as a wrong length.
    return text.substr(0, text.find(u'\0'));
}

// Only duration and width vary: the duration decides whether the record is usable, and the width
// tells afterwards which record survived.
CustomTiming Timing(uint32_t frameDuration, uint16_t width) {
    CustomTiming t{};
    t.signal.syncType = 1;
    t.signal.frameDuration = frameDuration;
    t.signal.totalLines = 806;
    t.width = width;
    t.height = 768;
    t.totalWidth = 1344;
    return t;
}

// Lays the records end to end, as the registry value holds them. The extra bytes imitate a cut-off
// record: two timings of 27 bytes and one extra byte make the 55 bytes of the table's row, of
// which two records must load.
std::vector<uint8_t> Timings(std::initializer_list<CustomTiming> list, size_t extra = 0) {
    std::vector<uint8_t> bytes;
    for (const CustomTiming& t : list) {
        const auto raw = RawBytes(&t, sizeof(t));
        bytes.insert(bytes.end(), raw.begin(), raw.end());
    }
    bytes.insert(bytes.end(), extra, 0x5A);
    return bytes;
}

std::vector<uint8_t> Resolutions(std::initializer_list<CustomResolution> list) {
    std::vector<uint8_t> bytes;
    for (const CustomResolution& r : list) {
        const auto raw = RawBytes(&r, sizeof(r));
        bytes.insert(bytes.end(), raw.begin(), raw.end());
    }
    return bytes;
}

// One value to put in the channel key and what must be seen after loading. The first member only
// names the row in a failure message.
struct BadData {
    const char* what;
    std::u16string name;
    ULONG type;
    std::vector<uint8_t> data;
    // What the loaded settings show of the value.
    int64_t (*seen)(const ChannelSettings&);
    // The default where the data is refused, the nearest limit where a number is cut back, or 1
    // where seen makes a comparison.
    int64_t expected;
};

// The field function runs while the result of Values() is still alive and only a number leaves it,
// so no pointer into a text field can outlast the settings it came from.
int64_t Value(const ChannelSettings& s, int64_t (*field)(const SettingsValues&)) {
    return field(s.Values());
}

// Both lambdas capture nothing, which lets them convert to the plain function pointers that
// BadData and Value take. The expression can therefore use v and globals, but no local variable of
// the table function. Rows that look at the lists need s itself and spell out their own lambda.
#define SEEN(expression)                                                                \
    [](const ChannelSettings& s) -> int64_t {                                           \
        return Value(s, [](const SettingsValues& v) -> int64_t { return expression; }); \
    }

const std::u16string kLongText(64, u'x');  // one character more than a filter name holds

// Negative numbers are written as their 32-bit pattern. 0xFF9C0000 is -100 x 65536 and is limited
// to -90 x 65536, and 0xFFFFFF00 is -256, which Hue limits to -90. Contrast reads 0xFFFFFFFB as a
// huge unsigned number instead, hence 200 and not the lower end. EDIDMode is an exception to
// limiting: 256 gives 4, not the highest accepted value 255. The low-latency flag is given 0x100
// because its low byte is zero: cutting the number to a byte before testing it would lose the
// flag.
std::vector<BadData> BadDataTable() {
    // Half the full size and without a valid EDID header: the row expects length 128, so the size
    // alone decides and the data is not padded to 256.
    const auto edid = std::vector<uint8_t>(128, 0x11);
    return {
        // Numbers: exactly four bytes of REG_DWORD, limited to the range.
        {"in range", u"FanDuty", REG_DWORD, Dword(40), SEEN(v.fanDuty), 40},
        {"above the limit", u"FanDuty", REG_DWORD, Dword(0xFFFFFFFF), SEEN(v.fanDuty), 100},
        {"text where a number belongs", u"FanDuty", REG_SZ, Text(u"40"), SEEN(v.fanDuty), 0},
        {"binary where a number belongs", u"FanDuty", REG_BINARY, Dword(40), SEEN(v.fanDuty), 0},
        {"two bytes", u"FanDuty", REG_DWORD, {40, 0}, SEEN(v.fanDuty), 0},
        {"eight bytes",
         u"TimestampOffsetVideo",
         REG_DWORD,
         {1, 0, 0, 0, 0, 0, 0, 0},
         SEEN(v.timestampOffsetVideo),
         0},
        {"no bytes", u"SamplingPhase", REG_DWORD, {}, SEEN(v.samplingPhase), 32},
        {"below the range", u"LowLatencyStripeHeight", REG_DWORD, Dword(0),
         SEEN(v.lowLatencyStripeHeight), 32},
        {"above the range", u"LowLatencyStripeHeight", REG_DWORD, Dword(5000),
         SEEN(v.lowLatencyStripeHeight), 2160},
        {"output width too small", u"MaxOutWidth", REG_DWORD, Dword(100), SEEN(v.maxOutWidth), 720},
        {"output width unlimited", u"MaxOutWidth", REG_DWORD, Dword(0xFFFFFFFF),
         SEEN(v.maxOutWidth), kNoOutputLimit},
        {"output height any negative", u"MaxOutHeight", REG_DWORD, Dword(0x80000000),
         SEEN(v.maxOutHeight), kNoOutputLimit},
        {"volume above +10 dB", u"AudioVolumeDB3", REG_DWORD, Dword(0x100000),
         SEEN(v.audioVolumeDb[3]), 0xA0000},
        {"volume below -90 dB", u"AudioVolumeDB3", REG_DWORD, Dword(0xFF9C0000),
         SEEN(v.audioVolumeDb[3]), -90 * 65536},
        {"signed in range", u"AudioSampleRateAdjustment", REG_DWORD, Dword(0xFFFFFC18),
         SEEN(v.audioSampleRateAdjustment), -1000},
        {"hue far below", u"Hue", REG_DWORD, Dword(0xFFFFFF00), SEEN(v.hue), -90},
        {"contrast compared unsigned", u"Contrast", REG_DWORD, Dword(0xFFFFFFFB), SEEN(v.contrast),
         200},
        {"time stamp mode 7", u"TimestampMode", REG_DWORD, Dword(7), SEEN(v.timestampMode), 1},
        {"EDID mode too large", u"EDIDMode", REG_DWORD, Dword(256), SEEN(v.edidMode), 4},
        {"EDID mode at the top", u"EDIDMode", REG_DWORD, Dword(255), SEEN(v.edidMode), 255},
        {"boolean any non-zero", u"ChannelDisabled", REG_DWORD, Dword(7), SEEN(v.channelDisabled),
         1},
        {"boolean zero", u"EnablePreview", REG_DWORD, Dword(0), SEEN(v.enablePreview), 0},
        {"boolean of three bytes",
         u"EnablePreview",
         REG_DWORD,
         {0, 0, 0},
         SEEN(v.enablePreview),
         1},
        {"preset above the range", u"VideoPreviewPresetDeinterlaceMode", REG_DWORD, Dword(9),
         SEEN(v.presets[kPreviewStream].processing.deinterlaceMode), 3},
        {"preset crop", u"VideoCapturePresetCropRight", REG_DWORD, Dword(5000),
         SEEN(v.presets[kCaptureStream].processing.cropRight), 4095},
        {"preset flag byte", u"VideoCapturePresetLowLatency", REG_DWORD, Dword(0x100),
         SEEN(v.presets[kCaptureStream].processing.lowLatency), 1},

        // Texts: REG_SZ, terminated within the field.
        {"filter name", u"VideoFilterName", REG_SZ, Text(u"Cam %c"),
         SEEN(Field(v.videoFilterName) == u"Cam %c"), 1},
        {"empty filter name", u"VideoFilterName", REG_SZ, Text(u""),
         SEEN(Field(v.videoFilterName) == u"Video (%b %n)"), 1},
        {"unterminated filter name", u"AudioFilterName", REG_SZ, Text(u"Cam", false),
         SEEN(Field(v.audioFilterName) == u"Audio (%b %n)"), 1},
        {"filter name of 64 characters", u"XBarFilterName", REG_SZ, Text(kLongText),
         SEEN(Field(v.xbarFilterName) == u"XBar (%b %n)"), 1},
        {"filter name of 63 characters", u"XBarFilterName", REG_SZ, Text(kLongText.substr(1)),
         SEEN(Field(v.xbarFilterName).size()), 63},
        {"filter name of an odd length",
         u"VideoFilterName",
         REG_SZ,
         {'A', 0, 0},
         SEEN(Field(v.videoFilterName) == u"Video (%b %n)"),
         1},
        {"expandable text", u"VideoFilterName", REG_EXPAND_SZ, Text(u"Cam"),
         SEEN(Field(v.videoFilterName) == u"Video (%b %n)"), 1},
        {"text ending early",
         u"VideoFilterName",
         REG_SZ,
         {'A', 0, 0, 0, 'B', 0},
         SEEN(Field(v.videoFilterName) == u"A"),
         1},
        {"path of 259 characters", u"VideoCapturePresetOSDPNGPath", REG_SZ,
         Text(std::u16string(259, u'p')), SEEN(OsdPath(v.presets[kCaptureStream].osd).size()), 259},
        {"path of 260 characters", u"VideoCapturePresetOSDPNGPath", REG_SZ,
         Text(std::u16string(260, u'p')), SEEN(OsdPath(v.presets[kCaptureStream].osd).size()), 0},

        // The EDID: REG_BINARY of 1 to 256 bytes, else the model's.
        {"short EDID", u"EDIDData", REG_BINARY, edid, SEEN(v.edidLength), 128},
        {"EDID of 257 bytes", u"EDIDData", REG_BINARY, std::vector<uint8_t>(257, 1),
         SEEN(std::memcmp(v.edid, DefaultEdid(0), 256) == 0 && v.edidLength == 256), 1},
        {"EDID as a number", u"EDIDData", REG_DWORD, Dword(5),
         SEEN(std::memcmp(v.edid, DefaultEdid(0), 256) == 0 && v.edidLength == 256), 1},
        {"empty EDID", u"EDIDData", REG_BINARY, {}, SEEN(v.edidLength), 256},

        // Lists: whole records only, unusable records dropped.
        {"55 bytes of timings", u"CustomVideoTimings", REG_BINARY,
         Timings({Timing(166667, 1024), Timing(200000, 1280)}, 1),
         [](const ChannelSettings& s) -> int64_t { return s.CustomTimings().Count(); }, 2},
        {"timing of zero duration", u"CustomVideoTimings", REG_BINARY,
         Timings({Timing(0, 1024), Timing(200000, 1280)}),
         [](const ChannelSettings& s) -> int64_t {
             const auto list = s.CustomTimings();
             // The count is checked first, so an empty list is not indexed and a wrong count gives
             // -1, which no width matches. The dropped first record must leave no hole: the 1280
             // wide timing moves to index 0.
             return list.Count() == 1 ? list[0].width : -1;
         },
         1280},
        {"part of one timing", u"CustomVideoTimings", REG_BINARY, std::vector<uint8_t>(26, 1),
         [](const ChannelSettings& s) -> int64_t { return s.CustomTimings().Count(); }, 0},
        {"timings as text", u"CustomVideoTimings", REG_SZ, Text(std::u16string(27, u'a')),
         [](const ChannelSettings& s) -> int64_t { return s.CustomTimings().Count(); }, 0},
        {"zero-sized and negative resolutions", u"CustomVideoResolutions", REG_BINARY,
         Resolutions({{0, 0}, {1600, 900}, {-5, 600}, {800, 0}}),
         [](const ChannelSettings& s) -> int64_t {
             const auto list = s.CustomResolutions();
             // Of the four records only 1600 x 900 has both sizes above zero. One zero or negative
             // side is enough to drop a record.
             return list.Count() == 1 ? list[0].width : -1;
         },
         1600},
    };
}

// Adds nothing to the shared fixture; a class of its own gives these tests their own suite name.
class SettingsLoadTest : public qn::test::SettingsTest {};

TEST_F(SettingsLoadTest, BadDataCountsAsAbsentAndNumbersAreLimited) {
    for (const BadData& row : BadDataTable()) {
        SCOPED_TRACE(row.what);
        // The path must be the one OpenSettingsKeys derives for TestBoard(). Otherwise nothing
        // would be read, and the rows that expect a default would pass without testing anything.
        auto channel = Below(u"Lumenvector Kauri\\Board 0, Channel 0");
        // Stops the test on failure, since a value that was not written looks just like one that
        // was refused.
        ASSERT_EQ(SetValue(channel.get(), row.name, row.type, row.data), STATUS_SUCCESS);
        ChannelSettings settings;
        SettingsKeys keys;
        ASSERT_EQ(OpenSettingsKeys(qn::test::kServicePath, qn::test::TestBoard(), &keys),
                  STATUS_SUCCESS);
        // The empty model supplies the defaults the rows name, such as "Video (%b %n)" and
        // DefaultEdid(0).
        settings.Load(keys, SettingsModel{});
        CloseSettingsKeys(&keys);
        EXPECT_EQ(row.seen(settings), row.expected);
        // Refusing or limiting a value while loading is not a change, so the next save does not
        // replace what the administrator wrote.
        EXPECT_FALSE(settings.SettingsDirty());
        // Each row needs an empty channel key; a value left behind, such as FanDuty, would be read
        // by the rows after it.
        ASSERT_EQ(ZwDeleteKey(channel.get()), STATUS_SUCCESS);
    }
}

// A key whose data is bad does not hide a good value in the next key.
TEST_F(SettingsLoadTest, BadDataInAnEarlierKeyFallsThroughToTheNext) {
    auto model = Below(u"Lumenvector Kauri");
    auto channel = Below(u"Lumenvector Kauri\\Board 0, Channel 0");
    // The keys are searched in the order service, model, channel, and the first usable value wins.
    // Here the service key has the wrong type and the model key one byte instead of four, so the
    // channel's 60 is taken.
    ASSERT_EQ(SetValue(Service(), u"FanDuty", REG_SZ, Text(u"50")), STATUS_SUCCESS);
    ASSERT_EQ(SetValue(model.get(), u"FanDuty", REG_DWORD, {1}), STATUS_SUCCESS);
    ASSERT_EQ(SetValue(channel.get(), u"FanDuty", REG_DWORD, Dword(60)), STATUS_SUCCESS);
    // 300 bytes exceed the limit of 256. The value is passed over as a whole, not cut to size, and
    // the three bytes of the channel key are used.
    ASSERT_EQ(SetValue(Service(), u"EDIDData", REG_BINARY, std::vector<uint8_t>(300, 1)),
              STATUS_SUCCESS);
    ASSERT_EQ(SetValue(channel.get(), u"EDIDData", REG_BINARY, {7, 8, 9}), STATUS_SUCCESS);

    ChannelSettings settings;
    Start(settings, qn::test::TestBoard());
    const SettingsValues values = settings.Values();
    EXPECT_EQ(values.fanDuty, 60u);
    EXPECT_EQ(values.edidLength, 3u);
    // The service key's data holds only ones, so a 9 proves that the bytes, and not just the
    // length, came from the channel key.
    EXPECT_EQ(values.edid[2], 9);
}

// Load never fails: without memory even for its registry queries every value takes its default.
TEST_F(SettingsLoadTest, WithoutMemoryEveryValueTakesItsDefault) {
    auto channel = Below(u"Lumenvector Kauri\\Board 0, Channel 0");
    // Both stored values are good and differ from the defaults, so a default seen at the end can
    // only come from a failed read.
    ASSERT_EQ(
        SetValue(channel.get(), u"CustomVideoResolutions", REG_BINARY, Resolutions({{1600, 900}})),
        STATUS_SUCCESS);
    ASSERT_EQ(SetValue(channel.get(), u"FanDuty", REG_DWORD, Dword(20)), STATUS_SUCCESS);
    SettingsKeys keys;
    // The keys are opened before the fault is armed, so that Load alone runs without memory.
    ASSERT_EQ(OpenSettingsKeys(qn::test::kServicePath, qn::test::TestBoard(), &keys),
              STATUS_SUCCESS);
    ChannelSettings settings;
    // Lets no allocation with the driver's tag succeed: 0 pass first, and -1 sets no end to the
    // failures.
    plat::faults::Arm(plat::pool::FaultPointForTag(kDriverPoolTag), 0, -1);
    settings.Load(keys, SettingsModel{});
    // Disarmed at once, so that closing the keys and the checks below run with memory again.
    plat::faults::DisarmAll();
    CloseSettingsKeys(&keys);
    EXPECT_EQ(settings.CustomResolutions().Count(), 0u);
    EXPECT_EQ(settings.Values().fanDuty, 0u);
    EXPECT_EQ(settings.Values().edidLength, 256u);
}

}  // namespace
