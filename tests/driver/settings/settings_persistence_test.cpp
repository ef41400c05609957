// Saving and restarting: every value goes to the channel key under its exact name and comes back;
// values above the channel key are seen by every channel; the model decides the defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/input/edid/default_edids.h"
#include "platform/kernel/host/faults.h"
#include "tests/driver/settings/settings_fixture.h"

namespace {

using qn::test::Handle;
using qn::test::RawBytes;
using qn::test::TestBoard;

// The bytes as they lie in memory, so the result can be written to a key and also compared
// directly with the data read back.
std::vector<uint8_t> Dword(uint32_t value) {
    return RawBytes(&value, 4);
}

// The terminator is part of the stored data, and the tests compare whole values byte for byte, so
// a save that left it out would be noticed.
std::vector<uint8_t> Text(std::u16string_view text) {
    std::vector<uint8_t> bytes = RawBytes(text.data(), text.size() * 2);
    bytes.insert(bytes.end(), 2, 0);
    return bytes;
}

// A value exactly as it lies in the registry. Name, type and bytes are written to the key first
// and later serve as the expected result of the save.
struct RawValue {
    std::u16string name;
    ULONG type;
    std::vector<uint8_t> data;
    // Set for values that are loaded from the registry but left out when the settings are saved.
    bool readOnly = false;
};

// A value for every name the settings know, none of them the default, all within range.
std::vector<RawValue> EveryValue() {
    // The names, odd spellings included, are the stored format: a name changed here no longer
    // matches the one the settings read and write. The two lists hold whole records, 54 bytes for
    // two timings of 27 and 24 bytes for three resolutions of 8, since a partial record would be
    // dropped on loading and the saved bytes would differ.
    std::vector<RawValue> values = {
        {u"FanDuty", REG_DWORD, Dword(55)},
        {u"EnablePreview", REG_DWORD, Dword(0)},
        {u"TimestampOffsetVideo", REG_DWORD, Dword(12)},
        {u"TimestampOffsetAudio", REG_DWORD, Dword(34)},
        {u"ChannelDisabled", REG_DWORD, Dword(1)},
        {u"VideoFilterName", REG_SZ, Text(u"Cam %c")},
        {u"AudioFilterName", REG_SZ, Text(u"Mic %b")},
        {u"XBarFilterName", REG_SZ, Text(u"Switch %n")},
        {u"InitSwitchEEPROM", REG_DWORD, Dword(1), true},
        {u"DimensionList", REG_DWORD, Dword(0)},
        {u"MaxOutWidth", REG_DWORD, Dword(1920)},
        {u"MaxOutHeight", REG_DWORD, Dword(1080)},
        {u"TopFieldFirst", REG_DWORD, Dword(0)},
        {u"EnableXBar", REG_DWORD, Dword(0)},
        {u"EnableHDCP", REG_DWORD, Dword(1), true},
        {u"EnableGPUTilingDetection", REG_DWORD, Dword(0)},
        {u"LowLatencyStripeHeight", REG_DWORD, Dword(128)},
        {u"EDIDData", REG_BINARY, std::vector<uint8_t>(200, 0x3C)},
        {u"EDIDMode", REG_DWORD, Dword(9)},
        {u"EnableHPSyncMeter", REG_DWORD, Dword(0)},
        {u"FrameDurationChangeThreshold", REG_DWORD, Dword(250)},
        {u"VideoSyncSliceLevel", REG_DWORD, Dword(400)},
        {u"InputSourceScan", REG_DWORD, Dword(0)},
        {u"InputSourceScanPeriod", REG_DWORD, Dword(300)},
        {u"InputSourceScanKeepDuration", REG_DWORD, Dword(700)},
        {u"AVInputSourceLink", REG_DWORD, Dword(0)},
        {u"VideoInputSource", REG_DWORD, Dword(0x12345678)},
        {u"AudioInputSource", REG_DWORD, Dword(7)},
        {u"VADThresold", REG_DWORD, Dword(200)},
        {u"AudioSampleRateAdjustment", REG_DWORD, Dword(static_cast<uint32_t>(-500))},
        {u"VideoInputAspectX", REG_DWORD, Dword(16)},
        {u"VideoInputAspectY", REG_DWORD, Dword(9)},
        {u"VideoInputColorFormat", REG_DWORD, Dword(3)},
        {u"VideoInputQuantizationRange", REG_DWORD, Dword(2)},
        {u"AutoHAlign", REG_DWORD, Dword(0)},
        {u"SamplingPhase", REG_DWORD, Dword(17)},
        {u"AutoSamplingPhaseAdjust", REG_DWORD, Dword(0)},
        {u"CustomVideoTimings", REG_BINARY, std::vector<uint8_t>(54, 0x21)},
        {u"CustomVideoResolutions", REG_BINARY, std::vector<uint8_t>(24, 0x02)},
        {u"PersistAmpSettings", REG_DWORD, Dword(1)},
        {u"Hue", REG_DWORD, Dword(static_cast<uint32_t>(-45))},
        {u"Contrast", REG_DWORD, Dword(150)},
        {u"Brightness", REG_DWORD, Dword(static_cast<uint32_t>(-20))},
        {u"Saturation", REG_DWORD, Dword(180)},
        {u"SafeMode", REG_DWORD, Dword(1), true},
        {u"TimestampMode", REG_DWORD, Dword(1)},
    };
    // Eight audio channels with a different volume each, so that two swapped channels show. The
    // volume is in 1/65536 dB: n = 0 gives -5 dB and n = 7 gives -40 dB, all above the lower limit
    // of -90 dB.
    for (uint32_t n = 0; n < 8; ++n) {
        const std::u16string digit(1, static_cast<char16_t>(u'0' + n));
        values.push_back({u"AudioMute" + digit, REG_DWORD, Dword(n % 2)});
        values.push_back({u"AudioVolumeDB" + digit, REG_DWORD,
                          Dword(static_cast<uint32_t>(-static_cast<int32_t>(n + 1) * 5 * 65536))});
    }
    // Most numbers include s, so the two streams differ and a value saved under the other stream's
    // prefix is found. CropLeft, for example, is 10 for capture and 11 for preview.
    for (uint32_t s = 0; s < 2; ++s) {
        const std::u16string prefix = s == 0 ? u"VideoCapturePreset" : u"VideoPreviewPreset";
        const std::vector<std::pair<std::u16string, uint32_t>> numbers = {
            {u"ProcessSwitchs", 0xA5A50000 + s},
            {u"CropLeft", 10 + s},
            {u"CropTop", 20 + s},
            {u"CropRight", 30 + s},
            {u"CropBottom", 40 + s},
            {u"AspectX", 16},
            {u"AspectY", 9 + s},
            {u"LowLatency", 1},
            {u"ColorFormat", 2 + s},
            {u"QuantRange", 1 + s},
            {u"SaturationRange", 3 - s},
            {u"DeinterlaceMode", 2 + s},
            {u"AspectRatioConvertionMode", 1 + s},
            {u"OSDEnable", 1},
        };
        for (const auto& [suffix, number] : numbers)
            values.push_back({prefix + suffix, REG_DWORD, Dword(number)});
        values.push_back({prefix + u"OSDPNGPath", REG_SZ,
                          Text(s == 0 ? u"C:\\osd\\capture.png" : u"C:\\osd\\preview.png")});
    }
    // Records that load as they are: durations and sizes not zero.
    for (auto& value : values) {
        // 27 is the size of one timing record, so both indexes address the same byte, once in each
        // of the two records.
        if (value.name == u"CustomVideoTimings")
            value.data[4] = value.data[27 + 4] = 0x40;
    }
    return values;
}

// Counts the values of the key, whatever their names, which lets the tests find values they did
// not ask for. The zeroed structure makes a failed query return 0 besides failing the test.
ULONG ValueCount(HANDLE key) {
    KEY_FULL_INFORMATION info{};
    ULONG length = 0;
    EXPECT_EQ(ZwQueryKey(key, KeyFullInformation, &info, sizeof(info), &length), STATUS_SUCCESS);
    return info.Values;
}

class SettingsPersistenceTest : public qn::test::SettingsTest {};

// The values go from the test into the key, through Load into memory, and are deleted from the
// key, so that Save has to write them from memory. They are then compared as raw bytes and loaded
// once more.
TEST_F(SettingsPersistenceTest, EveryValueRoundTripsThroughTheStoreUnderItsName) {
    const std::vector<RawValue> all = EveryValue();
    {
        auto channel = Below(u"Lumenvector Kauri\\Board 0, Channel 0");
        for (const RawValue& v : all)
            ASSERT_EQ(SetValue(channel.get(), v.name, v.type, v.data), STATUS_SUCCESS);
    }
    ChannelSettings settings;
    // The fixture owns the keys and hands out a reference. After Restart the test opens its own
    // handle and does not use these again.
    SettingsKeys& keys = Start(settings, TestBoard());
    ASSERT_FALSE(settings.SettingsDirty());
    // Forget what the administrator wrote: only the save may put it back.
    for (const RawValue& v : all) {
        qn::test::UStr name(v.name);
        // The read-only values are deleted too, so finding them absent later proves that Save left
        // them out.
        ASSERT_EQ(ZwDeleteValueKey(keys.channel, name.get()), STATUS_SUCCESS);
    }
    // Loading leaves the settings unchanged, and Save writes only changed settings. Without this
    // call it would succeed and write nothing.
    settings.MarkDirty();
    ASSERT_EQ(settings.Save(keys.channel), STATUS_SUCCESS);

    // Reads the registry file again, so the checks see what was really stored and not what was
    // only in memory.
    Restart();
    auto channel = Below(u"Lumenvector Kauri\\Board 0, Channel 0");
    ULONG written = 0;
    for (const RawValue& v : all) {
        // The names are plain ASCII, so narrowing them character by character loses nothing.
        SCOPED_TRACE(std::string(v.name.begin(), v.name.end()));
        const Read read = QueryValue(channel.get(), v.name);
        if (v.readOnly) {
            EXPECT_EQ(read.status, STATUS_OBJECT_NAME_NOT_FOUND)
                << "read-only values are not saved";
            continue;
        }
        ++written;
        ASSERT_EQ(read.status, STATUS_SUCCESS);
        EXPECT_EQ(read.type, v.type);
        EXPECT_EQ(read.data, v.data);
    }
    // The loop above finds missing values; this finds surplus ones, such as a value saved under a
    // misspelt second name.
    EXPECT_EQ(ValueCount(channel.get()), written) << "a value under a name not listed here";

    ChannelSettings again;
    Start(again, TestBoard());
    const SettingsValues values = again.Values();
    EXPECT_EQ(values.fanDuty, 55u);
    EXPECT_EQ(values.audioVolumeDb[7], -40 * 65536);
    // EXPECT_EQ takes its arguments by reference; the local copy keeps it from binding to a field
    // inside the preset record. The 3 is 2 + s for the preview stream.
    const int32_t deinterlace = values.presets[kPreviewStream].processing.deinterlaceMode;
    EXPECT_EQ(deinterlace, 3);
    // The bytes were compared above; the counts show that they also load as records again, 54 / 27
    // = 2 timings and 24 / 8 = 3 resolutions.
    EXPECT_EQ(again.CustomTimings().Count(), 2u);
    EXPECT_EQ(again.CustomResolutions().Count(), 3u);
    EXPECT_FALSE(again.SettingsDirty());
}

// Reading and saving treat the keys differently: a value is looked for in the service key first,
// but a save goes to the channel key alone.
TEST_F(SettingsPersistenceTest, ServiceKeyValuesAreSeenByEveryChannelAndOutliveChannelSaves) {
    ASSERT_EQ(SetValue(Service(), u"FanDuty", REG_DWORD, Dword(30)), STATUS_SUCCESS);
    {
        auto model = Below(u"Lumenvector Kauri");
        ASSERT_EQ(SetValue(model.get(), u"EDIDMode", REG_DWORD, Dword(8)), STATUS_SUCCESS);
        auto channel = Below(u"Lumenvector Kauri\\Board 0, Channel 1");
        ASSERT_EQ(SetValue(channel.get(), u"EDIDMode", REG_DWORD, Dword(1)), STATUS_SUCCESS);
    }
    ChannelSettings first;
    ChannelSettings second;
    // This reference is used again after the second Start, so the fixture has to keep the first
    // channel's keys open and in place.
    SettingsKeys& keys = Start(first, TestBoard(0, 0));
    Start(second, TestBoard(0, 1));
    EXPECT_EQ(first.Values().fanDuty, 30u);
    EXPECT_EQ(second.Values().fanDuty, 30u);
    EXPECT_EQ(second.Values().edidMode, 8u) << "the model key comes before the channel key";

    // Changes the value in memory and marks the settings dirty, which the Save below needs in
    // order to write.
    first.Update([](SettingsValues& v) { v.fanDuty = 70; });
    ASSERT_EQ(first.Save(keys.channel), STATUS_SUCCESS);
    Restart();
    auto channel = Below(u"Lumenvector Kauri\\Board 0, Channel 0");
    EXPECT_EQ(QueryValue(channel.get(), u"FanDuty").data, Dword(70)) << "saved to the channel";
    EXPECT_EQ(QueryValue(Service(), u"FanDuty").data, Dword(30)) << "never to the service key";
    ChannelSettings restarted;
    Start(restarted, TestBoard(0, 0));
    // The channel key now holds 70, but the service key's 30 is found first and hides it. A change
    // made at run time lasts over a restart only when no key above the channel has the same value.
    EXPECT_EQ(restarted.Values().fanDuty, 30u);
}

// The flags and the EDID set go into the board's description; the three texts are the names that
// must follow from them.
struct ModelCase {
    const char* what;
    bool multiChannelDevice;
    bool multiDeviceBoard;
    bool hasBoardIndexSwitch;
    LONG defaultEdidSet;
    std::u16string videoName;
    std::u16string xbarName;
    std::u16string channelKey;
};

// Each case starts a board whose channel key does not exist, then checks the defaults both in
// memory and in the key just created.
TEST_F(SettingsPersistenceTest, TheModelDecidesDefaultsAndTheChannelKeyName) {
    const std::vector<ModelCase> cases = {
        {"six channels in one function", true, false, true, 0, u"Video %c (%b %n)",
         u"XBar %c (%b %n)", u"Board 2, Channel 1"},
        {"several functions", false, true, true, 2, u"Video (%b-%c %n)", u"XBar (%b-%c %n)",
         u"Board 2, Channel 1"},
        {"one channel, no index switch", false, false, false, 3, u"Video (%b %n)", u"XBar (%b %n)",
         u"Bus 5, Device 3, Channel 1"},
        {"an EDID kind out of range", false, false, true, 9, u"Video (%b %n)", u"XBar (%b %n)",
         u"Board 2, Channel 1"},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.what);
        BoardInfo board = TestBoard(2, 1);
        board.multiChannelDevice = c.multiChannelDevice;
        board.multiDeviceBoard = c.multiDeviceBoard;
        board.hasBoardIndexSwitch = c.hasBoardIndexSwitch;
        board.defaultEdidSet = c.defaultEdidSet;
        // Bus and device are set for every case but may appear in the key name only where the
        // board has no index switch. Elsewhere the name is built from the board index 2 given to
        // TestBoard.
        board.pcieBus = 5;
        board.pcieDevice = 3;

        ChannelSettings settings;
        SettingsKeys& keys = Start(settings, board);
        const SettingsValues values = settings.Values();
        EXPECT_EQ(std::u16string(values.videoFilterName), c.videoName);
        EXPECT_EQ(std::u16string(values.xbarFilterName), c.xbarName);
        // Sets 0 to 3 are used as given; a number above that falls back to set 0, so the case with
        // 9 expects DefaultEdid(0).
        const LONG kind = c.defaultEdidSet <= 3 ? c.defaultEdidSet : 0;
        EXPECT_EQ(values.edidLength, 256u);
        EXPECT_EQ(std::memcmp(values.edid, DefaultEdid(kind), 256), 0);
        EXPECT_EQ(KeyPath(keys.channel),
                  std::u16string(qn::test::kServicePath) + u"\\Lumenvector Kauri\\" + c.channelKey);
        // A channel key that did not exist has the defaults written at once.
        EXPECT_FALSE(settings.SettingsDirty());
        // The name is stored with its placeholders, such as %b and %n, and not with the text they
        // stand for.
        EXPECT_EQ(QueryValue(keys.channel, u"VideoFilterName").data, Text(c.videoName));
        EXPECT_EQ(QueryValue(keys.channel, u"VideoPreviewPresetDeinterlaceMode").data, Dword(1));
        EXPECT_EQ(QueryValue(keys.channel, u"EDIDData").data.size(), 256u);
        EXPECT_EQ(QueryValue(keys.channel, u"CustomVideoTimings").status,
                  STATUS_OBJECT_NAME_NOT_FOUND)
            << "an empty list has no value";
        // Three of the cases use the same key, "Board 2, Channel 1". If it were left, the next
        // case would find an existing key and its defaults would not be written.
        EXPECT_EQ(ZwDeleteKey(keys.channel), STATUS_SUCCESS);
    }
}

