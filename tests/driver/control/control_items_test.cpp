// The device and stream items end to end through the client API: board information, inputs and
// status read from the input object, changes through the command mailbox and the settings, and
// what persists across a restart.
#include "shared/control/device_records.h"
#include "shared/control/status_records.h"
#include "shared/control/stream_records.h"
#include "tests/driver/control/control_fixture.h"

namespace qn::test {
namespace {

class ControlItemsTest : public ControlTest {};

struct Aspect {
    LONG x;
    LONG y;
};

TEST_F(ControlItemsTest, BoardInformation) {
    Open("kauri");
    const BoardInfo& board = device().Board();

    const Reply info = Get(KSPROPERTY_CAPTURE_DEVICE_INFO, 224);
    ASSERT_EQ(info.status, STATUS_SUCCESS);
    EXPECT_EQ(info.returned, 224u);
    const auto d = ValueOf<control::DeviceInfo>(info.data);
    EXPECT_EQ(+d.driverVersion, 0x01030F9Fu);
    EXPECT_STREQ(d.familyName, "Lumenvector");
    EXPECT_STREQ(d.productName, board.modelName);
    EXPECT_STREQ(d.firmwareName, "Kauri firmware 1.0.32");
    EXPECT_EQ(+d.productId, 0x112);
    // The serial number from the identity EEPROM: anything but digits and capitals reads as a
    // space, the last byte is 0.
    std::string serial = system_->board().model().SerialNumber().substr(0, 15);
    for (char& c : serial) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')))
            c = ' ';
    }
    EXPECT_EQ(std::string(d.serialNumber), serial);
    EXPECT_EQ(d.serialNumber[15], 0);
    EXPECT_EQ(+d.boardIndex, board.boardIndex);
    EXPECT_EQ(+d.channelIndex, 0);

    const Reply limits = Get(KSPROPERTY_CAPTURE_DIMENSION_LIMITS, 12);
    ASSERT_EQ(limits.status, STATUS_SUCCESS);
    const auto l = ValueOf<control::DimensionLimits>(limits.data);
    EXPECT_EQ(+l.maxInputWidth, board.maxInputWidth);
    EXPECT_EQ(+l.maxOutputHeight, board.maxOutputHeight);

    const Reply reserved = Get(KSPROPERTY_CAPTURE_RESERVED_3, 4);
    EXPECT_EQ(reserved.status, STATUS_SUCCESS);
    EXPECT_EQ(ValueOf<ULONG>(reserved.data), 0u);

    // The instance path with its terminator; a buffer one character short is too small.
    const std::u16string path = device().DeviceInstancePath();
    const ULONG bytes = static_cast<ULONG>((path.size() + 1) * 2);
    const Reply id = Get(KSPROPERTY_CAPTURE_DEVICE_INSTANCE_ID, bytes);
    ASSERT_EQ(id.status, STATUS_SUCCESS);
    EXPECT_EQ(id.returned, bytes);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(id.data.data())), path);
    EXPECT_EQ(Get(KSPROPERTY_CAPTURE_DEVICE_INSTANCE_ID, bytes - 2).status,
              STATUS_BUFFER_TOO_SMALL);
}

