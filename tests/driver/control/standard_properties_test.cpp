// The standard picture-control and analog-video-decoder properties of the video capture filter,
// end to end through the client API: the ranges, defaults and steps a client reads, what a
// change stores and what a restart keeps, and what the decoder reports of the channel's input.
#include "platform/ks/media_video.h"
#include "platform/ks/standard_sets.h"
#include "shared/control/status_records.h"
#include "sim/video/signal_source.h"
#include "tests/driver/control/control_fixture.h"
#include "tests/driver/core/filters/filter_fixture.h"

namespace qn::test {
namespace {

struct ProcAmpCase {
    ULONG id;
    const char* name;
    LONG minimum;
    LONG maximum;
    LONG defaultValue;
    LONG SettingsValues::*setting;
};
const ProcAmpCase kProcAmp[] = {
    {KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, "brightness", -100, 100, 0, &SettingsValues::brightness},
    {KSPROPERTY_VIDEOPROCAMP_CONTRAST, "contrast", 50, 200, 100, &SettingsValues::contrast},
    {KSPROPERTY_VIDEOPROCAMP_HUE, "hue", -90, 90, 0, &SettingsValues::hue},
    {KSPROPERTY_VIDEOPROCAMP_SATURATION, "saturation", 0, 200, 100, &SettingsValues::saturation},
};

// The fields behind the 24-byte header of a record.
template <typename T>
Bytes Fields(const T& record) {
    const Bytes all = BytesOf(record);
    return Bytes(all.begin() + sizeof(KSPROPERTY), all.end());
}

class StandardPropertiesTest : public ControlTest {
  protected:
    // Starts kauri with DWORD settings stored in its channel key first.
    void OpenKauri(const std::vector<std::pair<const char16_t*, ULONG>>& settings = {}) {
        for (const auto& [name, value] : settings)
            WriteChannelSetting(u"Lumenvector Kauri", 0, name, value);
        Open("kauri");
    }
    Reply ProcAmp(ULONG id, ULONG kind, LONG value = 0, size_t dataBytes = 40) {
        KSPROPERTY_VIDEOPROCAMP_S record{};
        record.Value = value;
        Bytes data = BytesOf(record);
        data.resize(dataBytes);
        return Send(user_, video_, PROPSETID_VIDCAP_VIDEOPROCAMP, id, kind, Fields(record), data);
    }
    LONG Live(ULONG id) {
        const Reply r = ProcAmp(id, KSPROPERTY_TYPE_GET);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.returned, 40u);
        const auto record = ValueOf<KSPROPERTY_VIDEOPROCAMP_S>(r.data);
        EXPECT_EQ(record.Flags, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL);
        EXPECT_EQ(record.Capabilities, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL);
        return record.Value;
    }
    template <typename T>
    Reply Decoder(ULONG id, ULONG kind, const T& record, size_t dataBytes = sizeof(T)) {
        Bytes data = BytesOf(record);
        data.resize(dataBytes);
        return Send(user_, video_, PROPSETID_VIDCAP_VIDEODECODER, id, kind, Fields(record), data);
    }
};

// Each control's basic support declares its range with step 1 and its default; a new filter
// reads the defaults; the ends of the range are taken and one beyond either end is refused
// without a change.
TEST_F(StandardPropertiesTest, ProcAmpRangesDefaultsAndSteps) {
    OpenKauri();
    for (const ProcAmpCase& c : kProcAmp) {
        SCOPED_TRACE(c.name);
        const Reply support = ProcAmp(c.id, KSPROPERTY_TYPE_BASICSUPPORT, 0, 256);
        ASSERT_EQ(support.status, STATUS_SUCCESS);
        const auto d = ValueOf<KSPROPERTY_DESCRIPTION>(support.data);
        EXPECT_EQ(d.AccessFlags,
                  KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET);
        EXPECT_EQ(d.PropTypeSet.Set, KSPROPTYPESETID_General);
        EXPECT_EQ(d.PropTypeSet.Id, ULONG{VT_I4});
        ASSERT_EQ(d.MembersListCount, 2u);
        ASSERT_EQ(support.returned, 40u + 16 + 16 + 16 + 4);
        const uint8_t* at = support.data.data() + 40;
        KSPROPERTY_MEMBERSHEADER header;
        KSPROPERTY_STEPPING_LONG range;
        std::memcpy(&header, at, sizeof header);
        std::memcpy(&range, at + 16, sizeof range);
        EXPECT_EQ(header.MembersFlags, KSPROPERTY_MEMBER_STEPPEDRANGES);
        EXPECT_EQ(range.SteppingDelta, 1u);
        EXPECT_EQ(range.Bounds.SignedMinimum, c.minimum);
        EXPECT_EQ(range.Bounds.SignedMaximum, c.maximum);
        LONG defaultValue = 0;
        std::memcpy(&header, at + 32, sizeof header);
        std::memcpy(&defaultValue, at + 48, sizeof defaultValue);
        EXPECT_EQ(header.MembersFlags, KSPROPERTY_MEMBER_VALUES);
        EXPECT_EQ(header.Flags, KSPROPERTY_MEMBER_FLAG_DEFAULT);
        EXPECT_EQ(defaultValue, c.defaultValue);

        EXPECT_EQ(Live(c.id), c.defaultValue);
        for (LONG value : {c.minimum, c.maximum}) {
            EXPECT_EQ(ProcAmp(c.id, KSPROPERTY_TYPE_SET, value).status, STATUS_SUCCESS);
            EXPECT_EQ(Live(c.id), value);
            EXPECT_EQ(device().Settings().Values().*c.setting, value);
        }
        for (LONG value : {c.minimum - 1, c.maximum + 1}) {
            EXPECT_EQ(ProcAmp(c.id, KSPROPERTY_TYPE_SET, value).status, STATUS_INVALID_PARAMETER);
            EXPECT_EQ(Live(c.id), c.maximum);
            EXPECT_EQ(device().Settings().Values().*c.setting, c.maximum);
        }
        // A request whose data is shorter than the record is refused either way.
        EXPECT_EQ(ProcAmp(c.id, KSPROPERTY_TYPE_GET, 0, 39).status, STATUS_INVALID_PARAMETER);
        EXPECT_EQ(ProcAmp(c.id, KSPROPERTY_TYPE_SET, c.minimum, 39).status,
                  STATUS_INVALID_PARAMETER);
        EXPECT_EQ(Live(c.id), c.maximum);
    }
}

// A change is saved whether or not "PersistAmpSettings" is on; after a restart the filter starts
// from the saved values only when it is on, and from the defaults otherwise.
TEST_F(StandardPropertiesTest, ProcAmpPersistsAcrossARestartOnlyWhenAsked) {
    for (const ULONG persist : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "PersistAmpSettings " << persist);
        OpenKauri({{u"PersistAmpSettings", persist}});
        // Other values each time, so that what the restart reads is this round's save.
        const LONG values[] = {persist != 0 ? -100 : 100, persist != 0 ? 50 : 200,
                               persist != 0 ? 90 : -90, persist != 0 ? 200 : 0};
        for (size_t i = 0; i < std::size(kProcAmp); ++i)
            ASSERT_EQ(ProcAmp(kProcAmp[i].id, KSPROPERTY_TYPE_SET, values[i]).status,
                      STATUS_SUCCESS);
        EXPECT_EQ(ProcAmp(KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, KSPROPERTY_TYPE_SET, 101).status,
                  STATUS_INVALID_PARAMETER);
        Restart();
        for (size_t i = 0; i < std::size(kProcAmp); ++i) {
            SCOPED_TRACE(kProcAmp[i].name);
            // What the restart read back from the registry.
            EXPECT_EQ(device().Settings().Values().*kProcAmp[i].setting, values[i]);
            EXPECT_EQ(Live(kProcAmp[i].id), persist != 0 ? values[i] : kProcAmp[i].defaultValue);
        }
        CloseFilters();
        Teardown();
    }
}