// A channel key that exists is not written at start, even when values are missing from it.
TEST_F(SettingsPersistenceTest, AnExistingChannelKeyIsNotWrittenAtStart) {
    // Creates the empty key before Start; its mere existence is what keeps the defaults from being
    // written.
    auto channel = Below(u"Lumenvector Kauri\\Board 0, Channel 0");
    ChannelSettings settings;
    Start(settings, TestBoard());
    EXPECT_EQ(ValueCount(channel.get()), 0u);
    EXPECT_FALSE(settings.SettingsDirty());
}

TEST_F(SettingsPersistenceTest, SaveWritesOnlyWhenDirtyAndRetriesAfterAFailure) {
    auto channel = Below(u"Lumenvector Kauri\\Board 0, Channel 0");
    ChannelSettings settings;
    SettingsKeys& keys = Start(settings, TestBoard());
    // The event is the signal that there is something to save, so loading alone must leave it
    // unset.
    EXPECT_EQ(KeReadStateEvent(settings.SettingsChangedEvent()), 0);
    EXPECT_EQ(settings.Save(keys.channel), STATUS_SUCCESS);
    EXPECT_EQ(ValueCount(channel.get()), 0u) << "nothing changed, nothing written";

    // Changes one value that is saved and one that is read-only, to show that the read-only one
    // stays in memory and does not reach the key.
    settings.Update([](SettingsValues& v) {
        v.samplingPhase = 5;
        v.enableHdcp = true;
    });
    EXPECT_TRUE(settings.SettingsDirty());
    EXPECT_EQ(KeReadStateEvent(settings.SettingsChangedEvent()), 1);

    // Fails the first write and only that one (0 pass, then 1 fails), so the second Save succeeds
    // without disarming anything.
    plat::faults::Arm(plat::registry::kFaultSet, 0, 1);
    EXPECT_EQ(settings.Save(keys.channel), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(settings.SettingsDirty()) << "a failed save is tried again";
    EXPECT_EQ(ValueCount(channel.get()), 0u) << "a failed save writes nothing";
    EXPECT_EQ(settings.Save(keys.channel), STATUS_SUCCESS);
    EXPECT_FALSE(settings.SettingsDirty());
    EXPECT_EQ(QueryValue(channel.get(), u"SamplingPhase").data, Dword(5));
    EXPECT_EQ(QueryValue(channel.get(), u"EnableHDCP").status, STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_TRUE(settings.Values().enableHdcp) << "kept until the device restarts";

    // Lists and the EDID: set, then emptied (the EDID back to the model's).
    const CustomResolution resolutions[2] = {{1600, 900}, {1280, 720}};
    // The size is given in bytes, not records: two resolutions of 8 bytes make 16.
    ASSERT_EQ(settings.SetCustomResolutions(resolutions, sizeof(resolutions)), STATUS_SUCCESS);
    const UCHAR edid[3] = {1, 2, 3};
    ASSERT_EQ(settings.SetEdid(edid, sizeof(edid)), STATUS_SUCCESS);
    ASSERT_EQ(settings.Save(keys.channel), STATUS_SUCCESS);
    EXPECT_EQ(QueryValue(channel.get(), u"CustomVideoResolutions").data,
              RawBytes(resolutions, sizeof(resolutions)));
    EXPECT_EQ(QueryValue(channel.get(), u"EDIDData").data, RawBytes(edid, 3));
    // A null pointer with size 0 means "clear". For a list the value disappears from the key,
    // while the EDID goes back to the model's and is written in full, 256 bytes.
    ASSERT_EQ(settings.SetCustomResolutions(nullptr, 0), STATUS_SUCCESS);
    ASSERT_EQ(settings.SetEdid(nullptr, 0), STATUS_SUCCESS);
    EXPECT_TRUE(settings.SettingsDirty());
    ASSERT_EQ(settings.Save(keys.channel), STATUS_SUCCESS);
    EXPECT_EQ(QueryValue(channel.get(), u"CustomVideoResolutions").status,
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(QueryValue(channel.get(), u"EDIDData").data, RawBytes(DefaultEdid(0), 256));
    // Null is accepted only together with length 0; with a length of 5 there would be nothing to
    // copy from.
    EXPECT_EQ(settings.SetEdid(nullptr, 5), STATUS_INVALID_PARAMETER);
}

// The first start writes the defaults as one change. A start killed at any moment (every save
// from the n-th on never reaches the file; the file is then read again, as after a restart)
// leaves the channel key with none of the values or with all of them.
TEST_F(SettingsPersistenceTest, AKillDuringTheFirstStartLeavesNoneOrAllOfTheDefaults) {
    const std::u16string channelPath =
        std::u16string(qn::test::kServicePath) + u"\\Lumenvector Kauri\\Board 0, Channel 0";
    // The full number of values is measured in an undisturbed start, so the test needs no change
    // when a setting is added.
    size_t complete = 0;
    {
        ChannelSettings settings;
        Start(settings, TestBoard());
        Handle channel = MakeKey(channelPath);
        complete = ValueCount(channel.get());
        // Guards the comparison in the loop: were complete 0, "none or all" would hold whatever
        // the start did.
        ASSERT_GT(complete, 80u);
        // Leaves the path without a channel key, so that the first round below is a first start as
        // well.
        ASSERT_EQ(ZwDeleteKey(channel.get()), STATUS_SUCCESS);
    }
    Restart();
    // survived is the number of saves that still reach the file. It grows by one a round, so the
    // kill moves through every save of the start until one round finishes undisturbed.
    for (uint64_t survived = 0;; ++survived) {
        SCOPED_TRACE(survived);
        // With survived = 2, the first two saves reach the file and the third and all later ones
        // fail.
        plat::faults::Arm(plat::registry::kFaultSave, survived, -1);
        {
            // The keys may not even be created: the start's status does not matter here.
            ChannelSettings settings;
            SettingsKeys keys;
            StartChannelSettings(qn::test::kServicePath, TestBoard(), &settings, &keys);
            // Closes the keys whatever the start returned, so a failed start must leave the
            // structure in a state that can be closed.
            CloseSettingsKeys(&keys);
        }
        // No failure means that the start needed no more saves than were let through. That
        // complete round is still checked before the loop ends.
        const bool killed = plat::faults::Failures(plat::registry::kFaultSave) > 0;
        plat::faults::DisarmAll();
        // Drops what was only in memory; from here on the key holds just what the surviving saves
        // put into the file.
        Restart();
        Handle channel;
        // A missing channel key is a valid result too: the kill came before the key was stored,
        // which counts as none of the values.
        if (NT_SUCCESS(OpenKey(channel, channelPath))) {
            const size_t values = ValueCount(channel.get());
            EXPECT_TRUE(values == 0 || values == complete) << values << " of " << complete;
            // The next round must be a first start again. With the key still there, no defaults
            // would be written and later rounds would test nothing.
            EXPECT_EQ(ZwDeleteKey(channel.get()), STATUS_SUCCESS);
            channel.reset();
            Restart();
        }
        if (!killed)
            break;
        // Bounds the loop, which would otherwise run on if every round kept meeting a failed save.
        ASSERT_LT(survived, 20u) << "the start saves far more often than it should";
    }
}

}  // namespace