// On a board of several functions a device's channel is counted on the board.
TEST_F(ControlItemsTest, ChannelIndexCountsOnTheBoard) {
    qn::system::SystemOptions options;
    options.function = 2;
    ASSERT_NE(Make("ilex", options), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    OpenFilters();
    const auto d = ValueOf<control::DeviceInfo>(Get(KSPROPERTY_CAPTURE_DEVICE_INFO, 224).data);
    EXPECT_EQ(+d.channelIndex, 2);
}

TEST_F(ControlItemsTest, InputsAndStatusComeFromTheInputObject) {
    Open("kauri");
    InputObject* input = device().Input(0);
    ASSERT_NE(input, nullptr);
    ULONG count = 0;
    const InputSourceCode* codes = input->GetVideoInputs(&count);

    const Reply n = Get(KSPROPERTY_CAPTURE_VIDEO_INPUT_COUNT, 4);
    ASSERT_EQ(n.status, STATUS_SUCCESS);
    EXPECT_EQ(ValueOf<ULONG>(n.data), count);
    const Reply list = Get(KSPROPERTY_CAPTURE_VIDEO_INPUTS, count * 4 + 8);
    ASSERT_EQ(list.status, STATUS_SUCCESS);
    ASSERT_EQ(list.returned, count * 4);
    EXPECT_EQ(0, std::memcmp(list.data.data(), codes, count * 4));
    if (count > 1) {
        EXPECT_EQ(Get(KSPROPERTY_CAPTURE_VIDEO_INPUTS, (count - 1) * 4).status,
                  STATUS_BUFFER_TOO_SMALL);
    }

    VideoSignalStatus video{};
    input->GetVideoSignalStatus(&video);
    const Reply status = Get(KSPROPERTY_CAPTURE_VIDEO_SIGNAL_STATUS, 96);
    ASSERT_EQ(status.status, STATUS_SUCCESS);
    ASSERT_EQ(status.returned, 58u);
    EXPECT_EQ(0, std::memcmp(status.data.data(), &video, 58));
    const Reply specific = Get(KSPROPERTY_CAPTURE_INPUT_SPECIFIC_STATUS, 64);
    EXPECT_EQ(specific.returned, 61u);
    const Reply audio = Get(KSPROPERTY_CAPTURE_AUDIO_SIGNAL_STATUS, 48);
    EXPECT_EQ(audio.returned, 33u);
    // The audio filter answers the same items.
    const Reply viaAudio =
        Send(user_, audio_, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_VIDEO_SIGNAL_STATUS,
             KSPROPERTY_TYPE_GET, {}, Bytes(58));
    EXPECT_EQ(viaAudio.status, STATUS_SUCCESS);
    EXPECT_EQ(viaAudio.data, Bytes(status.data.begin(), status.data.begin() + 58));

    // The selected input goes through the service thread both ways.
    const Reply selected = Get(KSPROPERTY_CAPTURE_VIDEO_INPUT_SOURCE, 4);
    ASSERT_EQ(selected.status, STATUS_SUCCESS);
    EXPECT_EQ(ValueOf<ULONG>(selected.data), input->GetVideoInput());
}

// Values stored through properties are read back after a restart from the registry; HDCP is
// the exception and lasts only until the device restarts.
TEST_F(ControlItemsTest, StoredValuesPersistAcrossARestart) {
    Open("kauri");
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_VIDEO_INPUT_COLOR_FORMAT, BytesOf(LONG{3})).status,
              STATUS_SUCCESS);
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_VIDEO_INPUT_ASPECT, BytesOf(Aspect{16, 9})).status,
              STATUS_SUCCESS);
    VideoProcessingSettings preset{};
    preset.deinterlaceMode = 2;
    preset.colorFormat = 3;
    preset.aspectConversion = 1;
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_CAPTURE_PROCESSING_PRESET, BytesOf(preset)).status,
              STATUS_SUCCESS);
    const Reply hdcpBefore = Get(KSPROPERTY_CAPTURE_HDCP_ENABLE, 1);
    ASSERT_EQ(hdcpBefore.status, STATUS_SUCCESS);
    EXPECT_EQ(hdcpBefore.returned, 1u);
    const UCHAR flipped = hdcpBefore.data[0] ? 0 : 1;
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_HDCP_ENABLE, Bytes{flipped}).status, STATUS_SUCCESS);
    EXPECT_EQ(Get(KSPROPERTY_CAPTURE_HDCP_ENABLE, 1).data[0], flipped);
    Advance(500 * kMillisecond);  // the service thread saves the marked settings

    Restart();
    EXPECT_EQ(ValueOf<LONG>(Get(KSPROPERTY_CAPTURE_VIDEO_INPUT_COLOR_FORMAT, 4).data), 3);
    const auto aspect = ValueOf<Aspect>(Get(KSPROPERTY_CAPTURE_VIDEO_INPUT_ASPECT, 8).data);
    EXPECT_EQ(aspect.x, 16);
    EXPECT_EQ(aspect.y, 9);
    const Reply stored = Get(KSPROPERTY_CAPTURE_CAPTURE_PROCESSING_PRESET, 49);
    EXPECT_EQ(stored.data, BytesOf(preset));
    // A new filter's live record starts as the preset.
    EXPECT_EQ(Get(KSPROPERTY_CAPTURE_CAPTURE_PROCESSING, 49).data, BytesOf(preset));
    EXPECT_EQ(Get(KSPROPERTY_CAPTURE_HDCP_ENABLE, 1).data[0], hdcpBefore.data[0]);
}

TEST_F(ControlItemsTest, StreamStatusAndLiveProcessing) {
    Open("kauri");
    // No pin: the stream is inactive and all zero.
    const Reply status = Get(KSPROPERTY_CAPTURE_CAPTURE_STREAM_STATUS, 37);
    ASSERT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.returned, 37u);
    EXPECT_EQ(status.data, Bytes(37));

    // A live record is the filter's own: another filter of the channel keeps its preset copy.
    VideoProcessingSettings live{};
    live.cropRight = 640;
    live.cropBottom = 480;
    live.lowLatency = 1;
    ASSERT_EQ(Set(KSPROPERTY_CAPTURE_PREVIEW_PROCESSING, BytesOf(live)).status, STATUS_SUCCESS);
    EXPECT_EQ(Get(KSPROPERTY_CAPTURE_PREVIEW_PROCESSING, 49).data, BytesOf(live));
    const Reply other =
        Send(admin_, adminVideo_, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_PREVIEW_PROCESSING,
             KSPROPERTY_TYPE_GET, {}, Bytes(49));
    EXPECT_EQ(other.data, Get(KSPROPERTY_CAPTURE_PREVIEW_PROCESSING_PRESET, 49).data);

    // Stream items are the video filter's only.
    EXPECT_EQ(Send(user_, audio_, PROPSETID_CAPTURE_DEVICE,
                   KSPROPERTY_CAPTURE_CAPTURE_STREAM_STATUS, KSPROPERTY_TYPE_GET, {}, Bytes(37))
                  .status,
              STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qn::test