// The decoder's capabilities are the same on every kind of board; its standard is remembered
// per filter and changes nothing else.
TEST_F(StandardPropertiesTest, DecoderCapsAndStandardByBoard) {
    for (const char* board : {"kauri", "dogwood", "birch", "alder", "yew"}) {
        SCOPED_TRACE(board);
        Open(board);
        KSPROPERTY_VIDEODECODER_CAPS_S caps{};
        const Reply r = Decoder(KSPROPERTY_VIDEODECODER_CAPS, KSPROPERTY_TYPE_GET, caps);
        ASSERT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.returned, 40u);
        caps = ValueOf<KSPROPERTY_VIDEODECODER_CAPS_S>(r.data);
        EXPECT_EQ(caps.StandardsSupported, 0x1FFFFFu);
        EXPECT_EQ(caps.Capabilities, KS_VIDEODECODER_FLAGS_CAN_INDICATE_LOCKED);
        EXPECT_EQ(caps.SettlingTime, 0u);
        EXPECT_EQ(caps.HSyncPerVSync, 6u);
        EXPECT_EQ(Decoder(KSPROPERTY_VIDEODECODER_CAPS, KSPROPERTY_TYPE_GET, caps, 39).status,
                  STATUS_INVALID_PARAMETER);

        KSPROPERTY_VIDEODECODER_S standard{};
        Reply got = Decoder(KSPROPERTY_VIDEODECODER_STANDARD, KSPROPERTY_TYPE_GET, standard);
        ASSERT_EQ(got.status, STATUS_SUCCESS);
        EXPECT_EQ(ValueOf<KSPROPERTY_VIDEODECODER_S>(got.data).Value, 0u);
        standard.Value = 0x10;  // PAL-B
        ASSERT_EQ(Decoder(KSPROPERTY_VIDEODECODER_STANDARD, KSPROPERTY_TYPE_SET, standard).status,
                  STATUS_SUCCESS);
        got = Decoder(KSPROPERTY_VIDEODECODER_STANDARD, KSPROPERTY_TYPE_GET, standard);
        EXPECT_EQ(ValueOf<KSPROPERTY_VIDEODECODER_S>(got.data).Value, 0x10u);
        EXPECT_EQ(
            Decoder(KSPROPERTY_VIDEODECODER_STANDARD, KSPROPERTY_TYPE_SET, standard, 31).status,
            STATUS_INVALID_PARAMETER);
        // Another filter of the channel starts from 0.
        Handle other = 0;
        ASSERT_EQ(user_.OpenFilter(Interfaces(KSCATEGORY_VIDEO)[0].link, &other), STATUS_SUCCESS);
        got = Send(user_, other, PROPSETID_VIDCAP_VIDEODECODER, KSPROPERTY_VIDEODECODER_STANDARD,
                   KSPROPERTY_TYPE_GET, Fields(standard), BytesOf(standard));
        EXPECT_EQ(ValueOf<KSPROPERTY_VIDEODECODER_S>(got.data).Value, 0u);
        EXPECT_EQ(user_.Close(other), STATUS_SUCCESS);
        CloseFilters();
        Teardown();
    }
}

// The decoder's status is the channel's video signal state: locked with the input's total lines,
// otherwise not locked with 0 lines.
TEST_F(StandardPropertiesTest, DecoderStatusFollowsTheInput) {
    OpenKauri();
    const auto Status = [&] {
        KSPROPERTY_VIDEODECODER_STATUS_S status{};
        const Reply r = Decoder(KSPROPERTY_VIDEODECODER_STATUS, KSPROPERTY_TYPE_GET, status);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        return ValueOf<KSPROPERTY_VIDEODECODER_STATUS_S>(r.data);
    };
    auto status = Status();
    EXPECT_EQ(status.SignalLocked, 0u);
    EXPECT_EQ(status.NumberOfLines, 0u);

    ASSERT_TRUE(fn().ConnectSource(0, std::make_shared<sim::TestPatternSource>(
                                          sim::SignalTiming::P1080(60), sim::SignalColour{})));
    control::VideoSignalStatus signal{};
    for (int i = 0; i < 100 && signal.state != 3; ++i) {
        Advance(50 * kMillisecond);
        signal = ValueOf<control::VideoSignalStatus>(
            Get(KSPROPERTY_CAPTURE_VIDEO_SIGNAL_STATUS, sizeof signal).data);
    }
    ASSERT_EQ(signal.state, 3);
    status = Status();
    EXPECT_EQ(status.SignalLocked, 1u);
    EXPECT_EQ(status.NumberOfLines, 1125u);

    KSPROPERTY_VIDEODECODER_STATUS_S record{};
    EXPECT_EQ(Decoder(KSPROPERTY_VIDEODECODER_STATUS, KSPROPERTY_TYPE_GET, record, 31).status,
              STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qn::test
